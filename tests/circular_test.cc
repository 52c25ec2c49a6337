// tests/circular_test.cc - every list walk on lists whose cdr chain comes
// back on itself (made with setcdr): each finishes, writes no message, and
// takes the list once around, as the list of its distinct cells ending at
// the cell that closes the cycle.  copy_tree also meets car cycles, and
// tree equality compares circular structures as the trees they unfold to.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "support/builders.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

// The cells of a ring: lead cells before the cycle, then cycle cells whose
// last cdr leads back to the first of them.  Cell i holds the INTEGER i.
// The cell array is scanning collector memory, so it keeps the cells alive
// whatever the operations do to the links.
struct ring {
  object **cells;
  size_t n;
  size_t lead;
  object *head() const { return cells[0]; }
  object *cell(size_t i) const { return cells[i]; }
};

ring make_ring(size_t lead, size_t cycle) {
  size_t n = lead + cycle;
  object **cells = static_cast<object **>(GC_MALLOC(n * sizeof(object *)));
  for (size_t i = 0; i < n; i++) cells[i] = cons(num(static_cast<int32_t>(i)), NIL);
  for (size_t i = 0; i + 1 < n; i++) setcdr(cells[i], cells[i + 1]);
  setcdr(cells[n - 1], cells[lead]);
  return ring{cells, n, lead};
}

// A ring of the space-separated symbol names, the last cdr leading back to
// cell `back`.
object *symbol_ring(const char *names, size_t back) {
  object *head = NIL, *last = NIL, *target = NIL;
  std::string all(names);
  size_t at = 0, i = 0;
  while (at < all.size()) {
    size_t end = all.find(' ', at);
    if (end == std::string::npos) end = all.size();
    object *cell = cons(sym(all.substr(at, end - at).c_str()), NIL);
    if (last == NIL)
      head = cell;
    else
      setcdr(last, cell);
    if (i++ == back) target = cell;
    last = cell;
    at = end + 1;
  }
  setcdr(last, target);
  return head;
}

// The INTEGERs of a list that must be proper, as "0 1 2"; "<not proper>"
// when it is not (at most limit cells are looked at).
std::string integers(object *l, size_t limit = 100000) {
  std::string s;
  for (size_t i = 0; l != NIL; i++, l = cdr(l)) {
    if (i == limit || consp(l) == NIL) return "<not proper>";
    if (!s.empty()) s += " ";
    s += std::to_string(integer(car(l)));
  }
  return s;
}

std::string counting(size_t from, size_t to, int step = 1) {
  std::string s;
  for (size_t i = from; i != to; i += step) {
    if (!s.empty()) s += " ";
    s += std::to_string(i);
  }
  return s;
}

// True when no cell of the first list is one of the ring's cells.
bool fresh_cells(object *l, const ring &r) {
  for (; consp(l) == T; l = cdr(l))
    for (size_t i = 0; i < r.n; i++)
      if (l == r.cell(i)) return false;
  return true;
}

// The cycle is where it was: every cell still leads to the next, the last
// back to the first cell of the cycle.
bool intact(const ring &r) {
  for (size_t i = 0; i + 1 < r.n; i++)
    if (cdr(r.cell(i)) != r.cell(i + 1)) return false;
  return cdr(r.cell(r.n - 1)) == r.cell(r.lead);
}

size_t calls;
object *counted(object *o) {
  calls++;
  return o;
}
object *counted_pair(object *a, object *) {
  calls++;
  return a;
}

int descending(const void *a, const void *b) {
  int32_t x = integer(*static_cast<object *const *>(a));
  int32_t y = integer(*static_cast<object *const *>(b));
  return (x < y) - (x > y);
}

struct shape {
  size_t lead, cycle;
};

// Small rings, and rings whose sizes sit on either side of the powers of
// two at which the cycle check moves its kept cell.
const shape kShapes[] = {{0, 1},   {0, 2},   {0, 3},   {1, 1},   {2, 3},       {3, 2},   {5, 8},
                         {63, 65}, {64, 64}, {100, 1}, {1, 100}, {1000, 1024}, {1023, 1}};

std::string name_of(const shape &s) {
  return std::to_string(s.lead) + " lead cells, cycle of " + std::to_string(s.cycle);
}

}  // namespace

