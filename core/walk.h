// core/walk.h - the one toolkit for walking lists and trees: a cycle check,
// the cells of a chain, a growable stack, a pointer set and a check for a
// pointer met twice (internal, never installed).
//
// Every walk of the library that may meet a circular or very deep
// structure is built from these pieces:
// - car_or_report and its kin step like the accessors, messages included;
// - cycle_check tells a walk along one cdr chain that it has come back on
//   itself, for one comparison a step;
// - chain_of counts the distinct cells of a chain (a circular one once
//   around), and once_around tells a walk that must visit each cell exactly
//   once when it has seen them all;
// - walk_stack holds the pending levels of a tree walk, so that nesting
//   costs heap memory, never C stack;
// - pointer_set remembers cells (and one pointer beside each), as the path
//   of a walk or as the cells already visited;
// - find_repeat tells whether a pointer occurs twice among the heads of the
//   open levels: a walk that has entered a list from inside itself;
//   level_compared does so at one comparison a level for a walk whose way
//   down depends only on where it starts.
//
// Every block here is scanning collector memory from the allocation layer,
// so object pointers kept in a stack or a set stay visible to the
// collector; a walk_stack or pointer_set made with walk_memory::scratch
// keeps its block outside the collector instead (see walk_memory).  When a
// block cannot be had, the layer has already written "out of memory"; the
// operation that needed it answers so (walk_stack::push false,
// pointer_set::add and find_repeat no_memory) and leaves the structure as it
// was, still usable, and the caller stops with its own fallback.
#ifndef TAZU_WALK_H
#define TAZU_WALK_H

#include <stddef.h>
#include <string.h>

#include <bit>

#include "alloc.h"
#include "layout.h"
#include "tazu.h"

// ---- steps ----
// car, cdr and setcdr as the accessors answer them, taking the short way
// for a CONS and leaving every message on an atom to the accessor itself.
inline object *car_or_report(object *o) { return is_cons(o) ? car_of(o) : car(o); }
inline object *cdr_or_report(object *o) { return is_cons(o) ? cdr_of(o) : cdr(o); }
inline void setcdr_or_report(object *o, object *v) {
  if (is_cons(o))
    set_cdr_of(o, v);
  else
    setcdr(o, v);
}

// ---- cycle check ----
// Brent's cycle check for a walk along a cdr chain, one comparison a step:
// the cell reached at every power-of-two step is kept, and meeting it again
// means the chain has come back on itself.  A walk that is told so has
// visited every cell of the chain, some of them twice (at most three times
// as many steps as the chain has distinct cells), and cycle_length() is
// then the number of cells in the cycle.
//
//   cycle_check check;
//   for (object *c = list; is_cons(c); c = cdr_of(c))
//     if (check.returns(cdr_of(c))) break;   // circular
struct cycle_check {
  object *saved = nullptr;
  size_t index = 0;  // steps taken
  cycle_check() = default;
  explicit cycle_check(object *start) : saved(start) {}
  // Call with each cell the walk steps to; true when that cell was met
  // before.
  bool returns(object *cell) {
    index++;
    if ((index & (index - 1)) == 0) {
      saved = cell;
      return false;
    }
    return cell == saved;
  }
  // After returns() answered true: the cells of the cycle.
  size_t cycle_length() const {
    size_t power = 1;
    while (power * 2 < index) power *= 2;
    return index - power;
  }
};

// ---- chains ----
// The distinct cells of the cdr chain that starts at o, in walk order: every
// CONS of a proper or dotted list, and a circular list's cells once around.
struct chain {
  size_t cells;  // how many; 0 when o is not a CONS
  object *last;  // the last of them: for a circular list, the cell whose cdr
                 // leads back into the chain; NIL when there are none
  size_t cycle;  // how many of them form the cycle; 0 when the chain ends
};
chain chain_of(object *o);
// chain_of(list) for a list whose walk from its head, stepping check at
// every cdr as chain_of does, has just been told it came back on itself:
// the answer without searching for the cycle again.
chain circular_chain(object *list, const cycle_check &check);

// The cell n steps down a chain known to have more than n cells.
object *cell_at(object *list, size_t n);

