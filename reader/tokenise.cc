// reader/tokenise.cc - splits a text into the reader's tokens.
// Memory: token arrays are scanning collector memory and every token text a
// fresh pointer-free block; nothing here is freed.
#include "tazu.h"

#include <stdio.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "reader.h"
#include "messages.h"

namespace {

// ---- byte classes ----

enum byte_class : uint8_t {
  k_other,      // letters, '.', '+', '#', tab, CR, other controls, 0x80-0xFF
  k_end,        // NUL: the input ends here
  k_open,       // (
  k_close,      // )
  k_dquote,     // "
  k_quote,      // '
  k_semicolon,  // ;
  k_backslash,  // backslash
  k_blank,      // space and newline only
  k_digit,      // 0-9
  k_minus       // -
};

struct byte_table {
  uint8_t of[256];
};

constexpr byte_table make_classes() {
  byte_table t{};
  t.of[0] = k_end;
  t.of[static_cast<unsigned char>('(')] = k_open;
  t.of[static_cast<unsigned char>(')')] = k_close;
  t.of[static_cast<unsigned char>('"')] = k_dquote;
  t.of[static_cast<unsigned char>('\'')] = k_quote;
  t.of[static_cast<unsigned char>(';')] = k_semicolon;
  t.of[static_cast<unsigned char>('\\')] = k_backslash;
  t.of[static_cast<unsigned char>(' ')] = k_blank;
  t.of[static_cast<unsigned char>('\n')] = k_blank;
  for (int c = '0'; c <= '9'; c++) t.of[c] = k_digit;
  t.of[static_cast<unsigned char>('-')] = k_minus;
  return t;
}

// Bytes that end a word: NUL, parentheses, double quote, semicolon, blanks.
constexpr byte_table make_word_ends() {
  byte_table t{};
  t.of[0] = 1;
  for (const char *c = "()\"; \n"; *c != '\0'; c++) t.of[static_cast<unsigned char>(*c)] = 1;
  return t;
}

// Bytes that need a look inside a string: NUL, double quote, backslash,
// semicolon.
constexpr byte_table make_string_stops() {
  byte_table t{};
  t.of[0] = 1;
  for (const char *c = "\"\\;"; *c != '\0'; c++) t.of[static_cast<unsigned char>(*c)] = 1;
  return t;
}

constexpr byte_table classes = make_classes();
constexpr byte_table word_ends = make_word_ends();
constexpr byte_table string_stops = make_string_stops();

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ---- the scanner ----
// One pass over p[0..n), stopping early at a NUL.  With Sentinel the caller
// guarantees p[n] is NUL, so only the NUL stops the loops.  The sink
// receives every token: mark(type) for one without text, word(type, start,
// end, resolve) for the text p[start..end), resolved when resolve is set
// (for a String: when it holds a backslash).  Returns the final state.

template <bool Sentinel, class Sink>
int32_t scan(Sink &sink, const unsigned char *p, size_t n, int32_t state) {
  size_t pos = 0;
  size_t start = 0;
  bool escape = false;   // the previous string byte was an escaping backslash
  bool escaped = false;  // the string holds a backslash
  unsigned char b;
  auto more = [n](size_t i) { return Sentinel || i < n; };

  auto skip_comment = [&](size_t i) {
    while (more(i) && p[i] != '\n' && p[i] != '\0') i++;
    if (more(i) && p[i] == '\n') i++;
    return i;
  };

  switch (state) {
    case in_symbol:
    case in_number: goto word;
    case in_string: goto string;
    default: state = idle; goto between;
  }

between:
  for (;;) {
    if (!more(pos)) return state;
    b = p[pos];
    switch (classes.of[b]) {
      case k_end: return state;
      case k_blank:  // skipped, with the blanks after it
        do pos++;
        while (more(pos) && (p[pos] == ' ' || p[pos] == '\n'));
        break;
      case k_backslash:  // ignored between tokens
        pos++;
        break;
      case k_open:
        sink.mark(TOKEN_OPEN);
        pos++;
        break;
      case k_close:
        sink.mark(TOKEN_CLOSE);
        pos++;
        break;
      case k_quote:
        sink.mark(TOKEN_QUOTE);
        pos++;
        break;
      case k_semicolon: pos = skip_comment(pos); break;
      case k_dquote:
        start = ++pos;
        state = in_string;
        goto string;
      case k_digit:
        start = pos++;
        state = in_number;
        goto word;
      case k_minus:  // a number only when a digit follows
        start = pos++;
        state = more(pos) && is_digit(p[pos]) ? in_number : in_symbol;
        goto word;
      default:
        start = pos++;
        state = in_symbol;
        goto word;
    }
  }

word:
  while (more(pos) && !word_ends.of[p[pos]]) pos++;
  {
    int32_t type = state == in_number ? TOKEN_NUMBER : TOKEN_SYMBOL;
    state = idle;
    if (!more(pos) || p[pos] == '\0') {
      sink.word(type, start, pos, false);
      return state;
    }
    b = p[pos];
    if (b == '"') {  // ends the word and opens a string at once
      sink.word(type, start, pos, true);
      start = ++pos;
      state = in_string;
      goto string;
    }
    sink.word(type, start, pos, false);
    if (b == '(') {
      sink.mark(TOKEN_OPEN);
      pos++;
    } else if (b == ')') {
      sink.mark(TOKEN_CLOSE);
      pos++;
    } else if (b == ';') {
      pos = skip_comment(pos);
    } else {
      pos++;  // a blank
    }
    goto between;
  }

string:
  escape = false;
  escaped = false;
  for (;;) {
    size_t q = pos;
    while (more(q) && !string_stops.of[p[q]]) q++;
    if (q != pos) {
      escape = false;
      pos = q;
    }
    if (!more(pos) || p[pos] == '\0') {
      tazu_error(msg_string_unterminated);
      return state;  // stays in_string
    }
    b = p[pos];
    if (b == '\\') {
      escape = !escape;
      escaped = true;
      pos++;
    } else if (b == '"') {
      if (escape) {
        escape = false;
        pos++;
      } else {
        sink.word(TOKEN_STRING, start, pos, escaped);
        pos++;
        state = idle;
        goto between;
      }
    } else {  // a semicolon: the string is dropped, the line skipped
      tazu_error(msg_parse_error);
      pos = skip_comment(pos);
      state = idle;
      goto between;
    }
  }
}

// ---- token texts ----

// The resolved length of text[0..n): each escaping backslash is dropped.
size_t resolved_length(const char *text, size_t n) {
  size_t len = 0;
  bool flag = false;
  for (size_t i = 0; i < n; i++) {
    if (text[i] == '\\' && !flag) {
      flag = true;
    } else {
      len++;
      flag = false;
    }
  }
  return len;
}

void resolve_into(char *out, const char *text, size_t n) {
  bool flag = false;
  for (size_t i = 0; i < n; i++) {
    if (text[i] == '\\' && !flag) {
      flag = true;
    } else {
      *out++ = text[i];
      flag = false;
    }
  }
}

// A fresh copy of text[start..end); null when the range is empty.
char *copy_substring(const char *text, size_t start, size_t end) {
  if (start == end) return nullptr;
  size_t n = end - start;
  char *copy = mem_alloc_text(n + 1);
  memcpy(copy, text + start, n);
  copy[n] = '\0';
  return copy;
}

// The resolved text of text[start..end) in a block of exactly its size;
// null for an empty range.
char *copy_resolved(const char *text, size_t start, size_t end) {
  if (start == end) return nullptr;
  size_t n = end - start;
  size_t len = resolved_length(text + start, n);
  char *copy = mem_alloc_text(len + 1);
  resolve_into(copy, text + start, n);
  copy[len] = '\0';
  return copy;
}

// ---- token arrays ----
// The capacity cell grows in steps of 10 records while the block beneath
// grows geometrically, so that appending n tokens costs O(n).

token *room_for_tokens(token *array, size_t count, size_t needed) {
  size_t bytes = needed * sizeof(token);
  if (array != nullptr && mem_size(array) >= bytes) return array;
  size_t doubled = count * 2 * sizeof(token);
  return static_cast<token *>(mem_realloc(array, doubled > bytes ? doubled : bytes));
}

// Appends to local copies of the caller's three cells, which tokenise
// writes back at the end; grows exactly as add_token does.
struct token_sink {
  const char *text;
  token *array;
  int32_t count;
  int32_t capacity;

