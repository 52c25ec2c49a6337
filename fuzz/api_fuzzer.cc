// fuzz/api_fuzzer.cc - sequences of calls from every exported family over
// a pool of objects: NIL, the empty cons, atoms of every type, host-made
// objects of odd type codes, proper, dotted, nested and circular lists.
// Each input byte picks an operation, then its operands (pool slots) and
// numbers; results go back into the pool.  The checks are the invariants
// that hold whatever the operands.
#include <algorithm>
#include <string>

#include "fuzz_support.h"

namespace {

// fill_pool places 35 fixed items and fills the other 13 slots with integers from the input. Both
// operand and keep reduce a byte modulo this count.
constexpr size_t kPool = 48;
// This also sizes the array in check_to_array, so a list that passes short_list fits there.
// Without the limit, repeated nconc calls could double a list again and again.
constexpr int32_t kLongest = 2000;      // lists longer than this are not copied or mapped
// Shared sublists make an expanded tree far larger than the cells it holds, so print and copy_tree
// operations measure their operand with expands_within first.
constexpr size_t kPrintBudget = 20000;  // cells a printed or copied tree may expand to
constexpr int kMaxOps = 200;

// ---- bounded expansion ----
// The cells and atoms a walk that enters every car and cdr, but no cell it
// is already inside of, would visit: what printing and copy_tree cost.

class cell_set {
 public:
  // The slot count must be a power of two, because every probe wraps with & mask_. Doubling in
  // grow keeps it so.
  cell_set() { reset(64); }
  // A tombstone matches neither test, so the probe passes over it. The loop ends because add keeps
  // at least half of the slots null.
  bool contains(object *c) const {
    for (size_t i = home(c);; i = (i + 1) & mask_) {
      if (slots_[i] == c) return true;
      if (slots_[i] == nullptr) return false;
    }
  }
  // The caller must know that c is absent: the probe stops at the first null or tombstone and
  // never looks for an equal key further on. expands_within asks contains first, and grow adds
  // distinct keys to an empty table.
  void add(object *c) {
    // With 64 slots, the 32nd entry still fits (32 * 2 is not above 64), while the next one gives
    // 66 and doubles the table to 128.
    if ((used_ + 1) * 2 > mask_ + 1) grow();
    size_t i = home(c);
    while (slots_[i] != nullptr && slots_[i] != tomb()) i = (i + 1) & mask_;
    slots_[i] = c;
    used_++;
  }
  void remove(object *c) {
    for (size_t i = home(c);; i = (i + 1) & mask_) {
      if (slots_[i] == nullptr) return;
      if (slots_[i] == c) {
        // Storing null here would cut the probe sequence, and a key that had been placed past this
        // slot would no longer be found.
        slots_[i] = tomb();
        return;
      }
    }
  }

