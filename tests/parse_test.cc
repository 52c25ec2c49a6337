// tests/parse_test.cc - the parser and the read entry points: the objects
// read, the quote and dotted-pair rules, the dropping of leading NILs, the
// messages in token order, host-built token arrays, very deep and very long
// inputs on a small stack, and round trips over the files in tests/data.
#include <dirent.h>
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

std::string quoted(object *o) {
  const char *s = strobj(o);
  return s ? s : "<null>";
}

struct read_case {
  const char *text;
  const char *read;  // quoted form of what was read
  const char *err;
};

// read_list_from_string: every top-level object, as a list.
const read_case kListCases[] = {
    {"(a \"x y\" 12)", "((a \"x y\" 12))", ""},
    {"12 -7 007", "(12 -7 7)", ""},
    {"-0 -2147483648 2147483647 00000000000000000000042", "(0 -2147483648 2147483647 42)", ""},
    // every other number keeps its text, as a symbol
    {"1a 1.5 12-3 -", "(1a 1.5 12-3 -)", ""},
    {"2147483648 4294967301 -2147483649", "(2147483648 4294967301 -2147483649)", ""},
    {"-2.54 1e3 1+ 0x1F 3/4 99999999999", "(-2.54 1e3 1+ 0x1F 3/4 99999999999)", ""},
    {"(at 1.27 -2.54 0)", "((at 1.27 -2.54 0))", ""},
    {"1\\2\"\"", "(12 \"\")", ""},
    {"1\\a\"\"", "(1a \"\")", ""},
    {"\"\" \"a\\\"b\"", "(\"\" \"a\"b\")", ""},
    // inside a string \n \r \t are a line feed, a carriage return and a tab;
    // any other escaped byte, and every escape outside strings, is the byte
    {"\"components\\non\"", "(\"components\non\")", ""},
    {"\"\\r\\n\\t\\q\\\\n\"", "(\"\r\n\tq\\n\")", ""},
    {"a\\nb \\t", "(a\\nb t)", ""},
    {"x\\n\"\\n\"", "(xn \"\n\")", ""},
    {"(a (b) ())", "((a (b) ()))", ""},
    {"((a b) (c (d)))", "(((a b) (c (d))))", ""},
    // a quote mark quotes the rest of its list
    {"'x", "((quote x))", ""},
    {"''x", "((quote (quote x)))", ""},
    {"'(a b)", "((quote (a b)))", ""},
    {"(a 'b c)", "((a (quote b c)))", ""},
    {"(a 'b) c", "((a (quote b)) c)", ""},
    {"(a '(b) c) d", "((a (quote (b) c)) d)", ""},
    {"'a b", "((quote a b))", ""},
    {"'a b) c", "((quote a b) c)", ""},
    {"(')", "(((quote)))", ""},
    {"'", "((quote))", ""},
    // unbalanced parentheses
    {"(a b", "((a b))", "Parse error: final closing paren missing\n"},
    {"((a", "(((a)))", "Parse error: final closing paren missing\n"},
    {"(a) (b (c) d", "((a) (b (c) d))", "Parse error: final closing paren missing\n"},
    {"'(a", "((quote (a)))", "Parse error: final closing paren missing\n"},
    {"(a 'b", "((a (quote b)))", "Parse error: final closing paren missing\n"},
    {"'a (b c) d", "((quote a (b c) d))", ""},
    {")", "()", "Too many closing parens\n"},
    {"a ) b", "(a b)", "Too many closing parens\n"},
    {"a ) ) b )", "(a b ())",
     "Too many closing parens\nToo many closing parens\nToo many closing parens\n"},
    // a NIL is dropped when another object follows it
    {"() a", "(a)", ""},
    {"() () a () b", "(a b)", ""},
    {"a ()", "(a ())", ""},
    {"()", "()", ""},
    {"", "NIL", ""},
    {" \n\t\r\v\f", "NIL", ""},
    // tab, CR, VT and FF separate words; a byte order mark starts the text
    {"(port 8080)\r\n(a\tb)\r\n", "((port 8080) (a b))", ""},
    {"\t(a\v\fb\r)", "((a b))", ""},
    {"\xEF\xBB\xBF(a 1)", "((a 1))", ""},
    {"\xEF\xBB\xBF", "NIL", ""},
    {"\xEF\xBBx \xEF\xBB\xBF", "(\xEF\xBBx \xEF\xBB\xBF)", ""},
    {"\"a\tb\r\n\"", "(\"a\tb\r\n\")", ""},
    {"   \n ", "NIL", ""},
    {"; only a comment", "NIL", ""},
    // the tokeniser's messages come first, then the parser's
    {"(a \"b", "((a))",
     "Parse error: final string delimiter missing\nParse error: final closing paren missing\n"},
    {") \"abc", "()", "Parse error: final string delimiter missing\nToo many closing parens\n"},
    {") a \"b;c\"\n) d \"e", "(a \"b;c\" d)",
     "Parse error: final string delimiter missing\nToo many closing parens\n"
     "Too many closing parens\n"},
    // a semicolon inside a string is a character of it
    {"(x \"a;b\"\n) )", "((x \"a;b\") ())", "Too many closing parens\n"},
    {"(property \"Description\" \"Op-amp; dual\" (at 0 0 0))",
     "((property \"Description\" \"Op-amp; dual\" (at 0 0 0)))", ""},
    {"\"a\\;b\" ;c\nd", "(\"a;b\" d)", ""},
};

