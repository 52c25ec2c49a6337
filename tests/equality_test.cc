// tests/equality_test.cc - eq, eql and equal, and the comparisons of an
// object's text with a host text, and tree equality: atoms, deep, long
// and shared structures (circular ones in circular_test.cc).
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "support/capture.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

using predicate = object *(*)(object *, object *);

// The name goes into SCOPED_TRACE, so a failed check inside a loop over the predicates tells which
// of the three gave the wrong answer.
struct named_predicate {
  const char *name;
  predicate fn;
};
// The order matters: distinct_objects_by_type_and_text pairs index 0, 1 and 2 here with its
// expected answers for eq, eql and equal.
const named_predicate kPredicates[] = {{"eq", eq}, {"eql", eql}, {"equal", equal}};

// Turns an answer into text so that a mismatch prints readably. "neither" catches a predicate that
// returns some third object. T is read at the time of the call, and tazu_init replaces T, so an
// answer taken before a later tazu_init would no longer read as "T".
const char *answer(object *o) { return o == T ? "T" : o == NIL ? "NIL" : "neither"; }

// Each call allocates anew, so two calls give distinct functions with the same five words, which
// must still compare as different.
object *function_object() {
  return oalloc(FUNCTION, 5, intptr_t{0}, intptr_t{0}, intptr_t{0}, intptr_t{0}, intptr_t{0});
}

// A fresh object of a type code that has no comparison.
object *uncomparable(int32_t code) {
  // The named codes get objects with their usual contents. The default makes an object of no
  // words, which also serves codes such as 0, 9 and -1 that stand for no type used here.
  switch (code) {
    case ARRAY: return make_array(1, 2);
    case OPAQUE: return make_opaque(nullptr);
    case ENVIRONMENT: return oalloc(ENVIRONMENT, 3, intptr_t{0}, intptr_t{0}, intptr_t{0});
    default: return oalloc(code, 0);
  }
}

}  // namespace

// Identity has to be decided before the type is looked at. Arrays, opaques, environments and odd
// codes such as 9 have no comparison and would write an error if the predicate went on to their
// type.
TEST(equality, an_object_is_eq_to_itself_silently) {
  object *l = list(make_symbol("a"), NIL);
  object *same[] = {NIL,
                    make_symbol("a"),
                    make_string(nullptr),
                    make_integer(0),
                    l,
                    cons(NIL, NIL),
                    function_object(),
                    make_array(1, 2),
                    make_opaque(nullptr),
                    default_environment,
                    oalloc(0, 0),
                    oalloc(9, 0),
                    oalloc(-1, 0)};
  for (object *o : same) {
    SCOPED_TRACE(type_str(o));
    for (const named_predicate &p : kPredicates) {
      SCOPED_TRACE(p.name);
      // Starts as the wrong answer, so only a result of T from the predicate passes.
      object *r = NIL;
      EXPECT_EQ(errors_of([&] { r = p.fn(o, o); }), "");
      EXPECT_EQ(r, T);
    }
  }
}

// A NIL argument must be settled before any report about types: the array, the opaque and the
// object of code 9 give a plain NIL here with no message, though two distinct objects of such a
// type do cause one.
TEST(equality, nothing_but_nil_equals_nil) {
  // These are the values easily taken for NIL: empty and null names, the text "NIL", zero, a cons
  // of two NILs and an array of zeros.
  object *others[] = {make_symbol(""), make_symbol(nullptr), make_string("NIL"),   make_integer(0),
                      cons(NIL, NIL),  make_array(0, 0),     make_opaque(nullptr), oalloc(9, 0)};
  for (object *o : others) {
    SCOPED_TRACE(type_str(o));
    for (const named_predicate &p : kPredicates) {
      SCOPED_TRACE(p.name);
      object *r1 = T, *r2 = T;
      EXPECT_EQ(errors_of([&] {
                  // NIL is tried on both sides, since a check of just one argument would pass in
                  // one order and fail in the other.
                  r1 = p.fn(o, NIL);
                  r2 = p.fn(NIL, o);
                }),
                "");
      EXPECT_EQ(r1, NIL);
      EXPECT_EQ(r2, NIL);
    }
  }
}

