// tests/tokenise_test.cc - the tokeniser through the public API: the tokens,
// texts, counts, capacities and states it leaves in the caller's cells,
// resumption inside a string, its two messages, the renderings of tokens
// and the growth of token arrays.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/capture.h"
#include "tazu.h"

namespace {

// "Type" for a token without text, "Type:text" for one with text.
std::string render(const token *tokens, int32_t from, int32_t to) {
  // The callers pass a count of 0 when nothing was scanned, so the loop never touches an array
  // that is still null.
  std::string s;
  for (int32_t i = from; i < to; i++) {
    if (!s.empty()) s += " | ";
    s += token_type_str(tokens[i].type);
    // A null text and an empty one render differently, and the tables rely on it: the input ""
    // gives String, with no text, while a resumed symbol that turns out empty gives Symbol: with a
    // bare colon.
    if (tokens[i].text != nullptr) s += std::string(":") + tokens[i].text;
  }
  return s;
}

// What one call to tokenise left behind. The token array itself is not kept, only its rendering,
// so rows compare as plain strings.
struct scanned {
  std::string tokens;
  int32_t returned;
  int32_t count;
  int32_t capacity;
  int32_t state;
  std::string err;
};

// Starts from a null array with zero count and capacity, so tokenise has to allocate. The state
// parameter is a local copy that tokenise updates through its address, which is why the state
// returned here is the one after the scan and not the one passed in.
scanned scan(const char *text, int32_t length, int32_t state) {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t returned = 0;
  std::string err =
      errors_of([&] { returned = tokenise(&array, &count, &capacity, text, length, &state); });
  return scanned{render(array, 0, count), returned, count, capacity, state, err};
}

// The length comes from strlen, so a text with a NUL inside it has to go through the overload that
// takes a length.
scanned scan(const char *text) { return scan(text, static_cast<int32_t>(strlen(text)), idle); }

struct token_case {
  const char *text;
  const char *tokens;
};

// A digit, or a minus directly before one, starts a number, and the word then runs on to a
// separator: 1a and 12-3 are single numbers, while --5 and +5 are symbols. An apostrophe quotes
// only where a token could start, so a'b is one symbol but (a)'b is not. A lone dot arrives as a
// symbol, not as TOKEN_DOT. Backslashes between tokens vanish and those in a word stay, as in x\y,
// unless a double quote ends the word: a\b"c" gives ab.
const token_case kTokenCases[] = {
    {"", ""},
    {"   \n  ", ""},
    {"(a b)", "Open | Symbol:a | Symbol:b | Close"},
    {"(a . b)", "Open | Symbol:a | Symbol:. | Symbol:b | Close"},
    {"'x", "Quote | Symbol:x"},
    {"''x", "Quote | Quote | Symbol:x"},
    {"a'b", "Symbol:a'b"},
    {"(a)'b", "Open | Symbol:a | Close | Quote | Symbol:b"},
    {"-5", "Number:-5"},
    {"-", "Symbol:-"},
    {"-a", "Symbol:-a"},
    {"--5", "Symbol:--5"},
    {"+5", "Symbol:+5"},
    {".5", "Symbol:.5"},
    {"1a", "Number:1a"},
    {"1.5", "Number:1.5"},
    {"12-3", "Number:12-3"},
    {"12(3)", "Number:12 | Open | Number:3 | Close"},
    {"a(b)c", "Symbol:a | Open | Symbol:b | Close | Symbol:c"},
    {"#t +x", "Symbol:#t | Symbol:+x"},
    // tab, CR, VT and FF separate words as a space does; other controls
    // are word characters
    {"a\tb", "Symbol:a | Symbol:b"},
    {"a\r\nb", "Symbol:a | Symbol:b"},
    {"\t(x\v1\f2\r)", "Open | Symbol:x | Number:1 | Number:2 | Close"},
    {"a\x01z", "Symbol:a\x01z"},
    {"\xEF\xBB\xBF"
     "a",
     "Symbol:\xEF\xBB\xBF"
     "a"},
    {"a\nb", "Symbol:a | Symbol:b"},
    {"\xc3\xa9t\xe9 \xff", "Symbol:\xc3\xa9t\xe9 | Symbol:\xff"},
    // comments
    {"a;note\nb", "Symbol:a | Symbol:b"},
    {"; only a comment", ""},
    {";one\n;two\n(x;three", "Open | Symbol:x"},
    {"a;b", "Symbol:a"},
    // strings and escapes
    {"\"a b\"", "String:a b"},
    {"\"\"", "String"},
    {"\"a(b)'c\"", "String:a(b)'c"},
    {"\"two\nlines\"", "String:two\nlines"},
    {"\"a\\\"b\"", "String:a\"b"},
    {"\"a\\\\b\"", "String:a\\b"},
    {"\"a\\nb\"", "String:a\nb"},
    {"\"\\r\\t\\q\\N\"", "String:\r\tqN"},
    {"\"a\\bc\"", "String:abc"},
    {"\"ab\\\" c\" d", "String:ab\" c | Symbol:d"},
    {"\"\\\\\"", "String:\\"},
    {"\"x\\\\\\\"y\"", "String:x\\\"y"},
    // a semicolon inside a string is a character of it
    {"\"a;b\" x", "String:a;b | Symbol:x"},
    {"\"a\\;b\"", "String:a;b"},
    {"\"a\tb\r\n\"", "String:a\tb\r\n"},
    // backslashes outside strings
    {"x\\y", "Symbol:x\\y"},
    {"a\\", "Symbol:a\\"},
    {"\\z", "Symbol:z"},
    {"\\(", "Open"},
    {"\\\\5", "Number:5"},
    // a double quote ends a word and opens a string at once
    {"ab\"cd\" e", "Symbol:ab | String:cd | Symbol:e"},
    {"a\\b\"c\"", "Symbol:ab | String:c"},
    {"12\"x\"", "Number:12 | String:x"},
    {"1\\2\"\"", "Number:12 | String"},
};

TEST(tokenise, splits_texts_into_tokens) {
  for (const token_case &c : kTokenCases) {
    SCOPED_TRACE(c.text);
    scanned s = scan(c.text);
    EXPECT_EQ(s.tokens, c.tokens);
    // The return value is the total in the count cell. It equals the number of tokens added only
    // because scan starts from zero.
    EXPECT_EQ(s.returned, s.count);
    // A word that runs up to the end of the text is still finished as a token, so the state goes
    // back to idle there too.
    EXPECT_EQ(s.state, idle);
    EXPECT_EQ(s.err, "");
  }
}

struct error_case {
  const char *text;
  const char *tokens;
  int32_t state;
  const char *err;
};

// The unfinished string yields no token, but the tokens before it are kept. In the second row the
// open string swallows the newline and the closing parenthesis; in the fourth the last quote is
// escaped and so closes nothing.
const error_case kErrorCases[] = {
    {"\"abc", "", in_string, "Parse error: final string delimiter missing\n"},
    {"(a \"x;y\" \"z\n)", "Open | Symbol:a | String:x;y", in_string,
     "Parse error: final string delimiter missing\n"},
    {"(a \"b", "Open | Symbol:a", in_string, "Parse error: final string delimiter missing\n"},
    {"x \"ab\\\"", "Symbol:x", in_string, "Parse error: final string delimiter missing\n"},
    {"\"a;b\"\n\"c", "String:a;b", in_string, "Parse error: final string delimiter missing\n"},
};

TEST(tokenise, reports_broken_strings_and_carries_on) {
  for (const error_case &c : kErrorCases) {
    SCOPED_TRACE(c.text);
    scanned s = scan(c.text);
    EXPECT_EQ(s.tokens, c.tokens);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.err, c.err);
  }
}

