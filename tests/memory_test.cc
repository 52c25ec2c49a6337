// tests/memory_test.cc - what a host drops is freed, what it keeps or stores
// stays: nothing is pinned by a neighbour in its block, and the collector
// sees every word a host may write.
//
// Whether a block is still alive is asked of the collector itself through
// disappearing links, which it clears when it frees the block.  The reads
// run on threads of their own, so that no stale pointer in a live stack
// frame or register keeps what the test drops.
#define GC_THREADS
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/small_stack.h"
#include "tazu.h"

namespace {

// Every test here asks the collector about the library's blocks.
#ifdef TAZU_SYSTEM_ALLOC
#define SKIP_WITHOUT_COLLECTOR() \
  GTEST_SKIP() << "the library allocates with calloc (TAZU_SYSTEM_ALLOC), not the collector"
#else
#define SKIP_WITHOUT_COLLECTOR() (void)0
#endif

// Links live in memory the collector does not scan.
struct watch {
  std::vector<void *> links;
  explicit watch(size_t n) : links(n, nullptr) {}
  void on(size_t i, const void *block) {
    links[i] = const_cast<void *>(block);
    GC_general_register_disappearing_link(&links[i], block);
  }
  size_t alive() const {
    size_t n = 0;
    for (void *p : links) n += p != nullptr;
    return n;
  }
  ~watch() {
    for (void *&p : links)
      if (p != nullptr) GC_unregister_disappearing_link(&p);
  }
};

void collect() {
  for (int i = 0; i < 3; i++) GC_gcollect();
}

void on_thread(const std::function<void()> &fn) {
  ASSERT_TRUE(
      run_on_small_stack([](void *f) { (*static_cast<const std::function<void()> *>(f))(); },
                         const_cast<std::function<void()> *>(&fn), 8 << 20));
}

constexpr intptr_t z = 0;  // a payload word for oalloc

// What the host keeps, in the data segment (a root of the collector).
object *kept[128];
const char *kept_text;

std::string list_text(size_t n, const char *(*element)(size_t)) {
  std::string text = "(";
  for (size_t i = 0; i < n; i++) {
    text += element(i);
    text += ' ';
  }
  return text + ")";
}

const char *mixed(size_t i) {
  static const char *const elements[] = {"alpha", "\"a string\"", "12", "(x y)", "b"};
  return elements[i % 5];
}

// Cells of a list at regular steps, with their cars: the read's blocks.
void watch_list(watch &w, object *list, size_t n, size_t step) {
  size_t j = 0;
  for (size_t i = 0; i < n && list != NIL; i++, list = cdr(list)) {
    if (i % step != 0 || i == 0) continue;
    w.on(j++, list);
    w.on(j++, car(list));
  }
}

}  // namespace

TEST(memory, every_object_starts_its_own_block) {
  SKIP_WITHOUT_COLLECTOR();
  std::string long_name(2000, 'n');
  object *read = read_from_string("(sym \"str\" 12 (nested) . tail)");
  object *const objects[] = {cons(NIL, NIL),
                             make_symbol("s"),
                             make_symbol(long_name.c_str()),
                             make_string("t"),
                             make_string(nullptr),
                             make_integer(1),
                             make_array(1, 2),
                             make_opaque(nullptr),
                             oalloc(FUNCTION, 5, z, z, z, z, z),
                             oalloc(9, 0),
                             intern("memory-test-symbol"),
                             read,
                             car(read),
                             car(cdr(read)),
                             car(cdr(cdr(read))),
                             car(cdr(cdr(cdr(read)))),
                             cdr(cdr(cdr(cdr(read)))),
                             copy_list(read)};
  for (object *o : objects) {
    ASSERT_NE(o, NIL);
    EXPECT_EQ(GC_base(o), static_cast<void *>(o)) << type_str(o);
  }
}

