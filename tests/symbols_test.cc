// tests/symbols_test.cc - namespaces and interning: counts and capacities
// of the three namespaces, identity of interned symbols, look-up on any
// record, and answers that stay those of a plain scan when a host changes
// the records behind the library's back.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/capture.h"
#include "tazu.h"

namespace {

name_space *ns_of(object *env, int i) {
  return reinterpret_cast<name_space *>(reinterpret_cast<void **>(env->value)[i]);
}

name_space *ns(int i) { return ns_of(default_environment, i); }

// A record a host builds itself; its slots come from grow_namespace, so
// that they are the library's own kind of memory in every build.
name_space *host_namespace(int32_t capacity) {
  name_space *r = static_cast<name_space *>(GC_MALLOC(sizeof(name_space)));
  while (r->capacity < capacity) grow_namespace(r, r->capacity + 1);
  return r;
}

void expect_sizes(int32_t capacity, int32_t count) {
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ns(i)->kind, i);
    EXPECT_EQ(ns(i)->capacity, capacity);
    EXPECT_EQ(ns(i)->count, count);
  }
}

class symbols : public testing::Test {
 protected:
  void SetUp() override { tazu_init(); }
};

}  // namespace

TEST_F(symbols, first_intern_initialises_all_three_namespaces) {
  for (int i = 0; i < 3; i++) EXPECT_EQ(ns(i)->entries, nullptr);
  expect_sizes(0, 0);
  object *foo = intern("foo");
  ASSERT_TRUE(symbolp(foo) == T);
  EXPECT_STREQ(symbol_string(foo), "foo");
  expect_sizes(10, 1);
  EXPECT_EQ(ns(0)->entries[0], foo);
  // Namespaces 1 and 2 count along but hold no symbol.
  for (int i = 1; i < 3; i++) {
    ASSERT_NE(ns(i)->entries, nullptr);
    EXPECT_EQ(ns(i)->entries[0], nullptr);
  }
}

TEST_F(symbols, one_symbol_per_name) {
  object *foo = intern("foo");
  EXPECT_EQ(intern("foo"), foo);
  expect_sizes(10, 1);
  object *upper = intern("FOO");
  EXPECT_NE(upper, foo);
  EXPECT_EQ(intern("FOO"), upper);
  expect_sizes(10, 2);

  object *made = make_symbol("bar");
  object *bar = intern("bar");
  EXPECT_NE(bar, made);
  EXPECT_STREQ(symbol_string(bar), "bar");
  EXPECT_EQ(eq(intern("T"), T), NIL);
  EXPECT_STREQ(symbol_string(intern("T")), "T");
}

TEST_F(symbols, name_is_copied) {
  char buffer[] = "alpha";
  object *alpha = intern(buffer);
  EXPECT_NE(symbol_string(alpha), buffer);
  strcpy(buffer, "omega");
  EXPECT_EQ(intern("alpha"), alpha);
  EXPECT_EQ(lookup_symbol("omega", ns(0)), NIL);
  EXPECT_STREQ(symbol_string(alpha), "alpha");
}

TEST_F(symbols, empty_and_null_names_are_one_symbol) {
  object *empty = intern("");
  EXPECT_STREQ(symbol_string(empty), "");
  EXPECT_EQ(intern(nullptr), empty);
  EXPECT_EQ(lookup_symbol(nullptr, ns(0)), empty);
  expect_sizes(10, 1);
  // Interning the null name first also makes the empty name.
  tazu_init();
  object *from_null = intern(nullptr);
  ASSERT_NE(from_null, NIL);
  EXPECT_STREQ(symbol_string(from_null), "");
  EXPECT_EQ(intern(""), from_null);
}

TEST_F(symbols, capacity_grows_by_ten_in_step) {
  struct {
    int names;
    int32_t capacity;
  } const steps[] = {{1, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 30}, {95, 100}, {101, 110}};
  int interned = 0;
  char name[16];
  for (const auto &s : steps) {
    for (; interned < s.names; interned++) {
      snprintf(name, sizeof name, "n%d", interned);
      intern(name);
    }
    SCOPED_TRACE(s.names);
    expect_sizes(s.capacity, s.names);
    // A name already present grows and counts nothing.
    intern("n0");
    expect_sizes(s.capacity, s.names);
  }
  // Slots hold the symbols in the order they were interned.
  for (int i = 0; i < interned; i++) {
    snprintf(name, sizeof name, "n%d", i);
    EXPECT_STREQ(symbol_string(ns(0)->entries[i]), name);
  }
}

