// tests/main.cc - starts the collector and the library, then GoogleTest.
#define GC_THREADS
#include <gc/gc.h>
#include <gtest/gtest.h>

#include "tazu.h"

int main(int argc, char **argv) {
  GC_INIT();
  tazu_init();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
