// bench/depth_bench.cc - reading and printing per byte at every depth of
// nesting, 1 to a million: texts of about 4 MB made of lists nested d deep,
// "(x (x (x ... x)))", as many of them as fill the text (one list a million
// deep), read whole with read_list_from_string and written whole with
// tazu_write, in the same run.  Rates are MB/s of text.  After the cases a
// table shows each depth's time per byte over that at depth 4 (the aim for
// printing: at most 1.5 at depth 100,000).
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "run_times.h"
#include "tazu.h"

namespace {

constexpr size_t text_bytes = 4u << 20;
constexpr long depths[] = {1, 4, 16, 64, 256, 1024, 4096, 16384, 100000, 1000000};

std::string nested_text(long depth) {
  std::string one;
  for (long i = 1; i < depth; i++) one += "(x ";
  one += "(x)";
  one.append(static_cast<size_t>(depth - 1), ')');
  one += '\n';
  std::string text;
  while (text.size() + one.size() <= text_bytes || text.empty()) text += one;
  return text;
}

std::string texts[sizeof depths / sizeof depths[0]];

void BM_read(benchmark::State &state, int i) {
  GC_gcollect();
  for (auto _ : state) {
    object *all = read_list_from_string(texts[i].c_str());
    benchmark::DoNotOptimize(all);
    all = nullptr;
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texts[i].size()));
}

// The objects are read first and dropped after, so that no other case runs
// with them in the heap.
object *held;

void BM_write(benchmark::State &state, int i) {
  held = read_list_from_string(texts[i].c_str());
  GC_gcollect();
  for (auto _ : state) benchmark::DoNotOptimize(tazu_write(held));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texts[i].size()));
  held = nullptr;
  GC_gcollect();
}

class ratio_reporter : public run_times {
 public:
  void print_ratios() const {
    printf(
        "\ntime per byte at each depth / at depth 4, same run (the aim: writing at most 1.5x at "
        "depth 100000)\n");
    printf("%9s %9s %10s %11s %8s %8s\n", "depth", "text MB", "read MB/s", "write MB/s", "read",
           "write");
    for (size_t i = 0; i < sizeof depths / sizeof depths[0]; i++) {
      std::string d = std::to_string(depths[i]);
      double mb = static_cast<double>(texts[i].size()) / 1e6;
      printf("%9ld %9.1f %10s %11s %7s %8s\n", depths[i], mb, rate("read/" + d, mb).c_str(),
             rate("write/" + d, mb).c_str(), ratio("read/", d, texts[i].size()).c_str(),
             ratio("write/", d, texts[i].size()).c_str());
    }
  }

 private:
  std::string rate(const std::string &name, double mb) const {
    auto t = seconds.find(name);
    if (t == seconds.end()) return "-";
    return std::to_string(static_cast<long>(mb / t->second));
  }
  // The time per byte at this depth over that at depth 4.
  std::string ratio(const std::string &what, const std::string &depth, size_t bytes) const {
    auto t = seconds.find(what + depth);
    auto four = seconds.find(what + "4");
    if (t == seconds.end() || four == seconds.end()) return "-";
    double per_byte = t->second / static_cast<double>(bytes);
    double per_byte_four = four->second / static_cast<double>(texts[1].size());
    return ratio_text(per_byte, per_byte_four);
  }
};

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  for (size_t i = 0; i < sizeof depths / sizeof depths[0]; i++) {
    texts[i] = nested_text(depths[i]);
    std::string d = std::to_string(depths[i]);
    benchmark::RegisterBenchmark(("read/" + d).c_str(), BM_read, static_cast<int>(i))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("write/" + d).c_str(), BM_write, static_cast<int>(i))
        ->Unit(benchmark::kMillisecond);
  }
  return run_and_print_ratios<ratio_reporter>(argc, argv);
}
