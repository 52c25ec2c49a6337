// core/accessors.cc - constructors, accessors and type predicates.
// Memory: every constructor makes a new record (and payload) in scanning
// collector memory; texts are copied into pointer-free memory by scopy.
#include "tazu.h"

#include <limits.h>

#include "internal.h"
#include "messages.h"

namespace {

inline object *truth(bool b) { return b ? T : NIL; }

// The printed form for a message: never a null pointer.
inline const char *shown(object *o) { return or_empty(stringobj(o)); }

}  // namespace

// ---- constructors ----

object *cons(object *a, object *b) { return oalloc(CONS, 2, a, b); }

object *list(object *first, object *second) {
  if (second == NIL) return cons(first, NIL);
  object *rest = cons(second, NIL);
  return cons(first, rest);
}

object *make_string(const char *text) { return oalloc(STRING, 1, scopy(text)); }

object *make_symbol(const char *name) { return oalloc(SYMBOL, 1, scopy(name)); }

object *make_integer(int32_t n) { return oalloc(INTEGER, 1, n); }

object *make_array(intptr_t first, intptr_t second) { return oalloc(ARRAY, 2, first, second); }

object *make_opaque(void *pointer) { return oalloc(OPAQUE, 1, pointer); }

// ---- accessors ----

object *car(object *o) {
  if (o == NIL) return NIL;
  if (o->type != CONS) return tazu_error(msg_car_of, type_str(o), shown(o));
  return car_of(o);
}

object *cdr(object *o) {
  if (o == NIL) return NIL;
  if (o->type != CONS) return tazu_error(msg_cdr_of, type_str(o), shown(o));
  return cdr_of(o);
}

object *setcar(object *o, object *item) {
  if (!is_cons(o)) return tazu_error(msg_set_car, type_str(o));
  set_car_of(o, item);
  return o;
}

object *setcdr(object *o, object *item) {
  if (!is_cons(o)) return tazu_error(msg_set_cdr, type_str(o));
  set_cdr_of(o, item);
  return o;
}

const char *symbol_string(object *o) {
  if (o == NIL) return nullptr;
  if (o->type != SYMBOL) {
    tazu_error(msg_not_symbol, type_str(o));
    return nullptr;
  }
  return text_of(o);
}

const char *cstring(object *o) { return is_text_type(o) ? text_of(o) : nullptr; }

int32_t integer(object *o) {
  if (!is_type(o, INTEGER)) {
    tazu_error(msg_not_integer, type_str(o));
    return INT32_MIN;
  }
  return int_value(o);
}

void *opaque(object *o) {
  if (!is_type(o, OPAQUE)) return tazu_error(msg_not_opaque, type_str(o));
  return words(o)[0];
}

// ---- predicates ----

object *nullp(object *o) { return truth(is_empty_list(o)); }
object *atom(object *o) { return truth(!is_cons(o)); }
object *consp(object *o) { return truth(is_cons(o)); }
object *stringp(object *o) { return truth(is_type(o, STRING)); }
object *symbolp(object *o) { return truth(is_type(o, SYMBOL)); }

object *keywordp(object *o) {
  if (!is_type(o, SYMBOL)) return NIL;
  const char *name = text_of(o);
  return truth(name != nullptr && name[0] == ':');
}

object *numberp(object *o) { return truth(is_type(o, INTEGER)); }
object *integerp(object *o) { return truth(is_type(o, INTEGER)); }
object *opaquep(object *o) { return truth(is_type(o, OPAQUE)); }
