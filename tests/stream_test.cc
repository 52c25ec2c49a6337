// tests/stream_test.cc - the streaming reader and the file readers: any
// split of a text into pieces gives the trees and messages (with places)
// that read_list_from_string gives for the whole text; places of known
// faults; NUL bytes; objects come out as soon as they are complete; real
// files in random pieces and in pieces of every size; the byte order mark,
// CR LF and tab variants of real files; reading files and streams.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/message_order.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

// ---- trees ----

// Same shape, SYMBOLs and STRINGs of the same type and text, INTEGERs of the
// same value; in a loop.
bool same_tree(object *a, object *b) {
  std::vector<std::pair<object *, object *>> todo{{a, b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    if (x->type != y->type) return false;
    switch (x->type) {
      case CONS:
        todo.push_back({cdr(x), cdr(y)});
        todo.push_back({car(x), car(y)});
        break;
      case INTEGER:
        if (integer(x) != integer(y)) return false;
        break;
      case SYMBOL:
      case STRING: {
        const char *s = cstring(x);
        const char *t = cstring(y);
        if (std::string(s ? s : "") != std::string(t ? t : "") || (s == nullptr) != (t == nullptr))
          return false;
        break;
      }
      default:
        if (x != y) return false;
    }
  }
  return true;
}

// ---- messages ----

struct message {
  std::string text;
  bool placed;
  size_t offset, line, column;
  bool operator==(const message &) const = default;
};

std::string show(const std::vector<message> &all) {
  std::string s;
  for (const message &m : all) {
    s += m.text;
    if (m.placed)
      s += " @" + std::to_string(m.offset) + ":" + std::to_string(m.line) + ":" +
           std::to_string(m.column);
    s += "\n";
  }
  return s;
}

void collect(const char *text, const tazu_position *where, void *data) {
  auto *all = static_cast<std::vector<message> *>(data);
  if (where != nullptr)
    all->push_back(message{text, true, where->offset, where->line, where->column});
  else
    all->push_back(message{text, false, 0, 0, 0});
}

// Sets the collecting handler for the life of the object.
struct listening {
  std::vector<message> heard;
  listening() { tazu_set_message_handler(collect, &heard); }
  ~listening() { tazu_set_message_handler(nullptr, nullptr); }
};

struct result {
  object *objects = nullptr;  // as a list
  std::vector<message> messages;
};

result read_whole(const std::string &text) {
  result r;
  listening l;
  r.objects = read_list_from_string(text.c_str());
  r.messages = l.heard;
  return r;
}

// Feeds text in pieces whose sizes come from next_size, collecting the
// objects as they come out.
template <class Sizes>
result read_pieces(const std::string &text, Sizes next_size) {
  result r;
  listening l;
  tazu_reader *reader = tazu_reader_new();
  object *head = nullptr;
  object *last = nullptr;
  auto drain = [&] {
    object *o;
    while (tazu_reader_next(reader, &o)) {
      object *cell = cons(o, NIL);
      if (last == nullptr)
        head = cell;
      else
        setcdr(last, cell);
      last = cell;
    }
  };
  for (size_t at = 0; at < text.size();) {
    size_t n = std::min(next_size(), text.size() - at);
    tazu_reader_feed(reader, text.data() + at, n);
    at += n;
    drain();
  }
  tazu_reader_end(reader);
  drain();
  r.objects = head;
  r.messages = l.heard;
  EXPECT_EQ(tazu_reader_errors(reader), r.messages.size());
  return r;
}

// The stream's objects as read_list_from_string returns them.
bool same_objects(object *whole, object *streamed) {
  if (whole == NIL) return streamed == NIL;
  return same_tree(whole, streamed);
}

void expect_same(const std::string &text, const result &whole, const result &streamed,
                 const std::string &how) {
  SCOPED_TRACE(how);
  EXPECT_TRUE(same_objects(whole.objects, streamed.objects))
      << strobj(whole.objects) << " vs " << strobj(streamed.objects);
  EXPECT_EQ(show(whole.messages), show(in_whole_text_order(streamed.messages)));
  (void)text;
}

const char *const kTexts[] = {
    "(a \"x y\" 12)",
    "(at 1.27 -2.54 0) 2147483648 -7 007 1\\2\"\" -\\5 - -5",
    "(property \"Op-amp; dual\" (at 0 0 0)) ; note\n(next \"a\\\"b\\\\\")",
    "\xEF\xBB\xBF(port 8080)\r\n\t(a\tb)\r\n",
    "\xEF\xBB(x)",
    "\xEF",
    "'a b) c '(d 'e) f",
    ") a ) (b",
    "(a \"b",
    ") x \"abc\n def",
    "((a) (b (c) d)) () () e ()",
    "()",
    "; only a comment",
    "a\\",
    "\"\\",
    "x\"y\"z",
    "-",
    "(a . b) #t +5 .5 --5",
    "",
    "  \n\t ",
};

TEST(stream, every_split_of_small_texts_reads_as_the_whole) {
  for (const char *t : kTexts) {
    std::string text(t);
    SCOPED_TRACE(text);
    result whole = read_whole(text);
    expect_same(text, whole, read_pieces(text, [] { return SIZE_MAX; }), "one piece");
    expect_same(text, whole, read_pieces(text, [] { return size_t{1}; }), "bytes");
    for (size_t cut = 1; cut < text.size(); cut++) {
      bool first = true;
      size_t rest = text.size() - cut;
      expect_same(text, whole,
                  read_pieces(text,
                              [&] {
                                size_t n = first ? cut : rest;
                                first = false;
                                return n;
                              }),
                  "cut at " + std::to_string(cut));
    }
  }
}

// Random texts of the notation's bytes, in random pieces.
TEST(stream, random_texts_in_random_pieces) {
  std::mt19937 rng(1234);
  const char alphabet[] = "()\"'\\;- \n\t\r09ax.\xEF\xBB\xBF";
  for (int round = 0; round < 3000; round++) {
    std::string text;
    for (int n = static_cast<int>(rng() % 60); n > 0; n--)
      text += alphabet[rng() % (sizeof alphabet - 1)];
    result whole = read_whole(text);
    size_t most = 1 + rng() % 8;
    result streamed = read_pieces(text, [&] { return 1 + rng() % most; });
    expect_same(text, whole, streamed, "random text " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
  }
}

// ---- places ----

struct place_case {
  const char *text;
  const char *messages;
};

const place_case kPlaceCases[] = {
    {"(a)\n  )", "Too many closing parens @6:2:3\n"},
    {"(a\r\n)) b", "Too many closing parens @5:2:2\n"},
    {"(a \"b\nc",
     "Parse error: final string delimiter missing @3:1:4\n"
     "Parse error: final closing paren missing @0:1:1\n"},
    {"x\n (a (b\n (c) d", "Parse error: final closing paren missing @3:2:2\n"},
    {"'(a", "Parse error: final closing paren missing @1:1:2\n"},
    {"\xEF\xBB\xBF)", "Too many closing parens @3:1:4\n"},
    {"\"a;b\" ;c)\n)", "Too many closing parens @10:2:1\n"},
};

TEST(stream, messages_carry_the_place_of_their_token) {
  for (const place_case &c : kPlaceCases) {
    std::string text(c.text);
    SCOPED_TRACE(text);
    EXPECT_EQ(show(read_whole(text).messages), c.messages);
    EXPECT_EQ(show(in_whole_text_order(read_pieces(text, [] { return size_t{1}; }).messages)),
              c.messages);
    EXPECT_EQ(show(in_whole_text_order(read_pieces(text, [] { return size_t{2}; }).messages)),
              c.messages);
  }
  // the first token of the second object
  listening l;
  read_from_string("  (a b)\n  () c");  // the NIL gives way to c
  EXPECT_EQ(show(l.heard), "Can only read one object at a time -- READ-FROM-STRING @13:2:6\n");
  l.heard.clear();
  read_from_string("() a\n'b c");
  EXPECT_EQ(show(l.heard), "Can only read one object at a time -- READ-FROM-STRING @5:2:1\n");
  l.heard.clear();
  // tokenise: places in the text it is given
  token *array = nullptr;
  int32_t count = 0, capacity = 0, state = idle;
  tokenise(&array, &count, &capacity, "a\n \"bc", 6, &state);
  EXPECT_EQ(show(l.heard), "Parse error: final string delimiter missing @3:2:2\n");
}

// The reader classifies bytes 64 at a time and works places out from the
// block that holds them: every token and every line end at every distance
// from a block's start, read whole and in pieces that cut blocks anywhere,
// gives the same objects and the places a byte-by-byte count gives.
TEST(stream, places_and_tokens_at_every_distance_from_a_block_start) {
  const std::string snippet = ")\n (a \"multi\nline \\\" string\" b-7 -8)\t) ; c)\n (c \"open";
  auto place = [](const std::string &t, size_t offset) {
    size_t line = 1, start = 0;
    for (size_t i = 0; i < offset; i++)
      if (t[i] == '\n') line++, start = i + 1;
    return " @" + std::to_string(offset) + ":" + std::to_string(line) + ":" +
           std::to_string(offset - start + 1) + "\n";
  };
  for (size_t k = 0; k < 140; k++) {
    std::string prefix;
    for (size_t i = 0; i < k; i++) prefix += i % 7 == 6 ? '\n' : ' ';
    std::string text = prefix + snippet;
    SCOPED_TRACE("prefix of " + std::to_string(k) + " bytes");
    size_t first = k, second = text.find(")\t") + 2, open = text.rfind("(c"),
           quote = text.rfind('"');
    std::string expected = "Parse error: final string delimiter missing" + place(text, quote) +
                           "Too many closing parens" + place(text, first) +
                           "Too many closing parens" + place(text, second) +
                           "Parse error: final closing paren missing" + place(text, open);
    result whole = read_whole(text);
    EXPECT_EQ(show(whole.messages), expected);
    EXPECT_STREQ(tazu_write(whole.objects), "((a \"multi\\nline \\\" string\" b-7 -8) (c))");
    for (size_t piece : {1, 7, 63, 64, 65, 100}) {
      result streamed = read_pieces(text, [piece] { return piece; });
      expect_same(text, whole, streamed, "pieces of " + std::to_string(piece));
    }
  }
}

TEST(stream, nul_bytes_are_skipped_with_a_message) {
  const std::string text("(a\0b \"c\0d\")\n\0x", 14);
  result r = read_pieces(text, [] { return SIZE_MAX; });
  EXPECT_EQ(std::string(tazu_write(r.objects)), "((ab \"cd\") x)");
  EXPECT_EQ(show(r.messages),
            "Parse error: NUL byte skipped @2:1:3\n"
            "Parse error: NUL byte skipped @7:1:8\n"
            "Parse error: NUL byte skipped @12:2:1\n");
  result bytes = read_pieces(text, [] { return size_t{1}; });
  EXPECT_TRUE(same_tree(r.objects, bytes.objects));
  EXPECT_EQ(show(bytes.messages), show(r.messages));
  // a minus sign and the digit after the NUL make a number
  result minus = read_pieces(std::string("-\0"
                                         "5",
                                         3),
                             [] { return SIZE_MAX; });
  EXPECT_EQ(integer(car(minus.objects)), -5);
}

}  // namespace

namespace {

// ---- objects as soon as they are complete ----

TEST(stream, objects_come_out_when_complete) {
  tazu_reader *r = tazu_reader_new();
  object *o = nullptr;
  auto feed = [&](const char *s) { tazu_reader_feed(r, s, strlen(s)); };
  feed("(a (b");
  EXPECT_EQ(tazu_reader_next(r, &o), 0);
  feed(")) ab");
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(std::string(tazu_write(o)), "(a (b))");
  EXPECT_EQ(tazu_reader_next(r, &o), 0);  // ab may go on
  feed("c 12 ");
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(std::string(cstring(o)), "abc");
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(integer(o), 12);
  feed("'x y");  // a top-level quote waits for an unmatched ")" or the end
  EXPECT_EQ(tazu_reader_next(r, &o), 0);
  feed(") () ");
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(std::string(tazu_write(o)), "(quote x y)");
  EXPECT_EQ(tazu_reader_next(r, &o), 0);  // a NIL waits: the next object replaces it
  tazu_reader_end(r);
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(o, NIL);
  EXPECT_EQ(tazu_reader_next(r, &o), 0);
  EXPECT_EQ(tazu_reader_errors(r), 0u);
  // after the end, input is ignored
  tazu_reader_feed(r, "z", 1);
  EXPECT_EQ(tazu_reader_next(r, &o), 0);
  // null arguments
  tazu_reader_feed(nullptr, "a", 1);
  tazu_reader_end(nullptr);
  EXPECT_EQ(tazu_reader_next(nullptr, &o), 0);
  EXPECT_EQ(tazu_reader_next(r, nullptr), 0);
  EXPECT_EQ(tazu_reader_errors(nullptr), 0u);
}

TEST(stream, handler_gets_every_reader_message_and_stderr_none) {
  std::vector<message> heard;
  std::string err = errors_of([&] {
    tazu_set_message_handler(collect, &heard);
    read_list_from_string(") (a \"b");
    read_from_string("a b");
    token t[] = {{TOKEN_DOT, nullptr}, {TOKEN_NONE, nullptr}};
    construct_sexp(t, 2);
    tazu_reader *r = tazu_reader_new();
    tazu_reader_feed(r, "\0)", 2);
    tazu_reader_end(r);
    tazu_read_file("/nonexistent/file");
    tazu_set_message_handler(nullptr, nullptr);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(show(heard),
            "Parse error: final string delimiter missing @5:1:6\n"
            "Too many closing parens @0:1:1\n"
            "Parse error: final closing paren missing @2:1:3\n"
            "Can only read one object at a time -- READ-FROM-STRING @2:1:3\n"
            "Malformed dotted pair\n"
            "Unknown token 1 <NONE>\n"
            "Parse error: NUL byte skipped @0:1:1\n"
            "Too many closing parens @1:1:2\n"
            "cannot read /nonexistent/file: No such file or directory\n");
  // restored: stderr again, with no place
  EXPECT_EQ(errors_of([] { read_list_from_string(")"); }), "Too many closing parens\n");
}

// A handler that calls into the library while a reader's message is being
// delivered: what those calls write is not the reader's.
namespace {

struct reentrant {
  int depth = 0;
  size_t outer_heard = 0;  // messages delivered at depth 0
  tazu_reader *inner = nullptr;
  size_t inner_heard = 0;  // messages of inner's own input
};

void reenter(const char *, const tazu_position *, void *data) {
  auto *st = static_cast<reentrant *>(data);
  if (st->depth > 0) {
    if (st->depth == 1 && st->inner != nullptr) st->inner_heard++;
    return;
  }
  st->outer_heard++;
  st->depth++;
  read_list_from_string(") \"open");    // two messages of its own
  tazu_reader_feed(st->inner, ")", 1);  // one message of the inner reader
  tazu_error("a message of the handler's own");
  st->depth--;
}

}  // namespace

TEST(stream, a_reader_counts_its_own_messages_whatever_the_handler_does) {
  reentrant st;
  st.inner = tazu_reader_new();
  tazu_set_message_handler(reenter, &st);
  tazu_reader *r = tazu_reader_new();
  const char *text = ") ) (a \"b\" ) ) ";  // three closing parens too many
  tazu_reader_feed(r, text, strlen(text));
  tazu_reader_feed(r, "\0(x", 3);  // a NUL byte skipped
  tazu_reader_end(r);              // a list left open
  tazu_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(st.outer_heard, 5u);
  EXPECT_EQ(tazu_reader_errors(r), st.outer_heard);
  EXPECT_EQ(tazu_reader_errors(st.inner), 5u);  // one ")" for each outer message
}

// ---- files and streams ----

std::string temp_file(const std::string &bytes) {
  char name[] = "/tmp/tazu_stream_XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return name;
}

TEST(stream, files_and_streams_read_as_the_whole_text) {
  std::string text = "(a \"b;c\" 1.5)\n(d\n";
  for (int i = 0; i < 20000; i++) text += " (x" + std::to_string(i) + " \"y\")";  // past 64 KiB
  text += "\n\"open";
  std::string path = temp_file(text);
  result whole = read_whole(text);
  result file;
  {
    listening l;
    file.objects = tazu_read_file(path.c_str());
    file.messages = l.heard;
  }
  EXPECT_TRUE(same_tree(whole.objects, file.objects));
  EXPECT_EQ(show(whole.messages), show(file.messages));
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  result stream;
  {
    listening l;
    stream.objects = tazu_read_stream(f);
    stream.messages = l.heard;
  }
  fclose(f);
  EXPECT_TRUE(same_tree(whole.objects, stream.objects));
  EXPECT_EQ(show(whole.messages), show(stream.messages));
  unlink(path.c_str());

  std::string empty = temp_file("  ; nothing\n");
  EXPECT_EQ(tazu_read_file(empty.c_str()), NIL);
  unlink(empty.c_str());
  EXPECT_EQ(tazu_read_file(nullptr), NIL);
  EXPECT_EQ(tazu_read_stream(nullptr), NIL);
}

TEST(stream, unreadable_files_and_streams_say_why) {
  object *o = T;
  EXPECT_EQ(errors_of([&] { o = tazu_read_file("/nonexistent/x.tz"); }),
            "cannot read /nonexistent/x.tz: No such file or directory\n");
  EXPECT_EQ(o, NIL);
  EXPECT_EQ(errors_of([&] { o = tazu_read_file("/tmp"); }), "cannot read /tmp: Is a directory\n");
  EXPECT_EQ(o, NIL);
  FILE *f = fopen("/tmp", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(errors_of([&] { o = tazu_read_stream(f); }), "cannot read stream: Is a directory\n");
  EXPECT_EQ(o, NIL);
  fclose(f);
}

// ---- real files ----

// A collection every 256 allocations makes the whole sets slow: the stress
// build takes every 16th file.
#ifdef TAZU_GC_STRESS
constexpr size_t kFileStep = 16;
#else
constexpr size_t kFileStep = 1;
#endif

bool load(const std::string &path, std::string &bytes) {
  return load_real_file(path, bytes) && bytes.find('\0') == std::string::npos;
}

// Every file of a set read whole and in random pieces of up to 64 KiB.
void random_pieces_over(real_set set) {
  std::vector<std::string> files = real_files(set);
  if (files.empty()) GTEST_SKIP() << real_set_package(set) << " not installed";
  std::mt19937 rng(99);
  std::string bytes;
  size_t checked = 0;
  for (size_t i = 0; i < files.size(); i += kFileStep) {
    const std::string &path = files[i];
    if (!load(path, bytes)) continue;
    result whole = read_whole(bytes);
    size_t most = size_t{1} << (rng() % 17);
    result streamed = read_pieces(bytes, [&] { return 1 + rng() % most; });
    expect_same(bytes, whole, streamed, path);
    if (::testing::Test::HasFailure()) return;
    checked++;
  }
  EXPECT_GT(checked, 0u);
}

TEST(stream, size_kicad_symbols_in_random_pieces) { random_pieces_over(real_set::kicad_sym); }
TEST(stream, size_kicad_footprints_in_random_pieces) { random_pieces_over(real_set::kicad_mod); }
TEST(stream, size_elisp_in_random_pieces) { random_pieces_over(real_set::elisp); }

// The smallest files of each set, in pieces of every size.
TEST(stream, small_real_files_in_pieces_of_every_size) {
  size_t checked = 0;
  for (real_set set : {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp}) {
    std::vector<std::pair<size_t, std::string>> smallest;
    std::string bytes;
    std::vector<std::string> files = real_files(set);
    for (size_t i = 0; i < files.size() && i < 400; i++)
      if (load(files[i], bytes) && bytes.size() > 200) smallest.push_back({bytes.size(), files[i]});
    std::sort(smallest.begin(), smallest.end());
    for (size_t k = 0; k < smallest.size() && k < 2; k++) {
      load(smallest[k].second, bytes);
      result whole = read_whole(bytes);
      for (size_t size = 1; size <= bytes.size(); size++) {
        expect_same(bytes, whole, read_pieces(bytes, [size] { return size; }),
                    smallest[k].second + " in pieces of " + std::to_string(size));
        if (::testing::Test::HasFailure()) return;
      }
      checked++;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no real files installed";
}

// A KiCad file saved with a byte order mark, CR LF line ends and tab
// indentation (windows_variant) reads as the same trees with no more
// messages.
TEST(stream, size_kicad_files_with_bom_crlf_and_tabs_read_the_same) {
  size_t checked = 0;
  for (real_set set : {real_set::kicad_sym, real_set::kicad_mod}) {
    std::vector<std::string> files = real_files(set);
    std::string bytes;
    for (size_t i = 0; i < files.size(); i += 7 * kFileStep) {
      if (!load(files[i], bytes)) continue;
      std::string variant = windows_variant(bytes);
      result plain = read_whole(bytes);
      result other = read_whole(variant);
      SCOPED_TRACE(files[i]);
      EXPECT_TRUE(same_tree(plain.objects, other.objects));
      EXPECT_EQ(other.messages.size(), plain.messages.size());
      result streamed = read_pieces(variant, [] { return size_t{4093}; });
      EXPECT_TRUE(same_tree(plain.objects, streamed.objects));
      EXPECT_EQ(streamed.messages.size(), plain.messages.size());
      if (::testing::Test::HasFailure()) return;
      checked++;
    }
  }
  if (checked == 0) GTEST_SKIP() << "kicad-symbols and kicad-footprints not installed";
}

}  // namespace

namespace {

// The resident set now, in KiB (0 when unknown).
size_t resident_kb() {
  FILE *f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  int got = fscanf(f, "%lu %lu", &size, &resident);
  fclose(f);
  return got == 2 ? resident * (static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024) : 0;
}

// A gigabyte of small objects, each dropped once taken: the reader holds only
// what is not yet complete, so the resident set stays small.
TEST(stream, size_a_gigabyte_of_small_objects_in_bounded_memory) {
#ifdef TAZU_SYSTEM_ALLOC
  GTEST_SKIP() << "the system allocator never frees: a gigabyte stream would keep every object";
#endif
  std::string piece;
  for (int i = 0; piece.size() < (64u << 10) - 64; i++)
    piece += "(item " + std::to_string(i) + " \"text; of it\" 1.27 (at 0 -2.54))\n";
  tazu_reader *r = tazu_reader_new();
  size_t fed = 0, objects = 0, half = piece.size() / 2 + 5;  // cut inside an object
  size_t at_start = resident_kb(), most = at_start;
  object *o;
  for (size_t k = 0; fed < (size_t{1} << 30); k++) {
    if (k % 64 == 0) most = std::max(most, resident_kb());
    tazu_reader_feed(r, piece.data(), half);
    while (tazu_reader_next(r, &o)) objects++;
    tazu_reader_feed(r, piece.data() + half, piece.size() - half);
    while (tazu_reader_next(r, &o)) objects++;
    fed += piece.size();
  }
  tazu_reader_end(r);
  while (tazu_reader_next(r, &o)) objects++;
  EXPECT_GT(objects, size_t{10000000});
  EXPECT_EQ(tazu_reader_errors(r), 0u);
  if (at_start == 0) GTEST_SKIP() << "no /proc/self/statm";
  // Alone (as ctest runs it) the whole resident set stays under 64 MB; after
  // other tests in the same process, its growth does.
  EXPECT_LT(most - at_start, size_t{64} * 1024)
      << "resident set " << at_start << " KiB, then up to " << most << " KiB";
  if (at_start < 16 * 1024) {
    EXPECT_LT(most, size_t{64} * 1024);
  }
}

}  // namespace

namespace {

// A long token cut across many pieces, then small objects: the reader gives
// the long token's memory back once it is read.
TEST(stream, a_long_token_across_pieces_then_small_objects) {
  std::string big = "\"" + std::string(8u << 20, 'x') + "\" (a b) sym";
  tazu_reader *r = tazu_reader_new();
  for (size_t at = 0; at < big.size(); at += 4096)
    tazu_reader_feed(r, big.data() + at, std::min<size_t>(4096, big.size() - at));
  tazu_reader_end(r);
  object *o;
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(strlen(cstring(o)), size_t{8} << 20);
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(std::string(tazu_write(o)), "(a b)");
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(std::string(tazu_write(o)), "sym");
  EXPECT_EQ(tazu_reader_errors(r), 0u);
}

}  // namespace
