// tests/lists_search_test.cc - search, mapping, sorting and text-array
// conversion, through the public API.
#include <gc/gc.h>
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "support/builders.h"
#include "support/capture.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

std::string quoted(object *o) { return strobj(o); }

// The elements of a proper or dotted list, each in quoted form, in brackets:
// unlike the printer this shows NIL elements one by one.
std::string items(object *l) {
  std::string s = "[";
  for (object *c = l; c != NIL; c = cdr(c)) {
    // An atom tail is caught here before car or cdr could be applied to it, so the helper adds no
    // message of its own to stderr.
    if (consp(c) == NIL) return s + ". " + strobj(c) + "]";
    if (c != l) s += " ";
    s += strobj(car(c));
  }
  return s + "]";
}

// Reads the first name_space pointer out of the block that default_environment->value points to.
// With lookup_symbol on this table a test can ask whether a name is interned without interning it
// by the question.
name_space *symbol_table() {
  return reinterpret_cast<name_space **>(default_environment->value)[0];
}

// ---- host functions ----

// Writes a line to stderr, so that tests see when it ran among the messages.
void note_call(const char *what, object *arg) { fprintf(stderr, "%s %s\n", what, strobj(arg)); }

// Logs before it looks at the type, so a call with a non-integer still leaves its line. The NIL
// answer to such an argument lets the tests see what map1 does with NIL results.
object *increment(object *o) {
  note_call("inc", o);
  return integerp(o) != NIL ? make_integer(integer(o) + 1) : NIL;
}

// Both strobj texts are in use in one fprintf call, so the expected "add 1 10" also needs the
// second call to leave the first text intact.
object *add(object *a, object *b) {
  fprintf(stderr, "add %s %s\n", strobj(a), strobj(b));
  if (integerp(a) == NIL || integerp(b) == NIL) return NIL;
  return make_integer(integer(a) + integer(b));
}

// Hands out the symbols named in results[] in turn; a null name gives NIL.
const char *const *results;
// Tests set results and put this index back to 0 before each use. There is no bounds check, so
// results[] needs an entry for every call the mapping makes.
int next_result;

object *next_named() {
  const char *name = results[next_result++];
  return name ? make_symbol(name) : NIL;
}
object *scripted1(object *) { return next_named(); }
object *scripted2(object *, object *) { return next_named(); }

// The sort passes addresses of slots that hold object pointers, hence the extra level of
// indirection. Comparing instead of subtracting avoids overflow for values far apart; 3 against -1
// gives 1 - 0 = 1.
int by_integer(const void *a, const void *b) {
  int32_t x = integer(*static_cast<object *const *>(a));
  int32_t y = integer(*static_cast<object *const *>(b));
  return (x > y) - (x < y);
}

}  // namespace

// ---- member, member_str ----

TEST(lists_search, member_returns_the_first_eql_cell) {
  object *l = L(sym("a"), sym("b"), sym("c"), sym("b"));
  EXPECT_EQ(member(sym("b"), l), cdr(l));  // a fresh symbol matches by name
  EXPECT_EQ(member(intern("c"), l), cdr(cdr(l)));
  EXPECT_EQ(member(str("b"), l), NIL);  // a string never matches a symbol
  EXPECT_EQ(member(sym("B"), l), NIL);

  object *mixed = L(num(1), str("x"), NIL, num(7));
  EXPECT_EQ(member(str("x"), mixed), cdr(mixed));
  // The NIL element is the third, so the answer is its cell. That keeps a NIL that was found apart
  // from the NIL that means not found.
  EXPECT_EQ(member(NIL, mixed), cdr(cdr(mixed)));
  EXPECT_EQ(member(num(7), mixed), cdr(cdr(cdr(mixed))));
  EXPECT_EQ(member(sym("a"), NIL), NIL);
}

TEST(lists_search, member_steps_onto_a_tail_atom_once) {
  // In (a . b) the element a does not match c, so the walk goes on to b as if it were a cell. car
  // and cdr of b each report once, and the NIL from cdr ends it.
  object *l = dotted(L(sym("a")), sym("b"));
  object *found = l;
  std::string err = errors_of([&] { found = member(sym("c"), l); });
  EXPECT_EQ(found, NIL);
  EXPECT_EQ(err, "cannot take CAR of SYMBOL b\ncannot take CDR of SYMBOL b\n");
}