// The three predicates widen step by step. eq takes identity or equal integers, eql adds equal
// text within one type, and equal adds equal text between a symbol and a string. Letter case
// counts in all three, and lists match by identity alone.
TEST(equality, distinct_objects_by_type_and_text) {
  struct Row {
    const char *what;
    object *a, *b;
    // The expected answers as the texts that answer() gives, valid for both orders of a and b.
    const char *eq, *eql, *equal;
  };
  // Put into two separate lists below, to show that even lists holding the very same element are
  // not equal to these predicates; comparing contents is the work of tazu_tree_equal.
  object *shared = make_symbol("a");
  // A null text counts as an empty one. Integers never match text, so 5 and "5" differ even under
  // equal. The pairs of two different types, such as opaque and array, must give NIL without the
  // error that two objects of one such type cause.
  const Row rows[] = {
      {"symbols a, a", make_symbol("a"), make_symbol("a"), "NIL", "T", "T"},
      {"symbols a, A", make_symbol("a"), make_symbol("A"), "NIL", "NIL", "NIL"},
      {"symbols ab, abc", make_symbol("ab"), make_symbol("abc"), "NIL", "NIL", "NIL"},
      {"symbols null, empty", make_symbol(nullptr), make_symbol(""), "NIL", "T", "T"},
      {"strings a, a", make_string("a"), make_string("a"), "NIL", "T", "T"},
      {"strings a, A", make_string("a"), make_string("A"), "NIL", "NIL", "NIL"},
      {"strings null, empty", make_string(nullptr), make_string(""), "NIL", "T", "T"},
      {"strings with high bytes", make_string("\xC3\xA9"), make_string("\xC3\xA9"), "NIL", "T",
       "T"},
      {"symbol a, string a", make_symbol("a"), make_string("a"), "NIL", "NIL", "T"},
      {"symbol a, string A", make_symbol("a"), make_string("A"), "NIL", "NIL", "NIL"},
      {"symbol null, string empty", make_symbol(nullptr), make_string(""), "NIL", "NIL", "T"},
      {"symbol empty, string x", make_symbol(""), make_string("x"), "NIL", "NIL", "NIL"},
      {"integers 5, 5", make_integer(5), make_integer(5), "T", "T", "T"},
      {"integers 5, 6", make_integer(5), make_integer(6), "NIL", "NIL", "NIL"},
      {"integers min, min", make_integer(INT32_MIN), make_integer(INT32_MIN), "T", "T", "T"},
      {"integers min, max", make_integer(INT32_MIN), make_integer(INT32_MAX), "NIL", "NIL", "NIL"},
      {"integer 5, symbol 5", make_integer(5), make_symbol("5"), "NIL", "NIL", "NIL"},
      {"integer 5, string 5", make_integer(5), make_string("5"), "NIL", "NIL", "NIL"},
      {"lists holding one symbol", list(shared, NIL), list(shared, NIL), "NIL", "NIL", "NIL"},
      {"two empty conses", cons(NIL, NIL), cons(NIL, NIL), "NIL", "NIL", "NIL"},
      {"symbol, list of it", shared, list(shared, NIL), "NIL", "NIL", "NIL"},
      {"two functions", function_object(), function_object(), "NIL", "NIL", "NIL"},
      {"opaque, array", make_opaque(nullptr), make_array(0, 0), "NIL", "NIL", "NIL"},
      {"code 9, integer", oalloc(9, 0), make_integer(9), "NIL", "NIL", "NIL"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // Must keep the order of kPredicates, as both are indexed by the same i.
    const char *want[] = {r.eq, r.eql, r.equal};
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(kPredicates[i].name);
      const char *ab = nullptr, *ba = nullptr;
      EXPECT_EQ(errors_of([&] {
                  // Asked in both orders within one capture, so the predicates must be symmetric
                  // and silent each way.
                  ab = answer(kPredicates[i].fn(r.a, r.b));
                  ba = answer(kPredicates[i].fn(r.b, r.a));
                }),
                "");
      EXPECT_STREQ(ab, want[i]);
      EXPECT_STREQ(ba, want[i]);
    }
  }
}

