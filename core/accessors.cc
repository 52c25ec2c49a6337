// core/accessors.cc - constructors, accessors and type predicates.
// Memory: every constructor makes one new object, a block of its own (see
// alloc.h); a short symbol or string holds its own copy of the text in that
// block.  When memory runs out the constructor returns NIL, the layer having
// reported it.
#include "tazu.h"

#include <limits.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "messages.h"

namespace {

// The printed form for a message: never a null pointer.
inline const char *shown(object *o) { return or_empty(stringobj(o)); }

}  // namespace

// ---- constructors ----

// The constructors below make the same objects as oalloc, each in a single
// allocation.
object *cons(object *a, object *b) { return mem_pair(CONS, a, b); }

object *list(object *first, object *second) {
  if (second == NIL) return cons(first, NIL);
  object *rest = cons(second, NIL);
  if (rest == NIL) return NIL;
  return cons(first, rest);
}

namespace {

// The object's own copy of text lives with it (see mem_text_object).
object *text_object(int32_t type, const char *text) {
  size_t n = text != nullptr ? strlen(text) + 1 : 0;
  object *o = mem_text_object(type, n);
  if (o != NIL && n != 0) memcpy(words(o)[0], text, n);
  return o;
}

}  // namespace

object *make_string(const char *text) { return text_object(STRING, text); }

object *make_symbol(const char *name) { return text_object(SYMBOL, name); }

object *make_integer(int32_t n) {
  object *o = mem_object(INTEGER, 1, 0);
  if (o != NIL) o->value = n;
  return o;
}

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
