// core/equality.cc - the equality predicates eq, eql and equal, and the
// comparisons of an object's text with a host text.
// Memory: tazu_tree_equal keeps its pending levels in a walk_stack and,
// on structures with cycles or much sharing, its classes of equal cells in a
// pointer_set (walk.h); nothing else here allocates, except the text of a
// message.
#include "tazu.h"

#include <string.h>

#include "layout.h"
#include "messages.h"
#include "walk.h"

namespace {

// Folds the letters A to Z only; every other byte, those above 127
// included, is returned unchanged.
inline int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Byte-for-byte comparison of two stored texts; null counts as "".
inline bool same_text(object *a, object *b) {
  return strcmp(or_empty(text_of(a)), or_empty(text_of(b))) == 0;
}

}  // namespace

// ---- equality predicates ----

object *eq(object *a, object *b) {
  if (a == b) return T;
  if (a == NIL || b == NIL) return NIL;
  if (a->type != b->type) return NIL;
  switch (a->type) {
    case SYMBOL:
    case STRING:
    case CONS:
    case FUNCTION: return NIL;  // distinct objects of these types are never the same
    case INTEGER: return truth(int_value(a) == int_value(b));
    default: return tazu_error(msg_eql_unknown, a->type);
  }
}

object *eql(object *a, object *b) {
  if (eq(a, b) != NIL) return T;
  if (a == NIL || b == NIL) return NIL;
  if (is_text_type(a) && a->type == b->type) return truth(same_text(a, b));
  return NIL;
}

object *equal(object *a, object *b) {
  if (eql(a, b) != NIL) return T;
  if (a == NIL || b == NIL) return NIL;
  // Two texts of the same type were already compared by eql.
  if (is_text_type(a) && is_text_type(b) && a->type != b->type) return truth(same_text(a, b));
  return NIL;
}

// ---- text comparison ----

int32_t cstring_equal(object *o, const char *text) {
  if (!is_text_type(o)) return text == nullptr;
  if (text == nullptr || text[0] == '\0') return 0;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(or_empty(text_of(o)));
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  for (;; s++, t++) {
    if (*s == '\0' || *t == '\0') return *s == *t;
    if (ascii_lower(*s) != ascii_lower(*t)) return 0;
  }
}

int32_t cstring_equal_substr(object *o, const char *text, int32_t n) {
  if (!is_text_type(o)) return text == nullptr;
  if (n <= 0) return 1;
  if (text == nullptr) return 0;
  return strncmp(or_empty(text_of(o)), text, static_cast<size_t>(n)) == 0;
}

// ---- tree equality ----

namespace {

// The atoms' rule of tree_equal, and whether two objects need a walk:
// 1 equal, 0 different, -1 two different CONSes.
inline int compare_shallow(object *a, object *b) {
  if (a == b) return 1;
  if (a == NIL || b == NIL || a->type != b->type) return 0;
  switch (a->type) {
    case SYMBOL:
    case STRING: return same_text(a, b);
    case INTEGER: return int_value(a) == int_value(b);
    case CONS: return -1;
    default: return 0;  // any other atom equals only itself
  }
}

// The cells taken to be equal so far, as classes of a union-find whose
// links are the values of a pointer_set (a cell absent from it is the
// representative of its class).  Every union stands for one pair of cells
// compared, so that the walk that records them ends after at most as many
// pairs as the two structures have cells, whatever their cycles.
class equal_classes {
 public:
  // 1 when a and b were already in one class, 0 when they are now (their
  // children still to compare), -1 when memory ran out.
  int join(object *a, object *b) {
    object *ra = root(a), *rb = root(b);
    if (ra == rb) return 1;
    return links_.add(ra, rb) == pointer_set::no_memory ? -1 : 0;
  }

 private:
  object *root(object *c) {
    for (;;) {
      object *up = links_.find(c);
      if (up == NIL) return c;
      object *above = links_.find(up);
      if (above == NIL) return up;
      links_.set(c, above);  // path halving
      c = above;
    }
  }
  pointer_set links_;
};

// A level of the walk: the pair of cells it stands on and the cycle check
// of the first structure's cdr chain there.
struct equal_level {
  object *a;
  object *b;
  cycle_check check;
};

// Steps the walk takes before it records every pair: only structure shared
// within each side makes it take more steps than there are cells.
constexpr size_t unrecorded_steps = size_t{1} << 24;

}  // namespace

// Iterative.  The walk goes down the cars and along the cdrs of both
// structures in step, keeping a level for every car it went down into.
// It first records nothing: a level's cdr chain that comes back on itself
// (the cycle check on the first structure), a list head met twice among
// the open levels (checked when their count doubles), or a very long walk
// make it record from then on every pair of cells it compares; a pair
// already taken to be equal is not compared again.  That compares two
// circular structures as the infinite trees they unfold to.
object *tazu_tree_equal(object *a, object *b) {
  int r = compare_shallow(a, b);
  if (r >= 0) return truth(r == 1);
  walk_stack<equal_level, 16> levels;
  equal_classes classes;
  bool recording = false;
  size_t steps = 0;
  size_t next_check = 16;
  object *root = a;
  cycle_check check(a);
  for (;;) {
    // (a, b): two different CONSes, to compare.
    int cars = compare_shallow(car_of(a), car_of(b));
    if (cars == 0) return NIL;
    int cdrs = compare_shallow(cdr_of(a), cdr_of(b));
    if (cdrs == 0) return NIL;
    if (!recording && ++steps > unrecorded_steps) recording = true;
    if (cars < 0 && recording) {
      cars = classes.join(car_of(a), car_of(b));
      if (cars < 0) return NIL;
      cars = cars == 1 ? 1 : -1;
    }
    if (cars < 0) {
      // Down into the cars; this level waits.
      if (!levels.push(equal_level{a, b, check})) return NIL;
      a = car_of(a);
      b = car_of(b);
      check = cycle_check(a);
      if (!recording && levels.size() >= next_check) {
        next_check *= 2;
        auto head_at = [&](size_t i) { return i == 0 ? root : car_of(levels[i - 1].a); };
        switch (find_repeat(levels.size() + 1, head_at)) {
          case repeat::none: break;
          case repeat::found: recording = true; break;
          case repeat::no_memory: return NIL;
        }
      }
      continue;
    }
    // Along the cdrs, or back up to a waiting level.
    for (;;) {
      if (cdrs < 0) {
        object *na = cdr_of(a), *nb = cdr_of(b);
        if (!recording && check.returns(na)) recording = true;
        int joined = recording ? classes.join(na, nb) : 0;
        if (joined < 0) return NIL;
        if (joined == 0) {
          a = na;
          b = nb;
          break;
        }
      }
      if (levels.empty()) return T;
      equal_level up = levels.pop();
      a = up.a;
      b = up.b;
      check = up.check;
      cdrs = compare_shallow(cdr_of(a), cdr_of(b));  // known not to be 0
    }
  }
}
