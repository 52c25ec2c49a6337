// tests/object_test.cc - the object record, oalloc, type names, messages,
// start-up, constructors, accessors and type predicates.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include "support/builders.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

// Reads word i of a payload whose address is kept in value. It does no bounds check, and it must
// not be used on an INTEGER, whose value is the number itself.
intptr_t word(object *o, int i) { return reinterpret_cast<intptr_t *>(o->value)[i]; }
// The payload words of an ENVIRONMENT are pointers to its name spaces; i runs from 0 to 2 for the
// environments that tazu_init makes.
name_space *ns_of(object *env, int i) {
  return reinterpret_cast<name_space *>(reinterpret_cast<void **>(env->value)[i]);
}

}  // namespace

TEST(object, scopy_copies_and_keeps_null) {
  EXPECT_EQ(scopy(nullptr), nullptr);
  const char *empty = "";
  char *c = scopy(empty);
  ASSERT_NE(c, nullptr);
  // Even an empty text gets storage of its own; only a null pointer is passed through.
  EXPECT_NE(c, empty);
  EXPECT_STREQ(c, "");
  char buf[] = "abc";
  char *d = scopy(buf);
  // Changing the source after the copy shows that the result does not share its bytes.
  buf[0] = 'x';
  EXPECT_STREQ(d, "abc");
}

TEST(object, type_names) {
  // Besides the eight named codes, the table takes both neighbours of that range, 0 and 9, and the
  // negative extreme, whose text is the longest: 21 characters and a terminator.
  struct {
    int32_t code;
    const char *name;
  } const cases[] = {
      {1, "SYMBOL"},      {2, "STRING"},        {3, "INTEGER"},
      {4, "ARRAY"},       {5, "CONS"},          {6, "FUNCTION"},
      {7, "ENVIRONMENT"}, {8, "OPAQUE"},        {0, "<UNKNOWN 0>"},
      {9, "<UNKNOWN 9>"}, {-1, "<UNKNOWN -1>"}, {INT32_MIN, "<UNKNOWN -2147483648>"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(type_str(oalloc(c.code, 0)), c.name);
  }
  // NIL has no type code to look up. objtype answers 0 for it, yet its name differs from that of a
  // record whose type is 0, which is "<UNKNOWN 0>".
  EXPECT_STREQ(type_str(NIL), "NIL");
  // Unknown codes give a fresh text per call, not a shared buffer.
  const char *first = type_str(oalloc(9, 0));
  // Both texts are kept and compared only after the second call, so a shared buffer would show up
  // as a changed first text.
  const char *second = type_str(oalloc(-1, 0));
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "<UNKNOWN 9>");
  EXPECT_STREQ(second, "<UNKNOWN -1>");
}

TEST(object, objtype) {
  EXPECT_EQ(objtype(NIL), 0);
  EXPECT_EQ(objtype(cons(NIL, NIL)), CONS);
  EXPECT_EQ(objtype(oalloc(-5, 0)), -5);
}

TEST(object, oalloc_layouts) {
  // An INTEGER keeps its number directly in value, with no payload behind it, unlike the other
  // types checked below.
  object *i = oalloc(INTEGER, 1, 42);
  EXPECT_EQ(i->type, INTEGER);
  EXPECT_EQ(i->value, 42);
  EXPECT_EQ(i->count, 1);
  EXPECT_EQ(integer(oalloc(INTEGER, 1, -7)), -7);

  // The count is stored as given, 7, although two words are passed. The words are cast to intptr_t
  // because word() reads them at that width, while a bare 11 is an int.
  object *a = oalloc(ARRAY, 7, (intptr_t)11, (intptr_t)22);
  EXPECT_EQ(a->count, 7);
  EXPECT_EQ(word(a, 0), 11);
  EXPECT_EQ(word(a, 1), 22);

  // With a code outside the named types and no words, value is still nonzero, so it cannot be used
  // to tell an empty payload.
  object *u = oalloc(9, 0);
  EXPECT_EQ(u->type, 9);
  EXPECT_EQ(u->count, 0);
  EXPECT_NE(u->value, 0);

  // The eight words hold their own indexes, so a word that is swapped, skipped or stored at the
  // wrong width fails at its position.
  object *f = oalloc(FUNCTION, 8, (intptr_t)0, (intptr_t)1, (intptr_t)2, (intptr_t)3, (intptr_t)4,
                     (intptr_t)5, (intptr_t)6, (intptr_t)7);
  for (int k = 0; k < 8; k++) EXPECT_EQ(word(f, k), k);

  object *n = oalloc(SYMBOL, -3);  // a negative count makes an empty payload
  EXPECT_EQ(n->count, -3);
  EXPECT_NE(n->value, 0);
}

