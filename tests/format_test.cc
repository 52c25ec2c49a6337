// tests/format_test.cc - format and format_out: the tilde directives, which
// of them use up an argument, long results, and what reaches stdout.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "support/builders.h"
#include "support/capture.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {}  // namespace

TEST(format, literal_text_is_copied_into_a_fresh_text) {
  // The percent sequences and the bytes 0x7f, 0x80 and 0xff must come back as they are. If the
  // text were handed to printf as a format, %d, %s and %n would look for arguments that are not
  // there.
  const char *texts[] = {"", "plain text", "100% sure %d %s %n", "\x01\x7f\x80\xff tail",
                         "A S D P Y %"};
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    char *r = format(t);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, t);
    // Compares pointers, not characters: even a text with no directive in it must be a copy, not
    // fmt itself.
    EXPECT_NE(r, t);
  }
  char *first = format("same");
  char *second = format("same");
  EXPECT_NE(first, second);
  // Writing into the first result shows that two calls share no buffer; with a common static one,
  // second would change as well.
  first[0] = 'S';
  EXPECT_STREQ(second, "same");
}

TEST(format, directives_and_the_arguments_they_use) {
  struct Row {
    const char *fmt;
    // A row that lists fewer than four arguments leaves the rest as null pointers. The
    // "NIL|NIL|NIL|" row relies on this: its ~D receives such a null pointer and appends nothing.
    object *args[4];
    const char *want;
  };
  object *a = sym("a");
  object *five = num(5);
  object *xy = str("x y");
  // ~D appends only integers but uses up its argument whatever the type: "~D|~A" with a and 5
  // gives "|5", where a skipped argument would give "|a". ~P appends "s" for an integer other than
  // 1, so 0 and -1 give "items" while NIL, a symbol and the string "2" give "item". It takes an
  // argument of its own, which is why "~D item~P" is given 5 twice.
  const Row rows[] = {
      {"~A|~S|~Y", {a, a, a}, "a|a|a"},
      {"~A|~S|~Y", {xy, xy, xy}, "x y|\"x y\"|x y"},
      {"~A|~S|~Y|~D", {five, five, five, five}, "5|5|5|5"},
      {"~A|~S|~Y|~D", {NIL, NIL, NIL}, "NIL|NIL|NIL|"},
      {"~D items", {five}, "5 items"},
      {"~D items", {a}, " items"},
      {"~D|~A", {a, five}, "|5"},
      {"~D|~A", {xy, five}, "|5"},
      {"~D|~A", {str("12"), five}, "|5"},
      {"~D", {num(INT32_MIN)}, "-2147483648"},
      {"~D", {num(INT32_MAX)}, "2147483647"},
      {"~D~D~D", {num(-1), num(0), num(1)}, "-101"},
      {"item~P", {num(1)}, "item"},
      {"item~P", {NIL}, "item"},
      {"item~P", {a}, "item"},
      {"item~P", {str("2")}, "item"},
      {"item~P", {num(0)}, "items"},
      {"item~P", {five}, "items"},
      {"item~P", {num(-1)}, "items"},
      {"item~P", {num(INT32_MIN)}, "items"},
      {"~P|~A", {a, five}, "|5"},
      {"~D item~P", {five, five}, "5 items"},
      {"~%", {}, "\n"},
      {"~~", {}, "~"},
      {"a~~b~%c", {}, "a~b\nc"},
      {"~%~%", {}, "\n\n"},
      {"~~A", {five}, "~A"},
      {"~~~A", {five}, "~5"},
      {"~%~A", {five}, "\n5"},
      // Unrecognised directives append nothing and use no argument.
      {"~a~A", {five}, "5"},
      {"~s~d~p~y~A", {five}, "5"},
      {"~Z~A", {five}, "5"},
      {"~Q~A", {five}, "5"},
      {"~ ~A", {five}, "5"},
      {"~0~A", {five}, "5"},
      {"~\x80~A", {five}, "5"},
      {"<~n>", {}, "<>"},
      // A tilde that ends the text appends nothing.
      {"abc~", {}, "abc"},
      {"~", {}, ""},
      {"~A~", {five}, "5"},
      {"~~~", {}, "~"},
      // Printed texts are not read again as directives or printf formats.
      {"~A", {sym("~A")}, "~A"},
      {"~S", {str("~D%s")}, "\"~D%s\""},
      {"100% ~A%d", {five}, "100% 5%d"},
      // No escaping of quotes or backslashes in any form.
      {"~A ~S ~Y", {str("q\"b\\"), str("q\"b\\"), str("q\"b\\")}, "q\"b\\ \"q\"b\\\" q\"b\\"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.fmt);
    // All four arguments are passed for every row; the directives in fmt decide how many are used,
    // and the surplus must not affect the text.
    char *got = format(r.fmt, r.args[0], r.args[1], r.args[2], r.args[3]);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, r.want);
  }
}

