// printer/printer.cc - the object printer (plain, quoted and flat forms) and
// the tilde directives of format.
// Memory: every text returned is fresh pointer-free collector memory, except
// the stored texts of symbols and strings; a long text is built in scratch
// memory first; pending list levels live on the C stack while shallow and in
// scanning collector memory when deep.
#include "tazu.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "printer.h"

namespace {

// ---- output buffer ----
// Starts in a small local array and moves to scratch memory, doubling,
// when it outgrows it, so printing n bytes costs O(n).  Only the finished
// text is collector memory: growing the buffer never sets off a collection
// that would mark the structure being printed.

struct out_buffer {
  char *data;
  size_t len;
  size_t cap;
  bool failed;  // memory ran out: nothing more is appended
  char local[256];
};

void out_init(out_buffer *b) {
  b->data = b->local;
  b->len = 0;
  b->cap = sizeof b->local;
  b->failed = false;
}

// Makes room for need bytes, or marks the buffer failed (the allocation
// layer has reported it) and returns false.
[[gnu::noinline]] bool out_grow(out_buffer *b, size_t need) {
  if (b->failed) return false;
  size_t cap = b->cap * 2;
  while (cap < need) cap *= 2;
  char *heap = mem_scratch_realloc(b->data == b->local ? nullptr : b->data, cap);
  if (heap == nullptr) {
    b->failed = true;
    return false;
  }
  if (b->data == b->local) memcpy(heap, b->local, b->len);
  b->data = heap;
  b->cap = cap;
  return true;
}

inline void out_put(out_buffer *b, const char *s, size_t n) {
  if (b->len + n + 1 > b->cap && !out_grow(b, b->len + n + 1)) return;
  memcpy(b->data + b->len, s, n);
  b->len += n;
}

inline void out_char(out_buffer *b, char c) {
  if (b->len + 2 > b->cap && !out_grow(b, b->len + 2)) return;
  b->data[b->len++] = c;
}

inline void out_text(out_buffer *b, const char *s) {
  if (s != nullptr) out_put(b, s, strlen(s));
}

template <size_t N>
inline void out_lit(out_buffer *b, const char (&s)[N]) {
  out_put(b, s, N - 1);
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void out_int(out_buffer *b, int32_t v) {
  char digits[12];
  char *p = digits + sizeof digits;
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  while (u >= 100) {  // two digits a step
    uint32_t pair = u % 100;
    u /= 100;
    p -= 2;
    p[0] = digit_pairs[2 * pair];
    p[1] = digit_pairs[2 * pair + 1];
  }
  if (u >= 10) {
    p -= 2;
    p[0] = digit_pairs[2 * u];
    p[1] = digit_pairs[2 * u + 1];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (v < 0) *--p = '-';
  out_put(b, p, static_cast<size_t>(digits + sizeof digits - p));
}

void out_release(out_buffer *b) {
  if (b->data != b->local) mem_scratch_free(b->data);
  b->data = b->local;
}

// A fresh text holding exactly what was printed; for nothing printed, null,
// or a fresh empty text when keep_empty is set.  Null when memory ran out.
char *out_finish(out_buffer *b, bool keep_empty = false) {
  char *text = nullptr;
  if (!b->failed && (b->len != 0 || keep_empty)) {
    text = mem_alloc_text(b->len + 1);
    if (text != nullptr) {
      memcpy(text, b->data, b->len);
      text[b->len] = '\0';
    }
  }
  out_release(b);
  return text;
}

// ---- atoms ----

struct print_style {
  int mode;     // 0 quoted, -1 quoted when holding a space, else bare
  bool parens;  // write "(", ")" and "()"
  bool write;   // the written form: NIL as "()", every CONS as its list,
                // strings quoted with their quotes and backslashes escaped
};

constexpr print_style plain_style{1, true, false};
constexpr print_style quoted_style{0, true, false};
constexpr print_style flat_style{-1, false, false};
constexpr print_style written_style{0, true, true};

void put_string(out_buffer *b, const char *text, int mode) {
  bool quoted = mode == 0 || (mode == -1 && text != nullptr && strchr(text, ' ') != nullptr);
  if (quoted) out_char(b, '"');
  out_text(b, text);
  if (quoted) out_char(b, '"');
}

// Between double quotes, a backslash before each double quote and each
// backslash.
void put_escaped(out_buffer *b, const char *text) {
  out_char(b, '"');
  if (text != nullptr) {
    for (const char *run = text;;) {
      const char *stop = run + strcspn(run, "\"\\");
      out_put(b, run, static_cast<size_t>(stop - run));
      if (*stop == '\0') break;
      out_char(b, '\\');
      out_char(b, *stop);
      run = stop + 1;
    }
  }
  out_char(b, '"');
}

void put_function(out_buffer *b, object *f) {
  int32_t kind = static_cast<int32_t>(reinterpret_cast<intptr_t>(words(f)[4]));
  switch (kind) {
    case 0: out_lit(b, "#<FUNCTION>"); break;
    case 1: out_lit(b, "#<LAMBDA>"); break;
    case 2: out_lit(b, "#<SPECIAL-FORM>"); break;
    default:
      out_lit(b, "#<STRANGE-FUNCTION ");
      out_int(b, kind);
      out_char(b, '>');
  }
}

// Any object that is not a CONS.
void put_atom(out_buffer *b, object *o, print_style st) {
  if (o == nullptr) {
    if (st.write)
      out_lit(b, "()");
    else
      out_lit(b, "NIL");
    return;
  }
  switch (o->type) {
    case SYMBOL: out_text(b, text_of(o)); break;
    case STRING:
      if (st.write)
        put_escaped(b, text_of(o));
      else
        put_string(b, text_of(o), st.mode);
      break;
    case INTEGER: out_int(b, int_value(o)); break;
    case FUNCTION: put_function(b, o); break;
    case OPAQUE: out_lit(b, "#<OPAQUE>"); break;
    default: out_lit(b, "#<ERROR>");
  }
}

// A CONS that prints as "()" (or nothing without parentheses).  The
// written form has no such abbreviation.
inline bool prints_empty(object *c, print_style st) {
  return !st.write && is_empty_list(car_of(c)) && is_empty_list(cdr_of(c));
}

// ---- cell sets ----
// Open addressing over cell pointers, in scanning memory.  Used to find a
// repeated list head on the level stack, and for the exact path set of the
// cycle-aware walk.  When memory runs out the set is marked failed; it stays
// usable (at a higher load) so that the walk can stop cleanly.

struct cell_set {
  object **slots;
  size_t mask;
  size_t used;
  bool failed;
};

inline size_t cell_hash(object *c) {
  uintptr_t x = reinterpret_cast<uintptr_t>(c) >> 4;
  x *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
  return static_cast<size_t>(x ^ (x >> 29));
}

bool set_init(cell_set *s, size_t expected) {
  size_t n = 16;
  while (n < expected * 2) n *= 2;
  object **slots = static_cast<object **>(mem_alloc(n * sizeof(object *)));
  s->failed = slots == nullptr;
  if (slots == nullptr) return false;
  s->slots = slots;
  s->mask = n - 1;
  s->used = 0;
  return true;
}

bool set_contains(const cell_set *s, object *c) {
  for (size_t i = cell_hash(c) & s->mask;; i = (i + 1) & s->mask) {
    if (s->slots[i] == c) return true;
    if (s->slots[i] == nullptr) return false;
  }
}

void set_insert(cell_set *s, object *c);

void set_rehash(cell_set *s) {
  cell_set bigger;
  if (!set_init(&bigger, s->mask + 1)) {
    s->failed = true;  // the old table keeps working, fuller
    return;
  }
  for (size_t i = 0; i <= s->mask; i++)
    if (s->slots[i] != nullptr) set_insert(&bigger, s->slots[i]);
  *s = bigger;
}

// Returns false when c was already present.
bool set_add(cell_set *s, object *c) {
  if ((s->used + 1) * 2 > s->mask + 1 && !s->failed) set_rehash(s);
  if (s->used + 1 > s->mask) {  // only after a failed growth
    s->failed = true;
    return true;
  }
  size_t i = cell_hash(c) & s->mask;
  for (; s->slots[i] != nullptr; i = (i + 1) & s->mask)
    if (s->slots[i] == c) return false;
  s->slots[i] = c;
  s->used++;
  return true;
}

void set_insert(cell_set *s, object *c) { set_add(s, c); }

// Backward-shift deletion keeps every probe chain unbroken.
void set_remove(cell_set *s, object *c) {
  size_t i = cell_hash(c) & s->mask;
  while (s->slots[i] != c) {
    if (s->slots[i] == nullptr) return;
    i = (i + 1) & s->mask;
  }
  for (size_t j = i;;) {
    s->slots[i] = nullptr;
    for (;;) {
      j = (j + 1) & s->mask;
      if (s->slots[j] == nullptr) {
        s->used--;
        return;
      }
      size_t home = cell_hash(s->slots[j]) & s->mask;
      // Move slots[j] into the hole at i unless its home lies in (i, j].
      if (i <= j ? (home <= i || home > j) : (home <= i && home > j)) break;
    }
    s->slots[i] = s->slots[j];
    i = j;
  }
}

// ---- level stack ----
// One frame per list the walk is inside of, below the current one: the cell
// whose car is being printed, and the cycle-check state of that level.

struct frame {
  object *cell;
  object *saved;  // the level's checkpoint cell
  size_t index;   // steps taken along the level's cdr chain
};

struct level_stack {
  frame *frames;
  size_t depth;
  size_t cap;
  frame local[32];
};

void stack_init(level_stack *s) {
  s->frames = s->local;
  s->depth = 0;
  s->cap = sizeof s->local / sizeof s->local[0];
}

[[gnu::noinline]] bool stack_grow(level_stack *s) {
  size_t cap = s->cap * 2;
  frame *bigger;
  if (s->frames == s->local) {
    bigger = static_cast<frame *>(mem_alloc(cap * sizeof(frame)));
    if (bigger != nullptr) memcpy(bigger, s->local, sizeof s->local);
  } else {
    bigger = static_cast<frame *>(mem_realloc(s->frames, cap * sizeof(frame)));
  }
  if (bigger == nullptr) return false;
  s->frames = bigger;
  s->cap = cap;
  return true;
}

inline bool stack_push(level_stack *s, frame f) {
  if (s->depth == s->cap && !stack_grow(s)) return false;
  s->frames[s->depth++] = f;
  return true;
}

// The head of the list at level i (level 0 is the root list).
inline object *level_head(const level_stack *s, object *root, size_t i) {
  return i == 0 ? root : car_of(s->frames[i - 1].cell);
}

// True when some list head occurs twice among the levels: the walk has
// entered a list from inside itself.  Sets *failed when memory ran out.
bool heads_repeat(const level_stack *s, object *root, bool *failed) {
  cell_set seen;
  if (!set_init(&seen, s->depth + 1)) {
    *failed = true;
    return false;
  }
  for (size_t i = 0; i <= s->depth; i++)
    if (!set_add(&seen, level_head(s, root, i))) return true;
  *failed = seen.failed;
  return false;
}

// ---- the list walk ----
// Prints a CONS that does not print as "()".  Iterative: a car that is a
// list pushes a level instead of recursing.
//
// Without a path set the walk is the fast one: it only checks, cheaply,
// whether the structure is circular (a cell met again on its own level, or
// a list head repeated among the levels) and then returns false so that the
// caller can print again with a path set.  With a path set every cell on
// the path from the root is remembered, and a cell that would be entered a
// second time prints as "#<CYCLE>".  When memory runs out the buffer is
// marked failed and the walk returns true at once.

constexpr char cycle_mark[] = "#<CYCLE>";

bool walk_list(out_buffer *b, object *root, print_style st, cell_set *path) {
  level_stack levels;
  stack_init(&levels);
  size_t next_check = 64;  // level count at which heads are checked next
  bool failed = false;

  object *cell = root;
  object *saved = root;
  size_t index = 0;
  if (path) set_add(path, root);
  if (st.parens) out_char(b, '(');

  for (;;) {
    if (b->failed || (path && path->failed) || failed) {
      b->failed = true;
      return true;
    }
    // The element in this cell.
    object *x = car_of(cell);
    if (!is_cons(x)) {
      put_atom(b, x, st);
    } else if (prints_empty(x, st)) {
      if (st.parens) out_lit(b, "()");
    } else if (path && set_contains(path, x)) {
      out_lit(b, cycle_mark);
    } else {
      if (!stack_push(&levels, frame{cell, saved, index})) {
        failed = true;
        continue;
      }
      if (!path && levels.depth >= next_check) {
        if (heads_repeat(&levels, root, &failed)) return false;
        next_check *= 2;
      }
      if (path) set_add(path, x);
      if (st.parens) out_char(b, '(');
      cell = saved = x;
      index = 0;
      continue;
    }

    // Step along the cdr chain until this level ends or an element needs
    // printing.
    for (;;) {
      object *next = cdr_of(cell);
      bool level_ends = true;
      if (next == nullptr) {
      } else if (!is_cons(next)) {
        out_lit(b, " . ");
        put_atom(b, next, st);
      } else if (path && set_contains(path, next)) {
        out_lit(b, " . ");
        out_lit(b, cycle_mark);
      } else {
        out_char(b, ' ');
        if (prints_empty(next, st)) {
          if (st.parens) out_lit(b, "()");
        } else {
          cell = next;
          index++;
          if (path) {
            set_add(path, cell);
          } else if ((index & (index - 1)) == 0) {
            saved = cell;
          } else if (cell == saved) {
            return false;
          }
          level_ends = false;
        }
      }
      if (!level_ends) break;

      if (st.parens) out_char(b, ')');
      if (path) {
        // This level's cells leave the path.
        object *head = level_head(&levels, root, levels.depth);
        for (object *c = head;; c = cdr_of(c)) {
          set_remove(path, c);
          if (c == cell) break;
        }
      }
      if (levels.depth == 0) return true;
      frame f = levels.frames[--levels.depth];
      cell = f.cell;
      saved = f.saved;
      index = f.index;
    }
  }
}

// Prints a whole object.  A STRING that is the whole object is bare in
// every form but the quoted and written ones, even when it holds a space.
void print_into(out_buffer *b, object *o, print_style st) {
  if (!is_cons(o)) {
    if (is_type(o, STRING) && st.mode != 0)
      out_text(b, text_of(o));
    else
      put_atom(b, o, st);
    return;
  }
  if (prints_empty(o, st)) {
    if (st.parens) out_lit(b, "()");
    return;
  }
  size_t start = b->len;
  if (walk_list(b, o, st, nullptr)) return;
  // Circular: print again, marking where the repetition starts.
  b->len = start;
  cell_set path;
  if (!set_init(&path, 64)) {
    b->failed = true;
    return;
  }
  walk_list(b, o, st, &path);
}

}  // namespace

// ---- entry points ----

const char *object_string(object *o, int mode, bool parens) {
  if (is_type(o, SYMBOL)) return text_of(o);
  if (is_type(o, STRING) && mode != 0) return text_of(o);
  out_buffer b;
  out_init(&b);
  print_into(&b, o, print_style{mode, parens, false});
  return out_finish(&b);
}

const char *stringobj(object *o) { return object_string(o, 1, true); }

const char *strobj(object *o) { return object_string(o, 0, true); }

object *print_object(object *o) {
  const char *text = stringobj(o);
  if (text != nullptr) fputs(text, stdout);
  return o;
}

object *printobj(object *o) {
  const char *text = strobj(o);
  if (text != nullptr) fputs(text, stdout);
  return o;
}

char *tazu_write(object *o) {
  out_buffer b;
  out_init(&b);
  print_into(&b, o, written_style);
  return out_finish(&b, true);
}

// ---- format ----

namespace {

char *format_list(const char *fmt, va_list ap) {
  out_buffer b;
  out_init(&b);
  if (fmt == nullptr) fmt = "";
  for (const char *p = fmt; *p != '\0'; p++) {
    if (*p != '~') {
      const char *run = p;
      while (p[1] != '\0' && p[1] != '~') p++;
      out_put(&b, run, static_cast<size_t>(p - run + 1));
      continue;
    }
    char directive = p[1];
    if (directive == '\0') break;  // a lone tilde at the end appends nothing
    p++;
    switch (directive) {
      case 'A': print_into(&b, va_arg(ap, object *), plain_style); break;
      case 'S': print_into(&b, va_arg(ap, object *), quoted_style); break;
      case 'Y': print_into(&b, va_arg(ap, object *), flat_style); break;
      case 'D': {
        object *o = va_arg(ap, object *);
        if (is_type(o, INTEGER)) out_int(&b, int_value(o));
        break;
      }
      case 'P': {
        object *o = va_arg(ap, object *);
        if (is_type(o, INTEGER) && int_value(o) != 1) out_char(&b, 's');
        break;
      }
      case '%': out_char(&b, '\n'); break;
      case '~': out_char(&b, '~'); break;
      default: break;  // unrecognised: appends nothing, uses no argument
    }
  }
  return out_finish(&b, true);
}

}  // namespace

char *format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *text = format_list(fmt, ap);
  va_end(ap);
  return text;
}

int32_t format_out(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *text = format_list(fmt, ap);
  va_end(ap);
  if (text == nullptr) return -1;  // out of memory, already reported
  return printf("%s", text);
}
