// bench/reader_scale_bench.cc - read_list_from_string on 10, 50 and 100 MB
// of random valid and invalid tokens (words, numbers, strings with escapes,
// nested and quoted lists, stray closing parentheses, strings broken by a
// semicolon, comments), to show that reading time grows in proportion to
// the text: the fitted complexity is O(N) with a small RMS, and the bytes
// per second stay level.  The library's messages go to /dev/null.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>

#include <random>
#include <string>

#include "tazu.h"

namespace {

class soup_maker {
 public:
  std::string make(size_t bytes) {
    t_.reserve(bytes + 64);
    while (t_.size() < bytes) {
      int k = pick(100);
      if (k < 45)
        atom();
      else if (k < 85)
        list(3);
      else if (k < 90)
        t_ += ')';
      else if (k < 93)
        t_ += "\"broken; string\"\n";
      else if (k < 96)
        t_ += "; a comment ( ) \" '\n";
      else
        t_ += '\\';
      t_ += pick(4) ? " " : "\n";
    }
    t_ += "end";
    return std::move(t_);
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  void word() {
    static const char kChars[] = "abcxyzABCXYZ.+#!?*/<>=&%$@^_|~";
    t_ += kChars[pick(sizeof kChars - 1)];
    for (int n = pick(10); n > 0; n--) {
      int k = pick(10);
      if (k < 6)
        t_ += kChars[pick(sizeof kChars - 1)];
      else if (k < 8)
        t_ += static_cast<char>('0' + pick(10));
      else if (k == 8)
        t_ += static_cast<char>("\t\r\x01\x7f"[pick(4)]);
      else
        t_ += static_cast<char>(0x80 + pick(128));
    }
  }

  void atom() {
    static const char *const kOdd[] = {"1a", "12-3", "1.5", "007"};
    switch (pick(6)) {
      case 0:
      case 1: word(); break;
      case 2: t_ += (pick(2) ? "-" : "") + std::to_string(rng_() % 100000000); break;
      case 3: t_ += kOdd[pick(4)]; break;
      default:
        t_ += '"';
        for (int n = pick(12); n > 0; n--) {
          int k = pick(12);
          t_ += k == 0 ? "\\\"" : k == 1 ? "\\\\" : k == 2 ? " " : std::string(1, 'a' + pick(26));
        }
        t_ += '"';
    }
  }

  void list(int depth) {
    t_ += '(';
    int n = 1 + pick(6);
    for (int i = 0; i < n; i++) {
      if (i) t_ += pick(8) ? " " : "\n";
      if (i == n - 1 && pick(5) == 0) t_ += '\'';
      if (depth > 0 && pick(3) == 0)
        list(depth - 1);
      else
        atom();
    }
    t_ += ')';
  }

  std::mt19937 rng_{4242};
  std::string t_;
};

// The texts, made once per size.
const std::string &soup(int64_t megabytes) {
  static std::string texts[3];
  int slot = megabytes <= 10 ? 0 : megabytes <= 50 ? 1 : 2;
  if (texts[slot].empty()) texts[slot] = soup_maker().make(static_cast<size_t>(megabytes) << 20);
  return texts[slot];
}

void BM_read_random_tokens(benchmark::State &state) {
  const std::string &text = soup(state.range(0));
  for (auto _ : state) {
    object *all = read_list_from_string(text.c_str());
    benchmark::DoNotOptimize(all);
    state.PauseTiming();
    all = NIL;
    GC_gcollect();  // each read starts from a collected heap
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_read_random_tokens)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  if (freopen("/dev/null", "w", stderr) == nullptr) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
