// core/equality.cc - the equality predicates eq, eql and equal, and the
// comparisons of an object's text with a host text.
// Memory: nothing here allocates, except the text of a message.
#include "tazu.h"

#include <string.h>

#include "layout.h"
#include "messages.h"

namespace {


// Folds the letters A to Z only; every other byte, those above 127
// included, is returned unchanged.
inline int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Byte-for-byte comparison of two stored texts; null counts as "".
inline bool same_text(object *a, object *b) {
  return strcmp(or_empty(text_of(a)), or_empty(text_of(b))) == 0;
}

}  // namespace

// ---- equality predicates ----

object *eq(object *a, object *b) {
  if (a == b) return T;
  if (a == NIL || b == NIL) return NIL;
  if (a->type != b->type) return NIL;
  switch (a->type) {
    case SYMBOL:
    case STRING:
    case CONS:
    case FUNCTION:
      return NIL;  // distinct objects of these types are never the same
    case INTEGER:
      return truth(int_value(a) == int_value(b));
    default:
      return tazu_error(msg_eql_unknown, a->type);
  }
}

object *eql(object *a, object *b) {
  if (eq(a, b) != NIL) return T;
  if (a == NIL || b == NIL) return NIL;
  if (is_text_type(a) && a->type == b->type) return truth(same_text(a, b));
  return NIL;
}

object *equal(object *a, object *b) {
  if (eql(a, b) != NIL) return T;
  if (a == NIL || b == NIL) return NIL;
  // Two texts of the same type were already compared by eql.
  if (is_text_type(a) && is_text_type(b) && a->type != b->type)
    return truth(same_text(a, b));
  return NIL;
}

// ---- text comparison ----

int32_t cstring_equal(object *o, const char *text) {
  if (!is_text_type(o)) return text == nullptr;
  if (text == nullptr || text[0] == '\0') return 0;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(or_empty(text_of(o)));
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  for (;; s++, t++) {
    if (*s == '\0' || *t == '\0') return *s == *t;
    if (ascii_lower(*s) != ascii_lower(*t)) return 0;
  }
}

int32_t cstring_equal_substr(object *o, const char *text, int32_t n) {
  if (!is_text_type(o)) return text == nullptr;
  if (n <= 0) return 1;
  if (text == nullptr) return 0;
  return strncmp(or_empty(text_of(o)), text, static_cast<size_t>(n)) == 0;
}
