// core/lists_search.cc - searching, mapping, sorting, and conversion between
// lists and arrays of texts.
// Memory: result lists are fresh cells from cons; the sort array and the
// text arrays are scanning collector memory, the copied texts pointer-free.
#include "tazu.h"

#include <stdlib.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "walk.h"

namespace {

// Sort rank for compare_names: NIL, then objects with a text, then the rest.
int name_rank(object *o) {
  if (o == NIL) return 0;
  return is_text_type(o) ? 1 : 2;
}

// asort's comparator.  Only SYMBOLs and STRINGs are read as texts; any other
// object is ordered by its type code, so no payload is misread.
int compare_names(const void *a, const void *b) {
  object *x = *static_cast<object *const *>(a);
  object *y = *static_cast<object *const *>(b);
  int rx = name_rank(x), ry = name_rank(y);
  if (rx != ry) return rx < ry ? -1 : 1;
  if (rx == 0) return 0;
  if (rx == 1) return strcmp(or_empty(text_of(x)), or_empty(text_of(y)));
  if (x->type == y->type) return 0;
  return x->type < y->type ? -1 : 1;
}

// ---- search ----

// eql of item and another object writes a message (two objects of a type
// that has no comparison).
bool eql_may_report(object *item) {
  if (item == NIL) return false;
  switch (item->type) {
    case SYMBOL:
    case STRING:
    case INTEGER:
    case CONS:
    case FUNCTION: return false;
    default: return true;
  }
}

}  // namespace

object *member(object *item, object *list) {
  if (list == NIL) return NIL;
  object *current = list;
  if (eql_may_report(item)) {
    // Each cell compared once, so each message is written once.
    once_around walk(list);
    do {
      if (eql(item, car(current)) != NIL) return current;
      current = cdr(current);
    } while (current != NIL && walk.fresh(current));
    return NIL;
  }
  cycle_check check(list);
  do {
    if (eql(item, car(current)) != NIL) return current;
    current = cdr(current);
    if (check.returns(current)) return NIL;  // every cell compared
  } while (current != NIL);
  return NIL;
}

object *member_str(const char *text, object *list) {
  if (text == nullptr || list == NIL) return NIL;
  object *current = list;
  cycle_check check(list);
  do {
    object *element = car(current);
    if (is_text_type(element) && strcmp(text, or_empty(text_of(element))) == 0) return current;
    current = cdr(current);
    if (check.returns(current)) return NIL;  // every cell compared
  } while (current != NIL);
  return NIL;
}

object *keyword_value_is(object *plist, const char *key, const char *value) {
  if (plist == NIL) return NIL;
  object *symbol = intern(key);
  if (symbol == NIL) return NIL;  // out of memory
  object *tail = member(symbol, plist);
  return cstring_equal(car(nthcdr(1, tail)), value) ? T : NIL;
}

// ---- mapping ----

// Out of memory: NIL (the calls made so far stay made).
object *map1(map1_function fn, object *list) {
  if (fn == nullptr) return NIL;
  if (!is_cons(list)) {
    tazu_error(msg_map1_list, type_str(list));
    if (list == NIL) return NIL;
  }
  once_around walk(list);
  object *head = cons(fn(car_or_report(list)), NIL);
  if (head == NIL) return NIL;
  object *last = head;
  for (object *current = cdr_or_report(list); current != NIL && walk.fresh(current);
       current = cdr_or_report(current)) {
    object *cell = cons(fn(car_or_report(current)), NIL);
    if (cell == NIL) return NIL;
    set_cdr_of(last, cell);
    last = cell;
  }
  return head;
}