TEST(parse, reads_every_top_level_object) {
  for (const read_case &c : kListCases) {
    SCOPED_TRACE(c.text);
    object *o = nullptr;
    std::string err = errors_of([&] { o = read_list_from_string(c.text); });
    GC_gcollect();
    EXPECT_EQ(quoted(o), c.read);
    EXPECT_EQ(err, c.err);
  }
}

// read_from_string: the first object, with a warning when there are more.
const read_case kOneCases[] = {
    {"a b", "a", "Can only read one object at a time -- READ-FROM-STRING\n"},
    {"() a", "a", ""},
    {"a ()", "a", "Can only read one object at a time -- READ-FROM-STRING\n"},
    {"'a b", "(quote a b)", ""},
    {")", "NIL", "Too many closing parens\n"},
    {"(a", "(a)", "Parse error: final closing paren missing\n"},
    {"", "NIL", ""},
    {"  ", "NIL", ""},
    {";x", "NIL", ""},
    {"\"abc", "NIL", "Parse error: final string delimiter missing\n"},
};

TEST(parse, read_from_string_returns_the_first_object) {
  for (const read_case &c : kOneCases) {
    SCOPED_TRACE(c.text);
    object *o = nullptr;
    std::string err = errors_of([&] { o = read_from_string(c.text); });
    EXPECT_EQ(quoted(o), c.read);
    EXPECT_EQ(err, c.err);
  }
  EXPECT_EQ(read_from_string(nullptr), NIL);
  EXPECT_EQ(read_list_from_string(nullptr), NIL);
}

TEST(parse, makes_fresh_uninterned_atoms) {
  object *o = read_from_string("(a \"x y\" 12 a)");
  ASSERT_EQ(length(o), 4);
  object *a = car(o);
  object *s = car(cdr(o));
  object *n = car(cdr(cdr(o)));
  object *a2 = car(cdr(cdr(cdr(o))));
  EXPECT_EQ(objtype(a), SYMBOL);
  EXPECT_STREQ(symbol_string(a), "a");
  EXPECT_EQ(eq(a, intern("a")), NIL);
  EXPECT_EQ(eq(a, a2), NIL);
  EXPECT_EQ(objtype(s), STRING);
  EXPECT_STREQ(cstring(s), "x y");
  EXPECT_EQ(objtype(n), INTEGER);
  EXPECT_EQ(integer(n), 12);

  object *empty = read_from_string("\"\"");
  EXPECT_EQ(objtype(empty), STRING);
  EXPECT_EQ(cstring(empty), nullptr);

  // a full stop is an ordinary symbol in text
  object *dots = read_from_string("(a . b)");
  ASSERT_EQ(length(dots), 3);
  EXPECT_STREQ(symbol_string(car(cdr(dots))), ".");
}

