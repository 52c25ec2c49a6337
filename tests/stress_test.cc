// tests/stress_test.cc - collector pressure: reading, printing, interning,
// sorting, mapping, conversion, copying and formatting over large-ish
// structures, with collections forced between the steps (and, in a
// TAZU_GC_STRESS build, every few hundred allocations inside them), then
// every result checked against what the test computed on its own.  An
// object pointer kept where the collector cannot see it shows up here as a
// freed, reused object.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/builders.h"
#include "tazu.h"

namespace {

// A TAZU_GC_STRESS build (its flag reaches the tests too) collects every
// few hundred allocations, each collection marking the whole live heap:
// there the structures are smaller, and still see thousands of
// collections while they are built.
#ifdef TAZU_GC_STRESS
constexpr bool kStressBuild = true;
#else
constexpr bool kStressBuild = false;
#endif

// Collects, then makes garbage that reuses what was freed.
void churn() {
  GC_gcollect();
  for (int i = 0; i < 2000; i++) cons(make_integer(i), make_string("garbage text"));
  GC_gcollect();
}

// Object slots in scanning collector memory.
object **slots(size_t n) { return static_cast<object **>(GC_MALLOC(n * sizeof(object *))); }

// Forms of the reader's notation and their quoted printed form: symbols,
// strings with a space, integers and lists of them, where the last element
// of a list may be quoted.
struct form_maker {
  std::mt19937 rng{20261223};

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  void atom(std::string &in, std::string &out) {
    switch (pick(3)) {
      case 0: {
        std::string s = "s" + std::to_string(pick(100000));
        in += s;
        out += s;
        break;
      }
      case 1: {
        std::string s = "\"t" + std::to_string(pick(1000)) + " u\"";
        in += s;
        out += s;
        break;
      }
      default: {
        std::string s = std::to_string(pick(2000000) - 1000000);
        in += s;
        out += s;
      }
    }
  }

  void form(int depth, std::string &in, std::string &out) {
    if (depth == 0 || pick(3) == 0) return atom(in, out);
    int n = 1 + pick(5);
    in += "(";
    out += "(";
    for (int i = 0; i < n; i++) {
      if (i) in += " ", out += " ";
      if (i == n - 1 && i > 0 && pick(4) == 0) {
        in += "'";
        out += "(quote ";
        form(depth - 1, in, out);
        out += ")";
      } else {
        form(depth - 1, in, out);
      }
    }
    in += ")";
    out += ")";
  }
};

}  // namespace

TEST(stress, read_structures_survive_collections) {
  form_maker m;
  std::string in, out = "(";
  const int forms = kStressBuild ? 1000 : 4000;
  for (int i = 0; i < forms; i++) {
    if (i) out += " ";
    m.form(6, in, out);
    in += i % 7 ? " " : "\n";
  }
  out += ")";
  object *all = read_list_from_string(in.c_str());
  churn();
  ASSERT_EQ(length(all), forms);
  EXPECT_TRUE(text(strobj(all)) == out);

  // Keep only the first element of each list read (an atom lives in its
  // cell's block): the lists go, the atoms must stay whole.
  object **firsts = slots(forms);
  std::vector<std::string> expected(forms);
  size_t kept = 0;
  for (object *c = all; c != NIL; c = cdr(c)) {
    object *e = car(c);
    if (consp(e) == T && consp(car(e)) == NIL) {
      expected[kept] = text(strobj(car(e)));
      firsts[kept++] = car(e);
    }
  }
  all = NIL;
  for (int i = 0; i < 3; i++) {
    churn();
    read_list_from_string(in.c_str());  // the same shapes again, as garbage
  }
  size_t intact = 0;
  for (size_t i = 0; i < kept; i++) intact += text(strobj(firsts[i])) == expected[i];
  EXPECT_EQ(intact, kept);

  // 3000 levels, each list's first element read before the levels inside
  // it: while those are read, only the reader holds the outer lists.
  std::string deep;
  for (int i = 0; i < 3000; i++) deep += "(a" + std::to_string(i) + " ";
  deep += "x" + std::string(3000, ')');
  object *nested = read_from_string(deep.c_str());
  churn();
  EXPECT_TRUE(text(strobj(nested)) == deep);
}

