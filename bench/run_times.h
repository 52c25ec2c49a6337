// bench/run_times.h - a console reporter that also keeps the time of one
// iteration of every run, by run name ("write/kicad_sym"), for benchmarks
// that print ratios of two cases measured in the same run.  With
// repetitions, the median stands for the run.
#ifndef TAZU_BENCH_RUN_TIMES_H
#define TAZU_BENCH_RUN_TIMES_H

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

// a over b as "1.23x"; "-" when b is 0.
inline std::string ratio_text(double a, double b) {
  if (b == 0) return "-";
  char text[32];
  snprintf(text, sizeof text, "%.2fx", a / b);
  return text;
}

class run_times : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      seconds[run.run_name.str()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of run ours over that of run theirs; "-" when either is missing.
  std::string ratio(const std::string &ours, const std::string &theirs) const {
    auto a = seconds.find(ours);
    auto b = seconds.find(theirs);
    if (a == seconds.end() || b == seconds.end()) return "-";
    return ratio_text(a->second, b->second);
  }
};

// Runs the benchmarks registered, through a reporter of run_times that then
// prints its ratios.
template <class Reporter>
int run_and_print_ratios(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}

#endif  // TAZU_BENCH_RUN_TIMES_H
