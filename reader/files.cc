// reader/files.cc - reading whole files and streams through a streaming
// reader, a buffer at a time.
// Memory: one 64 KiB scratch buffer per call, outside the collector and
// released before returning; the reader and the objects are collector
// memory.
#include "tazu.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "alloc.h"
#include "messages.h"
#include "reader.h"

namespace {

constexpr size_t buffer_bytes = 64 * 1024;

// Every top-level object of stream; NIL with the message (name is the path,
// or null for a stream) when it cannot be read.
object *read_all(FILE *stream, const char *name) {
  tazu_reader *r = reader_new(false);
  if (r == nullptr) return NIL;
  char *buffer = mem_scratch_realloc(nullptr, buffer_bytes);
  if (buffer == nullptr) return NIL;
  int error = 0;
  for (;;) {
    size_t n = fread(buffer, 1, buffer_bytes, stream);
    if (n > 0) tazu_reader_feed(r, buffer, n);
    if (n < buffer_bytes) {
      if (ferror(stream)) error = errno != 0 ? errno : EIO;
      break;
    }
  }
  mem_scratch_free(buffer);
  if (error != 0) {
    if (name != nullptr) return tazu_error(msg_cannot_read_file, name, strerror(error));
    return tazu_error(msg_cannot_read_stream, strerror(error));
  }
  tazu_reader_end(r);
  return reader_take_all(r);
}

}  // namespace

object *tazu_read_file(const char *path) {
  if (path == nullptr) return NIL;
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return tazu_error(msg_cannot_read_file, path, strerror(errno));
  object *all = read_all(f, path);
  fclose(f);
  return all;
}

object *tazu_read_stream(FILE *stream) {
  if (stream == nullptr) return NIL;
  return read_all(stream, nullptr);
}
