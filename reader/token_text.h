// reader/token_text.h - what a token's bytes say: the text they hold once
// their escapes are resolved, and whether a Number token is an INTEGER
// (internal, never installed).  The scanner, the parser and tokenise all
// come here, so that each rule has one owner.
#ifndef TAZU_TOKEN_TEXT_H
#define TAZU_TOKEN_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "tazu.h"

// A token's bytes t[0..n) are raw, or have escapes to resolve: each
// backslash not itself escaped is dropped and the byte after it taken as is,
// except that in a String token n, r and t after it stand for a line feed,
// a carriage return and a tab.
enum class escapes : uint8_t {
  none,    // raw bytes
  word,    // a Symbol or Number token's escapes
  string,  // a String token's escapes
};

// The escapes of a token of this type, when it has any.
inline escapes escapes_of(int32_t token_type, bool resolve) {
  if (!resolve) return escapes::none;
  return token_type == TOKEN_STRING ? escapes::string : escapes::word;
}

// The length of the token's text.
size_t token_text_length(const char *t, size_t n, escapes e);
// Writes the token's text and a NUL to out (token_text_length + 1 bytes).
void put_token_text(char *out, const char *t, size_t n, escapes e);
// A fresh copy of the token's text in pointer-free memory; null for n == 0.
// Null for n > 0 means memory ran out (already reported).
char *copy_token_text(const char *t, size_t n, escapes e);

// Whether a Number token reads as an INTEGER: true when its text is an
// optional minus sign and decimal digits whose value fits in 32 bits
// (leading zeros allowed), or empty (0), with the value in *value.  False:
// it reads as a SYMBOL of its exact text.
bool number_token_integer(const char *t, size_t n, bool resolve, int32_t *value);

// The same decision on raw bytes (no escapes), made inline: the reader's
// common case.
inline bool raw_integer(const char *t, size_t n, int32_t *value) {
  if (n == 0) {
    *value = 0;
    return true;
  }
  bool negative = t[0] == '-';
  size_t i = negative ? 1 : 0;
  if (i == n) return false;
  uint64_t v = 0;
  for (; i < n; i++) {
    uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(t[i])) - '0';
    if (digit > 9) return false;
    v = v * 10 + digit;
    if (v > 2147483648u) return false;  // leading zeros may come before any value
  }
  if (!negative && v > INT32_MAX) return false;
  *value =
      static_cast<int32_t>(negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
  return true;
}

#endif  // TAZU_TOKEN_TEXT_H
