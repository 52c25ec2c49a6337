// tests/printer_test.cc - the plain, quoted and flat printed forms, the
// stream writers, deep and long structures, and circular structures.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>

#include "support/builders.h"
#include "support/capture.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

// Prints objects in several forms and compares the exact text: plain from stringobj, quoted from
// strobj, flat through the "~Y" directive of format, and written from tazu_write, which is also
// read back where the reader can restore it. Other tests compare addresses to tell stored text
// from fresh text, or close lists into rings to see where the cycle marker goes. The largest
// structures are built and printed inside run_on_small_stack, with the outcome passed back in a
// job. The function objects made here carry their kind in the fifth payload word, which selects
// the printed name.
object *fn(intptr_t kind) {
  return oalloc(FUNCTION, 5, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, kind);
}
std::string flat(object *o) { return format("~Y", o); }

}  // namespace

TEST(printer, forms_of_atoms_and_lists) {
  struct Row {
    const char *what;
    object *obj;
    const char *plain, *quoted, *flat_form;
  };
  object *xy = str("x y");
  // The quoted form only puts quotes around a string and escapes nothing inside it. The plain and
  // quoted forms also lose structure: (a NIL NIL) and a consed onto the empty cons both print as
  // "(a ())", where the written form gives "(a () ())" and "(a ())". The flat form drops the
  // parens and the quotes, except around a string with a space inside a list.
  const Row rows[] = {
      {"NIL", NIL, "NIL", "NIL", "NIL"},
      {"symbol", sym("foo"), "foo", "foo", "foo"},
      {"string with space", xy, "x y", "\"x y\"", "x y"},
      {"string with quote and backslash", str("a\"b\\c"), "a\"b\\c", "\"a\"b\\c\"", "a\"b\\c"},
      {"string with percent", str("100%s"), "100%s", "\"100%s\"", "100%s"},
      {"integer min", num(INT32_MIN), "-2147483648", "-2147483648", "-2147483648"},
      {"integer max", num(INT32_MAX), "2147483647", "2147483647", "2147483647"},
      {"zero", num(0), "0", "0", "0"},
      {"list with strings", L(sym("a"), xy, str("z")), "(a x y z)", "(a \"x y\" \"z\")",
       "a \"x y\" z"},
      {"dotted pair", cons(sym("a"), num(5)), "(a . 5)", "(a . 5)", "a . 5"},
      {"NIL car", cons(NIL, num(5)), "(NIL . 5)", "(NIL . 5)", "NIL . 5"},
      {"dotted tail", cons(sym("one"), cons(sym("two"), sym("three"))), "(one two . three)",
       "(one two . three)", "one two . three"},
      {"lists as car and cdr", cons(L(sym("a")), L(sym("b"))), "((a) b)", "((a) b)", "a b"},
      {"nested", L(sym("a"), L(sym("b"), sym("d")), sym("e")), "(a (b d) e)", "(a (b d) e)",
       "a b d e"},
      {"empty cons", empty_cons(), "()", "()", nullptr},
      {"NIL . empty", cons(NIL, empty_cons()), "()", "()", nullptr},
      {"empty . NIL", cons(empty_cons(), NIL), "()", "()", nullptr},
      {"a then empty cons", cons(sym("a"), empty_cons()), "(a ())", "(a ())", "a "},
      {"a NIL NIL", L(sym("a"), NIL, NIL), "(a ())", "(a ())", "a "},
      {"NIL first", L(NIL, sym("a")), "(NIL a)", "(NIL a)", "NIL a"},
      {"NIL between", L(sym("a"), NIL, sym("b")), "(a NIL b)", "(a NIL b)", "a NIL b"},
      {"empty cons first", L(empty_cons(), sym("b")), "(() b)", "(() b)", " b"},
      {"empty-name symbol after a", L(sym("a"), sym("")), "(a )", "(a )", "a "},
      {"only an empty-name symbol", L(sym("")), "()", "()", nullptr},
      {"quote form", L(sym("quote"), sym("x")), "(quote x)", "(quote x)", "quote x"},
      {"functions", L(fn(0), fn(1), fn(2), fn(3), fn(-1)),
       "(#<FUNCTION> #<LAMBDA> #<SPECIAL-FORM> #<STRANGE-FUNCTION 3> #<STRANGE-FUNCTION -1>)",
       "(#<FUNCTION> #<LAMBDA> #<SPECIAL-FORM> #<STRANGE-FUNCTION 3> #<STRANGE-FUNCTION -1>)",
       "#<FUNCTION> #<LAMBDA> #<SPECIAL-FORM> #<STRANGE-FUNCTION 3> #<STRANGE-FUNCTION -1>"},
      {"no notation",
       L(make_array(1, 2), default_environment, oalloc(0, 0), oalloc(9, 0), oalloc(-1, 0),
         make_opaque(nullptr)),
       "(#<ERROR> #<ERROR> #<ERROR> #<ERROR> #<ERROR> #<OPAQUE>)",
       "(#<ERROR> #<ERROR> #<ERROR> #<ERROR> #<ERROR> #<OPAQUE>)",
       "#<ERROR> #<ERROR> #<ERROR> #<ERROR> #<ERROR> #<OPAQUE>"},
      {"strings without text in a list", L(str(nullptr), str("")), "( )", "(\"\" \"\")", " "},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(text(stringobj(r.obj)), r.plain);
    EXPECT_EQ(text(strobj(r.obj)), r.quoted);
    // A null flat_form in the table stands for an empty flat text.
    EXPECT_EQ(flat(r.obj), r.flat_form ? r.flat_form : "");
  }
}

