// reader/tokenise.cc - the scanner, which splits text into the reader's
// tokens piece by piece, and the exported token operations.
// Memory: token arrays are scanning collector memory, every token text a
// fresh pointer-free block, and the bytes of a token cut by the end of a
// piece wait in the scanner's pointer-free blocks; nothing here is freed.
#include "tazu.h"

#include <stdio.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "scanner.h"
#include "token_text.h"

namespace {

// ---- byte classes ----

enum byte_class : uint8_t {
  k_other,      // letters, '.', '+', '#', other controls, 0x80-0xFF
  k_end,        // NUL
  k_open,       // (
  k_close,      // )
  k_dquote,     // "
  k_quote,      // '
  k_semicolon,  // ;
  k_backslash,  // backslash
  k_blank,      // space, LF, tab, CR, VT, FF
  k_digit,      // 0-9
  k_minus       // -
};

struct byte_table {
  uint8_t of[256];
};

constexpr const char blanks[] = " \n\t\r\v\f";

constexpr byte_table make_classes() {
  byte_table t{};
  t.of[0] = k_end;
  t.of[static_cast<unsigned char>('(')] = k_open;
  t.of[static_cast<unsigned char>(')')] = k_close;
  t.of[static_cast<unsigned char>('"')] = k_dquote;
  t.of[static_cast<unsigned char>('\'')] = k_quote;
  t.of[static_cast<unsigned char>(';')] = k_semicolon;
  t.of[static_cast<unsigned char>('\\')] = k_backslash;
  for (const char *c = blanks; *c != '\0'; c++) t.of[static_cast<unsigned char>(*c)] = k_blank;
  for (int c = '0'; c <= '9'; c++) t.of[c] = k_digit;
  t.of[static_cast<unsigned char>('-')] = k_minus;
  return t;
}

// Bytes that end a word: NUL, parentheses, double quote, semicolon, blanks.
constexpr byte_table make_word_ends() {
  byte_table t{};
  t.of[0] = 1;
  for (const char *c = "()\";"; *c != '\0'; c++) t.of[static_cast<unsigned char>(*c)] = 1;
  for (const char *c = blanks; *c != '\0'; c++) t.of[static_cast<unsigned char>(*c)] = 1;
  return t;
}

// Bytes that need a look inside a string: NUL, double quote, backslash, LF
// (which starts a line).
constexpr byte_table make_string_stops() {
  byte_table t{};
  t.of[0] = 1;
  for (const char *c = "\"\\\n"; *c != '\0'; c++) t.of[static_cast<unsigned char>(*c)] = 1;
  return t;
}

constexpr byte_table classes = make_classes();
constexpr byte_table word_ends = make_word_ends();
constexpr byte_table string_stops = make_string_stops();

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ---- the scanner's pieces ----

// Appends bytes to the pending token's carried bytes; false when memory ran
// out.
bool carry_bytes(scanner &s, const unsigned char *bytes, size_t n) {
  char *&block = s.carry[s.which];
  size_t &size = s.carry_size[s.which];
  if (s.carried + n + 1 > size) {
    size_t want = size * 2;
    if (want < s.carried + n + 1) want = s.carried + n + 1;
    if (want < 64) want = 64;
    char *bigger = mem_realloc_text_held(block, want);
    if (bigger == nullptr) {
      s.failed = true;
      return false;
    }
    block = bigger;
    size = want;
  }
  memcpy(block + s.carried, bytes, n);
  s.carried += n;
  return true;
}

// The pending token, from the piece's p[start..end) after what was carried.
// The carried block then waits in the batch, and the next cut token goes to
// the other one.
struct token_bytes {
  const char *text;
  size_t length;
};

// A Symbol, String or Number lexeme of those bytes.
inline void put_lexeme(lexeme &l, int32_t type, token_bytes t, bool resolve, tazu_position at) {
  l.text = t.length ? t.text : nullptr;
  l.length = t.length;
  l.type = type;
  l.resolve = resolve;
  l.at = at;
}

[[gnu::noinline]] token_bytes take_carried(scanner &s, const unsigned char *p, size_t start,
                                           size_t end) {
  if (!carry_bytes(s, p + start, end - start)) return token_bytes{nullptr, 0};
  token_bytes t{s.carry[s.which], s.carried};
  s.carrying = false;
  s.carried = 0;
  s.which ^= 1;
  return t;
}

inline token_bytes take_token(scanner &s, const unsigned char *p, size_t start, size_t end) {
  if (__builtin_expect(!s.carrying, true))
    return token_bytes{reinterpret_cast<const char *>(p + start), end - start};
  return take_carried(s, p, start, end);
}

template <bool Terminated>
size_t scan(scanner &s, const unsigned char *p, size_t n, size_t pos) {
  auto more = [n](size_t i) { return Terminated || i < n; };
  const size_t base = s.base;
  size_t line = s.line;
  size_t line_start = s.line_start;
  size_t pending = s.pending;
  lexeme *batch = s.batch;
  size_t start = 0;
  bool escape = s.escape;
  bool escaped = s.escaped;
  int32_t kind = s.word;  // of the pending word
  unsigned char b;

  auto place = [&](size_t i) __attribute__((always_inline)) {
    return tazu_position{base + i, line, base + i - line_start + 1};
  };
  auto mark = [&](int32_t type, size_t i) __attribute__((always_inline)) {
    lexeme &l = batch[pending++];  // its text and length are never read
    l.type = type;
    l.at = place(i);
  };
  // The pending word ends at end.
  auto word = [&](size_t end, bool resolve) __attribute__((always_inline))->bool {
    tazu_position at;
    token_bytes t;
    if (__builtin_expect(!s.carrying, true)) {
      at = place(start);
      t = token_bytes{reinterpret_cast<const char *>(p + start), end - start};
    } else {
      at = s.token_at;
      t = take_carried(s, p, start, end);
      if (s.failed) return false;
    }
    if (resolve && memchr(t.text, '\\', t.length) == nullptr) resolve = false;
    put_lexeme(batch[pending++], kind == w_number ? TOKEN_NUMBER : TOKEN_SYMBOL, t, resolve, at);
    return true;
  };

  switch (s.state) {
    case s_word: goto word;
    case s_string: goto string;
    case s_comment: goto comment;
    default: goto between;
  }

between:
  for (;;) {
    if (!Terminated && pos >= n) {  // with Terminated the NUL at n ends it
      s.state = s_between;
      goto piece_done;
    }
    if (pending >= lexeme_batch - 2) {  // room for a word and a paren
      s.state = s_between;
      goto save;
    }
    b = p[pos];
    switch (classes.of[b]) {
      case k_blank:  // skipped, with the blanks after it
        do {
          if (p[pos] == '\n') {
            line++;
            line_start = base + pos + 1;
          }
          pos++;
        } while (more(pos) && classes.of[p[pos]] == k_blank);
        break;
      case k_backslash:  // ignored between tokens
        pos++;
        break;
      case k_open:
        mark(TOKEN_OPEN, pos);
        pos++;
        break;
      case k_close:
        mark(TOKEN_CLOSE, pos);
        pos++;
        break;
      case k_quote:
        mark(TOKEN_QUOTE, pos);
        pos++;
        break;
      case k_semicolon: pos++; goto comment;
      case k_dquote:
        s.token_at = place(pos);
        start = ++pos;
        escape = false;
        escaped = false;
        goto string;
      case k_digit:
        start = pos++;
        kind = w_number;
        goto word;
      case k_minus:  // a number only when a digit follows
        start = pos++;
        kind = !more(pos) ? w_minus : is_digit(p[pos]) ? w_number : w_symbol;
        goto word;
      case k_end:  // only at n: a piece holds no NUL
        pos = n;
        s.state = s_between;
        goto piece_done;
      default:
        start = pos++;
        kind = w_symbol;
        goto word;
    }
  }

word:
  if (kind == w_minus) {
    if (pos >= n) goto cut_word;
    kind = is_digit(p[pos]) ? w_number : w_symbol;
  }
  while (more(pos) && !word_ends.of[p[pos]]) pos++;
  if (pos >= n) goto cut_word;
  b = p[pos];
  if (b == '"') {  // ends the word and opens a string at once
    if (!word(pos, true)) goto failed;
    s.token_at = place(pos);
    start = ++pos;
    escape = false;
    escaped = false;
    goto string;
  }
  if (!word(pos, false)) goto failed;
  if (b == ')') {
    mark(TOKEN_CLOSE, pos);
    pos++;
  } else if (b == ' ') {
    pos++;
  }
  goto between;  // any other byte that ended the word is read there

string:
  for (;;) {
    size_t q = pos;
    while (more(q) && !string_stops.of[p[q]]) q++;
    if (q != pos) {
      escape = false;
      pos = q;
    }
    if (pos >= n) goto cut_string;
    b = p[pos];
    if (b == '\\') {
      escape = !escape;
      escaped = true;
      pos++;
    } else if (b == '\n') {
      escape = false;
      line++;
      line_start = base + pos + 1;
      pos++;
    } else if (escape) {  // an escaped double quote
      escape = false;
      pos++;
    } else {
      tazu_position at = s.token_at;
      token_bytes t = take_token(s, p, start, pos);
      if (t.text == nullptr && s.failed) goto failed;
      put_lexeme(batch[pending++], TOKEN_STRING, t, escaped, at);
      pos++;
      goto between;
    }
  }

comment : {
  const void *nl = pos < n ? memchr(p + pos, '\n', n - pos) : nullptr;
  if (nl == nullptr) {
    s.state = s_comment;
    pos = n;
    goto piece_done;
  }
  pos = static_cast<size_t>(static_cast<const unsigned char *>(nl) - p);
  line++;
  line_start = base + pos + 1;
  pos++;
  goto between;
}

cut_word:
  s.state = s_word;
  goto cut_token;

cut_string:
  s.state = s_string;

cut_token:  // the piece ends inside a word or a string: keep its bytes
  if (!s.carrying) {
    if (s.state != s_string) s.token_at = place(start);
    s.carried = 0;
    s.carrying = true;
  }
  if (!carry_bytes(s, p + start, n - start)) goto failed;
  pos = n;
  goto piece_done;

piece_done:
  s.base = base + n;
  goto save;

failed:
  s.failed = true;
  pos = n;

save:
  s.word = kind;
  s.line = line;
  s.line_start = line_start;
  s.pending = pending;
  s.escape = escape;
  s.escaped = escaped;
  return pos;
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

  bool take(scanner &s) {
    for (size_t i = 0; i < s.pending; i++) {
      const lexeme &l = s.batch[i];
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
    }
    s.pending = 0;
    scanner_handed_on(s);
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

size_t scan_piece(scanner &s, const char *p, size_t n, size_t from, bool terminated) {
  if (s.failed) return n;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return terminated ? scan<true>(s, u, n, from) : scan<false>(s, u, n, from);
}

// The scanner keeps only the unfinished token's bytes, and small blocks.
void scanner_handed_on(scanner &s) {
  for (int k = 0; k < 2; k++) {
    if (s.carry_size[k] > carry_kept_max && !(s.carrying && k == s.which)) {
      s.carry[k] = nullptr;
      s.carry_size[k] = 0;
    }
  }
}

void scanner_skip(scanner &s, size_t bytes) { s.base += bytes; }

tazu_position scanner_place(const scanner &s) {
  return tazu_position{s.base, s.line, s.base - s.line_start + 1};
}

void scanner_end(scanner &s) {
  if (s.failed) return;
  if (s.state == s_word) {
    token_bytes t{s.carry[s.which], s.carrying ? s.carried : 0};
    tazu_position at = s.carrying ? s.token_at : scanner_place(s);
    put_lexeme(s.batch[s.pending++], s.word == w_number ? TOKEN_NUMBER : TOKEN_SYMBOL, t, false,
               at);
    s.which ^= 1;
    s.state = s_between;
  } else if (s.state == s_string) {
    report_at(&s.token_at, msg_string_unterminated);
  } else {
    s.state = s_between;
  }
  s.carrying = false;
  s.carried = 0;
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
  lexeme batch[lexeme_batch] = {};  // cleared, as the reading engine's (engine.cc)
  scanner_use_batch(s, batch);
  scanner_start(s, *state);
  token_sink sink{*array, *count, *capacity};
  size_t n = length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0;
  size_t pos = 0;
  while (pos < n) {
    pos = scan_piece(s, text, n, pos, false);
    if (s.failed || !sink.take(s)) return -1;  // out of memory: the cells stay as they were
  }
  scanner_end(s);
  if (!sink.take(s)) return -1;
  *array = sink.array;
  *count = sink.count;
  *capacity = sink.capacity;
  *state = s.state == s_string ? in_string : idle;
  return *count;
}
