// bench/run_times.h - a console reporter that also keeps the time of one
// iteration of every run, by run name ("write/kicad_sym"), for benchmarks
// that print ratios of two cases measured in the same run.  With
// repetitions, the median stands for the run.
#ifndef TAZU_BENCH_RUN_TIMES_H
#define TAZU_BENCH_RUN_TIMES_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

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
};

#endif  // TAZU_BENCH_RUN_TIMES_H
