// bench/threads_bench.cc - reading and printing the real data sets (KiCad
// symbol libraries and footprints, Emacs Lisp sources) with 1, 2, 4 and 8
// threads at once, each thread on texts and trees of its own, with no lock.
// Rates are MB/s of text over all threads.  After the cases a table shows,
// for each set, the throughput of each thread count as a ratio to one
// thread's, measured in the same run (the aim: reading at least 5x with 8
// threads on a machine with at least 8 cores), and where the time went: the
// share of the wall time spent in collections (the world stopped while the
// collector marks, with its marker threads).  Two more cases show the
// ceiling that allocation sets: small blocks made as fast as they can be,
// by the library (cons) and by the collector's own thread-local allocation.
// A set that is not installed is skipped.
#define GC_THREADS
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/real_files.h"
#include "tazu.h"

namespace {

constexpr size_t sample_bytes = 3u << 20;
constexpr real_set sets[] = {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp};
constexpr int thread_counts[] = {1, 2, 4, 8};

struct sample {
  std::vector<std::string> texts;
  size_t bytes = 0;
};
sample samples[3];

void quiet(const char *, const tazu_position *, void *) {}

void load(int i) {
  for (std::string &text : real_sample_texts(sets[i], sample_bytes)) {
    if (memchr(text.data(), '\0', text.size())) continue;
    samples[i].bytes += text.size();
    samples[i].texts.push_back(std::move(text));
  }
}

// The benchmark's own threads are started without the collector: each
// registers for the run (the main thread is registered already).
class collector_thread {
 public:
  collector_thread() {
    if (GC_thread_is_registered()) return;
    GC_stack_base base;
    GC_get_stack_base(&base);
    registered_ = GC_register_my_thread(&base) == GC_SUCCESS;
  }
  ~collector_thread() {
    if (registered_) GC_unregister_my_thread();
  }

