// tests/fault/fault_injection_test.cc - running out of memory is survived.
// Built only with -DTAZU_FAULT_INJECTION=ON, as a program of its own on the
// library's objects, so that it can reach the allocation layer's hook.  For
// each operation it counts the allocations one call makes, then fails each
// of them in turn: the call must write "out of memory" and nothing else,
// return its fallback, and the next call must work.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "fault/fail_each.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

// Fails every allocation of op in turn: op must then give fallback, and
// works(r) tells a full result.
template <typename R>
void survives_each_failure(const char *what, const std::function<R()> &op, R fallback,
                           const std::function<bool(R)> &works) {
  // The harness hands over the result by const reference while works takes it by value, so the
  // lambda adapts one to the other. The fallback picks the overload that demands exactly this
  // value from a failed call.
  fail_each_allocation<R>(what, op, fallback, [&](const R &r) { return works(r); });
}

void objects_survive(const char *what, const std::function<object *()> &op,
                     const std::function<bool(object *)> &works) {
  // NIL is the fallback shared by the object-making calls, so works sees NIL only if a call that
  // should have succeeded failed.
  survives_each_failure<object *>(what, op, NIL, works);
}

void texts_survive(const char *what, const std::function<const char *()> &op,
                   const char *expected) {
  // Null is tested before strcmp, which must not be given a null pointer; a wrongly failed call
  // then counts as a failed check instead of a crash.
  survives_each_failure<const char *>(
      what, op, nullptr, [&](const char *s) { return s != nullptr && strcmp(s, expected) == 0; });
}

// The order of the tests matters: the type is read only after NIL is ruled out, and the name only
// once the object is known to be a symbol.
bool is_symbol_named(object *o, const char *name) {
  return o != NIL && o->type == SYMBOL && strcmp(symbol_string(o), name) == 0;
}

}  // namespace

// Each operation must allocate at least once, as the harness fails one that makes no allocation at
// all.
TEST(fault, the_allocation_layer_reports_and_returns_null) {
  struct {
    const char *what;
    // The casts to void * let one table hold functions of different result types; only whether the
    // pointer is null is checked.
    std::function<void *()> op;
  } const cases[] = {
      {"mem_alloc", [] { return mem_alloc(32); }},
      {"mem_alloc_text", [] { return static_cast<void *>(mem_alloc_text(32)); }},
      {"mem_realloc", [] { return mem_realloc(nullptr, 32); }},
      {"mem_realloc_text", [] { return static_cast<void *>(mem_realloc_text(nullptr, 32)); }},
      {"mem_object", [] { return static_cast<void *>(mem_object(ARRAY, 2, 2)); }},
      {"mem_object 5 words", [] { return static_cast<void *>(mem_object(FUNCTION, 5, 5)); }},
      {"mem_pair", [] { return static_cast<void *>(mem_pair(CONS, NIL, NIL)); }},
      {"mem_text_object", [] { return static_cast<void *>(mem_text_object(STRING, 4)); }},
      {"mem_text_object long", [] { return static_cast<void *>(mem_text_object(STRING, 4000)); }},
      {"mem_cons_with_atom", [] { return static_cast<void *>(mem_cons_with_atom(SYMBOL, 4)); }},
      {"mem_scratch_realloc",
       [] {
         // The block is released inside the operation because the harness drops its results. In a
         // failed call b is null, so mem_scratch_free has to accept null.
         char *b = mem_scratch_realloc(nullptr, 32);
         mem_scratch_free(b);
         return static_cast<void *>(b);
       }},
  };
  for (const auto &c : cases)
    survives_each_failure<void *>(c.what, c.op, nullptr, [](void *p) { return p != nullptr; });
}

TEST(fault, a_failed_grow_leaves_the_block_as_it_was) {
  char *text = mem_realloc_text(nullptr, 4);
  // Four bytes take in the terminator, which the text comparison after the failed grow depends on.
  memcpy(text, "abc", 4);
  // Arms the next allocation only. It is not disarmed afterwards: the failed grow uses it up, and
  // the scratch allocation below counts on that.
  mem_fail_allocation(1);
  std::string err = errors_of([&] { EXPECT_EQ(mem_realloc_text(text, 4000), nullptr); });
  EXPECT_EQ(err, "out of memory\n");
  EXPECT_STREQ(text, "abc");
  char *scratch = mem_scratch_realloc(nullptr, 4);
  memcpy(scratch, "xyz", 4);
  mem_fail_allocation(1);
  err = errors_of([&] { EXPECT_EQ(mem_scratch_realloc(scratch, 4000), nullptr); });
  EXPECT_EQ(err, "out of memory\n");
  EXPECT_STREQ(scratch, "xyz");
  // A failed grow leaves the old block with the caller, so it is still to be freed here, once.
  mem_scratch_free(scratch);
}

