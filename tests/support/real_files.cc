// tests/support/real_files.cc - finding and loading the real data sets.
#include "support/real_files.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>

namespace {

struct set_info {
  const char *name;
  const char *package;
  const char *root;
  const char *ending;
};

// The enumerator's value is the row index, so the rows must stay in the order of real_set.
const set_info &info(real_set set) {
  static const set_info sets[] = {
      {"kicad_sym", "kicad-symbols", "/usr/share/kicad/symbols", ".kicad_sym"},
      {"kicad_mod", "kicad-footprints", "/usr/share/kicad/footprints", ".kicad_mod"},
      {"elisp", "emacs-el", "/usr/share/emacs", ".el.gz"},
  };
  return sets[static_cast<int>(set)];
}

bool ends_with(const std::string &s, const char *tail) {
  std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

const char *real_set_name(real_set set) { return info(set).name; }
const char *real_set_package(real_set set) { return info(set).package; }

std::vector<std::string> real_files(real_set set) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  // With an error code, a missing root gives an empty result instead of an exception, and an error
  // while walking ends the loop with the files found so far.
  std::error_code ec;
  fs::recursive_directory_iterator it(info(set).root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && ends_with(it->path().string(), info(set).ending))
      files.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting makes the index-based sampling in real_sample_texts
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

bool load_real_file(const std::string &path, std::string &bytes) {
  bytes.clear();
  FILE *f;
  bool piped = ends_with(path, ".gz");
  if (piped) {
    std::string command = "gzip -dc '" + path + "'";
    f = popen(command.c_str(), "r");
  } else {
    f = fopen(path.c_str(), "rb");
  }
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  bool ok = !ferror(f);
  // pclose stands first so that it runs even after a read error; a nonzero gzip status fails the
  // load too, though bytes keeps what was read.
  if (piped)
    ok = pclose(f) == 0 && ok;
  else
    fclose(f);
  return ok;
}

std::vector<std::string> real_sample_texts(real_set set, size_t bytes) {
  std::vector<std::string> files = real_files(set);
  std::vector<std::string> texts;
  if (files.empty()) return texts;
  // Up to 50 evenly spaced files give a mean size, and from it the step. With 1000 files averaging
  // 100000 bytes and a target of 10000000, the estimate is 100000000 and the step 10, so 100 files
  // are loaded.
  size_t total = 0, probe = files.size() < 50 ? files.size() : 50;
  std::string text;
  for (size_t k = 0; k < probe; k++)
    if (load_real_file(files[k * files.size() / probe], text)) total += text.size();
  size_t estimate = total / probe * files.size();
  size_t step = estimate > bytes ? estimate / bytes : 1;
  for (size_t k = 0; k < files.size(); k += step)
    if (load_real_file(files[k], text)) texts.push_back(text);
  return texts;
}

// Puts a UTF-8 byte order mark first, then changes text only outside strings: a run of spaces
// opening a line becomes one tab, and a newline becomes CR LF.
std::string windows_variant(const std::string &text) {
  std::string out = "\xEF\xBB\xBF";
  bool line_start = true;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) in_string = !in_string;
    if (line_start && c == ' ' && !in_string) {
      out += '\t';
      while (i + 1 < text.size() && text[i + 1] == ' ') i++;
      continue;
    }
    line_start = false;
    if (c == '\n' && !in_string) {
      out += "\r\n";
      line_start = true;
      continue;
    }
    out += c;
  }
  return out;
}