// Each result is attached the way nconc attaches a one-element list: while
// the head is still the empty cons (every result so far was NIL) the value
// is stored in the head itself, afterwards a cell is linked after the last
// one.  Keeping the last cell makes that linear instead of a walk per result.
// Out of memory: NIL.
object *map2(map2_function fn, object *first, object *second) {
  if (fn == nullptr) return NIL;
  if (!is_cons(first) || !is_cons(second))
    tazu_error(msg_map2_lists, type_str(first), type_str(second));
  object *head = NIL, *last = NIL;
  once_around walk_first(first), walk_second(second);
  while (first != NIL && second != NIL) {
    object *a = car_or_report(first);
    object *b = car_or_report(second);
    object *value = fn(a, b);
    if (head == NIL) {
      head = last = cons(value, NIL);
      if (head == NIL) return NIL;
    } else if (is_empty_list(head)) {
      set_car_of(head, value);
    } else {
      object *cell = cons(value, NIL);
      if (cell == NIL) return NIL;
      set_cdr_of(last, cell);
      last = cell;
    }
    first = cdr_or_report(first);
    second = cdr_or_report(second);
    if (first != NIL && !walk_first.fresh(first)) break;
    if (second != NIL && !walk_second.fresh(second)) break;
  }
  return head;
}

// ---- sorting ----

// A null comparator leaves the list as it is.  Out of memory: NIL, the list
// unchanged.
object *fnsort(object *list, sort_comparator cmp) {
  if (cmp == nullptr) return list;
  int32_t n = length(list);
  size_t slots = n > 0 ? static_cast<size_t>(n) : 0;
  object **sorted = slots ? static_cast<object **>(mem_alloc(slots * sizeof(object *))) : nullptr;
  if (slots != 0 && sorted == nullptr) return NIL;
  // Each walk ends after the n cells: at the end of the list, on its tail
  // atom, or where a circular list comes back to its cells.
  size_t filled = 0;
  for (object *current = list; current != NIL && !(filled == slots && is_cons(current));
       current = cdr(current)) {
    object *element = car(current);
    if (filled < slots) sorted[filled++] = element;
  }
  if (slots > 1) qsort(sorted, slots, sizeof(object *), cmp);
  if (list == NIL) return NIL;
  size_t i = 0;
  for (object *current = list; current != NIL && !(i == slots && is_cons(current));
       current = cdr(current), ++i)
    setcar(current, i < slots ? sorted[i] : NIL);
  return list;
}

object *asort(object *list) { return fnsort(list, compare_names); }

// ---- conversion ----

// A null place is refused with -1 before anything is read or changed.  The
// texts are copied first, so that running out of memory (-1) leaves the
// list and the place as they were; the pops then empty the list.
int32_t string_list_to_array(object *list, char ***place) {
  if (!is_cons(list)) {
    tazu_error(msg_to_array_list);
    return -1;
  }
  if (place == nullptr) return -1;
  int32_t n = length(list);
  char **texts = static_cast<char **>(mem_alloc(static_cast<size_t>(n) * sizeof(char *)));
  if (texts == nullptr) return -1;
  // The pops take the elements of the cells in chain order, once around.
  object *cell = list;
  for (int32_t i = 0; i < n; ++i, cell = cdr_of(cell)) {
    const char *text = cstring(car_of(cell));
    texts[i] = scopy(text);
    if (texts[i] == nullptr && text != nullptr) return -1;
  }
  for (int32_t i = 0; i < n; ++i) pop(list);
  // The pops leave the head as the empty cons, except on a circular list,
  // whose cycle the head has by then been carried round.
  set_car_of(list, NIL);
  set_cdr_of(list, NIL);
  *place = texts;
  return n;
}

// A null array of texts, with a count above 0, builds nothing and gives NIL.
// Out of memory: NIL (symbols interned so far stay interned).
object *symbol_or_string_list(int32_t kind, const char *const *texts, int32_t count) {
  if (count <= 0) return NIL;
  if (kind != SYMBOL && kind != STRING) return tazu_error(msg_list_kind);
  if (texts == nullptr) return NIL;
  object *head = NIL, *last = NIL;
  for (int32_t i = 0; i < count; ++i) {
    object *element = kind == SYMBOL ? intern(texts[i]) : make_string(texts[i]);
    object *cell = element != NIL ? cons(element, NIL) : NIL;
    if (cell == NIL) return NIL;  // out of memory
    if (head == NIL)
      head = cell;
    else
      setcdr(last, cell);
    last = cell;
  }
  return head;
}

object *symbol_list(const char *const *texts, int32_t count) {
  return symbol_or_string_list(SYMBOL, texts, count);
}

object *string_list(const char *const *texts, int32_t count) {
  return symbol_or_string_list(STRING, texts, count);
}
