// tests/programs/capped_heap.cc - running out of memory, then going on.
// With the heap capped, a read too large for it fails with "out of memory";
// the calls after it must work without the host calling the collector.
// The cap is the process's, so this is a program of its own: it exits 0
// when every step went as it must, 1 after saying which did not, and 77
// (skipped) where the library does not allocate from the collector.
#include <gc/gc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tazu.h"

namespace {

std::vector<std::string> heard;
int faults = 0;

void hear(const char *message, const tazu_position *, void *) { heard.push_back(message); }

void expect(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s (messages:", what);
    for (const std::string &m : heard) fprintf(stderr, " [%s]", m.c_str());
    fprintf(stderr, ")\n");
    faults++;
  }
  heard.clear();
}

void small_read_works(const char *after) {
  object *o = read_from_string("(a b)");
  const char *w = o == NIL ? nullptr : tazu_write(o);
  expect(w != nullptr && strcmp(w, "(a b)") == 0 && heard.empty(), after);
}

const std::vector<std::string> out_of_memory{"out of memory"};

}  // namespace

int main() {
#ifdef TAZU_SYSTEM_ALLOC
  puts("skipped: the library allocates with calloc (TAZU_SYSTEM_ALLOC), not the collector");
  return 77;
#endif
  GC_INIT();
  GC_set_warn_proc(GC_ignore_warn_proc);
  tazu_init();
  tazu_set_message_handler(hear, nullptr);
  GC_set_max_heap_size(64 << 20);
  std::string big;
  for (int i = 0; big.size() < (24 << 20); i++) big += "(sensor " + std::to_string(i) + " \"t\")\n";
  for (int round = 0; round < 3; round++) {
    object *all = read_list_from_string(big.c_str());
    expect(all == NIL && heard == out_of_memory,
           "a read too large for the heap gives NIL and \"out of memory\"");
    small_read_works("a small read after a whole text that ran out of memory");

    // Streamed and each object dropped, the same text fits.
    tazu_reader *r = tazu_reader_new();
    for (size_t at = 0; at < big.size(); at += 65536) {
      tazu_reader_feed(r, big.data() + at, std::min<size_t>(65536, big.size() - at));
      object *o;
      while (tazu_reader_next(r, &o)) {
      }
    }
    expect(heard.empty(), "a stream of the same text, each object dropped");
    r = tazu_reader_new();
    std::string word(80 << 20, 'w');
    tazu_reader_feed(r, word.data(), word.size());
    tazu_reader_end(r);
    expect(heard == out_of_memory, "a stream holding a word too large for the heap");
    r = nullptr;
    small_read_works("a small read after a stream that ran out of memory");
  }
  tazu_set_message_handler(nullptr, nullptr);
  if (faults == 0) puts("every call after running out of memory worked");
  return faults == 0 ? 0 : 1;
}
