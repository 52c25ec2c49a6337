// fuzz/tokenise_fuzzer.cc - tokenise on a text split into several calls
// that carry the state cell.  Input: one byte of flags (low three bits: how
// many split points; bit 3: a start state follows), the split points (one
// byte each, a fraction of the text), the start state selector, the text.
// Every piece is an exact-size block without a NUL, so reading past the
// length given is a sanitizer report.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

struct token_run {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t state = idle;
};

// Calls tokenise on a fresh exact-size copy of text[0..length) and checks
// what every call must leave in the cells.
void tokenise_piece(token_run &run, const uint8_t *text, size_t length, size_t block_bytes) {
  // The block holds block_bytes >= length bytes; tokenise may read only
  // length of them.
  char *block = static_cast<char *>(malloc(block_bytes ? block_bytes : 1));
  memcpy(block, text, block_bytes);
  int32_t before = run.count;
  // A call that begins inside a word a host put there ends that word first,
  // with a null text when the word has no characters in this text.
  bool in_word = run.state == in_symbol || run.state == in_number;
  int32_t result = tokenise(&run.array, &run.count, &run.capacity, block,
                            static_cast<int32_t>(length), &run.state);
  free(block);
  FUZZ_CHECK(result == run.count);
  FUZZ_CHECK(run.count >= before);
  FUZZ_CHECK(run.capacity % 10 == 0);
  FUZZ_CHECK(run.capacity >= run.count);
  FUZZ_CHECK(run.state == idle || run.state == in_string);
  FUZZ_CHECK(run.count == 0 || run.array != nullptr);
  for (int32_t i = before; i < run.count; i++) {
    const token &t = run.array[i];
    switch (t.type) {
      case TOKEN_OPEN:
      case TOKEN_CLOSE:
      case TOKEN_QUOTE: FUZZ_CHECK(t.text == nullptr); break;
      case TOKEN_SYMBOL:
      case TOKEN_NUMBER:
        // Only that word may be empty: null, or empty once its escapes
        // are resolved (a lone backslash before a double quote).
        if (!(in_word && i == before)) FUZZ_CHECK(t.text != nullptr && t.text[0] != '\0');
        break;
      case TOKEN_STRING: FUZZ_CHECK(t.text == nullptr || t.text[0] != '\0'); break;
      default: FUZZ_CHECK(!"tokenise made a token of another type");
    }
    FUZZ_CHECK(token_str(t) != nullptr);
    FUZZ_CHECK(strcmp(token_type(t), "???") != 0);
  }
}

bool same_tokens(const token_run &a, const token_run &b) {
  if (a.count != b.count || a.state != b.state) return false;
  for (int32_t i = 0; i < a.count; i++) {
    const token &x = a.array[i], &y = b.array[i];
    if (x.type != y.type) return false;
    if ((x.text == nullptr) != (y.text == nullptr)) return false;
    if (x.text != nullptr && strcmp(x.text, y.text) != 0) return false;
  }
  return true;
}

// For each byte of text: true when it is a blank outside strings and
// comments, where a split changes no token.
std::vector<bool> neutral_blanks(const uint8_t *text, size_t n) {
  std::vector<bool> neutral(n, false);
  enum { out, string, comment } where = out;
  bool escape = false;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = text[i];
    switch (where) {
      case out:
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f')
          neutral[i] = true;
        else if (c == '"')
          where = string, escape = false;
        else if (c == ';')
          where = comment;
        break;
      case string:
        if (c == '\\')
          escape = !escape;
        else if (c == '"' && !escape)
          where = out;
        else
          escape = false;
        if (c == '"') escape = false;
        break;
      case comment:
        if (c == '\n') where = out;
        break;
    }
  }
  return neutral;
}

const int32_t kStartStates[] = {idle, in_symbol, in_string, in_number, -1, 7, INT32_MIN};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_start();
  input_bytes in{data, size};
  uint8_t flags = in.byte();
  size_t splits = flags & 7;
  std::vector<uint8_t> fractions;
  for (size_t i = 0; i < splits; i++) fractions.push_back(in.byte());
  int32_t start = idle;
  if (flags & 8) start = kStartStates[in.byte() % (sizeof kStartStates / sizeof kStartStates[0])];
  const uint8_t *text = in.data;
  size_t n = in.size;

  // The split points, in order, inside the text.
  std::vector<size_t> cuts;
  for (uint8_t f : fractions) cuts.push_back(n * f / 256);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  // One call on the whole text.
  token_run whole;
  whole.state = start;
  tokenise_piece(whole, text, n, n);

  // The pieces, one call each, carrying the state.
  token_run pieces;
  pieces.state = start;
  size_t from = 0;
  for (size_t cut : cuts) {
    tokenise_piece(pieces, text + from, cut - from, cut - from);
    from = cut;
  }
  tokenise_piece(pieces, text + from, n - from, n - from);

  // A length shorter than the block reads the same as a block of that
  // length.
  if (!cuts.empty()) {
    token_run shortened, exact;
    shortened.state = exact.state = start;
    tokenise_piece(shortened, text, cuts[0], n);
    tokenise_piece(exact, text, cuts[0], cuts[0]);
    FUZZ_CHECK(same_tokens(shortened, exact));
  }

  // Split only at blanks outside strings and comments, from idle, the
  // pieces give the tokens of the whole.
  if (start == idle && memchr(text, '\0', n) == nullptr) {
    std::vector<bool> neutral = neutral_blanks(text, n);
    bool all_neutral = true;
    for (size_t cut : cuts) all_neutral = all_neutral && (cut == 0 || neutral[cut]);
    if (all_neutral) FUZZ_CHECK(same_tokens(whole, pieces));
  }

  // Tokens the host adds afterwards are appended like any other.
  int32_t count = pieces.count;
  add_token(&pieces.array, &pieces.count, &pieces.capacity, TOKEN_DOT, nullptr);
  FUZZ_CHECK(pieces.count == count + 1 && pieces.capacity % 10 == 0 &&
             pieces.capacity >= pieces.count && pieces.array[count].type == TOKEN_DOT);
  return 0;
}