TEST(stress, printed_texts_and_format_results_survive) {
  form_maker m;
  std::string in, out;
  m.form(kStressBuild ? 10 : 12, in, out);
  object *o = read_from_string(in.c_str());
  // The texts are collector memory too: their pointers go in scanned slots.
  const char **texts = static_cast<const char **>(GC_MALLOC(20 * sizeof(char *)));
  for (int i = 0; i < 20; i++) {
    texts[i] = i % 2 ? strobj(o) : format("~S|~D~P", o, make_integer(i), make_integer(i));
    churn();
  }
  o = NIL;
  churn();
  for (int i = 0; i < 20; i++) {
    std::string want = i % 2 ? out : out + "|" + std::to_string(i) + (i == 1 ? "" : "s");
    EXPECT_TRUE(text(texts[i]) == want) << i;
  }
}

TEST(stress, interned_symbols_stay_the_same_objects) {
  const int n = 20000;
  name_space *ns0 = reinterpret_cast<name_space **>(default_environment->value)[0];
  // Held by the symbol table alone, then looked up again.
  for (int i = 0; i < n; i++) intern(("held-by-the-table-" + std::to_string(i)).c_str());
  int32_t count = ns0->count;
  churn();
  int kept = 0;
  for (int i = 0; i < n; i++) {
    std::string name = "held-by-the-table-" + std::to_string(i);
    kept += text(symbol_string(intern(name.c_str()))) == name;
  }
  EXPECT_EQ(kept, n);
  EXPECT_EQ(ns0->count, count);  // every name was found, none entered twice

  object **first = slots(n);
  for (int i = 0; i < n; i++) {
    first[i] = intern(("name-" + std::to_string(i)).c_str());
    if (i % 5000 == 0) churn();
  }
  churn();
  int same = 0, found = 0, named = 0;
  for (int i = 0; i < n; i++) {
    std::string name = "name-" + std::to_string(i);
    same += intern(name.c_str()) == first[i];
    found += lookup_symbol(name.c_str(), ns0) == first[i];
    named += text(symbol_string(first[i])) == name;
  }
  EXPECT_EQ(same, n);
  EXPECT_EQ(found, n);
  EXPECT_EQ(named, n);
}

namespace {

// A comparator that allocates on every call, so that collections run in
// the middle of the sort.
int by_printed_form(const void *a, const void *b) {
  const char *x = format("~S", *static_cast<object *const *>(a));
  const char *y = format("~S", *static_cast<object *const *>(b));
  return strcmp(x, y);
}

object *names_list(const std::vector<std::string> &names, bool strings) {
  object *l = NIL;
  for (size_t i = names.size(); i-- > 0;)
    l = cons(strings && i % 2 ? make_string(names[i].c_str()) : make_symbol(names[i].c_str()), l);
  return l;
}

}  // namespace

TEST(stress, sorted_lists_hold_every_element) {
  std::mt19937 rng(7);
  std::vector<std::string> names(30000);
  for (std::string &s : names) s = "k" + std::to_string(rng() % 1000000);

  object *l = names_list(names, true);
  churn();
  EXPECT_EQ(asort(l), l);
  churn();
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  size_t i = 0, right = 0;
  for (object *c = l; c != NIL; c = cdr(c), i++)
    right += i < sorted.size() && text(cstring(car(c))) == sorted[i];
  EXPECT_EQ(right, names.size());

  // Symbols only, ordered by a comparator that allocates.
  std::vector<std::string> few(names.begin(), names.begin() + 3000);
  object *s = names_list(few, false);
  fnsort(s, by_printed_form);
  churn();
  std::sort(few.begin(), few.end());
  i = right = 0;
  for (object *c = s; c != NIL; c = cdr(c), i++) right += text(symbol_string(car(c))) == few[i];
  EXPECT_EQ(right, few.size());
}

namespace {

object *successor_list(object *o) {
  return cons(make_integer(integer(o) + 1), make_string("tail"));
}
object *sum_text(object *a, object *b) {
  return make_string(std::to_string(integer(a) + integer(b)).c_str());
}

}  // namespace

