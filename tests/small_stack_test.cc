// tests/small_stack_test.cc - big inputs on a 64 KiB stack: lists nested a
// million deep (through their first and through their last elements) and a
// flat list of ten million elements, each read or built, printed in every
// form, formatted, copied, measured, reversed, sorted and mapped; and a
// text of several megabytes of random valid and invalid tokens read whole,
// with every message it causes counted.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>

#include "support/builders.h"
#include "support/capture.h"
#include "support/small_stack.h"
#include "tazu.h"

namespace {

object *identity(object *o) { return o; }

// ---- a million levels ----

struct deep_shape {
  const char *name;
  bool through_last;  // (e (e ... x)) rather than (((x e) ...) e)
};

struct deep_job {
  deep_shape shape;
  size_t depth;
  std::string failures;  // one line per check that failed
};

void expect(deep_job *job, bool ok, const char *what) {
  if (!ok) job->failures += std::string(what) + "\n";
}

void deep_work(void *p) {
  deep_job *job = static_cast<deep_job *>(p);
  size_t d = job->depth;
  // The text, its flat form, and the list's two elements printed alone.
  std::string in, flat, inner, reversed;
  if (job->shape.through_last) {
    for (size_t i = 0; i < d; i++) in += "(e ";
    in += "x" + std::string(d, ')');
    for (size_t i = 0; i < d; i++) flat += "e ";
    flat += "x";
    inner = in.substr(3, in.size() - 4);
    reversed = "(" + inner + " e)";
  } else {
    in = std::string(d, '(') + "x";
    for (size_t i = 0; i < d; i++) in += " e)";
    flat = "x";
    for (size_t i = 0; i < d; i++) flat += " e";
    inner = in.substr(1, in.size() - 4);
    reversed = "(e " + inner + ")";
  }
  std::string sorted = "(e " + inner + ")";  // a symbol sorts before a list

  object *o = read_from_string(in.c_str());
  GC_gcollect();
  expect(job, text(stringobj(o)) == in, "stringobj");
  expect(job, text(strobj(o)) == in, "strobj");
  expect(job, text(format("~Y", o)) == flat, "format ~Y");
  expect(job, text(format("~A ~S ~Y", o, o, o)) == in + " " + in + " " + flat, "format ~A ~S ~Y");
  expect(job, length(o) == 2, "length");

  object *tree = copy_tree(o);
  expect(job, tree != o && text(strobj(tree)) == in, "copy_tree");
  object *a = job->shape.through_last ? car(cdr(o)) : car(o);
  object *b = job->shape.through_last ? car(cdr(tree)) : car(tree);
  expect(job, a != b, "copy_tree copies the levels below the top");
  object *top = copy_list(o);
  expect(job, top != o && text(strobj(top)) == in && car(top) == car(o), "copy_list");
  expect(job, text(strobj(reverse(o))) == reversed, "reverse");
  expect(job, text(strobj(nreverse(copy_list(o)))) == reversed, "nreverse");
  expect(job, text(strobj(asort(copy_list(o)))) == sorted, "asort");
  expect(job, text(strobj(map1(identity, o))) == in, "map1");
}

// ---- ten million elements ----

struct long_job {
  size_t n;
  std::string failures;
};

// Element i of the long list: one of 26 interned one-letter symbols.
char letter(size_t i) { return static_cast<char>('a' + (i * 7 + i / 26) % 26); }

object *next_letter(object *o) {
  char name[2] = {static_cast<char>('a' + (symbol_string(o)[0] - 'a' + 1) % 26), '\0'};
  return intern(name);
}

void long_work(void *p) {
  long_job *job = static_cast<long_job *>(p);
  size_t n = job->n;
  auto expect_long = [job](bool ok, const char *what) {
    if (!ok) job->failures += std::string(what) + "\n";
  };
  object *letters[26];
  for (int i = 0; i < 26; i++) {
    char name[2] = {static_cast<char>('a' + i), '\0'};
    letters[i] = intern(name);
  }
  object *l = NIL;
  for (size_t i = n; i-- > 0;) l = cons(letters[letter(i) - 'a'], l);
  auto element = [](object *list, size_t i) { return car(nthcdr(static_cast<int32_t>(i), list)); };

  {
    // The three forms in one format: "(a b ...)", again, then "a b ...".
    std::string all = format("~A ~S ~Y", l, l, l);
    size_t form = 2 * n + 1;
    bool shape = all.size() == 3 * form && all[0] == '(' && all[form - 1] == ')' &&
                 all[form] == ' ' && all.compare(0, form, all, form + 1, form) == 0 &&
                 all[2 * form + 2] == letter(0) && all.back() == letter(n - 1);
    expect_long(shape, "format ~A ~S ~Y");
    bool letters_right = true;
    for (size_t i = 0; i < n; i += n / 1000) letters_right &= all[1 + 2 * i] == letter(i);
    expect_long(letters_right, "format prints every element");
  }
  expect_long(length(l) == static_cast<int32_t>(n), "length");
  {
    object *tree = copy_tree(l);
    expect_long(tree != l && length(tree) == static_cast<int32_t>(n) &&
                    element(tree, n - 1) == letters[letter(n - 1) - 'a'],
                "copy_tree");
  }
  {
    object *r = reverse(l);
    expect_long(length(r) == static_cast<int32_t>(n) && car(r) == element(l, n - 1) &&
                    element(r, n - 1) == car(l),
                "reverse");
    object *nr = nreverse(copy_list(l));
    expect_long(length(nr) == static_cast<int32_t>(n) && car(nr) == car(r) &&
                    element(nr, n / 2) == element(r, n / 2),
                "copy_list, nreverse");
  }
  {
    object *m = map1(next_letter, l);
    bool right = length(m) == static_cast<int32_t>(n);
    object *c = m;
    for (size_t i = 0; right && i < n; i++, c = cdr(c))
      right = symbol_string(car(c))[0] == 'a' + (letter(i) - 'a' + 1) % 26;
    expect_long(right, "map1");
  }
  {
    object *s = asort(copy_list(l));
    size_t counts[26] = {}, expected[26] = {};
    for (size_t i = 0; i < n; i++) expected[letter(i) - 'a']++;
    bool ordered = true;
    char previous = 'a';
    for (object *c = s; c != NIL; c = cdr(c)) {
      char now = symbol_string(car(c))[0];
      ordered &= now >= previous;
      previous = now;
      counts[now - 'a']++;
    }
    expect_long(ordered && memcmp(counts, expected, sizeof counts) == 0, "asort");
  }
}

// ---- random valid and invalid tokens ----

// Top-level forms separated by blanks, with what reading them must give:
// the objects they make (the errors make NIL, which a later object
// replaces) and the messages.
struct token_soup {
  std::string text;
  size_t objects = 0;
  size_t too_many_closing = 0;  // a stray ")" at top level
};

struct soup_maker {
  std::mt19937 rng{4242};
  token_soup soup;

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  // A word of other-class bytes: letters, punctuation, controls other than
  // the blanks, and bytes from 0x80.
  void word() {
    static const char kFirst[] = "abcxyzABCXYZ.+#!?*/<>=&%$@^_|~";
    std::string &t = soup.text;
    t += kFirst[pick(sizeof kFirst - 1)];
    for (int n = pick(10); n > 0; n--) {
      int k = pick(10);
      if (k < 6)
        t += kFirst[pick(sizeof kFirst - 1)];
      else if (k < 8)
        t += static_cast<char>('0' + pick(10));
      else if (k == 8)
        t += static_cast<char>("\x01\x02\x1b\x7f"[pick(4)]);
      else
        t += static_cast<char>(0x80 + pick(128));
    }
  }

