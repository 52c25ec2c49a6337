// tests/main.cc - starts the collector and the library, then GoogleTest.
#define GC_THREADS
#include <gc/gc.h>
#include <gtest/gtest.h>

#include "tazu.h"

int main(int argc, char **argv) {
  GC_INIT();
  // The collector's own warnings (e.g. on repeated very large blocks) are
  // not the library's messages; keep them off the captured stderr.
  GC_set_warn_proc(GC_ignore_warn_proc);
  tazu_init();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
