// core/lists.cc - list construction and in-place surgery: last cell,
// appending, stepping, reversing, length, stacks and queues on one head
// cell, and copying.
// Memory: new cells come from cons; copy_tree's pending work is a local
// array first, then scanning collector memory.  Nothing here is freed.
#include "tazu.h"

#include <string.h>

#include "internal.h"
#include "messages.h"

namespace {

// car/cdr/setcdr as the accessors answer them, taking the short way for a
// CONS and leaving every message on an atom to the accessor itself.
inline object *cdr_or_report(object *o) { return is_cons(o) ? cdr_of(o) : cdr(o); }
inline object *car_or_report(object *o) { return is_cons(o) ? car_of(o) : car(o); }
inline void setcdr_or_report(object *o, object *v) {
  if (is_cons(o))
    set_cdr_of(o, v);
  else
    setcdr(o, v);
}

// ---- copying ----

// A level of copy_tree waiting for a nested copy to finish: where its walk
// resumes and the last cell copied so far.
struct pending_level {
  object *next;
  object *tail;
};

// A stack of pending levels: a small local array first, then a block of
// scanning collector memory that doubles as needed.
class level_stack {
 public:
  bool empty() const { return size_ == 0; }
  void push(object *next, object *tail) {
    if (size_ == capacity_) grow();
    levels_[size_++] = pending_level{next, tail};
  }
  pending_level pop() { return levels_[--size_]; }

 private:
  void grow() {
    size_t capacity = capacity_ * 2;
    pending_level *bigger;
    if (levels_ == local_) {
      bigger = static_cast<pending_level *>(mem_alloc(capacity * sizeof(pending_level)));
      memcpy(bigger, local_, sizeof local_);
    } else {
      bigger = static_cast<pending_level *>(mem_realloc(levels_, capacity * sizeof(pending_level)));
    }
    levels_ = bigger;
    capacity_ = capacity;
  }

  pending_level local_[16];
  pending_level *levels_ = local_;
  size_t size_ = 0;
  size_t capacity_ = sizeof local_ / sizeof local_[0];
};

// Copies the top-level cells of list, and with deep also every list held as
// an element, at any depth.  The copy of each level stops at its first cdr
// that is not a CONS, so tail atoms are dropped; atoms are shared.  Nested
// lists are copied by a loop with an explicit stack of pending levels: a
// nested list that is the last element of its level needs no entry, so a
// list nested only through its last elements copies in constant space.
object *copy_list_or_tree(object *list, int deep) {
  if (!is_cons(list)) return NIL;
  level_stack pending;
  object *head = NIL;
  object *holder = NIL;  // the cell whose car receives the level's first cell
  object *tail = NIL;    // the level's last cell so far
  object *current = list;
  for (;;) {
    object *element = car_of(current);
    object *cell = cons(element, NIL);
    if (tail != NIL)
      set_cdr_of(tail, cell);
    else if (holder != NIL)
      set_car_of(holder, cell);
    else
      head = cell;
    tail = cell;
    object *next = cdr_of(current);
    if (deep && is_cons(element)) {
      if (is_cons(next)) pending.push(next, tail);
      holder = cell;  // its car still points at the original until replaced
      tail = NIL;
      current = element;
      continue;
    }
    if (is_cons(next)) {
      current = next;
      continue;
    }
    if (pending.empty()) break;
    pending_level resume = pending.pop();
    current = resume.next;
    tail = resume.tail;
  }
  return head;
}

}  // namespace

// ---- last cell, appending, stepping ----

object *lastn(object *list, int32_t count) {
  if (count < 0) return tazu_error(msg_lastn_negative);
  if (count > 1) return tazu_error(msg_lastn_range);
  object *current = list;
  while (is_cons(current) && cdr_of(current) != NIL) current = cdr_of(current);
  if (count == 1) return current;
  return is_cons(current) ? car_of(current) : NIL;
}

object *nconc(object *list, object *tail) {
  if (!is_cons(list)) return tazu_error(msg_nconc_with, type_str(list));
  if (is_empty_list(list)) {
    // The head takes over the tail's first cell; a NIL tail leaves it empty
    // and an atom tail has no cell to take over.
    if (tail == NIL) return list;
    if (!is_cons(tail)) return tazu_error(msg_nconc_with, type_str(tail));
    set_car_of(list, car_of(tail));
    set_cdr_of(list, cdr_of(tail));
    return list;
  }
  setcdr(lastn(list, 1), tail);
  return list;
}

object *nthcdr(int32_t count, object *list) {
  if (list == NIL) return NIL;
  // Counted unsigned: a negative count wraps rather than overflows, and so
  // only the end of the list stops the walk.
  uint32_t steps = static_cast<uint32_t>(count);
  object *current = list;
  for (;;) {
    if (steps == 0) return current;
    current = cdr_or_report(current);
    steps--;
    if (current == NIL) return NIL;
  }
}

// ---- reversing and measuring ----

object *nreverse(object *list) {
  if (!is_cons(list)) return list;
  object *previous = NIL;
  object *current = list;
  object *next = cdr_of(current);
  set_cdr_of(current, previous);
  while (next != NIL) {
    previous = current;
    current = next;
    next = cdr_or_report(current);
    setcdr_or_report(current, previous);
  }
  return current;
}

object *reverse(object *list) {
  if (!is_cons(list)) return list;
  object *result = NIL;
  object *current = list;
  do {
    result = cons(car_or_report(current), result);
    current = cdr_or_report(current);
  } while (current != NIL);
  return result;
}

int32_t length(object *o) {
  if (o == NIL) return 0;
  if (o->type == STRING) return static_cast<int32_t>(strlen(or_empty(text_of(o))));
  if (o->type != CONS || is_empty_list(o)) return 0;
  uint32_t count = 0;
  do {
    o = cdr_of(o);
    count++;
  } while (is_cons(o));
  return static_cast<int32_t>(count);
}

object *flatp(object *list) {
  if (!is_cons(list)) return NIL;
  object *current = list;
  do {
    if (is_cons(car_or_report(current))) return NIL;
    current = cdr_or_report(current);
  } while (current != NIL);
  return T;
}

// ---- stacks and queues on one head cell ----

object *dequeue(object *queue) {
  if (!is_cons(queue)) return tazu_error(msg_dequeue_from, type_str(queue));
  if (car_of(queue) == NIL) return NIL;
  object *before = NIL;
  object *last = queue;
  for (;;) {
    object *next = cdr_of(last);
    if (next == NIL) break;
    if (!is_cons(next)) return tazu_error(msg_dequeue_dotted);
    before = last;
    last = next;
  }
  object *result = car_of(last);
  if (before != NIL)
    set_cdr_of(before, NIL);
  else
    set_car_of(queue, NIL);
  return result;
}

object *pop(object *list) {
  if (!is_cons(list)) return NIL;
  object *first = car_of(list);
  object *rest = cdr_of(list);
  set_car_of(list, car_or_report(rest));
  set_cdr_of(list, cdr_or_report(rest));
  return first;
}

object *push(object *item, object *list) {
  if (!is_cons(list)) return tazu_error(msg_push_target, or_empty(strobj(list)));
  if (car_of(list) != NIL) set_cdr_of(list, cons(car_of(list), cdr_of(list)));
  set_car_of(list, item);
  return list;
}

// ---- copying ----

object *copy_list(object *list) { return copy_list_or_tree(list, 0); }

object *copy_tree(object *list) { return copy_list_or_tree(list, 1); }
