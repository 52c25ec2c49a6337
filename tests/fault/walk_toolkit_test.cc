// tests/fault/walk_toolkit_test.cc - the walk toolkit seen from inside: the
// pointer set against a plain model under random adds and removals, the
// stack and the set when their memory cannot be had, and the cycle check's
// cycle length on every small chain shape.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "alloc.h"
#include "support/capture.h"
#include "tazu.h"
#include "walk.h"

namespace {

// Distinct fake pointers that share their low bits, as cells do.
object *key(size_t i) { return reinterpret_cast<object *>((i + 1) * 16); }

}  // namespace

TEST(walk_toolkit, pointer_set_agrees_with_a_model) {
  std::mt19937 rng(7);
  for (size_t range : {size_t{8}, size_t{100}, size_t{5000}}) {
    SCOPED_TRACE(range);
    pointer_set set;
    std::set<size_t> model;
    for (int step = 0; step < 40000; step++) {
      size_t i = rng() % range;
      switch (rng() % 3) {
        case 0:
        case 1: {
          pointer_set::add_result r = set.add(key(i), key(i + 1));
          ASSERT_EQ(r, model.insert(i).second ? pointer_set::added : pointer_set::present);
          break;
        }
        default: set.remove(key(i)); model.erase(i);
      }
      ASSERT_EQ(set.size(), model.size());
      size_t probe = rng() % range;
      ASSERT_EQ(set.contains(key(probe)), model.count(probe) == 1);
      ASSERT_EQ(set.find(key(probe)), model.count(probe) ? key(probe + 1) : NIL);
    }
    for (size_t i = 0; i < range; i++) ASSERT_EQ(set.contains(key(i)), model.count(i) == 1) << i;
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(key(0)));
  }
}

TEST(walk_toolkit, a_failed_grow_leaves_stack_and_set_as_they_were) {
  walk_stack<object *, 4> stack;
  for (size_t i = 0; i < 4; i++) ASSERT_TRUE(stack.push(key(i)));
  std::string err = errors_of([&] {
    mem_fail_allocation(1);
    EXPECT_FALSE(stack.push(key(4)));
    mem_fail_allocation(0);
  });
  EXPECT_EQ(err, "out of memory\n");
  ASSERT_EQ(stack.size(), 4u);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(stack[i], key(i));
  ASSERT_TRUE(stack.push(key(4)));
  EXPECT_EQ(stack.top(), key(4));

  pointer_set set;
  err = errors_of([&] {
    mem_fail_allocation(1);
    EXPECT_EQ(set.add(key(0)), pointer_set::no_memory);
    mem_fail_allocation(0);
  });
  EXPECT_EQ(err, "out of memory\n");
  EXPECT_EQ(set.size(), 0u);
  // Add with the next allocation failing until an add needs one: the grow
  // fails and the set keeps every key it had.
  ASSERT_EQ(set.add(key(0)), pointer_set::added);
  size_t n = 1;
  err = errors_of([&] {
    for (;; n++) {
      mem_fail_allocation(1);
      pointer_set::add_result r = set.add(key(n));
      if (r == pointer_set::no_memory) break;
      ASSERT_EQ(r, pointer_set::added);
    }
    mem_fail_allocation(0);
  });
  EXPECT_EQ(err, "out of memory\n");
  EXPECT_GT(n, 1u);
  EXPECT_EQ(set.size(), n);
  for (size_t i = 0; i < n; i++) EXPECT_TRUE(set.contains(key(i))) << i;
  EXPECT_FALSE(set.contains(key(n)));
  EXPECT_EQ(set.add(key(n)), pointer_set::added);
  EXPECT_TRUE(set.contains(key(n)));
}

TEST(walk_toolkit, cycle_check_measures_the_cycle) {
  tazu_init();
  for (size_t lead = 0; lead < 40; lead++) {
    for (size_t cycle = 1; cycle < 40; cycle++) {
      walk_stack<object *, 8> cells;
      for (size_t i = 0; i < lead + cycle; i++) ASSERT_TRUE(cells.push(cons(NIL, NIL)));
      for (size_t i = 0; i + 1 < lead + cycle; i++) setcdr(cells[i], cells[i + 1]);
      setcdr(cells[lead + cycle - 1], cells[lead]);
      cycle_check check(cells[0]);
      object *c = cells[0];
      size_t steps = 0;
      do {
        c = cdr(c);
        steps++;
      } while (!check.returns(c));
      EXPECT_EQ(check.cycle_length(), cycle) << lead << " " << cycle;
      EXPECT_LE(steps, 3 * (lead + cycle)) << lead << " " << cycle;
      chain ch = chain_of(cells[0]);
      EXPECT_EQ(ch.cells, lead + cycle);
      EXPECT_EQ(ch.cycle, cycle);
      EXPECT_EQ(ch.last, cells[lead + cycle - 1]);
    }
  }
}
