// printer/printer.cc - the object printer (plain, quoted and flat forms) and
// the tilde directives of format.
// Memory: every text returned is fresh pointer-free collector memory, except
// the stored texts of symbols and strings; a long text is built in scratch
// memory first; pending list levels and the cells of a circular structure's
// path live on the C stack while few and in scratch memory beyond (see
// walk_memory in walk.h): printing never allocates collector memory but for
// the text it returns.
#include "tazu.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "walk.h"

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

// Room for n more bytes, or false when the buffer failed.
inline bool out_room(out_buffer *b, size_t n) {
  return b->len + n <= b->cap || out_grow(b, b->len + n);
}

inline void out_put(out_buffer *b, const char *s, size_t n) {
  if (!out_room(b, n + 1)) return;
  memcpy(b->data + b->len, s, n);
  b->len += n;
}

inline void out_char(out_buffer *b, char c) {
  if (!out_room(b, 2)) return;
  b->data[b->len++] = c;
}

inline void out_text(out_buffer *b, const char *s) {
  if (s != nullptr) out_put(b, s, strlen(s));
}

// A SYMBOL's or STRING's text with its length; padded: text_padding bytes
// from its start may be read, whatever its length.
struct text_view {
  const char *text;
  size_t length;
  bool padded;
};

inline text_view view_of(object *o) {
  const char *t = text_of(o);
  if (t == nullptr) return text_view{"", 0, false};
  size_t known = mem_text_length(o);
  if (known != mem_text_length_unknown) return text_view{t, known, true};
  return text_view{t, strlen(t), false};
}

