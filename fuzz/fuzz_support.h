// fuzz/fuzz_support.h - what the fuzz harnesses share: start-up, the check
// that stops on a broken invariant, an input reader, and a stack of objects
// in scanning collector memory.
#ifndef TAZU_FUZZ_SUPPORT_H
#define TAZU_FUZZ_SUPPORT_H

#include <gc/gc.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tazu.h"

// The entry points every harness defines (libFuzzer's interface).
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Where a failed check writes: a copy of stderr taken at start-up.  The
// library's messages go to stderr, which fuzz/run silences
// (-close_fd_mask=3 points fds 1 and 2 at /dev/null after start-up); the
// copy still reaches the log.
inline int fuzz_report_fd = 2;

// Starts the collector and the library once per process.  Harnesses call it
// from LLVMFuzzerInitialize, before libFuzzer closes any stream.
inline void fuzz_start() {
  static bool started = false;
  if (started) return;
  started = true;
  int fd = dup(2);
  if (fd >= 0) fuzz_report_fd = fd;
  GC_INIT();
  tazu_init();
}

// A broken invariant: says which, then aborts so that the fuzzer keeps the
// input.  The text also stays in a global, visible from a debugger.
inline const char *volatile fuzz_failed_check = nullptr;
[[noreturn]] inline void fuzz_fail(const char *what, const char *file, int line) {
  fuzz_failed_check = what;
  dprintf(fuzz_report_fd, "fuzz check failed at %s:%d: %s\n", file, line, what);
  abort();
}
#define FUZZ_CHECK(cond)                               \
  do {                                                 \
    if (!(cond)) fuzz_fail(#cond, __FILE__, __LINE__); \
  } while (0)

// Takes bytes from the front of the input; 0 once it is used up.
struct input_bytes {
  const uint8_t *data;
  size_t size;

  bool empty() const { return size == 0; }
  uint8_t byte() {
    if (size == 0) return 0;
    size--;
    return *data++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | byte();
    return v;
  }
  // Up to n bytes as a fresh NUL-terminated text in malloc memory (the
  // caller frees it), so that the sanitizer knows where it ends.
  char *text(size_t n) {
    if (n > size) n = size;
    char *t = static_cast<char *>(malloc(n + 1));
    memcpy(t, data, n);
    t[n] = '\0';
    data += n;
    size -= n;
    return t;
  }
};

// A stack of object pointers in scanning collector memory (a plain C++
// container would hide them from the collector).
class object_stack {
 public:
  object_stack() { grow(64); }
  object_stack(const object_stack &) = delete;
  object_stack &operator=(const object_stack &) = delete;
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  void push(object *o) {
    if (size_ == capacity_) grow(capacity_ * 2);
    items_[size_++] = o;
  }
  object *pop() { return items_[--size_]; }
  object *&operator[](size_t i) { return items_[i]; }

 private:
  void grow(size_t capacity) {
    object **bigger = static_cast<object **>(GC_MALLOC(capacity * sizeof(object *)));
    if (size_ != 0) memcpy(bigger, items_, size_ * sizeof(object *));
    items_ = bigger;
    capacity_ = capacity;
  }
  object **items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

#endif  // TAZU_FUZZ_SUPPORT_H
