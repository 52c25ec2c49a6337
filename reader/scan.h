// reader/scan.h - the scanner's loop, a template on the sink that takes
// each lexeme (internal, never installed; tokenise.cc and engine.cc each
// instantiate it for their own sink).
//
// A sink has one call, bool take(const scanner &, const lexeme &), made for
// every token as soon as it is complete, with the scanner as it stands at
// that token (so that lexeme_place works); false when memory ran out, which
// stops the scan.
#ifndef TAZU_SCAN_H
#define TAZU_SCAN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "alloc.h"
#include "classify.h"
#include "messages.h"
#include "scanner.h"
#include "tazu.h"

// ---- blocks ----

// Classifies the block of the piece p[0..n) that starts at offset at; bytes
// past the end of the piece count as NUL, which ends every search.
inline void load_block(scanner &s, const unsigned char *p, size_t n, size_t at) {
  s.block = at;
  if (n - at >= block_bytes) {
    classify(p + at, s.masks);
    return;
  }
  unsigned char last[block_bytes] = {};
  memcpy(last, p + at, n - at);
  classify(last, s.masks);
}

// The lines of the block being scanned are passed: the next byte is on the
// line after its last LF.
inline void count_lines(scanner &s) {
  uint64_t lf = s.masks.newline;
  if (lf == 0) return;
  s.line += static_cast<size_t>(count_bits(lf));
  s.line_start = s.base + s.block + block_bytes - static_cast<size_t>(__builtin_clzll(lf));
}

// The first offset from pos (in the block being scanned, or just past it)
// whose bit is set in the masks select picks, moving on block by block; n
// when there is none before the end of the piece.
template <class Select>
[[gnu::always_inline]] inline size_t find(scanner &s, const unsigned char *p, size_t n, size_t pos,
                                          Select select) {
  for (;;) {
    size_t i = pos - s.block;
    if (__builtin_expect(i < block_bytes, true)) {
      uint64_t m = select(s.masks) >> i;
      if (m != 0) return pos + static_cast<size_t>(__builtin_ctzll(m));
    }
    if (s.block + block_bytes >= n) return n;
    count_lines(s);
    load_block(s, p, n, s.block + block_bytes);
    pos = s.block;
  }
}

inline bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') <= 9u; }

// ---- the loop ----

