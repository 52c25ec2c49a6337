// tests/pattern_test.cc - tazu_scan and tazu_build: the table of patterns
// (optional elements, "...", %r, literals, shorter and longer lists, wrong
// types), typed conversions, bad patterns and their messages, build -> scan
// round trips, every KiCad pad against an independent walk, and deep
// patterns on a 64 KiB thread.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/builders.h"
#include "support/capture.h"
#include "support/real_files.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

std::string written(object *o) { return text(tazu_write(o)); }

// The static is made on the first call and handed out again on later ones, so a test can tell an
// unwritten place by comparing pointers.
object *sentinel() {
  static object *s = make_symbol("<untouched>");
  return s;
}

// Scans with up to three %o/%r conversions; the stored objects' written
// forms joined by " | ", "<untouched>" for one not stored.
std::string scanned(object *o, const char *pattern, int *count) {
  // All three places are passed whatever the pattern holds; one with fewer conversions leaves the
  // rest alone. The places are object pointers, so a pattern with %d or %f does not belong here.
  object *a = sentinel(), *b = sentinel(), *c = sentinel();
  *count = tazu_scan(o, pattern, &a, &b, &c);
  return written(a) + " | " + written(b) + " | " + written(c);
}

}  // namespace

TEST(pattern, scan_table) {
  struct row {
    const char *pattern;
    const char *data;  // read_from_string
    // What tazu_scan returns: the number of values stored, or -1 for a mismatch. 0 is a match that
    // stored nothing, as when "(a ?%o)" meets "(a)".
    int count;
    const char *stored;  // the first stored objects, "" when nothing may be stored
  };
  // An absent optional conversion is not counted but still uses up its place. "(a ?%o %r)" on
  // "(a)" leaves the first place alone, stores NIL in the second and returns 1. A row must not
  // have more than three conversions, the number of places scanned passes.
  const row rows[] = {
      {"(a %o)", "(a b)", 1, "b"},
      {"(a %o)", "(a)", -1, ""},        // shorter
      {"(a %o)", "(a b c)", -1, ""},    // longer
      {"(a %o)", "(b b)", -1, ""},      // another head
      {"(a %o)", "(A b)", -1, ""},      // case matters
      {"(a %o)", "(\"a\" b)", -1, ""},  // a STRING is no SYMBOL literal
      {"(a %o)", "x", -1, ""},          // not a list
      {"(a %o)", "(a (b c))", 1, "(b c)"},
      {"(a %o %o)", "(a () x)", 2, "() | x"},
      {"(a ?%o)", "(a)", 0, ""},
      {"(a ?%o)", "(a b)", 1, "b"},
      {"(a ?%o)", "(a b c)", -1, ""},
      {"(a ?%o ?%o ?%o)", "(a 1 2)", 2, "1 | 2"},
      {"(a %o ...)", "(a b c d)", 1, "b"},
      {"(a %o ...)", "(a b)", 1, "b"},
      {"(a ...)", "(a)", 0, ""},
      {"(a ?%o ...)", "(a)", 0, ""},
      {"(...)", "()", 0, ""},
      {"(a %r)", "(a b c)", 1, "(b c)"},
      {"(a %r)", "(a)", 1, "()"},  // the rest is NIL
      {"(a ?%r)", "(a)", 0, ""},
      {"(a ?%o %r)", "(a 1 2 3)", 2, "1 | (2 3)"},
      {"(a ?%o %r)", "(a)", 1, "<untouched> | ()"},
      {"(a b %r)", "(a c d)", -1, ""},
      {"(a (b %o) ?(c %o))", "(a (b 1))", 1, "1"},
      {"(a (b %o) ?(c %o))", "(a (b 1) (c 2))", 2, "1 | 2"},
      {"(a (b %o) ?(c %o))", "(a (b 1) (d 2))", -1, ""},  // there, but not matching
      {"(a (b %o) ?(c %o))", "(a (b 1) 5)", -1, ""},
      {"(a ?(b %o) ?%o)", "(a)", 0, ""},
      {"(a ?(b %o) ?%o)", "(a (b 1) 2)", 2, "1 | 2"},
      {"(a ?(b (c %o)) ?%o)", "(a)", 0, ""},  // an absent list takes its places
      {"(a (%o %o) %o)", "(a (1 2) 3)", 3, "1 | 2 | 3"},
      {"(1 %o)", "(1 x)", 1, "x"},
      {"(1 %o)", "(01 x)", 1, "x"},  // the INTEGER 1
      {"(-7 %o)", "(-7 x)", 1, "x"},
      {"(1 %o)", "(\"1\" x)", -1, ""},
      {"(1.27 %o)", "(1.27 x)", 1, "x"},  // the SYMBOL 1.27
      {"(1.27 %o)", "(1.270 x)", -1, ""},
      {"(2147483648 %o)", "(2147483648 x)", 1, "x"},
      {"(\"s t\" %o)", "(\"s t\" x)", 1, "x"},
      {"(\"s\" %o)", "(s x)", -1, ""},
      {"(\"\" %o)", "(\"\" x)", 1, "x"},  // a null text is the empty text
      {"(\"say \\\"hi\\\"\" %o)", "(\"say \\\"hi\\\"\" x)", 1, "x"},
      {"(\"a\\nb\\t\" %o)", "(\"a\\nb\\t\" x)", 1, "x"},  // the reader's escapes
      {"()", "()", 0, ""},
      {"()", "(a)", -1, ""},
      {"(%o)", "(())", 1, "()"},  // the empty cons: one element, NIL
      {"(())", "(())", 0, ""},
      {"(%o)", "()", -1, ""},
      {"%o", "(a b)", 1, "(a b)"},
      {"%o", "x", 1, "x"},
      {"a", "a", 0, ""},
      {"a", "b", -1, ""},
      {"  (a\t%o\n)  ", "(a b)", 1, "b"},
      {"(a(b %o)%o)", "(a (b 1) 2)", 2, "1 | 2"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " on " + r.data);
    object *o = read_from_string(r.data);
    int count = 0;
    std::string stored;
    // A mismatch is an ordinary answer and prints nothing, unlike a bad pattern. The data is read
    // before the capture starts, so the empty text speaks for the scan alone.
    EXPECT_EQ(errors_of([&] { stored = scanned(o, r.pattern, &count); }), "");
    EXPECT_EQ(count, r.count);
    if (r.count < 0) {
      EXPECT_EQ(stored, "<untouched> | <untouched> | <untouched>");
    } else {
      // Places after the stored ones stay untouched: only the leading
      // stored objects are compared.
      EXPECT_EQ(stored.substr(0, strlen(r.stored)), r.stored);
    }
  }
}