struct length_case {
  const char *text;
  int32_t length;
  const char *tokens;
};

TEST(tokenise, reads_at_most_length_bytes_and_stops_at_nul) {
  // The length limit also binds the look at the following byte: with length 1, "-5" is a lone
  // minus and therefore a symbol. The comment row ends after nine bytes, just before the newline,
  // so x is never reached. A negative length reads as an empty text.
  const length_case cases[] = {
      {"abc def", 5, "Symbol:abc | Symbol:d"},
      {"-5", 1, "Symbol:-"},
      {"(a)", 2, "Open | Symbol:a"},
      {"ab\0cd", 5, "Symbol:ab"},
      {"\0abc", 4, ""},
      {"abc", 0, ""},
      {"abc", -4, ""},
      {"; comment\nx", 9, ""},
  };
  for (const length_case &c : cases) {
    SCOPED_TRACE(c.text);
    scanned s = scan(c.text, c.length, idle);
    EXPECT_EQ(s.tokens, c.tokens);
    EXPECT_EQ(s.state, idle);
    EXPECT_EQ(s.err, "");
  }
}

TEST(tokenise, starts_in_the_state_found_in_the_cell) {
  struct state_case {
    const char *text;
    int32_t state_in;
    const char *tokens;
    int32_t state_out;
    const char *err;
  };
  // The given state decides how the first byte is taken, with nothing gathered yet. In a number,
  // "(" ends the word at once and leaves a Number with null text; in a symbol, a backslash
  // followed by a quote leaves a Symbol with empty text, because the backslash is dropped as the
  // quote ends the word.
  const state_case cases[] = {
      {"def\" g", in_string, "String:def | Symbol:g", idle, ""},
      {"\\\"\" x", in_string, "String:\" | Symbol:x", idle, ""},
      {"abc d", in_symbol, "Symbol:abc | Symbol:d", idle, ""},
      {"(x", in_number, "Number | Open | Symbol:x", idle, ""},
      {"12 x", in_number, "Number:12 | Symbol:x", idle, ""},
      {"\\\"y\"", in_symbol, "Symbol: | String:y", idle, ""},
      // any other value counts as idle
      {"ab", 7, "Symbol:ab", idle, ""},
      {"\"ab", -1, "", in_string, "Parse error: final string delimiter missing\n"},
      // still inside the string at the end: reported again
      {"more", in_string, "", in_string, "Parse error: final string delimiter missing\n"},
      {"", in_string, "", in_string, "Parse error: final string delimiter missing\n"},
  };
  for (const state_case &c : cases) {
    SCOPED_TRACE(c.text);
    scanned s = scan(c.text, static_cast<int32_t>(strlen(c.text)), c.state_in);
    EXPECT_EQ(s.tokens, c.tokens);
    EXPECT_EQ(s.state, c.state_out);
    EXPECT_EQ(s.err, c.err);
  }
}

