// reader/scanner.h - the scanner, which turns bytes into lexemes (internal,
// never installed).
//
// The reader's parts depend one way.  The scanner knows nothing of the
// parser: it hands each lexeme, as soon as it is complete, to a sink that
// its caller gives (the parser in the reading engine, reader/engine.cc, or a
// token array in tokenise), with no batch between them.  The scanner
// resumes anywhere: a piece of text may end inside a word, a string, an
// escape or a comment, and the next piece goes on from there.
//
// Places: a lexeme carries the offset of its first byte only.  The scanner
// counts the lines a block of 64 bytes at a time (classify.h), so that the
// line and column of a byte are worked out, when a message or a place needs
// them, from the block that holds it (scanner_place_of).
#ifndef TAZU_SCANNER_H
#define TAZU_SCANNER_H

#include <stddef.h>
#include <stdint.h>

#include "classify.h"
#include "tazu.h"

// ---- the scanner ----

// One token.  text points into the piece scanned or into the scanner's own
// copy of a token cut by the end of a piece: valid while the sink has it.
struct lexeme {
  const char *text;  // Symbol, String, Number: null when empty; else unset
  size_t length;     // Symbol, String, Number only
  size_t at;         // offset of its first byte (a string's opening quote)
  int32_t type;      // TOKEN_OPEN ... TOKEN_QUOTE
  bool resolve;      // escapes to resolve
  bool padded;       // 16 bytes from text may be read (text_padding, alloc.h)
};

// A block of carried bytes up to this size is kept for the next cut token;
// a larger one goes back to the collector once its token is handed on.
constexpr size_t carry_kept_max = 128;

enum scan_state : int32_t { s_between, s_word, s_string, s_comment };
// The kind of the pending word; w_minus: a lone minus sign so far, which a
// digit makes a number.
enum word_kind : int32_t { w_minus = 0, w_symbol = TOKEN_SYMBOL, w_number = TOKEN_NUMBER };

struct scanner {
  size_t base = 0;  // offset in the whole text of the piece's byte 0
  // The lines before the block being scanned: the line that holds its
  // first byte, and the offset of that line's first byte.  Between pieces:
  // the same for the next byte.
  size_t line = 1;
  size_t line_start = 0;
  int32_t state = s_between;
  int32_t word = w_symbol;
  bool escape = false;       // the previous string byte was an escaping backslash
  bool escaped = false;      // the pending string holds a backslash
  bool carrying = false;     // the pending token began in an earlier piece
  bool failed = false;       // memory ran out (reported); scanning stopped
  tazu_position token_at{};  // the pending string's opening quote
  // The bytes of a pending token from earlier pieces.
  char *carry = nullptr;
  size_t carry_size = 0;
  size_t carried = 0;
  // The block being scanned: its offset in the piece and its classes.
  size_t block = 0;
  block_masks masks{};
};

// Starts in a state of tokenise's state cell (idle, in_symbol, in_string or
// in_number; anything else is idle), at offset 0 of the text.
void scanner_start(scanner &s, int32_t state);
// Counts bytes passed over without scanning them (a byte order mark, a NUL).
void scanner_skip(scanner &s, size_t bytes);
// The place of the next byte, between pieces.
tazu_position scanner_place(const scanner &s);
// The place of the byte at offset, for a sink that has a lexeme: the
// lexeme's first byte, or any byte of the block being scanned.  A string's
// place is its opening quote's, scanner.token_at.
//
// Before the block being scanned, between the offset and the block there is
// no LF (the offset is a word's or a cut token's first byte); inside it,
// the LFs before the offset are counted.
inline tazu_position scanner_place_of(const scanner &s, size_t offset) {
  size_t block_start = s.base + s.block;
  uint64_t before = 0;
  if (offset > block_start) {
    size_t i = offset - block_start;
    before = i >= block_bytes ? s.masks.newline : s.masks.newline & ((uint64_t{1} << i) - 1);
  }
  if (before == 0) return tazu_position{offset, s.line, offset - s.line_start + 1};
  size_t line_start = block_start + block_bytes - static_cast<size_t>(__builtin_clzll(before));
  return tazu_position{offset, s.line + static_cast<size_t>(count_bits(before)),
                       offset - line_start + 1};
}
inline tazu_position lexeme_place(const scanner &s, const lexeme &l) {
  return l.type == TOKEN_STRING ? s.token_at : scanner_place_of(s, l.at);
}

// The scanner's own helpers for scan.h.
// Appends bytes to the pending token's carried bytes; false when memory ran
// out (the scanner has failed).
bool carry_bytes(scanner &s, const unsigned char *bytes, size_t n);
// The carried bytes are handed on: a large block goes back to the collector.
void carry_handed_on(scanner &s);

#endif  // TAZU_SCANNER_H
