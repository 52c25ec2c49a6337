// core/walk.cc - the walk toolkit: the cells of a chain and the pointer set.
// Memory: the pointer set's slots are scanning collector memory from the
// allocation layer, never freed here, or scratch memory for a set made so,
// released as it grows and when it goes.
#include "walk.h"

#include <stdint.h>

#include "layout.h"

namespace {

// The cells of a chain already known to be circular, whose cycle has length
// cycle: mu cells lead into the cycle, which then closes after cycle more.
chain cells_around(object *list, size_t cycle) {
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

inline size_t pointer_hash(object *p) {
  uintptr_t x = reinterpret_cast<uintptr_t>(p) >> 4;
  x *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
  return static_cast<size_t>(x ^ (x >> 29));
}

constexpr size_t first_slots = 64;

}  // namespace

// ---- chains ----

object *cell_at(object *list, size_t n) {
  while (n-- > 0) list = cdr_of(list);
  return list;
}

chain circular_chain(object *list, const cycle_check &check) {
  return cells_around(list, check.cycle_length());
}

chain chain_of(object *list) {
  if (!is_cons(list)) return chain{0, NIL, 0};
  cycle_check check(list);
  object *cell = list;
  object *next = cdr_of(list);
  while (is_cons(next)) {
    if (check.returns(next)) return circular_chain(list, check);
    cell = next;
    next = cdr_of(next);
  }
  return chain{check.index + 1, cell, 0};
}

// ---- each cell once ----

bool once_around::scout() {
  // Runs ahead in strides, so that this is not called at every step.
  size_t target = 3 * walked_ + 64;
  while (check_.index < target) {
    object *next = cdr_of(scout_);
    if (!is_cons(next)) {
      ended_ = true;
      return true;
    }
    if (check_.returns(next)) {
      size_t cells = circular_chain(list_, check_).cells;
      bounded_ = true;
      if (walked_ >= cells) return false;
      left_ = cells - 1 - walked_;
      return true;
    }
    scout_ = next;
  }
  return true;
}

// ---- pointer set ----

const pointer_set::entry *pointer_set::slot_of(object *key) const {
  if (slots_ == nullptr) return nullptr;
  for (size_t i = pointer_hash(key) & mask_;; i = (i + 1) & mask_) {
    if (slots_[i].key == key) return &slots_[i];
    if (slots_[i].key == nullptr) return nullptr;
  }
}

bool pointer_set::set(object *key, object *value) {
  entry *e = const_cast<entry *>(slot_of(key));
  if (e == nullptr) return false;
  e->value = value;
  return true;
}

// Moves the keys to a new block of n slots (a power of two, more than
// twice the keys).  On failure the set keeps its old block and stays as it
// was.
bool pointer_set::resize(size_t n) {
  size_t old_n = slots_ ? mask_ + 1 : 0;
  entry *slots;
  if (memory_ == walk_memory::scratch) {
    slots = reinterpret_cast<entry *>(mem_scratch_realloc(nullptr, n * sizeof(entry)));
    if (slots != nullptr) memset(static_cast<void *>(slots), 0, n * sizeof(entry));
  } else {
    slots = static_cast<entry *>(mem_alloc(n * sizeof(entry)));
  }
  if (slots == nullptr) return false;
  size_t mask = n - 1;
  for (size_t i = 0; i < old_n; i++) {
    object *key = slots_[i].key;
    if (key == nullptr) continue;
    size_t j = pointer_hash(key) & mask;
    while (slots[j].key != nullptr) j = (j + 1) & mask;
    slots[j] = slots_[i];
  }
  if (memory_ == walk_memory::scratch) mem_scratch_free(reinterpret_cast<char *>(slots_));
  slots_ = slots;
  mask_ = mask;
  return true;
}

pointer_set::add_result pointer_set::add(object *key, object *value) {
  if (slots_ != nullptr) {
    size_t i = pointer_hash(key) & mask_;
    for (; slots_[i].key != nullptr; i = (i + 1) & mask_)
      if (slots_[i].key == key) return present;
    // At most half the slots are used.
    if ((used_ + 1) * 2 <= mask_ + 1) {
      slots_[i] = entry{key, value};
      used_++;
      return added;
    }
  }
  if (!resize(slots_ ? (mask_ + 1) * 2 : first_slots)) return no_memory;
  size_t i = pointer_hash(key) & mask_;
  while (slots_[i].key != nullptr) i = (i + 1) & mask_;
  slots_[i] = entry{key, value};
  used_++;
  return added;
}

// Backward-shift deletion keeps every probe chain unbroken.
void pointer_set::remove(object *key) {
  if (slots_ == nullptr) return;
  size_t i = pointer_hash(key) & mask_;
  while (slots_[i].key != key) {
    if (slots_[i].key == nullptr) return;
    i = (i + 1) & mask_;
  }
  for (size_t j = i;;) {
    slots_[i] = entry{nullptr, nullptr};
    for (;;) {
      j = (j + 1) & mask_;
      if (slots_[j].key == nullptr) {
        used_--;
        return;
      }
      size_t home = pointer_hash(slots_[j].key) & mask_;
      // Move slots[j] into the hole at i unless its home lies in (i, j].
      if (i <= j ? (home <= i || home > j) : (home <= i && home > j)) break;
    }
    slots_[i] = slots_[j];
    i = j;
  }
}

bool pointer_set::reserve(size_t n) {
  size_t slots = first_slots;
  while (slots < n * 2) slots *= 2;
  if (slots_ != nullptr && slots <= mask_ + 1) return true;
  return resize(slots);
}

void pointer_set::clear() {
  if (slots_ != nullptr) memset(static_cast<void *>(slots_), 0, (mask_ + 1) * sizeof(entry));
  used_ = 0;
}
