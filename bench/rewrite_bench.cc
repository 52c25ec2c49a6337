// bench/rewrite_bench.cc - tazu_rewrite against read_list_from_string plus
// tazu_write of the same text, in the same run, on KiCad symbol libraries
// (an even sample of the installed ones, about 8 MB of text): each library
// read and written, rewritten over objects tree-equal to what it reads as,
// and over objects with one atom changed at a place chosen at random (the
// objects are read before the timing; only the library measured is alive).
// Rates are MB/s of the library's text.  After the cases a table shows the
// rewrites' time over reading plus writing, summed over the libraries (the
// aim is at most 2).  Without kicad-symbols nothing runs.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "run_times.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

constexpr size_t sample_bytes = 8u << 20;

std::vector<std::string> texts;
size_t text_bytes = 0;
// The objects of the library being measured, read before the timing and
// kept where the collector sees them: only one library's objects are alive
// at a time, as in a host that edits one file.
object *unchanged = NIL;
object *edited = NIL;

// Changes one atom of objects, chosen at random among all of them.
void change_one_atom(object *objects, std::mt19937 &rng) {
  std::vector<object *> cells;  // cells whose car is an atom
  std::vector<object *> todo{objects};
  while (!todo.empty()) {
    object *l = todo.back();
    todo.pop_back();
    for (; consp(l) == T; l = cdr(l)) {
      if (consp(car(l)) == T)
        todo.push_back(car(l));
      else if (car(l) != NIL)
        cells.push_back(l);
    }
  }
  if (!cells.empty()) setcar(cells[rng() % cells.size()], make_symbol("changed-atom"));
}

// The three cases of one library, measured one after the other with the
// same objects alive: what a host that edits the library holds.
void BM_library(benchmark::State &state, size_t i, int which) {
  const std::string &t = texts[i];
  if (which == 0) {
    std::mt19937 rng(static_cast<unsigned>(20 + i));
    unchanged = read_list_from_string(t.c_str());
    edited = read_list_from_string(t.c_str());
    change_one_atom(edited, rng);
    // Once each untimed, so that no case pays for the heap growing to fit.
    benchmark::DoNotOptimize(tazu_write(car(read_list_from_string(t.c_str()))));
    benchmark::DoNotOptimize(tazu_rewrite(t.c_str(), unchanged));
    benchmark::DoNotOptimize(tazu_rewrite(t.c_str(), edited));
  }
  GC_gcollect();
  for (auto _ : state) {
    if (which == 0) {
      object *all = read_list_from_string(t.c_str());
      for (object *l = all; consp(l) == T; l = cdr(l)) benchmark::DoNotOptimize(tazu_write(car(l)));
    } else {
      benchmark::DoNotOptimize(tazu_rewrite(t.c_str(), which == 1 ? unchanged : edited));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

const char *const case_names[] = {"read+write", "rewrite unchanged", "rewrite one-atom-edited"};

std::string run_name(size_t i, int which) {
  return std::string(case_names[which]) + "/" + std::to_string(i);
}

class ratio_reporter : public run_times {
 public:
  void print_ratios() const {
    double total[3] = {0, 0, 0};
    for (size_t i = 0; i < texts.size(); i++) {
      for (int w = 0; w < 3; w++) {
        auto r = seconds.find(run_name(i, w));
        if (r == seconds.end()) return;
        total[w] += r->second;
      }
    }
    printf(
        "\nrewrite time / (read_list_from_string + tazu_write) time, each library on its own,\n");
    printf("summed over %zu KiCad symbol libraries, %.1f MB of text (at most 2 is the aim)\n",
           texts.size(), text_bytes / 1e6);
    printf("  %-16s %6.2fx\n", "unchanged", total[1] / total[0]);
    printf("  %-16s %6.2fx\n", "one-atom-edited", total[2] / total[0]);
  }
};

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  texts = real_sample_texts(real_set::kicad_sym, sample_bytes);
  for (const std::string &t : texts) text_bytes += t.size();
  if (texts.empty())
    printf("kicad_sym not installed (%s): nothing to measure\n",
           real_set_package(real_set::kicad_sym));
  for (size_t i = 0; i < texts.size(); i++)
    for (int w = 0; w < 3; w++)
      benchmark::RegisterBenchmark(run_name(i, w).c_str(), BM_library, i, w)
          ->Unit(benchmark::kMillisecond);
  return run_and_print_ratios<ratio_reporter>(argc, argv);
}