// Scans the piece p[0..n), which holds no NUL, handing each token to sink.
// The piece is then passed (a pending token's bytes are kept for the next
// one), or, when memory ran out, scanning has stopped (s.failed).
template <class Sink>
void scan(scanner &s, const unsigned char *p, size_t n, Sink &sink) {
  const size_t base = s.base;
  size_t pos = 0;
  size_t start = 0;
  bool escape = s.escape;
  bool escaped = s.escaped;
  int32_t kind = s.word;  // of the pending word
  unsigned char b;
  load_block(s, p, n, 0);

  auto point = [&](int32_t type, size_t i) __attribute__((always_inline))->bool {
    lexeme l{nullptr, 0, base + i, type, false, false};
    return sink.take(s, l);
  };
  // The pending token, from p[start..end) after what was carried.
  auto pending = [&](int32_t type, size_t end, bool resolve) __attribute__((always_inline))->bool {
    lexeme l;
    l.type = type;
    bool carried = s.carrying;
    if (__builtin_expect(!carried, true)) {
      l.text = reinterpret_cast<const char *>(p + start);
      l.length = end - start;
      l.at = type == TOKEN_STRING ? s.token_at.offset : base + start;
      l.padded = n - start >= text_padding;
    } else {
      if (!carry_bytes(s, p + start, end - start)) return false;
      l.text = s.carry;
      l.length = s.carried;
      l.at = s.token_at.offset;
      l.padded = s.carry_size >= text_padding;
      s.carrying = false;
      s.carried = 0;
    }
    if (resolve && memchr(l.text, '\\', l.length) == nullptr) resolve = false;
    l.resolve = resolve;
    if (l.length == 0) l.text = nullptr;
    bool ok = sink.take(s, l);
    if (carried) carry_handed_on(s);
    return ok;
  };
  auto open_string = [&]() __attribute__((always_inline)) {
    s.token_at = scanner_place_of(s, base + pos);
    start = ++pos;
    escape = false;
    escaped = false;
  };

  switch (s.state) {
    case s_word: goto word;
    case s_string: goto string;
    case s_comment: goto comment;
    default: goto between;
  }

between:
  for (;;) {
    pos = find(s, p, n, pos, [](const block_masks &m) { return ~m.blank; });
    if (pos >= n) {
      s.state = s_between;
      goto piece_done;
    }
    b = p[pos];
    switch (b) {
      case '(':
        if (!point(TOKEN_OPEN, pos)) goto failed;
        pos++;
        break;
      case ')':
        if (!point(TOKEN_CLOSE, pos)) goto failed;
        pos++;
        break;
      case '\'':
        if (!point(TOKEN_QUOTE, pos)) goto failed;
        pos++;
        break;
      case ';': pos++; goto comment;
      case '"': open_string(); goto string;
      case '\\': pos++; break;  // ignored between tokens
      default:
        start = pos++;
        if (is_digit(b))
          kind = w_number;
        else if (b == '-')  // a number only when a digit follows
          kind = pos >= n ? w_minus : is_digit(p[pos]) ? w_number : w_symbol;
        else
          kind = w_symbol;
        goto word;
    }
  }

word:
  if (kind == w_minus) {
    if (pos >= n) goto cut_word;
    kind = is_digit(p[pos]) ? w_number : w_symbol;
  }
  pos = find(s, p, n, pos, [](const block_masks &m) { return m.word_end; });
  if (pos >= n) goto cut_word;
  b = p[pos];
  if (b == '"') {  // ends the word and opens a string at once
    if (!pending(kind == w_number ? TOKEN_NUMBER : TOKEN_SYMBOL, pos, true)) goto failed;
    open_string();
    goto string;
  }
  if (!pending(kind == w_number ? TOKEN_NUMBER : TOKEN_SYMBOL, pos, false)) goto failed;
  if (b == ')') {
    if (!point(TOKEN_CLOSE, pos)) goto failed;
    pos++;
  } else if (b == ' ') {
    pos++;
  }
  goto between;  // any other byte that ended the word is read there

string:
  for (;;) {
    size_t q = find(s, p, n, pos, [](const block_masks &m) { return m.stop; });
    if (q != pos) {
      escape = false;
      pos = q;
    }
    if (pos >= n) goto cut_string;
    if (p[pos] == '\\') {
      escape = !escape;
      escaped = true;
      pos++;
    } else if (escape) {  // an escaped double quote
      escape = false;
      pos++;
    } else {
      if (!pending(TOKEN_STRING, pos, escaped)) goto failed;
      pos++;
      goto between;
    }
  }

comment:
  pos = find(s, p, n, pos, [](const block_masks &m) { return m.newline; });
  if (pos >= n) {
    s.state = s_comment;
    goto piece_done;
  }
  pos++;
  goto between;

cut_word:
  s.state = s_word;
  if (!s.carrying) s.token_at = scanner_place_of(s, base + start);
  goto cut_token;

cut_string:
  s.state = s_string;

cut_token:  // the piece ends inside a word or a string: keep its bytes
  if (!s.carrying) {
    s.carried = 0;
    s.carrying = true;
  }
  if (!carry_bytes(s, p + start, n - start)) goto failed;
  goto piece_done;

piece_done:
  count_lines(s);
  s.masks.newline = 0;
  s.block = 0;
  s.base = base + n;
  s.word = kind;
  s.escape = escape;
  s.escaped = escaped;
  return;

failed:
  s.failed = true;
}

// The input has ended: the pending word goes to the sink; a string left
// open is reported at its opening quote and the state stays s_string.
template <class Sink>
void scanner_end(scanner &s, Sink &sink) {
  if (s.failed) return;
  if (s.state == s_word) {
    lexeme l;
    l.type = s.word == w_number ? TOKEN_NUMBER : TOKEN_SYMBOL;
    l.text = s.carrying && s.carried != 0 ? s.carry : nullptr;
    l.length = s.carrying ? s.carried : 0;
    l.at = s.carrying ? s.token_at.offset : s.base;
    l.resolve = false;
    l.padded = false;
    s.carrying = false;
    s.carried = 0;
    s.state = s_between;
    if (!sink.take(s, l)) s.failed = true;
    carry_handed_on(s);
  } else if (s.state == s_string) {
    report_at(&s.token_at, msg_string_unterminated);
  } else {
    s.state = s_between;
  }
  s.carrying = false;
  s.carried = 0;
}

#endif  // TAZU_SCAN_H
