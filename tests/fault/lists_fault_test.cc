// tests/fault/lists_fault_test.cc - the list operations, the symbol table
// and tree equality when memory runs out.  Each allocation a call makes is
// failed in turn: the call writes "out of memory" and nothing else, returns
// its fallback, leaves its arguments as they were, and the next call works.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "fault/fail_each.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

// Fails each allocation of op in turn: op must then give fallback, and
// intact() must hold after every call, failed or not.
template <typename R>
void survives(const char *what, const std::function<R()> &op, R fallback,
              const std::function<bool(R)> &works, const std::function<bool()> &intact) {
  fail_each_allocation<R>(
      what, op, fallback, [&](const R &r) { return works(r); }, intact);
}

std::string shown(object *o) {
  const char *s = strobj(o);
  return s ? s : "<null>";
}

bool always() { return true; }

// Mapping functions that allocate nothing themselves.
object *identity(object *o) { return o; }
object *second(object *, object *b) { return b; }

// (1 2 3 ...) of n INTEGERs.
object *numbers(int n) {
  object *l = NIL;
  for (int i = n; i > 0; i--) l = cons(make_integer(i), l);
  return l;
}

// A list nested depth levels through its first elements, (((... (x) ...) 1) 1).
object *nested(int depth) {
  object *o = cons(make_symbol("x"), NIL);
  for (int i = 0; i < depth; i++) o = cons(o, cons(make_integer(1), NIL));
  return o;
}

class lists_fault : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(tazu_init(), NIL); }
};

}  // namespace

TEST_F(lists_fault, copies_reversal_and_mapping_give_nil) {
  object *l = read_from_string("(a (b (c d)) \"e\" 4)");
  std::string before = shown(l);
  auto same = [&] { return shown(l) == before; };
  auto copy_of_l = [&](object *o) { return o != NIL && o != l && shown(o) == before; };
  survives<object *>(
      "copy_list", [&] { return copy_list(l); }, NIL, copy_of_l, same);
  survives<object *>(
      "copy_tree", [&] { return copy_tree(l); }, NIL, copy_of_l, same);
  survives<object *>(
      "reverse", [&] { return reverse(l); }, NIL,
      [](object *o) { return shown(o) == "(4 \"e\" (b (c d)) a)"; }, same);

  // Deep enough that the pending levels and the record of list heads grow
  // into collector memory.
  object *deep = nested(300);
  survives<object *>(
      "copy_tree deep", [&] { return copy_tree(deep); }, NIL,
      [&](object *o) { return o != deep && tazu_tree_equal(o, deep) == T; }, always);

  object *n = numbers(40);
  survives<object *>(
      "map1", [&] { return map1(identity, n); }, NIL,
      [&](object *o) { return o != n && tazu_tree_equal(o, n) == T; }, always);
  survives<object *>(
      "map2", [&] { return map2(second, n, n); }, NIL,
      [&](object *o) { return o != n && tazu_tree_equal(o, n) == T; }, always);
}

TEST_F(lists_fault, circular_copies_give_nil) {
  // A car cycle, copied by the walk that records the cells it is inside of.
  object *c = read_from_string("(a b c d e f g h i j k l m n o p)");
  setcar(cdr(c), c);
  survives<object *>(
      "copy_tree of a car cycle", [&] { return copy_tree(c); }, NIL,
      [&](object *o) { return o != c && tazu_tree_equal(o, c) == T; }, always);
}

TEST_F(lists_fault, push_and_conversions_leave_their_arguments_unchanged) {
  object *stack = read_from_string("(b c)");
  object *cell = cdr(stack);
  object *a = make_symbol("a");
  // A failed push changes nothing; a successful one is undone with pop.
  survives<object *>(
      "push", [&] { return push(a, stack); }, NIL,
      [&](object *o) { return o == stack && pop(stack) == a; },
      [&] { return shown(stack) == "(b c)" && cdr(stack) == cell; });

  // string_list_to_array empties its list only when it succeeds; the list
  // is made again after each call, outside the allocations counted.
  const char *text = "(x \"y\" 3 zz)";
  object *list = read_from_string(text);
  char **texts = nullptr;
  char **unset = reinterpret_cast<char **>(&list);  // a value no call stores
  int32_t last = 0;
  auto convert = [&] {
    texts = unset;
    last = string_list_to_array(list, &texts);
    return last;
  };
  auto unchanged_or_renewed = [&] {
    bool sound = last == -1 ? texts == unset && shown(list) == text : shown(list) == "()";
    list = read_from_string(text);
    return sound;
  };
  survives<int32_t>(
      "string_list_to_array", convert, -1,
      [&](int32_t n) {
        return n == 4 && strcmp(texts[0], "x") == 0 && strcmp(texts[1], "y") == 0 &&
               texts[2] == nullptr && strcmp(texts[3], "zz") == 0;
      },
      unchanged_or_renewed);

  const char *names[] = {"p", "q", "r"};
  for (const char *name : names) intern(name);  // only the cells are new
  survives<object *>(
      "symbol_list", [&] { return symbol_list(names, 3); }, NIL,
      [](object *o) { return shown(o) == "(p q r)"; }, always);
  survives<object *>(
      "string_list", [&] { return string_list(names, 3); }, NIL,
      [](object *o) { return shown(o) == "(\"p\" \"q\" \"r\")"; }, always);
}

TEST_F(lists_fault, sorting_gives_nil_and_sorts_nothing) {
  object *l = read_from_string("(c a b)");
  survives<object *>(
      "asort", [&] { return asort(l); }, NIL,
      [&](object *o) {
        bool sorted = o == l && shown(l) == "(a b c)";
        setcar(l, make_symbol("c"));  // unsorted again for the next call
        setcar(cdr(cdr(l)), make_symbol("a"));
        setcar(cdr(l), make_symbol("b"));
        return sorted;
      },
      [&] { return shown(l) == "(c b a)" || shown(l) == "(c a b)"; });
}

TEST_F(lists_fault, intern_enters_nothing_when_it_fails) {
  // Interning new names makes the namespaces and the index grow.
  int serial = 0;
  char name[32];
  auto fresh_intern = [&] {
    snprintf(name, sizeof name, "name-%d", serial);
    object *s = intern(name);
    if (s != NIL) serial++;
    return s;
  };
  auto table_sound = [&] {
    char other[32];
    for (int i = 0; i < serial; i++) {
      snprintf(other, sizeof other, "name-%d", i);
      object *s = lookup_symbol(
          other,
          reinterpret_cast<name_space *>(reinterpret_cast<void **>(default_environment->value)[0]));
      if (s == NIL || strcmp(symbol_string(s), other) != 0) return false;
    }
    return true;
  };
  for (int round = 0; round < 25; round++) {
    SCOPED_TRACE(round);
    survives<object *>(
        "intern", fresh_intern, NIL,
        [&](object *o) { return o != NIL && strcmp(symbol_string(o), name) == 0; }, table_sound);
  }
  // Every name entered once.
  snprintf(name, sizeof name, "name-%d", 0);
  EXPECT_EQ(intern(name), intern(name));
}

TEST_F(lists_fault, tree_equal_of_circular_structures_gives_nil) {
  object *a = read_from_string("(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20)");
  object *b = read_from_string("(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20)");
  setcdr(lastn(a, 1), a);
  setcdr(lastn(b, 1), b);
  survives<object *>(
      "tazu_tree_equal", [&] { return tazu_tree_equal(a, b); }, NIL,
      [](object *o) { return o == T; }, always);
}
