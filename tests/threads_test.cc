// tests/threads_test.cc - threads on their own data need no lock: 16
// threads read, stream, print, tokenise, copy, compare, add up, follow paths,
// scan and build patterns and read numbers of the real sets and random
// texts at once, every result checked against a run on one thread; interning from many threads
// gives one symbol per name; messages reach the handler on the thread that wrote them and are
// counted exactly; token_str's buffer is each thread's own; ended threads give their allocation
// batches back.
//
// The threads are the collector's (GC_THREADS redirects pthread_create) in
// the collector's builds; the system-allocator build (which runs these
// tests under ThreadSanitizer) uses plain threads and leaves the collector
// alone.  TAZU_THREAD_ROUNDS in the environment sets the rounds of the
// stress test, for a run of minutes.
#ifndef TAZU_SYSTEM_ALLOC
#define GC_THREADS
#include <gc/gc.h>
#endif
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

#if defined(TAZU_GC_STRESS)
constexpr size_t kSampleBytes = 32 << 10;  // a collection every 256 allocations
constexpr int kRounds = 1;
#elif defined(TAZU_SYSTEM_ALLOC)
constexpr size_t kSampleBytes = 48 << 10;  // nothing is freed, and TSan is slow
constexpr int kRounds = 1;
#else
constexpr size_t kSampleBytes = 192 << 10;
constexpr int kRounds = 4;
#endif

int rounds() {
  const char *env = getenv("TAZU_THREAD_ROUNDS");
  int n = env != nullptr ? atoi(env) : 0;
  return n > 0 ? n : kRounds;
}

// Runs fn(0) ... fn(n - 1) on n threads started together, and waits for all.
void on_threads(int n, const std::function<void(int)> &fn) {
  struct start {
    const std::function<void(int)> *fn;
    pthread_barrier_t *barrier;
    int index;
  };
  pthread_barrier_t barrier;
  pthread_barrier_init(&barrier, nullptr, static_cast<unsigned>(n));
  std::vector<start> starts(static_cast<size_t>(n));
  std::vector<pthread_t> threads(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    starts[i] = start{&fn, &barrier, i};
    auto body = [](void *p) -> void * {
      auto *s = static_cast<start *>(p);
      pthread_barrier_wait(s->barrier);
      (*s->fn)(s->index);
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&threads[i], nullptr, body, &starts[i]), 0);
  }
  for (pthread_t &t : threads) pthread_join(t, nullptr);
  pthread_barrier_destroy(&barrier);
}

std::string text_of(const char *s) { return s != nullptr ? s : "<null>"; }

// ---- messages, per thread ----
// One handler for the whole process; each thread points it at a text of
// its own.
thread_local std::string *heard = nullptr;
thread_local size_t heard_count = 0;

void hear(const char *message, const tazu_position *where, void *) {
  heard_count++;
  if (heard == nullptr) return;
  *heard += message;
  if (where != nullptr)
    *heard += " @" + std::to_string(where->line) + ":" + std::to_string(where->column);
  *heard += "\n";
}

struct handler_set {
  handler_set() { tazu_set_message_handler(hear, nullptr); }
  ~handler_set() { tazu_set_message_handler(nullptr, nullptr); }
};

// ---- what one text gives ----

struct outcome {
  std::string written, quoted, plain, flat, pretty, messages;
  std::string copied;  // the copy's written form, and whether it is tree-equal
  std::string sum;     // every INTEGER of the tree added up
  std::string data;    // what paths, patterns and numbers get out of it
  std::string streamed, stream_messages;
  size_t stream_errors = 0;
  std::string tokens;
  bool operator==(const outcome &) const = default;
};

// The first field where two outcomes differ, for the failure message.
const char *first_difference(const outcome &a, const outcome &b) {
  if (a.written != b.written) return "written";
  if (a.quoted != b.quoted) return "quoted";
  if (a.plain != b.plain) return "plain";
  if (a.flat != b.flat) return "flat";
  if (a.pretty != b.pretty) return "pretty";
  if (a.messages != b.messages) return "messages";
  if (a.copied != b.copied) return "copied";
  if (a.sum != b.sum) return "sum";
  if (a.data != b.data) return "paths, patterns and numbers";
  if (a.streamed != b.streamed) return "streamed";
  if (a.stream_messages != b.stream_messages) return "stream messages";
  if (a.stream_errors != b.stream_errors) return "stream errors";
  if (a.tokens != b.tokens) return "tokens";
  return "nothing";
}

