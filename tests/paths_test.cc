// tests/paths_test.cc - tazu_find and tazu_find_all: steps, name=text,
// escapes, document order, the bad-path message, circular lists, every
// KiCad footprint and symbol file against an independent walk, and a very
// long and a very deep list on a 64 KiB thread.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/builders.h"
#include "support/capture.h"
#include "support/real_files.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

std::string written(object *o) { return text(tazu_write(o)); }

// tazu_find_all's result as the written texts of its elements, one a line.
std::string all_of(object *list, const char *path) {
  std::string out;
  for (object *l = tazu_find_all(list, path); l != NIL; l = cdr(l)) out += written(car(l)) + "\n";
  return out;
}

// ---- an independent walk ----
// Steps of plain names and name=text, without escapes, matched by the
// obvious recursion (paths here are a few steps long).
struct plain_step {
  std::string name;
  bool has_text = false;
  std::string text;
};

std::vector<plain_step> split(const std::string &path) {
  std::vector<plain_step> steps;
  size_t from = 0;
  for (;;) {
    size_t slash = path.find('/', from);
    std::string s =
        path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    plain_step st;
    size_t eq = s.find('=');
    st.name = s.substr(0, eq);
    if (eq != std::string::npos) {
      st.has_text = true;
      st.text = s.substr(eq + 1);
    }
    steps.push_back(st);
    if (slash == std::string::npos) return steps;
    from = slash + 1;
  }
}

bool matches(const plain_step &s, object *e) {
  if (consp(e) != T || symbolp(car(e)) != T) return false;
  if (text(symbol_string(car(e))) != s.name) return false;
  if (!s.has_text) return true;
  object *second = car(cdr(e));
  if (stringp(second) != T && symbolp(second) != T) return false;
  const char *t = cstring(second);
  return std::string(t ? t : "") == s.text;
}

// The matches are kept in a list of the library's (where the collector sees
// them), in reverse order.
void walk(object *list, const std::vector<plain_step> &steps, size_t i, object *&out) {
  for (object *l = list; consp(l) == T; l = cdr(l)) {
    object *e = car(l);
    if (!matches(steps[i], e)) continue;
    if (i + 1 == steps.size())
      out = cons(e, out);
    else
      walk(e, steps, i + 1, out);
  }
}

// The matches of the independent walk, in document order.
object *walked(object *list, const char *path) {
  object *out = NIL;
  walk(list, split(path), 0, out);
  return nreverse(out);
}

// Two lists with the same elements (eq), in order.
bool same_elements(object *a, object *b) {
  for (; a != NIL && b != NIL; a = cdr(a), b = cdr(b))
    if (car(a) != car(b)) return false;
  return a == b;
}

}  // namespace

TEST(paths, steps_match_heads_and_second_elements_in_document_order) {
  object *top = read_list_from_string(
      "(lib (symbol \"R\" (property \"Reference\" \"R\") (property \"Footprint\" \"\")"
      "          (symbol R_0_1 (pin 1) (pin 2)))"
      "     (symbol C (property \"Reference\" \"C\") (property Footprint fp))"
      "     (note (symbol \"deeper\")))"
      "(lib (symbol D (property \"Reference\" \"D\")))");
  struct row {
    const char *path;
    const char *want;  // tazu_find_all's matches, one a line
  };
  const row rows[] = {
      {"lib",
       "(lib (symbol \"R\" (property \"Reference\" \"R\") (property \"Footprint\" \"\") "
       "(symbol R_0_1 (pin 1) (pin 2))) (symbol C (property \"Reference\" \"C\") "
       "(property Footprint fp)) (note (symbol \"deeper\")))\n"
       "(lib (symbol D (property \"Reference\" \"D\")))\n"},
      {"lib/symbol=R/property=Reference", "(property \"Reference\" \"R\")\n"},
      {"lib/symbol/property=Reference",
       "(property \"Reference\" \"R\")\n(property \"Reference\" \"C\")\n"
       "(property \"Reference\" \"D\")\n"},
      // A SYMBOL or STRING second element; "name=" for the empty text (a
      // read "" holds a null text).
      {"lib/symbol/property=Footprint", "(property \"Footprint\" \"\")\n(property Footprint fp)\n"},
      {"lib/symbol/property=Footprint/fp", ""},
      {"lib/symbol=R/property=", ""},
      {"lib/symbol/symbol/pin", "(pin 1)\n(pin 2)\n"},
      {"lib/symbol=R_0_1", ""},  // only the elements of each match, never deeper
      {"symbol", ""},
      {"lib/note/symbol=deeper", "(symbol \"deeper\")\n"},
      {"lib/symbol=r", ""},  // byte for byte
      {"Lib", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.path);
    std::string got;
    EXPECT_EQ(errors_of([&] { got = all_of(top, r.path); }), "");
    EXPECT_EQ(got, r.want);
    object *first = tazu_find(top, r.path);
    std::string want_first = std::string(r.want).substr(0, std::string(r.want).find('\n'));
    EXPECT_EQ(first == NIL ? "" : written(first), want_first);
    if (first != NIL) {
      EXPECT_EQ(first, car(tazu_find_all(top, r.path)));  // the element itself
    }
  }
  // "name=" matches a second element of empty or null text.
  object *empty = L(L(sym("p"), str("")), L(sym("p"), sym("")), L(sym("p"), str(nullptr)),
                    L(sym("p"), str("x")), L(sym("p")));
  EXPECT_EQ(length(tazu_find_all(empty, "p=")), 3);
}