 private:
  bool registered_ = false;
};

// What a run did, taken by its first thread from its first iteration (the
// threads start together) to its end (they end together), with the bytes of
// text every thread read or printed.  Google Benchmark's own rate is per
// thread; these figures are over all threads.  The last run of a case (the
// one reported) stays.
struct figures {
  double seconds = 0;
  double bytes = 0;
  double gc_seconds = 0;  // in collections, the world stopped
  double collections = 0;
};
std::map<std::string, figures> measured;  // by "read/kicad_sym/8"

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class run_figures {
 public:
  // set -1: no set.
  run_figures(benchmark::State &state, const char *what, int set)
      : state_(state),
        name_(std::string(what) + (set >= 0 ? std::string("/") + real_set_name(sets[set]) : "") +
              "/" + std::to_string(state.threads())) {}
  // At the first iteration, once the threads have started together.
  void first() {
    if (state_.thread_index() != 0) return;
    start_ = now();
    gc_ms_ = GC_get_full_gc_total_time();
    gcs_ = GC_get_gc_no();
  }
  // Every thread runs the same number of iterations.
  void done(size_t bytes_each) {
    if (state_.thread_index() != 0) return;
    figures f;
    f.seconds = now() - start_;
    f.gc_seconds = static_cast<double>(GC_get_full_gc_total_time() - gc_ms_) / 1000.0;
    f.collections = static_cast<double>(GC_get_gc_no() - gcs_);
    f.bytes = static_cast<double>(state_.iterations()) * bytes_each * state_.threads();
    measured[name_] = f;
  }

 private:
  benchmark::State &state_;
  std::string name_;
  double start_ = 0;
  unsigned long gc_ms_ = 0;
  GC_word gcs_ = 0;
};

void BM_read(benchmark::State &state, int i) {
  collector_thread registered;
  run_figures fig(state, "read", i);
  bool first = true;
  for (auto _ : state) {
    if (first) fig.first(), first = false;
    for (const std::string &t : samples[i].texts) {
      object *all = read_list_from_string(t.c_str());
      benchmark::DoNotOptimize(all);
      all = nullptr;
      benchmark::DoNotOptimize(all);
    }
  }
  fig.done(samples[i].bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
}

void BM_print(benchmark::State &state, int i) {
  collector_thread registered;
  // Trees of this thread's own, in scanning collector memory held by this
  // thread's stack.
  size_t n = samples[i].texts.size();
  object **trees = static_cast<object **>(GC_MALLOC(n * sizeof(object *)));
  for (size_t k = 0; k < n; k++) trees[k] = read_list_from_string(samples[i].texts[k].c_str());
  run_figures fig(state, "print", i);
  bool first = true;
  for (auto _ : state) {
    if (first) fig.first(), first = false;
    for (size_t k = 0; k < n; k++) {
      char *text = tazu_write(trees[k]);
      benchmark::DoNotOptimize(text);
    }
  }
  fig.done(samples[i].bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
  benchmark::DoNotOptimize(trees);
}

// Where reading's time goes: small blocks alone, made as fast as they can be,
// by the library (cons) and by the collector's own thread-local allocation
// (GC_MALLOC of a block of the same size), a million a thread an iteration.
constexpr size_t blocks_each = 1000000;

void BM_blocks(benchmark::State &state, bool library) {
  collector_thread registered;
  run_figures fig(state, library ? "cons" : "gc_malloc", -1);
  bool first = true;
  for (auto _ : state) {
    if (first) fig.first(), first = false;
    for (size_t k = 0; k < blocks_each; k++) {
      void *block = library ? static_cast<void *>(cons(NIL, NIL)) : GC_MALLOC(5 * sizeof(void *));
      benchmark::DoNotOptimize(block);
    }
  }
  fig.done(blocks_each * 5 * sizeof(void *));
}

void print_ratios() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  printf("\nthroughput over all threads with N threads / with 1 thread, same run\n");
  printf("(%ld cores online, %d collector markers), and the share of wall time spent in\n", cores,
         GC_get_parallel() + 1);
  printf("collections, with the world stopped\n");
  printf("%-16s %8s %8s %8s %8s   %6s %6s %6s %6s  %s\n", "case", "1", "2", "4", "8", "gc 1",
         "gc 2", "gc 4", "gc 8", "MB/s with 1");
  for (const char *what : {"read", "print"}) {
    for (int i = 0; i < 3; i++) {
      std::string n = std::string(what) + "/" + real_set_name(sets[i]);
      auto one = measured.find(n + "/1");
      if (one == measured.end() || one->second.seconds <= 0) {
        printf("%-16s not measured (filtered out, or %s not installed)\n", n.c_str(),
               real_set_package(sets[i]));
        continue;
      }
      double base = one->second.bytes / one->second.seconds;
      printf("%-16s", n.c_str());
      for (int t : thread_counts) {
        auto r = measured.find(n + "/" + std::to_string(t));
        if (r == measured.end() || r->second.seconds <= 0)
          printf(" %8s", "-");
        else
          printf(" %7.2fx", r->second.bytes / r->second.seconds / base);
      }
      printf("  ");
      for (int t : thread_counts) {
        auto r = measured.find(n + "/" + std::to_string(t));
        if (r == measured.end() || r->second.seconds <= 0)
          printf(" %6s", "-");
        else
          printf(" %5.0f%%", 100.0 * r->second.gc_seconds / r->second.seconds);
      }
      printf("  %.0f\n", base / 1e6);
    }
  }
  for (const char *what : {"cons", "gc_malloc"}) {
    auto one = measured.find(std::string(what) + "/1");
    if (one == measured.end() || one->second.seconds <= 0) continue;
    double base = one->second.bytes / one->second.seconds;
    printf("%-16s", what);
    for (int t : thread_counts) {
      auto r = measured.find(std::string(what) + "/" + std::to_string(t));
      if (r == measured.end() || r->second.seconds <= 0)
        printf(" %8s", "-");
      else
        printf(" %7.2fx", r->second.bytes / r->second.seconds / base);
    }
    printf("  ");
    for (int t : thread_counts) {
      auto r = measured.find(std::string(what) + "/" + std::to_string(t));
      if (r == measured.end() || r->second.seconds <= 0)
        printf(" %6s", "-");
      else
        printf(" %5.0f%%", 100.0 * r->second.gc_seconds / r->second.seconds);
    }
    printf("  %.1f M blocks/s\n", base / (5 * sizeof(void *)) / 1e6);
  }
  if (cores < 8) printf("(fewer than 8 cores: the ratio with 8 threads says little)\n");
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  GC_allow_register_threads();
  GC_start_performance_measurement();
  tazu_init();
  // The Emacs Lisp sources hold notation the reader reports; those
  // messages are not what is measured.
  tazu_set_message_handler(quiet, nullptr);
  for (int i = 0; i < 3; i++) {
    load(i);
    if (samples[i].texts.empty()) continue;
    std::string n = real_set_name(sets[i]);
    for (const char *what : {"read", "print"}) {
      auto *b = benchmark::RegisterBenchmark((std::string(what) + "/" + n).c_str(),
                                             what[0] == 'r' ? BM_read : BM_print, i);
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      for (int t : thread_counts) b->Threads(t);
    }
  }
  for (bool library : {true, false}) {
    auto *b = benchmark::RegisterBenchmark(library ? "cons" : "gc_malloc", BM_blocks, library);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int t : thread_counts) b->Threads(t);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  print_ratios();
  benchmark::Shutdown();
  return 0;
}