TEST(pattern, scan_keeps_what_it_stores_and_stores_nothing_on_a_mismatch) {
  // Dotted tails, circular lists and the cells %r stores.
  object *pair = cons(sym("a"), sym("b"));
  int n = 0;
  // The list is (a . b): after a comes the atom b and not another cons, so %o has no element to
  // take.
  EXPECT_EQ(scanned(pair, "(a %o)", &n), "<untouched> | <untouched> | <untouched>");
  EXPECT_EQ(n, -1);
  object *r = NIL;
  // %r takes whatever follows the matched elements, a list or not, which is why it matches where
  // %o did not.
  EXPECT_EQ(tazu_scan(pair, "(a %r)", &r), 1);
  EXPECT_EQ(r, cdr(pair));  // the tail atom of a dotted list
  EXPECT_EQ(tazu_scan(pair, "(a ...)"), 0);
  object *list = L(sym("a"), num(1), num(2));
  EXPECT_EQ(tazu_scan(list, "(a %r)", &r), 1);
  EXPECT_EQ(r, cdr(list));  // the cell itself
  object *ring = L(sym("a"), num(1), num(2));
  // The third cell now points back to the first, so the list runs a 1 2 a 1 2 without end.
  setcdr(cdr(cdr(ring)), ring);
  object *x = NIL;
  // The three %o take 1, 2 and then a again from the second round, and "..." accepts the rest
  // without looking for an end. r is given twice because its value is not checked here.
  EXPECT_EQ(tazu_scan(ring, "(a %o %o %o ...)", &x, &r, &r), 3);
  EXPECT_EQ(x, car(cdr(ring)));
  EXPECT_EQ(tazu_scan(ring, "(a %o %o)", &x, &r), -1);  // never ends
  // Values matched before the mismatch are not stored either.
  int32_t d = 42;
  const char *s = "untouched";
  // 7, name and 8 all match before x meets the end of the list. d and s must keep their old
  // values, so storing has to wait until the whole pattern has matched.
  EXPECT_EQ(tazu_scan(read_from_string("(7 name 8)"), "(%d %s %d x)", &d, &s, &d), -1);
  EXPECT_EQ(d, 42);
  EXPECT_STREQ(s, "untouched");
}

