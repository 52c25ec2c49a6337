// tests/fault/data_access_fault_test.cc - numbers, paths and patterns when
// memory runs out.  Each allocation a call makes is failed in turn: the call
// writes "out of memory" and nothing else, returns its fallback (a scan
// stores nothing), and the next call works.  The inputs are large enough
// for every stack, set and scratch block to grow past its first size.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "fault/fail_each.h"
#include "tazu.h"

namespace {

// The written form; "<null>" for NIL (a failed call) or a failed write.
std::string written(object *o) {
  const char *s = o == NIL ? nullptr : tazu_write(o);
  return s ? s : "<null>";
}

class data_access_fault : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(tazu_init(), NIL); }
};

// (x (x ... (x (pad "n") (pad "n") ...) ...)) depth levels deep, each level
// holding a few pads.
object *nested_pads(int depth) {
  object *x = make_symbol("x");
  object *l = cons(x, NIL);
  for (int i = 0; i < depth; i++) {
    object *pads = cons(l, NIL);
    for (int p = 0; p < 3; p++)
      pads = cons(cons(make_symbol("pad"), cons(make_string("n"), NIL)), pads);
    l = cons(x, pads);
  }
  return cons(l, NIL);
}

}  // namespace

TEST_F(data_access_fault, numbers) {
  fail_each_allocation<std::string>(
      "tazu_make_double", [] { return written(tazu_make_double(-2.54)); }, "<null>",
      [](const std::string &r) { return r == "-2.54"; });
  fail_each_allocation<std::string>(
      "tazu_make_int64", [] { return written(tazu_make_int64(int64_t{1} << 40)); }, "<null>",
      [](const std::string &r) { return r == "1099511627776"; });
}

TEST_F(data_access_fault, paths) {
  // Forty levels deep (past the walk's local stack), a path of forty steps
  // with escapes (past the local steps, through the unescaped block), and
  // matches enough for a long result.
  object *top = nested_pads(40);
  std::string path;
  for (int i = 0; i < 40; i++) path += "\\x/";
  path += "pad=\\n";
  fail_each_allocation<object *>(
      "tazu_find_all", [&] { return tazu_find_all(top, path.c_str()); }, NIL,
      [](object *const &r) { return length(r) == 3; });
  fail_each_allocation<object *>(
      "tazu_find", [&] { return tazu_find(top, path.c_str()); }, NIL,
      [](object *const &r) { return written(r) == "(pad \"n\")"; });
}

TEST_F(data_access_fault, patterns) {
  // Deeper than every local stack, with more stores than the local ones
  // hold and a string literal longer than its local buffer.
  std::string long_text(300, 'z');
  std::string pattern, data;
  for (int i = 0; i < 70; i++) {
    pattern += "(%d ";
    data += "(" + std::to_string(i) + " ";
  }
  pattern += "\"" + long_text + "\"";
  data += "\"" + long_text + "\"";
  pattern += std::string(70, ')');
  data += std::string(70, ')');
  object *o = read_from_string(data.c_str());
  int32_t v[70];
  auto scan = [&] {
    for (int32_t &x : v) x = -1;
    return tazu_scan(o, pattern.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                     &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17],
                     &v[18], &v[19], &v[20], &v[21], &v[22], &v[23], &v[24], &v[25], &v[26], &v[27],
                     &v[28], &v[29], &v[30], &v[31], &v[32], &v[33], &v[34], &v[35], &v[36], &v[37],
                     &v[38], &v[39], &v[40], &v[41], &v[42], &v[43], &v[44], &v[45], &v[46], &v[47],
                     &v[48], &v[49], &v[50], &v[51], &v[52], &v[53], &v[54], &v[55], &v[56], &v[57],
                     &v[58], &v[59], &v[60], &v[61], &v[62], &v[63], &v[64], &v[65], &v[66], &v[67],
                     &v[68], &v[69]);
  };
  fail_each_allocation<int>(
      "tazu_scan", scan, [&](const int &r) { return r == 70 && v[0] == 0 && v[69] == 69; },
      [&](const int &r) { return r == -1 && v[0] == -1 && v[69] == -1; });
  std::string build_pattern = "(pad %s %y %y (at %f %f %f) (size %ld %d) \"" + long_text + "\"";
  for (int i = 0; i < 20; i++) build_pattern += " (level";
  build_pattern += " %r" + std::string(21, ')');
  object *rest = read_from_string("(1 2 3)");
  auto build = [&] {
    return written(tazu_build(build_pattern.c_str(), "1", "smd", "rect", -0.9125, 1.5e-8, 90.0,
                              int64_t{1} << 40, 7, rest));
  };
  std::string whole = build();
  ASSERT_NE(whole, "<null>");
  fail_each_allocation<std::string>("tazu_build", build, "<null>",
                                    [&](const std::string &r) { return r == whole; });
}
