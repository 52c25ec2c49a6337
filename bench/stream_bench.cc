// bench/stream_bench.cc - the streaming reader against read_list_from_string
// on the same texts, in the same run: samples of the real data sets (KiCad
// symbol libraries and footprints, Emacs Lisp sources), about 8 MB of each
// (every k-th file), read whole, streamed in one piece, and streamed in
// 64 KiB pieces.  Rates are MB/s of text.  After the cases a table shows,
// for each set, the stream's time over read_list_from_string's (the aim: at
// most 1.10 in one piece, 1.20 in 64 KiB pieces).  A set that is not
// installed is skipped.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "run_times.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

constexpr size_t sample_bytes = 8u << 20;
constexpr real_set sets[] = {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp};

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

void BM_whole(benchmark::State &state, int i) {
  tazu_set_message_handler(quiet, nullptr);
  GC_gcollect();
  for (auto _ : state)
    for (const std::string &t : samples[i].texts) {
      object *all = read_list_from_string(t.c_str());
      benchmark::DoNotOptimize(all);
      all = nullptr;
      benchmark::DoNotOptimize(all);
    }
  tazu_set_message_handler(nullptr, nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
}

void BM_stream(benchmark::State &state, int i, size_t piece) {
  tazu_set_message_handler(quiet, nullptr);
  GC_gcollect();
  for (auto _ : state) {
    for (const std::string &t : samples[i].texts) {
      tazu_reader *r = tazu_reader_new();
      object *o;
      for (size_t at = 0; at < t.size(); at += piece) {
        tazu_reader_feed(r, t.data() + at, std::min(piece, t.size() - at));
        while (tazu_reader_next(r, &o)) benchmark::DoNotOptimize(o);
      }
      tazu_reader_end(r);
      while (tazu_reader_next(r, &o)) benchmark::DoNotOptimize(o);
      o = nullptr;  // no stale copy keeps the last tree alive, as in BM_whole
      r = nullptr;
      benchmark::DoNotOptimize(o);
      benchmark::DoNotOptimize(r);
    }
  }
  tazu_set_message_handler(nullptr, nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
}

class ratio_reporter : public run_times {
 public:
  void print_ratios() const {
    printf("\nstream time / read_list_from_string time, same texts, same run\n");
    printf("%-10s %6s %8s %10s %10s %10s\n", "set", "files", "text MB", "whole MB/s", "one piece",
           "64 KiB");
    for (int i = 0; i < 3; i++) {
      std::string n = real_set_name(sets[i]);
      auto whole = seconds.find("whole/" + n);
      if (whole == seconds.end()) {
        printf("%-10s not installed (%s)\n", n.c_str(), real_set_package(sets[i]));
        continue;
      }
      printf("%-10s %6zu %8.1f %10.0f", n.c_str(), samples[i].texts.size(), samples[i].bytes / 1e6,
             samples[i].bytes / 1e6 / whole->second);
      for (const char *kind : {"stream_one/", "stream_64k/"}) {
        auto s = seconds.find(kind + n);
        if (s == seconds.end())
          printf(" %10s", "-");
        else
          printf(" %9.3fx", s->second / whole->second);
      }
      printf("\n");
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  for (int i = 0; i < 3; i++) {
    load(i);
    if (samples[i].texts.empty()) continue;
    std::string n = real_set_name(sets[i]);
    benchmark::RegisterBenchmark(("whole/" + n).c_str(), BM_whole, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("stream_one/" + n).c_str(), BM_stream, i, SIZE_MAX)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("stream_64k/" + n).c_str(), BM_stream, i, size_t{64} << 10)
        ->Unit(benchmark::kMillisecond);
  }
  return run_and_print_ratios<ratio_reporter>(argc, argv);
}
