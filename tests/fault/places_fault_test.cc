// tests/fault/places_fault_test.cc - places and rewriting run out of
// memory: every allocation of tazu_read_places, of a stream that places
// its objects and of tazu_rewrite is failed in turn; each writes
// "out of memory" and nothing else, gives its fallback (a stream keeps the
// places of the objects it gave out), and the next call works.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "alloc.h"
#include "fault/fail_each.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

const char kText[] =
    "; a comment\n(lib (version 1)\n  (sym \"a\\\"b\" (pin 1 2.54))\n  'q r)\n"
    "(second (x y)) third \"fourth\"";

struct placed {
  object *all;
  tazu_places *places;
};

std::string place_of(const tazu_places *places, object *o) {
  tazu_position s, e;
  if (tazu_place(places, o, &s, &e) != 1) return "-";
  return std::to_string(s.offset) + ":" + std::to_string(s.line) + ":" + std::to_string(s.column) +
         "-" + std::to_string(e.offset);
}

TEST(fault, reading_with_places) {
  errors_of([] { read_list_from_string("'x"); });  // quote interned once and for all
  fail_each_allocation<placed>(
      "tazu_read_places",
      [] {
        placed p{NIL, nullptr};
        p.all = tazu_read_places(kText, &p.places);
        return p;
      },
      [](const placed &p) {
        object *lib = car(p.all);
        return p.places != nullptr && place_of(p.places, lib) == "12:2:1-64" &&
               place_of(p.places, car(cdr(cdr(lib)))) == "31:3:3-56";
      },
      [](const placed &p) { return p.all == NIL && p.places == nullptr; });
}

// The place of each object a stream gave out, fed in pieces of 5 bytes.
std::vector<std::string> stream_places() {
  std::vector<std::string> out;
  tazu_reader *r = tazu_reader_new();
  if (r == nullptr) return out;
  object *o;
  auto drain = [&] {
    while (tazu_reader_next(r, &o)) {
      tazu_position s, e;
      out.push_back(tazu_reader_place(r, &s, &e) == 1
                        ? std::to_string(s.offset) + "-" + std::to_string(e.offset)
                        : "-");
    }
  };
  for (size_t at = 0; at < sizeof kText - 1; at += 5) {
    tazu_reader_feed(r, kText + at, std::min<size_t>(5, sizeof kText - 1 - at));
    drain();
  }
  tazu_reader_end(r);
  drain();
  return out;
}

TEST(fault, a_stream_keeps_the_places_of_what_it_gave_out) {
  const std::vector<std::string> all = {"12-64", "65-79", "80-85", "86-94"};
  fail_each_allocation<std::vector<std::string>>(
      "stream places", stream_places, [&](const std::vector<std::string> &p) { return p == all; },
      [&](const std::vector<std::string> &p) {
        // The objects that came out are a prefix, each at its own place.
        return p.size() < all.size() && std::equal(p.begin(), p.end(), all.begin());
      });
}

TEST(fault, rewriting) {
  errors_of([] { read_list_from_string("'x"); });
  struct edit {
    const char *what;
    const char *original;
    const char *objects;
    const char *expected;
  } edits[] = {
      {"changed, deleted, inserted and moved",
       "(lib\r\n  (a 1)\r\n  (b 2)\r\n  (c \"3\"))\r\n; end\r\n",
       "(lib (c \"3\") (b 2) (d 4 (e 5) (f 6) (a rather long list of words that needs more than "
       "one line at a width of a hundred))) (new)",
       "(lib\r\n  (c \"3\")\r\n  (b 2)\r\n  (d 4\r\n    (e 5)\r\n    (f 6)\r\n    (a rather long "
       "list of words that needs more than one line at a width of a hundred)))\r\n(new)\r\n; "
       "end\r\n"},
      {"unchanged", "(a b) ; c", "(a b)", "(a b) ; c"},
      {"quoted form written out", "(a 'b)", "(a (quote b) c)", "(a (quote b) c)"},
      {"a word no double quote follows any more", "(x a\\b\"s\" y)", "(x ab y)", "(x ab y)"},
  };
  for (const edit &e : edits) {
    object *objects = read_list_from_string(e.objects);
    std::string expected = e.expected;
    fail_each_allocation<std::string>(
        e.what,
        [&] {
          const char *out = tazu_rewrite(e.original, objects);
          return std::string(out ? out : "<null>");
        },
        [&](const std::string &out) { return out == expected; },
        [](const std::string &out) { return out == "<null>"; });
  }
  object *objects = read_list_from_string("(a \"b\") c");
  fail_each_allocation<std::string>(
      "a null original",
      [&] {
        const char *out = tazu_rewrite(nullptr, objects);
        return std::string(out ? out : "<null>");
      },
      [](const std::string &out) { return out == "(a \"b\")\nc\n"; },
      [](const std::string &out) { return out == "<null>"; });
}

}  // namespace