TEST(stress, mapped_results_survive) {
  const int n = kStressBuild ? 30000 : 50000;
  object *l = NIL;
  for (int i = n; i-- > 0;) l = cons(make_integer(i), l);
  object *m1 = map1(successor_list, l);
  churn();
  object *m2 = map2(sum_text, l, l);
  churn();
  int right1 = 0, right2 = 0, i = 0;
  for (object *c = m1, *d = m2; c != NIL; c = cdr(c), d = cdr(d), i++) {
    object *e = car(c);
    right1 += integer(car(e)) == i + 1 && text(cstring(cdr(e))) == "tail";
    right2 += text(cstring(car(d))) == std::to_string(2 * i);
  }
  EXPECT_EQ(i, n);
  EXPECT_EQ(right1, n);
  EXPECT_EQ(right2, n);
}

TEST(stress, conversions_keep_their_texts) {
  const int n = 20000;
  object *l = NIL;
  for (int i = n; i-- > 0;) l = cons(make_string(("text " + std::to_string(i)).c_str()), l);
  char **texts = nullptr;
  ASSERT_EQ(string_list_to_array(l, &texts), n);
  l = NIL;
  churn();
  int right = 0;
  for (int i = 0; i < n; i++) right += text(texts[i]) == "text " + std::to_string(i);
  EXPECT_EQ(right, n);

  object *syms = symbol_list(const_cast<const char *const *>(texts), n);
  object *strs = string_list(const_cast<const char *const *>(texts), n);
  texts = nullptr;
  churn();
  int right_syms = 0, right_strs = 0, i = 0;
  for (object *a = syms, *b = strs; a != NIL; a = cdr(a), b = cdr(b), i++) {
    std::string want = "text " + std::to_string(i);
    right_syms += text(symbol_string(car(a))) == want && intern(want.c_str()) == car(a);
    right_strs += text(cstring(car(b))) == want;
  }
  EXPECT_EQ(right_syms, n);
  EXPECT_EQ(right_strs, n);
}

TEST(stress, copies_outlive_their_originals) {
  form_maker m;
  std::string in, out = "(";
  for (int i = 0; i < (kStressBuild ? 600 : 2000); i++) {
    if (i) in += " ", out += " ";
    m.form(6, in, out);
  }
  out += ")";
  object *original = read_list_from_string(in.c_str());
  object *tree = copy_tree(original);
  object *top = copy_list(original);
  object *back = reverse(original);
  object *ring = copy_list(original);
  setcdr(lastn(ring, 1), ring);
  object *ring_copy = copy_tree(ring);  // taken once around
  original = ring = NIL;
  churn();
  EXPECT_TRUE(text(strobj(tree)) == out);
  EXPECT_TRUE(text(strobj(top)) == out);
  EXPECT_TRUE(text(strobj(ring_copy)) == out);
  EXPECT_TRUE(text(strobj(nreverse(back))) == out);

  // Nested 3000 deep with an element after each level: the pending levels
  // of the copy leave the C stack for collector memory.
  std::string deep = std::string(3000, '(') + "x";
  for (int i = 0; i < 3000; i++) deep += " y" + std::to_string(i) + ")";
  object *nested = read_from_string(deep.c_str());
  object *nested_copy = copy_tree(nested);
  nested = NIL;
  churn();
  EXPECT_TRUE(text(strobj(nested_copy)) == deep);
}

TEST(stress, token_arrays_keep_their_texts_across_calls) {
  token *array = nullptr;
  int32_t count = 0, capacity = 0, state = idle;
  std::string expected;
  for (int i = 0; i < 3000; i++) {
    std::string n = std::to_string(i);
    std::string piece = "(w" + n + " \"s " + n + "\" " + n + ")\n";
    tokenise(&array, &count, &capacity, piece.c_str(), static_cast<int32_t>(piece.size()), &state);
    expected += "(|w" + n + "|\"s " + n + "\"|" + n + "|)|";
    if (i % 500 == 0) churn();
  }
  churn();
  std::string got;
  for (int32_t i = 0; i < count; i++) got += std::string(token_str(array[i])) + "|";
  EXPECT_TRUE(got == expected) << got.substr(0, 80);
  object *read = construct_sexp(array, count);
  array = nullptr;
  churn();
  EXPECT_EQ(length(read), 3000);
  EXPECT_EQ(text(strobj(car(lastn(read, 1)))), "(w2999 \"s 2999\" 2999)");
}
