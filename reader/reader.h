// reader/reader.h - the reader's private protocol between scanner and parser
// (internal, never installed).
#ifndef TAZU_READER_H
#define TAZU_READER_H

#include <stddef.h>
#include <stdint.h>

#include "tazu.h"

// ---- reader ----
// read_list_from_string streams the tokens of its text into the parser a
// batch at a time as the scanner finds them.
struct text_reader;  // the parser's side, in reader/parse.cc
// One token: a range of the scanned text, resolved when resolve is set
// (empty for a token without text).
struct lexeme {
  uint32_t start;
  uint32_t end;
  int32_t type;
  bool resolve;
};
constexpr size_t lexeme_batch = 256;
void read_tokens(text_reader *reader, const lexeme *tokens, size_t count);
// Scans text[0..length) from the idle state as tokenise does, handing the
// tokens to reader; returns the number of tokens.  With nul_terminated,
// text[length] is known to be NUL.
size_t scan_into(text_reader *reader, const char *text, size_t length, bool nul_terminated);
// The length of the text of text[start..end), with its escapes resolved
// when resolve is set, and that text written to out with a NUL after it.
size_t token_text_length(const char *text, size_t start, size_t end, bool resolve);
void put_token_text(char *out, const char *text, size_t start, size_t end, bool resolve);

#endif  // TAZU_READER_H
