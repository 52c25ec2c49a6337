// bench/symbols_bench.cc - interning against a plain linear scan, and the
// list operations a host uses as stacks, queues and copies on long lists.
// The scan is written here on a host-built namespace record; the ratio of
// the two is printed at the end of the run from the timings just measured.
// The scan of 100,000 names is quadratic and runs once (over a minute);
// --benchmark_filter=-BM_intern_scan/100000 leaves it out.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "tazu.h"

namespace {

// The vector is shared and only grows, so the result may hold more than n names: once a run has
// asked for 10000, names(1000) still returns 10000. Callers must loop to their own n, not to
// size().
const std::vector<std::string> &names(size_t n) {
  static std::vector<std::string> all;
  while (all.size() < n) all.push_back("name-" + std::to_string(all.size()));
  return all;
}

// The environment's payload is read as an array of pointers, whose word 0 is taken to be the
// namespace.
name_space *namespace0() {
  return reinterpret_cast<name_space *>(reinterpret_cast<void **>(default_environment->value)[0]);
}

// ---- the plain scan, for comparison ----

object *scan_lookup(const char *name, const name_space *ns) {
  // symbol_string gives null for NIL or a non-symbol, and strcmp cannot take that, so the first
  // count entries must all be named symbols.
  for (int32_t i = 0; i < ns->count; i++)
    if (strcmp(symbol_string(ns->entries[i]), name) == 0) return ns->entries[i];
  return NIL;
}

// A new name is compared with every entry before it is added, so n distinct names cost 0 + 1 + ...
// + (n-1) comparisons: 499,500 for n = 1000.
object *scan_intern(const char *name, name_space *ns) {
  object *found = scan_lookup(name, ns);
  if (found != NIL) return found;
  // The slot at index count must exist before the store below writes to it.
  grow_namespace(ns, ns->count + 1);
  object *sym = make_symbol(name);
  ns->entries[ns->count++] = sym;
  return sym;
}

// ---- interning: n distinct names, then each looked up again ----

void BM_intern_indexed(benchmark::State &state) {
  // The names are made before the timed loop, so building the strings is not measured.
  const auto &all = names(static_cast<size_t>(state.range(0)));
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    // This runs inside the timed loop, so its cost is part of the indexed figure.
    tazu_init();
    for (size_t i = 0; i < n; i++) benchmark::DoNotOptimize(intern(all[i].c_str()));
    name_space *ns = namespace0();
    for (size_t i = 0; i < n; i++) benchmark::DoNotOptimize(lookup_symbol(all[i].c_str(), ns));
  }
  // Each name counts twice, once interned and once looked up.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}

void BM_intern_scan(benchmark::State &state) {
  const auto &all = names(static_cast<size_t>(state.range(0)));
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    // GC_MALLOC clears the block, so the record starts with a count of 0 and each iteration
    // interns into an empty namespace.
    name_space *ns = static_cast<name_space *>(GC_MALLOC(sizeof(name_space)));
    for (size_t i = 0; i < n; i++) benchmark::DoNotOptimize(scan_intern(all[i].c_str(), ns));
    // Name i sits at index i and is found after i + 1 comparisons; with the interning above, 1000
    // names cost 1,000,000 comparisons an iteration.
    for (size_t i = 0; i < n; i++) benchmark::DoNotOptimize(scan_lookup(all[i].c_str(), ns));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}

BENCHMARK(BM_intern_indexed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_intern_scan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// A fixed iteration count makes the library append "/iterations:1" to the run's name, which
// print_ratio has to allow for.
BENCHMARK(BM_intern_scan)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- stacks and queues on one head cell ----

void BM_push_pop_stack(benchmark::State &state) {
  int32_t n = static_cast<int32_t>(state.range(0));
  object *item = make_integer(1);
  for (auto _ : state) {
    object *stack = cons(NIL, NIL);
    for (int32_t i = 0; i < n; i++) push(item, stack);
    for (int32_t i = 0; i < n; i++) benchmark::DoNotOptimize(pop(stack));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n * 2);
}

// dequeue walks to the last cell, so draining a queue of n is quadratic.
void BM_push_dequeue_queue(benchmark::State &state) {
  int32_t n = static_cast<int32_t>(state.range(0));
  object *item = make_integer(1);
  for (auto _ : state) {
    object *queue = cons(NIL, NIL);
    for (int32_t i = 0; i < n; i++) push(item, queue);
    for (int32_t i = 0; i < n; i++) benchmark::DoNotOptimize(dequeue(queue));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n * 2);
}

BENCHMARK(BM_push_pop_stack)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
// The sizes stop at 10000, against 1000000 for the stack, because of the quadratic drain.
BENCHMARK(BM_push_dequeue_queue)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- whole-list operations on long lists ----

object *long_list(int32_t n) {
  object *l = NIL;
  // Counting down while prepending gives ascending order without walking the list: for n = 3 it
  // goes (3), (2 3), (1 2 3). An n of 0 gives NIL.
  for (int32_t i = n; i > 0; i--) l = cons(make_integer(i), l);
  return l;
}

void BM_reverse(benchmark::State &state) {
  object *l = long_list(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(reverse(l));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_nreverse(benchmark::State &state) {
  object *l = long_list(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    // Reversing in place leaves the old head as the last cell, so the returned head must be kept;
    // otherwise the next iteration would start from a one-element list.
    l = nreverse(l);
    benchmark::DoNotOptimize(l);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_copy_list(benchmark::State &state) {
  object *l = long_list(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(copy_list(l));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A list of n/4 sublists of four elements each.
void BM_copy_tree(benchmark::State &state) {
  int32_t n = static_cast<int32_t>(state.range(0));
  object *l = NIL;
  // For n = 1000000 this makes 250,000 sublists, so a copy covers 1,250,000 cells, while the item
  // count reports the n elements.
  for (int32_t i = 0; i < n / 4; i++) l = cons(long_list(4), l);
  for (auto _ : state) benchmark::DoNotOptimize(copy_tree(l));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_length(benchmark::State &state) {
  object *l = long_list(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(length(l));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_reverse)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nreverse)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_list)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_tree)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_length)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run, for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // Aggregates and failed runs are left out; with repetitions under one name, the last one stays.
  // The adjusted time is in the run's own unit, so dividing by the unit's multiplier gives
  // seconds: 12.5 ms / 1000 = 0.0125.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Prints nothing when either case has no time, for example when a filter left it out.
void print_ratio(const ratio_reporter &r, const char *n) {
  auto indexed = r.seconds.find(std::string("BM_intern_indexed/") + n);
  auto scan = r.seconds.find(std::string("BM_intern_scan/") + n);
  if (scan == r.seconds.end())
    scan = r.seconds.find(std::string("BM_intern_scan/") + n + "/iterations:1");
  if (indexed == r.seconds.end() || scan == r.seconds.end()) return;
  printf("intern + lookup of %7s names: indexed %10.3f ms, scan %10.3f ms, scan/indexed %8.1fx\n",
         n, indexed->second * 1e3, scan->second * 1e3, scan->second / indexed->second);
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains is an unknown argument and ends
  // the program.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The times exist only after the run, and these sizes must match the Arg values registered
  // above.
  for (const char *n : {"1000", "10000", "100000"}) print_ratio(reporter, n);
  benchmark::Shutdown();
  return 0;
}
