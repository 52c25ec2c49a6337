// core/lists.cc - list construction and in-place surgery: last cell,
// appending, stepping, reversing, length, stacks and queues on one head
// cell, and copying.
// Memory: new cells come from cons; copy_tree's pending work is a
// walk_stack and its record of copies a pointer_set (walk.h).  Nothing here
// is freed.  When memory runs out (the allocation layer has written the
// message), an operation that builds stops and returns NIL.
//
// Circular lists: every walk along a cdr chain carries a cycle_check, so a
// chain that comes back on itself is taken once around, as the list of its
// distinct cells that ends at the cell whose cdr leads back (chain_of).
#include "tazu.h"

#include <string.h>

#include "layout.h"
#include "messages.h"
#include "walk.h"

namespace {

// ---- copying ----

// A level of the copy waiting for a nested copy to finish: where its walk
// resumes, the last cell copied so far, its cycle check, and how many list
// heads were open when it was left.
struct pending_level {
  object *next;
  object *tail;
  cycle_check check;
  size_t depth;
};

// copy_tree of a structure with a cycle.  Every list is copied once around
// its cdr chain, as copy_list copies it; an element that is a cell of a list
// being copied (one the walk is inside of) is not copied again but linked to
// that cell's copy.
struct open_level {
  object *next;       // the next cell to copy
  size_t left;        // cells of the level not yet copied
  object *head;       // the level's first cell
  object *copy_head;  // and its copy, NIL until made
  object *tail;       // the last copy made
  object *holder;     // the copy whose car receives copy_head; NIL at the root
  size_t cells;       // cells of the level
};

// Out of memory: NIL.
object *copy_tree_circular(object *root) {
  pointer_set copies;  // cell being copied -> its copy
  walk_stack<open_level, 16> levels;
  size_t n = chain_of(root).cells;
  if (!levels.push(open_level{root, n, root, NIL, NIL, NIL, n})) return NIL;
  object *result = NIL;
  while (!levels.empty()) {
    open_level &level = levels.top();
    if (level.left == 0) {
      // The level's cells leave the record, unless an enclosing level holds
      // them too.
      object *o = level.head;
      object *c = level.copy_head;
      for (size_t i = 0; i < level.cells; i++, o = cdr_of(o), c = cdr_of(c))
        if (copies.find(o) == c) copies.remove(o);
      levels.pop();
      continue;
    }
    object *cell = level.next;
    object *element = car_of(cell);
    object *copy = cons(element, NIL);
    if (copy == NIL) return NIL;
    if (level.tail != NIL) {
      set_cdr_of(level.tail, copy);
    } else {
      level.copy_head = copy;
      if (level.holder != NIL)
        set_car_of(level.holder, copy);
      else
        result = copy;
    }
    level.tail = copy;
    level.next = cdr_of(cell);
    level.left--;
    if (copies.add(cell, copy) == pointer_set::no_memory) return NIL;
    if (is_cons(element)) {
      object *linked = copies.find(element);
      if (linked != NIL) {
        set_car_of(copy, linked);
      } else {
        size_t cells = chain_of(element).cells;
        if (!levels.push(open_level{element, cells, element, NIL, NIL, copy, cells})) return NIL;
      }
    }
  }
  return result;
}

// Copies the top-level cells of list, and with deep also every list held as
// an element, at any depth.  The copy of each level stops at its first cdr
// that is not a CONS, so tail atoms are dropped; atoms are shared.  Nested
// lists are copied by a loop with an explicit stack of pending levels: a
// nested list that is the last element of its level needs no entry.
// A circular level makes copy_list keep its cells once around, and makes
// copy_tree start again with copy_tree_circular, as does a list head met
// twice among the open levels (checked whenever their count doubles).
// Out of memory: NIL.
object *copy_list_or_tree(object *list, int deep) {
  if (!is_cons(list)) return NIL;
  walk_stack<pending_level, 16> pending;
  walk_stack<object *, 64> heads;  // deep: the head of every open level
  size_t next_check = 8;
  object *head = NIL;
  object *holder = NIL;  // the cell whose car receives the level's first cell
  object *tail = NIL;    // the level's last cell so far
  object *current = list;
  cycle_check check(list);
  if (deep && !heads.push(list)) return NIL;
  for (;;) {
    object *element = car_of(current);
    object *cell = cons(element, NIL);
    if (cell == NIL) return NIL;
    if (tail != NIL)
      set_cdr_of(tail, cell);
    else if (holder != NIL)
      set_car_of(holder, cell);
    else
      head = cell;
    tail = cell;
    object *next = cdr_of(current);
    if (is_cons(next) && check.returns(next)) {
      if (deep) return copy_tree_circular(list);
      set_cdr_of(cell_at(head, circular_chain(list, check).cells - 1), NIL);
      return head;
    }
    if (deep && is_cons(element)) {
      if (is_cons(next) && !pending.push(pending_level{next, tail, check, heads.size()}))
        return NIL;
      if (!heads.push(element)) return NIL;
      if (heads.size() >= next_check) {
        switch (find_repeat(heads.size(), [&](size_t i) { return heads[i]; })) {
          case repeat::none: break;
          case repeat::found: return copy_tree_circular(list);
          case repeat::no_memory: return NIL;
        }
        next_check *= 2;
      }
      holder = cell;  // its car still points at the original until replaced
      tail = NIL;
      current = element;
      check = cycle_check(element);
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
    check = resume.check;
    heads.truncate(resume.depth);
  }
  return head;
}

// nreverse's walk on a chain that leads into a cycle: it reverses the cells
// up to the one that closes the cycle, then walks back along the reversed
// cells and turns the cells before the cycle forward again, ending on the
// head.  This turns that outcome into the cells taken once around and
// reversed, ending at the head.
object *nreverse_circular(object *list) {
  chain c = chain_of(list);
  object *entry = cell_at(list, c.cells - c.cycle);  // the cycle's first cell
  object *result = cdr_of(entry);                    // the cell that closed the cycle
  object *previous = NIL;
  object *current = list;
  while (current != entry) {
    object *next = cdr_of(current);
    set_cdr_of(current, previous);
    previous = current;
    current = next;
  }
  set_cdr_of(entry, previous);
  return result;
}

}  // namespace

// ---- last cell, appending, stepping ----

object *lastn(object *list, int32_t count) {
  if (count < 0) return tazu_error(msg_lastn_negative);
  if (count > 1) return tazu_error(msg_lastn_range);
  object *current = list;
  cycle_check check(list);
  while (is_cons(current) && cdr_of(current) != NIL) {
    current = cdr_of(current);
    if (check.returns(current)) {
      current = circular_chain(list, check).last;
      break;
    }
  }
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
  cycle_check check(list);
  for (;;) {
    if (steps == 0) return current;
    current = cdr_or_report(current);
    steps--;
    if (current == NIL) return NIL;
    if (check.returns(current)) break;
  }
  // Circular: a negative count never reaches an end; any other goes round
  // the cycle, computed rather than walked.
  if (count < 0) return NIL;
  chain c = chain_of(list);
  size_t n = static_cast<size_t>(count);
  size_t lead = c.cells - c.cycle;
  if (n >= c.cells) n = lead + (n - lead) % c.cycle;
  return cell_at(list, n);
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
  // Only a walk that ran into a cycle ends on the head with a cdr.
  if (current == list && cdr_of(list) != NIL) return nreverse_circular(list);
  return current;
}

object *reverse(object *list) {
  if (!is_cons(list)) return list;
  object *result = NIL;
  object *current = list;
  cycle_check check(list);
  do {
    result = cons(car_or_report(current), result);
    if (result == NIL) return NIL;  // out of memory
    current = cdr_or_report(current);
    if (check.returns(current)) {
      // The copies of the cells once around are the last ones made.
      return cell_at(result, check.index - circular_chain(list, check).cells);
    }
  } while (current != NIL);
  return result;
}

int32_t length(object *o) {
  if (o == NIL) return 0;
  if (o->type == STRING) return saturate_int32(strlen(or_empty(text_of(o))));
  if (o->type != CONS || is_empty_list(o)) return 0;
  object *list = o;
  cycle_check check(list);
  do {
    o = cdr_of(o);
    if (check.returns(o)) return saturate_int32(circular_chain(list, check).cells);
  } while (is_cons(o));
  return saturate_int32(check.index);
}

object *flatp(object *list) {
  if (!is_cons(list)) return NIL;
  object *current = list;
  cycle_check check(list);
  do {
    if (is_cons(car_or_report(current))) return NIL;
    current = cdr_or_report(current);
    if (check.returns(current)) break;  // every cell seen
  } while (current != NIL);
  return T;
}

// ---- stacks and queues on one head cell ----

object *dequeue(object *queue) {
  if (!is_cons(queue)) return tazu_error(msg_dequeue_from, type_str(queue));
  if (car_of(queue) == NIL) return NIL;
  object *before = NIL;
  object *last = queue;
  cycle_check check(queue);
  for (;;) {
    object *next = cdr_of(last);
    if (next == NIL) break;
    if (!is_cons(next)) return tazu_error(msg_dequeue_dotted);
    if (check.returns(next)) {
      // The cell that closes the cycle is the last one.
      chain c = circular_chain(queue, check);
      last = c.last;
      before = c.cells > 1 ? cell_at(queue, c.cells - 2) : NIL;
      break;
    }
    before = last;
    last = next;
  }
  object *result = car_of(last);
  if (before != NIL) {
    set_cdr_of(before, NIL);
  } else {
    set_car_of(queue, NIL);
    set_cdr_of(queue, NIL);  // already NIL unless the head closed a cycle
  }
  return result;
}

object *pop(object *list) {
  if (!is_cons(list)) return NIL;
  object *first = car_of(list);
  object *rest = cdr_of(list);
  if (rest == list) {  // a ring of one cell: its one element goes
    set_car_of(list, NIL);
    set_cdr_of(list, NIL);
    return first;
  }
  set_car_of(list, car_or_report(rest));
  set_cdr_of(list, cdr_or_report(rest));
  return first;
}

// Out of memory: NIL, the list unchanged.
object *push(object *item, object *list) {
  if (!is_cons(list)) return tazu_error(msg_push_target, or_empty(strobj(list)));
  if (car_of(list) != NIL) {
    object *rest = cons(car_of(list), cdr_of(list));
    if (rest == NIL) return NIL;
    set_cdr_of(list, rest);
  }
  set_car_of(list, item);
  return list;
}

// ---- copying ----

object *copy_list(object *list) { return copy_list_or_tree(list, 0); }

object *copy_tree(object *list) { return copy_list_or_tree(list, 1); }
