// tests/support/small_stack.cc - collector-registered threads with small stacks.
#define GC_THREADS
#include <gc/gc.h>
#include <pthread.h>

#include "support/small_stack.h"

namespace {

// A thread's start routine takes a single pointer, so the function and its argument travel
// together in one of these.
struct job {
  void (*fn)(void *);
  void *arg;
};

void *trampoline(void *p) {
  job *j = static_cast<job *>(p);
  j->fn(j->arg);
  return nullptr;
}

}  // namespace

bool run_on_small_stack(void (*fn)(void *), void *arg, size_t stack_bytes) {
  // The new thread reads j from this frame, so the function must not return before the join.
  job j{fn, arg};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int rc = GC_pthread_create(&thread, &attr, trampoline, &j);
  pthread_attr_destroy(&attr);
  // No thread exists to join here, and its handle is unset.
  if (rc != 0) return false;
  GC_pthread_join(thread, nullptr);
  return true;
}