// A host that keeps one part of a read keeps that part, not the list.
TEST(memory, keeping_one_part_of_a_read_frees_the_rest) {
  SKIP_WITHOUT_COLLECTOR();
  const size_t n = 50000;
  const std::string text = list_text(n, mixed);
  struct keeper {
    const char *what;
    void (*keep)(object *list);
  } const keepers[] = {
      {"a symbol", [](object *l) { kept[0] = car(l); }},
      {"a string", [](object *l) { kept[0] = car(cdr(l)); }},
      {"an integer", [](object *l) { kept[0] = car(cdr(cdr(l))); }},
      {"a sublist", [](object *l) { kept[0] = car(cdr(cdr(cdr(l)))); }},
      {"a symbol's name", [](object *l) { kept_text = symbol_string(car(l)); }},
      {"a string's text", [](object *l) { kept_text = cstring(car(cdr(l))); }},
      {"a symbol far along", [](object *l) { kept[0] = car(nthcdr(n - 5, l)); }},
  };
  for (const keeper &k : keepers) {
    watch w(2 * n / 100 + 2);
    on_thread([&] {
      object *list = read_from_string(text.c_str());
      ASSERT_EQ(length(list), static_cast<int32_t>(n));
      k.keep(list);
      watch_list(w, list, n, 100);
    });
    collect();
    EXPECT_EQ(w.alive(), 0u) << "keeping " << k.what;
    EXPECT_TRUE(kept[0] != NIL || kept_text != nullptr) << k.what;
    if (kept_text != nullptr) {
      EXPECT_TRUE(strcmp(kept_text, "alpha") == 0 || strcmp(kept_text, "a string") == 0);
    }
    kept[0] = NIL;
    kept_text = nullptr;
  }
}

TEST(memory, a_copy_does_not_keep_the_original) {
  SKIP_WITHOUT_COLLECTOR();
  const size_t n = 50000;
  const std::string text = list_text(n, mixed);
  watch w(2 * n / 100 + 2);
  on_thread([&] {
    object *list = read_from_string(text.c_str());
    kept[0] = copy_list(list);
    kept[1] = copy_tree(list);
    // the original's cells only: the copies share the elements
    size_t j = 0;
    for (object *c = list; c != NIL; c = cdr(c))
      if (j++ % 50 == 1) w.on(j / 50, c);
  });
  collect();
  EXPECT_EQ(w.alive(), 0u);
  EXPECT_EQ(length(kept[0]), static_cast<int32_t>(n));
  EXPECT_EQ(tazu_tree_equal(kept[0], kept[1]), T);
  kept[0] = kept[1] = NIL;
}

// 100 reads of 200,000 symbols each, keeping the first symbol of each: the
// heap in use afterwards holds those symbols, not the lists (one list is
// about 20 MB, all of them 2 GB).
TEST(memory, size_keeping_the_first_symbol_of_each_of_100_reads) {
  SKIP_WITHOUT_COLLECTOR();
  const size_t n = 200000;
  const std::string text = list_text(n, [](size_t i) { return i % 2 ? "b" : "a"; });
  // What one read holds when all of it is kept.
  collect();
  size_t empty = GC_get_memory_use();
  on_thread([&] { kept[0] = read_from_string(text.c_str()); });
  collect();
  size_t one_read = GC_get_memory_use() - empty;
  kept[0] = NIL;
  collect();
  size_t before = GC_get_memory_use();
  for (int r = 0; r < 100; r++) {
    on_thread([&] {
      object *list = read_from_string(text.c_str());
      ASSERT_EQ(length(list), static_cast<int32_t>(n));
      kept[r] = car(list);
    });
  }
  collect();
  size_t after = GC_get_memory_use();
  // A stale word on a stack may keep one read, or the part of it after a
  // cell, alive; a hundred reads kept would hold a hundred times as much.
  EXPECT_LT(after, before + one_read + (8 << 20))
      << "in use before " << before << ", after " << after << ", one read " << one_read << ", heap "
      << GC_get_heap_size();
  for (int r = 0; r < 100; r++) EXPECT_STREQ(symbol_string(kept[r]), "a");
  for (object *&o : kept) o = NIL;
}