TEST(object, tazu_error_writes_one_line_and_returns_nil) {
  // Starting from a real object makes the check for NIL meaningful: it passes only if the call's
  // result was assigned.
  object *r = sym("x");
  captured c = capture([&] { r = tazu_error("plain text"); });
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(c.err, "plain text\n");
  EXPECT_EQ(errors_of([] { tazu_error("%s is not a SYMBOL", "CONS"); }), "CONS is not a SYMBOL\n");
}

TEST(object, init_makes_t_and_environment) {
  // The old T is kept because tazu_init replaces the symbol. Code that saved an earlier T would no
  // longer match what predicates answer, so tests read T afresh at each comparison.
  object *old_t = T;
  object *env = tazu_init();
  EXPECT_EQ(env, default_environment);
  EXPECT_EQ(objtype(env), ENVIRONMENT);
  EXPECT_EQ(env->count, 3);
  EXPECT_EQ(symbolp(T), T);
  EXPECT_STREQ(symbol_string(T), "T");
  EXPECT_NE(T, old_t);
  // The kind of a name space equals its index in the environment, and a new one has no entry
  // storage at all until something is added.
  for (int k = 0; k < 3; k++) {
    name_space *ns = ns_of(env, k);
    EXPECT_EQ(ns->kind, k);
    EXPECT_EQ(ns->entries, nullptr);
    EXPECT_EQ(ns->capacity, 0);
    EXPECT_EQ(ns->count, 0);
  }
  // A second call builds a separate environment instead of returning the first one.
  object *again = tazu_init();
  EXPECT_NE(again, env);
  EXPECT_EQ(ns_of(again, 0)->count, 0);
}

TEST(object, predicates_before_init_answer_the_current_t) {
  object *saved_t = T;
  T = NIL;
  EXPECT_EQ(consp(cons(NIL, NIL)), NIL);  // "true" is the null T
  // T is shared by the whole process, so it has to be put back before later tests compare against
  // it. The check above is a non-fatal EXPECT, so this line is reached even when it fails.
  T = saved_t;
  EXPECT_EQ(consp(cons(NIL, NIL)), T);
}