  void add(int32_t type, const char *t) {
    if (count >= capacity) {
      array = room_for_tokens(array, static_cast<size_t>(count), static_cast<size_t>(count) + 10);
      capacity = count + 10;
    }
    array[count].type = type;
    array[count].text = t;
    count++;
  }
  void mark(int32_t type) { add(type, nullptr); }
  void word(int32_t type, size_t start, size_t end, bool resolve) {
    if (resolve && memchr(text + start, '\\', end - start) == nullptr) resolve = false;
    add(type, resolve ? copy_resolved(text, start, end) : copy_substring(text, start, end));
  }
};

// Hands the tokens to the parser a batch at a time (read_list_from_string).
struct reader_sink {
  const char *text;
  text_reader *reader;
  size_t count;
  size_t pending;
  lexeme batch[lexeme_batch];

  void add(int32_t type, size_t start, size_t end, bool resolve) {
    batch[pending++] = lexeme{static_cast<uint32_t>(start), static_cast<uint32_t>(end), type, resolve};
    if (pending == lexeme_batch) flush();
  }
  void flush() {
    count += pending;
    read_tokens(reader, batch, pending);
    pending = 0;
  }
  void mark(int32_t type) { add(type, 0, 0, false); }
  void word(int32_t type, size_t start, size_t end, bool resolve) {
    if (resolve && type != TOKEN_STRING && memchr(text + start, '\\', end - start) == nullptr)
      resolve = false;
    add(type, start, end, resolve);
  }
};

char token_buffer[512];  // token_str's rendering of texts

}  // namespace

