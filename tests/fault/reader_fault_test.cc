// tests/fault/reader_fault_test.cc - the reader runs out of memory: every
// allocation of a read, a tokenise, a parse, a stream and a file read is
// failed in turn; each writes "out of memory" and nothing else, gives its
// fallback, and the next call works.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "fault/fail_each.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

const char kText[] =
    "(a \"b\\\"c; d\" 12 1.27 -7 '(e f) ((g)) \"\" x\\y)\n"
    "'(quoted tail) (long \"a string long enough to need a block of its own, past the small "
    "sizes\")";

std::string written(object *o) {
  const char *w = o == NIL ? nullptr : tazu_write(o);
  return w ? w : "<none>";
}

// Fails each allocation of op in turn: op must then give what failed()
// accepts, and otherwise what works() accepts.  A first call interns quote
// once and for all.
template <typename R>
void each_failure(const char *what, const std::function<R()> &op,
                  const std::function<bool(R)> &works, const std::function<bool(R)> &failed) {
  errors_of([&] { op(); });
  fail_each_allocation<R>(
      what, op, [&](const R &r) { return works(r); }, [&](const R &r) { return failed(r); });
}

bool is_nil(object *o) { return o == NIL; }

std::string expected_text() {
  object *all = read_list_from_string(kText);
  return written(all);
}

TEST(fault, reading_a_text) {
  std::string expected = expected_text();
  each_failure<object *>(
      "read_list_from_string", [] { return read_list_from_string(kText); },
      [&](object *o) { return written(o) == expected; }, is_nil);
  each_failure<object *>(
      "read_from_string", [] { return read_from_string("(a \"b\" 1.5 'c)"); },
      [](object *o) { return written(o) == "(a \"b\" 1.5 (quote c))"; }, is_nil);
}

struct scanned {
  int32_t returned;
  bool cells_untouched;
};

TEST(fault, tokenise_leaves_the_cells_as_they_were) {
  each_failure<scanned>(
      "tokenise",
      [] {
        token *array = nullptr;
        int32_t count = 0, capacity = 0, state = in_symbol;
        int32_t n =
            tokenise(&array, &count, &capacity, kText, static_cast<int32_t>(strlen(kText)), &state);
        return scanned{n, array == nullptr && count == 0 && capacity == 0 && state == in_symbol};
      },
      [](scanned s) { return s.returned > 20; },
      [](scanned s) { return s.returned == -1 && s.cells_untouched; });
}

TEST(fault, construct_sexp) {
  static const token tokens[] = {
      {TOKEN_OPEN, nullptr},  {TOKEN_SYMBOL, "a"}, {TOKEN_NUMBER, "1.5"},  {TOKEN_NUMBER, "12"},
      {TOKEN_QUOTE, nullptr}, {TOKEN_STRING, "s"}, {TOKEN_CLOSE, nullptr}, {TOKEN_SYMBOL, "b"}};
  each_failure<object *>(
      "construct_sexp", [] { return construct_sexp(tokens, 8); },
      [](object *o) { return written(o) == "((a 1.5 12 (quote \"s\")) b)"; }, is_nil);
}

// What a stream gave before and after a failure.
struct streamed {
  object *objects;  // as a list
  size_t errors;
  bool more_after_failure;
};

TEST(fault, a_stream_stops_and_the_next_one_works) {
  std::string expected = expected_text();
  each_failure<streamed>(
      "stream",
      [] {
        streamed s{NIL, 0, false};
        tazu_reader *r = tazu_reader_new();
        if (r == nullptr) return s;
        object *last = NIL, *o;
        auto drain = [&] {
          while (tazu_reader_next(r, &o)) {
            object *c = cons(o, NIL);
            if (c == NIL) continue;
            if (last == NIL)
              s.objects = c;
            else
              setcdr(last, c);
            last = c;
          }
        };
        for (size_t at = 0; at < sizeof kText - 1; at += 7) {
          tazu_reader_feed(r, kText + at, std::min<size_t>(7, sizeof kText - 1 - at));
          drain();
        }
        tazu_reader_end(r);
        drain();
        s.errors = tazu_reader_errors(r);
        tazu_reader_feed(r, "more", 4);
        tazu_reader_end(r);
        s.more_after_failure = tazu_reader_next(r, &o) != 0;
        return s;
      },
      [&](streamed s) { return s.errors == 0 && written(s.objects) == expected; },
      [](streamed s) { return s.errors <= 1 && !s.more_after_failure; });
}

// Deep enough that the parser's frames grow past their local room and then
// shrink in steps as the lists close, inside a list that stays open.
TEST(fault, a_deep_object_grows_and_shrinks_the_frames) {
  std::string deep = "(outer " + std::string(70, '(') + "x" + std::string(70, ')') + " y) z";
  std::string expected = written(read_list_from_string(deep.c_str()));
  each_failure<object *>(
      "a deep read", [&] { return read_list_from_string(deep.c_str()); },
      [&](object *o) { return written(o) == expected; }, is_nil);
  each_failure<streamed>(
      "a deep stream",
      [&] {
        streamed s{NIL, 0, false};
        tazu_reader *r = tazu_reader_new();
        if (r == nullptr) return s;
        tazu_reader_feed(r, deep.data(), deep.size());
        tazu_reader_end(r);
        object *o, *last = NIL;
        while (tazu_reader_next(r, &o)) {
          object *c = cons(o, NIL);
          if (c == NIL) continue;
          if (last == NIL)
            s.objects = c;
          else
            setcdr(last, c);
          last = c;
        }
        s.errors = tazu_reader_errors(r);
        return s;
      },
      [&](streamed s) { return s.errors == 0 && written(s.objects) == expected; },
      [](streamed s) { return s.errors <= 1; });
}

TEST(fault, reading_a_file) {
  char name[] = "/tmp/tazu_fault_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, kText, sizeof kText - 1), static_cast<ssize_t>(sizeof kText - 1));
  close(fd);
  std::string expected = expected_text();
  std::string path = name;
  each_failure<object *>(
      "tazu_read_file", [&] { return tazu_read_file(path.c_str()); },
      [&](object *o) { return written(o) == expected; }, is_nil);
  unlink(name);
}

}  // namespace