// The written form, and whether read_from_string gives back what writes the
// same text again.
TEST(printer, written_form) {
  struct Row {
    const char *what;
    object *obj;
    const char *written;
    // False only skips the reading; such a row says nothing about what the reader makes of the
    // text.
    bool reads_back;
  };
  object *ring = L(sym("a"), sym("b"));
  setcdr(cdr(ring), ring);
  object *holder = L(sym("x"), NIL);
  setcar(cdr(holder), holder);
  // In the written form a quote, backslash, line feed, tab or carriage return inside a string
  // takes two bytes. The string of three characters, backslash, quote, backslash, therefore comes
  // out as 3 * 2 + 2 = 8 bytes.
  const Row rows[] = {
      {"NIL", NIL, "()", true},
      {"symbol", sym("foo"), "foo", true},
      {"symbol looking like a number", sym("1.27"), "1.27", false},
      {"string with space", str("x y"), "\"x y\"", true},
      {"string with quote and backslash", str("a\"b\\c"), "\"a\\\"b\\\\c\"", true},
      {"string of quotes and backslashes only", str("\\\"\\"), "\"\\\\\\\"\\\\\"", true},
      {"line feed, tab and carriage return as escapes", str("a\n\tb\r"), "\"a\\n\\tb\\r\"", true},
      {"string without text", str(nullptr), "\"\"", true},
      {"integer min", num(INT32_MIN), "-2147483648", true},
      {"empty cons", empty_cons(), "(())", true},
      {"NIL . empty", cons(NIL, empty_cons()), "(() ())", true},
      {"empty . NIL", cons(empty_cons(), NIL), "((()))", true},
      {"a then empty cons", cons(sym("a"), empty_cons()), "(a ())", true},
      {"a NIL NIL", L(sym("a"), NIL, NIL), "(a () ())", true},
      {"NIL first", L(NIL, sym("a")), "(() a)", true},
      {"nested", L(sym("a"), L(sym("b"), str("d\"")), num(-5)), "(a (b \"d\\\"\") -5)", true},
      {"quote form", L(sym("quote"), sym("x")), "(quote x)", true},
      {"dotted pair", cons(sym("a"), num(5)), "(a . 5)", false},
      {"NIL car of a dotted pair", cons(NIL, num(5)), "(() . 5)", false},
      {"dotted tail string", cons(sym("a"), str("q\"")), "(a . \"q\\\"\")", false},
      {"empty-name symbol", L(sym("a"), sym("")), "(a )", false},
      {"no notation", L(make_array(1, 2), make_opaque(nullptr), fn(1)),
       "(#<ERROR> #<OPAQUE> #<LAMBDA>)", false},
      {"ring", ring, "(a b . #<CYCLE>)", false},
      {"list holding itself", holder, "(x #<CYCLE>)", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const char *w = tazu_write(r.obj);
    // Must stop the row here, since building a std::string from a null pointer is undefined.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w), r.written);
    if (r.reads_back) {
      captured c = capture([&] { EXPECT_STREQ(tazu_write(read_from_string(w)), w); });
      EXPECT_EQ(c.err, "");
    }
  }
}

TEST(printer, written_texts_are_always_fresh) {
  object *s = sym("foo");
  const char *w = tazu_write(s);
  EXPECT_STREQ(w, "foo");
  // EXPECT_NE on two char pointers compares addresses, EXPECT_STREQ the bytes. The text is equal
  // to the symbol's name but is not the symbol's own memory.
  EXPECT_NE(w, symbol_string(s));
  EXPECT_NE(tazu_write(s), w);
  const char *nameless = tazu_write(make_symbol(nullptr));
  // A symbol without a name is written as an empty text, whereas stringobj and strobj return null
  // for it.
  ASSERT_NE(nameless, nullptr);
  EXPECT_STREQ(nameless, "");
  object *e = sym("");
  EXPECT_NE(tazu_write(e), symbol_string(e));
  EXPECT_NE(tazu_write(NIL), tazu_write(NIL));
}

TEST(printer, stored_texts_and_fresh_texts) {
  const char *a = stringobj(NIL);
  const char *b = stringobj(NIL);
  EXPECT_STREQ(a, "NIL");
  // NIL has no stored text to hand out, so two calls give two separate texts.
  EXPECT_NE(a, b);
  EXPECT_NE(strobj(NIL), strobj(NIL));

  object *s = sym("foo");
  // For a symbol both forms return the stored name itself, not a copy, so the result shares memory
  // with the object.
  EXPECT_EQ(stringobj(s), symbol_string(s));
  EXPECT_EQ(strobj(s), symbol_string(s));
  EXPECT_EQ(stringobj(make_symbol(nullptr)), nullptr);
  EXPECT_EQ(strobj(make_symbol(nullptr)), nullptr);
  object *e = sym("");
  EXPECT_EQ(stringobj(e), symbol_string(e));

  object *ab = str("a b");
  EXPECT_EQ(stringobj(ab), cstring(ab));
  const char *q = strobj(ab);
  // The quotes have to be added around the bytes, so the quoted form of a string is a new text,
  // while its plain form is the stored one.
  EXPECT_NE(q, cstring(ab));
  EXPECT_STREQ(q, "\"a b\"");
  // A missing text passes through the plain form as null, but the quoted form still yields a pair
  // of quotes.
  EXPECT_EQ(stringobj(str(nullptr)), nullptr);
  EXPECT_STREQ(strobj(str(nullptr)), "\"\"");
  object *es = str("");
  EXPECT_EQ(stringobj(es), cstring(es));
  EXPECT_STREQ(strobj(es), "\"\"");
  // The flat form of a whole string is bare even with a space.
  EXPECT_EQ(flat(ab), "a b");
}

TEST(printer, writers_put_the_text_unchanged) {
  // The percent signs would be taken as conversions if the text were ever used as a printf format.
  object *pct = str("50% %d");
  object *r = NIL;
  captured c = capture([&] { r = printobj(pct); });
  // Both writers return their argument; r starts as NIL, so this shows that the call set it.
  EXPECT_EQ(r, pct);
  EXPECT_EQ(c.out, "\"50% %d\"");
  EXPECT_EQ(c.err, "");
  object *s = sym("name");
  c = capture([&] { r = print_object(s); });
  EXPECT_EQ(r, s);
  EXPECT_EQ(c.out, "name");
  object *l = L(str("a b"), num(1));
  // print_object writes the plain form and printobj the quoted one, as the string with a space
  // shows.
  EXPECT_EQ(capture([&] { print_object(l); }).out, "(a b 1)");
  EXPECT_EQ(capture([&] { printobj(l); }).out, "(\"a b\" 1)");
  EXPECT_EQ(capture([] { print_object(make_symbol(nullptr)); }).out, "");
  EXPECT_EQ(capture([] { print_object(NIL); }).out, "NIL");
}

TEST(printer, long_texts_print_whole) {
  std::string big(100000, 'x');
  object *l = L(str(big.c_str()), sym(big.c_str()));
  EXPECT_EQ(text(stringobj(l)), "(" + big + " " + big + ")");
  EXPECT_EQ(text(strobj(l)), "(\"" + big + "\" " + big + ")");
}

// ---- shared and circular structure ----

TEST(printer, shared_structure_prints_in_full) {
  object *inner = L(sym("x"), sym("y"));
  object *twice = L(inner, inner);
  EXPECT_STREQ(stringobj(twice), "((x y) (x y))");
  // The same list as car and as cdr: the car prints with its own parens, the cdr carries on the
  // outer list.
  object *same = cons(inner, inner);
  EXPECT_STREQ(stringobj(same), "((x y) x y)");
  // Sharing many levels deep doubles the output each level but stays acyclic.
  object *d = L(sym("a"));
  for (int i = 0; i < 5; i++) d = cons(d, d);
  // Starting from "(a)", 3 bytes, the five rounds give 7, 15, 31, 63 and 127.
  EXPECT_EQ(strlen(stringobj(d)), 127u);  // each level: 2n + 1
}

TEST(printer, circular_structures_terminate_with_a_marker) {
  object *a = sym("a");
  object *b = sym("b");
  object *c = sym("c");

  object *ring = L(a, b, c);
  setcdr(cdr(cdr(ring)), ring);
  // Coming back to an open list through a cdr gives the marker after a dot, in the place of a
  // dotted tail.
  EXPECT_STREQ(stringobj(ring), "(a b c . #<CYCLE>)");
  EXPECT_STREQ(strobj(ring), "(a b c . #<CYCLE>)");
  EXPECT_EQ(flat(ring), "a b c . #<CYCLE>");

  object *tail_ring = L(a, b, c);
  setcdr(cdr(cdr(tail_ring)), cdr(tail_ring));  // a then a ring of b c
  // The ring is entered at b, so the marker stands for b's cell and not for the start of the list;
  // the text is the same as for the full ring.
  EXPECT_STREQ(stringobj(tail_ring), "(a b c . #<CYCLE>)");

  object *self = cons(a, NIL);
  setcdr(self, self);
  EXPECT_STREQ(stringobj(self), "(a . #<CYCLE>)");

  object *contains_itself = L(sym("x"), NIL);
  setcar(cdr(contains_itself), contains_itself);
  // Met through a car, the marker is an ordinary element and has no dot.
  EXPECT_STREQ(stringobj(contains_itself), "(x #<CYCLE>)");

  object *own_car = cons(NIL, NIL);
  setcar(own_car, own_car);
  EXPECT_STREQ(stringobj(own_car), "(#<CYCLE>)");

  // A cycle below an acyclic part, next to shared acyclic structure.
  object *shared = L(b);
  object *loop = L(c, NIL);
  setcar(cdr(loop), loop);
  object *outer = L(shared, loop, shared);
  // The second (b) prints in full because the first was already closed: only a list still being
  // printed, like loop inside itself, gets the marker.
  EXPECT_STREQ(stringobj(outer), "((b) (c #<CYCLE>) (b))");

  // An inner list whose tail leads back to the outer list.
  object *o2 = L(a, NIL, b);
  object *inner = L(c);
  setcar(cdr(o2), inner);
  setcdr(inner, o2);
  // The marker ends the inner list only. The outer one then goes on to b, since its own cells do
  // not form a ring.
  EXPECT_STREQ(stringobj(o2), "(a (c . #<CYCLE>) b)");
  EXPECT_STREQ(tazu_write(o2), "(a (c . #<CYCLE>) b)");
  EXPECT_STREQ(tazu_write(outer), "((b) (c #<CYCLE>) (b))");
  EXPECT_EQ(format("~A|~S|~Y", ring, contains_itself, o2),
            std::string("(a b c . #<CYCLE>)|(x #<CYCLE>)|a c . #<CYCLE> b"));
}

TEST(printer, long_cycle_is_found_in_linear_time) {
  // A ring of 200000 cells whose elements are small lists.
  object *head = cons(L(num(0)), NIL);
  // Keeping the last cell makes each append a single setcdr, with no walk from the head.
  object *last = head;
  for (int i = 1; i < 200000; i++) {
    object *cell = cons(L(num(i)), NIL);
    setcdr(last, cell);
    last = cell;
  }
  setcdr(last, head);
  // Comparing each cell with all those before it would take about 200000 * 200000 / 2 = 20 billion
  // steps, too slow to go unnoticed.
  const char *s = stringobj(head);
  ASSERT_NE(s, nullptr);
  std::string t(s);
  EXPECT_EQ(t.substr(0, 9), "((0) (1) ");
  EXPECT_EQ(t.substr(t.size() - 20), "(199999) . #<CYCLE>)");
}

TEST(printer, deep_car_cycle_after_deep_nesting) {
  // 1000 levels of nesting, the innermost list containing the outermost.
  object *root = L(NIL);
  object *cur = root;
  for (int i = 0; i < 1000; i++) {
    object *next = L(NIL);
    setcar(cur, next);
    cur = next;
  }
  // The innermost list now holds the root, so 1001 lists are open, the root and the 1000 below it,
  // when the root is met again.
  setcar(cur, root);
  std::string t(stringobj(root));
  EXPECT_EQ(t, std::string(1001, '(') + "#<CYCLE>" + std::string(1001, ')'));
}

TEST(printer, car_cycles_entered_at_any_depth) {
  // Levels 0 .. lead + period - 1, each list holding the next one; the last
  // holds the list of level lead.  The list of level lead is printed again
  // inside itself, where the marker goes.
  struct Row {
    int lead, period;
  };
  // For lead 5 and period 3 the levels are 0 to 7 and level 7 holds level 5, so eight parens open
  // before the marker. Lead 0 with period 1 is a list that is its own car.
  for (Row r : {Row{0, 1}, Row{1, 1}, Row{5, 3}, Row{100, 7}, Row{3, 1000}, Row{70000, 2}}) {
    SCOPED_TRACE(testing::Message() << "lead " << r.lead << ", period " << r.period);
    object *root = L(NIL);
    object *cur = root;
    // The loop starts at level 1, so a cycle that leads back to level 0 needs its entry set here.
    object *entry = r.lead == 0 ? root : NIL;
    for (int level = 1; level < r.lead + r.period; level++) {
      object *next = L(NIL);
      setcar(cur, next);
      cur = next;
      if (level == r.lead) entry = cur;
    }
    setcar(cur, entry);
    size_t n = static_cast<size_t>(r.lead + r.period);
    std::string expected = std::string(n, '(') + "#<CYCLE>" + std::string(n, ')');
    EXPECT_EQ(text(stringobj(root)), expected);
    EXPECT_EQ(text(tazu_write(root)), expected);
  }
}

TEST(printer, texts_of_every_short_length_and_host_stores) {
  // Every length around the point where a text is copied in one move.
  std::string all_plain = "(", all_written = "(";
  object *l = NIL;
  // cons adds at the front, so counting down leaves the lengths in rising order, as the loop for
  // the expected text has them. Odd lengths are symbols and even ones strings, so only the even
  // ones get quotes in the written form.
  for (int n = 40; n >= 0; n--) {
    std::string t;
    for (int i = 0; i < n; i++) t += static_cast<char>('a' + i % 26);
    l = cons(n % 2 ? sym(t.c_str()) : str(t.c_str()), l);
  }
  for (int n = 0; n <= 40; n++) {
    std::string t;
    for (int i = 0; i < n; i++) t += static_cast<char>('a' + i % 26);
    all_plain += (n ? " " : "") + t;
    all_written += (n ? " " : "") + (n % 2 ? t : "\"" + t + "\"");
  }
  EXPECT_EQ(text(stringobj(l)), all_plain + ")");
  EXPECT_EQ(text(tazu_write(l)), all_written + ")");

  // A host that stores another text into a symbol or string gets that
  // text printed, whatever the one it replaced.
  object *s = sym("abcdefgh");
  object *q = str("quoted text");
  object *other = sym("xy");
  const char *longer = "a text longer than the one it replaces";
  // The first payload word of a symbol or string points at its text. A length remembered from the
  // eight bytes of "abcdefgh" would cut the new text short.
  reinterpret_cast<const char **>(s->value)[0] = longer;
  // The string now shares the bytes of the symbol xy, so it must print as that name, with quotes
  // only because the object is still a string.
  reinterpret_cast<const char **>(q->value)[0] = symbol_string(other);
  EXPECT_EQ(text(stringobj(L(s, q))), std::string("(") + longer + " xy)");
  EXPECT_EQ(text(tazu_write(L(s, q))), std::string("(") + longer + " \"xy\")");
  EXPECT_EQ(format("~A ~S", s, q), std::string(longer) + " \"xy\"");
  reinterpret_cast<const char **>(s->value)[0] = nullptr;
  reinterpret_cast<const char **>(q->value)[0] = "";
  // Inside a list a symbol with a null text adds nothing, leaving just the separator after the
  // open paren.
  EXPECT_EQ(text(strobj(L(s, q, other))), "( \"\" xy)");

  // A text that a host keeps right after the record, in a payload word of
  // its own, is printed to its NUL, as is a long text whose block happens
  // to follow its record's: only a text the library copied there has a
  // length kept beside it.
  object *own = oalloc(STRING, 2, static_cast<intptr_t>(0), static_cast<intptr_t>(0));
  intptr_t *payload = reinterpret_cast<intptr_t *>(own->value);
  // "hi" and its NUL take three bytes, so they fit in the one payload word.
  strcpy(reinterpret_cast<char *>(&payload[1]), "hi");
  payload[0] = reinterpret_cast<intptr_t>(&payload[1]);
  EXPECT_EQ(text(tazu_write(L(own))), "(\"hi\")");
  EXPECT_EQ(text(stringobj(own)), "hi");
}

TEST(printer, deep_printing_makes_no_collector_memory_but_its_text) {
  // The levels of a walk a hundred thousand deep live outside the
  // collector: printing allocates its text and nothing more.
  object *o = sym("x");
  for (int i = 0; i < 100000; i++) o = cons(o, NIL);
  object *ring = L(sym("a"), sym("b"));
  setcdr(cdr(ring), ring);
  // The ring makes this tree circular, while o alone is not, so the loop below measures both kinds
  // of walk.
  object *circular = cons(o, cons(ring, NIL));  // printed with a path set
  for (object *x : {o, circular}) {
    GC_gcollect();
    // This counter grows with each allocation and does not drop when memory is collected, so the
    // difference is what tazu_write allocated.
    size_t before = GC_get_total_bytes();
    const char *t = tazu_write(x);
    size_t made = GC_get_total_bytes() - before;
    ASSERT_NE(t, nullptr);
    // The text of o is 200001 bytes. Even eight bytes of collector memory for each of the 100000
    // levels would add 800000 and go far over the limit.
    EXPECT_LT(made, strlen(t) + 4096) << "text of " << strlen(t) << " bytes";
  }
}

// ---- deep and long structures on a small stack ----

namespace {

struct deep_job {
  int depth;
  bool ok;
};

void print_deep(void *p) {
  deep_job *job = static_cast<deep_job *>(p);
  object *o = sym("x");
  for (int i = 0; i < job->depth; i++) o = cons(o, NIL);
  const char *plain = stringobj(o);
  const char *quoted = strobj(o);
  std::string flat_form = format("~Y", o);
  const char *written = tazu_write(o);
  size_t n = static_cast<size_t>(job->depth);
  // n open parens, the x and n close parens make 2n + 1 bytes with x at index n. The length is
  // tested before the indexing, so a short text is not read past its end. The flat form has no
  // parens, which leaves just "x".
  job->ok = plain != nullptr && strlen(plain) == 2 * n + 1 && plain[0] == '(' && plain[n] == 'x' &&
            plain[2 * n] == ')' && strcmp(plain, quoted) == 0 && flat_form == "x" &&
            written != nullptr && strcmp(plain, written) == 0;
}

struct long_job {
  int count;
  bool ok;
};

void print_long(void *p) {
  long_job *job = static_cast<long_job *>(p);
  object *x = sym("x");
  object *l = NIL;
  for (int i = 0; i < job->count; i++) l = cons(x, l);
  const char *plain = stringobj(l);
  const char *written = tazu_write(l);
  size_t n = static_cast<size_t>(job->count);
  // n atoms, n - 1 spaces and two parens again make 2n + 1 bytes, but here the last x is at 2n -
  // 1, right before the close paren.
  job->ok = plain != nullptr && strlen(plain) == 2 * n + 1 && plain[1] == 'x' &&
            plain[2 * n - 1] == 'x' && plain[2 * n] == ')' && written != nullptr &&
            strcmp(plain, written) == 0;
}

}  // namespace

TEST(printer, size_deep_nesting_prints_from_a_small_stack) {
  // One stack frame for each level would mean a million frames, so this passes only if the depth
  // is kept somewhere other than the small stack.
  deep_job job{1000000, false};
  ASSERT_TRUE(run_on_small_stack(print_deep, &job));
  EXPECT_TRUE(job.ok);
}

TEST(printer, size_long_list_prints_from_a_small_stack) {
  // The length runs along the cdr chain here, so a printer that recursed on the cdr would need ten
  // million frames.
  long_job job{10000000, false};
  ASSERT_TRUE(run_on_small_stack(print_long, &job));
  EXPECT_TRUE(job.ok);
}