// A large read makes its objects in room reserved at its start: no
// collection marks them while they are made, and reading such a text again
// and again, dropping what was read, reuses the heap instead of growing it.
TEST(memory, size_a_large_read_runs_no_collection_while_it_builds) {
  SKIP_WITHOUT_COLLECTOR();
#ifdef TAZU_GC_STRESS
  GTEST_SKIP() << "the stress build collects every 256 allocations";
#endif
  const std::string text = list_text(400000, mixed);  // 2.6 MB, about 33 MB of objects
  collect();
  size_t heap = 0;
  for (int r = 0; r < 12; r++) {
    on_thread([&] {
      GC_word before = GC_get_gc_no();
      object *list = read_list_from_string(text.c_str());
      GC_word collections = GC_get_gc_no() - before;
      ASSERT_EQ(length(car(list)), 400000);
      EXPECT_LE(collections, 1u) << "read " << r;  // at most the one before the objects
    });
    if (r == 2) heap = GC_get_heap_size();
  }
  // A read's objects stay on the heap until the next read's collection (a
  // stale pointer may keep one a while longer): less than two reads' worth.
  EXPECT_LE(GC_get_heap_size(), heap + (48 << 20)) << "the heap grows read after read";
}

// Every word a host may write is seen by the collector: a fresh block
// stored into the value word or into a payload word of an object of any
// kind stays alive as long as the object does, across collections.
TEST(memory, every_store_into_an_object_is_kept) {
  SKIP_WITHOUT_COLLECTOR();
  std::string long_text(3000, 'l');
  struct maker {
    const char *what;
    std::function<object *()> make;
  } const makers[] = {
      {"cons", [] { return cons(NIL, NIL); }},
      {"read cons", [] { return read_from_string("(a b)"); }},
      {"copied cons", [] { return copy_list(read_from_string("(a b)")); }},
      {"symbol", [] { return make_symbol("s"); }},
      {"read symbol", [] { return car(read_from_string("(abc)")); }},
      {"long symbol", [&] { return make_symbol(long_text.c_str()); }},
      {"interned symbol",
       [] {
         static int made = 0;
         return intern(("memory-store-test-" + std::to_string(made++)).c_str());
       }},
      {"string", [] { return make_string("t"); }},
      {"read string", [] { return car(read_from_string("(\"abc\")")); }},
      {"null string", [] { return make_string(nullptr); }},
      {"long string", [&] { return make_string(long_text.c_str()); }},
      {"integer", [] { return make_integer(3); }},
      {"read integer", [] { return car(read_from_string("(12)")); }},
      {"array", [] { return make_array(0, 0); }},
      {"opaque", [] { return make_opaque(nullptr); }},
      {"function", [] { return oalloc(FUNCTION, 5, z, z, z, z, z); }},
      {"environment", [] { return oalloc(ENVIRONMENT, 3, z, z, z); }},
      {"unknown type", [] { return oalloc(9, 1, z); }},
  };
  const size_t n = sizeof makers / sizeof makers[0];
  // For each object: a fresh text in payload word 0, a fresh object in
  // payload word 1 where there is one, and for a copy of the object a fresh
  // payload through its value word.
  watch w(3 * n);
  on_thread([&] {
    for (size_t i = 0; i < n; i++) {
      object *o = makers[i].make();
      object *other = makers[i].make();
      ASSERT_NE(o, NIL) << makers[i].what;
      bool two_words =
          o->type == CONS || o->type == ARRAY || o->type == FUNCTION || o->type == ENVIRONMENT;
      if (o->type != INTEGER) {
        char *text = static_cast<char *>(GC_MALLOC_ATOMIC(16));
        strcpy(text, makers[i].what);
        reinterpret_cast<char **>(o->value)[0] = text;
        w.on(3 * i, text);
        if (two_words) {
          object *fresh = make_integer(static_cast<int32_t>(i));
          reinterpret_cast<object **>(o->value)[1] = fresh;
          w.on(3 * i + 1, fresh);
        }
      }
      object **payload = static_cast<object **>(GC_MALLOC(4 * sizeof(object *)));
      payload[0] = make_symbol(makers[i].what);
      other->value = reinterpret_cast<intptr_t>(payload);
      w.on(3 * i + 2, payload);
      kept[2 * i] = o;
      kept[2 * i + 1] = other;
    }
  });
  // Churn: what was freed by mistake would be handed out again here.
  for (int round = 0; round < 5; round++) {
    collect();
    for (int i = 0; i < 100000; i++) cons(make_symbol("churn"), make_string("churn"));
  }
  collect();
  for (size_t i = 0; i < n; i++) {
    object *o = kept[2 * i];
    object *other = kept[2 * i + 1];
    const char *what = makers[i].what;
    if (o->type != INTEGER) {
      EXPECT_NE(w.links[3 * i], nullptr) << what << ": payload word 0";
      EXPECT_STREQ(reinterpret_cast<char **>(o->value)[0], what);
      bool two_words =
          o->type == CONS || o->type == ARRAY || o->type == FUNCTION || o->type == ENVIRONMENT;
      if (two_words) {
        EXPECT_NE(w.links[3 * i + 1], nullptr) << what << ": payload word 1";
        EXPECT_EQ(integer(reinterpret_cast<object **>(o->value)[1]), static_cast<int32_t>(i));
      }
    }
    EXPECT_NE(w.links[3 * i + 2], nullptr) << what << ": value";
    EXPECT_STREQ(symbol_string(reinterpret_cast<object **>(other->value)[0]), what);
  }
  for (object *&o : kept) o = NIL;
}

