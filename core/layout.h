// core/layout.h - the payload layout of objects and small helpers on it
// (internal, never installed).
#ifndef TAZU_LAYOUT_H
#define TAZU_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "tazu.h"

// ---- payload layout ----
inline object **words(object *o) { return reinterpret_cast<object **>(o->value); }
inline object *car_of(object *c) { return words(c)[0]; }
inline object *cdr_of(object *c) { return words(c)[1]; }
inline void set_car_of(object *c, object *v) { words(c)[0] = v; }
inline void set_cdr_of(object *c, object *v) { words(c)[1] = v; }
inline bool is_type(object *o, int32_t t) { return o != nullptr && o->type == t; }
inline bool is_cons(object *o) { return is_type(o, CONS); }
inline bool is_text_type(object *o) {
  return o != nullptr && (o->type == SYMBOL || o->type == STRING);
}
// The stored text of a SYMBOL or STRING (may be null).
inline const char *text_of(object *o) { return reinterpret_cast<const char *>(words(o)[0]); }
// NIL or a CONS whose car and cdr are both NIL.
inline bool is_empty_list(object *o) {
  return o == nullptr || (o->type == CONS && car_of(o) == nullptr && cdr_of(o) == nullptr);
}
inline int32_t int_value(object *o) { return static_cast<int32_t>(o->value); }

// A count as the library returns it in 32 bits: INT32_MAX for anything
// larger (a text or a list past 2 GiB).
inline int32_t saturate_int32(size_t n) {
  return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// A null text counts as the empty text.
inline const char *or_empty(const char *s) { return s ? s : ""; }

// The predicates' answer: T or NIL.
inline object *truth(bool b) { return b ? T : NIL; }

#endif  // TAZU_LAYOUT_H
