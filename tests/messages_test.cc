// tests/messages_test.cc - the message handler: every message reaches it
// whole and without its newline, nothing reaches stderr while it is set, and
// clearing it brings stderr back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "tazu.h"

namespace {

// Each entry holds copies of what the handler was given, so a test can examine it after the call
// has returned. A null position is recorded as placed == false, with where zeroed.
struct heard {
  std::string text;
  bool placed;
  tazu_position where;
};

// The data argument is the address passed to tazu_set_message_handler, here a vector that has to
// stay alive for as long as the handler is set.
void collect(const char *message, const tazu_position *where, void *data) {
  auto *all = static_cast<std::vector<heard> *>(data);
  all->push_back(heard{message, where != nullptr, where ? *where : tazu_position{}});
}

TEST(messages, handler_gets_every_message_and_stderr_none) {
  std::vector<heard> all;
  std::string err = errors_of([&] {
    tazu_set_message_handler(collect, &all);
    tazu_error("plain");
    tazu_error("%s is not a SYMBOL", "CONS");
    setcar(NIL, NIL);
    // The vector is local to the test, so the handler is cleared before it goes out of scope;
    // otherwise a later message would be written through a dangling pointer.
    tazu_set_message_handler(nullptr, nullptr);
  });
  EXPECT_EQ(err, "");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].text, "plain");
  EXPECT_EQ(all[1].text, "CONS is not a SYMBOL");
  EXPECT_EQ(all[2].text, "cannot set CAR of NIL");
  for (const heard &h : all) EXPECT_FALSE(h.placed);

  // The newline belongs to the stderr path alone: the same kind of message reached the handler
  // above without one.
  EXPECT_EQ(errors_of([] { tazu_error("back on %s", "stderr"); }), "back on stderr\n");
}

TEST(messages, a_long_message_arrives_whole) {
  std::string name(100000, 'x');
  object *big = list(make_symbol(name.c_str()), make_integer(1));
  std::vector<heard> all;
  tazu_set_message_handler(collect, &all);
  // A short message comes first, so the two long ones land at indexes 1 and 2 and have to arrive
  // intact after it.
  car(make_integer(5));  // short
  tazu_error("%s", name.c_str());
  car(make_string(name.c_str()));
  tazu_set_message_handler(nullptr, nullptr);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].text, name);
  // The prefix is 26 characters, so the expected size is 26 + 100000 = 100026; only the length is
  // compared here.
  EXPECT_EQ(all[2].text.size(), std::string("cannot take CAR of STRING ").size() + name.size());
  (void)big;
}

}  // namespace

// A host tells a failure from a NIL that is a result by the message count.
TEST(messages, the_count_grows_by_each_message_with_or_without_a_handler) {
  // The call is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Row {
    const char *what;
    object *(*call)();
    uint64_t messages;
  };
  // Every row but tazu_error's own is a read or an accessor call. The unfinished list counts 2
  // because both the open string and the open parenthesis are reported.
  const Row rows[] = {
      {"a read of nothing", [] { return read_from_string(""); }, 0},
      {"a read of ()", [] { return read_from_string("()"); }, 0},
      {"car of NIL", [] { return car(NIL); }, 0},
      {"car of an integer", [] { return car(make_integer(5)); }, 1},
      {"an unfinished list", [] { return read_from_string("(a \"b"); }, 2},
      {"a file that is not there", [] { return tazu_read_file("/nonexistent/x.tz"); }, 1},
      {"tazu_error", [] { return tazu_error("%s", "one"); }, 1},
  };
  std::vector<heard> all;
  for (bool handled : {false, true}) {
    if (handled) tazu_set_message_handler(collect, &all);
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(r.what) + (handled ? ", with a handler" : ""));
      // The count is a running total over the process, so each row is judged by the difference
      // across its own call.
      uint64_t before = tazu_message_count();
      size_t heard_before = all.size();
      errors_of([&] { r.call(); });
      EXPECT_EQ(tazu_message_count() - before, r.messages);
      if (handled) {
        EXPECT_EQ(all.size() - heard_before, r.messages);
      }
    }
    tazu_set_message_handler(nullptr, nullptr);
  }
}

TEST(messages, the_version_of_the_header_is_the_library_s) {
  EXPECT_STREQ(tazu_version(), TAZU_VERSION);
  EXPECT_EQ(std::to_string(TAZU_VERSION_MAJOR) + "." + std::to_string(TAZU_VERSION_MINOR) + "." +
                std::to_string(TAZU_VERSION_PATCH),
            TAZU_VERSION);
  EXPECT_EQ(TAZU_VERSION_MAJOR, 1);
}