// The line names EQL whichever predicate was called. The captured text is compared whole, so a
// second report in the same call would fail the test as surely as a missing one.
TEST(equality, types_without_comparison_report_once_per_call) {
  struct Row {
    int32_t code;
    const char *line;
  };
  const Row rows[] = {
      {OPAQUE, "unknown type 8 -- EQL\n"},
      {ARRAY, "unknown type 4 -- EQL\n"},
      {ENVIRONMENT, "unknown type 7 -- EQL\n"},
      {0, "unknown type 0 -- EQL\n"},
      {9, "unknown type 9 -- EQL\n"},
      {-1, "unknown type -1 -- EQL\n"},
      {INT32_MIN, "unknown type -2147483648 -- EQL\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.code);
    // Two separate objects are needed: one object compared with itself gives T and no message.
    // They can be reused for the three predicates because comparing changes nothing that the test
    // relies on.
    object *a = uncomparable(r.code);
    object *b = uncomparable(r.code);
    for (const named_predicate &p : kPredicates) {
      SCOPED_TRACE(p.name);
      object *answer_ab = T;
      EXPECT_EQ(errors_of([&] { answer_ab = p.fn(a, b); }), r.line);
      EXPECT_EQ(answer_ab, NIL);
    }
  }
  // The same rule holds when one side is the library's own environment and the other a bare one of
  // three zero words.
  object *env = uncomparable(ENVIRONMENT);
  object *r = T;
  EXPECT_EQ(errors_of([&] { r = equal(default_environment, env); }), "unknown type 7 -- EQL\n");
  EXPECT_EQ(r, NIL);
}

// The kind of object is decided first. One that is neither a symbol nor a string matches a null
// text and nothing else, so the integer 5 does not match "5". A symbol or string never matches a
// null text, and one with an empty or null text matches nothing, not even "".
TEST(equality, cstring_equal_folds_only_a_to_z) {
  struct Row {
    object *o;
    const char *text;
    int32_t want;
  };
  object *hello = make_symbol("Hello");
  object *hello_str = make_string("Hello");
  object *empty_name = make_symbol("");
  object *null_name = make_symbol(nullptr);
  // The cases of Hello cover both lengths: "hell" ends too early and "helloo" too late, so a
  // matching prefix is not enough. In the row with C0 and x, the high byte must match exactly
  // while the letter after it is still folded.
  const Row rows[] = {
      {NIL, nullptr, 1},
      {NIL, "", 0},
      {NIL, "NIL", 0},
      {make_integer(5), nullptr, 1},
      {make_integer(5), "5", 0},
      {cons(NIL, NIL), nullptr, 1},
      {list(hello, NIL), "Hello", 0},
      {make_opaque(nullptr), nullptr, 1},
      {hello, "Hello", 1},
      {hello, "hello", 1},
      {hello, "HELLO", 1},
      {hello, "hELLo", 1},
      {hello, "hell", 0},
      {hello, "helloo", 0},
      {hello, "jello", 0},
      {hello, "", 0},
      {hello, nullptr, 0},
      {hello_str, "hello", 1},
      {hello_str, "HELLO", 1},
      {hello_str, "hell", 0},
      {hello_str, "helloo", 0},
      {hello_str, "", 0},
      {hello_str, nullptr, 0},
      {make_symbol("hello"), "HELLO", 1},
      {empty_name, "", 0},
      {empty_name, nullptr, 0},
      {empty_name, "a", 0},
      {null_name, "", 0},
      {null_name, nullptr, 0},
      {null_name, "a", 0},
      {make_string(nullptr), "", 0},
      // The codes just outside A-Z, and bytes above 127, are not folded.
      {make_symbol("A"), "a", 1},
      {make_symbol("Z"), "z", 1},
      {make_symbol("@"), "`", 0},
      {make_symbol("["), "{", 0},
      {make_symbol("`"), "@", 0},
      {make_symbol("{"), "[", 0},
      {make_symbol("\xC0"), "\xE0", 0},
      {make_symbol("\xDA"), "\xFA", 0},
      {make_symbol("\xC0x"), "\xC0X", 1},
      {make_symbol("a-1_B"), "A-1_b", 1},
  };
  // One capture spans the whole table, since no row may write an error. The trace inside the loop
  // still tells which row failed.
  std::string err = errors_of([&] {
    for (const Row &r : rows) {
      // The null check is needed because appending a null pointer to a std::string is undefined.
      SCOPED_TRACE(std::string(type_str(r.o)) + " / " + (r.text ? r.text : "<null>"));
      EXPECT_EQ(cstring_equal(r.o, r.text), r.want);
    }
  });
  EXPECT_EQ(err, "");
}

// Unlike cstring_equal, this comparison minds letter case, and an empty text can match "". For a
// symbol or string, n of zero or less compares nothing and so matches any text, even null. For
// other objects n has no effect: only a null text matches.
TEST(equality, cstring_equal_substr_compares_at_most_n_characters) {
  struct Row {
    object *o;
    const char *text;
    int32_t n;
    int32_t want;
  };
  object *hello = make_symbol("Hello");
  object *null_name = make_symbol(nullptr);
  // With Hello and "Help", n = 3 compares Hel with Hel and gives 1, while n = 4 reaches l against
  // p and gives 0. The end of a text counts as a character: "Hel" with n = 5 fails at the fourth
  // place, and "Hello" with n = 10 or INT32_MAX matches because both texts end together.
  const Row rows[] = {
      {NIL, nullptr, 5, 1},
      {NIL, nullptr, -1, 1},
      {NIL, "", 0, 0},
      {NIL, "x", 5, 0},
      {make_integer(1), nullptr, 1, 1},
      {make_integer(1), "1", 0, 0},
      {cons(NIL, NIL), nullptr, 0, 1},
      {hello, "HELLO", 1, 1},
      {hello, "HELLO", 3, 0},
      {hello, "hello", 1, 0},
      {hello, "Help", 3, 1},
      {hello, "Help", 4, 0},
      {hello, "Hel", 3, 1},
      {hello, "Hel", 5, 0},
      {hello, "Hello", 5, 1},
      {hello, "Hello", 10, 1},
      {hello, "Hello", INT32_MAX, 1},
      {hello, "Hellos", 6, 0},
      {hello, "Hellos", 5, 1},
      {hello, "", 1, 0},
      {hello, nullptr, 1, 0},
      {hello, "xyz", 0, 1},
      {hello, "xyz", -1, 1},
      {hello, nullptr, 0, 1},
      {hello, nullptr, -1, 1},
      {hello, nullptr, INT32_MIN, 1},
      {make_string("Hello"), "Help", 3, 1},
      {make_string("Hello"), "help", 3, 0},
      {null_name, "", 1, 1},
      {null_name, "", 5, 1},
      {null_name, "a", 1, 0},
      {null_name, nullptr, 1, 0},
      {make_symbol(""), "a", 1, 0},
      {make_symbol("\xE9t\xE9"), "\xE9t\xC9", 2, 1},
      {make_symbol("\xE9t\xE9"), "\xE9t\xC9", 3, 0},
  };
  std::string err = errors_of([&] {
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(type_str(r.o)) + " / " + (r.text ? r.text : "<null>") + " / " +
                   std::to_string(r.n));
      EXPECT_EQ(cstring_equal_substr(r.o, r.text, r.n), r.want);
    }
  });
  EXPECT_EQ(err, "");
}