TEST(fault, constructors_return_nil) {
  objects_survive(
      "cons", [] { return cons(NIL, NIL); }, [](object *o) { return consp(o) == T; });
  // Made outside the operations, so that only the allocations of list and math_add themselves are
  // counted and failed.
  object *one = make_integer(1);
  object *two = make_integer(2);
  objects_survive(
      "list", [&] { return list(one, two); }, [](object *o) { return o != NIL && length(o) == 2; });
  objects_survive(
      "make_symbol", [] { return make_symbol("abc"); },
      [](object *o) { return is_symbol_named(o, "abc"); });
  // A name of 1000 characters repeats the check with a text far longer than "abc".
  std::string long_name(1000, 'x');
  objects_survive(
      "make_symbol long", [&] { return make_symbol(long_name.c_str()); },
      [&](object *o) { return is_symbol_named(o, long_name.c_str()); });
  objects_survive(
      "make_string", [] { return make_string("a b"); },
      [](object *o) { return stringp(o) == T && strcmp(cstring(o), "a b") == 0; });
  objects_survive(
      "make_integer", [] { return make_integer(-7); },
      [](object *o) { return numberp(o) == T && integer(o) == -7; });
  objects_survive(
      "make_array", [] { return make_array(1, 2); }, [](object *o) { return objtype(o) == ARRAY; });
  objects_survive(
      "make_opaque", [] { return make_opaque(nullptr); },
      [](object *o) { return opaquep(o) == T; });
  objects_survive(
      "oalloc", [] { return oalloc(FUNCTION, 5, 0, 0, 0, 0, 7); },
      [](object *o) { return objtype(o) == FUNCTION; });
  objects_survive(
      "oalloc INTEGER", [] { return oalloc(INTEGER, 1, 42); },
      [](object *o) { return o != NIL && integer(o) == 42; });
  objects_survive(
      "math_add", [&] { return math_add(one, two); },
      [](object *o) { return o != NIL && integer(o) == 3; });
}

TEST(fault, texts_come_back_null) {
  texts_survive(
      "scopy", [] { return static_cast<const char *>(scopy("abc")); }, "abc");
  // type_str never gives a null name: messages pass it to a %s.
  object *odd = oalloc(9, 0);
  // The hook is set by hand because texts_survive expects null from a failed call, whereas
  // type_str must still give a usable name.
  mem_fail_allocation(1);
  const char *name = nullptr;
  std::string err = errors_of([&] { name = type_str(odd); });
  mem_fail_allocation(0);
  EXPECT_EQ(err, "out of memory\n");
  EXPECT_STREQ(name, "<UNKNOWN 9>");
  const char *fresh = type_str(odd);
  EXPECT_STREQ(fresh, "<UNKNOWN 9>");
  // The name given under failure must be right yet lie in different storage from the one a normal
  // call returns.
  EXPECT_NE(fresh, name);
}

TEST(fault, tazu_init_changes_nothing_when_it_fails) {
  object *t = T;
  object *env = default_environment;
  // The count from one successful call bounds the loop below, which fails allocation 1, then 2, up
  // to the last. This assumes that later calls allocate equally often.
  unsigned long before = mem_allocation_count();
  ASSERT_NE(tazu_init(), NIL);
  unsigned long count = mem_allocation_count() - before;
  for (unsigned long k = 1; k <= count; k++) {
    // Taken afresh in each round, because the successful tazu_init at the end of the previous
    // round replaced T.
    t = T;
    env = default_environment;
    mem_fail_allocation(k);
    object *r = NIL;
    std::string err = errors_of([&] { r = tazu_init(); });
    mem_fail_allocation(0);
    EXPECT_EQ(err, "out of memory\n") << k;
    EXPECT_EQ(r, NIL) << k;
    // Even when the last allocation fails, T and the environment must be the old ones, so
    // tazu_init may set them only after all its allocations have succeeded.
    EXPECT_EQ(T, t) << k;
    EXPECT_EQ(default_environment, env) << k;
    object *again = tazu_init();
    EXPECT_NE(again, NIL);
    EXPECT_EQ(again, default_environment);
    // A successful call does make a new T, which shows that the unchanged T after the failure was
    // not simply what any call leaves.
    EXPECT_NE(T, t);
  }
}
