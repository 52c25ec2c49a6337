// core/lists.cc - list construction and in-place surgery: last cell,
// appending, stepping, reversing, length, stacks and queues on one head
// cell, and copying.
// Memory: new cells come from cons; copy_tree's pending work is a local
// array first, then scanning collector memory.  Nothing here is freed.
//
// Circular lists: every walk along a cdr chain carries a cycle_check, so a
// chain that comes back on itself is taken once around, as the list of its
// distinct cells that ends at the cell whose cdr leads back (chain_of).
#include "tazu.h"

#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "walk.h"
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

// The cell n steps down a chain known to have more than n cells.
inline object *cell_at(object *list, size_t n) {
  while (n-- > 0) list = cdr_of(list);
  return list;
}

// The cells of a chain already known to be circular, whose cycle has length
// cycle: mu cells lead into the cycle, which then closes after cycle more.
chain circular_chain(object *list, size_t cycle) {
  object *ahead = cell_at(list, cycle);
  object *behind = list;
  size_t mu = 0;
  while (behind != ahead) {
    behind = cdr_of(behind);
    ahead = cdr_of(ahead);
    mu++;
  }
  return chain{mu + cycle, cell_at(behind, cycle - 1), cycle};
}

// ---- growable stacks ----
// A small local array first, then a block of scanning collector memory that
// doubles as needed, so that entries holding object pointers stay visible.

template <class Entry, size_t Local>
class grow_stack {
 public:
  grow_stack() = default;
  grow_stack(const grow_stack &) = delete;
  grow_stack &operator=(const grow_stack &) = delete;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  Entry &top() { return entries_[size_ - 1]; }
  Entry &operator[](size_t i) { return entries_[i]; }
  void push(const Entry &e) {
    if (size_ == capacity_) grow();
    entries_[size_++] = e;
  }
  Entry pop() { return entries_[--size_]; }
  void truncate(size_t size) { size_ = size; }

 private:
  [[gnu::noinline]] void grow() {
    size_t capacity = capacity_ * 2;
    Entry *bigger;
    if (entries_ == local_) {
      bigger = static_cast<Entry *>(mem_alloc(capacity * sizeof(Entry)));
      memcpy(static_cast<void *>(bigger), local_, sizeof local_);
    } else {
      bigger = static_cast<Entry *>(mem_realloc(entries_, capacity * sizeof(Entry)));
    }
    entries_ = bigger;
    capacity_ = capacity;
  }

  Entry local_[Local];
  Entry *entries_ = local_;
  size_t size_ = 0;
  size_t capacity_ = Local;
};

// ---- cell maps ----
// Open addressing over cell pointers, in scanning memory: copy_tree's record
// of the cells it is inside of and their copies, and its check for a list
// head met twice.

struct map_entry {
  object *key;
  object *value;
};

class cell_map {
 public:
  explicit cell_map(size_t expected) { init(expected); }
  cell_map(const cell_map &) = delete;
  cell_map &operator=(const cell_map &) = delete;

  object *find(object *key) const {
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == nullptr) return NIL;
    }
  }

  // Adds key unless it is present; false when it was.
  bool insert(object *key, object *value) {
    if ((used_ + 1) * 2 > mask_ + 1) rehash();
    size_t i = home(key);
    for (; slots_[i].key != nullptr; i = (i + 1) & mask_)
      if (slots_[i].key == key) return false;
    slots_[i] = map_entry{key, value};
    used_++;
    return true;
  }

  // Backward-shift deletion keeps every probe chain unbroken.
  void remove(object *key) {
    size_t i = home(key);
    while (slots_[i].key != key) {
      if (slots_[i].key == nullptr) return;
      i = (i + 1) & mask_;
    }
    for (size_t j = i;;) {
      slots_[i] = map_entry{nullptr, nullptr};
      for (;;) {
        j = (j + 1) & mask_;
        if (slots_[j].key == nullptr) {
          used_--;
          return;
        }
        size_t h = home(slots_[j].key);
        // Move slots[j] into the hole at i unless its home lies in (i, j].
        if (i <= j ? (h <= i || h > j) : (h <= i && h > j)) break;
      }
      slots_[i] = slots_[j];
      i = j;
    }
  }

 private:
  size_t home(object *key) const {
    uintptr_t x = reinterpret_cast<uintptr_t>(key) >> 4;
    x *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
    return static_cast<size_t>(x ^ (x >> 29)) & mask_;
  }

  void init(size_t expected) {
    size_t n = 16;
    while (n < expected * 2) n *= 2;
    slots_ = static_cast<map_entry *>(mem_alloc(n * sizeof(map_entry)));
    mask_ = n - 1;
    used_ = 0;
  }

  void rehash() {
    map_entry *old = slots_;
    size_t old_n = mask_ + 1;
    init(old_n);
    for (size_t i = 0; i < old_n; i++)
      if (old[i].key != nullptr) insert(old[i].key, old[i].value);
  }

  map_entry *slots_;
  size_t mask_;
  size_t used_;
};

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