// Atoms of every size, in lists and alone, survive a collection.
TEST(parse, atoms_of_every_size_survive_a_collection) {
  std::string text = "(";
  for (int n = 0; n <= 300; n += 7) {
    text += std::string(static_cast<size_t>(n) + 1, 's') + " \"" +
            std::string(static_cast<size_t>(n), 'x') + "\" " + std::to_string(n) + " ";
  }
  text += ") " + std::string(400, 'z') + " \"" + std::string(250, 'y') + "\"";
  object *all = read_list_from_string(text.c_str());
  GC_gcollect();
  std::string expected = text;
  expected.insert(0, "(");
  expected.pop_back();
  expected += "\")";
  expected.replace(expected.find(" ) "), 3, ") ");
  EXPECT_EQ(quoted(all), expected);
}

TEST(parse, quoted_forms_share_the_interned_quote) {
  object *one = read_from_string("'x");
  object *two = read_from_string("(a 'b)");
  ASSERT_EQ(length(one), 2);
  EXPECT_EQ(car(one), intern("quote"));
  EXPECT_STREQ(symbol_string(car(cdr(one))), "x");
  object *inner = car(cdr(two));
  EXPECT_EQ(car(inner), car(one));
}

// Interning quote fails before tazu_init: its message joins the parser's,
// after every message of the tokeniser, and each quote mark tries again.
TEST(parse, quote_before_init) {
  object *env = default_environment;
  default_environment = NIL;
  object *text = nullptr;
  std::string text_err = errors_of([&] { text = read_list_from_string(") 'x '(y \"z"); });
  token tokens[] = {{TOKEN_CLOSE, nullptr}, {TOKEN_QUOTE, nullptr}, {TOKEN_SYMBOL, "a"}};
  object *host = nullptr;
  std::string host_err = errors_of([&] { host = construct_sexp(tokens, 3); });
  default_environment = env;
  EXPECT_EQ(text_err,
            "Parse error: final string delimiter missing\n"
            "Too many closing parens\n"
            "cannot INTERN before tazu_init\n"
            "cannot INTERN before tazu_init\n"
            "Parse error: final closing paren missing\n");
  EXPECT_EQ(quoted(text), "((NIL x (NIL (y))))");
  EXPECT_EQ(host_err, "Too many closing parens\ncannot INTERN before tazu_init\n");
  EXPECT_EQ(quoted(host), "((NIL a))");
}

TEST(parse, empty_results) {
  // all objects NIL: the holder itself, an empty cons
  object *o = read_list_from_string(") ()");
  EXPECT_EQ(objtype(o), CONS);
  EXPECT_EQ(car(o), NIL);
  EXPECT_EQ(cdr(o), NIL);
  // the NIL read last stays as the last element
  object *l = read_list_from_string("a () () ()");
  EXPECT_EQ(length(l), 2);
  EXPECT_EQ(car(cdr(l)), NIL);
}

TEST(parse, parseint) {
  const struct {
    const char *text;
    int32_t value;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"-", 0},
      {"0", 0},
      {"-0", 0},
      {"12", 12},
      {"-12", -12},
      {"007", 7},
      {"+1", 0},
      {" 1", 0},
      {"1 ", 0},
      {"1.", 0},
      {"12a", 0},
      {"-1-", 0},
      {"--1", 0},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"4294967296", 0},
      {"4294967301", 5},
      {"99999999999", 1215752191},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    EXPECT_EQ(parseint(c.text), c.value);
  }
}

// ---- host-built token arrays ----

struct host_case {
  const char *name;
  std::vector<token> tokens;
  const char *read;
  const char *err;
};

