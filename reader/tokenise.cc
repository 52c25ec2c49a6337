// reader/tokenise.cc - the scanner's pieces that split text into the
// reader's tokens piece by piece, and the exported token operations.
// Memory: token arrays are scanning collector memory, every token text a
// fresh pointer-free block, and the bytes of a token cut by the end of a
// piece wait in the scanner's pointer-free blocks; nothing here is freed.
#include "tazu.h"

#include <stdio.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "scan.h"
#include "scanner.h"
#include "token_text.h"

// ---- the scanner's pieces ----
// The loop itself is scan.h's, instantiated here for token arrays and in the
// reading engine for the parser.

bool carry_bytes(scanner &s, const unsigned char *bytes, size_t n) {
  if (s.carried + n + 1 > s.carry_size) {
    size_t want = s.carry_size * 2;
    if (want < s.carried + n + 1) want = s.carried + n + 1;
    if (want < 64) want = 64;
    char *bigger = mem_realloc_text_held(s.carry, want);
    if (bigger == nullptr) {
      s.failed = true;
      return false;
    }
    s.carry = bigger;
    s.carry_size = want;
  }
  memcpy(s.carry + s.carried, bytes, n);
  s.carried += n;
  return true;
}

// The scanner keeps only small blocks of carried bytes.
void carry_handed_on(scanner &s) {
  if (s.carry_size > carry_kept_max) {
    s.carry = nullptr;
    s.carry_size = 0;
  }
}

namespace {

// ---- token arrays ----
// The capacity cell grows in steps of 10 records while the block beneath
// grows geometrically, so that appending n tokens costs O(n).

token *room_for_tokens(token *array, size_t count, size_t needed) {
  size_t bytes = needed * sizeof(token);
  if (array != nullptr && mem_size(array) >= bytes) return array;
  size_t doubled = count * 2 * sizeof(token);
  return static_cast<token *>(mem_realloc(array, doubled > bytes ? doubled : bytes));
}

// Room for one more token in the array of count tokens in use, the capacity
// cell stepping by 10; false when memory ran out (nothing changed).
bool room_for_one(token *&array, int32_t count, int32_t &capacity) {
  if (count < capacity) return true;
  token *bigger =
      room_for_tokens(array, static_cast<size_t>(count), static_cast<size_t>(count) + 10);
  if (bigger == nullptr) return false;
  array = bigger;
  capacity = count + 10;
  return true;
}

// Appends the scanner's lexemes to local copies of tokenise's three cells,
// growing exactly as add_token does.
struct token_sink {
  token *array;
  int32_t count;
  int32_t capacity;

  bool take(const scanner &, const lexeme &l) {
    if (!room_for_one(array, count, capacity)) return false;
    const char *text = nullptr;
    bool has_text = l.type == TOKEN_SYMBOL || l.type == TOKEN_STRING || l.type == TOKEN_NUMBER;
    if (has_text && l.length != 0) {
      text = copy_token_text(l.text, l.length, escapes_of(l.type, l.resolve));
      if (text == nullptr) return false;
    }
    array[count].type = l.type;
    array[count].text = text;
    count++;
    return true;
  }
};

constexpr size_t token_buffer_bytes = thread_text_bytes;  // token_str's, per thread

}  // namespace

// ---- the scanner ----

void scanner_start(scanner &s, int32_t state) {
  s.state = s_between;
  if (state == in_symbol || state == in_number) {
    s.state = s_word;
    s.word = state == in_number ? w_number : w_symbol;
  } else if (state == in_string) {
    s.state = s_string;
    s.token_at = tazu_position{0, 1, 1};
  }
}

void scanner_skip(scanner &s, size_t bytes) { s.base += bytes; }

tazu_position scanner_place(const scanner &s) {
  return tazu_position{s.base, s.line, s.base - s.line_start + 1};
}

// ---- exported ----

const char *token_type_str(int32_t type) {
  static constexpr const char *names[] = {"None",   "Open",  "Symbol", "String",
                                          "Number", "Close", "Quote",  "Dot"};
  static_assert(sizeof names / sizeof names[0] == TOKEN_DOT + 1);
  if (type < TOKEN_NONE || type > TOKEN_DOT) return "???";
  return names[type];
}

const char *token_type(token t) { return token_type_str(t.type); }

const char *token_str(token t) {
  switch (t.type) {
    case TOKEN_NONE: return "<NONE>";
    case TOKEN_OPEN: return "(";
    case TOKEN_CLOSE: return ")";
    case TOKEN_QUOTE: return "'";
    case TOKEN_DOT: return ".";
    case TOKEN_SYMBOL:
    case TOKEN_NUMBER: {
      char *buffer = mem_thread_text();
      if (buffer == nullptr) return "";
      const char *s = or_empty(t.text);
      size_t n = strnlen(s, token_buffer_bytes - 1);
      memcpy(buffer, s, n);
      buffer[n] = '\0';
      return buffer;
    }
    case TOKEN_STRING: {
      char *buffer = mem_thread_text();
      if (buffer == nullptr) return "";
      snprintf(buffer, token_buffer_bytes, "\"%s\"", or_empty(t.text));
      return buffer;
    }
    default: return "???";
  }
}

void add_token(token **array, int32_t *count, int32_t *capacity, int32_t type, const char *text) {
  if (array == nullptr || count == nullptr || capacity == nullptr || *count < 0) return;
  if (!room_for_one(*array, *count, *capacity)) return;
  (*array)[*count].type = type;
  (*array)[*count].text = text;
  (*count)++;
}

int32_t tokenise(token **array, int32_t *count, int32_t *capacity, const char *text, int32_t length,
                 int32_t *state) {
  if (text == nullptr) return -1;
  if (array == nullptr || count == nullptr || capacity == nullptr || state == nullptr || *count < 0)
    return -1;
  scanner s;
  scanner_start(s, *state);
  token_sink sink{*array, *count, *capacity};
  size_t n = length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0;
  if (n > 0) scan(s, reinterpret_cast<const unsigned char *>(text), n, sink);
  if (!s.failed) scanner_end(s, sink);
  if (s.failed) return -1;  // out of memory: the cells stay as they were
  *array = sink.array;
  *count = sink.count;
  *capacity = sink.capacity;
  *state = s.state == s_string ? in_string : idle;
  return *count;
}