// ---- tree equality ----

namespace {

// Reading the same text twice supplies the separately built trees for the table below, so that
// their equality has to come from the contents.
object *rd(const char *text) { return read_from_string(text); }

// Two separately built structures with much sharing inside each: level k
// is (level k-1 . level k-1), so each unfolds to 2^levels leaves.
object *doubling(int levels, const char *leaf) {
  object *o = make_symbol(leaf);
  // Both halves of each new cons are the same object, so the cost is one cons a level: 3 levels
  // take 3 conses and unfold to 8 leaves.
  for (int i = 0; i < levels; i++) o = cons(o, o);
  return o;
}

// A comparison that used one call frame for each level or each cell would need a million of them,
// far beyond a small stack.
constexpr int32_t kDeep = 1000000;

// Lists nested kDeep levels through their first (or last) elements, with
// the symbol end at the bottom; *bottom receives the cell that holds it.
object *nested(bool through_last, object **bottom) {
  // The innermost list is built first and wrapped outwards, so its cell is known from the start
  // and the caller can later change it without walking down.
  object *o = cons(make_symbol("end"), NIL);
  *bottom = o;
  // One step turns (end) into (x (end)) when going through the last element, and into ((end) 0)
  // otherwise. In both forms the deeper list sits in a car, but in the first it is reached after a
  // cdr.
  for (int32_t i = 0; i < kDeep; i++)
    o = through_last ? cons(make_symbol("x"), cons(o, NIL)) : cons(o, cons(make_integer(i), NIL));
  return o;
}

// A list of kDeep INTEGERs and the string z; *last receives its last cell.
object *long_list(object **last) {
  object *o = cons(make_string("z"), NIL);
  *last = o;
  // Prepending puts z at the far end, behind the integers kDeep-1 down to 0, so a change there
  // shows only once the whole list has been walked.
  for (int32_t i = 0; i < kDeep; i++) o = cons(make_integer(i), o);
  return o;
}

// Answers: equal twins, then the twins after one leaf of the second
// changed; nested through first elements, through last ones, and long.
struct deep_job {
  // Even slots hold the answer for equal twins and odd slots the one after the change. They are
  // filled on the small stack and checked by the test after it has returned.
  object *answers[6];
};

void compare_deep(void *arg) {
  auto *job = static_cast<deep_job *>(arg);
  object *ignored, *leaf;
  // The counter serves both as the flag for nested and as the slot base: pass 0 fills slots 0 and
  // 1, pass 1 fills slots 2 and 3.
  for (int through_last = 0; through_last < 2; through_last++) {
    object *a = nested(through_last, &ignored);
    object *b = nested(through_last, &leaf);
    job->answers[2 * through_last] = tazu_tree_equal(a, b);
    // Changes b in place at its deepest cell, so the second comparison meets the same shape with
    // one different leaf. Only the case of the name differs, which tree equality must notice.
    setcar(leaf, make_symbol("END"));
    job->answers[2 * through_last + 1] = tazu_tree_equal(a, b);
  }
  object *a = long_list(&ignored);
  object *b = long_list(&leaf);
  job->answers[4] = tazu_tree_equal(a, b);
  setcar(leaf, make_string("y"));
  job->answers[5] = tazu_tree_equal(a, b);
}

}  // namespace

