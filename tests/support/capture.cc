// tests/support/capture.cc - redirects file descriptors 1 and 2 around a call.
#include "support/capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

std::string slurp(FILE *f) {
  std::string s;
  // The duplicated descriptors share this file's offset, which the writes made during fn left at
  // the end.
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

}  // namespace

captured capture(const std::function<void()> &fn) {
  // Text buffered earlier must go to the old destinations, not into the capture.
  fflush(stdout);
  fflush(stderr);
  FILE *out = tmpfile();
  FILE *err = tmpfile();
  int saved_out = dup(1);
  int saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  fn();
  // Descriptors 1 and 2 are still redirected here, so text left buffered lands in the files.
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  captured c{slurp(out), slurp(err)};
  fclose(out);
  fclose(err);
  return c;
}