// Keeps o where the collector sees it up to this point.
inline void keep_alive(object *o) { asm volatile("" : : "r"(o) : "memory"); }

// Adds up every INTEGER in the tree with math_add, in a loop.
object *add_up(object *tree) {
  object *sum = make_integer(0);
  std::vector<object *> todo{tree};  // malloc memory: tree keeps these alive
  while (!todo.empty()) {
    object *o = todo.back();
    todo.pop_back();
    if (consp(o) == T) {
      todo.push_back(cdr(o));
      todo.push_back(car(o));
    } else if (integerp(o) == T) {
      sum = math_add(sum, o);
    }
  }
  keep_alive(tree);
  return sum;
}

// Paths, patterns, numbers and building on the tree: the lists three paths
// find, the pads taken apart, the numbers of every symbol, and a list built
// of what was found, all written down.
std::string get_data(object *all) {
  std::string out;
  char number[96];
  for (const char *path : {"kicad_symbol_lib/symbol/property", "footprint/pad", "defun"}) {
    object *found = tazu_find_all(all, path);
    out += std::string(path) + ": " + std::to_string(length(found)) + "\n";
    for (object *c = found; c != NIL; c = cdr(c)) {
      const char *name = nullptr, *kind = nullptr;
      double x = 0, y = 0, angle = 0;
      int n = tazu_scan(car(c), "(pad %s %y %y (at %f %f ?%f) ...)", &name, &kind, &kind, &x, &y,
                        &angle);
      if (n < 0) n = tazu_scan(car(c), "(property %s %s ...)", &name, &kind);
      if (n < 0) continue;
      snprintf(number, sizeof number, " %.17g %.17g %.17g", x, y, angle);
      object *built = tazu_build("(%s %d %f)", text_of(name).c_str(), n, x + y + angle);
      out += text_of(name) + " " + text_of(kind) + number + " " + text_of(tazu_write(built)) + "\n";
    }
  }
  // Every symbol that is a number, in the order of a walk.
  double total = 0;
  int64_t whole = 0;
  std::vector<object *> todo{all};  // malloc memory: all keeps these alive
  while (!todo.empty()) {
    object *o = todo.back();
    todo.pop_back();
    double d;
    int64_t i;
    if (consp(o) == T) {
      todo.push_back(cdr(o));
      todo.push_back(car(o));
    } else if (symbolp(o) == T && tazu_number_double(o, &d)) {
      total += d;
      if (tazu_number_int64(o, &i)) whole += i;
    }
  }
  keep_alive(all);
  snprintf(number, sizeof number, "%.17g", total);
  return out + "numbers " + number + " " + text_of(tazu_write(tazu_make_int64(whole))) + "\n";
}

outcome run_text(const std::string &text, std::mt19937 &rng) {
  outcome out;
  std::string messages;
  heard = &messages;

  object *all = read_list_from_string(text.c_str());
  out.messages = messages;
  out.written = text_of(tazu_write(all));
  out.quoted = text_of(strobj(all));
  out.plain = text_of(stringobj(all));
  out.flat = text_of(format("~Y", all));
  out.pretty = text_of(tazu_pretty(all, 60));
  object *copy = copy_tree(all);
  out.copied =
      text_of(tazu_write(copy)) + (tazu_tree_equal(copy, all) == T ? " equal" : " differs");
  out.sum = text_of(strobj(add_up(all)));
  out.data = get_data(all);

  messages.clear();
  tazu_reader *r = tazu_reader_new();
  object *o;
  for (size_t at = 0; at < text.size();) {
    size_t n = std::min<size_t>(1 + rng() % 9000, text.size() - at);
    tazu_reader_feed(r, text.data() + at, n);
    at += n;
    while (tazu_reader_next(r, &o)) out.streamed += text_of(tazu_write(o)) + "\n";
  }
  tazu_reader_end(r);
  while (tazu_reader_next(r, &o)) out.streamed += text_of(tazu_write(o)) + "\n";
  out.stream_errors = tazu_reader_errors(r);
  out.stream_messages = messages;

  token *tokens = nullptr;
  int32_t count = 0, capacity = 0, state = idle;
  tokenise(&tokens, &count, &capacity, text.c_str(), static_cast<int32_t>(text.size()), &state);
  for (int32_t i = 0; i < count; i++) {
    out.tokens += token_type(tokens[i]);
    out.tokens += ' ';
    out.tokens += text_of(tokens[i].text);
    out.tokens += '\n';
  }
  heard = nullptr;
  return out;
}

