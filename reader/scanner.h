// reader/scanner.h - the scanner, which turns bytes into lexemes (internal,
// never installed).
//
// The reader's parts depend one way.  The scanner knows nothing of the
// parser: it fills a batch of lexemes and returns, and the caller hands the
// batch on (to the parser in the reading engine, reader/engine.cc, or to a
// token array in tokenise).  The scanner resumes anywhere: a piece of text may end inside a word, a
// string, an escape or a comment, and the next piece goes on from there.
#ifndef TAZU_SCANNER_H
#define TAZU_SCANNER_H

#include <stddef.h>
#include <stdint.h>

#include "tazu.h"

// ---- the scanner ----

// One token.  text points into the piece scanned or into the scanner's own
// copy of a token cut by the end of a piece: valid until the next scan.
struct lexeme {
  const char *text;  // Symbol, String, Number: null when empty; else unset
  size_t length;     // Symbol, String, Number only
  int32_t type;      // TOKEN_OPEN ... TOKEN_QUOTE
  bool resolve;      // escapes to resolve
  tazu_position at;  // the token's first byte (a string's opening quote)
};

// The batch a call of the reader scans into lives on that call's stack: a
// reader keeps no batch between calls.
constexpr size_t lexeme_batch = 64;
// A block of carried bytes up to this size is kept for the next cut token;
// a larger one goes back to the collector once its token is handed on.
constexpr size_t carry_kept_max = 128;

enum scan_state : int32_t { s_between, s_word, s_string, s_comment };
// The kind of the pending word; w_minus: a lone minus sign so far, which a
// digit makes a number.
enum word_kind : int32_t { w_minus = 0, w_symbol = TOKEN_SYMBOL, w_number = TOKEN_NUMBER };

struct scanner {
  size_t base = 0;  // offset in the whole text of the piece's byte 0
  size_t line = 1;
  size_t line_start = 0;  // offset of the current line's first byte
  int32_t state = s_between;
  int32_t word = w_symbol;
  bool escape = false;       // the previous string byte was an escaping backslash
  bool escaped = false;      // the pending string holds a backslash
  bool carrying = false;     // the pending token began in an earlier piece
  bool failed = false;       // memory ran out (reported); scanning stopped
  tazu_position token_at{};  // the pending token's first byte
  // The bytes of a pending token from earlier pieces.  Two blocks take
  // turns, so that a token completed from one can wait in the batch while
  // the next cut token goes to the other.
  char *carry[2] = {nullptr, nullptr};
  size_t carry_size[2] = {0, 0};
  size_t carried = 0;
  int which = 0;
  size_t pending = 0;       // lexemes in the batch
  lexeme *batch = nullptr;  // the caller's, room for lexeme_batch
};

// The caller's batch for the calls that follow, on its stack: set before
// scanning, and taken away (null) before the call that owns it returns.
inline void scanner_use_batch(scanner &s, lexeme *batch) { s.batch = batch; }
// The batch has been handed on: carried bytes that no pending token needs
// go back to the collector when their block is large.
void scanner_handed_on(scanner &s);

// Starts in a state of tokenise's state cell (idle, in_symbol, in_string or
// in_number; anything else is idle), at offset 0 of the text.
void scanner_start(scanner &s, int32_t state);
// Scans p[from..n) into the batch.  Returns where it stopped: n when the
// piece is done (the scanner then counts the piece as passed and keeps a
// pending token's bytes), less when the batch is nearly full (hand it on and
// call again from there).  With terminated, p[n] is NUL.  p[0..n) holds no
// NUL.
size_t scan_piece(scanner &s, const char *p, size_t n, size_t from, bool terminated);
// Counts bytes passed over without scanning them (a byte order mark, a NUL).
void scanner_skip(scanner &s, size_t bytes);
// The place of the next byte.
tazu_position scanner_place(const scanner &s);
// The input has ended: the pending word goes to the batch; a string left
// open is reported at its opening quote and the state stays s_string.
void scanner_end(scanner &s);

#endif  // TAZU_SCANNER_H
