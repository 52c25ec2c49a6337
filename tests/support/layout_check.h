// tests/support/layout_check.h - checks the lines of a pretty-printed text:
// a line may be longer than the width only when at most one atom begins on
// it.  Lines end at newlines outside strings (a newline inside a string is
// one byte of its line); an atom is a string or a word (anything but blanks
// and parentheses up to the next of them).
#ifndef TAZU_TEST_LAYOUT_CHECK_H
#define TAZU_TEST_LAYOUT_CHECK_H

#include <stddef.h>

#include <string>

// Empty when every line keeps the rule; else the first line that breaks it,
// with its number (from 1).
inline std::string layout_fault(const char *text, size_t width) {
  size_t line = 1, length = 0, atoms = 0;
  size_t line_start = 0;
  bool in_string = false, escape = false, in_word = false;
  for (size_t i = 0;; i++) {
    char c = text[i];
    if (c == '\0' || (c == '\n' && !in_string)) {
      if (length > width && atoms > 1)
        return "line " + std::to_string(line) + " has " + std::to_string(length) + " bytes and " +
               std::to_string(atoms) +
               " atoms: " + std::string(text + line_start, length > 200 ? 200 : length);
      if (c == '\0') return "";
      line++;
      length = 0;
      atoms = 0;
      line_start = i + 1;
      in_word = false;
      continue;
    }
    length++;
    if (in_string) {
      if (escape)
        escape = false;
      else if (c == '\\')
        escape = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      in_word = false;
      atoms++;
    } else if (c == ' ' || c == '(' || c == ')') {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      atoms++;
    }
  }
}

#endif  // TAZU_TEST_LAYOUT_CHECK_H
