// tests/places_test.cc - where the objects read stood: tazu_read_places and
// tazu_place for every kind of element (atoms, lists, quoted forms, NILs,
// lists left open), lines and columns over CR LF, multi-line strings and a
// byte order mark; the same objects and messages as read_list_from_string;
// what has no place; the streaming reader's places, split anywhere and with
// NUL bytes, against the whole text's; and on the real files, that every
// object's text reads back as the object and its lines and columns agree
// with its offsets.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/builders.h"
#include "support/capture.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

// Every object of a read in pre-order (a list before its elements), NIL
// elements and the heads of quoted forms included.
std::vector<object *> pre_order(object *all) {
  std::vector<object *> out, stack, items;
  for (object *l = all; consp(l) == T; l = cdr(l)) items.push_back(car(l));
  stack.assign(items.rbegin(), items.rend());
  while (!stack.empty()) {
    object *o = stack.back();
    stack.pop_back();
    out.push_back(o);
    if (consp(o) != T) continue;
    items.clear();
    for (object *l = o; consp(l) == T; l = cdr(l)) items.push_back(car(l));
    stack.insert(stack.end(), items.rbegin(), items.rend());
  }
  return out;
}

// The text of each object's place, "-" for none.
std::vector<std::string> place_texts(const char *text) {
  tazu_places *places = nullptr;
  object *all = tazu_read_places(text, &places);
  EXPECT_NE(places, nullptr);
  std::vector<std::string> out;
  for (object *o : pre_order(all)) {
    tazu_position s, e;
    if (tazu_place(places, o, &s, &e) == 1)
      out.push_back(std::string(text + s.offset, e.offset - s.offset));
    else
      out.push_back("-");
  }
  return out;
}

std::string position(const tazu_position &p) {
  return std::to_string(p.offset) + "@" + std::to_string(p.line) + ":" + std::to_string(p.column);
}

void quiet(const char *, const tazu_position *, void *) {}

}  // namespace