// ---- shared with the parser ----

size_t token_text_length(const char *text, size_t start, size_t end, bool resolve) {
  return resolve ? resolved_length(text + start, end - start) : end - start;
}

void put_token_text(char *out, const char *text, size_t start, size_t end, bool resolve) {
  size_t n = end - start;
  if (resolve) {
    resolve_into(out, text + start, n);
    out[resolved_length(text + start, n)] = '\0';
  } else {
    memcpy(out, text + start, n);
    out[n] = '\0';
  }
}

size_t scan_into(text_reader *reader, const char *text, size_t length, bool nul_terminated) {
  reader_sink sink;
  sink.text = text;
  sink.reader = reader;
  sink.count = 0;
  sink.pending = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  if (nul_terminated)
    scan<true>(sink, p, length, idle);
  else
    scan<false>(sink, p, length, idle);
  sink.flush();
  return sink.count;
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
      const char *s = or_empty(t.text);
      size_t n = strnlen(s, sizeof token_buffer - 1);
      memcpy(token_buffer, s, n);
      token_buffer[n] = '\0';
      return token_buffer;
    }
    case TOKEN_STRING:
      snprintf(token_buffer, sizeof token_buffer, "\"%s\"", or_empty(t.text));
      return token_buffer;
    default: return "???";
  }
}

void add_token(token **array, int32_t *count, int32_t *capacity, int32_t type, const char *text) {
  if (array == nullptr || count == nullptr || capacity == nullptr || *count < 0) return;
  if (*count >= *capacity) {
    *array = room_for_tokens(*array, static_cast<size_t>(*count), static_cast<size_t>(*count) + 10);
    *capacity = *count + 10;
  }
  (*array)[*count].type = type;
  (*array)[*count].text = text;
  (*count)++;
}

int32_t tokenise(token **array, int32_t *count, int32_t *capacity, const char *text, int32_t length,
                 int32_t *state) {
  if (text == nullptr) return -1;
  if (array == nullptr || count == nullptr || capacity == nullptr || state == nullptr || *count < 0)
    return -1;
  token_sink sink{text, *array, *count, *capacity};
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  int32_t final_state = scan<false>(sink, reinterpret_cast<const unsigned char *>(text), n, *state);
  *array = sink.array;
  *count = sink.count;
  *capacity = sink.capacity;
  *state = final_state;
  return *count;
}