// ---- the texts ----

// Random texts of the notation with faults in them: lists, quotes, strings
// with escapes and line breaks, comments, numbers in and out of range,
// stray and missing parens, strings left open, NUL bytes (which the stream
// skips and a whole read stops at).
std::string random_text(std::mt19937 &rng) {
  static const char *const atoms[] = {"a",
                                      "sym-b",
                                      "12",
                                      "-7",
                                      "2147483648",
                                      "1.27",
                                      "\"s t\"",
                                      "\"\"",
                                      "\"a\\\"q\\\\\"",
                                      "\"line\nbreak\"",
                                      ":key",
                                      "'q",
                                      "-",
                                      "007",
                                      "x.y"};
  std::string t;
  int depth = 0;
  for (int i = 0, n = 50 + static_cast<int>(rng() % 400); i < n; i++) {
    switch (rng() % 12) {
      case 0:
      case 1:
        t += '(';
        depth++;
        break;
      case 2:
      case 3:
        if (depth > 0 || rng() % 8 == 0) {
          t += ')';
          if (depth > 0) depth--;
        }
        break;
      case 4: t += "; a comment (\n"; break;
      case 5: t += '\''; break;
      default: t += atoms[rng() % (sizeof atoms / sizeof atoms[0])];
    }
    t += " \n\t"[rng() % 3];
  }
  switch (rng() % 6) {
    case 0: t += "\"left open"; break;
    case 1: t += std::string("(x\0y)", 5); break;
    default: t += std::string(static_cast<size_t>(depth), ')');
  }
  return t;
}

struct corpus {
  std::vector<std::string> texts;
  std::vector<outcome> expected;  // on one thread
};

// The trees of the texts read once, which every thread prints at once (the
// data segment is a root of the collector).
constexpr size_t kMaxTexts = 64;
object *shared_trees[kMaxTexts];

corpus make_corpus() {
  corpus c;
  for (real_set set : {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp}) {
    std::string joined;
    for (std::string &t : real_sample_texts(set, kSampleBytes)) joined += t + "\n";
    // A sample is whole files: a first file larger than the budget is cut at
    // a line end (a cut list reads with its message, the same on every
    // thread).
    if (joined.size() > 2 * kSampleBytes) {
      size_t line_end = joined.rfind('\n', kSampleBytes);
      joined.resize(line_end != std::string::npos ? line_end + 1 : kSampleBytes);
    }
    if (!joined.empty()) c.texts.push_back(std::move(joined));
  }
  std::mt19937 rng(2107);
  for (int i = 0; i < 48; i++) c.texts.push_back(random_text(rng));
  std::mt19937 pieces(1);
  for (const std::string &t : c.texts) c.expected.push_back(run_text(t, pieces));
  for (size_t i = 0; i < c.texts.size() && i < kMaxTexts; i++)
    shared_trees[i] = read_list_from_string(c.texts[i].c_str());
  return c;
}

}  // namespace

