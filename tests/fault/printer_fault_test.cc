// tests/fault/printer_fault_test.cc - the printer and format run out of
// memory: every allocation of each printed form, of the written and pretty
// forms and of format is failed in turn; each writes "out of memory" and
// nothing else, gives a null text (print_object and printobj: nothing on
// the standard output stream), and the next call works.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

const char kText[] =
    "(a \"b c\" 12 (d e . f) ((g)) \"\" (quote x) "
    "\"a string long enough to need a block of its own, past the small sizes of blocks\")";

// Counts op's allocations, then fails each in turn.  op gives its text,
// or "<null>"; what it writes to the standard output stream is added.
void each_failure(const char *what, const std::function<std::string()> &op) {
  std::string expected;
  captured c = capture([&] { expected = op(); });
  expected += c.out;
  unsigned long before = mem_allocation_count();
  c = capture([&] { op(); });
  unsigned long count = mem_allocation_count() - before;
  ASSERT_EQ(c.err, "") << what;
  ASSERT_NE(expected, "<null>") << what;
  ASSERT_GT(count, 0u) << what;
  for (unsigned long k = 1; k <= count; k++) {
    std::string got;
    c = capture([&] {
      mem_fail_allocation(k);
      got = op();
      mem_fail_allocation(0);
    });
    EXPECT_EQ(c.err, "out of memory\n") << what << ", allocation " << k << " of " << count;
    EXPECT_EQ(got + c.out, "<null>") << what << ", allocation " << k << " of " << count;
    c = capture([&] { got = op(); });
    EXPECT_EQ(got + c.out, expected) << what << ", after failing allocation " << k;
    EXPECT_EQ(c.err, "") << what << ", after failing allocation " << k;
  }
}

std::string text_or_null(const char *t) { return t != nullptr ? t : "<null>"; }

}  // namespace

TEST(fault, printing_gives_a_null_text) {
  object *tree = read_from_string(kText);
  ASSERT_NE(tree, NIL);
  object *number = make_integer(-12);
  each_failure("stringobj", [&] { return text_or_null(stringobj(tree)); });
  each_failure("strobj", [&] { return text_or_null(strobj(tree)); });
  each_failure("stringobj of an integer", [&] { return text_or_null(stringobj(number)); });
  each_failure("tazu_write", [&] { return text_or_null(tazu_write(tree)); });
  each_failure("tazu_pretty", [&] { return text_or_null(tazu_pretty(tree, 20)); });
  // print_object and printobj: their text on the standard output stream
  each_failure("print_object", [&] { return print_object(tree) == tree ? "" : "<null>"; });
  each_failure("printobj", [&] { return printobj(tree) == tree ? "" : "<null>"; });
}

TEST(fault, format_gives_a_null_text) {
  object *tree = read_from_string(kText);
  object *one = make_integer(1);
  each_failure("format", [&] {
    return text_or_null(format("~A / ~S / ~Y / ~D item~P~%~~", tree, tree, tree, one, one));
  });
  std::string long_fmt(3000, 'x');
  each_failure("format of a long text", [&] { return text_or_null(format(long_fmt.c_str())); });
}