TEST(lists_search, member_str_matches_texts_exactly) {
  object *l = L(num(1), L(sym("b")), sym("a"), str("b"), sym("c"));
  EXPECT_EQ(member_str("b", l), cdr(cdr(cdr(l))));  // skips 1 and (b)
  EXPECT_EQ(member_str("a", l), cdr(cdr(l)));
  EXPECT_EQ(member_str("B", l), NIL);
  EXPECT_EQ(member_str("", l), NIL);
  EXPECT_EQ(member_str(nullptr, l), NIL);
  EXPECT_EQ(member_str("a", NIL), NIL);

  object *with_symbol = L(sym("a"), sym("b"));
  EXPECT_EQ(member_str("b", with_symbol), cdr(with_symbol));

  // An element without a text counts as the empty text.
  object *textless = L(str("x"), str(nullptr));
  EXPECT_EQ(member_str("", textless), cdr(textless));
}

// ---- keyword_value_is ----

TEST(lists_search, keyword_value_is_compares_the_element_after_the_key) {
  object *plist = L(sym(":color"), str("Red"), sym(":size"), sym("big"));
  struct Case {
    const char *key, *value;
    bool expected;
  };
  const Case cases[] = {
      {":color", "red", true},   {":color", "RED", true}, {":color", "blue", false},
      {":size", "BIG", true},    {":size", "", false},    {":shape", "red", false},
      {":shape", nullptr, true},  // absent key: the value is NIL, which matches null
      {"color", "red", false},    // the colon belongs to the name
      {"big", nullptr, true},     // the last element has no value after it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + (c.value ? c.value : "(null)"));
    object *answer = keyword_value_is(plist, c.key, c.value);
    EXPECT_EQ(answer, c.expected ? T : NIL);
  }

  // The search takes the first :b, at index 1, and compares its neighbour, which is the second :b.
  // The x after that second one is therefore not compared.
  object *repeated = L(sym(":a"), sym(":b"), sym(":b"), sym("x"));
  EXPECT_EQ(keyword_value_is(repeated, ":b", ":b"), T);
  EXPECT_EQ(keyword_value_is(repeated, ":b", "x"), NIL);
}

TEST(lists_search, keyword_value_is_interns_its_key_unless_the_list_is_nil) {
  // A NIL list answers NIL even for a null value, unlike an absent key in a list that has
  // elements.
  EXPECT_EQ(keyword_value_is(NIL, ":kvi-never-seen", nullptr), NIL);
  EXPECT_EQ(lookup_symbol(":kvi-never-seen", symbol_table()), NIL);

  // The list (x) has no such key, so the answer is NIL, but the search has left the key in the
  // symbol table, as the next lines check.
  EXPECT_EQ(keyword_value_is(L(sym("x")), ":kvi-now-seen", "y"), NIL);
  object *key = lookup_symbol(":kvi-now-seen", symbol_table());
  ASSERT_NE(key, NIL);
  EXPECT_EQ(key, intern(":kvi-now-seen"));
}

// ---- map1 ----

TEST(lists_search, map1_calls_in_order_and_keeps_every_result) {
  object *l = L(num(1), num(2), num(3));
  object *r = NIL;
  std::string err = errors_of([&] { r = map1(increment, l); });
  EXPECT_EQ(err, "inc 1\ninc 2\ninc 3\n");
  EXPECT_EQ(quoted(r), "(2 3 4)");
  EXPECT_EQ(quoted(l), "(1 2 3)");

  const char *const names[] = {nullptr, "x", "y"};
  results = names;
  next_result = 0;
  EXPECT_EQ(items(map1(scripted1, L(num(1), num(2), num(3)))), "[NIL x y]");

  const char *const nils[] = {nullptr, nullptr};
  results = nils;
  next_result = 0;
  r = map1(scripted1, L(num(1), num(2)));
  EXPECT_EQ(items(r), "[NIL NIL]");
}

TEST(lists_search, map1_edge_arguments) {
  object *r = sym("untouched");
  // An empty cons is a CONS whose car is NIL, so map1 sees a list of one element and calls the
  // function once.
  captured c = capture([&] { r = map1(increment, empty_cons()); });
  EXPECT_EQ(c.err, "inc NIL\n");  // one element, NIL
  EXPECT_EQ(items(r), "[NIL]");

  c = capture([&] { r = map1(increment, NIL); });
  EXPECT_EQ(c.err, "MAP1 needs a CONS 2nd parameter, not NIL\n");
  EXPECT_EQ(r, NIL);

  r = sym("untouched");
  c = capture([&] { r = map1(nullptr, L(num(1))); });
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(map1(nullptr, NIL), NIL);
}

