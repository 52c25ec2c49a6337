// tools/tazu.cc - the tazu command: reads files of data in the library's
// notation and prints what it read, one top-level object a line, or the
// tokens the reader sees.
#include <errno.h>
#include <gc/gc.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tazu.h"

namespace {

const char kUsage[] =
    "usage: tazu read [--plain | --quoted | --flat] [FILE ...]\n"
    "       tazu tokens [FILE ...]\n"
    "       tazu --help | --version\n";

const char kHelp[] =
    "Reads data written in the library's notation and prints it back.\n"
    "\n"
    "  read     prints each top-level object of each FILE on a line of its own:\n"
    "             --quoted  strings between double quotes (the default)\n"
    "             --plain   strings bare\n"
    "             --flat    no parentheses; strings quoted when they hold a space\n"
    "  tokens   prints each token of each FILE on a line: its type and its text\n"
    "\n"
    "With no FILE, or for -, standard input is read.  The reader's messages go\n"
    "to the standard error stream.  Exit status: 0 when every file was read, 1\n"
    "when a file could not be opened or holds a NUL byte, 2 for a usage error.\n";

enum class form { quoted, plain, flat };

// Returns the exit status as well as printing, so main can return the call directly. The message
// and usage text go to standard error, which keeps standard output for data alone.
int usage_error(const char *what, const char *arg) {
  fprintf(stderr, "tazu: %s: %s\n%s", what, arg, kUsage);
  return 2;
}

// The whole content of a file ("-" is standard input), or false after a
// message naming it.
bool slurp(const char *name, std::string *out) {
  bool is_stdin = strcmp(name, "-") == 0;
  const char *shown = is_stdin ? "standard input" : name;
  FILE *f = is_stdin ? stdin : fopen(name, "rb");
  if (f == nullptr) {
    fprintf(stderr, "tazu: cannot open %s: %s\n", shown, strerror(errno));
    return false;
  }
  out->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  bool failed = ferror(f) != 0;
  // Saved before fclose, which may overwrite errno and so change the reason given in the message
  // below.
  int error = errno;
  // Standard input was not opened here, so it is left open.
  if (!is_stdin) fclose(f);
  if (failed) {
    fprintf(stderr, "tazu: cannot read %s: %s\n", shown, strerror(error));
    return false;
  }
  // The callers pass the text on through c_str(), where a NUL would look like the end of the data,
  // so such a file is refused whole rather than cut short.
  if (memchr(out->data(), '\0', out->size()) != nullptr) {
    fprintf(stderr, "tazu: %s: contains a NUL byte\n", shown);
    return false;
  }
  return true;
}

// A null text still gives an empty line, so each object or token keeps its own line and fputs is
// not handed a null pointer.
void put_line(const char *text) {
  if (text != nullptr) fputs(text, stdout);
  putchar('\n');
}

void print_objects(const std::string &text, form f) {
  object *all = read_list_from_string(text.c_str());
  // The walk ends at the first value that is not a cons, so an empty list prints nothing.
  for (object *cell = all; consp(cell) == T; cell = cdr(cell)) {
    object *o = car(cell);
    switch (f) {
      case form::quoted: put_line(strobj(o)); break;
      case form::plain: put_line(stringobj(o)); break;
      case form::flat: put_line(format("~Y", o)); break;
    }
  }
}

void print_tokens(const std::string &text) {
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t state = idle;
  // As for read: at most the first INT32_MAX bytes.
  size_t n = text.size() > INT32_MAX ? INT32_MAX : text.size();
  // The limit on n keeps the cast to int32_t from overflowing. The array, count and state start
  // out empty and idle, and the loop below relies on the count left by this call.
  tokenise(&array, &count, &capacity, text.c_str(), static_cast<int32_t>(n), &state);
  for (int32_t i = 0; i < count; i++) {
    fputs(token_type(array[i]), stdout);
    putchar(' ');
    put_line(token_str(array[i]));
  }
}

}  // namespace

int main(int argc, char **argv) {
  // The collector is initialised before tazu_init and any later call that could allocate from it.
  GC_INIT();
  tazu_init();
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  const char *command = argv[1];
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
    printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  if (strcmp(command, "--version") == 0) {
    printf("tazu %s\n", TAZU_VERSION);
    return 0;
  }
  // Once the check below has passed, false can only mean read.
  bool tokens = strcmp(command, "tokens") == 0;
  if (!tokens && strcmp(command, "read") != 0)
    return command[0] == '-' ? usage_error("unknown option", command)
                             : usage_error("unknown command", command);

  form f = form::quoted;
  // argc stands for no file named. With "tazu read --flat a b", argc is 5 and the loop stops at
  // index 3, giving two files; with "tazu read --", the value is 3, equal to argc, and standard
  // input is read.
  int first_file = argc;
  for (int i = 2; i < argc; i++) {
    const char *arg = argv[i];
    if (strcmp(arg, "--") == 0) {
      first_file = i + 1;
      break;
    }
    // A lone "-" counts as a file. Options end at the first file, so a later "--plain" is taken as
    // a file name.
    if (arg[0] != '-' || strcmp(arg, "-") == 0) {
      first_file = i;
      break;
    }
    // When several forms are given, the last one wins. The tokens command accepts none of them and
    // reports a usage error.
    if (!tokens && strcmp(arg, "--quoted") == 0)
      f = form::quoted;
    else if (!tokens && strcmp(arg, "--plain") == 0)
      f = form::plain;
    else if (!tokens && strcmp(arg, "--flat") == 0)
      f = form::flat;
    else
      return usage_error("unknown option", arg);
  }

  const char *standard_input[] = {"-"};
  const char *const *files = first_file < argc ? argv + first_file : standard_input;
  int nfiles = first_file < argc ? argc - first_file : 1;
  int status = 0;
  std::string text;
  for (int i = 0; i < nfiles; i++) {
    // Pushes out the previous file's results before slurp can write to standard error, so the two
    // streams stay in order when they share a terminal.
    fflush(stdout);
    // A failed file does not stop the run: the rest are still printed, and the status stays 1 even
    // if they succeed.
    if (!slurp(files[i], &text)) {
      status = 1;
      continue;
    }
    if (tokens)
      print_tokens(text);
    else
      print_objects(text, f);
  }
  // Output is buffered, so a full disk may show up only at this flush; ferror catches a write that
  // failed earlier.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "tazu: cannot write the standard output: %s\n", strerror(errno));
    return 1;
  }
  return status;
}