TEST(tree_equal, atoms_and_trees) {
  // Has to come before the table, because the rows store the value of T and tazu_init replaces it.
  tazu_init();
  object *op = make_opaque(nullptr);
  object *arr = make_array(1, 2);
  object *fn = function_object();
  // Tree equality goes by contents for conses and is strict about types: a symbol never equals a
  // string, unlike with equal. Arrays, opaques and functions match only themselves, even when they
  // hold the same words.
  struct row {
    const char *what;
    object *a, *b;
    object *expected;
  } rows[] = {
      {"NIL and NIL", NIL, NIL, T},
      {"NIL and the empty cons", NIL, cons(NIL, NIL), NIL},
      {"the empty cons and NIL", cons(NIL, NIL), NIL, NIL},
      {"two empty conses", cons(NIL, NIL), cons(NIL, NIL), T},
      {"symbols of one name", make_symbol("a"), make_symbol("a"), T},
      {"a symbol and an interned one", make_symbol("a"), intern("a"), T},
      {"symbols differing in case", make_symbol("a"), make_symbol("A"), NIL},
      {"a symbol and a string", make_symbol("a"), make_string("a"), NIL},
      {"a string and a symbol", make_string("a"), make_symbol("a"), NIL},
      {"strings of one text", make_string("b c"), make_string("b c"), T},
      {"a null text and the empty text", make_string(nullptr), make_string(""), T},
      {"a null name and the empty name", make_symbol(nullptr), make_symbol(""), T},
      {"equal integers", make_integer(-5), make_integer(-5), T},
      {"different integers", make_integer(5), make_integer(6), NIL},
      {"an integer and a string", make_integer(5), make_string("5"), NIL},
      {"an opaque and itself", op, op, T},
      {"two opaques", make_opaque(nullptr), make_opaque(nullptr), NIL},
      {"an array and itself", arr, arr, T},
      {"two arrays of the same words", make_array(1, 2), make_array(1, 2), NIL},
      {"a function and itself", fn, fn, T},
      {"two functions", function_object(), function_object(), NIL},
      {"an atom and a list", make_symbol("a"), rd("(a)"), NIL},
      {"the same tree", rd("(a (b \"c d\") 1 (()))"), rd("(a (b \"c d\") 1 (()))"), T},
      {"a different leaf", rd("(a (b \"c d\") 1)"), rd("(a (b \"c e\") 1)"), NIL},
      {"a shorter list", rd("(a b c)"), rd("(a b)"), NIL},
      {"a longer nested list", rd("((a b) c)"), rd("((a b c) c)"), NIL},
      {"(a NIL) and (a)", list(make_symbol("a"), NIL), cons(make_symbol("a"), cons(NIL, NIL)), NIL},
      {"dotted tails", cons(make_symbol("a"), make_symbol("b")),
       cons(make_symbol("a"), make_symbol("b")), T},
      {"a dotted and a proper list", cons(make_symbol("a"), make_symbol("b")), rd("(a b)"), NIL},
      {"a string and a symbol inside", rd("(a \"b\")"), rd("(a b)"), NIL},
      {"shared and unshared", doubling(3, "q"), doubling(3, "q"), T},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    object *got = T;
    // The capture must stay empty for two opaques or two arrays as well, where eql would report an
    // unknown type.
    std::string err = errors_of([&] { got = tazu_tree_equal(r.a, r.b); });
    EXPECT_STREQ(answer(got), answer(r.expected));
    EXPECT_EQ(err, "");
  }
}

// Each side has just 80 conses, but a walk that compared shared cells again each time it met them
// would take about 2^80 steps and never finish. The sides are built separately, so they are not
// one object at the top.
TEST(tree_equal, sharing_is_compared_in_time_proportional_to_the_cells) {
  tazu_init();
  // Each side unfolds to 2^80 leaves.
  EXPECT_EQ(tazu_tree_equal(doubling(80, "leaf"), doubling(80, "leaf")), T);
  EXPECT_EQ(tazu_tree_equal(doubling(80, "leaf"), doubling(80, "other")), NIL);
}

TEST(tree_equal, size_deep_and_long_structures_on_a_small_stack) {
  tazu_init();
  deep_job job{};
  // An assertion, since the slots checked below hold answers only if compare_deep has run.
  ASSERT_TRUE(run_on_small_stack(compare_deep, &job));
  const char *expected[] = {"T", "NIL", "T", "NIL", "T", "NIL"};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(answer(job.answers[i]), expected[i]) << i;
}
