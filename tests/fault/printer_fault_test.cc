// tests/fault/printer_fault_test.cc - the printer and format run out of
// memory: every allocation of each printed form, of the written and pretty
// forms and of format is failed in turn; each writes "out of memory" and
// nothing else, gives a null text (print_object and printobj: nothing on
// the standard output stream), and the next call works.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "fault/fail_each.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

const char kText[] =
    "(a \"b c\" 12 (d e . f) ((g)) \"\" (quote x) "
    "\"a string long enough to need a block of its own, past the small sizes of blocks\")";

// Fails each allocation of op in turn.  op gives its text, or "<null>";
// what it writes to the standard output stream is added: a failed call
// gives "<null>" and writes nothing there.
void each_failure(const char *what, const std::function<std::string()> &op) {
  auto printed = [&] {
    std::string got;
    captured c = capture([&] { got = op(); });
    fputs(c.err.c_str(), stderr);  // for the harness, which checks the messages
    return got + c.out;
  };
  std::string expected = printed();
  ASSERT_NE(expected, "<null>") << what;
  fail_each_allocation<std::string>(what, printed, "<null>",
                                    [&](const std::string &r) { return r == expected; });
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