TEST_F(symbols, lookup_finds_without_entering) {
  object *a = intern("a");
  EXPECT_EQ(lookup_symbol("a", ns(0)), a);
  EXPECT_EQ(lookup_symbol("b", ns(0)), NIL);
  EXPECT_EQ(lookup_symbol("A", ns(0)), NIL);
  expect_sizes(10, 1);
  // Namespaces 1 and 2 have a count but no symbols; a null record has none.
  EXPECT_EQ(lookup_symbol("a", ns(1)), NIL);
  EXPECT_EQ(lookup_symbol("a", ns(2)), NIL);
  EXPECT_EQ(lookup_symbol("a", nullptr), NIL);
  // Before the first intern the record is empty and uninitialised.
  tazu_init();
  EXPECT_EQ(lookup_symbol("a", ns(0)), NIL);
  expect_sizes(0, 0);
}

TEST_F(symbols, lookup_on_a_host_record_scans_slots_in_order) {
  name_space *r = host_namespace(10);
  object *first = make_symbol("x");
  object *second = make_symbol("x");
  object *nameless = make_symbol(nullptr);
  object *hidden = make_symbol("beyond");
  r->entries[0] = nullptr;           // an empty slot
  r->entries[1] = make_string("x");  // text, but not a SYMBOL
  r->entries[2] = make_integer(7);   // no text at all
  r->entries[3] = first;
  r->entries[4] = second;
  r->entries[5] = nameless;
  r->entries[6] = hidden;
  r->count = 6;
  EXPECT_EQ(lookup_symbol("x", r), first);
  EXPECT_EQ(lookup_symbol("", r), nameless);
  EXPECT_EQ(lookup_symbol(nullptr, r), nameless);
  EXPECT_EQ(lookup_symbol("beyond", r), NIL);  // slot 6 is past count
  r->count = 0;
  EXPECT_EQ(lookup_symbol("x", r), NIL);
  // A null entries array with a count matches nothing either.
  r->entries = nullptr;
  r->count = 3;
  EXPECT_EQ(lookup_symbol("x", r), NIL);
}

TEST_F(symbols, grow_namespace_adds_one_step) {
  name_space *r = host_namespace(10);
  object *kept = make_symbol("kept");
  r->entries[3] = kept;
  r->count = 4;
  object **before = r->entries;
  EXPECT_EQ(grow_namespace(r, 10), r);
  EXPECT_EQ(r->capacity, 10);
  EXPECT_EQ(r->entries, before);
  EXPECT_EQ(grow_namespace(r, 11), r);
  EXPECT_EQ(r->capacity, 20);
  EXPECT_EQ(r->count, 4);
  EXPECT_EQ(r->entries[3], kept);
  EXPECT_EQ(grow_namespace(r, 35), r);  // still a single step
  EXPECT_EQ(r->capacity, 30);
  EXPECT_EQ(r->entries[3], kept);
  r->entries[29] = kept;  // every visible slot is usable

  name_space *fresh = static_cast<name_space *>(GC_MALLOC(sizeof(name_space)));
  EXPECT_EQ(grow_namespace(fresh, 1), fresh);
  EXPECT_EQ(fresh->capacity, 10);
  EXPECT_NE(fresh->entries, nullptr);
  EXPECT_EQ(fresh->count, 0);
  EXPECT_EQ(grow_namespace(fresh, 0), fresh);
  EXPECT_EQ(fresh->capacity, 10);
  EXPECT_EQ(grow_namespace(nullptr, 5), nullptr);
}

TEST_F(symbols, intern_before_init_reports) {
  object *saved_t = T;
  object *saved_env = default_environment;
  T = NIL;
  default_environment = NIL;
  object *result = T;
  std::string err = errors_of([&] { result = intern("early"); });
  object *env_after = default_environment;
  T = saved_t;
  default_environment = saved_env;
  EXPECT_EQ(err, "cannot INTERN before tazu_init\n");
  EXPECT_EQ(result, NIL);
  EXPECT_EQ(env_after, NIL);
  EXPECT_EQ(lookup_symbol("early", ns(0)), NIL);
}

TEST_F(symbols, many_names_survive_collection) {
  constexpr int n = 20000;
  char name[16];
  for (int i = 0; i < n; i++) {
    snprintf(name, sizeof name, "sym-%d", i);
    intern(name);
  }
  GC_gcollect();
  expect_sizes(n, n);
  for (int i = 0; i < n; i++) {
    snprintf(name, sizeof name, "sym-%d", i);
    object *s = lookup_symbol(name, ns(0));
    ASSERT_EQ(s, ns(0)->entries[i]) << name;
    ASSERT_EQ(intern(name), s);
    ASSERT_STREQ(symbol_string(s), name);
  }
  expect_sizes(n, n);
  EXPECT_EQ(lookup_symbol("sym-20000", ns(0)), NIL);
}