TEST(paths, a_backslash_takes_the_next_byte_as_it_is) {
  object *top = L(L(sym("a/b"), str("x=y")), L(sym("a=b"), sym("c/d")), L(sym("a\\b"), str("z")));
  EXPECT_EQ(all_of(top, "a\\/b"), "(a/b \"x=y\")\n");
  EXPECT_EQ(all_of(top, "a\\/b=x\\=y"), "(a/b \"x=y\")\n");
  EXPECT_EQ(all_of(top, "a\\=b=c\\/d"), "(a=b c/d)\n");
  EXPECT_EQ(all_of(top, "a\\\\b"), "(a\\b \"z\")\n");
  EXPECT_EQ(all_of(top, "\\a\\/\\b"), "(a/b \"x=y\")\n");  // any byte may be escaped
  EXPECT_EQ(all_of(top, "a/b"), "");
}

TEST(paths, bad_paths_are_reported_with_the_step) {
  object *top = L(L(sym("a"), L(sym("b"))));
  struct row {
    const char *path;
    const char *line;
  };
  const row rows[] = {
      {nullptr, "bad path  -- TAZU_FIND\n"},
      {"", "bad path  -- TAZU_FIND\n"},
      {"a//b", "bad path  -- TAZU_FIND\n"},
      {"a/", "bad path  -- TAZU_FIND\n"},
      {"/a", "bad path  -- TAZU_FIND\n"},
      {"=x", "bad path =x -- TAZU_FIND\n"},
      {"a/=x/b", "bad path =x -- TAZU_FIND\n"},
      {"a/b=c=d/e", "bad path b=c=d -- TAZU_FIND\n"},
      {"a/b=c\\/=d", "bad path b=c\\/=d -- TAZU_FIND\n"},
      {"a\\", "bad path a\\ -- TAZU_FIND\n"},
      {"a/b\\", "bad path b\\ -- TAZU_FIND\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.path ? r.path : "null");
    object *got = T;
    EXPECT_EQ(errors_of([&] { got = tazu_find(top, r.path); }), r.line);
    EXPECT_EQ(got, NIL);
    EXPECT_EQ(errors_of([&] { got = tazu_find_all(top, r.path); }), r.line);
    EXPECT_EQ(got, NIL);
    // The path is checked whatever the list is.
    EXPECT_EQ(errors_of([&] { got = tazu_find(NIL, r.path); }), r.line);
  }
  // What is not a list answers NIL silently; so do atoms and dotted tails
  // among the elements.
  object *others[] = {NIL, sym("a"), num(3), str("a"), empty_cons(), make_opaque(nullptr)};
  for (object *o : others) {
    object *got = T;
    EXPECT_EQ(errors_of([&] { got = tazu_find_all(o, "a"); }), "");
    EXPECT_EQ(got, NIL);
  }
  object *odd =
      dotted(L(sym("x"), num(1), L(sym("a"), num(1)), empty_cons(), L(NIL)), L(sym("a"), num(2)));
  std::string got;
  EXPECT_EQ(errors_of([&] { got = all_of(odd, "a"); }), "");
  EXPECT_EQ(got, "(a 1)\n");
  object *pair = cons(sym("a"), sym("b"));  // (a . b): no second element
  EXPECT_EQ(errors_of([&] { got = all_of(L(pair), "a=b"); }), "");
  EXPECT_EQ(got, "");
  EXPECT_EQ(length(tazu_find_all(L(pair), "a")), 1);
}

TEST(paths, circular_lists_are_taken_once_around) {
  // A top list whose last cdr leads back into it, a list that holds itself,
  // and a footprint whose pads form a ring.
  object *pad1 = L(sym("pad"), str("1"));
  object *pad2 = L(sym("pad"), str("2"));
  object *fp = L(sym("footprint"), sym("F"), pad1, pad2);
  setcdr(cdr(cdr(cdr(fp))), cdr(cdr(fp)));  // ... pad1 pad2 pad1 pad2 ...
  object *self = L(sym("footprint"), sym("S"), L(sym("pad"), str("3")));
  setcar(cdr(self), self);  // (footprint <itself> (pad "3"))
  object *top = L(fp, self, L(sym("x")));
  setcdr(cdr(cdr(top)), cdr(top));  // fp self x self x ...
  EXPECT_EQ(length(tazu_find_all(top, "footprint/pad")), 3);
  EXPECT_EQ(length(tazu_find_all(top, "footprint")), 2);
  EXPECT_EQ(tazu_find(top, "footprint/pad=3"), car(cdr(cdr(self))));
  EXPECT_EQ(tazu_find(top, "footprint/pad=4"), NIL);
  // The list that holds itself is found at every step of a long path.
  EXPECT_EQ(tazu_find(top, "footprint/footprint/footprint/footprint/pad=3"), car(cdr(cdr(self))));
  EXPECT_EQ(length(tazu_find_all(top, "footprint/footprint/footprint")), 1);
}

TEST(paths, size_every_kicad_file_against_an_independent_walk) {
  struct set_paths {
    real_set set;
    std::vector<const char *> paths;
  };
  const set_paths sets[] = {
      {real_set::kicad_mod,
       {"footprint/pad", "module/pad", "footprint/pad/at", "footprint/fp_text=reference",
        "footprint/pad=1/size", "footprint/model"}},
      {real_set::kicad_sym,
       {"kicad_symbol_lib/symbol", "kicad_symbol_lib/symbol/property",
        "kicad_symbol_lib/symbol/property=Reference", "kicad_symbol_lib/symbol/symbol/pin",
        "kicad_symbol_lib/symbol=R/property=Footprint"}},
  };
  size_t files = 0, matches = 0, faults = 0;
  tazu_set_message_handler([](const char *, const tazu_position *, void *) {}, nullptr);
  for (const set_paths &s : sets) {
    for (const std::string &path : real_files(s.set)) {
      object *top = tazu_read_file(path.c_str());
      files++;
      for (const char *p : s.paths) {
        object *want = walked(top, p);
        object *got = tazu_find_all(top, p);
        object *first = tazu_find(top, p);
        matches += static_cast<size_t>(length(got));
        if (!same_elements(got, want) || first != car(want)) {
          if (faults++ < 5)
            ADD_FAILURE() << path << ", " << p << ": " << length(got) << " matches, "
                          << length(want) << " expected";
        }
      }
    }
  }
  tazu_set_message_handler(nullptr, nullptr);
  if (files == 0)
    GTEST_SKIP() << "the KiCad sets are not installed (kicad-symbols, kicad-footprints)";
  EXPECT_GT(matches, 100000u);
}

namespace {

// (x (x ... (x (y "end")))) nested depth deep, with one symbol x shared.
object *nested(size_t depth) {
  object *x = sym("x");
  object *l = L(sym("y"), str("end"));
  for (size_t i = 0; i < depth; i++) l = cons(x, cons(l, NIL));
  return l;
}

struct deep_job {
  object *list;
  std::string path;
  object *found;
  object *all;
};

}  // namespace

TEST(paths, size_a_path_a_million_steps_deep_on_a_small_stack) {
  const size_t depth = 1000000;
  deep_job job{L(nested(depth)), "", NIL, NIL};
  for (size_t i = 0; i < depth; i++) job.path += "x/";
  job.path += "y=end";
  ASSERT_TRUE(run_on_small_stack(
      [](void *p) {
        deep_job *j = static_cast<deep_job *>(p);
        j->found = tazu_find(j->list, j->path.c_str());
        j->all = tazu_find_all(j->list, j->path.c_str());
      },
      &job));
  EXPECT_EQ(written(job.found), "(y \"end\")");
  EXPECT_EQ(length(job.all), 1);
  EXPECT_EQ(car(job.all), job.found);
}

TEST(paths, size_a_ten_million_long_list_on_a_small_stack) {
  // One element in every thousand matches; the others are atoms and lists
  // of another head.
  const size_t n = 10000000;
  object *hit = L(sym("pad"), num(1));
  object *miss = L(sym("line"));
  object *atom = num(0);
  object *l = NIL;
  for (size_t i = n; i-- > 0;) l = cons(i % 1000 == 999 ? hit : (i % 2 ? miss : atom), l);
  deep_job job{L(cons(sym("footprint"), l)), "footprint/pad", NIL, NIL};
  ASSERT_TRUE(run_on_small_stack(
      [](void *p) {
        deep_job *j = static_cast<deep_job *>(p);
        j->found = tazu_find(j->list, "footprint/pad=2");
        j->all = tazu_find_all(j->list, j->path.c_str());
      },
      &job));
  EXPECT_EQ(job.found, NIL);
  EXPECT_EQ(length(job.all), static_cast<int32_t>(n / 1000));
}

namespace {

// A path quoted for the shell.
std::string shell_quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

// tazu find on every KiCad file, several files a call, against the
// independent walk: the same lines, each after its file's name.
TEST(paths, size_the_command_prints_what_an_independent_walk_finds) {
  std::string tazu = std::string(TAZU_BINARY_DIR) + "/tools/tazu";
  if (access(tazu.c_str(), X_OK) != 0) GTEST_SKIP() << "the tazu command is not built";
  struct set_path {
    real_set set;
    const char *path;
  };
  const set_path sets[] = {{real_set::kicad_mod, "footprint/pad"},
                           {real_set::kicad_sym, "kicad_symbol_lib/symbol/property=Reference"}};
  size_t files = 0, lines = 0;
  tazu_set_message_handler([](const char *, const tazu_position *, void *) {}, nullptr);
  for (const set_path &s : sets) {
    std::vector<std::string> all = real_files(s.set);
    for (size_t from = 0; from < all.size(); from += 400) {
      // Each call gets at least two files, so that every line has its prefix.
      size_t to = all.size() - from < 402 ? all.size() : from + 400;
      std::string command = tazu + " find " + shell_quoted(s.path);
      std::string want;
      for (size_t i = from; i < to; i++) {
        command += " " + shell_quoted(all[i]);
        for (object *l = walked(tazu_read_file(all[i].c_str()), s.path); l != NIL; l = cdr(l))
          want += all[i] + ": " + written(car(l)) + "\n";
        files++;
      }
      FILE *p = popen((command + " 2>/dev/null").c_str(), "r");
      ASSERT_NE(p, nullptr);
      std::string got;
      char buf[65536];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
      int status = pclose(p);
      if (WIFEXITED(status) && WEXITSTATUS(status) >= 126)
        GTEST_SKIP() << "the tazu command does not run here (status " << WEXITSTATUS(status) << ")";
      EXPECT_EQ(WEXITSTATUS(status), want.empty() ? 1 : 0) << s.path << " from file " << from;
      EXPECT_TRUE(got == want) << s.path << " from file " << from << ": " << got.size()
                               << " bytes printed, " << want.size() << " expected";
      for (char c : want) lines += c == '\n';
      if (to == all.size()) break;
    }
  }
  tazu_set_message_handler(nullptr, nullptr);
  if (files == 0)
    GTEST_SKIP() << "the KiCad sets are not installed (kicad-symbols, kicad-footprints)";
  EXPECT_GT(lines, 100000u);
}
