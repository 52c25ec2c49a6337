// core/pattern.cc - taking an object apart by a pattern (tazu_scan) and
// building one from a pattern (tazu_build).  A pattern is written in the
// notation, with conversions such as %f in place of atoms.
// Memory: the open lists of a pattern, the lists being matched or built and
// the values a scan stores at its end are walk_stacks (scanning collector
// memory once they outgrow the C stack); a long string literal is resolved
// in scratch memory, released before returning.
#include "tazu.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "../reader/token_text.h"
#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "walk.h"

namespace {

// ---- the elements of a pattern ----

enum class conversion : uint8_t { d, ld, f, s, y, q, o, r };

enum class piece : uint8_t {
  open,      // "(", a list
  close,     // ")"
  convert,   // a conversion
  word,      // a literal atom: an INTEGER or a SYMBOL, as the reader makes it
  string,    // a literal "string": bytes between the quotes, escapes unresolved
  any_more,  // "...", any further elements
  end,       // the pattern is done
  bad,       // the pattern does not parse
};

struct pattern_piece {
  piece kind;
  bool optional;  // written after "?"
  conversion c;
  const char *bytes;  // word, string
  size_t length;
};

inline bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
inline bool ends_word(char c) {
  return c == '\0' || is_blank(c) || c == '(' || c == ')' || c == '"' || c == ';';
}

struct conversion_name {
  const char *name;
  conversion c;
};
constexpr conversion_name conversions[] = {
    {"%d", conversion::d}, {"%ld", conversion::ld}, {"%f", conversion::f}, {"%s", conversion::s},
    {"%y", conversion::y}, {"%q", conversion::q},   {"%o", conversion::o}, {"%r", conversion::r},
};

// Reads a pattern piece by piece and checks its shape: one element at the
// top, "(" and ")" balanced, "?" only inside a list and only on trailing
// elements, "..." and %r only as the last element of a list.  The open
// lists are kept as flags on a walk_stack, so that any depth takes the same
// C stack.
class pattern_reader {
 public:
  explicit pattern_reader(const char *pattern) : p_(pattern) {}

  // The next piece; bad once the pattern does not parse (or memory ran
  // out, which out_of_memory() then tells).
  pattern_piece next() {
    pattern_piece x = lex();
    if (x.kind == piece::bad) return x;
    if (x.kind == piece::end) {
      if (!lists_.empty() || !top_done_) x.kind = piece::bad;
      return x;
    }
    if (x.kind == piece::close) {
      if (lists_.empty()) return bad();
      uint8_t flags = lists_.pop();
      if (lists_.empty())
        top_done_ = true;
      else if (flags & was_optional)
        lists_.top() |= optional_seen;
      return x;
    }
    // An element.
    bool tail = x.kind == piece::any_more || (x.kind == piece::convert && x.c == conversion::r);
    if (lists_.empty()) {
      if (top_done_ || x.optional || tail) return bad();
      if (x.kind != piece::open) top_done_ = true;
    } else {
      uint8_t &flags = lists_.top();
      if (flags & tail_seen) return bad();
      if ((flags & optional_seen) && !x.optional && !tail) return bad();
      if (x.optional && x.kind != piece::open) flags |= optional_seen;
      if (tail) flags |= tail_seen;
    }
    if (x.kind == piece::open) {
      if (!lists_.push(x.optional ? was_optional : 0)) {
        out_of_memory_ = true;
        return bad();
      }
    }
    return x;
  }

  // The lists open, the one the next piece is in last.
  size_t depth() const { return lists_.size(); }
  bool out_of_memory() const { return out_of_memory_; }

 private:
  enum : uint8_t { optional_seen = 1, tail_seen = 2, was_optional = 4 };

  static pattern_piece bad() { return pattern_piece{piece::bad, false, conversion::o, nullptr, 0}; }

