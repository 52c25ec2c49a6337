// bench/json_bench.cc - the library's reader and tazu_write against
// simdjson's DOM parser and its minify, on the same trees: samples of the
// real data sets (KiCad symbol libraries and footprints, Emacs Lisp
// sources), about 8 MB of text each (every k-th file), each file read on its
// own, and each file's trees written as JSON the same way for simdjson: a
// list as an array, every atom as a string (an integer as its decimal
// digits).  Rates are MB/s of the library's text.  After the cases a table
// shows, for each set, the library's time over simdjson's: read over the DOM
// parse, and tazu_write over the DOM's minify (a new minified text from the
// parsed document, the counterpart of writing the trees back; the aims: at
// most 3 and at most 1).  A set that is not installed is skipped.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <simdjson.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run_times.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

constexpr size_t sample_bytes = 8u << 20;
constexpr real_set sets[] = {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp};

// ---- the same trees as JSON ----

object *first(object *c) { return reinterpret_cast<object **>(c->value)[0]; }
object *rest(object *c) { return reinterpret_cast<object **>(c->value)[1]; }

// The length of the valid UTF-8 sequence at p (strictly: no overlong form,
// no surrogate, nothing past U+10FFFF), or 0.
size_t utf8_length(const unsigned char *p) {
  auto cont = [&](int i) { return (p[i] & 0xC0) == 0x80; };
  if (p[0] >= 0xC2 && p[0] <= 0xDF) return cont(1) ? 2 : 0;
  if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (p[0] == 0xE0 && p[1] < 0xA0) return 0;
    if (p[0] == 0xED && p[1] >= 0xA0) return 0;
    return 3;
  }
  if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (p[0] == 0xF0 && p[1] < 0x90) return 0;
    if (p[0] == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// A JSON string holds Unicode: a byte that is not part of valid UTF-8 (the
// Emacs Lisp sources hold some) is written as the code point of its value.
void json_string(std::string &out, const char *text) {
  out += '"';
  for (const char *p = text ? text : ""; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      size_t n = utf8_length(reinterpret_cast<const unsigned char *>(p));
      if (n == 0) {
        char escape[8];
        snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out.append(p, n);
        p += n - 1;
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Any object the reader makes: a CONS as an array of its elements, NIL as an
// empty array, an atom as a string.  Iterative: the pending cells are kept
// in a vector, which is safe here because the tree is held by the caller.
std::string to_json(object *o) {
  std::string out;
  std::vector<object *> pending;  // the cells whose rest is still to write
  for (;;) {
    if (o == nullptr) {
      out += "[]";
    } else if (o->type == CONS) {
      out += '[';
      pending.push_back(o);
      o = first(o);
      continue;
    } else if (o->type == INTEGER) {
      out += '"' + std::to_string(integer(o)) + '"';
    } else {
      json_string(out, cstring(o));
    }
    // Up through the lists that end here.
    for (;;) {
      if (pending.empty()) return out;
      object *next = rest(pending.back());
      if (next != nullptr && next->type == CONS) {
        out += ',';
        pending.back() = next;
        o = first(next);
        break;
      }
      out += ']';
      pending.pop_back();
    }
  }
}

struct sample {
  std::vector<std::string> texts;
  std::vector<simdjson::padded_string> json;
  std::vector<std::unique_ptr<simdjson::dom::document>> docs;  // parsed once, for minify
  size_t bytes = 0;
  size_t json_bytes = 0;
  size_t written_bytes = 0;
};
sample samples[3];

void quiet(const char *, const tazu_position *, void *) {}

void load(int i) {
  sample &s = samples[i];
  simdjson::dom::parser parser;
  for (std::string &text : real_sample_texts(sets[i], sample_bytes)) {
    if (memchr(text.data(), '\0', text.size())) continue;
    object *tree = read_list_from_string(text.c_str());
    s.written_bytes += strlen(tazu_write(tree));
    std::string json = to_json(tree);
    s.json_bytes += json.size();
    s.json.emplace_back(json);
    s.docs.push_back(std::make_unique<simdjson::dom::document>());
    simdjson::dom::element root;
    if (parser.parse_into_document(*s.docs.back(), s.json.back()).get(root)) {
      fprintf(stderr, "simdjson cannot parse the JSON of a %s file\n", real_set_name(sets[i]));
      exit(1);
    }
    s.bytes += text.size();
    s.texts.push_back(std::move(text));
  }
}

void BM_read(benchmark::State &state, int i) {
  GC_gcollect();
  for (auto _ : state)
    for (const std::string &t : samples[i].texts) {
      object *all = read_list_from_string(t.c_str());
      benchmark::DoNotOptimize(all);
      all = nullptr;
      benchmark::DoNotOptimize(all);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
}

void BM_json_parse(benchmark::State &state, int i) {
  simdjson::dom::parser parser;  // reused, as simdjson advises
  for (auto _ : state)
    for (const simdjson::padded_string &j : samples[i].json) {
      simdjson::dom::element root;
      if (parser.parse(j).get(root)) state.SkipWithError("simdjson failed");
      benchmark::DoNotOptimize(root);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
}

// The trees are read first and dropped after, so that no other case runs
// with them in the heap.
void BM_write(benchmark::State &state, int i) {
  const std::vector<std::string> &texts = samples[i].texts;
  object **trees = static_cast<object **>(GC_MALLOC_UNCOLLECTABLE(texts.size() * sizeof(object *)));
  for (size_t k = 0; k < texts.size(); k++) trees[k] = read_list_from_string(texts[k].c_str());
  GC_gcollect();
  for (auto _ : state)
    for (size_t k = 0; k < texts.size(); k++) benchmark::DoNotOptimize(tazu_write(trees[k]));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
  GC_free(trees);
  GC_gcollect();
}

void BM_json_minify(benchmark::State &state, int i) {
  for (auto _ : state)
    for (const auto &doc : samples[i].docs) {
      std::string text = simdjson::minify(doc->root());
      benchmark::DoNotOptimize(text.data());
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples[i].bytes));
}

class ratio_reporter : public run_times {
 public:
  void print_ratios() const {
    printf("\nthis library's time / simdjson's, same trees, same run (below 1: faster)\n");
    printf("aims: read at most 3x the DOM parse, tazu_write at most 1x minify\n");
    printf("%-10s %6s %8s %8s %9s %9s %11s %11s\n", "set", "files", "text MB", "JSON MB",
           "read MB/s", "write MB/s", "read/parse", "write/minify");
    for (int i = 0; i < 3; i++) {
      std::string n = real_set_name(sets[i]);
      const sample &s = samples[i];
      auto read = seconds.find("read/" + n);
      if (read == seconds.end()) {
        printf("%-10s not installed (%s)\n", n.c_str(), real_set_package(sets[i]));
        continue;
      }
      printf("%-10s %6zu %8.1f %8.1f %9.0f %9s %10s %11s\n", n.c_str(), s.texts.size(),
             s.bytes / 1e6, s.json_bytes / 1e6, s.bytes / 1e6 / read->second,
             rate("write/" + n, s.bytes).c_str(), ratio("read/" + n, "json_parse/" + n).c_str(),
             ratio("write/" + n, "json_minify/" + n).c_str());
    }
  }

 private:
  std::string rate(const std::string &name, size_t bytes) const {
    auto t = seconds.find(name);
    if (t == seconds.end()) return "-";
    return std::to_string(static_cast<long>(bytes / 1e6 / t->second));
  }
};

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  // The Emacs Lisp sources hold notation the reader reports (character
  // literals such as ?\( ); those messages are not what is measured.
  tazu_set_message_handler(quiet, nullptr);
  for (int i = 0; i < 3; i++) {
    load(i);
    if (samples[i].texts.empty()) continue;
    std::string n = real_set_name(sets[i]);
    benchmark::RegisterBenchmark(("read/" + n).c_str(), BM_read, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("json_parse/" + n).c_str(), BM_json_parse, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("write/" + n).c_str(), BM_write, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("json_minify/" + n).c_str(), BM_json_minify, i)
        ->Unit(benchmark::kMillisecond);
  }
  return run_and_print_ratios<ratio_reporter>(argc, argv);
}