TEST(tokenise, resumes_a_string_on_the_same_array) {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t state = idle;
  int32_t first = 0;
  std::string err =
      errors_of([&] { first = tokenise(&array, &count, &capacity, "x \"abc", 6, &state); });
  EXPECT_EQ(err, "Parse error: final string delimiter missing\n");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(state, in_string);

  const char *more = "def\" g";
  // The result is 3 and not 2, since it counts x from the first call as well. The bytes abc seen
  // before the break are not carried over: the resumed string holds only def.
  EXPECT_EQ(tokenise(&array, &count, &capacity, more, 6, &state), 3);
  EXPECT_EQ(state, idle);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(capacity, 10);
  EXPECT_EQ(render(array, 0, count), "Symbol:x | String:def | Symbol:g");
  // texts are fresh copies, not pointers into the input
  for (int32_t i = 0; i < count; i++)
    EXPECT_TRUE(array[i].text < more || array[i].text >= more + 6) << i;
}

TEST(tokenise, null_text_touches_no_cell) {
  // With count equal to capacity the array looks full, so an append would have to move it and
  // would show up as a changed pointer.
  token *array = reinterpret_cast<token *>(GC_MALLOC(sizeof(token)));
  token *before = array;
  int32_t count = 1;
  int32_t capacity = 1;
  int32_t state = 42;
  // The result -1 sets a null text apart from an empty one, which returns the unchanged count.
  EXPECT_EQ(tokenise(&array, &count, &capacity, nullptr, 10, &state), -1);
  EXPECT_EQ(array, before);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(capacity, 1);
  EXPECT_EQ(state, 42);
}