// ---- the walks that only read ----

TEST(circular, reading_walks_take_the_list_once_around) {
  for (const shape &s : kShapes) {
    SCOPED_TRACE(name_of(s));
    ring r = make_ring(s.lead, s.cycle);
    object *l = r.head();
    size_t n = r.n;
    std::string err = errors_of([&] {
      EXPECT_EQ(length(l), static_cast<int32_t>(n));
      EXPECT_EQ(lastn(l, 1), r.cell(n - 1));
      EXPECT_EQ(integer(lastn(l, 0)), static_cast<int32_t>(n - 1));
      EXPECT_EQ(flatp(l), T);
      EXPECT_EQ(member(num(static_cast<int32_t>(n - 1)), l), r.cell(n - 1));
      EXPECT_EQ(member(num(-1), l), NIL);
      EXPECT_EQ(member(NIL, l), NIL);
      EXPECT_EQ(member_str("x", l), NIL);
      EXPECT_EQ(keyword_value_is(l, ":absent", "x"), NIL);
    });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(intact(r));
  }
}

TEST(circular, nthcdr_goes_round_the_cycle_and_negative_counts_give_nil) {
  for (const shape &s : kShapes) {
    SCOPED_TRACE(name_of(s));
    ring r = make_ring(s.lead, s.cycle);
    // The cell count steps on, by walking the cells one by one.
    auto stepped = [&](size_t count) {
      size_t i = 0;
      while (count-- > 0) i = i + 1 == r.n ? r.lead : i + 1;
      return r.cell(i);
    };
    for (size_t count : {size_t{0}, r.n - 1, r.n, r.n + 1, 3 * r.n + 7})
      EXPECT_EQ(nthcdr(static_cast<int32_t>(count), r.head()), stepped(count)) << count;
    size_t big = 2147483647;
    size_t expected = big < r.n ? big : s.lead + (big - s.lead) % s.cycle;
    EXPECT_EQ(nthcdr(2147483647, r.head()), r.cell(expected));
    EXPECT_EQ(nthcdr(-1, r.head()), NIL);
    EXPECT_EQ(nthcdr(-2147483647 - 1, r.head()), NIL);
  }
}

TEST(circular, member_compares_each_cell_once_when_eql_reports) {
  // Two different OPAQUE objects make eql write a message: each of the
  // five cells is compared exactly once.
  object *ops = NIL;
  for (int i = 0; i < 5; i++) ops = cons(make_opaque(nullptr), ops);
  setcdr(lastn(ops, 1), cdr(cdr(ops)));
  object *found = ops;
  std::string err = errors_of([&] { found = member(make_opaque(nullptr), ops); });
  EXPECT_EQ(found, NIL);
  std::string line = "unknown type 8 -- EQL\n";
  EXPECT_EQ(err, line + line + line + line + line);
}

// ---- the walks that build ----

