// bench/reader_bench.cc - tokenise, read and print throughput (MB/s of
// input text) on corpora generated here and on the real data sets installed
// on the machine (KiCad symbol libraries and footprints, Emacs Lisp
// sources: each file read on its own), and the same texts read and printed
// by the system's libsexp, loaded with dlopen, in the same run.  After the
// cases a table shows this library's speed over libsexp's for each corpus:
// reading against its parse alone and against its parse plus the release
// of the tree, and printing (the aim: at least 3x on read and print on
// every real set); and for each real set the memory that all its trees take
// when everything read is kept, in bytes per token (the aim: at most 70):
// the collector blocks the trees hold, against what libsexp's malloc has in
// use.  Collector statistics differ from run to run; repetitions
// (--benchmark_repetitions=5) give steadier ratios, taken from the medians.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "run_times.h"
#include "support/real_files.h"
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

const char *const kWords[] = {"server", "listen", "address", "port",    "timeout",  "enabled",
                              "name",   "path",   "user",    "retries", "backend",  "weight",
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
        case 2:
          s += "(" + word(r) + " " + word(r) + " " + std::to_string(r.below(100)) + ")";
          break;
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
struct pcont_t;  // opaque here
using init_fn = pcont_t *(*)(char *);
using iparse_fn = sexp_t *(*)(char *, size_t, pcont_t *);
using end_fn = void (*)(pcont_t *);

struct baseline {
  parse_fn parse = nullptr;
  print_fn print = nullptr;
  destroy_fn destroy = nullptr;
  init_fn init = nullptr;
  iparse_fn iparse = nullptr;
  end_fn end = nullptr;
  int *error = nullptr;  // sexp_errno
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
    l.init = reinterpret_cast<init_fn>(dlsym(h, "init_continuation"));
    l.iparse = reinterpret_cast<iparse_fn>(dlsym(h, "iparse_sexp"));
    l.end = reinterpret_cast<end_fn>(dlsym(h, "destroy_continuation"));
    l.error = static_cast<int *>(dlsym(h, "sexp_errno"));
    if (!l.parse || !l.print || !l.destroy || !l.init || !l.iparse || !l.end || !l.error)
      l = baseline{};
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

// ---- the real data sets ----
// A sample of each set, about sample_bytes of text, taken from files spread
// evenly over the whole set; each file is read on its own, as a host reads
// its files.
//
// libsexp writes a byte before its atom buffer on some Emacs Lisp sources:
// after a word that ends in a backslash (the character literal ?\ , a
// space), its escape flag stays set, and a string that then begins with a
// parenthesis, a quote mark or a backslash makes it step back before the
// buffer's start; the heap it corrupts so aborts it later ("realloc():
// invalid old size").  Each file is first read by libsexp in a child
// process, and a file on which it dies is left out of the set, for both
// libraries, with a note of how many.

constexpr size_t sample_bytes = 16 << 20;

struct real_sample {
  const char *name;
  std::vector<std::string> texts;
  size_t bytes = 0;
  size_t left_out = 0;  // files libsexp cannot read without corrupting its heap
};

template <typename F>
void sexp_each(const baseline &b, std::string &text, F fn);

// Whether libsexp reads text, and frees what it read, without dying.
bool sexp_survives(const baseline &b, const std::string &text) {
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return true;
  if (child == 0) {
    std::string copy = text;
    sexp_each(b, copy, [&](sexp_t *e) { b.destroy(e); });
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<real_sample> &real_samples() {
  static std::vector<real_sample> all = [] {
    std::vector<real_sample> v;
    const baseline &b = sexp_lib();
    for (real_set set : {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp}) {
      real_sample r;
      r.name = real_set_name(set);
      std::vector<std::string> texts = real_sample_texts(set, sample_bytes);
      if (texts.empty()) {
        fprintf(stderr, "%s: %s not installed, skipped\n", r.name, real_set_package(set));
        continue;
      }
      for (std::string &t : texts) {
        if (b.parse && !sexp_survives(b, t)) {
          r.left_out++;
          continue;
        }
        r.bytes += t.size();
        r.texts.push_back(std::move(t));
      }
      v.push_back(std::move(r));
    }
    return v;
  }();
  return all;
}

void set_rate(benchmark::State &state, const real_sample &r) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.bytes));
}

// Every top-level expression of a text through the baseline's iterating
// parser; fn gets each.
template <typename F>
void sexp_each(const baseline &b, std::string &text, F fn) {
  *b.error = 0;
  pcont_t *cc = b.init(text.data());
  while (sexp_t *e = b.iparse(text.data(), text.size(), cc)) fn(e);
  // The continuation still names the last expression, which fn now owns;
  // destroy_continuation would free it again.  Its first two fields are
  // the parser's stack and that expression.
  struct pcont_head {
    void *stack;
    sexp_t *last_sexp;
  };
  reinterpret_cast<pcont_head *>(cc)->last_sexp = nullptr;
  // After a parse error (notation it does not know, as in Emacs Lisp) its
  // state is not one it can free: that continuation is left.
  if (*b.error == 0) b.end(cc);
}

void BM_read_real(benchmark::State &state, const real_sample *r) {
  GC_gcollect();
  for (auto _ : state)
    for (const std::string &t : r->texts)
      benchmark::DoNotOptimize(read_list_from_string(t.c_str()));
  set_rate(state, *r);
}

void BM_sexp_read_real(benchmark::State &state, const real_sample *r, bool with_release) {
  const baseline &b = sexp_lib();
  if (!b.parse) {
    state.SkipWithError("libsexp.so.1 not available");
    return;
  }
  std::vector<std::string> texts = r->texts;
  std::vector<sexp_t *> trees;
  for (auto _ : state) {
    for (std::string &t : texts) {
      sexp_each(b, t, [&](sexp_t *e) {
        if (with_release) {
          b.destroy(e);
        } else {
          trees.push_back(e);
        }
      });
    }
    if (!with_release) {
      state.PauseTiming();
      for (sexp_t *e : trees) b.destroy(e);
      trees.clear();
      state.ResumeTiming();
    }
  }
  set_rate(state, *r);
}

// The print case reads each file's trees first and drops them after, so
// that no other case runs with them in the heap.
void BM_print_real(benchmark::State &state, const real_sample *r) {
  object **trees =
      static_cast<object **>(GC_MALLOC_UNCOLLECTABLE(r->texts.size() * sizeof(object *)));
  for (size_t i = 0; i < r->texts.size(); i++)
    trees[i] = read_list_from_string(r->texts[i].c_str());
  GC_gcollect();
  for (auto _ : state)
    for (size_t i = 0; i < r->texts.size(); i++) benchmark::DoNotOptimize(strobj(trees[i]));
  set_rate(state, *r);
  GC_free(trees);
  GC_gcollect();
}

void BM_sexp_print_real(benchmark::State &state, const real_sample *r) {
  const baseline &b = sexp_lib();
  if (!b.parse) {
    state.SkipWithError("libsexp.so.1 not available");
    return;
  }
  std::vector<std::string> texts = r->texts;
  std::vector<sexp_t *> trees;
  size_t longest = 0;
  for (std::string &t : texts) {
    longest = std::max(longest, t.size());
    sexp_each(b, t, [&](sexp_t *e) { trees.push_back(e); });
  }
  std::vector<char> out(longest * 2 + 4096);
  for (auto _ : state)
    for (sexp_t *e : trees) benchmark::DoNotOptimize(b.print(out.data(), out.size(), e));
  set_rate(state, *r);
  for (sexp_t *e : trees) b.destroy(e);
}

// ---- memory with everything kept ----

struct kept_memory {
  double tokens = 0;
  double ours = 0;    // bytes of collector heap in use per token
  double theirs = 0;  // bytes of malloc heap in use per token
};

std::map<std::string, kept_memory> &kept_figures() {
  static std::map<std::string, kept_memory> m;
  return m;
}

// The bytes of the collector blocks that o holds: every object reachable
// from it and every text block of its own, each block counted once.  (The
// collector's own figure of the heap in use also counts, uncertainly, the
// free room of blocks it has not swept yet.)
size_t block_bytes(object *o, std::unordered_set<const void *> &seen) {
  size_t bytes = 0;
  std::vector<object *> todo{o};
  while (!todo.empty()) {
    object *x = todo.back();
    todo.pop_back();
    if (x == nullptr || !seen.insert(x).second) continue;
    bytes += GC_size(x);
    void **payload = reinterpret_cast<void **>(x->value);
    if (x->type == CONS) {
      todo.push_back(static_cast<object *>(payload[1]));
      todo.push_back(static_cast<object *>(payload[0]));
    } else if ((x->type == SYMBOL || x->type == STRING) && payload[0] != nullptr &&
               GC_base(payload[0]) != x && seen.insert(GC_base(payload[0])).second) {
      bytes += GC_size(payload[0]);
    }
  }
  return bytes;
}

// Reads the whole sample and keeps it, then asks each allocator what it has
// in use.  Run before the timed cases, so that the baseline's cache of
// freed cells is still empty.
void measure_kept_memory() {
  const baseline &b = sexp_lib();
  for (real_sample &r : real_samples()) {
    kept_memory k;
    for (const std::string &t : r.texts) {
      token *array = nullptr;
      int32_t count = 0;
      int32_t capacity = 0;
      int32_t st = idle;
      tokenise(&array, &count, &capacity, t.c_str(), static_cast<int32_t>(t.size()), &st);
      k.tokens += count;
    }
    object **trees =
        static_cast<object **>(GC_MALLOC_UNCOLLECTABLE(r.texts.size() * sizeof(object *)));
    for (size_t i = 0; i < r.texts.size(); i++)
      trees[i] = read_list_from_string(r.texts[i].c_str());
    std::unordered_set<const void *> seen;
    size_t bytes = 0;
    for (size_t i = 0; i < r.texts.size(); i++) bytes += block_bytes(trees[i], seen);
    k.ours = static_cast<double>(bytes) / k.tokens;
    GC_free(trees);
    if (b.parse) {
      std::vector<std::string> texts = r.texts;
      std::vector<sexp_t *> kept;
      kept.reserve(1 << 20);
      size_t start = mallinfo2().uordblks;
      for (std::string &t : texts) sexp_each(b, t, [&](sexp_t *e) { kept.push_back(e); });
      k.theirs = static_cast<double>(mallinfo2().uordblks - start) / k.tokens;
      for (sexp_t *e : kept) b.destroy(e);
    }
    kept_figures()[r.name] = k;
  }
  GC_gcollect();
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
    for (const real_sample &r : real_samples()) {
      std::string n = r.name;
      printf("%-12s %10s %10s %10s   (%zu files, %.1f MB", r.name,
             ratio("read_real/" + n, "sexp_read_real/" + n).c_str(),
             ratio("read_real/" + n, "sexp_read_free_real/" + n).c_str(),
             ratio("print_real/" + n, "sexp_print_real/" + n).c_str(), r.texts.size(),
             r.bytes / 1e6);
      if (r.left_out != 0) printf("; %zu left out: libsexp corrupts its heap on them", r.left_out);
      printf(")\n");
    }
    printf("the aim: at least 3x on read and print on every real set\n");
    printf("\nmemory with every tree of the sample kept, bytes per token (the aim: at most 70)\n");
    printf("%-12s %12s %10s %10s\n", "set", "tokens", "this", "libsexp");
    for (const auto &[name, k] : kept_figures())
      printf("%-12s %12.0f %10.1f %10.1f\n", name.c_str(), k.tokens, k.ours, k.theirs);
  }

 private:
  std::string ratio(const std::string &ours, const std::string &theirs) const {
    auto a = rate.find(ours);
    auto b = rate.find(theirs);
    if (a == rate.end() || b == rate.end()) return "-";
    return ratio_text(a->second, b->second);
  }
};

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  // The Emacs Lisp sources hold notation the reader reports (character
  // literals such as ?\( ); those messages are not what is measured.
  tazu_set_message_handler([](const char *, const tazu_position *, void *) {}, nullptr);
  for (const corpus &c : corpora()) {
    std::string n = c.name;
    benchmark::RegisterBenchmark(("tokenise/" + n).c_str(), BM_tokenise, &c);
    benchmark::RegisterBenchmark(("read/" + n).c_str(), BM_read, &c);
    benchmark::RegisterBenchmark(("sexp_read/" + n).c_str(), BM_sexp_read, &c, false);
    benchmark::RegisterBenchmark(("sexp_read_free/" + n).c_str(), BM_sexp_read, &c, true);
    benchmark::RegisterBenchmark(("print/" + n).c_str(), BM_print, &c);
    benchmark::RegisterBenchmark(("sexp_print/" + n).c_str(), BM_sexp_print, &c);
  }
  for (const real_sample &r : real_samples()) {
    std::string n = r.name;
    benchmark::RegisterBenchmark(("read_real/" + n).c_str(), BM_read_real, &r);
    benchmark::RegisterBenchmark(("sexp_read_real/" + n).c_str(), BM_sexp_read_real, &r, false);
    benchmark::RegisterBenchmark(("sexp_read_free_real/" + n).c_str(), BM_sexp_read_real, &r, true);
    benchmark::RegisterBenchmark(("print_real/" + n).c_str(), BM_print_real, &r);
    benchmark::RegisterBenchmark(("sexp_print_real/" + n).c_str(), BM_sexp_print_real, &r);
  }
  benchmark::Initialize(&argc, argv);
  measure_kept_memory();
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