// ---- what a live reader keeps ----
// A reader that lives on holds its unfinished object and token, and the
// objects not yet taken: nothing of what it has handed out, no token block
// or parser frames a finished token or object needed, and about half a
// kibibyte when idle.  Measured as the collector's heap less its free
// blocks after a full collection, with the reader kept in the data segment:
// what the reader holds is what dropping it gives back.  (A block that a
// stray word left by an ended thread keeps is kept either way.)

namespace {

tazu_reader *kept_reader;

// Bytes in use once everything unreachable is gone: the heap less its free
// blocks.  (GC_get_memory_use counts each block of small objects as more
// than it is.)
size_t in_use() {
  collect();
  return GC_get_heap_size() - GC_get_free_bytes();
}

// Feeds text to kept_reader in 64 KiB pieces and takes every object,
// dropping each but checking the last one is what fits.
void feed_and_take(const std::string &text, size_t *objects, std::string *last_written) {
  for (size_t at = 0; at < text.size(); at += 65536)
    tazu_reader_feed(kept_reader, text.data() + at, std::min<size_t>(65536, text.size() - at));
  object *o;
  while (tazu_reader_next(kept_reader, &o)) {
    ++*objects;
    if (last_written != nullptr) {
      const char *w = length(o) < 4 ? tazu_write(o) : "(long)";
      *last_written = w != nullptr ? w : "<null>";
    }
  }
}

// What kept_reader holds: the bytes that dropping it gives back.  A stray
// word on a stack may keep a dropped block for one collection and not the
// next: the smaller of two measurements counts.
size_t held_by_the_reader() {
  size_t with = in_use();
  with = std::min(with, in_use());
  kept_reader = nullptr;
  size_t without = in_use();
  return with > without ? with - without : 0;
}

// What the tests below find held is 96 MB of frames or 128 MB of carried
// bytes when the reader keeps them; stray words have been seen to keep up
// to about 20 MB for a collection.
constexpr size_t kHeldAtMost = 32u << 20;

}  // namespace

