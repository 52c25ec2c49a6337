// tests/lists_test.cc - list construction and surgery: which cell comes
// back, which cells change, what an empty-cons head does, every message on
// atoms and dotted lists, and copies of lists nested a million deep run on
// a small stack.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>

#include "support/builders.h"
#include "support/capture.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

// A proper list of the space-separated names: "nil" stands for a NIL
// element and "()" for a fresh empty cons.
object *lst(const char *names) {
  object *head = NIL;
  object *tail = NIL;
  std::string all(names);
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(' ', at);
    if (end == std::string::npos) end = all.size();
    std::string word = all.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // Only these two words are special; other words become interned symbols, so tests can compare
    // elements by address. "a nil ()" gives a, NIL and a fresh empty cons.
    object *element = word == "nil" ? NIL : word == "()" ? empty_cons() : interned(word.c_str());
    object *cell = cons(element, NIL);
    if (tail == NIL)
      head = cell;
    else
      setcdr(tail, cell);
    tail = cell;
  }
  return head;
}

// The list of names with atom as the last cdr.
object *dotted(const char *names, object *atom) {
  object *l = lst(names);
  // names must hold at least one word, because the atom goes into the cdr of the last cell. The
  // list is still proper at this point, so lastn returns that cell.
  setcdr(lastn(l, 1), atom);
  return l;
}

std::string shown(object *o) {
  const char *s = stringobj(o);
  // stringobj may answer null, and a std::string must not be built from a null pointer.
  return s ? s : "<null>";
}

class lists : public testing::Test {
 protected:
  void SetUp() override { tazu_init(); }
};

}  // namespace

// ---- lastn, nconc, nthcdr ----