TEST(places, each_kind_of_element_has_the_span_of_its_text) {
  tazu_init();
  struct {
    const char *text;
    std::vector<std::string> places;
  } cases[] = {
      {"(a \"b\\\"c\" 12)", {"(a \"b\\\"c\" 12)", "a", "\"b\\\"c\"", "12"}},
      {"  (x 1.27 -5 007 \"\")  ", {"(x 1.27 -5 007 \"\")", "x", "1.27", "-5", "007", "\"\""}},
      {"'x", {"'x", "-", "x"}},
      {"''x", {"''x", "-", "'x", "-", "x"}},
      // A quoted form takes the rest of its list, and its list's ")".
      {"(a 'b c)", {"(a 'b c)", "a", "'b c", "-", "b", "c"}},
      {"(a ')", {"(a ')", "a", "'", "-"}},
      {"(f '(x y))", {"(f '(x y))", "f", "'(x y)", "-", "(x y)", "x", "y"}},
      // At top level a ")" that closes nothing ends it.
      {"'a b) c", {"'a b", "-", "a", "b", "c"}},
      {"(a () (\n) b)", {"(a () (\n) b)", "a", "-", "-", "b"}},
      {"(a ; c)\n b)", {"(a ; c)\n b)", "a", "b"}},
      // Left open: up to its last token.
      {"(a (b c", {"(a (b c", "a", "(b c", "b", "c"}},
      {"(a (b) ", {"(a (b)", "a", "(b)", "b"}},
      {"(s \"x;y\" \"two\nlines\")",
       {"(s \"x;y\" \"two\nlines\")", "s", "\"x;y\"", "\"two\nlines\""}},
      // Dropped NILs are no objects; a NIL kept last has no place.
      {"() a () (b)", {"a", "(b)", "b"}},
      {"a ()", {"a", "-"}},
      {"a )", {"a", "-"}},
      {"x\\y \\z", {"x\\y", "z"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    errors_of([&] { got = place_texts(c.text); });
    EXPECT_EQ(got, c.places);
  }
}

TEST(places, lines_and_columns_count_bytes_from_one) {
  tazu_init();
  const char *text = "\xEF\xBB\xBF(a\r\n \"x\ny\" b)\n\t'c";
  tazu_places *places;
  object *all = tazu_read_places(text, &places);
  ASSERT_NE(places, nullptr);
  object *list = car(all);
  struct {
    object *o;
    const char *start, *end;
  } cases[] = {
      {list, "3@1:4", "16@3:6"},           {car(list), "4@1:5", "5@1:6"},
      {car(cdr(list)), "8@2:2", "13@3:3"}, {car(cdr(cdr(list))), "14@3:4", "15@3:5"},
      {car(cdr(all)), "18@4:2", "20@4:4"},
  };
  for (const auto &c : cases) {
    tazu_position s, e;
    ASSERT_EQ(tazu_place(places, c.o, &s, &e), 1) << tazu_write(c.o);
    EXPECT_EQ(position(s), c.start) << tazu_write(c.o);
    EXPECT_EQ(position(e), c.end) << tazu_write(c.o);
  }
  // A null start or end is skipped.
  tazu_position e{};
  EXPECT_EQ(tazu_place(places, list, nullptr, &e), 1);
  EXPECT_EQ(position(e), "16@3:6");
  EXPECT_EQ(tazu_place(places, list, nullptr, nullptr), 1);
}

TEST(places, reads_as_read_list_from_string_does) {
  tazu_init();
  const char *texts[] = {"(a \"b c\" 12) x ; c\n(d (e) 'f g)",
                         ") (a \"x;y\"\n\"open",
                         "(a (b c)\r\n\t(d",
                         "() () ()",
                         "",
                         "  ; only a comment",
                         "\xEF\xBB\xBF(bom)"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    object *plain = nullptr;
    std::string plain_err = errors_of([&] { plain = read_list_from_string(text); });
    tazu_places *places = nullptr;
    object *placed = nullptr;
    std::string placed_err = errors_of([&] { placed = tazu_read_places(text, &places); });
    EXPECT_EQ(placed_err, plain_err);
    EXPECT_EQ(tazu_tree_equal(placed, plain), T);
    EXPECT_EQ(text == nullptr || places != nullptr, true);
    EXPECT_EQ(objtype(placed), objtype(plain));
  }
  // Without a table it is read_list_from_string.
  EXPECT_EQ(tazu_tree_equal(tazu_read_places("(a b)", nullptr), read_list_from_string("(a b)")), T);
}

TEST(places, what_a_read_did_not_make_has_no_place) {
  tazu_init();
  tazu_places *places = reinterpret_cast<tazu_places *>(1);
  EXPECT_EQ(tazu_read_places(nullptr, &places), NIL);
  EXPECT_EQ(places, nullptr);
  // An empty text gives an empty table.
  EXPECT_EQ(tazu_read_places("", &places), NIL);
  ASSERT_NE(places, nullptr);
  EXPECT_EQ(tazu_place(places, sym("a"), nullptr, nullptr), 0);

  object *all = tazu_read_places("(a 'b)", &places);
  object *list = car(all);
  tazu_position s{7, 7, 7};
  EXPECT_EQ(tazu_place(places, cdr(list), &s, nullptr), 0);            // a cons inside a list
  EXPECT_EQ(position(s), "7@7:7");                                     // nothing stored
  EXPECT_EQ(tazu_place(places, car(car(cdr(list))), &s, nullptr), 0);  // the symbol quote
  EXPECT_EQ(tazu_place(places, NIL, &s, nullptr), 0);
  EXPECT_EQ(tazu_place(places, all, &s, nullptr), 0);  // the list of top-level objects
  EXPECT_EQ(tazu_place(places, read_from_string("(a 'b)"), &s, nullptr), 0);
  EXPECT_EQ(tazu_place(nullptr, list, &s, nullptr), 0);
  EXPECT_EQ(tazu_place(places, list, &s, nullptr), 1);
}

// ---- the streaming reader ----

namespace {

// The place of each object a stream gives out, fed in pieces of the given
// sizes (cycling), "-" where it has none.
std::vector<std::string> stream_places(const std::string &text, const std::vector<size_t> &sizes) {
  std::vector<std::string> out;
  tazu_reader *r = tazu_reader_new();
  auto drain = [&] {
    object *o;
    while (tazu_reader_next(r, &o) == 1) {
      tazu_position s, e;
      out.push_back(tazu_reader_place(r, &s, &e) ? position(s) + "-" + position(e) : "-");
    }
  };
  for (size_t at = 0, k = 0; at < text.size(); k++) {
    size_t n = std::min(sizes[k % sizes.size()], text.size() - at);
    tazu_reader_feed(r, text.data() + at, n);
    at += n;
    drain();
  }
  tazu_reader_end(r);
  drain();
  return out;
}

std::vector<std::string> whole_places(const char *text) {
  std::vector<std::string> out;
  tazu_places *places;
  object *all = tazu_read_places(text, &places);
  for (object *l = all; consp(l) == T; l = cdr(l)) {
    tazu_position s, e;
    out.push_back(tazu_place(places, car(l), &s, &e) ? position(s) + "-" + position(e) : "-");
  }
  return out;
}

}  // namespace

TEST(places, a_stream_places_its_objects_as_the_whole_text_does) {
  tazu_init();
  tazu_set_message_handler(quiet, nullptr);
  const char *texts[] = {
      "(a \"b c\" 12) x ; c\n(d (e) 'f g)",
      "'a b) c \"two\nlines\" d",
      "word",
      "(a (b c)\r\n\t(d",
      "() a () b ()",
      "\xEF\xBB\xBF(bom) \"s\"",
      ") (x)",
      "'q",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    std::vector<std::string> whole = whole_places(text);
    std::string t(text);
    for (size_t cut = 0; cut <= t.size(); cut++)
      EXPECT_EQ(stream_places(t, {cut == 0 ? t.size() + 1 : cut, t.size()}), whole) << cut;
    EXPECT_EQ(stream_places(t, {1}), whole);
  }
  tazu_set_message_handler(nullptr, nullptr);
}

TEST(places, a_stream_counts_nul_bytes_inside_an_object) {
  tazu_init();
  tazu_set_message_handler(quiet, nullptr);
  std::string text("ab\0cd \"x\0\ny\"\n(p\0q)", 18);
  std::vector<std::string> expected = {"0@1:1-5@1:6", "6@1:7-12@2:3", "13@3:1-18@3:6"};
  EXPECT_EQ(stream_places(text, {text.size()}), expected);
  EXPECT_EQ(stream_places(text, {1}), expected);
  EXPECT_EQ(stream_places(text, {2, 3}), expected);
  tazu_set_message_handler(nullptr, nullptr);
}

TEST(places, a_stream_has_no_place_before_its_first_object_nor_for_nil) {
  tazu_init();
  EXPECT_EQ(tazu_reader_place(nullptr, nullptr, nullptr), 0);
  tazu_reader *r = tazu_reader_new();
  EXPECT_EQ(tazu_reader_place(r, nullptr, nullptr), 0);
  tazu_reader_feed(r, "(a) ()", 6);
  object *o;
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  tazu_position s{}, e{};
  EXPECT_EQ(tazu_reader_place(r, &s, &e), 1);
  EXPECT_EQ(position(s) + " " + position(e), "0@1:1 3@1:4");
  tazu_reader_end(r);
  ASSERT_EQ(tazu_reader_next(r, &o), 1);
  EXPECT_EQ(o, NIL);
  EXPECT_EQ(tazu_reader_place(r, &s, &e), 0);
}

// ---- real files ----

namespace {

struct real_check {
  size_t files = 0, objects = 0, faults = 0;
  void fault(const std::string &file, const std::string &what) {
    if (faults++ < 10) ADD_FAILURE() << file << ": " << what;
  }
};

// The line and column of offset, counted here from the text itself.
tazu_position counted(const std::vector<size_t> &line_starts, size_t offset) {
  size_t line =
      std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin();
  return tazu_position{offset, line, offset - line_starts[line - 1] + 1};
}

bool same_position(const tazu_position &a, const tazu_position &b) {
  return a.offset == b.offset && a.line == b.line && a.column == b.column;
}

// Whether list o, placed up to end, ends in a ")" of its own: not a quoted
// form, nor a list left open, which ends with its last element.
bool closed(const tazu_places *places, object *o, const tazu_position &end) {
  object *last = o;
  while (consp(cdr(last)) == T) last = cdr(last);
  tazu_position e;
  return tazu_place(places, car(last), nullptr, &e) == 1 && e.offset < end.offset;
}

// Lists longer than this are checked through their elements: each
// element's place lies inside the list's, in order, after its "(" (or its
// quote mark), so that the time stays in proportion to the text.
constexpr size_t reread_limit = 512;

void check_file(real_check &r, const std::string &file, const std::string &bytes,
                std::mt19937 &rng) {
  const char *text = bytes.c_str();
  tazu_places *places = nullptr;
  object *all = tazu_read_places(text, &places);
  if (places == nullptr) return r.fault(file, "no table");
  std::vector<size_t> line_starts{0};
  for (size_t i = 0; i < bytes.size(); i++)
    if (bytes[i] == '\n') line_starts.push_back(i + 1);
  // The texts of the objects that end where they end (atoms, lists closed
  // by their ")"), one a line, read back at once.
  std::string batch;
  std::vector<object *> batched;
  std::vector<tazu_position> batched_at;
  auto read_back = [&](object *o, const tazu_position &s, const std::string &inner,
                       bool first_only) {
    object *back = read_list_from_string(inner.c_str());
    if (consp(back) != T || (cdr(back) != NIL && !first_only) || tazu_tree_equal(car(back), o) != T)
      r.fault(file,
              "the text at " + position(s) + " reads as another tree: " + inner.substr(0, 80));
  };
  for (object *o : pre_order(all)) {
    tazu_position s, e;
    if (tazu_place(places, o, &s, &e) != 1) {
      if (o != NIL && !(symbolp(o) == T && strcmp(symbol_string(o), "quote") == 0))
        r.fault(file, "no place for " + std::string(tazu_write(o)).substr(0, 80));
      continue;
    }
    r.objects++;
    if (!same_position(counted(line_starts, s.offset), s) ||
        !same_position(counted(line_starts, e.offset), e))
      r.fault(file, "lines and columns " + position(s) + "-" + position(e) +
                        " do not agree with the offsets");
    bool list = consp(o) == T;
    if (list && e.offset - s.offset > reread_limit) {
      size_t at = s.offset + 1;
      for (object *l = o; consp(l) == T; l = cdr(l)) {
        tazu_position cs, ce;
        if (tazu_place(places, car(l), &cs, &ce) != 1) continue;
        if (cs.offset < at || ce.offset > e.offset)
          r.fault(file, "an element of the list at " + position(s) + " lies outside it");
        at = ce.offset;
      }
      if (text[s.offset] != '(' && text[s.offset] != '\'')
        r.fault(file, "the list at " + position(s) + " does not begin with ( or '");
      continue;
    }
    std::string inner(text + s.offset, e.offset - s.offset);
    char last = text[e.offset - 1];
    if (text[e.offset] == '"' && last != '"' && last != ')') {
      // A word that a double quote ends reads with its escapes resolved, as
      // it does only before a double quote: its text is read with that
      // quote (and an empty string after it).  A list or quoted form that
      // ends in such a word, at the end of a text whose last string is left
      // open, is not read again.
      if (!list) read_back(o, s, inner + "\"\"", true);
    } else if (list && !closed(places, o, e)) {
      read_back(o, s, inner, false);  // it would take the next line's object into itself
    } else {
      batch += inner;
      batch += '\n';
      batched.push_back(o);
      batched_at.push_back(s);
    }
  }
  object *back = read_list_from_string(batch.c_str());
  for (size_t k = 0; k < batched.size(); k++, back = cdr(back)) {
    if (consp(back) != T || tazu_tree_equal(car(back), batched[k]) != T) {
      r.fault(file, "the text at " + position(batched_at[k]) + " reads as another tree");
      break;
    }
  }
  // The streaming reader, in random pieces, places the top-level objects alike.
  std::vector<size_t> sizes;
  for (int k = 0; k < 16; k++) sizes.push_back(1 + rng() % 8192);
  if (stream_places(bytes, sizes) != whole_places(text))
    r.fault(file, "the streaming reader places the top-level objects elsewhere");
}

void sweep(real_set set) {
  std::vector<std::string> files = real_files(set);
  if (files.empty())
    GTEST_SKIP() << real_set_name(set) << ": " << real_set_package(set) << " not installed";
  tazu_init();
  tazu_set_message_handler(quiet, nullptr);
  real_check r;
  std::mt19937 rng(20);
  std::string bytes;
  for (const std::string &file : files) {
    if (!load_real_file(file, bytes)) {
      r.fault(file, "cannot be loaded");
      continue;
    }
    r.files++;
    check_file(r, file, bytes, rng);
  }
  tazu_set_message_handler(nullptr, nullptr);
  printf("%s: %zu files, %zu objects placed, %zu faults\n", real_set_name(set), r.files, r.objects,
         r.faults);
  EXPECT_EQ(r.faults, 0u);
}

}  // namespace

TEST(places, size_every_object_of_the_kicad_symbols_reads_back_from_its_place) {
  sweep(real_set::kicad_sym);
}
TEST(places, size_every_object_of_the_kicad_footprints_reads_back_from_its_place) {
  sweep(real_set::kicad_mod);
}
TEST(places, size_every_object_of_the_emacs_lisp_sources_reads_back_from_its_place) {
  sweep(real_set::elisp);
}