  pattern_piece lex() {
    while (is_blank(*p_)) p_++;
    pattern_piece x{piece::end, false, conversion::o, nullptr, 0};
    if (*p_ == '\0') return x;
    if (*p_ == '?') {
      x.optional = true;
      p_++;
      if (ends_word(*p_) && *p_ != '(' && *p_ != '"') return bad();
      if (*p_ == '?') return bad();
    }
    char c = *p_;
    if (c == '(') {
      p_++;
      x.kind = piece::open;
      return x;
    }
    if (c == ')') {
      p_++;
      x.kind = piece::close;
      return x;
    }
    if (c == '"') {
      const char *start = ++p_;
      bool escaped = false;
      for (; *p_ != '\0'; p_++) {
        if (escaped)
          escaped = false;
        else if (*p_ == '\\')
          escaped = true;
        else if (*p_ == '"')
          break;
      }
      if (*p_ != '"') return bad();  // left open
      x.kind = piece::string;
      x.bytes = start;
      x.length = static_cast<size_t>(p_ - start);
      p_++;
      return x;
    }
    if (c == ';' || c == '\'') return bad();  // no comments and no quote mark in a pattern
    const char *start = p_;
    while (!ends_word(*p_)) p_++;
    size_t n = static_cast<size_t>(p_ - start);
    x.bytes = start;
    x.length = n;
    if (c == '%') {
      for (const conversion_name &cn : conversions) {
        if (strlen(cn.name) == n && memcmp(cn.name, start, n) == 0) {
          x.kind = piece::convert;
          x.c = cn.c;
          return x;
        }
      }
      return bad();  // an unknown conversion
    }
    if (n == 3 && memcmp(start, "...", 3) == 0) {
      if (x.optional) return bad();
      x.kind = piece::any_more;
      return x;
    }
    x.kind = piece::word;
    return x;
  }