// ---- each cell once ----
// A walk along a cdr chain that must visit each cell exactly once, because
// it calls a host function or may write a message there.  A scout runs
// ahead of the walk with a cycle_check; since that check tells of a cycle
// within three times as many steps as the chain has distinct cells, a scout
// three times as far along as the walk that has met no cycle proves that
// the walk has not come back to a cell yet.  When the scout meets the
// cycle, the chain's cells are counted (chain_of) and the walk is told when
// it has seen them all; when it runs off the end, nothing more is checked.
// The scout takes at most as many steps as the chain has cells, plus three
// for each step of the walk.
//
//   once_around walk(list);                 // list's first cell: visited
//   for (object *c = cdr_of(list); c != NIL && walk.fresh(c); c = ...)
class once_around {
 public:
  // A walk of no chain, where every object is fresh: for the entries of a
  // walk_stack, which are made before they are set.
  once_around() : once_around(nullptr) {}
  explicit once_around(object *list)
      : list_(list), scout_(list), check_(list), ended_(!is_cons(list)) {}

  // Call with each object the walk steps to after the first cell; false
  // when it is a cell visited before.  Anything but a CONS (the end, a tail
  // atom) is fresh.
  bool fresh(object *next) {
    if (!is_cons(next)) return true;
    walked_++;
    if (ended_) return true;
    if (bounded_) {
      if (left_ == 0) return false;
      left_--;
      return true;
    }
    if (check_.index >= 3 * walked_) return true;
    return scout();
  }

 private:
  bool scout();

  object *list_;
  object *scout_;
  cycle_check check_;
  size_t walked_ = 0;  // steps the walk has taken
  size_t left_ = 0;    // bounded: fresh cells still ahead of the walk
  bool ended_;         // the chain ends: every cell is fresh
  bool bounded_ = false;
};

// ---- where the blocks live ----
// collector: scanning collector memory, which keeps alive whatever the
// entries point to; for a walk whose stack or set may hold the only pointer
// to an object (a copy being built).  scratch: memory outside the
// collector, released with the structure; only for a walk whose entries all
// point into a structure that its caller holds for the whole walk, during
// which no host code runs that could change it (the printer: after the one
// call that may reach a message handler, "out of memory", the walk touches
// no entry again).  Growing a scratch block never sets off a collection,
// which would mark the whole structure being walked.
enum class walk_memory { collector, scratch };

// ---- growable stack ----
// A stack of plain entries (object pointers and counts, no constructors):
// a local array of Local entries first, which lives on the C stack with
// the walk, then a block that doubles as needed, in the memory M says.  It
// must stay where it was made (it is neither copied nor moved).
//
//   walk_stack<frame, 32> levels;
//   if (!levels.push(frame{...})) return fallback;   // out of memory
template <class Entry, size_t Local, walk_memory M = walk_memory::collector>
class walk_stack {
 public:
  walk_stack() = default;
  walk_stack(const walk_stack &) = delete;
  walk_stack &operator=(const walk_stack &) = delete;
  ~walk_stack() {
    if (M == walk_memory::scratch && entries_ != local_)
      mem_scratch_free(reinterpret_cast<char *>(entries_));
  }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  Entry &top() { return entries_[size_ - 1]; }
  Entry &operator[](size_t i) { return entries_[i]; }
  const Entry &operator[](size_t i) const { return entries_[i]; }
  // False, with the stack unchanged, when memory ran out.
  [[nodiscard]] bool push(const Entry &e) {
    if (size_ == capacity_ && !grow()) return false;
    entries_[size_++] = e;
    return true;
  }
  Entry pop() { return entries_[--size_]; }
  // Drops the entries from size on.
  void truncate(size_t size) { size_ = size; }

 private:
  [[gnu::noinline]] bool grow() {
    size_t capacity = capacity_ * 2;
    Entry *bigger;
    if (M == walk_memory::scratch) {
      char *old = entries_ == local_ ? nullptr : reinterpret_cast<char *>(entries_);
      bigger = reinterpret_cast<Entry *>(mem_scratch_realloc(old, capacity * sizeof(Entry)));
      if (bigger == nullptr) return false;
      if (old == nullptr) memcpy(static_cast<void *>(bigger), local_, sizeof local_);
    } else if (entries_ == local_) {
      bigger = static_cast<Entry *>(mem_alloc(capacity * sizeof(Entry)));
      if (bigger == nullptr) return false;
      memcpy(static_cast<void *>(bigger), local_, sizeof local_);
    } else {
      bigger = static_cast<Entry *>(mem_realloc(entries_, capacity * sizeof(Entry)));
      if (bigger == nullptr) return false;
    }
    entries_ = bigger;
    capacity_ = capacity;
    return true;
  }