TEST(accessors, constructors) {
  object *a = sym("a");
  object *b = sym("b");
  // A NIL second argument ends the list after one element, whereas a NIL first argument is kept
  // when a second follows, as in list(NIL, b) below.
  object *one = list(a, NIL);
  EXPECT_EQ(car(one), a);
  EXPECT_EQ(cdr(one), NIL);
  object *two = list(a, b);
  EXPECT_EQ(car(two), a);
  EXPECT_EQ(car(cdr(two)), b);
  EXPECT_EQ(cdr(cdr(two)), NIL);
  EXPECT_EQ(nullp(list(NIL, NIL)), T);
  object *nb = list(NIL, b);
  EXPECT_EQ(car(nb), NIL);
  EXPECT_EQ(car(cdr(nb)), b);

  // make_symbol does not intern: equal names give distinct objects, so comparing pointers says
  // nothing about names.
  EXPECT_NE(make_symbol("foo"), make_symbol("foo"));
  EXPECT_STREQ(symbol_string(make_symbol("foo")), "foo");
  char buf[] = "hello";
  object *s = make_string(buf);
  // The new text has the same five letters' length and fits buf; the string object keeps the old
  // one because make_string copied it.
  strcpy(buf, "HELLO");
  EXPECT_STREQ(cstring(s), "hello");
  // A null text stays null and does not become "".
  EXPECT_EQ(cstring(make_string(nullptr)), nullptr);
  EXPECT_EQ(symbol_string(make_symbol(nullptr)), nullptr);

  object *m = make_integer(-7);
  EXPECT_EQ(integer(m), -7);
  EXPECT_EQ(numberp(m), T);
  EXPECT_EQ(integerp(m), T);
  EXPECT_EQ(atom(m), T);

  // The arguments are the two elements, not dimensions, so the count is 2.
  object *arr = make_array(5, 6);
  EXPECT_EQ(arr->type, ARRAY);
  EXPECT_EQ(arr->count, 2);
  EXPECT_EQ(word(arr, 0), 5);
  EXPECT_EQ(word(arr, 1), 6);

  int host_thing;
  EXPECT_EQ(opaque(make_opaque(&host_thing)), &host_thing);
  // A CONS counts two words, its car and its cdr; the other types listed hold one.
  for (object *o : {cons(a, b), sym("x"), make_string("x"), make_integer(1), make_opaque(nullptr)})
    EXPECT_EQ(o->count, o->type == CONS ? 2 : 1);
}

TEST(accessors, stored_texts_are_not_copies) {
  object *s = make_symbol("name");
  EXPECT_EQ(symbol_string(s), symbol_string(s));
  // cstring also accepts a SYMBOL, and hands out the same pointer as symbol_string.
  EXPECT_EQ(cstring(s), symbol_string(s));
  object *str = make_string("t");
  EXPECT_EQ(cstring(str), cstring(str));
}

TEST(accessors, setcar_and_setcdr) {
  object *c = cons(sym("a"), NIL);
  object *x = sym("x");
  // Both setters return the cell they changed, not the value stored.
  EXPECT_EQ(setcdr(c, x), c);
  EXPECT_EQ(cdr(c), x);
  EXPECT_EQ(setcar(c, NIL), c);
  EXPECT_EQ(car(c), NIL);
}

