// bench/pretty_bench.cc - tazu_pretty against tazu_write on the same
// objects, read from the real data sets (KiCad symbol libraries and
// footprints, Emacs Lisp sources), in the same run.  Each set contributes
// an even sample of its files, about 8 MB of text (every k-th file); a set
// that is not installed is skipped.  Rates are MB/s of the written text.
// After the cases a table shows, for each set, pretty's time over write's
// (below 1: faster than writing; the aim is at most 3).
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "run_times.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

constexpr size_t sample_bytes = 8u << 20;
constexpr real_set sets[] = {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp};
constexpr int32_t widths[] = {40, 80};

struct sample {
  size_t files = 0;
  size_t text_bytes = 0;     // of the files read
  size_t written_bytes = 0;  // of tazu_write's texts
};

// The top-level objects of each set's sample, as one list each: the
// collector sees them through this global.
object *objects[3];
sample samples[3];

void load(int i) {
  std::vector<std::string> texts = real_sample_texts(sets[i], sample_bytes);
  object *head = cons(NIL, NIL);
  object *last = head;
  tazu_set_message_handler([](const char *, const tazu_position *, void *) {}, nullptr);
  for (const std::string &text : texts) {
    samples[i].files++;
    samples[i].text_bytes += text.size();
    for (object *l = read_list_from_string(text.c_str()); consp(l) == T; l = cdr(l)) {
      if (car(l) == NIL) continue;
      object *cell = cons(car(l), NIL);
      setcdr(last, cell);
      last = cell;
      samples[i].written_bytes += strlen(tazu_write(car(l)));
    }
  }
  tazu_set_message_handler(nullptr, nullptr);
  objects[i] = cdr(head);
}

void BM_write(benchmark::State &state, int i) {
  GC_gcollect();
  for (auto _ : state)
    for (object *l = objects[i]; l != NIL; l = cdr(l)) benchmark::DoNotOptimize(tazu_write(car(l)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].written_bytes));
}

void BM_pretty(benchmark::State &state, int i, int32_t width) {
  GC_gcollect();
  for (auto _ : state)
    for (object *l = objects[i]; l != NIL; l = cdr(l))
      benchmark::DoNotOptimize(tazu_pretty(car(l), width));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].written_bytes));
}

class ratio_reporter : public run_times {
 public:
  void print_ratios() const {
    printf("\npretty time / write time, same objects, same run (at most 3 is the aim)\n");
    printf("%-10s %6s %9s %9s", "set", "files", "text MB", "write MB/s");
    for (int32_t w : widths) printf("  width %-3d", w);
    printf("\n");
    for (int i = 0; i < 3; i++) {
      std::string n = real_set_name(sets[i]);
      auto write = seconds.find("write/" + n);
      if (write == seconds.end()) {
        printf("%-10s not installed (%s)\n", n.c_str(), real_set_package(sets[i]));
        continue;
      }
      printf("%-10s %6zu %9.1f %10.0f", n.c_str(), samples[i].files, samples[i].text_bytes / 1e6,
             samples[i].written_bytes / 1e6 / write->second);
      for (int32_t w : widths) {
        auto pretty = seconds.find("pretty/" + n + "/" + std::to_string(w));
        if (pretty == seconds.end())
          printf("  %9s", "-");
        else
          printf("  %8.2fx", pretty->second / write->second);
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
    if (objects[i] == NIL) continue;
    std::string n = real_set_name(sets[i]);
    benchmark::RegisterBenchmark(("write/" + n).c_str(), BM_write, i)
        ->Unit(benchmark::kMillisecond);
    for (int32_t w : widths)
      benchmark::RegisterBenchmark(("pretty/" + n + "/" + std::to_string(w)).c_str(), BM_pretty, i,
                                   w)
          ->Unit(benchmark::kMillisecond);
  }
  return run_and_print_ratios<ratio_reporter>(argc, argv);
}
