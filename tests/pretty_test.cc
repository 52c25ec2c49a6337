// tests/pretty_test.cc - the pretty layout: where lists and atoms go, the
// width and indentation limits, circular structures, and deep and long
// lists from a small stack.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "support/builders.h"
#include "support/capture.h"
#include "support/layout_check.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

// Lays out trees with tazu_pretty and compares the text byte for byte, or by its length where it
// is too big to spell out. Small trees are built by hand or read from text, checked against the
// width with layout_fault, and some are read back and laid out again to show that nothing moved.
// The deep and long cases run inside run_on_small_stack and hand their outcome back through a job,
// which the test asserts on afterwards. A null result becomes "<null>" here, so it shows up as an
// ordinary mismatch.
std::string pretty(object *o, int32_t width) {
  const char *t = tazu_pretty(o, width);
  return t ? t : "<null>";
}

// The pretty text reads back as a tree that writes as o does, and laying
// that out again gives the same text.
void expect_reads_back(object *o, int32_t width) {
  std::string p = pretty(o, width);
  // Reading runs under capture so that a message on the error stream fails the check even when the
  // tree comes out right.
  captured c = capture([&] {
    object *back = read_from_string(p.c_str());
    EXPECT_STREQ(tazu_write(back), tazu_write(o));
    EXPECT_EQ(pretty(back, width), p);
  });
  EXPECT_EQ(c.err, "");
}

}  // namespace

TEST(pretty, lays_out_a_symbol_at_width_40) {
  object *symbol =
      L(sym("symbol"), str("R"), L(sym("in_bom"), sym("yes")), L(sym("on_board"), sym("yes")),
        L(sym("property"), str("Reference"), str("R"), L(sym("id"), num(0)),
          L(sym("at"), sym("2.032"), num(0), num(90))),
        L(sym("pin"), sym("passive"), sym("line"), L(sym("at"), num(0), sym("3.81"), num(270))));
  // A list stays on one line if it fits with its indentation and the parens that follow. The pin
  // line takes 37 of 40 bytes; the property list would need 2 + 49 = 51, so its sublists go on
  // lines of their own.
  EXPECT_EQ(pretty(symbol, 40),
            "(symbol \"R\"\n"
            "  (in_bom yes)\n"
            "  (on_board yes)\n"
            "  (property \"Reference\" \"R\"\n"
            "    (id 0)\n"
            "    (at 2.032 0 90))\n"
            "  (pin passive line (at 0 3.81 270)))");
  // Wide enough, it is the written form.
  EXPECT_STREQ(tazu_pretty(symbol, 200), tazu_write(symbol));
}