TEST(lists_search, map1_carries_on_over_atoms) {
  object *r = NIL;
  // After its message map1 does not stop but treats the string as a cell. car reports and gives
  // NIL, which increment logs; cdr reports and gives NIL, which ends the walk.
  std::string err = errors_of([&] { r = map1(increment, str("abc")); });
  EXPECT_EQ(err,
            "MAP1 needs a CONS 2nd parameter, not STRING\n"
            "cannot take CAR of STRING abc\n"
            "inc NIL\n"
            "cannot take CDR of STRING abc\n");
  EXPECT_EQ(items(r), "[NIL]");

  // The head is a CONS, so there is no MAP1 message. The tail 9 then counts as a third cell with a
  // NIL car, which adds one call and one NIL result.
  object *l = dotted(L(num(1), num(2)), num(9));
  err = errors_of([&] { r = map1(increment, l); });
  EXPECT_EQ(err,
            "inc 1\ninc 2\n"
            "cannot take CAR of INTEGER 9\n"
            "inc NIL\n"
            "cannot take CDR of INTEGER 9\n");
  EXPECT_EQ(items(r), "[2 3 NIL]");
}

// ---- map2 ----

TEST(lists_search, map2_walks_both_lists_up_to_the_shorter) {
  object *a = L(num(1), num(2), num(3));
  object *b = L(num(10), num(20));
  object *r = NIL;
  std::string err = errors_of([&] { r = map2(add, a, b); });
  EXPECT_EQ(err, "add 1 10\nadd 2 20\n");
  EXPECT_EQ(quoted(r), "(11 22)");
  EXPECT_NE(r, a);
  EXPECT_NE(r, b);
  errors_of([&] { r = map2(add, b, a); });
  EXPECT_EQ(items(r), "[11 22]");
}