TEST(pattern, typed_conversions) {
  object *o =
      read_from_string("(5 9223372036854775807 1.27 \"str\" sym \"q\" -0.0 2147483648 \"\" 12 x)");
  int32_t d = 0;
  int64_t ld = 0, big = 0;
  // z starts at 1, so a zero found after the scan must have been stored by it.
  double f = 0, z = 1, i = 0;
  const char *s = nullptr, *y = nullptr, *q = nullptr, *e = nullptr, *any = nullptr;
  // Places pair with elements from left to right, and each must have the exact type its conversion
  // writes: int32_t for %d, int64_t for %ld, double for %f. %s takes a STRING or a SYMBOL, while
  // %q wants a STRING and %y a SYMBOL.
  EXPECT_EQ(tazu_scan(o, "(%d %ld %f %s %y %q %f %ld %s %f %s)", &d, &ld, &f, &s, &y, &q, &z, &big,
                      &e, &i, &any),
            11);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(ld, INT64_MAX);
  EXPECT_EQ(f, 1.27);
  EXPECT_STREQ(s, "str");
  // This compares pointers, not characters: the scan hands out the object's own text.
  EXPECT_EQ(s, cstring(car(cdr(cdr(cdr(o))))));  // the stored text itself
  EXPECT_STREQ(y, "sym");
  EXPECT_STREQ(q, "q");
  // -0.0 == 0 holds, so the sign bit has to be checked separately.
  EXPECT_TRUE(z == 0 && signbit(z));
  EXPECT_EQ(big, 2147483648);
  ASSERT_NE(e, nullptr);  // a read "" holds a null text
  EXPECT_STREQ(e, "");
  EXPECT_EQ(i, 12);
  EXPECT_STREQ(any, "x");
  // Each conversion refuses what it does not take.
  struct row {
    const char *pattern;
    const char *data;
  };
  // The two long integers are each one past the largest value of their conversion: 2147483648 for
  // int32_t, 9223372036854775808 for int64_t. They must be refused, not cut down to fit.
  const row wrong[] = {
      {"%d", "x"},     {"%d", "2147483648"}, {"%d", "1.5"},
      {"%d", "\"5\""}, {"%ld", "1.5"},       {"%ld", "\"5\""},
      {"%f", "1e"},    {"%f", "\"1.5\""},    {"%f", "(1.5)"},
      {"%s", "5"},     {"%s", "(a)"},        {"%s", "()"},
      {"%y", "\"a\""}, {"%q", "a"},          {"%ld", "9223372036854775808"},
  };
  for (const row &w : wrong) {
    double place = 42;  // large enough for any conversion's value
    EXPECT_EQ(tazu_scan(read_from_string(w.data), w.pattern, &place), -1) << w.pattern << w.data;
    EXPECT_EQ(place, 42);
  }
  // %f and %ld take INTEGERs too.
  EXPECT_EQ(tazu_scan(num(-3), "%f", &f), 1);
  EXPECT_EQ(f, -3);
  EXPECT_EQ(tazu_scan(num(-3), "%ld", &ld), 1);
  EXPECT_EQ(ld, -3);
}