const token O{TOKEN_OPEN, nullptr};
const token C{TOKEN_CLOSE, nullptr};
const token D{TOKEN_DOT, nullptr};
const token Q{TOKEN_QUOTE, nullptr};
const token N{TOKEN_NONE, nullptr};
token S(const char *text) { return token{TOKEN_SYMBOL, text}; }

TEST(parse, host_arrays_with_dots_and_unknown_tokens) {
  const char *malformed = "Malformed dotted pair\n";
  const host_case cases[] = {
      {"pair", {O, S("a"), D, S("b"), C}, "((a . b))", ""},
      {"splice", {O, S("a"), D, O, S("b"), S("c"), C, C}, "((a b c))", ""},
      {"chain", {O, S("a"), D, O, S("b"), D, S("c"), C, C}, "((a b . c))", ""},
      {"nested pair", {O, O, S("a"), D, S("b"), C, C}, "(((a . b)))", ""},
      {"dot first",
       {O, D, S("a"), C},
       "(a ())",
       "Malformed dotted pair\nToo many closing parens\n"},
      {"two after dot",
       {O, S("a"), D, S("b"), S("x"), C},
       "((a) x ())",
       "Malformed dotted pair\nToo many closing parens\n"},
      {"two tails unclosed",
       {O, S("a"), D, O, S("b"), D, S("c"), S("x")},
       "((a) x)",
       "Malformed dotted pair\nMalformed dotted pair\n"},
      // a list that a message ends is ended, not unfinished
      {"dot at end", {O, S("a"), D}, "((a))", malformed},
      {"tail at end", {O, S("a"), D, S("b")}, "((a))", malformed},
      {"unknown token, then a dot at end",
       {O, O, N, D},
       "()",  // ((NIL)), which the quoted form writes as ()
       "Unknown token 2 None:<NONE>\nMalformed dotted pair\n"},
      {"a list left open around one a message ends",
       {O, O, S("a"), D},
       "(((a)))",
       "Malformed dotted pair\nParse error: final closing paren missing\n"},
      {"open at end",
       {S("x"), O, O, S("a"), C},
       "(x ((a)))",
       "Parse error: final closing paren missing\n"},
      {"numbers",
       {token{TOKEN_NUMBER, "007"}, token{TOKEN_NUMBER, "1.5"}, token{TOKEN_NUMBER, ""},
        token{TOKEN_NUMBER, "-2147483649"}},
       "(7 1.5 0 -2147483649)",
       ""},
      {"dot at top", {D, S("a")}, "(a)", malformed},
      {"dot in quote", {O, S("x"), Q, D, S("a"), C}, "((x (quote . a)))", ""},
      {"dot after top quote", {Q, D, S("a")}, "((quote))", malformed},
      {"quoted tail", {O, S("a"), D, Q, S("b"), C, C}, "((a quote b))", ""},
      {"none at top", {S("a"), S("b"), S("c"), N}, "(a b c ())", "Unknown token 3 <NONE>\n"},
      {"none in list",
       {O, S("a"), S("b"), N, S("c"), C},
       "((a b) c ())",
       "Unknown token 3 None:<NONE>\nToo many closing parens\n"},
      {"code 9 at top", {token{9, "zz"}}, "()", "Unknown token 0 ???\n"},
      {"code -3 in list", {O, token{-3, "zz"}}, "()", "Unknown token 1 ???:???\n"},
      {"null texts",
       {token{TOKEN_SYMBOL, nullptr}, token{TOKEN_STRING, nullptr}, token{TOKEN_NUMBER, nullptr}},
       "( \"\" 0)",
       ""},
  };
  for (const host_case &c : cases) {
    SCOPED_TRACE(c.name);
    object *o = nullptr;
    std::string err = errors_of(
        [&] { o = construct_sexp(c.tokens.data(), static_cast<int32_t>(c.tokens.size())); });
    EXPECT_EQ(quoted(o), c.read);
    EXPECT_EQ(err, c.err);
  }
}

