// tests/fault/fail_each.h - the one harness of the fault-injection tests:
// fail each allocation a call makes, in turn.
#ifndef TAZU_TEST_FAIL_EACH_H
#define TAZU_TEST_FAIL_EACH_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "support/capture.h"

// Calls op with its k-th allocation failing, for k = 1, 2 ... until a call
// makes fewer than k allocations.  Each failed call must write exactly
// "out of memory" and give a result failed() accepts; the call after it
// must write nothing and give a result works() accepts, as must the first
// call, made with nothing failing.  intact() must hold after every call.
template <typename R>
void fail_each_allocation(
    const std::string &what, const std::function<R()> &op,
    const std::function<bool(const R &)> &works, const std::function<bool(const R &)> &failed,
    const std::function<bool()> &intact = [] { return true; }) {
  R r{};
  auto call = [&](unsigned long k) {
    return errors_of([&] {
      mem_fail_allocation(k);
      r = op();
      mem_fail_allocation(0);
    });
  };
  ASSERT_EQ(call(0), "") << what;
  ASSERT_TRUE(works(r)) << what;
  ASSERT_TRUE(intact()) << what;
  for (unsigned long k = 1;; k++) {
    SCOPED_TRACE(what + ", allocation " + std::to_string(k));
    unsigned long before = mem_allocation_count();
    std::string err = call(k);
    if (mem_allocation_count() - before < k) {  // the call made fewer
      ASSERT_GT(k, 1u) << "no allocation";
      EXPECT_EQ(err, "");
      EXPECT_TRUE(works(r));
      EXPECT_TRUE(intact());
      return;
    }
    EXPECT_EQ(err, "out of memory\n");
    EXPECT_TRUE(failed(r));
    EXPECT_TRUE(intact());
    EXPECT_EQ(call(0), "");
    EXPECT_TRUE(works(r));
    EXPECT_TRUE(intact());
  }
}

// The same where a failed call gives exactly fallback.
template <typename R>
void fail_each_allocation(
    const std::string &what, const std::function<R()> &op, R fallback,
    const std::function<bool(const R &)> &works,
    const std::function<bool()> &intact = [] { return true; }) {
  fail_each_allocation<R>(
      what, op, works, [&](const R &r) { return r == fallback; }, intact);
}

#endif  // TAZU_TEST_FAIL_EACH_H
