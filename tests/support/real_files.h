// tests/support/real_files.h - the real data sets that Debian's packages
// install (KiCad symbol libraries and footprints, Emacs Lisp sources), for
// tests and benchmarks that measure the library on files nobody here wrote.
// A set whose package is not installed is empty: callers skip, saying why.
#ifndef TAZU_TEST_REAL_FILES_H
#define TAZU_TEST_REAL_FILES_H

#include <stddef.h>

#include <string>
#include <vector>

enum class real_set { kicad_sym, kicad_mod, elisp };

// The set's name as tests print it: "kicad_sym", "kicad_mod", "elisp".
const char *real_set_name(real_set set);
// The package that installs the set ("kicad-symbols", ...).
const char *real_set_package(real_set set);
// Every file of the set, sorted by path; empty when the package is absent.
std::vector<std::string> real_files(real_set set);
// The bytes of a file, decompressed when its name ends in ".gz" (the Emacs
// Lisp sources are installed compressed).  False when it cannot be read.
bool load_real_file(const std::string &path, std::string &bytes);

// The texts of files spread evenly over the set, about bytes of text in all:
// every k-th file, k estimated from up to 50 files spread over the set
// (every file when the set is smaller).  Empty when the package is absent.
std::vector<std::string> real_sample_texts(real_set set, size_t bytes);

// The text as another editor might have saved it: a byte order mark, CR LF
// line ends and a tab for each run of spaces that begins a line (outside
// strings).
std::string windows_variant(const std::string &text);

#endif  // TAZU_TEST_REAL_FILES_H