TEST(parse, construct_sexp_counts) {
  token tokens[] = {S("a")};
  EXPECT_EQ(construct_sexp(tokens, 0), NIL);
  object *none = construct_sexp(tokens, -5);
  EXPECT_EQ(objtype(none), CONS);
  EXPECT_EQ(nullp(none), T);
  // only count tokens are read
  token two[] = {S("a"), S("b")};
  EXPECT_EQ(quoted(construct_sexp(two, 1)), "(a)");
}

TEST(parse, reads_an_array_built_by_tokenise) {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t state = idle;
  EXPECT_EQ(errors_of([&] { tokenise(&array, &count, &capacity, "(a \"b", 5, &state); }),
            "Parse error: final string delimiter missing\n");
  tokenise(&array, &count, &capacity, " c\" 'd)", 7, &state);
  EXPECT_EQ(quoted(construct_sexp(array, count)), "((a \" c\" (quote d)))");
}

// ---- depth and length on a small stack ----

struct big_read {
  const std::string *text;
  bool as_one;
  std::string printed;
  int32_t length;
  std::string err;
};

void read_and_print(void *arg) {
  big_read *job = static_cast<big_read *>(arg);
  job->err = errors_of([&] {
    object *o = job->as_one ? read_from_string(job->text->c_str())
                            : read_list_from_string(job->text->c_str());
    GC_gcollect();
    job->length = length(o);
    job->printed = quoted(o);
  });
}

big_read read_on_small_stack(const std::string &text, bool as_one) {
  big_read job{&text, as_one, "", 0, ""};
  EXPECT_TRUE(run_on_small_stack(read_and_print, &job));
  return job;
}

TEST(parse, size_reads_and_prints_a_million_levels_on_a_small_stack) {
  const size_t depth = 1000000;
  std::string text = std::string(depth, '(') + "a" + std::string(depth, ')');
  big_read nested = read_on_small_stack(text, true);
  EXPECT_EQ(nested.err, "");
  EXPECT_EQ(nested.length, 1);
  EXPECT_TRUE(nested.printed == text);

  // unclosed lists end with the tokens
  big_read open = read_on_small_stack(std::string(depth, '(') + "b", true);
  EXPECT_TRUE(open.printed == std::string(depth, '(') + "b" + std::string(depth, ')'));

  // each quote mark quotes all that follows it
  std::string quotes = std::string(depth, '\'') + "x";
  std::string expected;
  for (size_t i = 0; i < depth; i++) expected += "(quote ";
  expected += "x" + std::string(depth, ')');
  big_read quoted_deep = read_on_small_stack(quotes, true);
  EXPECT_EQ(quoted_deep.err, "");
  EXPECT_TRUE(quoted_deep.printed == expected);
}

TEST(parse, size_reads_and_prints_ten_million_symbols_on_a_small_stack) {
  const size_t n = 10000000;
  std::string text = "(";
  text.reserve(2 * n + 2);
  for (size_t i = 0; i < n; i++) text += i % 2 ? " b" : " a";
  text += ")";
  big_read flat = read_on_small_stack(text, true);
  EXPECT_EQ(flat.err, "");
  EXPECT_EQ(flat.length, static_cast<int32_t>(n));
  std::string expected = "(" + text.substr(2);
  EXPECT_TRUE(flat.printed == expected);
}

struct host_chain {
  size_t depth;
  std::string printed;
};

// A host array nested through dotted tails: (a . (a . (a ... ))).
void read_dotted_chain(void *arg) {
  host_chain *job = static_cast<host_chain *>(arg);
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  for (size_t i = 0; i < job->depth; i++) {
    add_token(&array, &count, &capacity, TOKEN_OPEN, nullptr);
    add_token(&array, &count, &capacity, TOKEN_SYMBOL, "a");
    add_token(&array, &count, &capacity, TOKEN_DOT, nullptr);
  }
  add_token(&array, &count, &capacity, TOKEN_SYMBOL, "z");
  for (size_t i = 0; i < job->depth; i++)
    add_token(&array, &count, &capacity, TOKEN_CLOSE, nullptr);
  job->printed = quoted(construct_sexp(array, count));
}

