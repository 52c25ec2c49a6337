// bench/printer_bench.cc - what the printer's circularity check costs on
// acyclic data: stringobj against a reference walk without any check, on
// the same structures, in the same run.  The "ratio" counter is stringobj's
// time over the unchecked reference's (about 1 means the check is free).
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <string.h>

#include <stdio.h>

#include <chrono>
#include <string>

#include "tazu.h"

namespace {

// ---- the reference: the same plain form, no circularity check ----
// Same output buffer technique as the library: one block of collector text
// memory that doubles, pieces appended with memcpy.

object *car_of(object *c) { return reinterpret_cast<object **>(c->value)[0]; }
object *cdr_of(object *c) { return reinterpret_cast<object **>(c->value)[1]; }
bool is_cons(object *o) { return o && o->type == CONS; }
bool empty_list(object *o) { return !o || (is_cons(o) && !car_of(o) && !cdr_of(o)); }
bool prints_empty(object *c) { return empty_list(car_of(c)) && empty_list(cdr_of(c)); }

struct buffer {
  char *data;
  size_t len, cap;
  void put(const char *s, size_t n) {
    if (len + n + 1 > cap) {
      while (len + n + 1 > cap) cap *= 2;
      data = static_cast<char *>(GC_REALLOC(data, cap));
    }
    memcpy(data + len, s, n);
    len += n;
  }
  void put(const char *s) { put(s, strlen(s)); }
};

void put_atom(buffer &out, object *o) {
  if (!o) {
    out.put("NIL", 3);
  } else if (o->type == SYMBOL || o->type == STRING) {
    const char *t = reinterpret_cast<const char *>(reinterpret_cast<void **>(o->value)[0]);
    if (t) out.put(t);
  } else if (o->type == INTEGER) {
    char digits[16];
    out.put(digits, static_cast<size_t>(
                        snprintf(digits, sizeof digits, "%d", static_cast<int32_t>(o->value))));
  } else {
    out.put("#<ERROR>", 8);
  }
}

// Iterative, with the pending cells in collector memory.
std::string reference_print(object *root) {
  buffer out{static_cast<char *>(GC_MALLOC_ATOMIC(256)), 0, 256};
  object **stack = static_cast<object **>(GC_MALLOC(sizeof(object *) * 1024));
  size_t cap = 1024, depth = 0;
  object *cell = root;
  out.put("(", 1);
  for (;;) {
    object *x = car_of(cell);
    if (!is_cons(x)) {
      put_atom(out, x);
    } else if (prints_empty(x)) {
      out.put("()", 2);
    } else {
      if (depth == cap) {
        cap *= 2;
        stack = static_cast<object **>(GC_REALLOC(stack, sizeof(object *) * cap));
      }
      stack[depth++] = cell;
      out.put("(", 1);
      cell = x;
      continue;
    }
    for (;;) {
      object *next = cdr_of(cell);
      if (is_cons(next)) {
        out.put(" ", 1);
        if (!prints_empty(next)) {
          cell = next;
          break;
        }
        out.put("()", 2);
      } else if (next) {
        out.put(" . ", 3);
        put_atom(out, next);
      }
      out.put(")", 1);
      if (depth == 0) return std::string(out.data, out.len);
      cell = stack[--depth];
    }
  }
}

// ---- structures ----

object *flat_list(int n) {
  object *l = NIL;
  for (int i = 0; i < n; i++) l = cons(make_symbol("item"), l);
  return l;
}

object *deep_list(int n) {
  object *l = cons(make_symbol("x"), NIL);
  for (int i = 0; i < n; i++) l = cons(l, NIL);
  return l;
}

// Configuration-like records: (host (name "edge") (port 8080) (tags a b c)).
object *records(int n) {
  object *all = NIL;
  for (int i = 0; i < n; i++) {
    object *tags =
        cons(make_symbol("tags"),
             cons(make_symbol("a"), cons(make_symbol("b"), cons(make_symbol("c"), NIL))));
    object *port = cons(make_symbol("port"), cons(make_integer(8000 + i), NIL));
    object *name = cons(make_symbol("name"), cons(make_string("edge node"), NIL));
    all = cons(cons(make_symbol("host"), cons(name, cons(port, cons(tags, NIL)))), all);
  }
  return all;
}

object *shape(int which) {
  static object *made[3];
  if (!made[which]) {
    if (which == 0) made[which] = flat_list(1000000);
    if (which == 1) made[which] = deep_list(100000);
    if (which == 2) made[which] = records(50000);
    GC_add_roots(&made[which], &made[which] + 1);
  }
  return made[which];
}

const char *shape_names[] = {"flat_1M", "deep_100k", "records_50k"};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times stringobj; the "ratio" counter is its time per print over the
// unchecked reference's, both measured here.
void BM_stringobj(benchmark::State &state) {
  object *o = shape(static_cast<int>(state.range(0)));
  if (reference_print(o) != stringobj(o)) state.SkipWithError("outputs differ");
  double ref_time = 0, lib_time = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const char *s = stringobj(o);
    lib_time += seconds_since(t0);
    benchmark::DoNotOptimize(s);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    std::string r = reference_print(o);
    ref_time += seconds_since(t0);
    bytes = r.size();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["ratio"] = lib_time / ref_time;
  state.SetLabel(shape_names[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_stringobj)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