TEST(lists_search, map2_drops_leading_nil_results_only) {
  struct Case {
    std::vector<const char *> results;
    const char *printed;
  };
  // NIL results are dropped until the first other result, and from there on each NIL is kept. For
  // NIL, NIL, x, NIL, y the first two vanish and x, NIL, y remain.
  const Case cases[] = {
      {{nullptr, "x", "y"}, "[x y]"},
      {{nullptr, nullptr, "x", nullptr, "y"}, "[x NIL y]"},
      {{"x", nullptr, nullptr}, "[x NIL NIL]"},
      {{nullptr}, "[NIL]"},  // the empty cons
      {{nullptr, nullptr, nullptr}, "[NIL]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.printed);
    results = c.results.data();
    next_result = 0;
    object *l = NIL;
    // Builds a list as long as the script; scripted2 ignores the numbers in it. Passing it for
    // both arguments gives one call per scripted result, which the next_result check confirms even
    // for results that are dropped.
    for (size_t i = 0; i < c.results.size(); ++i) l = cons(num(static_cast<int32_t>(i)), l);
    object *r = map2(scripted2, l, l);
    EXPECT_EQ(next_result, static_cast<int>(c.results.size()));
    EXPECT_EQ(items(r), c.printed);
    EXPECT_EQ(consp(r), T);  // all NIL results: the empty cons, not NIL
  }
}

TEST(lists_search, map2_reports_non_lists) {
  object *r = sym("untouched");
  std::string err = errors_of([&] { r = map2(add, L(num(1)), NIL); });
  EXPECT_EQ(err, "MAP2 2nd and 3rd parameter should be both CONS, not CONS and NIL\n");
  EXPECT_EQ(r, NIL);

  r = sym("untouched");
  err = errors_of([&] { r = map2(add, NIL, NIL); });
  EXPECT_EQ(err, "MAP2 2nd and 3rd parameter should be both CONS, not NIL and NIL\n");
  EXPECT_EQ(r, NIL);

  r = sym("untouched");
  // With a null function the lists are not reported on: the INTEGER in third place would otherwise
  // bring a message.
  err = errors_of([&] { r = map2(nullptr, L(num(1)), num(2)); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(r, NIL);
}

TEST(lists_search, map2_carries_on_over_atoms) {
  object *r = NIL;
  std::string err = errors_of([&] { r = map2(add, num(5), sym("q")); });
  EXPECT_EQ(err,
            "MAP2 2nd and 3rd parameter should be both CONS, not INTEGER and SYMBOL\n"
            "cannot take CAR of INTEGER 5\n"
            "cannot take CAR of SYMBOL q\n"
            "add NIL NIL\n"
            "cannot take CDR of INTEGER 5\n"
            "cannot take CDR of SYMBOL q\n");
  EXPECT_EQ(nullp(r), T);  // the single NIL result leaves the empty cons
  EXPECT_EQ(consp(r), T);

  err = errors_of([&] { r = map2(add, str("s"), L(num(1), num(2))); });
  EXPECT_EQ(err,
            "MAP2 2nd and 3rd parameter should be both CONS, not STRING and CONS\n"
            "cannot take CAR of STRING s\n"
            "add NIL 1\n"
            "cannot take CDR of STRING s\n");

  // A tail atom is visited once; no MAP2 message, since both are lists.
  object *a = dotted(L(num(1)), num(2));
  object *b = L(num(10), num(20), num(30));
  err = errors_of([&] { r = map2(add, a, b); });
  EXPECT_EQ(err,
            "add 1 10\n"
            "cannot take CAR of INTEGER 2\n"
            "add NIL 20\n"
            "cannot take CDR of INTEGER 2\n");
  EXPECT_EQ(items(r), "[11 NIL]");
}

// ---- fnsort, asort ----

TEST(lists_search, asort_rewrites_cars_and_keeps_the_cells) {
  object *l = L(sym("c"), sym("a"), sym("b"));
  // The cell addresses are taken before the sort, because afterwards only the cars may differ:
  // second goes from holding a to holding b.
  object *second = cdr(l), *third = cdr(second);
  EXPECT_EQ(asort(l), l);
  EXPECT_EQ(cdr(l), second);
  EXPECT_EQ(cdr(second), third);
  EXPECT_EQ(quoted(l), "(a b c)");
  EXPECT_EQ(quoted(car(second)), "b");

  struct Case {
    object *list;
    const char *printed;
  };
  // Symbols and strings are ordered together by their characters, with NIL first and a null text,
  // printed as "", next. Upper case precedes lower case, so "B" comes before "a"; aa precedes "ab"
  // on its second letter.
  const Case cases[] = {
      {L(sym("b"), NIL, sym("a")), "(NIL a b)"},
      {L(str("b"), str("B"), str("a")), "(\"B\" \"a\" \"b\")"},
      {L(str("ab"), sym("a"), str(nullptr), NIL, sym("aa")), "(NIL \"\" a aa \"ab\")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(asort(c.list), c.list);
    EXPECT_EQ(quoted(c.list), c.printed);
  }
}

TEST(lists_search, asort_orders_other_objects_by_type_after_texts) {
  object *inner = L(sym("z"));
  object *handle = make_opaque(nullptr);
  object *l =
      L(handle, num(5), str("b"), inner, NIL, make_array(1, 2), sym("a"), num(-3), empty_cons());
  asort(l);
  std::string types;
  // Only the type names are compared, so this test does not fix the order of 5 and -3 between
  // themselves.
  for (object *c = l; c != NIL; c = cdr(c)) types += std::string(type_str(car(c))) + " ";
  EXPECT_EQ(types, "NIL SYMBOL STRING INTEGER INTEGER ARRAY CONS CONS OPAQUE ");
  EXPECT_EQ(car(lastn(l, 1)), handle);
  EXPECT_EQ(length(l), 9);
}

TEST(lists_search, fnsort_with_a_host_comparator) {
  object *l = L(num(3), num(-1), num(2), num(2), num(0));
  object *fourth = cdr(cdr(cdr(l)));
  EXPECT_EQ(fnsort(l, by_integer), l);
  EXPECT_EQ(quoted(l), "(-1 0 2 2 3)");
  EXPECT_EQ(quoted(car(fourth)), "2");

  // A null comparator leaves the list alone.
  object *unsorted = L(num(2), num(1));
  EXPECT_EQ(fnsort(unsorted, nullptr), unsorted);
  EXPECT_EQ(quoted(unsorted), "(2 1)");
}

TEST(lists_search, fnsort_empty_and_odd_arguments) {
  EXPECT_EQ(fnsort(NIL, by_integer), NIL);
  object *e = empty_cons();
  std::string err = errors_of([&] { EXPECT_EQ(asort(e), e); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(nullp(e), T);

  object *l = dotted(L(sym("c"), sym("a")), sym("z"));
  // The messages fit two walks over the cells, one reading the cars and one setting them, and each
  // steps onto z. The two real cells still receive a and c, and the tail stays.
  err = errors_of([&] { EXPECT_EQ(asort(l), l); });
  EXPECT_EQ(err,
            "cannot take CAR of SYMBOL z\n"
            "cannot take CDR of SYMBOL z\n"
            "cannot set CAR of SYMBOL\n"
            "cannot take CDR of SYMBOL z\n");
  EXPECT_EQ(quoted(l), "(a c . z)");

  object *s = str("cab");
  err = errors_of([&] { EXPECT_EQ(asort(s), s); });
  EXPECT_EQ(err,
            "cannot take CAR of STRING cab\n"
            "cannot take CDR of STRING cab\n"
            "cannot set CAR of STRING\n"
            "cannot take CDR of STRING cab\n");
  EXPECT_STREQ(cstring(s), "cab");
}

TEST(lists_search, asort_survives_collection) {
  const int n = 2000;
  object *l = NIL;
  for (int i = 0; i < n; ++i) {
    char name[16];
    snprintf(name, sizeof name, "k%04d", i);
    // The names go in descending order, strings at odd numbers and symbols at even ones. The zero
    // padding makes text order equal numeric order; without it k10 would sort before k9.
    l = cons(i % 2 ? str(name) : sym(name), l);
  }
  asort(l);
  // Runs a collection after the cars were rewritten, so that an element no longer referenced from
  // the list could be lost before the loop reads it.
  GC_gcollect();
  int i = 0;
  for (object *c = l; c != NIL; c = cdr(c), ++i) {
    char name[16];
    snprintf(name, sizeof name, "k%04d", i);
    ASSERT_STREQ(cstring(car(c)), name);
  }
  EXPECT_EQ(i, n);
}

// ---- string_list_to_array ----

TEST(lists_search, string_list_to_array_empties_the_list_into_copies) {
  object *a = sym("a"), *b = str("b");
  object *l = L(a, b, num(3), NIL, str(nullptr));
  object *second = cdr(l);
  char **texts = nullptr;
  // Elements without a text still take a slot: three of the five entries are null, so an index in
  // texts equals the position in the list.
  EXPECT_EQ(string_list_to_array(l, &texts), 5);
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts[0], "a");
  EXPECT_STREQ(texts[1], "b");
  EXPECT_EQ(texts[2], nullptr);
  EXPECT_EQ(texts[3], nullptr);
  EXPECT_EQ(texts[4], nullptr);
  EXPECT_NE(texts[0], cstring(a));  // copies, not the stored texts
  EXPECT_NE(texts[1], cstring(b));
  EXPECT_EQ(consp(l), T);
  EXPECT_EQ(nullp(l), T);     // the head cell is now the empty cons
  EXPECT_EQ(car(second), b);  // an unlinked cell keeps what it held
}

TEST(lists_search, string_list_to_array_edge_arguments) {
  // The address of a local array marks texts as not yet written, which a null start could not tell
  // from a null result.
  char *sentinel[1] = {nullptr};
  char **texts = sentinel;
  object *e = empty_cons();
  EXPECT_EQ(string_list_to_array(e, &texts), 0);
  EXPECT_NE(texts, sentinel);
  EXPECT_EQ(nullp(e), T);

  object *bad_lists[] = {NIL, sym("a"), str("abc")};
  for (object *bad : bad_lists) {
    SCOPED_TRACE(type_str(bad));
    texts = sentinel;
    int32_t n = 0;
    std::string err = errors_of([&] { n = string_list_to_array(bad, &texts); });
    EXPECT_EQ(err, "1st arg has to be a list -- STRING-LIST-TO-ARRAY\n");
    EXPECT_EQ(n, -1);
    EXPECT_EQ(texts, sentinel);
  }

  object *d = dotted(L(sym("a"), sym("b")), sym("c"));
  int32_t n = 0;
  // The walk steps onto c, where car and cdr report, but c is not counted among the elements. The
  // head cell is emptied all the same.
  std::string err = errors_of([&] { n = string_list_to_array(d, &texts); });
  EXPECT_EQ(n, 2);
  EXPECT_EQ(err, "cannot take CAR of SYMBOL c\ncannot take CDR of SYMBOL c\n");
  EXPECT_STREQ(texts[0], "a");
  EXPECT_STREQ(texts[1], "b");
  EXPECT_EQ(nullp(d), T);

  // Without a place nothing is read or changed.
  object *kept = L(sym("a"));
  err = errors_of([&] { n = string_list_to_array(kept, nullptr); });
  EXPECT_EQ(n, -1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(quoted(kept), "(a)");
}

// ---- symbol_list, string_list ----

TEST(lists_search, symbol_list_interns_and_string_list_copies) {
  char x[] = "x";
  const char *const texts[] = {x, "y"};
  object *s1 = symbol_list(texts, 2);
  object *s2 = symbol_list(texts, 2);
  EXPECT_EQ(quoted(s1), "(x y)");
  EXPECT_NE(s1, s2);
  EXPECT_EQ(car(s1), car(s2));
  EXPECT_EQ(car(cdr(s1)), car(cdr(s2)));
  EXPECT_EQ(car(s1), intern("x"));
  EXPECT_EQ(quoted(symbol_or_string_list(SYMBOL, texts, 1)), "(x)");

  object *t1 = string_list(texts, 2);
  object *t2 = symbol_or_string_list(STRING, texts, 2);
  EXPECT_EQ(quoted(t1), "(\"x\" \"y\")");
  EXPECT_NE(car(t1), car(t2));
  x[0] = 'w';  // the strings hold their own copies
  EXPECT_EQ(quoted(t1), "(\"x\" \"y\")");

  const char *const with_null[] = {nullptr};
  object *n = string_list(with_null, 1);
  EXPECT_EQ(stringp(car(n)), T);
  EXPECT_EQ(cstring(car(n)), nullptr);
}

TEST(lists_search, symbol_or_string_list_counts_and_kinds) {
  const char *const texts[] = {"sosl-never-made", "y"};
  for (int32_t count : {0, -1}) {
    EXPECT_EQ(symbol_list(texts, count), NIL);
    EXPECT_EQ(string_list(texts, count), NIL);
  }
  object *r = sym("untouched");
  // The kind is refused before the texts are used: the first name is still missing from the symbol
  // table afterwards.
  std::string err = errors_of([&] { r = symbol_or_string_list(3, texts, 2); });
  EXPECT_EQ(err, "only know how to make a LIST of symbols or strings\n");
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(lookup_symbol("sosl-never-made", symbol_table()), NIL);

  // A count of 0 is settled before the kind, so the same kind now brings no message.
  err = errors_of([&] { r = symbol_or_string_list(3, texts, 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(r, NIL);

  EXPECT_EQ(symbol_list(nullptr, 2), NIL);
  EXPECT_EQ(string_list(nullptr, 2), NIL);
}

// ---- long lists on a small stack ----

namespace {

bool small_stack_ok;

void long_lists_on_small_stack(void *) {
  const int32_t n = 100000;
  object *l = NIL;
  for (int32_t i = 0; i < n; ++i) l = cons(make_integer(i), l);  // n-1 .. 0
  object *m1 = map1([](object *o) { return o; }, l);
  object *m2 = map2([](object *a, object *) { return a; }, l, m1);
  // m2 starts in descending order, like l. After the sort it runs from 0 to n-1, which the checks
  // on car(m2) and last rely on.
  fnsort(m2, by_integer);
  asort(l);  // all INTEGERs: every pair compares equal
  object *last = nthcdr(n - 1, m2);
  char **texts = nullptr;
  object *copy = copy_list(m1);
  // The order of the terms matters: && runs from left to right, and string_list_to_array has to
  // come before nullp(copy), since it is what empties the copy.
  small_stack_ok = length(m1) == n && length(m2) == n && integer(car(m2)) == 0 &&
                   integer(car(last)) == n - 1 && member(make_integer(0), l) != NIL &&
                   string_list_to_array(copy, &texts) == n && nullp(copy) != NIL;
}

}  // namespace

TEST(lists_search, size_long_lists_need_no_deep_stack) {
  small_stack_ok = false;
  ASSERT_TRUE(run_on_small_stack(long_lists_on_small_stack, nullptr));
  EXPECT_TRUE(small_stack_ok);
}