TEST(parse, size_reads_a_million_dotted_tails_on_a_small_stack) {
  host_chain job{1000000, ""};
  ASSERT_TRUE(run_on_small_stack(read_dotted_chain, &job));
  std::string expected = "((a";
  for (size_t i = 1; i < job.depth; i++) expected += " a";
  expected += " . z))";
  EXPECT_TRUE(job.printed == expected) << job.printed.substr(0, 40);
}

// Only the first INT32_MAX bytes of a longer text are read.  A 32-bit
// process has no such text: no object may exceed PTRDIFF_MAX bytes.
#if SIZE_MAX > UINT32_MAX
TEST(parse, size_reads_at_most_int32_max_bytes) {
  const size_t size = static_cast<size_t>(INT32_MAX) + 2;
  char *text = static_cast<char *>(mmap(nullptr, size + 1, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  ASSERT_NE(text, MAP_FAILED);
  memset(text, ' ', size);
  text[INT32_MAX - 1] = 'x';
  text[INT32_MAX] = 'y';
  text[size] = '\0';
  EXPECT_EQ(quoted(read_list_from_string(text)), "(x)");
  munmap(text, size + 1);
}
#endif

// ---- files ----

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the quoted form of o can carry back.  A STRING holding a double
// quote, backslash or semicolon does not read back as itself.  A list of
// only NILs in the place of an element, such as (()), prints as "()" and
// reads back as NIL, which prints as "NIL" in such a place: its printed form
// settles after one more round.
struct reprint {
  bool plain_strings = true;
  bool collapsed_list = false;
};

reprint inspect(object *o) {
  reprint r;
  size_t cap = 64;
  size_t n = 0;
  object **stack = static_cast<object **>(GC_MALLOC(cap * sizeof(object *)));
  stack[n++] = o;  // objects in the place of a whole object or an element
  while (n > 0) {
    object *x = stack[--n];
    if (objtype(x) == STRING) {
      const char *s = cstring(x);
      if (s != nullptr && strpbrk(s, "\"\\;") != nullptr) r.plain_strings = false;
      continue;
    }
    if (objtype(x) != CONS) continue;
    if (nullp(car(x)) == T && nullp(cdr(x)) == T) {
      r.collapsed_list = true;
      continue;
    }
    for (object *cell = x; objtype(cell) == CONS; cell = cdr(cell)) {
      if (n == cap) {
        cap *= 2;
        stack = static_cast<object **>(GC_REALLOC(stack, cap * sizeof(object *)));
      }
      stack[n++] = car(cell);
    }
  }
  return r;
}

std::string reread(const std::string &text) {
  object *o = nullptr;
  std::string err = errors_of([&] { o = read_from_string(text.c_str()); });
  EXPECT_EQ(err, "") << text;
  return quoted(o);
}

std::vector<std::string> data_files() {
  std::vector<std::string> files;
  DIR *dir = opendir(TAZU_TEST_DATA);
  if (dir == nullptr) return files;
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.') files.push_back(std::string(TAZU_TEST_DATA) + "/" + e->d_name);
  closedir(dir);
  return files;
}

TEST(parse, quoted_forms_of_data_files_read_back_the_same) {
  std::vector<std::string> files = data_files();
  ASSERT_FALSE(files.empty());
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    std::string text = slurp(path);
    object *all = nullptr;
    capture([&] { all = read_list_from_string(text.c_str()); });
    GC_gcollect();
    int checked = 0;
    for (object *cell = all; objtype(cell) == CONS; cell = cdr(cell)) {
      object *o = car(cell);
      reprint r = inspect(o);
      if (!r.plain_strings) continue;
      std::string first = quoted(o);
      std::string second = reread(first);
      if (r.collapsed_list)
        EXPECT_EQ(reread(second), second);
      else
        EXPECT_EQ(second, first);
      checked++;
    }
    EXPECT_GT(checked, 0);
  }
}

}  // namespace