TEST(accessors, messages) {
  // A std::function is used because some calls capture local objects. The expected text is the
  // complete stderr output, so "" asserts silence.
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *expected;
  };
  object *five = make_integer(5);
  object *foo = sym("foo");
  // INT32_MIN is both the answer of integer on a wrong type and a legitimate value, as the silent
  // "integer min" case shows; only the message separates the two. Likewise opaque gives null
  // silently for a stored null pointer, but with a message for NIL.
  const Case cases[] = {
      {"car of integer", [&] { EXPECT_EQ(car(five), NIL); }, "cannot take CAR of INTEGER 5\n"},
      {"cdr of symbol", [&] { EXPECT_EQ(cdr(foo), NIL); }, "cannot take CDR of SYMBOL foo\n"},
      {"car of string", [] { car(make_string("a b")); }, "cannot take CAR of STRING a b\n"},
      {"car of null-name symbol", [] { car(make_symbol(nullptr)); },
       "cannot take CAR of SYMBOL \n"},
      {"cdr of null string", [] { cdr(make_string(nullptr)); }, "cannot take CDR of STRING \n"},
      {"car of array", [] { car(make_array(1, 2)); }, "cannot take CAR of ARRAY #<ERROR>\n"},
      {"cdr of code 9", [] { cdr(oalloc(9, 0)); }, "cannot take CDR of <UNKNOWN 9> #<ERROR>\n"},
      {"setcar NIL", [] { EXPECT_EQ(setcar(NIL, NIL), NIL); }, "cannot set CAR of NIL\n"},
      {"setcdr integer", [&] { EXPECT_EQ(setcdr(five, NIL), NIL); }, "cannot set CDR of INTEGER\n"},
      {"symbol_string of string", [] { EXPECT_EQ(symbol_string(make_string("a")), nullptr); },
       "STRING is not a SYMBOL\n"},
      {"integer of string", [] { EXPECT_EQ(integer(make_string("12")), INT32_MIN); },
       "STRING is not an INTEGER\n"},
      {"integer of NIL", [] { EXPECT_EQ(integer(NIL), INT32_MIN); }, "NIL is not an INTEGER\n"},
      {"opaque of NIL", [] { EXPECT_EQ(opaque(NIL), nullptr); }, "NIL is not a OPAQUE\n"},
      {"opaque of cons", [] { opaque(cons(NIL, NIL)); }, "CONS is not a OPAQUE\n"},
      // silent cases
      {"car NIL", [] { EXPECT_EQ(car(NIL), NIL); }, ""},
      {"cdr of empty cons", [] { EXPECT_EQ(cdr(cons(NIL, NIL)), NIL); }, ""},
      {"symbol_string NIL", [] { EXPECT_EQ(symbol_string(NIL), nullptr); }, ""},
      {"cstring integer", [] { EXPECT_EQ(cstring(make_integer(1)), nullptr); }, ""},
      {"opaque of null pointer", [] { EXPECT_EQ(opaque(make_opaque(nullptr)), nullptr); }, ""},
      {"integer min", [] { EXPECT_EQ(integer(make_integer(INT32_MIN)), INT32_MIN); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errors_of(c.call), c.expected);
  }
}

TEST(accessors, predicates) {
  object *empty = cons(NIL, NIL);
  // Its car is itself an empty cons, which is not NIL, so nullp answers NIL: the test for
  // emptiness does not look inside elements.
  object *nested_empty = cons(cons(NIL, NIL), NIL);
  object *kw = sym(":key");
  object *o = make_opaque(nullptr);
  object *s = make_string(":key");
  object *n = make_integer(0);
  object *a = make_array(0, 0);
  // The order here fixes the columns of the expected strings. For the keyword, "-T--TT---" sets
  // columns 1, 4 and 5: atom, symbolp and keywordp.
  object *(*preds[])(object *) = {nullp,    atom,    consp,    stringp, symbolp,
                                  keywordp, numberp, integerp, opaquep};
  struct Row {
    const char *what;
    object *arg;
    const char *expected;  // one of 'T'/'-' per predicate, in the order above
  };
  // The empty cons satisfies both nullp and consp but not atom, while NIL satisfies nullp and atom
  // but not consp. A leading colon makes a keyword only on a SYMBOL, not on a STRING.
  const Row rows[] = {
      {"NIL", NIL, "TT-------"},
      {"empty cons", empty, "T-T------"},
      {"cons holding the empty cons", nested_empty, "--T------"},
      {"keyword", kw, "-T--TT---"},
      {"symbol key:", sym("key:"), "-T--T----"},
      {"null-name symbol", make_symbol(nullptr), "-T--T----"},
      {"empty-name symbol", sym(""), "-T--T----"},
      {"string :key", s, "-T-T-----"},
      {"integer", n, "-T----TT-"},
      {"opaque", o, "-T------T"},
      {"array", a, "-T-------"},
      {"code 9", oalloc(9, 0), "-T-------"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The bound has to match both the number of predicates and the length of each expected string,
    // so a new predicate changes all three.
    for (int k = 0; k < 9; k++) {
      SCOPED_TRACE(k);
      EXPECT_EQ(preds[k](r.arg), r.expected[k] == 'T' ? T : NIL);
    }
  }
  EXPECT_EQ(errors_of([&] {
              for (auto p : preds) p(a);
            }),
            "");
}