TEST(format, null_texts_and_empty_lists_append_nothing) {
  struct Row {
    const char *fmt;
    object *arg;
    const char *want;
  };
  object *null_sym = sym(nullptr);
  object *null_str = str(nullptr);
  // A null text prints like an empty one: ~S still puts quotes round a null string, but a null
  // symbol gives nothing. Inside a list the separator stays, so a followed by a null symbol prints
  // as "(a )".
  const Row rows[] = {
      {"[~A]", null_sym, "[]"},
      {"[~S]", null_sym, "[]"},
      {"[~Y]", null_sym, "[]"},
      {"[~A]", null_str, "[]"},
      {"[~S]", null_str, "[\"\"]"},
      {"[~Y]", null_str, "[]"},
      {"[~A]", sym(""), "[]"},
      {"[~S]", str(""), "[\"\"]"},
      {"[~Y]", empty_cons(), "[]"},
      {"[~A]", empty_cons(), "[()]"},
      {"[~S]", empty_cons(), "[()]"},
      {"[~Y]", cons(NIL, empty_cons()), "[]"},
      {"[~D]", null_sym, "[]"},
      {"[~A]", L(null_sym), "[()]"},
      {"[~A]", L(sym("a"), null_sym), "[(a )]"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.fmt);
    EXPECT_STREQ(format(r.fmt, r.arg), r.want);
  }
  // With no text around the directive the result must still be an empty text, not a null pointer.
  EXPECT_STREQ(format("~Y", empty_cons()), "");
}

TEST(format, lists_in_plain_quoted_and_flat_forms) {
  struct Row {
    const char *what;
    object *arg;
    // The texts expected from ~A, ~S and ~Y, in that order.
    const char *plain, *quoted, *flat;
  };
  object *a = sym("a");
  // The flat form drops the parentheses at every level but keeps the dot of a pair. It quotes a
  // string inside a list only when it contains a space, so a tab or newline alone does not count;
  // a string passed directly to ~Y is never quoted. An empty list adds no text, yet the space
  // before it remains, giving "a ".
  const Row rows[] = {
      {"strings and a nested list", L(a, str("x y"), L(sym("b"), str("z"))), "(a x y (b z))",
       "(a \"x y\" (b \"z\"))", "a \"x y\" b z"},
      {"only a space quotes in the flat form", L(str("t\tu"), str("n\nl"), str(" ")),
       "(t\tu n\nl  )", "(\"t\tu\" \"n\nl\" \" \")", "t\tu n\nl \" \""},
      {"dotted pair", cons(a, num(5)), "(a . 5)", "(a . 5)", "a . 5"},
      {"dotted string tail", cons(a, str("p q")), "(a . p q)", "(a . \"p q\")", "a . \"p q\""},
      {"deeper nesting", L(a, L(sym("b"), L(sym("c"))), sym("e")), "(a (b (c)) e)", "(a (b (c)) e)",
       "a b c e"},
      {"empty list element", cons(a, empty_cons()), "(a ())", "(a ())", "a "},
      {"NIL elements", L(NIL, a, NIL, sym("b")), "(NIL a NIL b)", "(NIL a NIL b)", "NIL a NIL b"},
      // A last cell holding NIL prints like an empty list element.
      {"NIL last element", L(a, NIL), "(a ())", "(a ())", "a "},
      {"numbers and opaque", L(num(-3), make_opaque(nullptr), make_array(1, 2)),
       "(-3 #<OPAQUE> #<ERROR>)", "(-3 #<OPAQUE> #<ERROR>)", "-3 #<OPAQUE> #<ERROR>"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_STREQ(format("~A", r.arg), r.plain);
    EXPECT_STREQ(format("~S", r.arg), r.quoted);
    EXPECT_STREQ(format("~Y", r.arg), r.flat);
    // ~D and ~P use the list up and print nothing for it.
    EXPECT_STREQ(format("<~D~P>~A", r.arg, r.arg, a), "<>a");
  }
}

TEST(format, long_texts_and_arguments_appear_whole) {
  // Literal text, a printed argument and more literal text, each of a size
  // around the buffer's steps.
  const size_t sizes[] = {1, 255, 256, 510, 511, 512, 513, 1023, 1024, 1025, 5000};
  // The quotes and the newline shift the totals: 510 characters under ~S make 512, and 511 under
  // "~Y~%" also make 512.
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    // Three different letters, so that a piece lost, repeated or misplaced at a buffer boundary
    // changes the result.
    std::string before(n, 'x'), arg(n, 'z'), after(n, 'y');
    std::string fmt = before + "~A" + after;
    object *s = str(arg.c_str());
    EXPECT_EQ(std::string(format(fmt.c_str(), s)), before + arg + after);
    EXPECT_EQ(std::string(format("~S", s)), "\"" + arg + "\"");
    object *big_sym = sym(arg.c_str());
    EXPECT_EQ(std::string(format("~Y~%", big_sym)), arg + "\n");
  }

  // A literal text longer than 512 characters with directives spread over it.
  std::string fmt, want;
  // Each round reads as "ab", then ~~, then ~%, so six characters of format give four of output:
  // 1800 in, 1200 out.
  for (int i = 0; i < 300; i++) {
    fmt += "ab~~~%";
    want += "ab~\n";
  }
  EXPECT_EQ(std::string(format(fmt.c_str())), want);

  // Several arguments that together exceed 512 characters.
  std::string part(300, 'p');
  object *p = str(part.c_str());
  EXPECT_EQ(std::string(format("~A,~S,~Y,~A,~A", p, p, p, p, p)),
            part + ",\"" + part + "\"," + part + "," + part + "," + part);

  // A list whose printed form is far beyond 512 characters.
  object *l = NIL;
  std::string plain, flat;
  // The elements are all equal, so consing at the front does not affect the expected order. The
  // plain form comes to 2000 * 3 + 1999 spaces + 2 parentheses = 8001 characters.
  for (int i = 0; i < 2000; i++) {
    l = cons(str("w v"), l);
    plain += i ? " w v" : "w v";
    flat += i ? " \"w v\"" : "\"w v\"";
  }
  EXPECT_EQ(std::string(format("~A", l)), "(" + plain + ")");
  EXPECT_EQ(std::string(format("~Y", l)), flat);
}