TEST(threads, sixteen_threads_give_what_one_thread_gives) {
  handler_set handler;
  corpus c = make_corpus();
  ASSERT_GT(c.texts.size(), 40u);
  const int n = 16;
  const int r = rounds();
  std::vector<std::string> faults(n);
  std::vector<size_t> done(n);
  on_threads(n, [&](int t) {
    std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
    std::vector<size_t> order(c.texts.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    for (int round = 0; round < r; round++) {
      std::shuffle(order.begin(), order.end(), rng);
      for (size_t i : order) {
        outcome got = run_text(c.texts[i], rng);
        if (!(got == c.expected[i]) && faults[t].size() < 2000)
          faults[t] += "text " + std::to_string(i) + ": " + first_difference(got, c.expected[i]) +
                       " differs\n";
        // The same tree, printed by every thread at once.
        if (i < kMaxTexts && text_of(tazu_write(shared_trees[i])) != c.expected[i].written &&
            faults[t].size() < 2000)
          faults[t] += "text " + std::to_string(i) + ": the shared tree prints otherwise\n";
        done[t]++;
      }
    }
  });
  for (int t = 0; t < n; t++) {
    EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_EQ(done[t], c.texts.size() * static_cast<size_t>(r)) << "thread " << t;
  }
  for (object *&tree : shared_trees) tree = NIL;
  bool real = c.texts.size() > 48;
  if (real) {  // the paths found something to take apart in the real sets
    std::string all_data;
    for (const outcome &o : c.expected) all_data += o.data;
    size_t pads = 0, properties = 0;
    for (size_t at = 0; (at = all_data.find("footprint/pad: ", at)) != std::string::npos; at++)
      pads += strtoul(all_data.c_str() + at + 15, nullptr, 10);
    for (size_t at = 0; (at = all_data.find("/property: ", at)) != std::string::npos; at++)
      properties += strtoul(all_data.c_str() + at + 11, nullptr, 10);
    EXPECT_GT(pads + properties, 0u);
  }
  if (!real) GTEST_SKIP() << "only random texts: no real set is installed";
}

TEST(threads, interning_at_once_gives_one_symbol_per_name) {
  const int n = 16;
  const int names = 3000;
  name_space *ns0 = reinterpret_cast<name_space **>(default_environment->value)[0];
  ASSERT_NE(intern("threads-test-first"), NIL);  // the namespaces are set up
  int32_t count_before = ns0->count;
  // Each thread interns every name, in an order of its own, and looks each
  // up; the symbols it got are kept in an array the collector sees too.
  std::vector<std::vector<object *>> got(n, std::vector<object *>(names));
  std::vector<int> lookups_failed(n);
  on_threads(n, [&](int t) {
    std::mt19937 rng(static_cast<unsigned>(t));
    std::vector<int> order(names);
    for (int i = 0; i < names; i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      std::string name = "threads-test-name-" + std::to_string(i);
      got[t][i] = intern(name.c_str());
      if (lookup_symbol(name.c_str(), ns0) != got[t][i]) lookups_failed[t]++;
    }
  });
  for (int t = 0; t < n; t++) EXPECT_EQ(lookups_failed[t], 0) << "thread " << t;
  int differ = 0;
  for (int i = 0; i < names; i++) {
    object *first = got[0][i];
    ASSERT_EQ(text_of(symbol_string(first)), "threads-test-name-" + std::to_string(i));
    for (int t = 1; t < n; t++) differ += got[t][i] != first;
    EXPECT_EQ(intern(("threads-test-name-" + std::to_string(i)).c_str()), first);
  }
  EXPECT_EQ(differ, 0);
  ns0 = reinterpret_cast<name_space **>(default_environment->value)[0];
  name_space *ns1 = reinterpret_cast<name_space **>(default_environment->value)[1];
  name_space *ns2 = reinterpret_cast<name_space **>(default_environment->value)[2];
  EXPECT_EQ(ns0->count, count_before + names);
  EXPECT_EQ(ns1->count, ns0->count);
  EXPECT_EQ(ns2->count, ns0->count);
  EXPECT_EQ(ns1->capacity, ns0->capacity);
}

TEST(threads, messages_reach_the_handler_on_their_thread_and_are_counted) {
  const int n = 8;
  const int each = 500;
  std::vector<size_t> on_own_thread(n), received(n);
  {
    handler_set handler;
    uint64_t before = tazu_message_count();
    on_threads(n, [&](int t) {
      std::string mine;
      heard = &mine;
      heard_count = 0;
      for (int i = 0; i < each; i++) tazu_error("thread %d message %d", t, i);
      // Reading too: a stream's messages count for its reader alone.
      tazu_reader *r = tazu_reader_new();
      for (int i = 0; i < each; i++) tazu_reader_feed(r, ")", 1);
      EXPECT_EQ(tazu_reader_errors(r), static_cast<size_t>(each)) << "thread " << t;
      received[t] = heard_count;
      size_t own = 0;
      for (int i = 0; i < each; i++) {
        std::string line = "thread " + std::to_string(t) + " message " + std::to_string(i) + "\n";
        own += mine.find(line) != std::string::npos;
      }
      on_own_thread[t] = own;
      heard = nullptr;
    });
    EXPECT_EQ(tazu_message_count() - before, static_cast<uint64_t>(2 * n * each));
  }
  for (int t = 0; t < n; t++) {
    EXPECT_EQ(received[t], static_cast<size_t>(2 * each)) << "thread " << t;
    EXPECT_EQ(on_own_thread[t], static_cast<size_t>(each)) << "thread " << t;
  }
  // Without a handler, each message is one whole line on stderr.
  std::string err = errors_of([&] {
    on_threads(n, [&](int t) {
      for (int i = 0; i < each; i++) tazu_error("thread %d message %d", t, i);
    });
  });
  std::vector<int> lines(n);
  size_t whole = 0, at = 0;
  for (size_t nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1) {
    int t = -1, i = -1;
    char rest = 0;
    std::string line = err.substr(at, nl - at);
    if (sscanf(line.c_str(), "thread %d message %d%c", &t, &i, &rest) == 2 && t >= 0 && t < n) {
      lines[t]++;
      whole++;
    }
  }
  EXPECT_EQ(whole, static_cast<size_t>(n * each));
  EXPECT_EQ(at, err.size());
  for (int t = 0; t < n; t++) EXPECT_EQ(lines[t], each) << "thread " << t;
}

TEST(threads, token_str_and_type_str_give_each_thread_its_own_text) {
  const int n = 16;
  std::vector<std::string> seen(n);
  std::vector<const char *> buffers(n);
  pthread_barrier_t after_all;
  pthread_barrier_init(&after_all, nullptr, n);
  on_threads(n, [&](int t) {
    std::string name = "token-of-thread-" + std::to_string(t);
    token tok{TOKEN_SYMBOL, name.c_str()};
    const char *rendered = token_str(tok);
    const char *unknown = type_str(oalloc(100 + t, 0));
    buffers[t] = rendered;
    pthread_barrier_wait(&after_all);  // every thread has rendered its own
    seen[t] = text_of(rendered) + " " + text_of(unknown);
  });
  pthread_barrier_destroy(&after_all);
  for (int t = 0; t < n; t++) {
    EXPECT_EQ(seen[t], "token-of-thread-" + std::to_string(t) + " <UNKNOWN " +
                           std::to_string(100 + t) + ">");
    for (int u = 0; u < t; u++) EXPECT_NE(buffers[t], buffers[u]);
  }
}

TEST(threads, ended_threads_give_their_batches_back) {
#ifdef TAZU_SYSTEM_ALLOC
  GTEST_SKIP() << "the system allocator keeps no batches";
#else
  // Each short thread leaves part of a batch of every small size it used;
  // a thread started after it ends takes that part over.
  auto churn = [] {
    on_threads(1, [](int) {
      for (int i = 0; i < 2000; i++) {
        object *o =
            cons(make_symbol("s"), make_string("a longer text, seventy bytes or so, to fill"));
        (void)o;
      }
    });
  };
  for (int i = 0; i < 10; i++) churn();
  GC_gcollect();
  size_t after_ten = GC_get_heap_size() - GC_get_free_bytes();
  for (int i = 0; i < 500; i++) churn();
  GC_gcollect();
  size_t after_all = GC_get_heap_size() - GC_get_free_bytes();
  EXPECT_LT(after_all, after_ten + (1 << 20))
      << "in use after 10 threads " << after_ten << ", after 510 " << after_all;
#endif
}