  const char *p_;
  walk_stack<uint8_t, 64> lists_;
  bool top_done_ = false;
  bool out_of_memory_ = false;
};

// ---- literal atoms ----

// The text of a string literal, its escapes resolved as the reader
// resolves them: in local when it fits, else in scratch memory that the
// caller releases (release is then set).  Null when memory ran out.
char *string_text(const pattern_piece &x, char *local, size_t local_size, bool *release,
                  size_t *length) {
  *length = token_text_length(x.bytes, x.length, escapes::string);
  *release = false;
  char *out = local;
  if (*length >= local_size) {
    out = mem_scratch_realloc(nullptr, *length + 1);
    if (out == nullptr) return nullptr;
    *release = true;
  }
  put_token_text(out, x.bytes, x.length, escapes::string);
  return out;
}

// A literal word against an element: an INTEGER of that value, or a SYMBOL
// of exactly those bytes.
bool word_matches(const pattern_piece &x, object *e) {
  int32_t value;
  if (number_token_integer(x.bytes, x.length, false, &value))
    return is_type(e, INTEGER) && int_value(e) == value;
  if (!is_type(e, SYMBOL)) return false;
  const char *t = or_empty(text_of(e));
  return strncmp(t, x.bytes, x.length) == 0 && t[x.length] == '\0';
}

// -1 when memory ran out.
int string_matches(const pattern_piece &x, object *e) {
  if (!is_type(e, STRING)) return 0;
  char local[128];
  bool release;
  size_t length;
  char *want = string_text(x, local, sizeof local, &release, &length);
  if (want == nullptr) return -1;
  const char *t = or_empty(text_of(e));
  int r = strlen(t) == length && memcmp(t, want, length) == 0;
  if (release) mem_scratch_free(want);
  return r;
}

// ---- tazu_scan ----

// A value to store once the whole object has matched.
struct pending_store {
  conversion c;
  void *place;
  union {
    int32_t i32;
    int64_t i64;
    double f;
    const char *text;
    object *o;
  };
};

void store(const pending_store &s) {
  switch (s.c) {
    case conversion::d: *static_cast<int32_t *>(s.place) = s.i32; break;
    case conversion::ld: *static_cast<int64_t *>(s.place) = s.i64; break;
    case conversion::f: *static_cast<double *>(s.place) = s.f; break;
    case conversion::s:
    case conversion::y:
    case conversion::q: *static_cast<const char **>(s.place) = s.text; break;
    case conversion::o:
    case conversion::r: *static_cast<object **>(s.place) = s.o; break;
  }
}

// The variable arguments of a call, handed on by pointer.
struct arguments {
  va_list ap;
};

void *next_place(conversion c, arguments *a) {
  switch (c) {
    case conversion::d: return va_arg(a->ap, int32_t *);
    case conversion::ld: return va_arg(a->ap, int64_t *);
    case conversion::f: return va_arg(a->ap, double *);
    case conversion::s:
    case conversion::y:
    case conversion::q: return va_arg(a->ap, const char **);
    case conversion::o:
    case conversion::r: return va_arg(a->ap, object **);
  }
  return nullptr;
}

// The value of a conversion for element e; false when e does not fit it.
bool convert(conversion c, object *e, pending_store *s) {
  switch (c) {
    case conversion::d:
      if (!is_type(e, INTEGER)) return false;
      s->i32 = int_value(e);
      return true;
    case conversion::ld: return tazu_number_int64(e, &s->i64) == 1;
    case conversion::f: return tazu_number_double(e, &s->f) == 1;
    case conversion::s:
      if (!is_text_type(e)) return false;
      s->text = or_empty(text_of(e));
      return true;
    case conversion::y:
    case conversion::q:
      if (!is_type(e, c == conversion::y ? SYMBOL : STRING)) return false;
      s->text = or_empty(text_of(e));
      return true;
    case conversion::o:
    case conversion::r: s->o = e; return true;
  }
  return false;
}

// The list a level of the pattern is matched against: what is left of it.
struct scan_level {
  object *rest;
};

// How a scan stands: matching, an optional list absent (its conversions
// take their places and store nothing), or failed (only the pattern's shape
// is still checked).
int scan(object *o, const char *pattern, arguments *a) {
  if (pattern == nullptr) {
    tazu_error(msg_bad_pattern_scan, "");
    return -1;
  }
  pattern_reader reader(pattern);
  walk_stack<scan_level, 16> levels;
  walk_stack<pending_store, 16> stores;
  bool failed = false;
  size_t absent_from = 0;  // the depth whose lists are absent; 0 when none
  bool top_taken = false;

  // The next element of the current list: 1 with *e set, 0 when the list
  // has ended and the element is optional, -1 when it does not match.
  auto take = [&](bool optional, object **e) {
    if (levels.empty()) {
      if (top_taken) return -1;
      top_taken = true;
      *e = o;
      return 1;
    }
    object *&rest = levels.top().rest;
    if (is_cons(rest)) {
      *e = car_of(rest);
      rest = cdr_of(rest);
      return 1;
    }
    return rest == NIL && optional ? 0 : -1;  // ended, or a dotted tail
  };

  for (;;) {
    pattern_piece x = reader.next();
    if (x.kind == piece::bad) {
      if (reader.out_of_memory()) return -1;
      tazu_error(msg_bad_pattern_scan, or_empty(pattern));
      return -1;
    }
    if (x.kind == piece::end) break;
    bool matching = !failed && absent_from == 0;
    switch (x.kind) {
      case piece::open: {
        scan_level inner{NIL};
        if (matching) {
          object *e;
          int r = take(x.optional, &e);
          if (r == 1 && (e == NIL || is_cons(e)))
            inner.rest = e;
          else if (r == 0)
            absent_from = levels.size() + 1;
          else
            failed = true;
        }
        if (!levels.push(inner)) return -1;
        break;
      }
      case piece::close:
        if (matching && levels.top().rest != NIL) failed = true;  // more elements than the pattern
        levels.pop();
        if (levels.size() < absent_from) absent_from = 0;
        break;
      case piece::convert: {
        if (failed) break;
        pending_store s;
        s.c = x.c;
        s.place = next_place(x.c, a);
        if (absent_from != 0) break;
        if (x.c == conversion::r) {
          object *&rest = levels.top().rest;
          if (x.optional && rest == NIL) break;
          s.o = rest;
          rest = NIL;
        } else {
          object *e;
          int r = take(x.optional, &e);
          if (r == 0) break;
          if (r < 0 || !convert(x.c, e, &s)) {
            failed = true;
            break;
          }
        }
        if (!stores.push(s)) return -1;
        break;
      }
      case piece::word:
      case piece::string: {
        if (!matching) break;
        object *e;
        int r = take(x.optional, &e);
        if (r == 0) break;
        int same = r < 0 ? 0 : x.kind == piece::word ? word_matches(x, e) : string_matches(x, e);
        if (same < 0) return -1;
        if (same == 0) failed = true;
        break;
      }
      case piece::any_more:
        if (matching) levels.top().rest = NIL;
        break;
      default: break;
    }
  }
  if (failed) return -1;
  for (size_t i = 0; i < stores.size(); i++) store(stores[i]);
  return static_cast<int>(stores.size() > INT32_MAX ? INT32_MAX : stores.size());
}

// ---- tazu_build ----

// A list being built: its first and last cells (NIL while it is empty).
struct build_level {
  object *head;
  object *last;
};

// An atom, as the reader makes it of a word.
object *word_object(const pattern_piece &x) {
  int32_t value;
  if (number_token_integer(x.bytes, x.length, false, &value)) return make_integer(value);
  object *s = mem_text_object(SYMBOL, x.length + 1);
  if (s != NIL) {
    char *text = reinterpret_cast<char *>(words(s)[0]);
    memcpy(text, x.bytes, x.length);
    text[x.length] = '\0';
  }
  return s;
}

// A STRING, as the reader makes it of a string: "" holds a null text.
object *string_object(const pattern_piece &x) {
  size_t length = token_text_length(x.bytes, x.length, escapes::string);
  object *s = mem_text_object(STRING, x.length == 0 ? 0 : length + 1);
  if (s != NIL && x.length != 0)
    put_token_text(reinterpret_cast<char *>(words(s)[0]), x.bytes, x.length, escapes::string);
  return s;
}

// Why a build gave up on its arguments; the message is written once the
// whole pattern is known to parse.
enum class build_fault { none, not_finite, null_text, not_a_list };

object *build(const char *pattern, arguments *a) {
  if (pattern == nullptr) return tazu_error(msg_bad_pattern_build, "");
  pattern_reader reader(pattern);
  walk_stack<build_level, 16> levels;
  object *result = NIL;
  build_fault fault = build_fault::none;
  double bad_double = 0;
  int32_t bad_type = 0;
  object *bad_list = NIL;