  void atom() {
    std::string &t = soup.text;
    switch (pick(6)) {
      case 0:
      case 1: word(); break;
      case 2: t += (pick(2) ? "-" : "") + std::to_string(rng() % 100000000); break;
      case 3: {  // Number tokens that read as 0, and one with leading zeros
        static const char *const kOdd[] = {"1a", "12-3", "1.5", "007"};
        t += kOdd[pick(4)];
        break;
      }
      default: {  // a string, escapes included
        t += '"';
        for (int n = pick(12); n > 0; n--) {
          int k = pick(12);
          if (k == 0)
            t += "\\\"";
          else if (k == 1)
            t += "\\\\";
          else if (k == 2)
            t += ' ';
          else
            t += static_cast<char>('a' + pick(26));
        }
        t += '"';
      }
    }
  }

  void list(int depth) {
    std::string &t = soup.text;
    t += '(';
    int n = 1 + pick(6);
    for (int i = 0; i < n; i++) {
      if (i) t += pick(8) ? " " : "\n";
      if (i == n - 1 && pick(5) == 0) t += '\'';  // quotes the last element
      if (depth > 0 && pick(3) == 0)
        list(depth - 1);
      else
        atom();
    }
    t += ')';
  }

  token_soup make(size_t bytes) {
    std::string &t = soup.text;
    while (t.size() < bytes) {
      int k = pick(100);
      if (k < 45) {
        atom();
        soup.objects++;
      } else if (k < 85) {
        list(3);
        soup.objects++;
      } else if (k < 90) {
        t += ')';
        soup.too_many_closing++;
      } else if (k < 93) {
        t += "\"a string; not a comment\"\n";
        soup.objects++;
      } else if (k < 96) {
        t += "; a comment ( ) \" '\n";
      } else {
        t += '\\';  // ignored between tokens
        continue;
      }
      t += pick(4) ? " " : "\n";
    }
    t += " end";
    soup.objects++;
    return soup;
  }
};

struct soup_job {
  const token_soup *soup;
  int32_t read = -1;
  std::string last;
};

void read_soup(void *p) {
  soup_job *job = static_cast<soup_job *>(p);
  object *all = read_list_from_string(job->soup->text.c_str());
  GC_gcollect();
  job->read = length(all);
  job->last = text(stringobj(lastn(all, 0)));
}

size_t lines_equal_to(const std::string &all, const std::string &line) {
  size_t n = 0;
  for (size_t at = 0; (at = all.find(line, at)) != std::string::npos; at += line.size())
    n += at == 0 || all[at - 1] == '\n';
  return n;
}

// The sanitizer build's allocator never frees: its long list is shorter.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kLong = 2000000;
#else
constexpr size_t kLong = 10000000;
#endif

}  // namespace

