// bench/data_access_bench.cc - getting at the pads of the real footprint set
// (every file of kicad-footprints, read once before the cases): with the
// library's calls, tazu_find_all(top, "footprint/pad") and tazu_scan of each
// pad with "(pad %s %y %y (at %f %f ?%f) ...)", against the same work
// written by hand with car, cdr and strtod, in the same run.  Both take the
// same values out of the same pads (a checksum shows it).  After the cases a
// line shows the calls' time over the hand-written loop's (the aim is at
// most 1.5).  Repetitions (--benchmark_repetitions=5) give steadier ratios,
// taken from the medians.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "run_times.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

// The top-level objects of every footprint file, one list per file: the
// collector sees them through this global.
object *files = NIL;
size_t file_count = 0;
size_t text_bytes = 0;

void load() {
  object *head = cons(NIL, NIL);
  object *last = head;
  tazu_set_message_handler([](const char *, const tazu_position *, void *) {}, nullptr);
  for (const std::string &path : real_files(real_set::kicad_mod)) {
    std::string bytes;
    if (!load_real_file(path, bytes)) continue;
    object *top = read_list_from_string(bytes.c_str());
    if (top == NIL) continue;
    text_bytes += bytes.size();
    file_count++;
    object *cell = cons(top, NIL);
    setcdr(last, cell);
    last = cell;
  }
  tazu_set_message_handler(nullptr, nullptr);
  files = cdr(head);
}

// What both loops take out of each pad, summed so that nothing is left out.
struct pad_sums {
  size_t pads = 0;
  size_t text_bytes = 0;  // of the number, kind and shape
  double coordinates = 0;

  void add(const char *number, const char *kind, const char *shape, double x, double y,
           double angle) {
    pads++;
    text_bytes += strlen(number) + strlen(kind) + strlen(shape);
    coordinates += x + y + angle;
  }
};

pad_sums with_calls() {
  pad_sums sums;
  for (object *f = files; f != NIL; f = cdr(f)) {
    for (object *l = tazu_find_all(car(f), "footprint/pad"); l != NIL; l = cdr(l)) {
      const char *number, *kind, *shape;
      double x, y, angle = 0;
      if (tazu_scan(car(l), "(pad %s %y %y (at %f %f ?%f) ...)", &number, &kind, &shape, &x, &y,
                    &angle) >= 0)
        sums.add(number, kind, shape, x, y, angle);
    }
  }
  return sums;
}

// ---- by hand ----

bool is_symbol(object *o, const char *name) {
  return symbolp(o) != NIL && strcmp(symbol_string(o), name) == 0;
}

// A number as a host reads it: an INTEGER, or a SYMBOL that strtod takes
// whole.
bool number_of(object *o, double *out) {
  if (integerp(o) != NIL) {
    *out = integer(o);
    return true;
  }
  if (symbolp(o) == NIL) return false;
  const char *t = symbol_string(o);
  char *end;
  *out = strtod(t, &end);
  return end != t && *end == '\0';
}

// (pad NUMBER KIND SHAPE (at X Y [ANGLE]) ...), taken apart.
void pad_by_hand(object *pad, pad_sums &sums) {
  object *l = cdr(pad);
  object *number = car(l);
  if (consp(l) == NIL || (stringp(number) == NIL && symbolp(number) == NIL)) return;
  l = cdr(l);
  object *kind = car(l);
  if (consp(l) == NIL || symbolp(kind) == NIL) return;
  l = cdr(l);
  object *shape = car(l);
  if (consp(l) == NIL || symbolp(shape) == NIL) return;
  l = cdr(l);
  object *at = car(l);
  if (consp(l) == NIL || consp(at) == NIL || !is_symbol(car(at), "at")) return;
  double x, y, angle = 0;
  object *a = cdr(at);
  if (!number_of(car(a), &x)) return;
  a = cdr(a);
  if (!number_of(car(a), &y)) return;
  a = cdr(a);
  if (a != NIL && (!number_of(car(a), &angle) || cdr(a) != NIL)) return;
  const char *n = cstring(number);
  sums.add(n ? n : "", symbol_string(kind), symbol_string(shape), x, y, angle);
}

pad_sums by_hand() {
  pad_sums sums;
  for (object *f = files; f != NIL; f = cdr(f)) {
    for (object *top = car(f); consp(top) != NIL; top = cdr(top)) {
      object *fp = car(top);
      if (consp(fp) == NIL || !is_symbol(car(fp), "footprint")) continue;
      for (object *e = cdr(fp); consp(e) != NIL; e = cdr(e)) {
        object *pad = car(e);
        if (consp(pad) != NIL && is_symbol(car(pad), "pad")) pad_by_hand(pad, sums);
      }
    }
  }
  return sums;
}

pad_sums last_calls, last_hand;

void BM_calls(benchmark::State &state) {
  GC_gcollect();
  for (auto _ : state) {
    last_calls = with_calls();
    benchmark::DoNotOptimize(last_calls);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * last_calls.pads));
}

void BM_by_hand(benchmark::State &state) {
  GC_gcollect();
  for (auto _ : state) {
    last_hand = by_hand();
    benchmark::DoNotOptimize(last_hand);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * last_hand.pads));
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  load();
  if (files == NIL) {
    printf("kicad_mod not installed (%s): nothing to measure\n",
           real_set_package(real_set::kicad_mod));
    return 0;
  }
  benchmark::RegisterBenchmark("pads/calls", BM_calls)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pads/by_hand", BM_by_hand)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  run_times reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto calls = reporter.seconds.find("pads/calls");
  auto hand = reporter.seconds.find("pads/by_hand");
  printf("\n%zu footprint files, %.1f MB of text\n", file_count, text_bytes / 1e6);
  if (calls != reporter.seconds.end() && hand != reporter.seconds.end()) {
    printf("pads taken apart: %zu with the calls, %zu by hand (checksums %.6f, %.6f)\n",
           last_calls.pads, last_hand.pads, last_calls.coordinates, last_hand.coordinates);
    printf(
        "tazu_find_all + tazu_scan time / car, cdr and strtod time: %.2fx (at most 1.5 is "
        "the aim)\n",
        calls->second / hand->second);
  }
  benchmark::Shutdown();
  return 0;
}
