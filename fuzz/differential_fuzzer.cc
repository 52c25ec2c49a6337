// fuzz/differential_fuzzer.cc - one text read three ways: read_list_from_string;
// tokenise then construct_sexp; a streaming reader fed random pieces.  All
// three give the same trees and the same messages: the streaming reader the
// same places too (it writes a string left open when it learns of it, at the
// end, where the others write it before the parser's messages), and the
// token path the same texts (construct_sexp reads no text, so its messages
// have no place).  Input: one byte, the longest piece; the rest, the text,
// up to its first NUL.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/message_order.h"

namespace {

struct message {
  std::string text;
  bool placed;
  tazu_position where;
};

std::vector<message> *heard = nullptr;

void collect(const char *text, const tazu_position *where, void *) {
  heard->push_back(message{text, where != nullptr, where ? *where : tazu_position{0, 0, 0}});
}

bool same_place(const message &a, const message &b) {
  return a.placed == b.placed && a.where.offset == b.where.offset && a.where.line == b.where.line &&
         a.where.column == b.where.column;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_start();
  input_bytes in{data, size};
  size_t longest = 1 + in.byte();
  uint32_t seed = 0x9E3779B9u ^ static_cast<uint32_t>(size);
  char *text = in.text(in.size);  // ends at the first NUL byte, if any
  size_t n = strlen(text);
  std::vector<message> whole_heard, token_heard, stream_heard;

  // 1. The whole text.
  heard = &whole_heard;
  tazu_set_message_handler(collect, nullptr);
  object *whole = read_list_from_string(text);

  // 2. Tokens, then the parser on them.  tokenise takes a byte order mark
  // for word bytes; a host skips it as read_list_from_string does.
  heard = &token_heard;
  const char *body = strncmp(text, "\xEF\xBB\xBF", 3) == 0 ? text + 3 : text;
  token *array = nullptr;
  int32_t count = 0, capacity = 0, state = idle;
  FUZZ_CHECK(tokenise(&array, &count, &capacity, body, static_cast<int32_t>(strlen(body)),
                      &state) == count);
  object *tokens = construct_sexp(array, count);

  // 3. A stream in pieces of 1 to longest bytes.
  heard = &stream_heard;
  object_stack objects;
  tazu_reader *reader = tazu_reader_new();
  object *o;
  for (size_t at = 0; at < n;) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = 1 + (seed >> 16) % longest;
    if (piece > n - at) piece = n - at;
    tazu_reader_feed(reader, text + at, piece);
    at += piece;
    while (tazu_reader_next(reader, &o)) objects.push(o);
  }
  tazu_reader_end(reader);
  while (tazu_reader_next(reader, &o)) objects.push(o);
  tazu_set_message_handler(nullptr, nullptr);
  heard = nullptr;
  FUZZ_CHECK(tazu_reader_errors(reader) == stream_heard.size());
  object *streamed = NIL;
  for (size_t i = objects.size(); i > 0; i--) streamed = cons(objects[i - 1], streamed);

  // Same trees.
  FUZZ_CHECK((whole == NIL) == (tokens == NIL));
  FUZZ_CHECK((whole == NIL) == (streamed == NIL));
  FUZZ_CHECK(tazu_tree_equal(whole, tokens) == T);
  FUZZ_CHECK(tazu_tree_equal(whole, streamed) == T);

  // Same messages.
  FUZZ_CHECK(token_heard.size() == whole_heard.size());
  for (size_t i = 0; i < whole_heard.size(); i++)
    FUZZ_CHECK(token_heard[i].text == whole_heard[i].text);
  std::vector<message> stream_order = in_whole_text_order(stream_heard);
  FUZZ_CHECK(stream_order.size() == whole_heard.size());
  for (size_t i = 0; i < whole_heard.size(); i++) {
    FUZZ_CHECK(stream_order[i].text == whole_heard[i].text);
    FUZZ_CHECK(whole_heard[i].placed);
    FUZZ_CHECK(same_place(stream_order[i], whole_heard[i]));
  }
  free(text);
  return 0;
}