TEST(tokenise, null_cells_or_a_negative_count_are_refused) {
  token *array = nullptr;
  int32_t count = 0, capacity = 0, state = idle;
  EXPECT_EQ(tokenise(nullptr, &count, &capacity, "a", 1, &state), -1);
  EXPECT_EQ(tokenise(&array, nullptr, &capacity, "a", 1, &state), -1);
  EXPECT_EQ(tokenise(&array, &count, nullptr, "a", 1, &state), -1);
  EXPECT_EQ(tokenise(&array, &count, &capacity, "a", 1, nullptr), -1);
  // A cell of its own keeps the shared count at 0, so the checks at the end cover all the refused
  // calls together.
  int32_t negative = -3;
  EXPECT_EQ(tokenise(&array, &negative, &capacity, "a", 1, &state), -1);
  // The results of these calls are not looked at; a refusal shows only in the cells staying as
  // they were.
  add_token(nullptr, &count, &capacity, TOKEN_OPEN, nullptr);
  add_token(&array, nullptr, &capacity, TOKEN_OPEN, nullptr);
  add_token(&array, &count, nullptr, TOKEN_OPEN, nullptr);
  add_token(&array, &negative, &capacity, TOKEN_OPEN, nullptr);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(capacity, 0);
  EXPECT_EQ(negative, -3);
  EXPECT_EQ(state, idle);
}

TEST(tokenise, capacity_grows_in_steps_of_ten) {
  // Capacity grows only when a token does not fit: ten tokens leave it at 10, the eleventh takes
  // it to 20, and 1001 tokens give 1010.
  const struct {
    int tokens;
    int32_t capacity;
  } cases[] = {{1, 10},  {10, 10}, {11, 20},     {20, 20},
               {21, 30}, {25, 30}, {1000, 1000}, {1001, 1010}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tokens);
    std::string text;
    for (int i = 0; i < c.tokens; i++) text += "( ";
    scanned s = scan(text.c_str());
    EXPECT_EQ(s.count, c.tokens);
    EXPECT_EQ(s.capacity, c.capacity);
  }
}

TEST(tokenise, add_token_appends_unchecked_and_uncopied) {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  const char *text = "kept";
  add_token(&array, &count, &capacity, 99, text);
  add_token(&array, &count, &capacity, TOKEN_DOT, nullptr);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(capacity, 10);
  EXPECT_EQ(array[0].type, 99);
  // Both sides are const char pointers, so this compares addresses and not characters, which shows
  // that the text was stored without a copy.
  EXPECT_EQ(array[0].text, text);
  EXPECT_EQ(array[1].type, TOKEN_DOT);
}

// Appending one token at a time must not copy the array every ten tokens:
// the block underneath grows geometrically, so it moves only a few times.
TEST(tokenise, appending_many_tokens_moves_the_array_rarely) {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int moves = 0;
  for (int i = 0; i < 200000; i++) {
    token *before = array;
    add_token(&array, &count, &capacity, TOKEN_OPEN, nullptr);
    // The first allocation counts as a move too, from null. Copying at each step of ten would give
    // 20000 moves here, far over the limit of 40, although the reported capacity still advances by
    // tens.
    if (array != before) moves++;
  }
  EXPECT_EQ(count, 200000);
  EXPECT_EQ(capacity, 200000);
  EXPECT_LE(moves, 40);
  // ASSERT rather than EXPECT, so that a broken array stops at its first wrong token instead of
  // reporting up to 200000 of them.
  for (int32_t i = 0; i < count; i++) ASSERT_EQ(array[i].type, TOKEN_OPEN) << i;
}

TEST(tokenise, appends_to_a_host_array_from_the_collector) {
#ifdef TAZU_SYSTEM_ALLOC
  GTEST_SKIP() << "the library allocates with calloc (TAZU_SYSTEM_ALLOC), not the collector";
#else
  // The host's block is exactly full, so the first appended token forces a move and the three host
  // tokens have to be carried along.
  token *array = static_cast<token *>(GC_MALLOC(3 * sizeof(token)));
  array[0] = token{TOKEN_OPEN, nullptr};
  array[1] = token{TOKEN_SYMBOL, "host"};
  array[2] = token{TOKEN_CLOSE, nullptr};
  int32_t count = 3;
  int32_t capacity = 3;
  int32_t state = idle;
  EXPECT_EQ(tokenise(&array, &count, &capacity, "x \"y\"", 5, &state), 5);
  // The step of ten is added to the host's capacity, 3 + 10, and is not rounded to a multiple of
  // ten.
  EXPECT_EQ(capacity, 13);
  EXPECT_EQ(render(array, 0, count), "Open | Symbol:host | Close | Symbol:x | String:y");
  // The text of the last token is reachable only through the array, so it survives this collection
  // only if the collector finds it there.
  GC_gcollect();
  EXPECT_STREQ(array[4].text, "y");
#endif
}