  Entry local_[Local] = {};  // cleared: stale stack words would look like roots
  Entry *entries_ = local_;
  size_t size_ = 0;
  size_t capacity_ = Local;
};

// ---- pointer set ----
// Open addressing over object pointers (never null), each key carrying one
// pointer beside it (NIL when none is given).  Used as the path of a walk
// (cells added on the way in, removed on the way out), as the set of cells
// already visited, and as a map from a cell to its copy or to its
// representative.  The first block is allocated by the first add; an
// empty set holds none.  Its slots live in the memory given (see
// walk_memory).
class pointer_set {
 public:
  enum add_result { added, present, no_memory };

  explicit pointer_set(walk_memory memory = walk_memory::collector) : memory_(memory) {}
  pointer_set(const pointer_set &) = delete;
  pointer_set &operator=(const pointer_set &) = delete;
  ~pointer_set() {
    if (memory_ == walk_memory::scratch) mem_scratch_free(reinterpret_cast<char *>(slots_));
  }

  size_t size() const { return used_; }
  bool contains(object *key) const { return slot_of(key) != nullptr; }
  // The value stored with key; NIL when key is absent.
  object *find(object *key) const {
    const entry *e = slot_of(key);
    return e ? e->value : NIL;
  }
  // Sets the value of a key that is present; false when it is absent.
  bool set(object *key, object *value);
  // Adds key with value unless key is present (its value then stays).
  add_result add(object *key, object *value = NIL);
  // Removes key if present; never allocates.
  void remove(object *key);
  // Empties the set, keeping its block.
  void clear();
  // Makes room for n keys in all, so that adding them does not grow the
  // set again; false when memory ran out (the set stays as it was).
  bool reserve(size_t n);

 private:
  struct entry {
    object *key;
    object *value;
  };
  const entry *slot_of(object *key) const;
  bool resize(size_t slots);

  entry *slots_ = nullptr;
  size_t mask_ = 0;  // slot count - 1, when slots_ is not null
  size_t used_ = 0;
  walk_memory memory_;
};

// ---- a list entered from inside itself, level by level ----
// For a walk whose way down is fixed by the list it starts from, as the
// printer's is (from a list it enters the same lists in the same order,
// whatever led to it): once two open levels hold the same list, the lists
// of the levels repeat from there on, so that comparing the list of each
// level entered with that of the level returned here (Brent's check on the
// levels, the root being level 0) tells of it within four times the depth
// at which the repetition began, for one comparison a level and no memory.
inline size_t level_compared(size_t level) { return level <= 1 ? 0 : std::bit_floor(level - 1); }

// ---- a pointer met twice ----
// Whether two of head(0) .. head(n-1) are the same pointer: with the heads
// of the open levels of a tree walk, whether the walk has entered a list
// from inside itself.  Small counts are compared pairwise; larger ones go
// through a pointer_set.  Walks call it when their level count doubles, so
// its cost stays in proportion to the walk.
enum class repeat { none, found, no_memory };

template <class Head>
repeat find_repeat(size_t n, Head head) {
  if (n <= 64) {
    for (size_t i = 1; i < n; i++) {
      object *h = head(i);
      for (size_t j = 0; j < i; j++)
        if (head(j) == h) return repeat::found;
    }
    return repeat::none;
  }
  pointer_set seen;
  if (!seen.reserve(n)) return repeat::no_memory;
  for (size_t i = 0; i < n; i++) {
    switch (seen.add(head(i))) {
      case pointer_set::added: break;
      case pointer_set::present: return repeat::found;
      case pointer_set::no_memory: return repeat::no_memory;
    }
  }
  return repeat::none;
}

#endif  // TAZU_WALK_H
