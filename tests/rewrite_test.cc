// tests/rewrite_test.cc - tazu_rewrite: nothing changed gives the original
// byte for byte; a changed atom changes its bytes only; deletions take the
// blanks before them; insertions copy the blanks and indentation of their
// neighbours; moves keep their bytes; words never join; quoted forms and
// lists left open; the top level; messages, a null original and objects
// that are no list.  On the real files: every file unchanged (and its
// byte order mark, CR LF and tab variant), random single edits that change
// exactly the bytes the rules give, and many edits at once that read back.
// Deep and long structures on a small stack.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/builders.h"
#include "support/capture.h"
#include "support/real_files.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

std::string rewrite(const char *original, object *objects) {
  return text(tazu_rewrite(original, objects));
}

// The rewrite of original over the objects new_text reads as; it must read
// back as them.
std::string rewrite_to(const char *original, const char *new_text) {
  object *objects = read_list_from_string(new_text);
  std::string out;
  errors_of([&] { out = rewrite(original, objects); });
  EXPECT_EQ(tazu_tree_equal(read_list_from_string(out.c_str()), objects), T)
      << "does not read back: " << out;
  return out;
}

void quiet(const char *, const tazu_position *, void *) {}

}  // namespace

TEST(rewrite, nothing_changed_nothing_moves) {
  tazu_init();
  const char *texts[] = {
      "(a b c)",
      "  ; leading comment\n(lib (version 20211014)  ; trailing\n\t(at 12.70 1e3 -0))\n\n; end",
      "(a\r\n\t(b \"x\\\"y\\\\z\")\r\n)\r\n",
      "\xEF\xBB\xBF(bom \"s\")\n",
      "(n 007 +5 1.0 \"a;b\")",
      "'a b) (c 'd e)",
      "(left (open",
      ") stray",
      "() () x ()",
      "",
      "  ; only a comment",
  };
  tazu_set_message_handler(quiet, nullptr);
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(rewrite(t, read_list_from_string(t)), t);
    EXPECT_EQ(rewrite(t, copy_tree(read_list_from_string(t))), t);
  }
  tazu_set_message_handler(nullptr, nullptr);
}