// Growing moves the tokens to a new block and leaves the old one as it was:
// a host that still points to it reads what it held, whatever is allocated
// after.
TEST(tokenise, growing_leaves_the_old_block_as_it_was) {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  // Ten tokens fill the first capacity exactly, so the next append has to move the array.
  for (int i = 0; i < 10; i++) add_token(&array, &count, &capacity, TOKEN_SYMBOL, "kept");
  token *old = array;
  add_token(&array, &count, &capacity, TOKEN_CLOSE, nullptr);
  ASSERT_NE(array, old);
  // Blocks of ten tokens, the old array's capacity, filled with a pattern: had the old block been
  // released, one of them could land on it and spoil the tokens checked below.
  for (int i = 0; i < 1000; i++) memset(GC_MALLOC(10 * sizeof(token)), 0xAB, 10 * sizeof(token));
  GC_gcollect();
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(old[i].type, TOKEN_SYMBOL) << i;
    EXPECT_STREQ(old[i].text, "kept") << i;
  }
}

TEST(tokenise, type_names) {
  // The types are written as plain numbers, so renumbering the constants fails here. Values on
  // both sides of the range 0 to 7, INT32_MIN included, must give the fallback name.
  const struct {
    int32_t type;
    const char *name;
  } cases[] = {{0, "None"},   {1, "Open"},  {2, "Symbol"}, {3, "String"},
               {4, "Number"}, {5, "Close"}, {6, "Quote"},  {7, "Dot"},
               {8, "???"},    {9, "???"},   {-1, "???"},   {INT32_MIN, "???"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_STREQ(token_type_str(c.type), c.name);
    EXPECT_STREQ(token_type(token{c.type, "text"}), c.name);
  }
}

TEST(tokenise, token_renderings) {
  // Types with a fixed rendering ignore their text, a null text shows as nothing, and a string is
  // put between quotes without escaping its backslash.
  const struct {
    token t;
    const char *shown;
  } cases[] = {
      {{TOKEN_NONE, "x"}, "<NONE>"},
      {{TOKEN_OPEN, nullptr}, "("},
      {{TOKEN_SYMBOL, "abc"}, "abc"},
      {{TOKEN_SYMBOL, nullptr}, ""},
      {{TOKEN_STRING, "abc"}, "\"abc\""},
      {{TOKEN_STRING, nullptr}, "\"\""},
      {{TOKEN_STRING, "a\\b"}, "\"a\\b\""},
      {{TOKEN_NUMBER, "-12"}, "-12"},
      {{TOKEN_CLOSE, "x"}, ")"},
      {{TOKEN_QUOTE, nullptr}, "'"},
      {{TOKEN_DOT, nullptr}, "."},
      {{8, "x"}, "???"},
      {{-1, "x"}, "???"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_STREQ(token_str(c.t), c.shown);
  }
}

TEST(tokenise, renderings_are_cut_to_511_characters_in_one_buffer) {
  std::string long_text(600, 'x');
  // The marks sit on either side of the cut. A symbol keeps indexes 0 to 510 and so ends in y; a
  // string spends one character on its opening quote, keeps indexes 0 to 509, and loses both the y
  // and its closing quote.
  long_text[510] = 'y';
  long_text[511] = 'z';
  const char *symbol = token_str(token{TOKEN_SYMBOL, long_text.c_str()});
  // This has to be compared before the next token_str call, which overwrites what symbol points
  // to.
  EXPECT_EQ(std::string(symbol), long_text.substr(0, 511));
  const char *string = token_str(token{TOKEN_STRING, long_text.c_str()});
  EXPECT_EQ(symbol, string);  // the same static buffer, overwritten
  EXPECT_EQ(std::string(string), "\"" + long_text.substr(0, 510));
  // A text of exactly 511 characters comes through whole. The temporary string lives until the
  // full expression ends, so its pointer is still valid while token_str reads it.
  EXPECT_EQ(std::string(token_str(token{TOKEN_NUMBER, std::string(511, '7').c_str()})),
            std::string(511, '7'));
}

}  // namespace