TEST(format, deeply_nested_argument_on_a_small_stack) {
  struct result {
    std::string plain, flat;
  };
  result r;
  // Printing that recursed once per level would exhaust the small stack at 100000 levels. The
  // lambda captures nothing, so the texts leave through arg.
  run_on_small_stack(
      [](void *arg) {
        object *o = sym("x");
        for (int i = 0; i < 100000; i++) o = cons(o, NIL);
        auto *out = static_cast<result *>(arg);
        out->plain = format("~A", o);
        out->flat = format("[~Y]", o);
      },
      &r);
  EXPECT_EQ(r.plain, std::string(100000, '(') + "x" + std::string(100000, ')'));
  // The brackets come from the format; the flat form drops all 200000 parentheses and leaves only
  // x.
  EXPECT_EQ(r.flat, "[x]");
}

TEST(format, format_out_writes_the_text_and_returns_its_length) {
  struct Row {
    const char *fmt;
    object *arg;
    const char *out;
    int32_t count;
  };
  // count is the number of bytes written: "100%d %s" plus "%n" makes 10, and the percent signs
  // must survive the output step too. Bytes such as 0xE9 count one each.
  const Row rows[] = {
      {"n=~D~%", num(5), "n=5\n", 4},
      {"100%d %s~A", str("%n"), "100%d %s%n", 10},
      {"", NIL, "", 0},
      {"~Y", cons(NIL, NIL), "", 0},
      {"~A", sym("\xE9t\xE9"), "\xE9t\xE9", 3},
      {"~S~", str("a"), "\"a\"", 3},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.fmt);
    // Starts at a value that no row expects, so a count of 0 has to come from the call.
    int32_t count = -1;
    captured c = capture([&] { count = format_out(r.fmt, r.arg); });
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(count, r.count);
  }

  // Larger than 65535, so neither the output nor the count may be limited to 16 bits; "<", ">" and
  // the newline bring the total to 70003.
  std::string big(70000, 'b');
  object *s = str(big.c_str());
  int32_t count = -1;
  captured c = capture([&] { count = format_out("<~A>~%", s); });
  EXPECT_EQ(c.out, "<" + big + ">\n");
  EXPECT_EQ(count, 70003);
}