TEST(small_stack, size_a_million_levels_through_first_or_last_elements) {
  const deep_shape shapes[] = {{"nested through first elements", false},
                               {"nested through last elements", true}};
  for (const deep_shape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    deep_job job{shape, 1000000, ""};
    ASSERT_TRUE(run_on_small_stack(deep_work, &job));
    EXPECT_EQ(job.failures, "");
  }
}

TEST(small_stack, size_ten_million_elements_printed_copied_sorted_and_mapped) {
  long_job job{kLong, ""};
  ASSERT_TRUE(run_on_small_stack(long_work, &job));
  EXPECT_EQ(job.failures, "");
}

TEST(small_stack, size_megabytes_of_random_valid_and_invalid_tokens) {
  soup_maker maker;
  token_soup soup = maker.make(8 << 20);
  ASSERT_EQ(soup.text.find('\0'), std::string::npos);
  soup_job job{&soup, -1, ""};
  std::string err = errors_of([&] { ASSERT_TRUE(run_on_small_stack(read_soup, &job)); });
  EXPECT_EQ(job.read, static_cast<int32_t>(soup.objects));
  EXPECT_EQ(job.last, "end");
  EXPECT_EQ(lines_equal_to(err, "Too many closing parens\n"), soup.too_many_closing);
  EXPECT_EQ(err.size(), soup.too_many_closing * 24);
}