 private:
  // Address 1 is neither null nor the address of an aligned object, so it cannot be confused with
  // a free slot or a key.
  static object *tomb() { return reinterpret_cast<object *>(uintptr_t{1}); }
  size_t home(object *c) const {
    // Aligned pointers share their low bits, and the low bits of the product depend on those
    // alone. The shift takes the index from higher bits, where the multiplication has mixed in the
    // rest of the address.
    uintptr_t x = reinterpret_cast<uintptr_t>(c) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(x >> 20) & mask_;
  }
  void reset(size_t n) {
    // GC_MALLOC returns cleared memory, so every slot starts out null, which is what the probes
    // take as free.
    slots_ = static_cast<object **>(GC_MALLOC(n * sizeof(object *)));
    mask_ = n - 1;
    used_ = 0;
  }
  // Rebuilding leaves the tombstones behind. At most half of the old slots were in use, so the
  // doubled table takes all live keys without add calling grow again.
  void grow() {
    object **old = slots_;
    size_t n = mask_ + 1;
    reset(n * 2);
    for (size_t i = 0; i < n; i++)
      if (old[i] != nullptr && old[i] != tomb()) add(old[i]);
  }
  object **slots_;
  size_t mask_;
  size_t used_;  // live entries and tombstones
};

// Walks depth first with its own stacks, so deep nesting costs no C stack. Each car and each cdr
// looked at counts one, atoms and NIL included: for (a b) the walk sees a, the second cell, b and
// the final NIL, so a budget of 4 passes and 3 does not.
bool expands_within(object *o, size_t budget) {
  if (consp(o) == NIL) return true;
  cell_set path;
  object_stack cells;  // the walk's cells, with a mark below each
  object_stack stage;  // NIL: car next, T: cdr next
  size_t visited = 0;
  cells.push(o);
  stage.push(NIL);
  path.add(o);
  while (!cells.empty()) {
    object *c = cells[cells.size() - 1];
    // This is a reference into the stack, so the new stage is written through it before the push
    // further down, which may need a larger block.
    object *&s = stage[stage.size() - 1];
    if (s == T) {  // both done
      // Leaving a cell takes it off the path. A cell shared by two branches is therefore walked,
      // and counted, once for each branch, while a cell met from inside itself is not entered
      // again.
      path.remove(c);
      cells.pop();
      stage.pop();
      continue;
    }
    object *next = s == NIL ? car(c) : cdr(c);
    s = s == NIL ? default_environment : T;  // any non-NIL, non-T marks the cdr
    if (++visited > budget) return false;
    if (consp(next) == T && !path.contains(next)) {
      path.add(next);
      cells.push(next);
      stage.push(NIL);
    }
  }
  return true;
}

// ---- the pool ----

struct fuzz_state {
  object_stack pool;
  input_bytes in;
  const char *names[4];
};

object *sym(const char *name) { return make_symbol(name); }

// With back 0 the last cell leads to the first, so all three cells form the cycle. Otherwise it
// leads to the second: ring(c, b, a, 1) is c followed by an endless b a b a.
object *ring(object *a, object *b, object *c, int back) {
  object *l = cons(a, cons(b, cons(c, NIL)));
  setcdr(cdr(cdr(l)), back == 0 ? l : cdr(l));
  return l;
}

// The order of items matters, since two slots are overwritten by number below. Slot 0 must be NIL,
// because keep never writes there and operand can then always supply NIL.
void fill_pool(fuzz_state &st) {
  object_stack &p = st.pool;
  object *a = intern("a"), *b = sym("b"), *c = sym("c");
  object *items[] = {
      NIL,
      cons(NIL, NIL),
      a,
      b,
      sym(nullptr),
      sym(":key"),
      sym(""),
      make_string("x y"),
      make_string(nullptr),
      make_string(""),
      make_string("a"),
      make_integer(0),
      make_integer(1),
      make_integer(-1),
      make_integer(INT32_MIN),
      make_integer(INT32_MAX),
      make_integer(7),
      make_array(1, 2),
      make_opaque(nullptr),
      oalloc(FUNCTION, 5, intptr_t{0}, intptr_t{0}, intptr_t{0}, intptr_t{0}, intptr_t{0}),
      oalloc(FUNCTION, 5, intptr_t{0}, intptr_t{0}, intptr_t{0}, intptr_t{0}, intptr_t{3}),
      oalloc(0, 2, NIL, NIL),
      oalloc(9, 2, NIL, NIL),
      oalloc(-1, 2, NIL, NIL),
      default_environment,
      T,
      cons(a, cons(b, cons(c, NIL))),        // (a b c)
      cons(a, make_integer(7)),              // (a . 7)
      cons(a, cons(b, make_string("x y"))),  // (a b . "x y")
      ring(a, b, c, 0),
      ring(c, b, a, 1),
      NIL,
      NIL,
      cons(cons(a, NIL), cons(cons(b, cons(cons(c, NIL), NIL)), NIL)),  // ((a) (b (c)))
      cons(sym(":color"), cons(make_string("Red"), cons(sym(":size"), cons(sym("big"), NIL)))),
  };
  for (object *o : items) p.push(o);
  object *self = cons(a, NIL);
  setcdr(self, self);
  // Slots 31 and 32 are the two adjacent NIL entries in items. Inserting an item before them
  // shifts them, and these numbers must follow.
  p[31] = self;
  // This list is circular through a car: its second element is the list itself, while its cdr
  // chain ends after two cells. The single cell in slot 31 is circular through its cdr instead.
  object *holds_itself = cons(b, cons(NIL, NIL));
  setcar(cdr(holds_itself), holds_itself);
  p[32] = holds_itself;
  while (p.size() < kPool) p.push(make_integer(static_cast<int32_t>(st.in.u32())));
}

size_t slot(fuzz_state &st) { return st.in.byte() % kPool; }
// Each call uses up one input byte. Where an operation needs two operands, the first usually goes
// into a local, because C++ does not fix the order in which arguments are evaluated and one input
// should mean one run.
object *operand(fuzz_state &st) { return st.pool[slot(st)]; }
// Slot 0 stays NIL.
void keep(fuzz_state &st, object *o) { st.pool[1 + st.in.byte() % (kPool - 1)] = o; }

// Rests on lastn(l, 1) answering something other than a CONS when the chain ends in an atom.
bool dotted(object *l) { return consp(l) == T && consp(lastn(l, 1)) == NIL; }
bool short_list(object *l) { return length(l) <= kLongest; }
// The cells of a list: length, but 1 for the empty cons.
int32_t cells(object *l) { return consp(l) == T && length(l) == 0 ? 1 : length(l); }

const char *some_name(fuzz_state &st) { return st.names[st.in.byte() % 4]; }

// The cdr of a CONS; NIL for anything else, without a message.
object *cdr_silently(object *c) { return consp(c) == T ? cdr(c) : NIL; }

// objtype, type_str and every predicate agree with the record.
void check_type(object *o) {
  static const char *const kNames[] = {"SYMBOL", "STRING",   "INTEGER",     "ARRAY",
                                       "CONS",   "FUNCTION", "ENVIRONMENT", "OPAQUE"};
  // NIL has no type field to read, so it is given code 0 here. A host object may carry code 0 too,
  // which is why the name below tests for NIL itself before the code.
  int32_t code = o == NIL ? 0 : o->type;
  FUZZ_CHECK(objtype(o) == code);
  std::string name = o == NIL                 ? "NIL"
                     : code >= 1 && code <= 8 ? kNames[code - 1]
                                              : "<UNKNOWN " + std::to_string(code) + ">";
  FUZZ_CHECK(name == type_str(o));
  auto is = [](bool b) { return b ? T : NIL; };
  bool is_cons = code == CONS;
  FUZZ_CHECK(consp(o) == is(is_cons) && atom(o) == is(!is_cons));
  // The empty cons, with NIL in both halves, counts as null just as NIL does.
  FUZZ_CHECK(nullp(o) == is(o == NIL || (is_cons && car(o) == NIL && cdr(o) == NIL)));
  FUZZ_CHECK(stringp(o) == is(code == STRING) && symbolp(o) == is(code == SYMBOL));
  FUZZ_CHECK(numberp(o) == is(code == INTEGER) && integerp(o) == is(code == INTEGER));
  FUZZ_CHECK(opaquep(o) == is(code == OPAQUE));
  // The pool holds a symbol made from a null name, so the pointer is tested before its first byte.
  // An empty name has a zero byte there and is no keyword.
  const char *n = code == SYMBOL ? cstring(o) : nullptr;
  FUZZ_CHECK(keywordp(o) == is(n != nullptr && n[0] == ':'));
}

// Constructing a std::string from a null pointer is undefined, so a null text is compared as an
// empty one.
std::string text_or_empty(const char *t) { return t ? t : ""; }

// What format makes of f: each of A S Y D P renders the next argument,
// ~% a newline, ~~ a tilde, any other directive (or a tilde that ends the
// text) nothing; other bytes stand for themselves.
std::string expected_format(const std::string &f, object *const *args) {
  // next is not checked against the number of arguments: the caller must pass at least as many as
  // f has A, S, Y, D and P directives. format_text keeps that to five.
  std::string out;
  int next = 0;
  for (size_t i = 0; i < f.size(); i++) {
    if (f[i] != '~') {
      out += f[i];
      continue;
    }
    if (++i == f.size()) break;
    switch (f[i]) {
      case 'A': out += text_or_empty(stringobj(args[next++])); break;
      case 'S': out += text_or_empty(strobj(args[next++])); break;
      case 'Y': out += text_or_empty(format("~Y", args[next++])); break;  // no other entry
      case 'D': {
        // The argument is used up even when it is not a number and renders nothing, so later
        // directives stay in step.
        object *a = args[next++];
        if (numberp(a) == T) out += std::to_string(integer(a));
        break;
      }
      case 'P': {
        object *a = args[next++];
        // The plural ending follows every integer but 1: 0 and -1 give s, 1 gives nothing, and
        // neither does an argument that is not a number.
        if (numberp(a) == T && integer(a) != 1) out += 's';
        break;
      }
      case '%': out += '\n'; break;
      case '~': out += '~'; break;
      default: break;
    }
  }
  return out;
}

// ---- host functions ----

object *identity(object *o) { return o; }
object *wrap(object *o) { return cons(o, NIL); }
object *measure(object *o) { return make_integer(length(o)); }
object *nothing(object *) { return NIL; }
const map1_function kMap1[] = {identity, wrap, measure, nothing};

object *first(object *a, object *) { return a; }
object *pair(object *a, object *b) { return cons(a, b); }
object *add(object *a, object *b) { return math_add(a, b); }
object *nothing2(object *, object *) { return NIL; }
const map2_function kMap2[] = {first, pair, add, nothing2};

// The comparator gets pointers to array elements, which are object pointers themselves, hence the
// double indirection. Comparing twice instead of subtracting avoids overflow for distant codes.
int by_type(const void *x, const void *y) {
  int32_t a = objtype(*static_cast<object *const *>(x));
  int32_t b = objtype(*static_cast<object *const *>(y));
  return (a > b) - (a < b);
}
int by_value(const void *x, const void *y) {
  object *a = *static_cast<object *const *>(x), *b = *static_cast<object *const *>(y);
  // Objects that are not numbers all rank equal, below INT32_MIN, which needs the 64-bit type.
  // That keeps the ordering consistent for lists of mixed types.
  int64_t u = numberp(a) == T ? integer(a) : INT64_MIN;
  int64_t v = numberp(b) == T ? integer(b) : INT64_MIN;
  return (u > v) - (u < v);
}

// ---- operations ----

int32_t wrapped(uint32_t v) { return static_cast<int32_t>(v); }

void check_arithmetic(object *a, object *b) {
  bool both = numberp(a) == T && numberp(b) == T;
  object *results[] = {math_add(a, b), math_subtract(a, b), math_multiply(a, b), math_divide(a, b)};
  if (!both) {
    for (object *r : results) FUZZ_CHECK(r == NIL);
    return;
  }
  // Unsigned arithmetic wraps where signed overflow would be undefined: INT32_MAX + 1 becomes
  // 0x80000000, which wrapped turns into INT32_MIN.
  uint32_t x = static_cast<uint32_t>(integer(a)), y = static_cast<uint32_t>(integer(b));
  int32_t sx = integer(a), sy = integer(b);
  // The two divisions C++ leaves undefined are settled first: a zero divisor must give 0, and
  // INT32_MIN / -1 must give INT32_MIN.
  int32_t quotient = sy == 0 ? 0 : (sx == INT32_MIN && sy == -1) ? INT32_MIN : sx / sy;
  int32_t expected[] = {wrapped(x + y), wrapped(x - y), wrapped(x * y), quotient};
  for (int i = 0; i < 4; i++) {
    FUZZ_CHECK(numberp(results[i]) == T && integer(results[i]) == expected[i]);
    // The result must be a new object even when its value equals an operand's, as in 7 + 0.
    FUZZ_CHECK(results[i] != a && results[i] != b);
  }
}

void check_order(object *a, object *b) {
  // Anything but a number is ordered as INT32_MIN: it is smaller than 0, but neither smaller nor
  // larger than the integer INT32_MIN.
  int32_t x = numberp(a) == T ? integer(a) : INT32_MIN;
  int32_t y = numberp(b) == T ? integer(b) : INT32_MIN;
  FUZZ_CHECK((smaller(a, b) == T) == (x < y));
  FUZZ_CHECK((larger(a, b) == T) == (x > y));
}

void check_equality(object *a, object *b) {
  FUZZ_CHECK(eq(a, a) == T);
  // The three comparisons must be symmetric, and each must accept whatever the stricter one before
  // it accepts: eq implies eql, and eql implies equal.
  object *e = eq(a, b), *l = eql(a, b), *q = equal(a, b);
  FUZZ_CHECK(e == eq(b, a) && l == eql(b, a) && q == equal(b, a));
  if (e == T) FUZZ_CHECK(l == T);
  if (l == T) FUZZ_CHECK(q == T);
}

void check_push(object *item, object *l) {
  if (consp(l) == NIL) {
    FUZZ_CHECK(push(item, l) == NIL);
    return;
  }
  // push changes the list in place, so everything the expectation depends on is read before the
  // call.
  int32_t before = length(l);
  bool first_nil = car(l) == NIL;
  bool was_empty = nullp(l) == T;
  FUZZ_CHECK(push(item, l) == l);
  // A NIL in the first cell is filled rather than pushed down. Pushing a onto (a b) gives length
  // 3, onto (NIL b) leaves 2, and onto the empty cons gives 1; pushing NIL onto the empty cons
  // leaves 0.
  int32_t expected = !first_nil ? before + 1 : was_empty ? (item != NIL) : before;
  FUZZ_CHECK(length(l) == expected);
  FUZZ_CHECK(car(l) == item);
}

void check_dequeue(object *q) {
  if (consp(q) == NIL || car(q) == NIL || dotted(q)) {
    dequeue(q);
    return;
  }
  // The last element is fetched first, because dequeue takes it off the list. A list of one
  // element must then measure 0.
  object *last = lastn(q, 0);
  int32_t before = length(q);
  FUZZ_CHECK(dequeue(q) == last);
  FUZZ_CHECK(length(q) == before - 1);
}

void check_sort(object *l, sort_comparator cmp) {
  if (consp(l) == NIL || dotted(l) || !short_list(l)) {
    fnsort(l, cmp);
    return;
  }
  size_t n = static_cast<size_t>(length(l));
  object_stack cells, before, after;
  // The walk is bounded by the count and not by NIL, since a circular list has no end.
  for (object *c = l; cells.size() < n; c = cdr(c)) {
    cells.push(c);
    before.push(car(c));
  }
  FUZZ_CHECK((cmp ? fnsort(l, cmp) : asort(l)) == l);
  object *c = l;
  for (size_t i = 0; i < n; i++, c = cdr(c)) {
    // Sorting must move the elements between the cells and leave the chain itself alone, so the
    // cell at each position has to be the one recorded before.
    FUZZ_CHECK(c == cells[i]);
    after.push(car(c));
  }
  // The same elements, reordered.
  std::sort(&before[0], &before[0] + n);
  // Ordering both arrays by address makes them equal exactly when they hold the same pointers
  // equally often, whatever order the comparator asked for.
  std::sort(&after[0], &after[0] + n);
  for (size_t i = 0; i < n; i++) FUZZ_CHECK(before[i] == after[i]);
}

void check_to_array(object *l) {
  if (consp(l) == NIL || !short_list(l)) {
    char **texts = nullptr;
    if (consp(l) == NIL) FUZZ_CHECK(string_list_to_array(l, &texts) == -1 && texts == nullptr);
    return;
  }
  int32_t n = length(l);
  // This and the expected texts must be taken before the conversion, which empties the list it is
  // given. For a dotted list only the count is checked.
  bool proper = !dotted(l);
  std::string expected[kLongest + 1];
  object *c = l;
  for (int32_t i = 0; proper && i < n; i++, c = cdr(c)) {
    const char *t = cstring(car(c));
    // The marker keeps a null text apart from an empty one.
    expected[i] = t ? t : "<null>";
  }
  char **texts = nullptr;
  FUZZ_CHECK(string_list_to_array(l, &texts) == n);
  FUZZ_CHECK(consp(l) == T && nullp(l) == T);
  for (int32_t i = 0; proper && i < n; i++)
    FUZZ_CHECK(expected[i] == (texts[i] ? texts[i] : "<null>"));
}

void check_intern(fuzz_state &st) {
  const char *name = some_name(st);
  object *s = intern(name);
  FUZZ_CHECK(symbolp(s) == T && intern(name) == s);
  FUZZ_CHECK(strcmp(symbol_string(s), name) == 0);
  // The value of default_environment is read as an array of name spaces. Symbols made by intern
  // must be found in its first entry.
  name_space *ns0 = reinterpret_cast<name_space **>(default_environment->value)[0];
  FUZZ_CHECK(lookup_symbol(name, ns0) == s);
  const char *texts[] = {st.names[0], st.names[1], st.names[2], st.names[3]};
  int32_t k = st.in.byte() % 5;
  object *syms = symbol_list(texts, k);
  object *strs = string_list(texts, k);
  FUZZ_CHECK(length(syms) == k && length(strs) == k);
  object *c = syms;
  for (int32_t i = 0; i < k; i++, c = cdr(c)) FUZZ_CHECK(car(c) == intern(texts[i]));
  keep(st, syms);
  keep(st, strs);
  keep(st, symbol_or_string_list(static_cast<int8_t>(st.in.byte()), texts, k));
}

// A format text from the input: directives and plain bytes, at most five
// that take an argument.
std::string format_text(fuzz_state &st) {
  // The last three characters are directives format does not know and must render as nothing.
  static const char kDirectives[] = "ASDPY%~a Z";
  std::string f;
  int args = 0;
  for (int n = st.in.byte() % 12; n > 0; n--) {
    uint8_t b = st.in.byte();
    if (b & 1) {  // a plain byte, never a tilde
      char c = static_cast<char>(b >> 1);
      // A zero byte would end the C string early, and a tilde would start a directive that args
      // does not count.
      f += c == 0 || c == '~' ? 'x' : c;
      continue;
    }
    // Leaving out the terminating zero matters twice: it would end the format text, and strchr
    // below would report it as found.
    char d = kDirectives[(b >> 1) % (sizeof kDirectives - 1)];
    bool takes = strchr("ASDPY", d) != nullptr;
    // step passes exactly five arguments to format, so a sixth directive that takes one is
    // dropped.
    if (takes && args == 5) continue;
    args += takes;
    f += '~';
    f += d;
  }
  if (st.in.byte() & 1) f += '~';  // a tilde that ends the text
  return f;
}

void print_checks(object *o) {
  if (!expands_within(o, kPrintBudget)) return;
  const char *plain = stringobj(o);
  const char *quoted = strobj(o);
  std::string joined = format("~A|~S", o, o);
  FUZZ_CHECK(joined == std::string(plain ? plain : "") + "|" + (quoted ? quoted : ""));
  // The result is not compared with o; the call only runs the reader over whatever the quoted form
  // contains.
  read_from_string(quoted);
}

void step(fuzz_state &st) {
  uint8_t op = st.in.byte();
  // The modulus must equal the number of cases. Changing it, or the bytes a case reads, gives
  // saved inputs a different meaning.
  switch (op % 36) {
    case 0: keep(st, car(operand(st))); break;
    case 1: keep(st, cdr(operand(st))); break;
    case 2: {
      object *a = operand(st);
      keep(st, cons(a, operand(st)));
      break;
    }
    case 3: {
      object *a = operand(st);
      keep(st, list(a, operand(st)));
      break;
    }
    case 4: {
      object *a = operand(st);
      setcar(a, operand(st));
      break;
    }
    case 5: {
      object *a = operand(st);
      setcdr(a, operand(st));
      break;
    }
    case 6: {
      object *item = operand(st);
      check_push(item, operand(st));
      break;
    }
    case 7: keep(st, pop(operand(st))); break;
    case 8: check_dequeue(operand(st)); break;
    case 9: {
      object *a = operand(st);
      object *b = operand(st);
      // The limit covers the joined length, so repeated joins cannot make the pool's lists grow
      // without bound.
      if (length(a) + length(b) <= kLongest) keep(st, nconc(a, b));
      break;
    }
    // The count runs from -1 to 2, so a negative one is tried as well.
    case 10: keep(st, lastn(operand(st), static_cast<int32_t>(st.in.byte() % 4) - 1)); break;
    case 11: keep(st, nthcdr(static_cast<int8_t>(st.in.byte()), operand(st))); break;
    case 12: {
      object *l = operand(st);
      // nreverse relinks the cells of l itself, so its shape and size are taken beforehand.
      bool measured = consp(l) == T && !dotted(l);
      int32_t before = cells(l);
      object *r = nreverse(l);
      if (measured) FUZZ_CHECK(cells(r) == before);
      keep(st, r);
      break;
    }
    case 13: {
      object *l = operand(st);
      if (!short_list(l)) break;
      object *r = reverse(l);
      // The tail atom of a dotted list becomes an element of the result: (a . 7) has one cell, its
      // reverse two.
      if (consp(l) == T) FUZZ_CHECK(cells(r) == cells(l) + (dotted(l) ? 1 : 0));
      keep(st, r);
      break;
    }
    case 14: {
      object *l = operand(st);
      FUZZ_CHECK(length(l) >= 0);
      if (!short_list(l)) break;
      // Flat: a CONS none of whose cells, once around, holds a CONS.
      bool flat = consp(l) == T;
      object *c = l;
      for (int32_t i = cells(l); flat && i > 0; i--, c = cdr_silently(c))
        flat = consp(car(c)) == NIL;
      FUZZ_CHECK(flatp(l) == (flat ? T : NIL));
      break;
    }
    case 15: {
      object *l = operand(st);
      if (!short_list(l)) break;
      object *c = copy_list(l);
      if (consp(l) == T) FUZZ_CHECK(c != l && cells(c) == cells(l));
      keep(st, c);
      break;
    }
    case 16: {
      object *l = operand(st);
      if (!expands_within(l, kPrintBudget)) break;
      object *c = copy_tree(l);
      if (consp(l) == T) FUZZ_CHECK(c != l && cells(c) == cells(l));
      keep(st, c);
      break;
    }
    case 17: {
      object *item = operand(st);
      object *l = operand(st);
      object *m = member(item, l);
      FUZZ_CHECK(m == NIL || eql(item, car(m)) == T);
      const char *text = cstring(item);
      object *ms = member_str(text, l);
      FUZZ_CHECK(ms == NIL ||
                 (text != nullptr && strcmp(cstring(car(ms)) ? cstring(car(ms)) : "", text) == 0));
      const char *key = some_name(st);
      const char *value = some_name(st);
      if (!short_list(l)) break;
      // T exactly when the element after the first one eql to the interned
      // key matches value (a key in the last cell has no element after it).
      object *found = NIL;
      if (l != NIL) {
        object *k = intern(key);
        object *c = l;
        // The count stops the search after one round of a circular list, and the consp test stops
        // it at a tail atom.
        for (int32_t i = cells(l); i > 0 && consp(c) == T; i--, c = cdr_silently(c)) {
          if (eql(k, car(c)) == T) {
            object *next = cdr_silently(c);
            found = consp(next) == T ? car(next) : NIL;
            break;
          }
        }
      }
      FUZZ_CHECK(keyword_value_is(l, key, value) == (cstring_equal(found, value) ? T : NIL));
      break;
    }
    case 18: {
      map1_function fn = kMap1[st.in.byte() % 4];
      object *l = operand(st);
      if (!short_list(l)) break;
      object *m = map1(fn, l);
      // cells is used because length would mislead here: mapping nothing over a list of one
      // element gives the empty cons, whose length is 0 although it has one cell.
      if (consp(l) == T && !dotted(l)) FUZZ_CHECK(cells(m) == cells(l));
      keep(st, m);
      break;
    }
    case 19: {
      map2_function fn = kMap2[st.in.byte() % 4];
      object *a = operand(st);
      object *b = operand(st);
      if (!short_list(a) || !short_list(b)) break;
      keep(st, map2(fn, a, b));
      break;
    }
    case 20: check_sort(operand(st), by_type); break;
    case 21: check_sort(operand(st), by_value); break;
    case 22: check_sort(operand(st), nullptr); break;  // asort
    case 23: {
      object *a = operand(st);
      check_equality(a, operand(st));
      break;
    }
    case 24: {
      object *a = operand(st);
      const char *text = st.in.byte() & 1 ? nullptr : some_name(st);
      int32_t c = cstring_equal(a, text);
      FUZZ_CHECK(c == 0 || c == 1);
      c = cstring_equal_substr(a, text, static_cast<int8_t>(st.in.byte()));
      FUZZ_CHECK(c == 0 || c == 1);
      break;
    }
    case 25: {
      object *a = operand(st);
      check_arithmetic(a, operand(st));
      break;
    }
    case 26: {
      object *a = operand(st);
      check_order(a, operand(st));
      break;
    }
    case 27: check_intern(st); break;
    case 28: check_to_array(operand(st)); break;
    case 29: print_checks(operand(st)); break;
    case 30: {
      std::string f = format_text(st);
      object *args[5];
      for (object *&a : args) a = operand(st);
      bool small = true;
      for (object *a : args) small = small && expands_within(a, kPrintBudget);
      if (!small) break;
      const char *text = format(f.c_str(), args[0], args[1], args[2], args[3], args[4]);
      FUZZ_CHECK(text != nullptr && expected_format(f, args) == text);
      if (st.in.byte() & 1) {
        int32_t n = format_out(f.c_str(), args[0], args[1], args[2], args[3], args[4]);
        // format_out must return the number of bytes that format produces for the same arguments.
        FUZZ_CHECK(n == static_cast<int32_t>(strlen(text)));
      }
      break;
    }
    case 31: {
      object *o = operand(st);
      if (!expands_within(o, kPrintBudget)) break;
      FUZZ_CHECK((st.in.byte() & 1 ? print_object(o) : printobj(o)) == o);
      break;
    }
    case 32: {
      object *o = operand(st);
      check_type(o);
      // These accessors run on objects of every type, mostly the wrong one for them, and their
      // answers are not checked.
      symbol_string(o);
      cstring(o);
      integer(o);
      opaque(o);
      break;
    }
    case 33: {
      // A host object of an odd type code, with enough payload words.
      static const int32_t kCodes[] = {0, 9, -1, ARRAY, ENVIRONMENT, FUNCTION};
      int32_t code = kCodes[st.in.byte() % 6];
      object *o = oalloc(code, 5, operand(st), operand(st), NIL, NIL,
                         static_cast<intptr_t>(static_cast<int8_t>(st.in.byte())));
      keep(st, o);
      break;
    }
    case 34: keep(st, make_integer(static_cast<int32_t>(st.in.u32()))); break;
    case 35: {
      char *text = st.in.text(st.in.byte() % 32);
      keep(st, st.in.byte() & 1 ? read_from_string(text) : read_list_from_string(text));
      // What was read stays in the pool after its text is freed, so an object still pointing into
      // the text would show up in a later operation.
      free(text);
      break;
    }
  }
}

}  // namespace

// fuzz_start is called here and again for every input, so it has to bear repeated calls.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_start();
  fuzz_state st{object_stack(), input_bytes{data, size}, {}};
  static const char *kNames[] = {"a", ":color", ":size", "", "quote", "T", ":key", "x y"};
  // The first four bytes choose the names, possibly the same one more than once. fill_pool then
  // takes its integers, and the operations use what is left.
  for (int i = 0; i < 4; i++) st.names[i] = kNames[st.in.byte() % 8];
  fill_pool(st);
  for (int i = 0; i < kMaxOps && !st.in.empty(); i++) step(st);
  return 0;
}
