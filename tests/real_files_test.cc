// tests/real_files_test.cc - the written and pretty forms on real files
// nobody here wrote: KiCad symbol libraries and footprints, Emacs Lisp
// sources.  Every top-level object read from a file is written with
// tazu_write and laid out with tazu_pretty at widths 20, 40, 80 and 200;
// each text must read back as a tree equal to the object, without a
// message, and give the same text again; every pretty line over the width
// must hold at most one atom's beginning.  A set whose package is not
// installed is skipped.
//
// Emacs Lisp character literals such as ?\" can open a string that the
// reader then runs to the end of the file; the objects of such a file are
// not checked.  The reader says so with its message for a missing final
// string delimiter, which the message handler catches while the file is
// read.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/layout_check.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

constexpr const char string_to_end[] = "Parse error: final string delimiter missing";

struct messages {
  size_t count = 0;
  bool string_runs_to_end = false;
  std::string first;
};

void collect(const char *message, const tazu_position *, void *data) {
  messages *m = static_cast<messages *>(data);
  if (m->count++ == 0) m->first = message;
  if (std::string(message) == string_to_end) m->string_runs_to_end = true;
}

struct sweep_result {
  size_t files = 0;
  size_t objects = 0;
  size_t skipped_files = 0;  // a string runs to the end
  size_t faults = 0;
};

constexpr int32_t widths[] = {20, 40, 80, 200};

class real_file_sweep : public ::testing::Test {
 protected:
  void TearDown() override { tazu_set_message_handler(nullptr, nullptr); }

  // Records a fault; only the first few are shown.
  void fault(sweep_result &r, const std::string &file, size_t index, const std::string &what) {
    if (r.faults++ < 10) ADD_FAILURE() << file << ", object " << index << ": " << what;
  }

  // Reads text back as one object, which must be tree-equal to o and come
  // without a message.
  object *read_back(sweep_result &r, const std::string &file, size_t index, const char *text,
                    object *o, const char *form) {
    messages m;
    tazu_set_message_handler(collect, &m);
    object *back = read_from_string(text);
    tazu_set_message_handler(nullptr, nullptr);
    if (m.count != 0)
      fault(r, file, index, std::string(form) + " reads back with the message " + m.first);
    if (tazu_tree_equal(back, o) != T) {
      fault(r, file, index, std::string(form) + " reads back as a different tree");
      return nullptr;
    }
    return back;
  }

  void check_object(sweep_result &r, const std::string &file, size_t index, object *o) {
    const char *written = tazu_write(o);
    if (written == nullptr) return fault(r, file, index, "tazu_write gave null");
    if (object *back = read_back(r, file, index, written, o, "the written text")) {
      const char *again = tazu_write(back);
      if (again == nullptr || strcmp(again, written) != 0)
        fault(r, file, index, "writing what was read back gives another text");
    }
    for (int32_t width : widths) {
      std::string form = "the pretty text at width " + std::to_string(width);
      const char *pretty = tazu_pretty(o, width);
      if (pretty == nullptr) return fault(r, file, index, form + " is null");
      std::string layout = layout_fault(pretty, static_cast<size_t>(width));
      if (!layout.empty()) fault(r, file, index, form + ": " + layout);
      if (object *back = read_back(r, file, index, pretty, o, form.c_str())) {
        const char *again = tazu_pretty(back, width);
        if (again == nullptr || strcmp(again, pretty) != 0)
          fault(r, file, index, form + ": laying out what was read back gives another text");
      }
    }
  }

  void sweep(real_set set) {
    std::vector<std::string> files = ::real_files(set);
    if (files.empty())
      GTEST_SKIP() << real_set_name(set) << ": " << real_set_package(set) << " not installed";
    sweep_result r;
    std::string bytes;
    for (const std::string &file : files) {
      if (!load_real_file(file, bytes)) {
        fault(r, file, 0, "cannot be loaded");
        continue;
      }
      r.files++;
      messages m;
      tazu_set_message_handler(collect, &m);
      object *all = read_list_from_string(bytes.c_str());
      tazu_set_message_handler(nullptr, nullptr);
      if (m.string_runs_to_end) {
        r.skipped_files++;
        continue;
      }
      size_t index = 0;
      for (object *l = all; consp(l) == T; l = cdr(l), index++) {
        check_object(r, file, index, car(l));
        r.objects++;
      }
    }
    printf(
        "%s: %zu files, %zu top-level objects checked, %zu files left out (a string runs "
        "to the end), %zu faults\n",
        real_set_name(set), r.files, r.objects, r.skipped_files, r.faults);
    EXPECT_EQ(r.faults, 0u);
  }
};

}  // namespace

TEST_F(real_file_sweep, size_kicad_symbols_write_and_lay_out_as_they_read) {
  sweep(real_set::kicad_sym);
}

TEST_F(real_file_sweep, size_kicad_footprints_write_and_lay_out_as_they_read) {
  sweep(real_set::kicad_mod);
}

TEST_F(real_file_sweep, size_emacs_lisp_writes_and_lays_out_as_it_reads) { sweep(real_set::elisp); }

// KiCad writes a line break inside a string as \n: the string read holds
// the line feed, and the written form gives back the file's own text.
TEST(real_files, size_kicad_footprints_keep_the_line_breaks_of_their_strings) {
  std::vector<std::string> files = real_files(real_set::kicad_mod);
  if (files.empty()) GTEST_SKIP() << "kicad_mod: " << real_set_package(real_set::kicad_mod);
  size_t strings = 0;
  std::string bytes;
  for (const std::string &file : files) {
    ASSERT_TRUE(load_real_file(file, bytes)) << file;
    if (bytes.find("\\n") == std::string::npos) continue;
    SCOPED_TRACE(file);
    // Each quoted text of the file that holds \n, as the file spells it.
    std::vector<std::string> spelled;
    for (size_t at = bytes.find('"'); at != std::string::npos; at = bytes.find('"', at + 1)) {
      size_t end = at + 1;
      while (end < bytes.size() && bytes[end] != '"') end += bytes[end] == '\\' ? 2 : 1;
      std::string quoted = bytes.substr(at, end + 1 - at);
      if (quoted.find("\\n") != std::string::npos) spelled.push_back(quoted);
      at = end;
    }
    // The written form of every string read that holds a line feed.  The
    // walk's pending cells are all reachable from all, a local.
    std::vector<std::string> written;
    object *all = read_list_from_string(bytes.c_str());
    std::vector<object *> todo{all};
    while (!todo.empty()) {
      object *o = todo.back();
      todo.pop_back();
      if (consp(o) == T) {
        todo.push_back(cdr(o));
        todo.push_back(car(o));
      } else if (stringp(o) == T && cstring(o) != nullptr && strchr(cstring(o), '\n')) {
        written.push_back(tazu_write(o));
      }
    }
    EXPECT_EQ(written, spelled);
    strings += spelled.size();
  }
  printf("kicad_mod: %zu strings with line breaks\n", strings);
  EXPECT_GT(strings, 0u);
}