TEST(pattern, bad_patterns_are_reported_whatever_the_object) {
  const char *bad[] = {
      "",      "   ",      "(",          ")",         "(a",       "a)",         "(a) b",  "a b",
      "?a",    "(a ?b c)", "(a ?b (c))", "(a ... b)", "(a %r b)", "(a %r ...)", "...",    "%r",
      "%x",    "%",        "%dd",        "(a %ld%f)", "(a \"b)",  "(a ;c)",     "'a",     "(a 'b)",
      "(a ?)", "(a ??b)",  "(a ?...)",   "?(a)",      "(a ? b)",  "(%D)",       "(a ?)b", "(((a))",
  };
  // Several bad patterns agree with this list up to their fault. "(a %r b)" could store (b c)
  // before reaching b, yet the place must stay untouched.
  object *data = read_from_string("(a b c)");
  for (const char *p : bad) {
    SCOPED_TRACE(p);
    object *place = sentinel();
    int r = 0;
    EXPECT_EQ(errors_of([&] { r = tazu_scan(data, p, &place, &place, &place); }),
              std::string("bad pattern ") + p + " -- TAZU_SCAN\n");
    // The result is the same -1 a mismatch gives; the message is what tells the two apart.
    EXPECT_EQ(r, -1);
    EXPECT_EQ(place, sentinel());
    // Starting from T shows that the NIL checked below came from the call.
    object *built = T;
    EXPECT_EQ(errors_of([&] { built = tazu_build(p, NIL, NIL, NIL); }),
              std::string("bad pattern ") + p + " -- TAZU_BUILD\n");
    EXPECT_EQ(built, NIL);
  }
  int r = 0;
  // A null pattern is reported as an empty one, hence the two spaces in a row.
  EXPECT_EQ(errors_of([&] { r = tazu_scan(data, nullptr); }), "bad pattern  -- TAZU_SCAN\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(errors_of([&] { tazu_build(nullptr); }), "bad pattern  -- TAZU_BUILD\n");
  // Optional elements and "..." take things apart; they build nothing.
  for (const char *p : {"(a ?%d)", "(a ...)", "(a ?b)"}) {
    object *built = T;
    EXPECT_EQ(errors_of([&] { built = tazu_build(p, 1); }),
              std::string("bad pattern ") + p + " -- TAZU_BUILD\n");
    EXPECT_EQ(built, NIL);
  }
}

TEST(pattern, build_makes_what_the_reader_makes) {
  // Without conversions, a pattern builds the tree the reader reads of it.
  for (const char *p :
       {"(a 12 -7 007 1.27 2147483648 \"x y\" \"\" () (()) (b (c)) \"q\\\"\\\\\")", "x", "12", "()",
        "(())", "\"\"", "(a ())", "((()) a)", "(s \"line\\nnext\\tcell\\r\" \"\\q\")"}) {
    SCOPED_TRACE(p);
    object *built = tazu_build(p);
    object *read = read_from_string(p);
    EXPECT_EQ(tazu_tree_equal(built, read), T) << written(built) << " and " << written(read);
  }
  EXPECT_EQ(cstring(tazu_build("\"\"")), nullptr);  // as the reader makes it
  struct row {
    // The rows call tazu_build while the array is being filled, so every tree exists before the
    // first comparison.
    object *built;
    const char *want;
  };
  // The %r rows splice in these very cells, so changing this list would change their trees too.
  object *list = L(sym("b"), sym("c"));
  // Arguments must have the width their conversion reads, hence int64_t{-5} for %ld where a plain
  // -5 would be an int. Numbers come out short, 90.0 as 90, but -0.0 keeps its sign and fraction.
  // An empty SYMBOL is written as nothing, which leaves the space before the last ")".
  const row rows[] = {
      {tazu_build("(at %f %f %f)", 1.27, -2.54, 90.0), "(at 1.27 -2.54 90)"},
      {tazu_build("(pad %s %y %y (at %f %f) (size %f %f))", "1", "smd", "rect", -0.9125, 0.0, 1e21,
                  1.5e-8),
       "(pad \"1\" smd rect (at -0.9125 0) (size 1e21 1.5e-8))"},
      {tazu_build("(n %d %ld %ld %f)", INT32_MIN, int64_t{1} << 40, int64_t{-5}, -0.0),
       "(n -2147483648 1099511627776 -5 -0.0)"},
      {tazu_build("(s %q %s %y)", "a \"b\"", "", ""), "(s \"a \\\"b\\\"\" \"\" )"},
      {tazu_build("(a %o %o)", NIL, list), "(a () (b c))"},
      {tazu_build("(a %r)", list), "(a b c)"},
      {tazu_build("(a %r)", NIL), "(a)"},
      {tazu_build("(%r)", list), "(b c)"},
      {tazu_build("%d", 5), "5"},
      {tazu_build("%f", 2.5), "2.5"},
      {tazu_build("%y", "name"), "name"},
  };
  for (const row &r : rows) EXPECT_EQ(written(r.built), r.want);
  object *spliced = tazu_build("(a %r)", list);
  EXPECT_EQ(cdr(spliced), list);  // shared, not copied
  // A pattern that is just %o gives back its argument, the same pointer.
  EXPECT_EQ(tazu_build("%o", list), list);
}

TEST(pattern, build_reports_bad_arguments) {
  struct row {
    // The call is kept as a function so that it runs later, inside errors_of, and each row's
    // message is captured by itself.
    std::function<object *()> call;
    const char *line;
  };
  // In the last row the text after the list makes the pattern bad, and that is reported instead of
  // the null text: the pattern is judged before its arguments.
  const row rows[] = {
      {[] { return tazu_build("(a %s)", static_cast<const char *>(nullptr)); },
       "cannot make a STRING of a null text -- TAZU_BUILD\n"},
      {[] { return tazu_build("(a %q)", static_cast<const char *>(nullptr)); },
       "cannot make a STRING of a null text -- TAZU_BUILD\n"},
      {[] { return tazu_build("(a %y)", static_cast<const char *>(nullptr)); },
       "cannot make a SYMBOL of a null text -- TAZU_BUILD\n"},
      {[] { return tazu_build("(a %f)", NAN); }, "cannot make a number of nan -- TAZU_BUILD\n"},
      {[] { return tazu_build("(a %f)", -INFINITY); },
       "cannot make a number of -inf -- TAZU_BUILD\n"},
      {[] { return tazu_build("(a (%f))", INFINITY); },
       "cannot make a number of inf -- TAZU_BUILD\n"},
      {[] { return tazu_build("(a %r)", num(3)); },
       "cannot splice INTEGER into a list -- TAZU_BUILD\n"},
      {[] { return tazu_build("(a %r)", sym("b")); },
       "cannot splice SYMBOL into a list -- TAZU_BUILD\n"},
      // The first bad argument is the one reported; a bad pattern wins.
      {[] { return tazu_build("(%f %s)", NAN, static_cast<const char *>(nullptr)); },
       "cannot make a number of nan -- TAZU_BUILD\n"},
      {[] { return tazu_build("(%s) x", static_cast<const char *>(nullptr)); },
       "bad pattern (%s) x -- TAZU_BUILD\n"},
  };
  for (const row &r : rows) {
    object *o = T;
    EXPECT_EQ(errors_of([&] { o = r.call(); }), r.line);
    EXPECT_EQ(o, NIL);
  }
}

TEST(pattern, build_then_scan_gives_back_the_values) {
  // One pattern serves both directions. It has eleven conversions, three before the at list, three
  // in it, two in size, then %q and two in layers, which is the count expected below.
  const char *p = "(pad %s %y %y (at %f %f %f) (size %ld %d) %q (layers %s %s))";
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // Quotes, a backslash, a lone parenthesis and a non-ASCII letter test the escaping when the tree
  // is written and read again.
  const char *texts[] = {"", "1", "smd", "a b", "say \"hi\"", "back\\slash", "(", "é"};
  // Symbols that read back as themselves from the written form.
  const char *names[] = {"smd", "rect", "thru_hole", "F.Cu", "-", "1.5"};
  for (int i = 0; i < 2000; i++) {
    uint64_t bits = rng();
    double a;
    memcpy(&a, &bits, sizeof a);
    // Random bits can spell an infinity or a NaN, which tazu_build refuses, so those become 0.
    if (!isfinite(a)) a = 0;
    // Thousandths from -100 to 99.999. The cast comes before the subtraction because an unsigned
    // difference would wrap around below zero.
    double b = static_cast<double>(static_cast<int64_t>(rng() % 200000) - 100000) / 1000;
    // Odd rounds use -0.0; even rounds use a power of two from 2^-1000 to 2^999.
    double c = i % 2 ? -0.0 : ldexp(1.0, static_cast<int>(rng() % 2000) - 1000);
    int64_t l = static_cast<int64_t>(rng());
    int32_t d = static_cast<int32_t>(rng());
    const char *s1 = texts[rng() % 8], *y1 = names[rng() % 6], *y2 = names[rng() % 6];
    const char *q = texts[rng() % 8], *s2 = texts[rng() % 8], *s3 = texts[rng() % 8];
    object *o = tazu_build(p, s1, y1, y2, a, b, c, l, d, q, s2, s3);
    ASSERT_NE(o, NIL);
    // These start without values. The ASSERT on the count leaves the test before they are read if
    // the scan stored nothing.
    const char *gs1, *gy1, *gy2, *gq, *gs2, *gs3;
    double ga, gb, gc;
    int64_t gl;
    int32_t gd;
    ASSERT_EQ(tazu_scan(o, p, &gs1, &gy1, &gy2, &ga, &gb, &gc, &gl, &gd, &gq, &gs2, &gs3), 11)
        << written(o);
    EXPECT_STREQ(gs1, s1);
    EXPECT_STREQ(gy1, y1);
    EXPECT_STREQ(gy2, y2);
    EXPECT_EQ(memcmp(&ga, &a, sizeof a), 0) << written(o);
    EXPECT_EQ(gb, b);
    // Bits are compared because == would accept 0.0 in place of -0.0.
    EXPECT_EQ(memcmp(&gc, &c, sizeof c), 0) << written(o);
    EXPECT_EQ(gl, l);
    EXPECT_EQ(gd, d);
    EXPECT_STREQ(gq, q);
    EXPECT_STREQ(gs2, s2);
    EXPECT_STREQ(gs3, s3);
    // It also reads back from its written form as the same values.
    object *again = read_from_string(tazu_write(o));
    // The same variables are filled again. The count shows that the whole list matched, and a is
    // the value compared once more.
    EXPECT_EQ(tazu_scan(again, p, &gs1, &gy1, &gy2, &ga, &gb, &gc, &gl, &gd, &gq, &gs2, &gs3), 11);
    EXPECT_EQ(memcmp(&ga, &a, sizeof a), 0);
  }
}

namespace {

// The independent walk for "(pad %s %y %y (at %f %f ?%f) ...)": car and cdr,
// strtod for the numbers.
bool decimal(object *o, double *out) {
  if (integerp(o) == T) {
    *out = integer(o);
    return true;
  }
  if (symbolp(o) != T || symbol_string(o) == nullptr) return false;
  const char *t = symbol_string(o);
  // strtod would accept leading spaces, hexadecimal, "inf" and "nan", so texts with those
  // characters are turned away first.
  if (t[0] == '\0' || strpbrk(t, " xXiInN") != nullptr) return false;
  char *end;
  *out = strtod(t, &end);
  // The whole text must be used up: for "1e" strtod stops at the e. A value too large for a
  // double, such as 1e999, comes back infinite and is refused.
  return *end == '\0' && !isinf(*out);
}

// count is -1 for no match, 5 without an angle and 6 with one, the same numbers tazu_scan returns
// for the pad pattern.
struct pad_values {
  const char *number = nullptr, *kind = nullptr, *shape = nullptr;
  double x = 0, y = 0, angle = 0;
  int count = -1;
  // The count is settled first because the pointers are null when nothing matched, and strcmp must
  // not see them. kind and shape are compared as pointers, both sides taking the SYMBOL's own
  // text. number needs strcmp since by_hand puts a literal "" for a null text.
  bool operator==(const pad_values &o) const {
    if (count != o.count) return false;
    if (count < 0) return true;
    return strcmp(number, o.number) == 0 && kind == o.kind && shape == o.shape && x == o.x &&
           y == o.y && (count < 6 || angle == o.angle);
  }
};

bool is_symbol(object *o, const char *name) {
  return symbolp(o) == T && text(symbol_string(o)) == name;
}

// Fields are filled in only after every check has passed, so each early return gives the default
// count of -1.
pad_values by_hand(object *pad) {
  pad_values v;
  object *e[5];
  object *l = pad;
  // The first five elements are required; whatever follows them is not looked at, which matches
  // the "..." of the pattern.
  for (object *&x : e) {
    if (consp(l) != T) return v;
    x = car(l);
    l = cdr(l);
  }
  if (!is_symbol(e[0], "pad")) return v;
  if (stringp(e[1]) != T && symbolp(e[1]) != T) return v;
  if (symbolp(e[2]) != T || symbolp(e[3]) != T) return v;
  object *a = e[4];
  if (consp(a) != T || !is_symbol(car(a), "at")) return v;
  a = cdr(a);
  double x, y, angle = 0;
  if (consp(a) != T || !decimal(car(a), &x)) return v;
  a = cdr(a);
  if (consp(a) != T || !decimal(car(a), &y)) return v;
  a = cdr(a);
  int count = 5;
  // (at 1 2) gives 5 and (at 1 2 90) gives 6, but (at 1 2 90 5) is no match: an angle must be a
  // number and come last.
  if (a != NIL) {
    if (consp(a) != T || !decimal(car(a), &angle) || cdr(a) != NIL) return v;
    count = 6;
  }
  v.number = cstring(e[1]) ? cstring(e[1]) : "";
  v.kind = symbol_string(e[2]);
  v.shape = symbol_string(e[3]);
  v.x = x;
  v.y = y;
  v.angle = angle;
  v.count = count;
  return v;
}

}  // namespace

TEST(pattern, size_every_kicad_pad_against_an_independent_walk) {
  size_t files = 0, pads = 0, scanned_pads = 0, with_angle = 0, faults = 0;
  // An empty handler keeps messages about the files out of the output. It is removed before
  // GTEST_SKIP, which returns from the test.
  tazu_set_message_handler([](const char *, const tazu_position *, void *) {}, nullptr);
  for (const std::string &path : real_files(real_set::kicad_mod)) {
    object *top = tazu_read_file(path.c_str());
    files++;
    for (object *l = tazu_find_all(top, "footprint/pad"); l != NIL; l = cdr(l)) {
      object *pad = car(l);
      pads++;
      pad_values got;
      got.count = tazu_scan(pad, "(pad %s %y %y (at %f %f ?%f) ...)", &got.number, &got.kind,
                            &got.shape, &got.x, &got.y, &got.angle);
      pad_values want = by_hand(pad);
      if (got.count >= 0) scanned_pads++;
      if (got.count == 6) with_angle++;
      // faults goes up for mismatches alone, as && skips it when the two agree. The first five are
      // reported.
      if (!(got == want) && faults++ < 5)
        ADD_FAILURE() << path << ": " << written(pad) << " scanned " << got.count << ", by hand "
                      << want.count;
    }
  }
  tazu_set_message_handler(nullptr, nullptr);
  if (files == 0) GTEST_SKIP() << "the KiCad footprints are not installed (kicad-footprints)";
  // Two walks that both refuse a pad count as agreeing, so this makes sure that more than nine
  // tenths really matched. The next two checks want pads both with and without an angle.
  EXPECT_GT(scanned_pads, pads * 9 / 10);
  EXPECT_GT(with_angle, 0u);
  EXPECT_LT(with_angle, scanned_pads);
}

namespace {

// Carries the input to the small thread and the results back, since the callback gets a single
// void pointer.
struct deep_pattern_job {
  std::string pattern;
  object *data;
  int count;
  int32_t value;
  object *built;
};

}  // namespace

TEST(pattern, deep_patterns_on_a_small_stack) {
  const int depth = 20000;  // far past what a 64 KiB stack holds in recursive calls
  deep_pattern_job job;
  std::string open(depth, '('), close(depth, ')');
  job.pattern = open + "%d" + close;
  object *data = L(num(17));
  // L(num(17)) is already one level deep, so 19999 more rounds reach the 20000 levels of the
  // pattern.
  for (int i = 1; i < depth; i++) data = L(data);
  job.data = data;
  // If the thread cannot be run the test stops here, before reading results that were never set.
  ASSERT_TRUE(run_on_small_stack(
      [](void *p) {
        deep_pattern_job *j = static_cast<deep_pattern_job *>(p);
        j->count = tazu_scan(j->data, j->pattern.c_str(), &j->value);
        j->built = tazu_build(j->pattern.c_str(), 17);
      },
      &job));
  EXPECT_EQ(job.count, 1);
  EXPECT_EQ(job.value, 17);
  EXPECT_EQ(tazu_tree_equal(job.built, job.data), T);
}