// True when some list head occurs twice among the open levels: the walk has
// entered a list from inside itself.
bool heads_repeat(grow_stack<object *, 64> &heads) {
  size_t n = heads.size();
  if (n <= 64) {
    for (size_t i = 1; i < n; i++)
      for (size_t j = 0; j < i; j++)
        if (heads[i] == heads[j]) return true;
    return false;
  }
  cell_map seen(n);
  for (size_t i = 0; i < n; i++)
    if (!seen.insert(heads[i], heads[i])) return true;
  return false;
}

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

object *copy_tree_circular(object *root) {
  cell_map copies(64);  // cell being copied -> its copy
  grow_stack<open_level, 16> levels;
  size_t n = chain_of(root).cells;
  levels.push(open_level{root, n, root, NIL, NIL, NIL, n});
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
    copies.insert(cell, copy);
    if (is_cons(element)) {
      object *linked = copies.find(element);
      if (linked != NIL) {
        set_car_of(copy, linked);
      } else {
        size_t cells = chain_of(element).cells;
        levels.push(open_level{element, cells, element, NIL, NIL, copy, cells});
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
object *copy_list_or_tree(object *list, int deep) {
  if (!is_cons(list)) return NIL;
  grow_stack<pending_level, 16> pending;
  grow_stack<object *, 64> heads;  // deep: the head of every open level
  size_t next_check = 8;
  object *head = NIL;
  object *holder = NIL;  // the cell whose car receives the level's first cell
  object *tail = NIL;    // the level's last cell so far
  object *current = list;
  cycle_check check(list);
  if (deep) heads.push(list);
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
    if (is_cons(next) && check.returns(next)) {
      if (deep) return copy_tree_circular(list);
      set_cdr_of(cell_at(head, chain_of(list).cells - 1), NIL);
      return head;
    }
    if (deep && is_cons(element)) {
      if (is_cons(next)) pending.push(pending_level{next, tail, check, heads.size()});
      heads.push(element);
      if (heads.size() >= next_check) {
        if (heads_repeat(heads)) return copy_tree_circular(list);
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
  object *result = cdr_of(entry);  // the cell that closed the cycle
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

// ---- walks ----

chain chain_of(object *list) {
  if (!is_cons(list)) return chain{0, NIL, 0};
  // Brent: the cell kept moves ahead at every power of two, and lam counts
  // the steps since it moved.
  object *saved = list;
  object *cell = list;
  object *next = cdr_of(list);
  size_t cells = 1, power = 1, lam = 1;
  while (is_cons(next)) {
    if (next == saved) return circular_chain(list, lam);
    if (lam == power) {
      saved = next;
      power *= 2;
      lam = 0;
    }
    cell = next;
    next = cdr_of(next);
    lam++;
    cells++;
  }
  return chain{cells, cell, 0};
}

// ---- last cell, appending, stepping ----

object *lastn(object *list, int32_t count) {
  if (count < 0) return tazu_error(msg_lastn_negative);
  if (count > 1) return tazu_error(msg_lastn_range);
  object *current = list;
  cycle_check check(list);
  while (is_cons(current) && cdr_of(current) != NIL) {
    current = cdr_of(current);
    if (check.returns(current)) {
      current = chain_of(list).last;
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
    current = cdr_or_report(current);
    if (check.returns(current)) {
      // The copies of the cells once around are the last ones made.
      return cell_at(result, check.index - chain_of(list).cells);
    }
  } while (current != NIL);
  return result;
}

int32_t length(object *o) {
  if (o == NIL) return 0;
  if (o->type == STRING) return static_cast<int32_t>(strlen(or_empty(text_of(o))));
  if (o->type != CONS || is_empty_list(o)) return 0;
  object *list = o;
  cycle_check check(list);
  do {
    o = cdr_of(o);
    if (check.returns(o)) return static_cast<int32_t>(chain_of(list).cells);
  } while (is_cons(o));
  return static_cast<int32_t>(check.index);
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
      chain c = chain_of(queue);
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

object *push(object *item, object *list) {
  if (!is_cons(list)) return tazu_error(msg_push_target, or_empty(strobj(list)));
  if (car_of(list) != NIL) set_cdr_of(list, cons(car_of(list), cdr_of(list)));
  set_car_of(list, item);
  return list;
}

// ---- copying ----

object *copy_list(object *list) { return copy_list_or_tree(list, 0); }

object *copy_tree(object *list) { return copy_list_or_tree(list, 1); }
