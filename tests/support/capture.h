// tests/support/capture.h - captures what a call writes to stdout/stderr.
#ifndef TAZU_TEST_CAPTURE_H
#define TAZU_TEST_CAPTURE_H

#include <functional>
#include <string>

struct captured {
  std::string out;  // bytes written to the standard output stream
  std::string err;  // bytes written to the standard error stream
};

// Runs fn with both streams redirected to files and returns their bytes.
captured capture(const std::function<void()> &fn);

// Only the standard error stream (the library's messages).
inline std::string errors_of(const std::function<void()> &fn) { return capture(fn).err; }

#endif