  // Puts e at the end of the list being built (or makes it the result).
  auto add = [&](object *e) {
    if (levels.empty()) {
      result = e;
      return true;
    }
    object *cell = cons(e, NIL);
    if (cell == NIL) return false;
    build_level &level = levels.top();
    if (level.last == NIL)
      level.head = cell;
    else
      set_cdr_of(level.last, cell);
    level.last = cell;
    return true;
  };

  for (;;) {
    pattern_piece x = reader.next();
    if (x.kind != piece::bad && (x.optional || x.kind == piece::any_more)) x.kind = piece::bad;
    if (x.kind == piece::bad) {
      if (reader.out_of_memory()) return NIL;
      return tazu_error(msg_bad_pattern_build, or_empty(pattern));
    }
    if (x.kind == piece::end) break;
    if (x.kind == piece::open) {
      if (!levels.push(build_level{NIL, NIL})) return NIL;
      continue;
    }
    if (x.kind == piece::close) {
      build_level done = levels.pop();
      if (fault == build_fault::none && !add(done.head)) return NIL;
      continue;
    }
    if (fault != build_fault::none) continue;  // only the shape is checked now
    object *e = NIL;
    switch (x.kind) {
      case piece::word: e = word_object(x); break;
      case piece::string: e = string_object(x); break;
      case piece::convert:
        switch (x.c) {
          case conversion::d: e = make_integer(va_arg(a->ap, int32_t)); break;
          case conversion::ld: e = tazu_make_int64(va_arg(a->ap, int64_t)); break;
          case conversion::f: {
            double v = va_arg(a->ap, double);
            if (!isfinite(v)) {
              fault = build_fault::not_finite;
              bad_double = v;
              continue;
            }
            e = tazu_make_double(v);
            break;
          }
          case conversion::s:
          case conversion::q:
          case conversion::y: {
            const char *text = va_arg(a->ap, const char *);
            int32_t type = x.c == conversion::y ? SYMBOL : STRING;
            if (text == nullptr) {
              fault = build_fault::null_text;
              bad_type = type;
              continue;
            }
            e = type == SYMBOL ? make_symbol(text) : make_string(text);
            break;
          }
          case conversion::o:
            if (!add(va_arg(a->ap, object *))) return NIL;
            continue;
          case conversion::r: {
            object *rest = va_arg(a->ap, object *);
            if (rest != NIL && !is_cons(rest)) {
              fault = build_fault::not_a_list;
              bad_list = rest;
              continue;
            }
            // Spliced in as it is: the list's cells become the tail.
            build_level &level = levels.top();
            if (level.last == NIL)
              level.head = rest;
            else
              set_cdr_of(level.last, rest);
            level.last = rest;
            continue;
          }
        }
        break;
      default: break;
    }
    if (e == NIL || !add(e)) return NIL;  // memory ran out: already written
  }
  switch (fault) {
    case build_fault::none: return result;
    case build_fault::not_finite:
      return tazu_error(msg_build_nan, isnan(bad_double) ? "nan" : bad_double > 0 ? "inf" : "-inf");
    case build_fault::null_text:
      return tazu_error(msg_build_null_text, bad_type == SYMBOL ? "SYMBOL" : "STRING");
    case build_fault::not_a_list: return tazu_error(msg_build_splice, type_str(bad_list));
  }
  return NIL;
}

}  // namespace

int tazu_scan(object *o, const char *pattern, ...) {
  arguments a;
  va_start(a.ap, pattern);
  int r = scan(o, pattern, &a);
  va_end(a.ap);
  return r;
}

object *tazu_build(const char *pattern, ...) {
  arguments a;
  va_start(a.ap, pattern);
  object *r = build(pattern, &a);
  va_end(a.ap);
  return r;
}