// A short padded text is copied whole in one fixed-size move, without a
// call: only its length counts.
inline void out_view(out_buffer *b, text_view v) {
  if (!out_room(b, v.length + text_padding + 1)) return;
  char *to = b->data + b->len;
  if (v.padded && v.length <= text_padding)
    memcpy(to, v.text, text_padding);
  else
    memcpy(to, v.text, v.length);
  b->len += v.length;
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

// A printed form, fixed at compile time so that each form's walk carries
// no test of the others.
template <int Mode, bool Parens, bool Write>
struct print_style {
  static constexpr int mode = Mode;       // 0 quoted, -1 quoted when holding a space, else bare
  static constexpr bool parens = Parens;  // write "(", ")" and "()"
  static constexpr bool write = Write;    // the written form: NIL as "()", every CONS as its
                                          // list, quotes and backslashes escaped in strings
};

constexpr print_style<1, true, false> plain_style;
constexpr print_style<0, true, false> quoted_style;
constexpr print_style<-1, false, false> flat_style;
constexpr print_style<0, true, true> written_style;

void put_string(out_buffer *b, text_view v, int mode) {
  bool quoted = mode == 0 || (mode == -1 && memchr(v.text, ' ', v.length) != nullptr);
  if (quoted) out_char(b, '"');
  out_view(b, v);
  if (quoted) out_char(b, '"');
}

// The bytes that the written form escapes in a string.
struct escape_table {
  bool of[256];
};

constexpr escape_table make_escapes() {
  escape_table t{};
  for (const char *c = "\"\\\n\r\t"; *c != '\0'; c++) t.of[static_cast<unsigned char>(*c)] = true;
  return t;
}

constexpr escape_table escaped = make_escapes();

inline size_t first_escaped(const char *text, size_t n) {
  size_t i = 0;
  while (i < n && !escaped.of[static_cast<unsigned char>(text[i])]) i++;
  return i;
}

// Between double quotes, a backslash before each double quote and each
// backslash, and a line feed, a carriage return and a tab written as \n,
// \r and \t, so that the text stays on one line.
void put_escaped(out_buffer *b, text_view v) {
  out_char(b, '"');
  size_t stop = first_escaped(v.text, v.length);
  if (stop == v.length) {
    out_view(b, v);
  } else {
    for (size_t run = 0;;) {
      out_put(b, v.text + run, stop - run);
      if (stop == v.length) break;
      char c = v.text[stop];
      out_char(b, '\\');
      out_char(b, c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : c);
      run = stop + 1;
      stop = run + first_escaped(v.text + run, v.length - run);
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
template <class Style>
void put_atom(out_buffer *b, object *o, Style st) {
  if (o == nullptr) {
    if (st.write)
      out_lit(b, "()");
    else
      out_lit(b, "NIL");
    return;
  }
  switch (o->type) {
    case SYMBOL: out_view(b, view_of(o)); break;
    case STRING:
      if (st.write)
        put_escaped(b, view_of(o));
      else
        put_string(b, view_of(o), st.mode);
      break;
    case INTEGER: out_int(b, int_value(o)); break;
    case FUNCTION: put_function(b, o); break;
    case OPAQUE: out_lit(b, "#<OPAQUE>"); break;
    default: out_lit(b, "#<ERROR>");
  }
}

// A CONS that prints as "()" (or nothing without parentheses).  The
// written form has no such abbreviation.
template <class Style>
inline bool prints_empty(object *c, Style st) {
  return !st.write && is_empty_list(car_of(c)) && is_empty_list(cdr_of(c));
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
//
// The record is told where each list opens and closes in the text (lists
// numbered in the order they open): the pretty printer lays out from that.

constexpr char cycle_mark[] = "#<CYCLE>";

struct frame {
  object *cell;       // the cell whose car is the list being printed
  cycle_check check;  // the level's cycle check, for the fast walk
  size_t list;        // the level's number for the record
};

struct no_record {
  size_t open(size_t) { return 0; }
  void close(size_t, size_t) {}
  void reset() {}
};

// The head of the list at level i of a walk (level 0 is the root list).
template <class Frames>
inline object *level_head(Frames &levels, object *root, size_t i) {
  return i == 0 ? root : car_of(levels[i - 1].cell);
}

// Takes cells from the head of the current level to cell off the path.
inline void leave_level(pointer_set *path, object *head, object *cell) {
  for (object *c = head;; c = cdr_of(c)) {
    path->remove(c);
    if (c == cell) break;
  }
}

// Adds cell to the path; false when memory has run out, now or before.
inline bool enter(pointer_set *path, object *cell, out_buffer *b) {
  if (b->failed) return false;
  if (path->add(cell) != pointer_set::no_memory) return true;
  b->failed = true;
  return false;
}

// What is printed next most often lies just below what is printed now: the
// reader makes the cells and atoms of a list in the order they are printed,
// and the collector hands out the blocks of one size in descending order
// through each of its heap blocks.  Fetching there ahead of need hides much
// of the memory latency of a large structure (a fetch of any address is
// harmless: it never faults).
constexpr size_t fetch_distance = 384;
inline void fetch_ahead(const object *o) {
  __builtin_prefetch(
      reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(o) - fetch_distance));
}

// The walk's levels live in scratch memory (walk_memory): every cell they
// hold is reachable from the object being printed, which the caller holds.
template <class Entry>
using print_stack = walk_stack<Entry, 32, walk_memory::scratch>;

template <bool Circular, class Style, class Record>
bool walk_list(out_buffer *b, object *root, Style st, pointer_set *path, Record &rec) {
  print_stack<frame> levels;

  object *cell = root;
  cycle_check check(root);
  size_t list = rec.open(b->len);
  if (Circular && !enter(path, root, b)) return true;
  if (st.parens) out_char(b, '(');

  for (;;) {
    if (b->failed) return true;
    // The element in this cell.
    object *x = car_of(cell);
    fetch_ahead(cell);
    fetch_ahead(x);
    if (!is_cons(x)) {
      put_atom(b, x, st);
    } else if (prints_empty(x, st)) {
      if (st.parens) out_lit(b, "()");
    } else if (Circular && path->contains(x)) {
      out_lit(b, cycle_mark);
    } else {
      if (!levels.push(frame{cell, check, list})) {
        b->failed = true;
        return true;
      }
      if (Circular) {
        if (!enter(path, x, b)) return true;
      } else if (x == level_head(levels, root, level_compared(levels.size()))) {
        return false;  // a list entered from inside itself
      }
      list = rec.open(b->len);
      if (st.parens) out_char(b, '(');
      cell = x;
      check = cycle_check(x);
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
      } else if (Circular && path->contains(next)) {
        out_lit(b, " . ");
        out_lit(b, cycle_mark);
      } else {
        out_char(b, ' ');
        if (prints_empty(next, st)) {
          if (st.parens) out_lit(b, "()");
        } else {
          cell = next;
          if (Circular) {
            if (!enter(path, cell, b)) return true;
          } else if (check.returns(cell)) {
            return false;
          }
          level_ends = false;
        }
      }
      if (!level_ends) break;

      if (st.parens) out_char(b, ')');
      rec.close(list, b->len);
      if (Circular) leave_level(path, level_head(levels, root, levels.size()), cell);
      if (levels.empty()) return true;
      frame f = levels.pop();
      cell = f.cell;
      check = f.check;
      list = f.list;
    }
  }
}

// Prints a whole object; true when it is circular (printed with a path
// set).  A STRING that is the whole object is bare in every form but the
// quoted and written ones, even when it holds a space.
template <class Style, class Record>
bool print_into(out_buffer *b, object *o, Style st, Record &rec) {
  if (b->failed) return false;  // memory ran out before: allocate nothing more
  if (!is_cons(o)) {
    if (is_type(o, STRING) && st.mode != 0)
      out_view(b, view_of(o));
    else
      put_atom(b, o, st);
    return false;
  }
  if (prints_empty(o, st)) {
    if (st.parens) out_lit(b, "()");
    return false;
  }
  size_t start = b->len;
  if (walk_list<false>(b, o, st, nullptr, rec)) return false;
  // Circular: print again, marking where the repetition starts.
  b->len = start;
  rec.reset();
  pointer_set path(walk_memory::scratch);
  walk_list<true>(b, o, st, &path, rec);
  return true;
}

template <class Style>
void print_into(out_buffer *b, object *o, Style st) {
  no_record none;
  print_into(b, o, st, none);
}

// ---- pretty layout ----
// Two passes.  The first writes the whole object in the written form, on
// one line, and records where each list lies in that text.  The second
// walks the lists that do not fit where they start and lays them out; a
// list that fits is copied from the first text whole.  So the time is that
// of writing the object plus that of walking the lists that break.

struct list_place {
  size_t start;   // offset of its "(" in the one-line text
  size_t length;  // up to its ")", inclusive
  size_t inner;   // lists inside it, at any depth
};

class list_record {
 public:
  explicit list_record(out_buffer *b) : b_(b) {}
  list_record(const list_record &) = delete;
  list_record &operator=(const list_record &) = delete;
  ~list_record() { mem_scratch_free(reinterpret_cast<char *>(places_)); }

  size_t open(size_t start) {
    if (count_ == cap_ && !grow()) return 0;
    places_[count_] = list_place{start, 0, 0};
    return count_++;
  }
  void close(size_t list, size_t end) {
    if (b_->failed) return;
    places_[list].length = end - places_[list].start;
    places_[list].inner = count_ - list - 1;
  }
  void reset() { count_ = 0; }
  const list_place &operator[](size_t i) const { return places_[i]; }

 private:
  [[gnu::noinline]] bool grow() {
    if (b_->failed) return false;
    size_t cap = cap_ ? cap_ * 2 : 64;
    char *bigger = mem_scratch_realloc(reinterpret_cast<char *>(places_), cap * sizeof(list_place));
    if (bigger == nullptr) {
      b_->failed = true;
      return false;
    }
    places_ = reinterpret_cast<list_place *>(bigger);
    cap_ = cap;
    return true;
  }

  out_buffer *b_;
  list_place *places_ = nullptr;
  size_t count_ = 0;
  size_t cap_ = 0;
};

struct pretty_frame {
  object *cell;    // the cell whose car is the list being laid out
  size_t indent;   // the column of that list's later lines
  size_t closers;  // close parens that follow that list
};

class layout {
 public:
  layout(out_buffer *out, const out_buffer *flat, const list_record &places, size_t width)
      : out_(out), flat_(flat), places_(places), width_(width), half_(width / 2) {}

  // Lays out the list root, which does not fit on one line, from column 0.
  void run(object *root, pointer_set *path) {
    print_stack<pretty_frame> levels;
    object *cell = root;
    size_t indent = child_indent(0);
    size_t closers = 0;
    next_list_ = 1;
    if (path && !enter(path, root, out_)) return;
    open_list();
    bool first = true;

    for (;;) {
      if (out_->failed) return;
      object *x = car_of(cell);
      size_t trail = cdr_of(cell) == nullptr ? closers + 1 : 0;
      if (is_cons(x) && !(path && path->contains(x))) {
        const list_place &p = places_[next_list_++];
        new_line(indent);
        if (p.length + trail <= width_ - indent) {
          out_put(out_, flat_->data + p.start, p.length);
          col_ += p.length;
          next_list_ += p.inner;
        } else {
          if (out_->failed || !levels.push(pretty_frame{cell, indent, closers})) {
            out_->failed = true;
            return;
          }
          if (path && !enter(path, x, out_)) return;
          cell = x;
          closers = trail;
          indent = child_indent(indent);
          open_list();
          first = true;
          continue;
        }
      } else {
        size_t at = begin_atom(first);
        if (is_cons(x))
          out_lit(out_, cycle_mark);
        else
          put_atom(out_, x, written_style);
        end_atom(at, first, trail, indent);
      }
      first = false;

      for (;;) {
        object *next = cdr_of(cell);
        if (is_cons(next) && !(path && path->contains(next))) {
          cell = next;
          if (path && !enter(path, cell, out_)) return;
          break;
        }
        if (next != nullptr) {  // a dotted tail: one atom with its dot
          size_t at = begin_atom(false);
          out_lit(out_, ". ");
          if (is_cons(next))
            out_lit(out_, cycle_mark);
          else
            put_atom(out_, next, written_style);
          end_atom(at, false, closers + 1, indent);
        }
        out_char(out_, ')');
        col_++;
        if (path) leave_level(path, level_head(levels, root, levels.size()), cell);
        if (levels.empty()) return;
        pretty_frame f = levels.pop();
        cell = f.cell;
        indent = f.indent;
        closers = f.closers;
      }
    }
  }

 private:
  size_t child_indent(size_t indent) const { return indent + 2 < half_ ? indent + 2 : half_; }

  void open_list() {
    out_char(out_, '(');
    col_++;
  }

  void new_line(size_t indent) {
    out_char(out_, '\n');
    put_spaces(indent);
    col_ = indent;
  }

  void put_spaces(size_t n) {
    static const char spaces[] = "                                                                ";
    for (; n > sizeof spaces - 1; n -= sizeof spaces - 1) out_lit(out_, spaces);
    out_put(out_, spaces, n);
  }

  // An atom goes at once after a separator (none for the first element);
  // end_atom moves it to a new line when it does not fit.
  size_t begin_atom(bool first) {
    size_t at = out_->len;
    if (!first) out_char(out_, ' ');
    return at;
  }

  void end_atom(size_t at, bool first, size_t trail, size_t indent) {
    if (out_->failed) return;
    size_t written = out_->len - at;  // with its separator
    if (first || col_ + written + trail <= width_) {
      col_ += written;
      return;
    }
    // The separator becomes a line break and the indentation.
    size_t atom = written - 1;
    if (indent > 0) {
      size_t end = out_->len;
      if (!out_room(out_, indent + 1)) return;
      memmove(out_->data + at + 1 + indent, out_->data + at + 1, atom);
      memset(out_->data + at + 1, ' ', indent);
      out_->len = end + indent;
    }
    out_->data[at] = '\n';
    col_ = indent + atom;
  }

  out_buffer *out_;
  const out_buffer *flat_;
  const list_record &places_;
  size_t width_;
  size_t half_;
  size_t col_ = 0;
  size_t next_list_ = 0;
};

// The printed text of o in a form that writes parentheses: a symbol's own
// name, a string's own text when the form writes it bare.
template <class Style>
const char *object_string(object *o, Style st) {
  if (is_type(o, SYMBOL)) return text_of(o);
  if (is_type(o, STRING) && st.mode != 0) return text_of(o);
  out_buffer b;
  out_init(&b);
  print_into(&b, o, st);
  return out_finish(&b);
}

// Writes text, o's printed form, to stdout and answers o; NIL when memory
// ran out (only a symbol or string has no text of its own).
object *put_printed(object *o, const char *text) {
  if (text != nullptr)
    fputs(text, stdout);
  else if (!is_text_type(o))
    return NIL;
  return o;
}

}  // namespace

// ---- entry points ----

const char *stringobj(object *o) { return object_string(o, plain_style); }

const char *strobj(object *o) { return object_string(o, quoted_style); }

object *print_object(object *o) { return put_printed(o, stringobj(o)); }

object *printobj(object *o) { return put_printed(o, strobj(o)); }

char *tazu_write(object *o) {
  out_buffer b;
  out_init(&b);
  print_into(&b, o, written_style);
  return out_finish(&b, true);
}

char *tazu_pretty(object *o, int32_t width) {
  size_t w = width < 20 ? 20 : static_cast<size_t>(width);
  out_buffer flat;
  out_init(&flat);
  list_record places(&flat);
  bool circular = print_into(&flat, o, written_style, places);
  if (flat.failed || !is_cons(o) || places[0].length <= w) return out_finish(&flat, true);

  out_buffer out;
  out_init(&out);
  layout lay(&out, &flat, places, w);
  if (circular) {
    pointer_set path(walk_memory::scratch);
    lay.run(o, &path);
  } else {
    lay.run(o, nullptr);
  }
  out_release(&flat);
  return out_finish(&out, true);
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