TEST(pretty, places_lists_and_atoms) {
  struct Row {
    const char *what;
    object *obj;
    int32_t width;
    const char *text;
  };
  // Rows sit on the edge of 20 bytes. In "atom after a list's last line", "  (b c d e f g h i" is
  // 18 bytes and " j" would make 20, but its close paren makes 21, so j moves down. In the newline
  // row the escape counts as two bytes, giving 21 on the first line instead of 20. The empty cons
  // would end at byte 19 after "()", yet starts a new line because it is a list with an element,
  // while NIL is placed like an atom.
  const Row rows[] = {
      {"atom", str("a \"b\""), 20, "\"a \\\"b\\\"\""},
      {"NIL", NIL, 20, "()"},
      {"exactly the width", L(sym("aaaaaaaa"), sym("bbbbbbbbb")), 20, "(aaaaaaaa bbbbbbbbb)"},
      {"one byte over", L(sym("aaaaaaaa"), sym("bbbbbbbbbb")), 20, "(aaaaaaaa\n  bbbbbbbbbb)"},
      {"atoms fill lines",
       L(sym("aaaa"), sym("bbbb"), sym("cccc"), sym("dddd"), sym("eeee"), sym("ffff")), 20,
       "(aaaa bbbb cccc dddd\n  eeee ffff)"},
      {"last atom counts its close parens",
       L(sym("x"), L(sym("aaaaa"), sym("bbbbb"), sym("cccc"), sym("ddd"))), 20,
       "(x\n  (aaaaa bbbbb cccc\n    ddd))"},
      {"atom after a list's last line",
       L(sym("a"),
         L(sym("b"), sym("c"), sym("d"), sym("e"), sym("f"), sym("g"), sym("h"), sym("i"),
           sym("j")),
         sym("k")),
       20, "(a\n  (b c d e f g h i\n    j) k)"},
      {"a list fits counting the close parens after it",
       L(sym("a"), L(sym("bbbbbb"), sym("cccccccc"))), 20, "(a\n  (bbbbbb cccccccc))"},
      {"one byte more and it breaks", L(sym("a"), L(sym("bbbbbbb"), sym("cccccccc"))), 20,
       "(a\n  (bbbbbbb\n    cccccccc))"},
      {"first element a list", L(L(sym("aaaaaaa"), sym("bbbbbbbb")), sym("c")), 20,
       "(\n  (aaaaaaa bbbbbbbb)\n  c)"},
      {"long atoms stand alone", L(sym("a"), str("xxxxxxxxxxxxxxxxxxxxxxxx"), sym("b")), 20,
       "(a\n  \"xxxxxxxxxxxxxxxxxxxxxxxx\"\n  b)"},
      {"a newline in a string is written as an escape",
       L(sym("aaaaaaa"), str("b\nccccccc"), sym("d")), 20, "(aaaaaaa\n  \"b\\nccccccc\" d)"},
      {"NIL and the empty cons", L(sym("aaaaaaaaaa"), NIL, cons(NIL, NIL), sym("bbbbbbbbbb")), 20,
       "(aaaaaaaaaa ()\n  (()) bbbbbbbbbb)"},
      {"dotted tail as one atom", cons(sym("aaaaaaaaa"), cons(sym("bbbbbbbbb"), sym("cccccc"))), 20,
       "(aaaaaaaaa bbbbbbbbb\n  . cccccc)"},
      {"width below 20 counts as 20", L(sym("aaaaaaaa"), sym("bbbbbbbbb")), 3,
       "(aaaaaaaa bbbbbbbbb)"},
      {"negative width", L(sym("aaaaaaaa"), sym("bbbbbbbbbb")), -7, "(aaaaaaaa\n  bbbbbbbbbb)"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(pretty(r.obj, r.width), r.text);
    // The limit is 20 for the whole table because the widths 3 and -7 are raised to it. An atom
    // too long for the width must pass here when it stands alone on its line.
    EXPECT_EQ(layout_fault(tazu_pretty(r.obj, r.width), 20), "");
  }
}

TEST(pretty, indentation_stops_at_half_the_width) {
  // Twelve levels, each with an atom too long to share a line.
  object *o = L(sym("leaf"));
  for (int i = 0; i < 12; i++) o = L(sym("level-with-a-long-name"), o);
  std::string p = pretty(o, 30);
  size_t deepest = 0;
  // Each pass stops at a newline and counts the spaces after it; the at++ steps past that newline,
  // or find would return it again.
  for (size_t at = 0; (at = p.find('\n', at)) != std::string::npos; at++) {
    size_t spaces = p.find_first_not_of(' ', at + 1) - (at + 1);
    deepest = spaces > deepest ? spaces : deepest;
  }
  // Without the cap the leaf, twelve levels down, would be indented 24; half of 30 is 15.
  EXPECT_EQ(deepest, 15u);
  EXPECT_EQ(layout_fault(p.c_str(), 30), "");
  // Thirteen close parens: the leaf's own and one for each of the twelve levels. They stay with
  // the last atom even though the line reaches 15 + 5 + 13 = 33 bytes.
  EXPECT_NE(p.find("\n               (leaf)))))))))))))"), std::string::npos) << p;
  expect_reads_back(o, 30);
}

TEST(pretty, reads_back_and_lays_out_the_same_again) {
  captured c = capture([] {
    object *data = read_from_string(
        "(module \"R_0603\" (layer \"F.Cu\") (descr \"Resistor SMD 0603, \\\"hand\\\" \\\\ "
        "soldering\") (tags resistor) (attr smd) (fp_text reference \"REF**\" (at 0 -1) "
        "(layer \"F.SilkS\") (effects (font (size 1 1) (thickness 15)))) (pad 1 smd rect "
        "(at -1 0) (size 1 1) (layers \"F.Cu\" \"F.Paste\" \"F.Mask\")) (() (()) a ()))");
    // On one line the text is longer than 200 bytes, so it has to break even at the largest width.
    for (int32_t width : {20, 40, 80, 200}) {
      SCOPED_TRACE(width);
      expect_reads_back(data, width);
      EXPECT_EQ(layout_fault(tazu_pretty(data, width), static_cast<size_t>(width)), "");
    }
  });
  EXPECT_EQ(c.err, "");
}

TEST(pretty, circular_structures_show_the_marker) {
  object *ring = NIL;
  for (int i = 0; i < 12; i++) ring = cons(sym("element"), ring);
  object *last = ring;
  while (cdr(last) != NIL) last = cdr(last);
  // The last cell now leads back to the first, so the cycle is met through a cdr and the marker
  // follows a dot.
  setcdr(last, ring);
  std::string p = pretty(ring, 40);
  EXPECT_EQ(p.substr(p.size() - 11), ". #<CYCLE>)");
  // "element" has three small e's and the marker has none, so twelve elements give 36 / 3 = 12.
  EXPECT_EQ(std::count(p.begin(), p.end(), 'e') / 3, 12);  // each element once

  object *holder = L(sym("holder-with-a-long-name"), NIL, sym("tail-symbol-long"));
  // Here the cycle is met through a car, so the marker stands as an element, without a dot, and is
  // placed like an atom.
  setcar(cdr(holder), holder);
  EXPECT_EQ(pretty(holder, 20), "(holder-with-a-long-name\n  #<CYCLE>\n  tail-symbol-long)");

  // A cycle inside a list that breaks, next to lists that fit.
  object *inner = L(sym("c"), NIL);
  // The inner list holds itself but its text is finite, "(c #<CYCLE>)", so it can still fit on one
  // line.
  setcar(cdr(inner), inner);
  object *outer = L(sym("outer-list-name"), L(sym("a")), inner, L(sym("b")));
  EXPECT_EQ(pretty(outer, 20), "(outer-list-name\n  (a)\n  (c #<CYCLE>)\n  (b))");
}

// ---- deep and long lists on a small stack ----

namespace {

// Carries the size in and the result out of the small stack; ok starts false, so a function that
// returns early counts as failed, with the reason in why.
struct job {
  int size;
  bool ok;
  std::string why;
};

void pretty_deep(void *p) {
  job *j = static_cast<job *>(p);
  object *o = sym("x");
  for (int i = 0; i < j->size; i++) o = cons(o, NIL);
  const char *t = tazu_pretty(o, 80);
  if (t == nullptr) {
    j->why = "null";
    return;
  }
  // Line k (from 0) holds "(" indented min(2k, 40); the last "(x" and the
  // close parens.
  size_t n = static_cast<size_t>(j->size);
  size_t expect = 0;
  for (size_t k = 0; k + 1 < n; k++) expect += (2 * k < 40 ? 2 * k : 40) + 2;
  // The last line is taken to be at the full indentation of 40, which holds from 21 levels on. It
  // has "(x" and n close parens; for a million levels the whole text is 42999580 bytes.
  expect += 40 + 2 + n;
  // The length is compared first, so the offset used for the tail is known to lie inside the text.
  j->ok = strlen(t) == expect && strncmp(t, "(\n  (\n    (\n", 12) == 0 &&
          strncmp(t + expect - n - 2, "(x))", 4) == 0;
  if (!j->ok) j->why = std::string(t, 40);
}

void pretty_long(void *p) {
  job *j = static_cast<job *>(p);
  object *l = NIL;
  object *x = sym("xyz");
  for (int i = 0; i < j->size; i++) l = cons(x, l);
  const char *t = tazu_pretty(l, 80);
  if (t == nullptr) {
    j->why = "null";
    return;
  }
  // 20 atoms on the first line, 19 on each later one.
  size_t n = static_cast<size_t>(j->size);
  // The first line holds 1 + 20 * 3 + 19 = 80 bytes; a later one holds 2 + 19 * 3 + 18 = 77, and a
  // twentieth atom would make 81. Adding 18 before dividing rounds up, so a partly filled last
  // line counts.
  size_t lines = 1 + (n - 20 + 18) / 19;
  // Three bytes an atom, n - 1 separators and two parens make 4n + 1; each line after the first
  // adds two spaces of indentation.
  j->ok = strlen(t) == 4 * n + 1 + 2 * (lines - 1) && layout_fault(t, 80).empty();
  if (!j->ok) j->why = std::string(t, 200);
}

}  // namespace

TEST(pretty, size_million_deep_list_from_a_small_stack) {
  job j{1000000, false, ""};
  // The assert stops the test if the run itself failed, as j would then hold no result worth
  // reading.
  ASSERT_TRUE(run_on_small_stack(pretty_deep, &j));
  EXPECT_TRUE(j.ok) << j.why;
}

TEST(pretty, size_ten_million_long_list_from_a_small_stack) {
  job j{10000000, false, ""};
  ASSERT_TRUE(run_on_small_stack(pretty_long, &j));
  EXPECT_TRUE(j.ok) << j.why;
}