TEST(rewrite, each_rule_gives_its_bytes) {
  tazu_init();
  struct {
    const char *what, *original, *objects, *expected;
  } cases[] = {
      // A changed atom.
      {"changed atom", "(a  b  c) ; x", "(a B c)", "(a  B  c) ; x"},
      {"changed atom keeps the others' spellings", "(a \"x\\\"y\" 12.70 b)",
       "(a \"x\\\"y\" 12.70 c)", "(a \"x\\\"y\" 12.70 c)"},
      {"changed string in the written form", "(a b)", "(a \"q\\\"uote\")", "(a \"q\\\"uote\")"},
      {"list paired with an atom", "(a (b c) d)", "(a X d)", "(a X d)"},
      {"atom paired with a list", "(a b d)", "(a (x y) d)", "(a (x y) d)"},
      {"paired lists are counterparts", "(x\n  (y  z)\n  w)", "(x (y z 1) w)",
       "(x\n  (y  z  1)\n  w)"},
      // Deletions.
      {"deleted middle", "(a b c)", "(a c)", "(a c)"},
      {"deleted first", "(a b c)", "(b c)", "( b c)"},
      {"deleted last line", "(a\n  b\n  c)", "(a b)", "(a\n  b)"},
      {"deleted after a comment", "(a ; c\n  b)", "(a)", "(a ; c\n)"},
      {"deleted list goes with its comments", "(a (b ; c\n) d)", "(a d)", "(a d)"},
      // Insertions.
      {"inserted last", "(a b c)", "(a b c d)", "(a b c d)"},
      {"inserted after the first", "(a b)", "(a X b)", "(a X b)"},
      {"inserted first", "(a b c)", "(X a b c)", "(X a b c)"},
      {"inserted first copies the second's blanks", "(a\n  b\n  c)", "(X a b c)",
       "(X\n  a\n  b\n  c)"},
      {"inserted after a line", "(a\n  b\n  c)", "(a b X c)", "(a\n  b\n  X\n  c)"},
      {"inserted copies a comment's line end", "(a ; c\n  b)", "(a b c)", "(a ; c\n  b\n  c)"},
      {"inserted one after another", "(a\n\tb)", "(a b X Y)", "(a\n\tb\n\tX\n\tY)"},
      {"inserted first twice", "(a b)", "(X Y a b)", "(X Y a b)"},
      {"inserted long element indented as its neighbour", "(lib\n\t(sym a)\n\t(sym b))",
       "(lib (sym a) (sym b) (sym c (pin 1 (at 0 0) (length 2.54)) (pin 2 (at 0 1) (length 2.54)) "
       "(pin 3 (at 0 2) (length 2.54)) (pin 4)))",
       "(lib\n\t(sym a)\n\t(sym b)\n\t(sym c\n\t  (pin 1 (at 0 0) (length 2.54))\n\t  (pin 2 (at 0 "
       "1) (length 2.54))\n\t  (pin 3 (at 0 2) (length 2.54))\n\t  (pin 4)))"},
      {"indented by spaces where the line holds more", "(a (b\n     c) d)",
       "(a (b c (e 111111111111111111111111111111111111111111 "
       "222222222222222222222222222222222222222"
       " 33333333333333333333)) d)",
       "(a (b\n     c\n     (e 111111111111111111111111111111111111111111 "
       "222222222222222222222222222222222222222\n       33333333333333333333)) d)"},
      // Moves.
      {"moved element keeps its layout", "(a\n  (b\n   c)\n  d)", "(a d (b c))",
       "(a\n  d\n  (b\n   c))"},
      {"swapped neighbours", "(x A B)", "(x B A)", "(x B A)"},
      {"swapped lines", "(x\n  (A 1)\n  (B 2))", "(x (B 2) (A 1))", "(x\n  (B 2)\n  (A 1))"},
      // Words never join.
      {"changed string between words", "(a\"s\"b)", "(a t b)", "(a t b)"},
      {"deleted string between words", "(a\"s\"b)", "(a b)", "(a b)"},
      {"word ending in a backslash before a string", "(x \"a\"\"b\")", "(x c\\ \"b\")",
       "(x c\\ \"b\")"},
      {"quote mark after a new word", "(x \"a\"'b)", "(x c 'b)", "(x c 'b)"},
      {"string after a word that holds a backslash", "(a\\b z\"s\")", "(a\\b \"s\")",
       "(a\\b \"s\")"},
      {"word a string no longer follows", "(x a\\b\"s\" y)", "(x ab y)", "(x ab y)"},
      {"word a new string follows", "(x a\\b\"s\" y)", "(x ab \"t\" y)", "(x a\\b\"t\" y)"},
      {"number a string no longer follows", "(x 12\\\"s\" y)", "(x 12 y)", "(x 12 y)"},
      // NILs the read dropped.
      {"a dropped NIL that would come last goes", "(a) () (b)", "(a)", "(a) "},
      {"what a dropped NIL kept apart does not join", "b'()\\z", "b'", "b' \\"},
      {"inserted first after a dropped NIL on two lines", "(\n) a", "x a", "(\n)\nx\n a"},
      // Quoted forms.
      {"changed in a quoted form", "(a 'b)", "(a 'c)", "(a 'c)"},
      {"inserted in a quoted form", "(a 'b c)", "(a 'b c d)", "(a 'b c d)"},
      {"inserted after the quote mark", "(a 'b)", "(a (quote X b))", "(a ' X b)"},
      {"inserted after a quoted form", "(a 'b)", "(a (quote b) c)", "(a (quote b) c)"},
      {"quoted form loses its head", "(a 'b)", "(a (qu b))", "(a (qu b))"},
      {"top-level quoted form ended by a paren", "'a b) c", "(quote a b) X c", "'a b) X c"},
      {"top-level quoted form at the end", "x 'a b", "x (quote a b) c", "x (quote a b) c"},
      {"deleted top-level quoted form and its paren", "'a b) c", "c", " c"},
      // Lists left open.
      {"inserted in a list left open", "(a (b", "(a (b c))", "(a (b c"},
      {"inserted after a list left open", "(a (b", "(a (b) c)", "(a (b) c"},
      {"inserted after a ( left open", "(lib\n\t(", "(lib () new)", "(lib\n\t()\n\tnew"},
      // The top level.
      {"inserted before the first object", "; hdr\n(a)\n(b)\n", "(z) (a) (b)",
       "; hdr\n(z)\n(a)\n(b)\n"},
      {"inserted before the first object, indented", "  (a)", "z (a)", "z\n  (a)"},
      {"inserted last at top level", "; hdr\n(a)\n(b)\n", "(a) (b) (z)", "; hdr\n(a)\n(b)\n(z)\n"},
      {"inserted after the only object", "(a)", "(a) z", "(a)\nz"},
      {"after a byte order mark", "\xEF\xBB\xBF(a)", "z (a)", "\xEF\xBB\xBFz\n(a)"},
      {"a word that begins with a byte order mark never begins the text",
       "(a)\xEF\xBB\xBF"
       "b",
       " \xEF\xBB\xBF"
       "b",
       " \xEF\xBB\xBF"
       "b"},
      {"CR LF line ends", "(a)\r\n(b)\r\n", "(a) (b) (c)", "(a)\r\n(b)\r\n(c)\r\n"},
      {"CR LF before the first", "(a)\r\n", "z (a)", "z\r\n(a)\r\n"},
      {"into an empty text", "", "(a) b", "(a)\nb\n"},
      {"after a comment with no line end", "; only", "(a)", "; only\n(a)\n"},
      {"before a string left open", "; c\n\"open", "(a)", "; c\n(a)\n\"open"},
      {"deleted top-level objects", "; c\n(a)\n(b)\n", "", "; c\n\n"},
      {"NIL elements", "(a () b)", "(a () c)", "(a () c)"},
      {"NIL paired with a list", "(a () b)", "(a (x) b)", "(a (x) b)"},
      {"empty cons", "(a b)", "(())", "(())"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rewrite_to(c.original, c.objects), c.expected);
  }
}

