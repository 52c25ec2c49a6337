// bench/lists_search_bench.cc - map1, map2 and asort over long lists.  map2
// runs at several sizes so that the fitted complexity shows its growth.
#include <benchmark/benchmark.h>
#include <gc/gc.h>

#include <stdint.h>
#include <stdio.h>

#include "tazu.h"

namespace {

// The list of the INTEGERs 0 .. n-1.
object *integers(int64_t n) {
  object *head = NIL;
  for (int64_t i = n; i-- > 0;) head = cons(make_integer(static_cast<int32_t>(i)), head);
  return head;
}

object *identity(object *o) { return o; }
object *first_of(object *a, object *) { return a; }

// NIL for the first half of a 0 .. n-1 list, so that the result's head stays
// the empty cons for n/2 steps before anything is appended.
int32_t half;
object *nil_then_first(object *a, object *) { return integer(a) < half ? NIL : a; }

void map1_list(benchmark::State &state) {
  object *l = integers(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(map1(identity, l));
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void map2_lists(benchmark::State &state) {
  object *a = integers(state.range(0));
  object *b = integers(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(map2(first_of, a, b));
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void map2_leading_nils(benchmark::State &state) {
  object *a = integers(state.range(0));
  half = static_cast<int32_t>(state.range(0) / 2);
  for (auto _ : state) benchmark::DoNotOptimize(map2(nil_then_first, a, a));
  state.SetComplexityN(state.range(0));
}

// Symbols named by a fixed permutation of 0 .. n-1; each round restores that
// order (outside the timing) before sorting again.
void asort_symbols(benchmark::State &state) {
  int64_t n = state.range(0);
  object *original = NIL;
  uint64_t x = 88172645463325252ull;
  for (int64_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    char name[24];
    snprintf(name, sizeof name, "s%010llu", static_cast<unsigned long long>(x % 10000000000ull));
    original = cons(make_symbol(name), original);
  }
  object *l = copy_list(original);
  for (auto _ : state) {
    state.PauseTiming();
    for (object *c = l, *o = original; c != NIL; c = cdr(c), o = cdr(o)) setcar(c, car(o));
    state.ResumeTiming();
    benchmark::DoNotOptimize(asort(l));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(map1_list)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(map2_lists)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(map2_leading_nils)
    ->Arg(100000)
    ->Arg(1000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(asort_symbols)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