TEST_F(lists, lastn_finds_the_last_cell_or_element) {
  object *abc = lst("a b c");
  EXPECT_EQ(lastn(abc, 1), cdr(cdr(abc)));
  EXPECT_EQ(lastn(abc, 0), interned("c"));
  object *e = empty_cons();
  EXPECT_EQ(lastn(e, 1), e);
  EXPECT_EQ(lastn(e, 0), NIL);
  object *x = interned("x");
  object *r0 = x, *r1 = x, *r2 = x, *r3 = x, *r4 = x, *r5 = x;
  std::string err = errors_of([&] {
    // In (a . b) the walk goes one step beyond the last cell and ends on the atom, so 1 gives b
    // itself and not the cell that holds a.
    r0 = lastn(dotted("a", interned("b")), 1);
    r1 = lastn(dotted("a", interned("b")), 0);  // the walk ends on b: no car
    r2 = lastn(x, 1);
    r3 = lastn(x, 0);
    r4 = lastn(NIL, 1);
    r5 = lastn(NIL, 0);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(r0, interned("b"));
  EXPECT_EQ(r1, NIL);
  EXPECT_EQ(r2, x);
  EXPECT_EQ(r3, NIL);
  EXPECT_EQ(r4, NIL);
  EXPECT_EQ(r5, NIL);
  // The second argument chooses between the last cell (1) and the last element (0). Other values
  // are refused with NIL, and the sign decides which message appears.
  EXPECT_EQ(errors_of([&] { r0 = lastn(abc, 2); }), "2nd arg can only be 0 or 1 -- LASTN\n");
  EXPECT_EQ(r0, NIL);
  EXPECT_EQ(errors_of([&] { r0 = lastn(abc, -1); }), "2nd arg cannot be negative -- LASTN\n");
  EXPECT_EQ(r0, NIL);
  EXPECT_EQ(errors_of([&] { r0 = lastn(abc, INT32_MIN); }),
            "2nd arg cannot be negative -- LASTN\n");
}

TEST_F(lists, nconc_links_the_tail_to_the_last_cell) {
  object *a = lst("a");
  object *b = lst("b");
  EXPECT_EQ(nconc(a, b), a);
  EXPECT_EQ(shown(a), "(a b)");
  EXPECT_EQ(cdr(a), b);  // linked, not copied

  object *one = lst("a");
  EXPECT_EQ(nconc(one, NIL), one);
  EXPECT_EQ(shown(one), "(a)");
  EXPECT_EQ(nconc(one, make_integer(5)), one);
  EXPECT_EQ(shown(one), "(a . 5)");
  object *two = lst("a");
  object *e = empty_cons();
  nconc(two, e);
  EXPECT_EQ(cdr(two), e);
  EXPECT_EQ(length(two), 2);  // one more element, NIL

  object *pair = dotted("a", interned("b"));
  object *r = NIL;
  // The append ends up where lastn does, on the atom b, whose cdr cannot be set. nconc still
  // returns its first argument, which stays unchanged.
  EXPECT_EQ(errors_of([&] { r = nconc(pair, lst("c")); }), "cannot set CDR of SYMBOL\n");
  EXPECT_EQ(r, pair);
  EXPECT_EQ(shown(pair), "(a . b)");
}

TEST_F(lists, nconc_onto_an_empty_cons_fills_the_head) {
  object *e = empty_cons();
  object *tail = lst("a b");
  object *second = cdr(tail);
  // The head takes over the car and cdr of the tail's first cell instead of linking to that cell.
  // e keeps its address, so whoever holds e sees the new elements, while the tail's first cell
  // stays separate from e.
  EXPECT_EQ(nconc(e, tail), e);
  EXPECT_EQ(shown(e), "(a b)");
  EXPECT_EQ(cdr(e), second);        // shares the tail's later cells
  EXPECT_EQ(shown(tail), "(a b)");  // whose first cell is left as it was
  EXPECT_EQ(cdr(tail), second);

  object *stays = empty_cons();
  EXPECT_EQ(nconc(stays, NIL), stays);
  EXPECT_EQ(nullp(stays), T);
  EXPECT_EQ(nconc(stays, empty_cons()), stays);
  EXPECT_EQ(nullp(stays), T);
}

TEST_F(lists, nconc_reports_what_it_cannot_append_to) {
  struct {
    object *list, *tail;
    const char *message;
  } const cases[] = {
      {NIL, lst("a"), "cannot NCONC with NIL\n"},
      {make_integer(3), lst("a"), "cannot NCONC with INTEGER\n"},
      {make_string("s"), NIL, "cannot NCONC with STRING\n"},
      // An empty head has no cell of an atom tail to take over.
      {empty_cons(), make_integer(5), "cannot NCONC with INTEGER\n"},
      {empty_cons(), interned("z"), "cannot NCONC with SYMBOL\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    // Starting from T shows that the NIL checked below comes from the call.
    object *r = T;
    EXPECT_EQ(errors_of([&] { r = nconc(c.list, c.tail); }), c.message);
    EXPECT_EQ(r, NIL);
    if (consp(c.list) == T) {
      EXPECT_EQ(nullp(c.list), T);  // unchanged
    }
  }
}

TEST_F(lists, nthcdr_steps_down) {
  object *ab = lst("a b");
  object *x = interned("x");
  EXPECT_EQ(nthcdr(0, x), x);
  EXPECT_EQ(nthcdr(0, ab), ab);
  EXPECT_EQ(nthcdr(1, ab), cdr(ab));
  EXPECT_EQ(nthcdr(2, ab), NIL);
  EXPECT_EQ(nthcdr(5, ab), NIL);
  EXPECT_EQ(nthcdr(-1, ab), NIL);
  EXPECT_EQ(nthcdr(INT32_MIN, ab), NIL);
  EXPECT_EQ(nthcdr(3, NIL), NIL);
  object *pair = dotted("a", interned("b"));
  EXPECT_EQ(nthcdr(1, pair), interned("b"));
  object *r = T;
  EXPECT_EQ(errors_of([&] { r = nthcdr(2, pair); }), "cannot take CDR of SYMBOL b\n");
  EXPECT_EQ(r, NIL);
}

// ---- reversing, length, flatp ----

TEST_F(lists, nreverse_returns_the_former_last_cell) {
  object *abc = lst("a b c");
  object *last = lastn(abc, 1);
  // The cells are relinked in place, so the old head abc ends up as the last cell. A caller has to
  // go on with the returned cell, as abc now shows only (a).
  object *r = nreverse(abc);
  EXPECT_EQ(r, last);
  EXPECT_EQ(shown(r), "(c b a)");
  EXPECT_EQ(shown(abc), "(a)");
  object *one = lst("a");
  EXPECT_EQ(nreverse(one), one);
  object *e = empty_cons();
  EXPECT_EQ(nreverse(e), e);
  EXPECT_EQ(nullp(e), T);
  object *x = interned("x");
  EXPECT_EQ(nreverse(x), x);
  EXPECT_EQ(nreverse(NIL), NIL);
}

TEST_F(lists, nreverse_of_a_dotted_list_stops_on_the_atom) {
  object *l = dotted("a b", interned("c"));
  object *b_cell = cdr(l);
  object *r = NIL;
  // The walk takes c for a third cell. Its cdr is reported and read as NIL, so c becomes the
  // result, but its own cdr cannot be set to link back. The reversed part (b a) is reached through
  // b_cell instead.
  EXPECT_EQ(errors_of([&] { r = nreverse(l); }),
            "cannot take CDR of SYMBOL c\ncannot set CDR of SYMBOL\n");
  EXPECT_EQ(r, interned("c"));
  EXPECT_EQ(shown(b_cell), "(b a)");
  EXPECT_EQ(shown(l), "(a)");
}

TEST_F(lists, reverse_makes_a_fresh_list) {
  object *abc = lst("a b c");
  object *r = reverse(abc);
  EXPECT_EQ(shown(r), "(c b a)");
  EXPECT_EQ(shown(abc), "(a b c)");
  EXPECT_NE(lastn(r, 1), abc);
  object *e = empty_cons();
  object *re = reverse(e);
  EXPECT_NE(re, e);
  EXPECT_EQ(nullp(re), T);
  EXPECT_EQ(consp(re), T);
  object *s = make_string("abc");
  // An atom comes back as it is; the characters of a string are not reversed.
  EXPECT_EQ(reverse(s), s);
  EXPECT_EQ(reverse(NIL), NIL);
  object *pair = dotted("a", interned("b"));
  // car of b reports and gives NIL, which counts as a second element, so (a . b) reverses to (NIL
  // a).
  EXPECT_EQ(errors_of([&] { r = reverse(pair); }),
            "cannot take CAR of SYMBOL b\ncannot take CDR of SYMBOL b\n");
  EXPECT_EQ(shown(r), "(NIL a)");
}

TEST_F(lists, length_counts_cells_or_bytes) {
  // A lone cell with a NIL car is the empty cons, so (NIL) has length 0 while (NIL NIL) has 2.
  // Strings count their bytes, a tail atom is not counted, and an integer or symbol gives 0.
  struct {
    object *o;
    int32_t expected;
    const char *what;
  } const cases[] = {
      {NIL, 0, "NIL"},
      {make_string("abc"), 3, "string"},
      {make_string(""), 0, "empty string"},
      {make_string(nullptr), 0, "string without text"},
      {empty_cons(), 0, "empty cons"},
      {lst("nil"), 0, "a single NIL"},
      {lst("nil nil"), 2, "two NILs"},
      {lst("a b c"), 3, "proper list"},
      {dotted("a b", interned("c")), 2, "dotted list"},
      {lst("a ()"), 2, "empty cons as element"},
      {make_integer(12), 0, "integer"},
      {interned("abc"), 0, "symbol"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t n = -1;
    EXPECT_EQ(errors_of([&] { n = length(c.o); }), "");
    EXPECT_EQ(n, c.expected);
  }
}

TEST_F(lists, flatp_looks_for_list_elements) {
  struct {
    object *o;
    object *expected;
    const char *what;
  } const cases[] = {
      {NIL, NIL, "NIL"},
      {interned("a"), NIL, "atom"},
      {lst("a nil b"), T, "NIL elements are atoms"},
      {cons(interned("a"), cons(lst("b"), NIL)), NIL, "nested list"},
      {empty_cons(), T, "empty cons"},
      {lst("a ()"), NIL, "empty cons element"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flatp(c.o), c.expected);
  }
  object *r = NIL;
  // The atom 5 is visited as one more cell. Its NIL car is no list, so the answer is still T after
  // the two messages.
  EXPECT_EQ(errors_of([&] { r = flatp(dotted("a", make_integer(5))); }),
            "cannot take CAR of INTEGER 5\ncannot take CDR of INTEGER 5\n");
  EXPECT_EQ(r, T);
}

// ---- stacks and queues on one head cell ----

TEST_F(lists, push_and_dequeue_make_a_queue_in_one_head) {
  // push adds at the front and dequeue takes from the back, so items leave in the order they came.
  // q stays the head cell throughout, even when the queue runs empty, so its address can be kept.
  object *q = empty_cons();
  std::string err = errors_of([&] {
    EXPECT_EQ(push(interned("a"), q), q);
    EXPECT_EQ(cdr(q), NIL);  // the empty head took the item, no new cell
    EXPECT_EQ(push(interned("b"), q), q);
    EXPECT_EQ(shown(q), "(b a)");
    EXPECT_EQ(dequeue(q), interned("a"));
    EXPECT_EQ(shown(q), "(b)");
    EXPECT_EQ(dequeue(q), interned("b"));
    EXPECT_EQ(nullp(q), T);
    EXPECT_EQ(consp(q), T);
    EXPECT_EQ(dequeue(q), NIL);
    EXPECT_EQ(push(interned("c"), q), q);
    EXPECT_EQ(shown(q), "(c)");
  });
  EXPECT_EQ(err, "");
}

TEST_F(lists, push_and_pop_keep_the_head_cell) {
  object *l = lst("a b");
  object *second = cdr(l);
  // The head cell receives x, and a new cell behind it takes over the old first element and the
  // link to second.
  EXPECT_EQ(push(interned("x"), l), l);
  EXPECT_EQ(shown(l), "(x a b)");
  EXPECT_EQ(cdr(cdr(l)), second);  // one new cell, for the old first element
  EXPECT_EQ(pop(l), interned("x"));
  EXPECT_EQ(shown(l), "(a b)");
  EXPECT_EQ(cdr(l), second);
  push(interned("y"), l);
  object *unlinked = cdr(l);
  // pop moves the car and cdr of the next cell into the head and so bypasses that cell. The cell
  // itself is not altered, which is why unlinked still shows (a b).
  EXPECT_EQ(pop(l), interned("y"));
  EXPECT_EQ(shown(unlinked), "(a b)");  // the unlinked cell keeps the old rest
  EXPECT_EQ(pop(l), interned("a"));
  EXPECT_EQ(shown(l), "(b)");
  EXPECT_EQ(pop(l), interned("b"));
  EXPECT_EQ(nullp(l), T);
  EXPECT_EQ(consp(l), T);
  EXPECT_EQ(pop(l), NIL);
  EXPECT_EQ(nullp(l), T);
}

TEST_F(lists, push_overwrites_a_nil_first_element) {
  object *l = lst("a");
  push(NIL, l);
  EXPECT_EQ(shown(l), "(NIL a)");
  object *cell = cdr(l);
  // A NIL car marks the head as vacant for push, so x replaces it and no cell is added. The NIL
  // pushed just before is lost this way.
  push(interned("x"), l);
  EXPECT_EQ(shown(l), "(x a)");
  EXPECT_EQ(cdr(l), cell);
  object *holes = lst("nil nil b");
  push(interned("y"), holes);
  EXPECT_EQ(shown(holes), "(y NIL b)");
}

TEST_F(lists, push_reports_its_target_in_printed_form) {
  // The target is shown as the printer writes it: a string keeps its quotes, and a symbol without
  // a name leaves two spaces in a row.
  struct {
    object *target;
    const char *message;
  } const cases[] = {
      {NIL, "Target NIL not a cons -- PUSH\n"},
      {interned("foo"), "Target foo not a cons -- PUSH\n"},
      {make_string("s t"), "Target \"s t\" not a cons -- PUSH\n"},
      {make_integer(-4), "Target -4 not a cons -- PUSH\n"},
      {make_symbol(nullptr), "Target  not a cons -- PUSH\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    object *r = T;
    EXPECT_EQ(errors_of([&] { r = push(interned("a"), c.target); }), c.message);
    EXPECT_EQ(r, NIL);
  }
}

TEST_F(lists, pop_answers_nil_silently_for_non_lists) {
  object *r = T;
  EXPECT_EQ(errors_of([&] { r = pop(NIL); }), "");
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(errors_of([&] { r = pop(make_integer(1)); }), "");
  EXPECT_EQ(r, NIL);
  object *pair = dotted("a", interned("b"));
  // pop tries to move the next cell into the head, but b is an atom. car and cdr report and both
  // give NIL, so the head becomes the empty cons and b is dropped.
  EXPECT_EQ(errors_of([&] { r = pop(pair); }),
            "cannot take CAR of SYMBOL b\ncannot take CDR of SYMBOL b\n");
  EXPECT_EQ(r, interned("a"));
  EXPECT_EQ(nullp(pair), T);
}

TEST_F(lists, dequeue_takes_from_the_back) {
  object *abc = lst("a b c");
  object *b_cell = cdr(abc);
  EXPECT_EQ(dequeue(abc), interned("c"));
  EXPECT_EQ(shown(abc), "(a b)");
  EXPECT_EQ(cdr(b_cell), NIL);
  object *one = lst("a");
  EXPECT_EQ(dequeue(one), interned("a"));
  EXPECT_EQ(nullp(one), T);
  // A NIL element at the back is dequeued like any other.
  object *tail_nil = lst("a nil");
  EXPECT_EQ(dequeue(tail_nil), NIL);
  EXPECT_EQ(shown(tail_nil), "(a)");
  // A list whose first element is NIL counts as empty.
  object *front_nil = lst("nil a");
  // The answer is the same NIL as for the dequeued NIL element above, so the return value alone
  // does not tell an empty queue from such an element.
  EXPECT_EQ(dequeue(front_nil), NIL);
  EXPECT_EQ(shown(front_nil), "(NIL a)");
}

TEST_F(lists, dequeue_reports_bad_queues_and_changes_nothing) {
  struct {
    object *queue;
    const char *message;
    const char *after;
  } const cases[] = {
      {NIL, "cannot DEQUEUE from NIL\n", "NIL"},
      {make_integer(2), "cannot DEQUEUE from INTEGER\n", "2"},
      {dotted("a b", interned("c")), "cannot DEQUEUE from dotted list\n", "(a b . c)"},
      {dotted("a", make_integer(1)), "cannot DEQUEUE from dotted list\n", "(a . 1)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    object *r = T;
    EXPECT_EQ(errors_of([&] { r = dequeue(c.queue); }), c.message);
    EXPECT_EQ(r, NIL);
    EXPECT_EQ(shown(c.queue), c.after);
  }
}

// ---- copying ----

TEST_F(lists, copy_list_copies_the_top_level_only) {
  object *inner = lst("b c");
  object *l = cons(interned("a"), cons(inner, interned("d")));
  object *c = copy_list(l);
  EXPECT_EQ(shown(c), "(a (b c))");  // the tail atom is dropped
  EXPECT_NE(c, l);
  EXPECT_NE(cdr(c), cdr(l));
  // copy_list shares nested lists with the original, so a change inside inner shows in both.
  // copy_tree below gives the nested list new cells and shares only the atoms.
  EXPECT_EQ(car(cdr(c)), inner);
  EXPECT_EQ(shown(l), "(a (b c) . d)");

  object *t = copy_tree(l);
  EXPECT_EQ(shown(t), "(a (b c))");
  EXPECT_NE(car(cdr(t)), inner);
  EXPECT_EQ(car(t), interned("a"));
  EXPECT_EQ(car(car(cdr(t))), interned("b"));

  // Both functions have the same signature, so one loop covers them. An atom as argument gives
  // NIL, and not the atom itself as with reverse.
  for (object *(*copy)(object *) : {copy_list, copy_tree}) {
    EXPECT_EQ(copy(NIL), NIL);
    EXPECT_EQ(copy(make_string("abc")), NIL);
    EXPECT_EQ(copy(interned("a")), NIL);
    object *e = empty_cons();
    object *ce = copy(e);
    EXPECT_NE(ce, e);
    EXPECT_EQ(nullp(ce), T);
    EXPECT_EQ(consp(ce), T);
  }
}

TEST_F(lists, copy_tree_drops_tail_atoms_at_every_level) {
  // ((a . x) (b (c . y) . z) () d . w)
  object *ca = dotted("a", interned("x"));
  object *cc = dotted("c", interned("y"));
  object *cb = cons(interned("b"), cons(cc, interned("z")));
  object *e = empty_cons();
  object *l = cons(ca, cons(cb, cons(e, cons(interned("d"), interned("w")))));
  object *t = NIL;
  // The tail atoms x, y, z and w all vanish without a message, so the copy does not apply car or
  // cdr to them.
  EXPECT_EQ(errors_of([&] { t = copy_tree(l); }), "");
  EXPECT_EQ(shown(t), "((a) (b (c)) () d)");
  EXPECT_NE(car(nthcdr(2, t)), e);  // the empty cons is copied too
  EXPECT_EQ(shown(l), "((a . x) (b (c . y) . z) () d . w)");
}

namespace {

// The copy by its definition, one call per nested list.
object *reference_copy(object *l) {
  if (consp(l) != T) return NIL;
  object *head = NIL, *tail = NIL;
  for (object *at = l; consp(at) == T; at = cdr(at)) {
    object *element = car(at);
    // Recursion can be used here because random_tree nests at most six levels of lists below the
    // top one.
    if (consp(element) == T) element = reference_copy(element);
    object *cell = cons(element, NIL);
    if (tail == NIL)
      head = cell;
    else
      setcdr(tail, cell);
    tail = cell;
  }
  return head;
}

// Same shape and same atoms, with no cell of the original reused.
bool same_tree(object *a, object *b, object *original) {
  // Atoms are compared by address, which works because both copies take them over from the same
  // tree.
  if (consp(a) != T) return a == b;
  if (consp(b) != T || b == original) return false;
  // The original is followed in step, so that each copied cell can be checked against its
  // counterpart. Where the original has an atom, as at the tail of (a . x), NIL is passed on
  // instead of applying car or cdr to it.
  return same_tree(car(a), car(b), consp(original) == T ? car(original) : NIL) &&
         same_tree(cdr(a), cdr(b), consp(original) == T ? cdr(original) : NIL);
}

object *random_tree(std::mt19937 &rng, int depth) {
  int n = static_cast<int>(rng() % 5);
  object *l = NIL;
  for (int i = 0; i < n; i++) {
    // Kinds 1 and 2 nest until depth 6, where they fall through to integers, and this ends the
    // recursion. A nested call may draw n = 0 and so give another NIL.
    unsigned kind = rng() % 6;
    object *element = kind == 0               ? NIL
                      : kind < 3 && depth < 6 ? random_tree(rng, depth + 1)
                      : kind == 3             ? empty_cons()
                                              : make_integer(static_cast<int32_t>(rng() % 100));
    l = cons(element, l);
  }
  if (l != NIL && rng() % 3 == 0) setcdr(lastn(l, 1), interned("tail"));
  return l;
}

}  // namespace

TEST_F(lists, copy_tree_matches_its_definition_on_random_trees) {
  // The fixed seed produces the same sequence on every run, so a failing tree can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 300; i++) {
    object *tree = random_tree(rng, 0);
    object *expected = reference_copy(tree);
    object *copied = copy_tree(tree);
    SCOPED_TRACE(shown(tree));
    EXPECT_EQ(shown(copied), shown(expected));
    EXPECT_TRUE(same_tree(expected, copied, tree));
  }
}

// ---- long and deep lists on a 64 KiB stack ----

namespace {

// A copy with one stack frame per level could not finish: 65536 bytes shared by a million levels
// leave less than a tenth of a byte for each.
constexpr int32_t kDeep = 1000000;

// The fields start at values that fail the checks, so a job that does not get to its end cannot
// pass.
struct deep_result {
  int32_t depth = -1;        // levels found in the copy
  bool sound = false;        // the expected shape, no cell of the original
  bool shared_leaf = false;  // the innermost atom is the original's
};

// Walks a copy of a list nested through its first elements, with trailing
// element y at each level when trailing is set.
void check_deep(object *original, object *copy, object *leaf, bool trailing, deep_result *r) {
  r->sound = true;
  r->depth = 0;
  // This is a loop because it runs on the small stack too. It ends at the innermost cell, whose
  // car is the atom leaf.
  while (consp(copy) == T && consp(car(copy)) == T) {
    if (copy == original) r->sound = false;
    if (trailing && (length(copy) != 2 || car(cdr(copy)) != intern("y"))) r->sound = false;
    if (!trailing && cdr(copy) != NIL) r->sound = false;
    copy = car(copy);
    original = car(original);
    r->depth++;
  }
  r->shared_leaf = consp(copy) == T && copy != original && car(copy) == leaf;
}

struct deep_job {
  bool trailing;
  deep_result result;
};

void copy_deep_list(void *p) {
  deep_job *job = static_cast<deep_job *>(p);
  object *leaf = intern("leaf");
  object *y = intern("y");
  object *l = cons(leaf, NIL);
  // Each pass puts the list so far into the car of a new cell: (leaf) becomes ((leaf)), or ((leaf)
  // y) with trailing set. After kDeep passes check_deep has kDeep levels to count.
  for (int32_t i = 0; i < kDeep; i++) l = cons(l, job->trailing ? cons(y, NIL) : NIL);
  object *copy = copy_tree(l);
  GC_gcollect();
  check_deep(l, copy, leaf, job->trailing, &job->result);
}

struct long_job {
  int32_t length = -1, reversed_length = -1, copied_length = -1;
  bool reversed_in_order = false, nreversed_in_order = false;
};

void work_on_long_list(void *p) {
  long_job *job = static_cast<long_job *>(p);
  object *l = empty_cons();
  // The first push fills the empty cons and adds no cell, so the length is kDeep and not kDeep +
  // 1.
  for (int32_t i = 0; i < kDeep; i++) push(make_integer(i), l);  // (kDeep-1 ... 0)
  job->length = length(l);
  object *r = reverse(l);
  job->reversed_length = length(r);
  job->copied_length = length(copy_tree(l));
  object *n = nreverse(copy_list(l));
  job->reversed_in_order = true;
  job->nreversed_in_order = true;
  // l runs from kDeep-1 down to 0, so position i of both reversed lists has to hold i.
  for (int32_t i = 0; i < kDeep; i++, r = cdr(r), n = cdr(n)) {
    if (integer(car(r)) != i) job->reversed_in_order = false;
    if (integer(car(n)) != i) job->nreversed_in_order = false;
  }
}

}  // namespace

TEST_F(lists, size_copy_tree_of_a_million_nested_levels_on_a_small_stack) {
  // With the trailing element the copy has to come back to each outer level for the y behind the
  // nested list; without it nothing follows the nested list.
  for (bool trailing : {false, true}) {
    SCOPED_TRACE(trailing ? "nested with a trailing element" : "nested alone");
    deep_job job{trailing, {}};
    ASSERT_TRUE(run_on_small_stack(copy_deep_list, &job));
    EXPECT_EQ(job.result.depth, kDeep);
    EXPECT_TRUE(job.result.sound);
    EXPECT_TRUE(job.result.shared_leaf);
  }
}

TEST_F(lists, size_long_lists_on_a_small_stack) {
  long_job job;
  ASSERT_TRUE(run_on_small_stack(work_on_long_list, &job));
  EXPECT_EQ(job.length, kDeep);
  EXPECT_EQ(job.reversed_length, kDeep);
  EXPECT_EQ(job.copied_length, kDeep);
  EXPECT_TRUE(job.reversed_in_order);
  EXPECT_TRUE(job.nreversed_in_order);
}

// ---- dotted lists and atoms ----
// The header's rule: a tail atom x (or an atom given as the list) is taken
// as one more cell, seen through the accessors and their messages.

namespace {

int by_name(const void *a, const void *b) {
  const char *x = cstring(*static_cast<object *const *>(a));
  const char *y = cstring(*static_cast<object *const *>(b));
  // strcmp must not be given a null pointer, so a missing text is compared as the empty one.
  return strcmp(x ? x : "", y ? y : "");
}

}  // namespace

TEST_F(lists, dotted_lists_and_atoms_are_walked_as_the_accessors_see_them) {
  const char *car_cdr = "cannot take CAR of SYMBOL x\ncannot take CDR of SYMBOL x\n";
  struct Row {
    const char *what;
    object *(*op)(object *list);  // given a fresh (a b . x), or the atom x
    bool on_atom;
    const char *result;  // tazu_write of the result, "<NIL>" for NIL
    const char *err;
    const char *left;  // tazu_write of the argument afterwards
  };
  // In the first row, car of x gives NIL, and tazu_write prints that NIL element as (). In the row
  // for member of NIL the same NIL car counts as a match, so x is returned before its cdr is asked
  // for.
  const Row rows[] = {
      {"reverse", reverse, false, "(() b a)", car_cdr, "(a b . x)"},
      {"reverse of an atom", reverse, true, "x", "", "x"},
      {"nreverse", nreverse, false, "x", "cannot take CDR of SYMBOL x\ncannot set CDR of SYMBOL\n",
       "(a)"},
      {"nreverse of an atom", nreverse, true, "x", "", "x"},
      {"copy_list", copy_list, false, "(a b)", "", "(a b . x)"},
      {"copy_list of an atom", copy_list, true, "<NIL>", "", "x"},
      {"copy_tree", copy_tree, false, "(a b)", "", "(a b . x)"},
      {"copy_tree of an atom", copy_tree, true, "<NIL>", "", "x"},
      {"member of NIL", [](object *l) { return member(NIL, l); }, false, "x",
       "cannot take CAR of SYMBOL x\n", "(a b . x)"},
      {"member of b", [](object *l) { return member(interned("b"), l); }, false, "(b . x)", "",
       "(a b . x)"},
      {"member in an atom", [](object *l) { return member(interned("x"), l); }, true, "<NIL>",
       car_cdr, "x"},
      {"nthcdr onto the tail", [](object *l) { return nthcdr(2, l); }, false, "x", "", "(a b . x)"},
      {"nthcdr beyond the tail", [](object *l) { return nthcdr(3, l); }, false, "<NIL>",
       "cannot take CDR of SYMBOL x\n", "(a b . x)"},
      {"nthcdr 0 of an atom", [](object *l) { return nthcdr(0, l); }, true, "x", "", "x"},
      {"fnsort of an atom", [](object *l) { return fnsort(l, by_name); }, true, "x",
       "cannot take CAR of SYMBOL x\ncannot take CDR of SYMBOL x\ncannot set CAR of SYMBOL\n"
       "cannot take CDR of SYMBOL x\n",
       "x"},
      {"pop", pop, false, "a", "", "(b . x)"},
      {"pop of an atom", pop, true, "<NIL>", "", "x"},
      {"pop of NIL", [](object *) { return pop(NIL); }, true, "<NIL>", "", "x"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The argument is built anew for each row, because operations such as nreverse and pop change
    // it.
    object *arg = r.on_atom ? interned("x") : dotted("a b", interned("x"));
    object *result = T;
    EXPECT_EQ(errors_of([&] { result = r.op(arg); }), r.err);
    // A NIL element is printed as (), so a NIL result gets its own marker to keep it apart from an
    // empty cons.
    EXPECT_EQ(result == NIL ? std::string("<NIL>") : text(tazu_write(result)), r.result);
    EXPECT_EQ(text(tazu_write(arg)), r.left);
  }

  // Sorting a dotted list sorts its cells and keeps the tail.
  object *l = dotted("b a", interned("x"));
  // As with an atom given alone, x is met once while the cars are read and once while they are
  // set. Only a and b change places.
  std::string err = errors_of([&] { EXPECT_EQ(asort(l), l); });
  EXPECT_EQ(err,
            "cannot take CAR of SYMBOL x\ncannot take CDR of SYMBOL x\ncannot set CAR of SYMBOL\n"
            "cannot take CDR of SYMBOL x\n");
  EXPECT_EQ(text(tazu_write(l)), "(a b . x)");
  // pop of a pair with an atom tail leaves the empty cons.
  object *pair = dotted("a", interned("x"));
  EXPECT_EQ(errors_of([&] { EXPECT_EQ(pop(pair), interned("a")); }), car_cdr);
  EXPECT_EQ(nullp(pair), T);
}