TEST(rewrite, inserted_lines_end_as_the_file_lines_do) {
  tazu_init();
  object *objects = read_list_from_string(
      "(lib (sym a) (sym c (pin 1 (at 0 0) (length 2.54)) (pin 2 (at 0 1) (length 2.54)) "
      "(pin 3 (at 0 2) (length 2.54)) (pin 4)))");
  EXPECT_EQ(
      rewrite("(lib\r\n  (sym a))\r\n", objects),
      "(lib\r\n  (sym a)\r\n  (sym c\r\n    (pin 1 (at 0 0) (length 2.54))\r\n    (pin 2 (at 0 "
      "1) (length 2.54))\r\n    (pin 3 (at 0 2) (length 2.54))\r\n    (pin 4)))\r\n");
}

TEST(rewrite, an_original_with_messages_is_rewritten_from_what_it_reads) {
  tazu_init();
  object *objects = read_list_from_string("(a \"x\") (b)");
  std::string out;
  std::string err = errors_of([&] { out = rewrite(") (a \"x\"\n\"open", objects); });
  EXPECT_EQ(err,
            "Parse error: final string delimiter missing\nToo many closing parens\n"
            "Parse error: final closing paren missing\n");
  // The list left open is no longer last: it is written with its paren.
  EXPECT_EQ(out, ") (a \"x\") (b)\n\"open");
}

TEST(rewrite, a_null_original_writes_each_object_on_a_line) {
  tazu_init();
  EXPECT_EQ(rewrite(nullptr, read_list_from_string("(a \"b c\") x ()")), "(a \"b c\")\nx\n()\n");
  EXPECT_EQ(rewrite(nullptr, NIL), "");
  EXPECT_EQ(rewrite(nullptr, sym("lone")), "lone\n");
}

TEST(rewrite, objects_that_are_no_proper_list) {
  tazu_init();
  EXPECT_EQ(rewrite("(a) (b)", NIL), "");
  EXPECT_EQ(rewrite("(a) (b)", sym("x")), "x");  // the one object
  // A dotted tail is one more object; a circular list is taken once around.
  EXPECT_EQ(rewrite("(a) (b)", dotted(L(L(sym("a"))), sym("t"))), "(a) t");
  object *ring = L(L(sym("a")), L(sym("b")));
  setcdr(cdr(ring), ring);
  EXPECT_EQ(rewrite("(a) (b)", ring), "(a) (b)");
  // What tazu_write cannot carry is written as it writes it.
  object *inner = L(sym("p"), sym("q"));
  setcdr(cdr(inner), inner);
  EXPECT_EQ(rewrite("(a (p q))", L(L(sym("a"), inner))), "(a (p q . #<CYCLE>))");
  object *self = L(sym("s"), NIL);
  setcar(cdr(self), self);
  EXPECT_EQ(rewrite("(a b)", L(L(sym("a"), self))), "(a (s #<CYCLE>))");
  EXPECT_EQ(rewrite("(a b)", L(dotted(L(sym("a"), sym("b")), sym("c")))), "(a b . c)");
}

// ---- real files ----