TEST(memory, size_a_live_reader_keeps_nothing_of_a_long_word_it_handed_out) {
  SKIP_WITHOUT_COLLECTOR();
  std::string word(100u << 20, 'w');
  size_t objects = 0;
  on_thread([&] {
    kept_reader = tazu_reader_new();
    feed_and_take("(warm up) ", &objects, nullptr);
    feed_and_take(word, &objects, nullptr);
    std::string last;
    feed_and_take(" (a b)", &objects, &last);
    EXPECT_EQ(last, "(a b)");
  });
  EXPECT_EQ(objects, 3u);
  EXPECT_LT(held_by_the_reader(), kHeldAtMost) << "bytes the reader held";
}

TEST(memory, size_a_live_reader_keeps_no_frames_of_a_deep_object_it_handed_out) {
  SKIP_WITHOUT_COLLECTOR();
  const size_t depth = 4000000;
  std::string deep = std::string(depth, '(') + "x" + std::string(depth, ')');
  size_t objects = 0;
  on_thread([&] {
    kept_reader = tazu_reader_new();
    feed_and_take(deep + " (a b) ", &objects, nullptr);
  });
  EXPECT_EQ(objects, 2u);
  EXPECT_LT(held_by_the_reader(), kHeldAtMost) << "bytes the reader held";

  // Deep inside a list that stays open: the frames of the deep part go back
  // as soon as it closes, and the reader holds little beyond the unfinished
  // object itself, which it still holds.
  on_thread([&] {
    kept_reader = tazu_reader_new();
    feed_and_take("(outer " + deep + " (", &objects, nullptr);
  });
  size_t inside = in_use();
  on_thread([&] {
    tazu_reader_feed(kept_reader, "))", 2);
    ASSERT_EQ(tazu_reader_next(kept_reader, &kept[0]), 1);
  });
  kept_reader = nullptr;
  size_t object_alone = in_use();
  EXPECT_LT(inside, object_alone + kHeldAtMost)
      << "in use inside the outer list " << inside << ", its object alone " << object_alone;
  EXPECT_GT(inside, object_alone / 2) << "the unfinished object is the reader's to keep";
  kept[0] = NIL;
}

// 100,000 readers between objects, and 100,000 in the middle of an object
// with a word cut by the end of the piece, each at most 1 KiB.
TEST(memory, size_an_idle_reader_costs_at_most_a_kibibyte) {
  SKIP_WITHOUT_COLLECTOR();
  const size_t n = 100000;
  struct state {
    const char *what;
    const char *fed;
    const char *rest;  // what completes an object
  } const states[] = {{"between objects", "(a b) ", "(c)"}, {"inside (a (b", "(a (b", "))"}};
  for (const state &st : states) {
    SCOPED_TRACE(st.what);
    tazu_reader **readers = static_cast<tazu_reader **>(GC_MALLOC(n * sizeof(tazu_reader *)));
    ASSERT_NE(readers, nullptr);
    kept[0] = reinterpret_cast<object *>(readers);
    size_t before = in_use();
    on_thread([&] {
      for (size_t i = 0; i < n; i++) {
        readers[i] = tazu_reader_new();
        tazu_reader_feed(readers[i], st.fed, strlen(st.fed));
        object *o;
        while (tazu_reader_next(readers[i], &o)) {
        }
      }
    });
    size_t each = (in_use() - before) / n;
    EXPECT_LE(each, 1024u) << "bytes a reader";
    // The readers still work: each ends its object.
    size_t complete = 0;
    on_thread([&] {
      for (size_t i = 0; i < n; i += 997) {
        tazu_reader_feed(readers[i], st.rest, strlen(st.rest));
        tazu_reader_end(readers[i]);
        object *o;
        while (tazu_reader_next(readers[i], &o)) complete += consp(o) == T;
      }
    });
    EXPECT_EQ(complete, (n + 996) / 997);
    kept[0] = NIL;
  }
}