// The table of default_environment answers as the scan does even when a
// host rewrites the record: a new entries array, a lower or higher count,
// or a whole new environment.
TEST_F(symbols, answers_follow_host_changes_to_the_record) {
  char name[16];
  for (int i = 0; i < 30; i++) {
    snprintf(name, sizeof name, "s%d", i);
    intern(name);
  }
  name_space *r = ns(0);
  object *s5 = lookup_symbol("s5", r);
  object *s25 = lookup_symbol("s25", r);

  // Fewer slots in use: names past the count are gone, and interning one
  // again enters a new symbol in the next slot.
  r->count = 20;
  EXPECT_EQ(lookup_symbol("s25", r), NIL);
  EXPECT_EQ(lookup_symbol("s5", r), s5);
  object *again = intern("s25");
  EXPECT_NE(again, s25);
  EXPECT_EQ(r->entries[20], again);
  EXPECT_EQ(r->count, 21);
  EXPECT_EQ(ns(1)->count, 31);  // the others only count along

  // A symbol the host places in the next slot and counts is found.
  object *placed = make_symbol("placed");
  r->entries[r->count] = placed;
  r->count++;
  EXPECT_EQ(lookup_symbol("placed", r), placed);
  EXPECT_EQ(intern("placed"), placed);

  // A new entries array holding other symbols.
  object **own = host_namespace(10)->entries;
  object *mine = make_symbol("s5");
  own[0] = make_symbol("other");
  own[1] = mine;
  r->entries = own;
  r->capacity = 10;
  r->count = 2;
  EXPECT_EQ(lookup_symbol("s5", r), mine);
  EXPECT_EQ(intern("s5"), mine);
  EXPECT_EQ(lookup_symbol("s6", r), NIL);
  object *s6 = intern("s6");
  EXPECT_EQ(own[2], s6);
  EXPECT_EQ(r->count, 3);

  // A host copy of the record, sharing the same array, is scanned.
  name_space copy = *r;
  EXPECT_EQ(lookup_symbol("s6", &copy), s6);

  // After a second start-up the old names are no longer found.
  tazu_init();
  EXPECT_EQ(lookup_symbol("s6", ns(0)), NIL);
  object *renewed = intern("s6");
  EXPECT_NE(renewed, s6);
  expect_sizes(10, 1);
  EXPECT_EQ(lookup_symbol("s6", r), s6);  // the old record still answers
}

// ---- slots changed in place ----

namespace {

int by_name_descending(const void *a, const void *b) {
  return -strcmp(symbol_string(*static_cast<object *const *>(a)),
                 symbol_string(*static_cast<object *const *>(b)));
}

// n names interned, in slot order; the symbols are kept in a block of
// scanning memory so that they stay alive whatever happens to the slots.
object **intern_names(int n) {
  object **syms = static_cast<object **>(GC_MALLOC(n * sizeof(object *)));
  char name[16];
  for (int i = 0; i < n; i++) {
    snprintf(name, sizeof name, "n%d", i);
    syms[i] = intern(name);
  }
  return syms;
}

}  // namespace

TEST_F(symbols, sorted_slots_are_still_found_and_never_entered_twice) {
  for (int n : {5, 200}) {
    SCOPED_TRACE(n);
    tazu_init();
    object **syms = intern_names(n);
    ASSERT_NE(lookup_symbol("n1", ns(0)), NIL);  // the index is in use
    name_space *r = ns(0);
    qsort(r->entries, static_cast<size_t>(r->count), sizeof(object *), by_name_descending);
    char name[16];
    for (int i = 0; i < n; i++) {
      snprintf(name, sizeof name, "n%d", i);
      EXPECT_EQ(lookup_symbol(name, r), syms[i]) << name;
      EXPECT_EQ(intern(name), syms[i]) << name;
    }
    EXPECT_EQ(r->count, n);
    EXPECT_EQ(lookup_symbol("absent", r), NIL);
    object *fresh = intern("absent");
    EXPECT_EQ(r->entries[n], fresh);
    EXPECT_EQ(lookup_symbol("absent", r), fresh);
  }
}

TEST_F(symbols, a_cleared_or_foreign_slot_matches_nothing) {
  object **syms = intern_names(100);
  name_space *r = ns(0);
  ASSERT_EQ(lookup_symbol("n7", r), syms[7]);
  r->entries[7] = NIL;
  r->entries[8] = make_integer(8);
  r->entries[9] = make_string("n9");
  std::string err = errors_of([&] {
    EXPECT_EQ(lookup_symbol("n7", r), NIL);
    EXPECT_EQ(lookup_symbol("n8", r), NIL);
    EXPECT_EQ(lookup_symbol("n9", r), NIL);
    EXPECT_EQ(lookup_symbol("n6", r), syms[6]);
    EXPECT_EQ(lookup_symbol("n10", r), syms[10]);
  });
  EXPECT_EQ(err, "");
  // intern enters the names again, once.
  object *n7 = intern("n7");
  EXPECT_NE(n7, syms[7]);
  EXPECT_STREQ(symbol_string(n7), "n7");
  EXPECT_EQ(r->entries[100], n7);
  EXPECT_EQ(intern("n7"), n7);
  EXPECT_EQ(intern("n8"), r->entries[101]);
  EXPECT_EQ(r->count, 102);
  EXPECT_EQ(intern("n6"), syms[6]);
  EXPECT_EQ(lookup_symbol("n7", r), n7);
}
