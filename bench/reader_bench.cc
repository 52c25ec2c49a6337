// bench/reader_bench.cc - tokenise, read and print throughput (MB/s of
// input text) on corpora generated here, and the same texts read and
// printed by the system's libsexp, loaded with dlopen, in the same run.
// After the cases a table shows this library's speed over libsexp's for
// each corpus: reading against its parse alone and against its parse plus
// the release of the tree, and printing.  Collector statistics differ from
// run to run; repetitions (--benchmark_repetitions=5) give steadier ratios,
// taken from the medians.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "tazu.h"

namespace {

// ---- corpora ----
// Each corpus is one top-level list (the baseline's parse call reads one
// expression), of roughly the given size.

struct rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

const char *const kWords[] = {"server", "listen", "address", "port",    "timeout", "enabled",
                              "name",   "path",   "user",    "retries", "backend", "weight",
                              "cache",  "level",  "debug",   ":key",    "max-conn", "tls"};

std::string word(rng &r) { return kWords[r.below(sizeof kWords / sizeof kWords[0])]; }

// Sections of key/value forms, strings, numbers and small nested lists.
std::string config_corpus(size_t size) {
  rng r;
  std::string s = "(config";
  for (int section = 0; s.size() < size; section++) {
    s += "\n  (section-" + std::to_string(section);
    int entries = 4 + static_cast<int>(r.below(8));
    for (int e = 0; e < entries; e++) {
      s += "\n    (" + word(r) + " ";
      switch (r.below(4)) {
        case 0: s += "\"/srv/data/" + word(r) + " " + word(r) + ".conf\""; break;
        case 1: s += std::to_string(r.below(65536)); break;
        case 2: s += "(" + word(r) + " " + word(r) + " " + std::to_string(r.below(100)) + ")"; break;
        default: s += word(r) + " -" + std::to_string(r.below(1000));
      }
      s += ")";
    }
    s += ")";
  }
  return s + ")";
}

// Lists of a few thousand symbols and numbers each.
std::string long_lists_corpus(size_t size) {
  rng r;
  std::string s = "(";
  while (s.size() < size) {
    s += "(";
    for (int i = 0; i < 4000; i++) {
      if (i) s += ' ';
      s += r.below(2) ? word(r) : std::to_string(r.below(100000));
    }
    s += ")\n";
  }
  return s + ")";
}

// Chains of nested lists a thousand deep.
std::string deep_corpus(size_t size) {
  rng r;
  std::string s = "(";
  while (s.size() < size) {
    std::string close;
    for (int d = 0; d < 1000; d++) {
      s += "(" + word(r) + " ";
      close += ")";
    }
    s += "leaf" + close + "\n";
  }
  return s + ")";
}

// Strings, many of them holding escaped double quotes and backslashes.
std::string strings_corpus(size_t size) {
  rng r;
  std::string s = "(";
  while (s.size() < size) {
    s += "(msg \"the " + word(r) + " said \\\"" + word(r) + "\\\" and left\" ";
    s += "\"C:\\\\path\\\\" + word(r) + "\" \"plain text with a few words in it\")\n";
  }
  return s + ")";
}

struct corpus {
  const char *name;
  std::string text;
};

std::vector<corpus> &corpora() {
  static std::vector<corpus> all = {
      {"config", config_corpus(1 << 20)},
      {"long_lists", long_lists_corpus(1 << 20)},
      {"deep", deep_corpus(1 << 20)},
      {"strings", strings_corpus(1 << 20)},
  };
  return all;
}

// ---- the baseline, loaded at run time ----

struct sexp_t;  // opaque here
using parse_fn = sexp_t *(*)(char *, size_t);
using print_fn = int (*)(char *, size_t, const sexp_t *);
using destroy_fn = void (*)(sexp_t *);

struct baseline {
  parse_fn parse = nullptr;
  print_fn print = nullptr;
  destroy_fn destroy = nullptr;
};

const baseline &sexp_lib() {
  static baseline b = [] {
    baseline l;
    // DEEPBIND: the baseline has its own push and pop, which must not bind
    // to this library's exported ones.
    void *h = dlopen("libsexp.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (h == nullptr) return l;
    l.parse = reinterpret_cast<parse_fn>(dlsym(h, "parse_sexp"));
    l.print = reinterpret_cast<print_fn>(dlsym(h, "print_sexp"));
    l.destroy = reinterpret_cast<destroy_fn>(dlsym(h, "destroy_sexp"));
    if (!l.parse || !l.print || !l.destroy) l = baseline{};
    return l;
  }();
  return b;
}

// ---- cases ----

void set_rate(benchmark::State &state, const corpus &c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
}

void BM_tokenise(benchmark::State &state, const corpus *c) {
  GC_gcollect();  // each case starts from the same heap
  for (auto _ : state) {
    token *array = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t st = idle;
    tokenise(&array, &count, &capacity, c->text.c_str(), static_cast<int32_t>(c->text.size()), &st);
    benchmark::DoNotOptimize(array);
  }
  set_rate(state, *c);
}

void BM_read(benchmark::State &state, const corpus *c) {
  GC_gcollect();
  for (auto _ : state) benchmark::DoNotOptimize(read_list_from_string(c->text.c_str()));
  set_rate(state, *c);
}

void BM_print(benchmark::State &state, const corpus *c) {
  object *o = read_from_string(c->text.c_str());
  GC_gcollect();
  for (auto _ : state) benchmark::DoNotOptimize(strobj(o));
  set_rate(state, *c);
}

// With release, the tree is destroyed inside the timed loop, the baseline's
// counterpart of the collector's work in this library's read; without, only
// the parse is timed.
void BM_sexp_read(benchmark::State &state, const corpus *c, bool with_release) {
  const baseline &b = sexp_lib();
  if (!b.parse) {
    state.SkipWithError("libsexp.so.1 not available");
    return;
  }
  std::vector<char> text(c->text.begin(), c->text.end());
  for (auto _ : state) {
    sexp_t *e = b.parse(text.data(), text.size());
    benchmark::DoNotOptimize(e);
    if (with_release) {
      b.destroy(e);
    } else {
      state.PauseTiming();
      b.destroy(e);
      state.ResumeTiming();
    }
  }
  set_rate(state, *c);
}

void BM_sexp_print(benchmark::State &state, const corpus *c) {
  const baseline &b = sexp_lib();
  if (!b.parse) {
    state.SkipWithError("libsexp.so.1 not available");
    return;
  }
  std::vector<char> text(c->text.begin(), c->text.end());
  sexp_t *e = b.parse(text.data(), text.size());
  std::vector<char> out(c->text.size() * 2 + 4096);
  for (auto _ : state) {
    int n = b.print(out.data(), out.size(), e);
    benchmark::DoNotOptimize(n);
  }
  set_rate(state, *c);
  b.destroy(e);
}

// ---- the comparison ----

class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;  // "read/config" -> bytes per second

  // Single runs, or the median of repetitions when they are aggregated.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end() || run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      rate[run.run_name.str()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    printf("\nthis library / libsexp, same texts, same run (above 1: faster)\n");
    printf("read: against its parse alone; read+free: against parse and destroy\n");
    printf("%-12s %10s %10s %10s\n", "corpus", "read", "read+free", "print");
    for (const corpus &c : corpora()) {
      std::string n = c.name;
      printf("%-12s %10s %10s %10s\n", c.name, ratio("read/" + n, "sexp_read/" + n).c_str(),
             ratio("read/" + n, "sexp_read_free/" + n).c_str(),
             ratio("print/" + n, "sexp_print/" + n).c_str());
    }
  }

 private:
  std::string ratio(const std::string &ours, const std::string &theirs) const {
    auto a = rate.find(ours);
    auto b = rate.find(theirs);
    if (a == rate.end() || b == rate.end() || b->second == 0) return "-";
    char text[32];
    snprintf(text, sizeof text, "%.2fx", a->second / b->second);
    return text;
  }
};

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  for (const corpus &c : corpora()) {
    std::string n = c.name;
    benchmark::RegisterBenchmark(("tokenise/" + n).c_str(), BM_tokenise, &c);
    benchmark::RegisterBenchmark(("read/" + n).c_str(), BM_read, &c);
    benchmark::RegisterBenchmark(("sexp_read/" + n).c_str(), BM_sexp_read, &c, false);
    benchmark::RegisterBenchmark(("sexp_read_free/" + n).c_str(), BM_sexp_read, &c, true);
    benchmark::RegisterBenchmark(("print/" + n).c_str(), BM_print, &c);
    benchmark::RegisterBenchmark(("sexp_print/" + n).c_str(), BM_sexp_print, &c);
  }
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