namespace {

// An element of a read: the cell that holds it, in the list it is in.
struct slot {
  object *list;  // the list's first cell (the list of top-level objects at top level)
  object *cell;
  size_t index;
  size_t length;  // of the list
  bool top;
};

std::vector<slot> slots_of(object *all) {
  std::vector<slot> out;
  struct pending {
    object *list;
    bool top;
  };
  std::vector<pending> todo{{all, true}};
  // Pre-order: a list's slot before its elements' slots.
  std::vector<slot> stack;
  auto push_list = [&](object *list, bool top) {
    size_t n = 0;
    for (object *c = list; consp(c) == T; c = cdr(c)) n++;
    std::vector<slot> kids;
    size_t i = 0;
    for (object *c = list; consp(c) == T; c = cdr(c), i++) kids.push_back(slot{list, c, i, n, top});
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  };
  push_list(all, true);
  while (!stack.empty()) {
    slot s = stack.back();
    stack.pop_back();
    out.push_back(s);
    if (consp(car(s.cell)) == T) push_list(car(s.cell), false);
  }
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool joins(char c) {
  return c != '\0' && !is_blank(c) && c != '(' && c != ')' && c != '"' && c != ';';
}

struct place {
  size_t start = 0, end = 0;
  bool known = false;
};

// The text of a file with its places, its elements in pre-order, and the
// elements of each list.
struct layout {
  std::string text;
  tazu_places *places = nullptr;
  std::vector<slot> original;
  std::unordered_map<object *, std::vector<size_t>> elements;  // by list

  explicit layout(const std::string &t) : text(t) {
    object *all = tazu_read_places(text.c_str(), &places);
    original = slots_of(all);
    for (size_t k = 0; k < original.size(); k++) elements[original[k].list].push_back(k);
  }
  place at(size_t k) const {
    tazu_position s, e;
    place p;
    if (tazu_place(places, car(original[k].cell), &s, &e) == 1) p = place{s.offset, e.offset, true};
    return p;
  }
  // The slot of the element at index i of the list whose element k is.
  size_t sibling(size_t k, size_t i) const { return elements.at(original[k].list)[i]; }
  // Where the blanks just before offset begin.
  size_t blanks_before(size_t at) const {
    while (at > 0 && is_blank(text[at - 1])) at--;
    return at;
  }
  // A list that ends in a ")" of its own (not a quoted form, not left open).
  bool closed(size_t k) const {
    object *o = car(original[k].cell);
    if (consp(o) != T) return true;
    place p = at(k);
    object *last = o;
    while (consp(cdr(last)) == T) last = cdr(last);
    tazu_position e;
    return p.known && text[p.start] == '(' && tazu_place(places, car(last), nullptr, &e) == 1 &&
           e.offset < p.end;
  }
};

// A fresh read of the text to edit, slot for slot with the layout's.
struct edit_case {
  const layout &l;
  object *objects;
  std::vector<slot> edited;
  explicit edit_case(const layout &lay)
      : l(lay), objects(read_list_from_string(lay.text.c_str())), edited(slots_of(objects)) {}
};

// Indentation of later lines of an inserted element: the blanks that begin
// the neighbour's line, or as many spaces as its column less one.
std::string indent_of(const std::string &text, size_t start) {
  size_t from = start;
  while (from > 0 && text[from - 1] != '\n') from--;
  std::string before = text.substr(from, start - from);
  bool blank = std::all_of(before.begin(), before.end(), is_blank);
  return blank ? before : std::string(before.size(), ' ');
}

std::string with_indent(const std::string &pretty, const std::string &indent) {
  std::string out;
  for (char c : pretty) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

struct edit_stats {
  size_t changed = 0, deleted = 0, inserted = 0, swapped = 0, faults = 0;
};

void expect_rewrite(edit_stats &st, const std::string &file, edit_case &c, const std::string &what,
                    const std::string &expected) {
  char *out = tazu_rewrite(c.l.text.c_str(), c.objects);
  bool ok = out != nullptr && expected == out &&
            tazu_tree_equal(read_list_from_string(out), c.objects) == T;
  if (!ok && st.faults++ < 5) {
    std::string got = text(out);
    size_t d = 0;
    while (d < got.size() && d < expected.size() && got[d] == expected[d]) d++;
    ADD_FAILURE() << file << ": " << what << ": differs at byte " << d << ": got "
                  << got.substr(d > 40 ? d - 40 : 0, 120) << "\nexpected "
                  << expected.substr(d > 40 ? d - 40 : 0, 120);
  }
}

// One edit of each kind at random places of text.
void edit_once(edit_stats &st, const std::string &file, const layout &lay, std::mt19937 &rng) {
  const std::string &text = lay.text;
  {  // a changed atom, between blanks or parens
    edit_case c(lay);
    for (int tries = 0; tries < 50; tries++) {
      size_t k = rng() % lay.original.size();
      place p = lay.at(k);
      object *o = car(lay.original[k].cell);
      if (!p.known || consp(o) == T || p.start == 0) continue;
      char before = text[p.start - 1], after = text[p.end];
      if (joins(before) || joins(after) || before == '\'') continue;
      object *value = (rng() % 2) ? make_symbol("edited-atom") : make_string("edited \"value\"");
      setcar(c.edited[k].cell, value);
      std::string expected = text.substr(0, p.start) + tazu_write(value) + text.substr(p.end);
      expect_rewrite(st, file, c, "changed atom at " + std::to_string(p.start), expected);
      st.changed++;
      break;
    }
  }
  {  // a deleted element, from a list of two or more
    edit_case c(lay);
    for (int tries = 0; tries < 50; tries++) {
      size_t k = rng() % lay.original.size();
      const slot &s = lay.original[k];
      place p = lay.at(k);
      if (!p.known || s.length < 2 || s.top) continue;
      if (text[p.start] == '\'' && !lay.closed(k)) continue;
      size_t from = lay.blanks_before(p.start);
      if (from == p.start && joins(text[p.start - 1]) && joins(text[p.end])) continue;
      // The blanks stop at a comment's line end: leave such places out.
      size_t line = from;
      while (line > 0 && text[line - 1] != '\n') line--;
      if (text.substr(from, p.start - from).find('\n') != std::string::npos &&
          text.substr(line, from - line).find(';') != std::string::npos)
        continue;
      slot &e = c.edited[k];
      if (e.index == 0) {
        setcar(e.list, car(cdr(e.list)));
        setcdr(e.list, cdr(cdr(e.list)));
      } else {
        object *prev = e.list;
        for (size_t i = 1; i < e.index; i++) prev = cdr(prev);
        setcdr(prev, cdr(e.cell));
      }
      std::string expected = text.substr(0, from) + text.substr(p.end);
      expect_rewrite(st, file, c, "deleted element at " + std::to_string(p.start), expected);
      st.deleted++;
      break;
    }
  }
  {  // an inserted element: a symbol, or a list that takes several lines
    edit_case c(lay);
    for (int tries = 0; tries < 50; tries++) {
      size_t k = rng() % lay.original.size();
      const slot &s = lay.original[k];
      object *list = car(s.cell);
      place lp = lay.at(k);
      if (!lp.known || consp(list) != T || !lay.closed(k)) continue;
      size_t n = 0;
      for (object *l = list; consp(l) == T; l = cdr(l)) n++;
      size_t first = k + 1;  // the list's elements follow it in pre-order
      size_t i = rng() % (n + 1);
      size_t prev = i == 0 ? 0 : lay.sibling(first, i - 1),
             next = i < n ? lay.sibling(first, i) : 0;
      place pp = i == 0 ? place{} : lay.at(prev), np = i < n ? lay.at(next) : place{};
      if ((i > 0 && (!pp.known || !lay.closed(prev))) || (i < n && !np.known)) continue;
      object *value =
          (rng() % 2)
              ? make_symbol("inserted-atom")
              : read_from_string(
                    "(inserted (pin 1 (at 0 0) (length 2.54)) (pin 2 (at 0 1) (length 2.54)) "
                    "(pin 3 (at 0 2) (length 2.54)) \"a fairly long string\")");
      std::string pretty = tazu_pretty(value, 100);
      std::string expected;
      if (i == 0) {
        size_t second = n >= 2 ? lay.sibling(first, 1) : 0;
        place sp = n >= 2 ? lay.at(second) : place{};
        if (n >= 2 && !sp.known) continue;
        std::string sep = n >= 2 ? text.substr(lay.blanks_before(sp.start),
                                               sp.start - lay.blanks_before(sp.start))
                                 : "";
        if (sep.empty()) sep = " ";
        place nb = n >= 2 ? sp : np;
        expected = text.substr(0, lp.start + 1) + with_indent(pretty, indent_of(text, nb.start)) +
                   sep + text.substr(lp.start + 1);
      } else {
        if (joins(text[pp.end])) continue;
        size_t from = lay.blanks_before(pp.start);
        std::string sep = text.substr(from, pp.start - from);
        size_t neighbour = pp.start;
        if (sep.empty() && i < n) {
          from = lay.blanks_before(np.start);
          sep = text.substr(from, np.start - from);
          if (!sep.empty()) neighbour = np.start;
        }
        if (sep.empty()) sep = " ";
        expected = text.substr(0, pp.end) + sep + with_indent(pretty, indent_of(text, neighbour)) +
                   text.substr(pp.end);
      }
      slot &e = c.edited[k];
      object *el = car(e.cell);
      if (i == 0) {
        setcdr(el, cons(car(el), cdr(el)));
        setcar(el, value);
      } else {
        object *after = el;
        for (size_t j = 1; j < i; j++) after = cdr(after);
        setcdr(after, cons(value, cdr(after)));
      }
      expect_rewrite(st, file, c,
                     "inserted element at " + std::to_string(i) + " of the list at " +
                         std::to_string(lp.start),
                     expected);
      st.inserted++;
      break;
    }
  }
  {  // two neighbours swapped, where the blanks before them are alike
    edit_case c(lay);
    for (int tries = 0; tries < 50; tries++) {
      size_t k = rng() % lay.original.size();
      const slot &s = lay.original[k];
      if (s.index == 0 || s.index + 1 >= s.length || s.top) continue;
      size_t b = lay.sibling(k, s.index + 1), p = lay.sibling(k, s.index - 1);
      place pa = lay.at(k), pb = lay.at(b), pp = lay.at(p);
      if (!pa.known || !pb.known || !pp.known || !lay.closed(k) || !lay.closed(b)) continue;
      std::string gap_a = text.substr(pp.end, pa.start - pp.end);
      std::string gap_b = text.substr(pa.end, pb.start - pa.end);
      size_t from = lay.blanks_before(pp.start);
      std::string before_p = text.substr(from, pp.start - from);
      bool p_first = s.index - 1 == 0;
      // What follows B must not join the word A may end in.
      if (joins(text[pb.end])) continue;
      if (gap_a != gap_b || gap_a.empty() || !std::all_of(gap_a.begin(), gap_a.end(), is_blank) ||
          (!p_first && before_p != gap_a))
        continue;
      if (tazu_tree_equal(car(s.cell), car(lay.original[b].cell)) == T) continue;
      slot &e = c.edited[k];
      object *x = car(e.cell);
      setcar(e.cell, car(cdr(e.cell)));
      setcar(cdr(e.cell), x);
      std::string expected = text.substr(0, pa.start) + text.substr(pb.start, pb.end - pb.start) +
                             gap_a + text.substr(pa.start, pa.end - pa.start) + text.substr(pb.end);
      expect_rewrite(st, file, c, "swapped elements at " + std::to_string(pa.start), expected);
      st.swapped++;
      break;
    }
  }
}

void edit_sweep(real_set set) {
  std::vector<std::string> texts = real_sample_texts(set, 4u << 20);
  if (texts.empty())
    GTEST_SKIP() << real_set_name(set) << ": " << real_set_package(set) << " not installed";
  tazu_init();
  tazu_set_message_handler(quiet, nullptr);
  std::mt19937 rng(2020);
  edit_stats st;
  for (size_t f = 0; f < texts.size(); f++) {
    layout lay(texts[f]);
    for (int round = 0; round < 3; round++)
      edit_once(st, std::string(real_set_name(set)) + " sample " + std::to_string(f), lay, rng);
  }
  tazu_set_message_handler(nullptr, nullptr);
  printf("%s: %zu files, %zu changed, %zu deleted, %zu inserted, %zu swapped, %zu faults\n",
         real_set_name(set), texts.size(), st.changed, st.deleted, st.inserted, st.swapped,
         st.faults);
  EXPECT_EQ(st.faults, 0u);
  EXPECT_GT(st.changed + st.deleted + st.inserted + st.swapped, 0u);
}

}  // namespace

TEST(rewrite, size_kicad_symbols_single_edits_change_exactly_their_bytes) {
  edit_sweep(real_set::kicad_sym);
}
TEST(rewrite, size_kicad_footprints_single_edits_change_exactly_their_bytes) {
  edit_sweep(real_set::kicad_mod);
}
TEST(rewrite, size_emacs_lisp_single_edits_change_exactly_their_bytes) {
  edit_sweep(real_set::elisp);
}

namespace {

// Reads back without a message, and every message's place is named.
struct message_count {
  size_t count = 0;
};
void count_message(const char *, const tazu_position *, void *data) {
  static_cast<message_count *>(data)->count++;
}

}  // namespace

TEST(rewrite, size_every_real_file_unchanged_comes_back_byte_for_byte) {
  tazu_init();
  size_t files = 0, variants = 0, left_out = 0, faults = 0;
  for (real_set set : {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp}) {
    std::vector<std::string> paths = real_files(set);
    std::string bytes;
    for (size_t i = 0; i < paths.size(); i++) {
      if (!load_real_file(paths[i], bytes)) continue;
      message_count m;
      tazu_set_message_handler(count_message, &m);
      object *objects = read_list_from_string(bytes.c_str());
      std::string out = rewrite(bytes.c_str(), objects);
      tazu_set_message_handler(nullptr, nullptr);
      if (set == real_set::elisp && m.count != 0) {  // an Emacs Lisp source with messages
        left_out++;
        continue;
      }
      files++;
      if (out != bytes && faults++ < 5) ADD_FAILURE() << paths[i] << " does not come back";
      if (set == real_set::elisp || i % 5 != 0) continue;
      std::string variant = windows_variant(bytes);
      object *again = read_list_from_string(variant.c_str());
      if (rewrite(variant.c_str(), again) != variant && faults++ < 5)
        ADD_FAILURE() << paths[i] << " with a byte order mark, CR LF and tabs does not come back";
      variants++;
    }
  }
  if (files == 0) GTEST_SKIP() << "no real files installed";
  printf("%zu files and %zu variants come back, %zu left out (messages), %zu faults\n", files,
         variants, left_out, faults);
  EXPECT_EQ(faults, 0u);
}

namespace {

// Many random edits inside the top-level objects of a file, and a few of
// its top-level objects deleted or inserted.
void many_edits(const std::string &file, const std::string &bytes, std::mt19937 &rng,
                size_t &faults) {
  const char *text = bytes.c_str();
  tazu_places *places;
  tazu_set_message_handler(quiet, nullptr);
  object *placed = tazu_read_places(text, &places);
  object *objects = read_list_from_string(text);
  tazu_set_message_handler(nullptr, nullptr);
  // Each top-level object's original text.
  std::vector<object *> tops;
  std::vector<std::string> top_texts;
  for (object *l = objects, *p = placed; consp(l) == T; l = cdr(l), p = cdr(p)) {
    tazu_position s, e;
    tops.push_back(car(l));
    top_texts.push_back(
        tazu_place(places, car(p), &s, &e) ? bytes.substr(s.offset, e.offset - s.offset) : "");
  }
  if (tops.empty()) return;
  std::vector<object *> touched;
  for (int edit = 0; edit < 40; edit++) {
    std::vector<slot> slots = slots_of(objects);
    size_t k = rng() % slots.size();
    const slot &s = slots[k];
    size_t top = k;
    while (!slots[top].top) top--;
    int kind = rng() % 4;
    if (s.top) {
      if (kind < 2 && s.length > 1) {  // a top-level object deleted
        if (s.index == 0) {
          setcar(objects, car(cdr(objects)));
          setcdr(objects, cdr(cdr(objects)));
        } else {
          object *prev = objects;
          for (size_t i = 1; i < s.index; i++) prev = cdr(prev);
          setcdr(prev, cdr(s.cell));
        }
      } else {  // one inserted after it
        setcdr(s.cell, cons(read_from_string("(new top-level \"object\")"), cdr(s.cell)));
      }
      continue;
    }
    touched.push_back(car(slots[top].cell));
    if (kind == 0 && consp(car(s.cell)) != T) {
      setcar(s.cell, make_symbol("changed"));
    } else if (kind == 1 && s.length > 1) {
      if (s.index == 0) {
        setcar(s.list, car(cdr(s.list)));
        setcdr(s.list, cdr(cdr(s.list)));
      } else {
        object *prev = s.list;
        for (size_t i = 1; i < s.index; i++) prev = cdr(prev);
        setcdr(prev, cdr(s.cell));
      }
    } else if (kind == 2) {
      setcdr(s.cell, cons(read_from_string("(inserted 1 2)"), cdr(s.cell)));
    } else {
      setcar(s.cell, read_from_string("\"replaced\""));
    }
  }
  message_count m;
  tazu_set_message_handler(count_message, &m);
  char *out = tazu_rewrite(text, objects);
  object *back = out ? read_list_from_string(out) : NIL;
  tazu_set_message_handler(nullptr, nullptr);
  if (out == nullptr || tazu_tree_equal(back, objects) != T) {
    if (faults++ < 5) ADD_FAILURE() << file << ": many edits do not read back";
    return;
  }
  std::string result(out);
  for (object *l = objects; consp(l) == T; l = cdr(l)) {
    auto at = std::find(tops.begin(), tops.end(), car(l));
    if (at == tops.end() || std::find(touched.begin(), touched.end(), car(l)) != touched.end())
      continue;
    const std::string &t = top_texts[at - tops.begin()];
    if (result.find(t) == std::string::npos && faults++ < 5)
      ADD_FAILURE() << file
                    << ": an untouched top-level object is not in the result: " << t.substr(0, 100);
  }
}

}  // namespace

TEST(rewrite, size_many_edits_at_once_read_back_and_keep_what_they_did_not_touch) {
  tazu_init();
  std::mt19937 rng(7);
  size_t faults = 0, files = 0;
  for (real_set set : {real_set::kicad_sym, real_set::kicad_mod, real_set::elisp}) {
    std::vector<std::string> texts = real_sample_texts(set, 2u << 20);
    for (size_t f = 0; f < texts.size(); f++, files++)
      many_edits(std::string(real_set_name(set)) + " sample " + std::to_string(f), texts[f], rng,
                 faults);
  }
  if (files == 0) GTEST_SKIP() << "no real files installed";
  EXPECT_EQ(faults, 0u);
}

// ---- deep and long, on a small stack ----

namespace {

struct big_job {
  std::string failures;
};

void expect_text(big_job *job, const char *what, const char *got, const std::string &expected) {
  if (got == nullptr || expected != got) job->failures += std::string(what) + "\n";
}

// Each of the two runs in a process of its own (one test each): on a 32-bit
// target, whatever a stray word keeps of a million levels would crowd the
// ten million elements out of the address space.
void deep(void *p) {
  big_job *job = static_cast<big_job *>(p);
  // A million levels through the last element: (e (e ... (e x))); a
  // quarter of that where pointers are 32 bits (see below).
  const size_t depth = sizeof(void *) == 4 ? 250000 : 1000000;
  std::string deep;
  for (size_t i = 0; i < depth; i++) deep += "(e ";
  deep += "x" + std::string(depth, ')');
  object *o = read_list_from_string(deep.c_str());
  expect_text(job, "deep, unchanged", tazu_rewrite(deep.c_str(), o), deep);
  object *cell = car(o);
  while (consp(car(cdr(cell))) == T) cell = car(cdr(cell));
  setcar(cdr(cell), make_symbol("y"));
  std::string changed = deep;
  changed[3 * depth] = 'y';
  expect_text(job, "deep, the innermost atom changed", tazu_rewrite(deep.c_str(), o), changed);
  setcdr(cdr(cell), L(make_symbol("z")));
  changed.insert(3 * depth + 1, " z");
  expect_text(job, "deep, an atom inserted at the bottom", tazu_rewrite(deep.c_str(), o), changed);
}

void long_list(void *p) {
  big_job *job = static_cast<big_job *>(p);
  // Ten million elements in one list; two million where pointers are 32
  // bits, whose address space cannot hold the list, the original's second
  // reading that the rewrite compares it with, its arrays of a few words an
  // element and the collector's room to grow (about 4 GB at ten million on
  // a 64-bit machine).
  const size_t n = sizeof(void *) == 4 ? 2000000 : 10000000;
  std::string flat = "(";
  for (size_t i = 0; i < n; i++) flat += i == 0 ? "a" : " a";
  flat += ")";
  object *o = read_list_from_string(flat.c_str());
  object *cell = car(o);
  for (size_t i = 0; i < n / 2; i++) cell = cdr(cell);
  setcar(cell, make_symbol("b"));
  std::string expected = flat;
  expected[1 + 2 * (n / 2)] = 'b';
  expect_text(job, "long, one atom changed", tazu_rewrite(flat.c_str(), o), expected);
  setcdr(cell, cdr(cdr(cell)));  // the one after it deleted
  expected.erase(2 + 2 * (n / 2), 2);
  expect_text(job, "long, one atom deleted", tazu_rewrite(flat.c_str(), o), expected);
}

}  // namespace

TEST(rewrite, size_a_million_levels_on_a_small_stack) {
  tazu_init();
  big_job job;
  ASSERT_TRUE(run_on_small_stack(deep, &job));
  EXPECT_EQ(job.failures, "");
}

TEST(rewrite, size_ten_million_elements_on_a_small_stack) {
  tazu_init();
  big_job job;
  ASSERT_TRUE(run_on_small_stack(long_list, &job));
  EXPECT_EQ(job.failures, "");
}

namespace {

// The list "(e0 e1 ... e(n-1))" of distinct symbols, one a line.
std::string numbered(size_t n, const std::vector<size_t> &skip = {}) {
  std::string s = "(list";
  for (size_t i = 0; i < n; i++)
    if (std::find(skip.begin(), skip.end(), i) == skip.end()) s += "\n  e" + std::to_string(i);
  return s + ")";
}

}  // namespace

TEST(rewrite, the_longest_alignment_keeps_every_element_left_alone) {
  tazu_init();
  std::mt19937 rng(5);
  for (size_t n : {10, 300, 5000}) {
    SCOPED_TRACE(n);
    std::string original = numbered(n);
    // Deletions only: exactly their lines go.
    std::vector<size_t> gone;
    for (size_t k = 0; k < n / 10 + 1; k++) gone.push_back(1 + rng() % (n - 1));
    std::string fewer = numbered(n, gone);
    EXPECT_EQ(rewrite_to(original.c_str(), fewer.c_str()), fewer);
    // Insertions only: each after its neighbour, on a line of its own.
    std::string more = "(list";
    std::set<size_t> where;
    for (size_t k = 0; k < n / 10 + 1; k++) where.insert(rng() % n);
    for (size_t i = 0; i < n; i++) {
      more += "\n  e" + std::to_string(i);
      if (where.count(i)) more += "\n  new" + std::to_string(i);
    }
    more += ")";
    EXPECT_EQ(rewrite_to(original.c_str(), more.c_str()), more);
  }
  // Everything moved: the search runs out of budget on long lists and
  // pairs the rest in order; the result still reads back.
  std::string original = numbered(20000);
  std::string reversed = "(list";
  for (size_t i = 20000; i-- > 0;) reversed += " e" + std::to_string(i);
  reversed += ")";
  rewrite_to(original.c_str(), reversed.c_str());
}
