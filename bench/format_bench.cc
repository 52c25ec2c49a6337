// bench/format_bench.cc - format on large results (100 KB, 1 MB, 10 MB: the
// cost per byte should stay flat), format with mixed directives, and equal
// over symbol/string pairs.
// Objects live in locals of the benchmark bodies or in scanning collector
// memory, never in standard containers.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <string.h>

#include <string>

#include "tazu.h"

namespace {

constexpr int64_t kKB = 1000;
constexpr int64_t kMB = 1000 * kKB;

// Seconds per result byte, and bytes per second.
void count_bytes(benchmark::State &state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["sec_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// A literal text of about n bytes with a "~~" and a "~%" in every line.
void BM_format_literal(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string fmt;
  fmt.reserve(n + 64);
  while (fmt.size() < n) fmt += "key ~~ value, some ordinary words of a line~%";
  size_t bytes = 0;
  for (auto _ : state) {
    char *r = format(fmt.c_str());
    benchmark::DoNotOptimize(r);
    bytes = strlen(r);
  }
  count_bytes(state, bytes);
}

// One ~A whose argument, a flat list of strings, prints to about n bytes.
void BM_format_one_large_argument(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  object *l = NIL;
  for (size_t printed = 0; printed < n; printed += 16) l = cons(make_string("fifteen chars.."), l);
  size_t bytes = 0;
  for (auto _ : state) {
    char *r = format("list: ~A~%", l);
    benchmark::DoNotOptimize(r);
    bytes = strlen(r);
  }
  count_bytes(state, bytes);
}

// Mixed directives around two large arguments: a list of small rows in the
// flat form (strings quoted, numbers, symbols) and one long string, each
// printing to about n / 2 bytes.
void BM_format_mixed_large(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  object *row =
      cons(make_symbol("name"), cons(make_string("two words"), cons(make_integer(-12345), NIL)));
  object *rows = NIL;
  for (size_t printed = 0; printed < n / 2; printed += 26) rows = cons(row, rows);
  object *words = make_string(std::string(n / 2, 'w').c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    char *r = format("~D item~P ~~ ~Y|~A~%", make_integer(3), make_integer(3), rows, words);
    benchmark::DoNotOptimize(r);
    bytes = strlen(r);
  }
  count_bytes(state, bytes);
}

// A typical line: every directive once, small arguments.
void BM_format_mixed_directives(benchmark::State &state) {
  object *name = make_symbol("sensor-7");
  object *count = make_integer(42);
  object *label = make_string("front door");
  object *tags = cons(make_symbol("a"), cons(make_string("b c"), cons(make_integer(3), NIL)));
  for (auto _ : state) {
    char *r =
        format("~A reported ~D event~P: ~S [~Y] ~~ ~A~%", name, count, count, label, tags, tags);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// equal over a fixed mix of symbol/string pairs: same text in either type,
// same type, differing in the last byte or in length, null texts.
void BM_equal_symbol_string(benchmark::State &state) {
  constexpr int kPairs = 1024;
  object **pairs = static_cast<object **>(GC_MALLOC(sizeof(object *) * 2 * kPairs));
  for (int i = 0; i < kPairs; i++) {
    std::string text = "identifier-" + std::to_string(i % 97);
    std::string other = text;
    object *a = nullptr, *b = nullptr;
    switch (i % 6) {
      case 0:
        a = make_symbol(text.c_str());
        b = make_string(text.c_str());
        break;
      case 1:
        a = make_string(text.c_str());
        b = make_symbol(text.c_str());
        break;
      case 2:
        a = make_symbol(text.c_str());
        b = make_symbol(text.c_str());
        break;
      case 3:
        other.back() ^= 1;
        a = make_string(text.c_str());
        b = make_symbol(other.c_str());
        break;
      case 4:
        other += "x";
        a = make_symbol(text.c_str());
        b = make_string(other.c_str());
        break;
      case 5:
        a = make_symbol(nullptr);
        b = make_string("");
        break;
    }
    pairs[2 * i] = a;
    pairs[2 * i + 1] = b;
  }
  int64_t same = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; i++) same += equal(pairs[2 * i], pairs[2 * i + 1]) == T;
  }
  benchmark::DoNotOptimize(same);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

BENCHMARK(BM_format_literal)
    ->Arg(100 * kKB)
    ->Arg(kMB)
    ->Arg(10 * kMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_format_one_large_argument)
    ->Arg(100 * kKB)
    ->Arg(kMB)
    ->Arg(10 * kMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_format_mixed_large)
    ->Arg(100 * kKB)
    ->Arg(kMB)
    ->Arg(10 * kMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_format_mixed_directives);
BENCHMARK(BM_equal_symbol_string);

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
