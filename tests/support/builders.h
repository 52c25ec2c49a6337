// tests/support/builders.h - the small object builders and views that the
// tests share.  Every object they make is a fresh collector object held by
// the caller's locals, never by the builder.
#ifndef TAZU_TEST_BUILDERS_H
#define TAZU_TEST_BUILDERS_H

#include <stdint.h>

#include <string>

#include "tazu.h"

inline object *sym(const char *name) { return make_symbol(name); }
inline object *interned(const char *name) { return intern(name); }
inline object *str(const char *text) { return make_string(text); }
inline object *num(int32_t n) { return make_integer(n); }
// The empty cons: a CONS whose car and cdr are NIL.
inline object *empty_cons() { return cons(NIL, NIL); }

// A proper list of the given objects, in order (the array is on the stack,
// where the collector sees it while the cells are made).
template <typename... Items>
object *L(Items... items) {
  if constexpr (sizeof...(items) == 0) {
    return NIL;
  } else {
    object *xs[] = {items...};
    object *head = NIL;
    for (size_t i = sizeof...(items); i-- > 0;) head = cons(xs[i], head);
    return head;
  }
}

// The list with its last cdr replaced by tail.
inline object *dotted(object *list, object *tail) {
  object *last = list;
  while (cdr(last) != NIL) last = cdr(last);
  setcdr(last, tail);
  return list;
}

// A text as a test compares it: "<null>" for a null text.
inline std::string text(const char *s) { return s ? s : "<null>"; }

#endif  // TAZU_TEST_BUILDERS_H
