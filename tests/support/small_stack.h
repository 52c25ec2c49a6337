// tests/support/small_stack.h - runs a function on a thread with a small
// stack, started through the collector so that it sees the thread.
#ifndef TAZU_TEST_SMALL_STACK_H
#define TAZU_TEST_SMALL_STACK_H

#include <stddef.h>

// Runs fn(arg) on a collector-registered thread whose stack is stack_bytes
// (64 KiB by default) and waits for it.  Returns false if the thread could
// not be started.
bool run_on_small_stack(void (*fn)(void *), void *arg, size_t stack_bytes = 64 * 1024);

#endif