TEST(circular, building_walks_make_proper_lists_of_the_cells_once_around) {
  for (const shape &s : kShapes) {
    SCOPED_TRACE(name_of(s));
    ring r = make_ring(s.lead, s.cycle);
    object *l = r.head();
    size_t n = r.n;
    object *reversed = NIL, *copied = NIL, *tree = NIL, *mapped = NIL, *mapped2 = NIL;
    std::string err = errors_of([&] {
      reversed = reverse(l);
      copied = copy_list(l);
      tree = copy_tree(l);
      calls = 0;
      mapped = map1(counted, l);
      EXPECT_EQ(calls, n);
      calls = 0;
      mapped2 = map2(counted_pair, l, l);
      EXPECT_EQ(calls, n);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(integers(reversed), counting(n - 1, size_t(-1), -1));
    EXPECT_EQ(integers(copied), counting(0, n));
    EXPECT_EQ(integers(tree), counting(0, n));
    EXPECT_EQ(integers(mapped), counting(0, n));
    EXPECT_EQ(integers(mapped2), counting(0, n));
    for (object *o : {reversed, copied, tree, mapped, mapped2}) EXPECT_TRUE(fresh_cells(o, r));
    EXPECT_TRUE(intact(r));
  }
}

TEST(circular, map2_stops_when_either_list_comes_back) {
  ring three = make_ring(0, 3);
  ring five = make_ring(2, 3);
  object *proper = copy_list(make_ring(0, 10).head());  // 0 .. 9
  calls = 0;
  EXPECT_EQ(integers(map2(counted_pair, three.head(), five.head())), "0 1 2");
  EXPECT_EQ(integers(map2(counted_pair, five.head(), three.head())), "0 1 2");
  EXPECT_EQ(integers(map2(counted_pair, proper, five.head())), "0 1 2 3 4");
  EXPECT_EQ(integers(map2(counted_pair, five.head(), proper)), "0 1 2 3 4");
  EXPECT_EQ(calls, 16u);
}

// ---- the walks that change the list ----

TEST(circular, changing_walks_treat_the_closing_cell_as_the_last) {
  for (const shape &s : kShapes) {
    SCOPED_TRACE(name_of(s));
    size_t n = s.lead + s.cycle;
    std::string err = errors_of([&] {
      // nreverse: the same cells, reversed, the old head last.
      ring r = make_ring(s.lead, s.cycle);
      object *nr = nreverse(r.head());
      EXPECT_EQ(nr, r.cell(n - 1));
      EXPECT_EQ(integers(nr), counting(n - 1, size_t(-1), -1));
      EXPECT_EQ(cdr(r.head()), NIL);
      bool same_cells = true;
      object *c = nr;
      for (size_t i = n; i-- > 0; c = cdr(c)) same_cells = same_cells && c == r.cell(i);
      EXPECT_TRUE(same_cells);

      // dequeue: the closing cell's element leaves, which opens the cycle.
      ring q = make_ring(s.lead, s.cycle);
      EXPECT_EQ(integer(dequeue(q.head())), static_cast<int32_t>(n - 1));
      if (n == 1)
        EXPECT_EQ(nullp(q.head()), T);  // the head became the empty cons
      else
        EXPECT_EQ(integers(q.head()), counting(0, n - 1));

      // nconc: the tail is linked after the closing cell.
      ring a = make_ring(s.lead, s.cycle);
      EXPECT_EQ(nconc(a.head(), cons(num(-1), NIL)), a.head());
      EXPECT_EQ(integers(a.head()), counting(0, n) + " -1");
      ring b = make_ring(s.lead, s.cycle);
      nconc(b.head(), NIL);
      EXPECT_EQ(integers(b.head()), counting(0, n));

      // fnsort: the cars of the cells once around are sorted in place and
      // the cycle stays.
      ring f = make_ring(s.lead, s.cycle);
      EXPECT_EQ(fnsort(f.head(), descending), f.head());
      EXPECT_TRUE(intact(f));
      bool sorted = true;
      for (size_t i = 0; i < n; i++)
        sorted = sorted && integer(car(f.cell(i))) == static_cast<int32_t>(n - 1 - i);
      EXPECT_TRUE(sorted);
    });
    EXPECT_EQ(err, "");
  }
}

TEST(circular, dequeue_empties_a_ring_one_element_at_a_time) {
  object *q = symbol_ring("a b c", 1);  // a, then a ring of b c
  std::string got;
  for (int i = 0; i < 4; i++) {
    object *e = dequeue(q);
    got += e == NIL ? "NIL" : symbol_string(e);
    got += " ";
  }
  EXPECT_EQ(got, "c b a NIL ");
  EXPECT_EQ(nullp(q), T);
}

TEST(circular, pop_drains_a_ring_through_its_head) {
  object *q = symbol_ring("a b c", 0);
  std::string got;
  for (int i = 0; i < 4; i++) {
    object *e = pop(q);
    got += e == NIL ? "NIL" : symbol_string(e);
    got += " ";
  }
  EXPECT_EQ(got, "a b c NIL ");
  EXPECT_EQ(car(q), NIL);
  EXPECT_EQ(cdr(q), NIL);
  // A cycle past the head stays whole: its elements come round again.
  object *r = symbol_ring("x y z", 1);
  got.clear();
  for (int i = 0; i < 5; i++) got += std::string(symbol_string(pop(r))) + " ";
  EXPECT_EQ(got, "x y z y z ");
}

TEST(circular, asort_and_string_list_to_array_on_a_ring) {
  object *l = symbol_ring("c a d b", 0);
  object *third = cdr(cdr(l));
  EXPECT_EQ(asort(l), l);
  EXPECT_STREQ(stringobj(l), "(a b c d . #<CYCLE>)");
  EXPECT_EQ(cdr(cdr(l)), third);

  object *r = symbol_ring("x y z w", 2);
  char **texts = nullptr;
  std::string err = errors_of([&] { EXPECT_EQ(string_list_to_array(r, &texts), 4); });
  EXPECT_EQ(err, "");
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts[0], "x");
  EXPECT_STREQ(texts[1], "y");
  EXPECT_STREQ(texts[2], "z");
  EXPECT_STREQ(texts[3], "w");
  EXPECT_EQ(car(r), NIL);
  EXPECT_EQ(cdr(r), NIL);  // the head is the empty cons
}

// ---- copy_tree and car cycles ----

TEST(circular, copy_tree_links_car_cycles_to_the_copy) {
  struct case_ {
    const char *name;
    object *(*make)();
    const char *printed;  // of the original and of the copy
  };
  const case_ cases[] = {
      {"a list that holds itself",
       [] {
         object *x = cons(sym("a"), cons(NIL, NIL));
         setcar(cdr(x), x);
         return x;
       },
       "(a #<CYCLE>)"},
      {"a cell that is its own car",
       [] {
         object *x = cons(NIL, NIL);
         setcar(x, x);
         return x;
       },
       "(#<CYCLE>)"},
      {"an element that is a later cell of its own list",
       [] {
         object *x = cons(sym("a"), cons(sym("b"), cons(NIL, NIL)));
         setcar(cdr(cdr(x)), cdr(x));
         return x;
       },
       "(a b #<CYCLE>)"},
      {"a nested list that holds the outer one",
       [] {
         object *inner = cons(sym("b"), cons(NIL, NIL));
         object *x = cons(sym("a"), cons(inner, cons(sym("c"), NIL)));
         setcar(cdr(inner), x);
         return x;
       },
       "(a (b #<CYCLE>) c)"},
      {"a car cycle and a cdr cycle",
       [] {
         object *x = cons(sym("a"), cons(NIL, NIL));
         setcar(cdr(x), x);
         setcdr(cdr(x), x);
         return x;
       },
       "(a #<CYCLE> . #<CYCLE>)"},
  };
  for (const case_ &c : cases) {
    SCOPED_TRACE(c.name);
    object *original = c.make();
    EXPECT_STREQ(stringobj(original), c.printed);
    object *copy = copy_tree(original);
    ASSERT_NE(copy, NIL);
    EXPECT_NE(copy, original);
    // The copy's cdr chains end; its car cycles lead into the copy.
    if (strcmp(c.name, "a car cycle and a cdr cycle") == 0) {
      EXPECT_STREQ(stringobj(copy), "(a #<CYCLE>)");
      EXPECT_EQ(car(cdr(copy)), copy);
    } else {
      EXPECT_STREQ(stringobj(copy), c.printed);
    }
  }
  // The links go to the copy's cells, never to the original's.
  object *x = cons(sym("a"), cons(sym("b"), cons(NIL, NIL)));
  setcar(cdr(cdr(x)), cdr(x));
  object *copy = copy_tree(x);
  EXPECT_EQ(car(cdr(cdr(copy))), cdr(copy));
}

TEST(circular, copy_tree_copies_nested_rings_once_around) {
  // (p <ring b c> q), the ring of b and c holding a list (d).
  object *ring_bc = symbol_ring("b c", 0);
  setcar(cdr(ring_bc), cons(sym("d"), NIL));
  object *x = cons(sym("p"), cons(ring_bc, cons(sym("q"), NIL)));
  EXPECT_STREQ(stringobj(x), "(p (b (d) . #<CYCLE>) q)");
  object *copy = copy_tree(x);
  EXPECT_STREQ(stringobj(copy), "(p (b (d)) q)");
  EXPECT_NE(car(cdr(copy)), ring_bc);
  EXPECT_NE(car(cdr(car(cdr(copy)))), car(cdr(ring_bc)));

  // A nested list whose cdr chain runs on into the outer list: its cells
  // are copied as part of the nested list, up to the element that leads
  // back into it.
  object *inner = cons(sym("b"), cons(sym("c"), NIL));
  object *outer = cons(sym("a"), cons(inner, NIL));
  setcdr(cdr(inner), outer);
  EXPECT_STREQ(stringobj(outer), "(a (b c . #<CYCLE>))");
  EXPECT_STREQ(stringobj(copy_tree(outer)), "(a (b c a #<CYCLE>))");
}

TEST(circular, copy_tree_finds_a_cycle_below_deep_nesting) {
  // 2000 levels, the innermost holding the outermost, next to a long flat
  // tail so that the nesting does not run through last elements only.
  object *root = cons(NIL, cons(sym("t"), NIL));
  object *cur = root;
  for (int i = 0; i < 2000; i++) {
    object *next = cons(NIL, cons(sym("t"), NIL));
    setcar(cur, next);
    cur = next;
  }
  setcar(cur, root);
  object *copy = copy_tree(root);
  object *c = copy;
  int depth = 0;
  while (depth <= 2001 && car(c) != copy) {
    c = car(c);
    depth++;
  }
  EXPECT_EQ(depth, 2000);
  EXPECT_EQ(car(c), copy);
  EXPECT_EQ(length(c), 2);
}

// ---- tree equality ----

TEST(circular, tree_equal_compares_the_trees_they_unfold_to) {
  tazu_init();
  object *ab = symbol_ring("a b", 0);
  // x = (x): a list that is its own first element; y = ((y)).
  object *x = cons(NIL, NIL);
  setcar(x, x);
  object *y = cons(cons(NIL, NIL), NIL);
  setcar(car(y), y);
  // (a <itself>) and (a (a <itself>)).
  auto pair = [](object *first) { return cons(first, cons(NIL, NIL)); };
  object *p = pair(sym("a"));
  setcar(cdr(p), p);
  object *q = pair(sym("a"));
  setcar(cdr(q), pair(sym("a")));
  setcar(cdr(car(cdr(q))), q);
  object *r = pair(sym("b"));
  setcar(cdr(r), r);
  struct row {
    const char *what;
    object *a, *b;
    object *expected;
  } rows[] = {
      {"a ring and itself", ab, ab, T},
      {"(a . itself) and a ring of a a", symbol_ring("a", 0), symbol_ring("a a", 0), T},
      {"rings of a b and a b a b", symbol_ring("a b", 0), symbol_ring("a b a b", 0), T},
      {"rings of a b and a b a", symbol_ring("a b", 0), symbol_ring("a b a", 0), NIL},
      {"a ring of a b and one of b a", symbol_ring("a b", 0), symbol_ring("b a", 0), NIL},
      {"z a b then a b, and z then a ring of a b", symbol_ring("z a b a b", 1),
       symbol_ring("z a b", 1), T},
      {"a ring and a proper list", ab, read_from_string("(a b a b a b)"), NIL},
      {"a proper list and a ring", read_from_string("(a b a b a b)"), ab, NIL},
      {"car cycles (x) and ((y))", x, y, T},
      {"(a itself) and (a (a itself))", p, q, T},
      {"(a itself) and (b itself)", p, r, NIL},
      {"a car cycle and a cdr cycle", x, symbol_ring("a", 0), NIL},
  };
  for (const row &row : rows) {
    SCOPED_TRACE(row.what);
    object *got = NIL;
    std::string err = errors_of([&] { got = tazu_tree_equal(row.a, row.b); });
    EXPECT_EQ(got, row.expected);
    EXPECT_EQ(err, "");
  }
  // Every kind of ring is tree-equal to itself and to a copy of its cells
  // closed the same way.
  for (const shape &s : kShapes) {
    SCOPED_TRACE(name_of(s));
    ring one = make_ring(s.lead, s.cycle), two = make_ring(s.lead, s.cycle);
    EXPECT_EQ(tazu_tree_equal(one.head(), one.head()), T);
    EXPECT_EQ(tazu_tree_equal(one.head(), two.head()), T);
    setcar(two.cell(two.n - 1), num(-1));
    EXPECT_EQ(tazu_tree_equal(one.head(), two.head()), NIL);
  }
}
