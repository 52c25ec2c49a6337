// tools/command.cc - the tazu command: reads files of data in the library's
// notation and prints what it read, one top-level object at a time, checks
// them, shows the tokens the reader sees, prints what a path finds, or
// writes data back over the text it came from.
//
// Every input goes through a streaming reader in 64 KiB pieces, and each
// object is printed as soon as it is complete and then dropped, so memory
// stays bounded by the largest single object, however long the input.
#include <errno.h>
#include <fcntl.h>
#include <gc/gc.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tazu.h"

namespace {

// Each command's line of the usage, and its part of the help.
struct command_help {
  const char *name;
  const char *usage;
  const char *help;
};

const command_help kCommands[] = {
    {"read", "tazu read [--quoted | --plain | --flat | --pretty [--width N]] [FILE ...]",
     "  read        prints each top-level object of each FILE on a line of its\n"
     "              own as soon as it is read: in the written form, which reads\n"
     "              back as the same data, or as the last of these options asks:\n"
     "    --quoted    strings between double quotes, nothing escaped\n"
     "    --plain     strings bare\n"
     "    --flat      no parentheses; strings quoted when they hold a space\n"
     "    --pretty    the written form laid out on lines and indented\n"
     "    --width N   the line width of --pretty (also --width=N): a whole number\n"
     "                from 1, 80 by default, below 20 counted as 20; it needs\n"
     "                --pretty\n"},
    {"check", "tazu check [FILE ...]",
     "  check       reads each FILE and prints nothing but the messages\n"},
    {"tokens", "tazu tokens [FILE ...]",
     "  tokens      prints each token of each FILE on a line: LINE:COLUMN of its\n"
     "              first byte, its type and its whole text, a string in the\n"
     "              written form (escaped, so that it stays on its line)\n"},
    {"find", "tazu find [-n] PATH [FILE ...]",
     "  find        prints every list that PATH finds in each FILE, in the written\n"
     "              form, one a line, after FILE: when more than one FILE is given.\n"

     "              PATH is steps separated by /: NAME matches a list whose head\n"
     "              is the symbol NAME, NAME=TEXT one whose second element also\n"
     "              is the symbol or string TEXT.  The first step is matched\n"
     "              against the top-level objects, each further step against the\n"
     "              elements of what the step before it matched; a \\ before a\n"
     "              /, = or \\ takes it as it is.  So footprint/pad prints every\n"
     "              pad of a KiCad footprint.\n"
     "    -n          prints each match after FILE:LINE:COLUMN: of its first byte\n"
     "                (- as FILE for standard input), however many FILEs are\n"
     "                given; each input is then held whole while it is read\n"},
    {"rewrite", "tazu rewrite [-o OUT] ORIGINAL [FILE]",
     "  rewrite     prints the objects of FILE written over the text of ORIGINAL:\n"
     "              ORIGINAL's bytes wherever the data did not change (comments,\n"
     "              layout, spellings), so that a diff shows only what changed\n"
     "    -o OUT      writes the result to OUT instead, through a temporary file\n"
     "                renamed into place, so that OUT is never left half written\n"
     "                (OUT may be ORIGINAL); OUT is left as it was when an input\n"
     "                has a message or cannot be read\n"},
    {"help", "tazu help [COMMAND]",
     "  help        prints this help, or with COMMAND the help of that command\n"},
};

const char kHelpIntro[] = "Reads data written in the library's notation and prints it back.\n";

const char kHelpOptions[] =
    "  -h, --help  prints this help; after a COMMAND, the help of that command\n"
    "  --version   prints the version\n";

const char kHelpNotes[] =
    "With no FILE, or for -, standard input is read; -- ends the options.\n"
    "Messages go to the standard error stream: the reader's as FILE:LINE:COLUMN:\n"
    "message (- for standard input), every other one as tazu: message.\n";

const char kHelpStatus[] =
    "Exit status: 0 when every input was read without a message, 1 when an input\n"
    "had a message or could not be read, 2 for a usage error.  find also exits\n"
    "with 1 when nothing matched in any input, and with 2 for a bad PATH;\n"
    "rewrite with 1 when OUT could not be written.\n";

// "usage: " and the line of each command, then "tazu --help | --version".
void print_usage(FILE *to) {
  const char *lead = "usage: ";
  for (const command_help &c : kCommands) {
    fprintf(to, "%s%s\n", lead, c.usage);
    lead = "       ";
  }
  fprintf(to, "%stazu --help | --version\n", lead);
}

void print_help() {
  print_usage(stdout);
  printf("\n%s\n", kHelpIntro);
  for (const command_help &c : kCommands) fputs(c.help, stdout);
  printf("%s\n%s%s", kHelpOptions, kHelpNotes, kHelpStatus);
}

const command_help *find_command(const char *name) {
  for (const command_help &c : kCommands)
    if (strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

void print_command_help(const command_help &c) {
  printf("usage: %s\n\n%s\n%s%s", c.usage, c.help, kHelpNotes, kHelpStatus);
}

enum class command { read, check, tokens, find };
enum class form { written, quoted, plain, flat, pretty };

constexpr int32_t kDefaultWidth = 80;
constexpr size_t kPiece = 65536;

char piece[kPiece];
int output_error;  // errno of the first write to stdout that failed

// The input being read, for the places of its messages, and what its
// messages were.
struct input_state {
  const char *place_name;  // as FILE in FILE:LINE:COLUMN: "-" for stdin
  size_t messages;         // every message while this input was read
};
input_state current = {"-", 0};

// Every message of the library comes here.  Standard output is flushed
// first, so that on a terminal a message follows the objects read before
// the place it is about.
void on_message(const char *message, const tazu_position *where, void *) {
  fflush(stdout);
  current.messages++;
  if (where != nullptr) {
    fprintf(stderr, "%s:%zu:%zu: %s\n", current.place_name, where->line, where->column, message);
  } else {
    // Reading and printing write no other message without a place than
    // "out of memory".
    fprintf(stderr, "tazu: %s\n", message);
  }
}

// The collector's own warnings ("Out of Memory! Heap size: ...",
// "Repeated allocation of very large block ...") say nothing a user can act
// on: when memory runs out, the library writes its own message.
void drop_collector_warning(char *, GC_word) {}

// "tazu: WHAT: ARG" (or "tazu: WHAT" with no ARG), then the usage.
int usage_error(const char *what, const char *arg) {
  if (arg != nullptr)
    fprintf(stderr, "tazu: %s: %s\n", what, arg);
  else
    fprintf(stderr, "tazu: %s\n", what);
  print_usage(stderr);
  return 2;
}

// A width for --pretty: decimal digits only, from 1 to INT32_MAX.
bool parse_width(const char *text, int32_t *out) {
  if (*text == '\0') return false;
  int64_t value = 0;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return false;
  }
  if (value < 1) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

struct options {
  command cmd;
  form f;
  int32_t width;
  const char *path;  // find's PATH
  bool prefix;       // find: each line after "FILE: "
  bool numbered;     // find -n: each line after "FILE:LINE:COLUMN: "
};

size_t matches_printed;  // by find, over every input

void put_line(const char *text) {
  if (text != nullptr) fputs(text, stdout);
  putchar('\n');
}

// Prints one object in the chosen form; false when memory ran out (the
// library has written the message, and there is no text to print).
bool print_object_as(object *o, const options &opt) {
  size_t before = current.messages;
  const char *text = nullptr;
  switch (opt.f) {
    case form::written: text = tazu_write(o); break;
    case form::pretty: text = tazu_pretty(o, opt.width); break;
    case form::quoted: text = strobj(o); break;
    case form::plain: text = stringobj(o); break;
    case form::flat: text = format("~Y", o); break;
  }
  if (text == nullptr && current.messages != before) return false;
  put_line(text);
  return true;
}

// Prints every match of the path in a top-level object, in the written
// form; false when memory ran out.
bool print_matches(object *o, const options &opt) {
  size_t before = current.messages;
  object *top = cons(o, NIL);
  object *found = top == NIL ? NIL : tazu_find_all(top, opt.path);
  if (current.messages != before) return false;
  for (; found != NIL; found = cdr(found)) {
    const char *text = tazu_write(car(found));
    if (text == nullptr) return false;
    if (opt.prefix) printf("%s: ", current.place_name);
    put_line(text);
    matches_printed++;
  }
  return true;
}

// Calls call with the library's messages dropped; whether it wrote none.
template <class Call>
bool silently(Call call) {
  uint64_t before = tazu_message_count();
  tazu_set_message_handler([](const char *, const tazu_position *, void *) {}, nullptr);
  call();
  tazu_set_message_handler(on_message, nullptr);
  return tazu_message_count() == before;
}

// Whether the library takes path: it writes its message for a bad one,
// which is not shown.
bool good_path(const char *path) {
  return silently([=] { tazu_find(NIL, path); });
}

// The bytes of the input being read by find -n, kept whole so that each
// match's place can be worked out from the top-level object it is in.
// Texts only: no object pointer is kept here.
std::string input_bytes;

// Counts lines and columns through the input from a place onwards.
struct place_cursor {
  tazu_position at;
  // The place of offset, at or after at's.
  tazu_position advance(size_t offset) {
    const char *p = input_bytes.data();
    for (; at.offset < offset; at.offset++) {
      if (p[at.offset] == '\n') {
        at.line++;
        at.column = 1;
      } else {
        at.column++;
      }
    }
    return at;
  }
};

// Prints every match of the path in the top-level object the reader has
// just given, each after "FILE:LINE:COLUMN: " of its first byte; false when
// memory ran out.  The object's own text is read again, without messages
// (the stream has written them), for the places of its elements: it reads
// as a tree equal to the object, so it has the same matches, in the order
// of the text.  A NUL byte that the stream skipped is left out of that text.
bool print_matches_placed(tazu_reader *reader, const options &opt) {
  tazu_position top;
  tazu_position top_end;
  if (tazu_reader_place(reader, &top, &top_end) == 0) return true;  // NIL: no match
  std::string text = input_bytes.substr(top.offset, top_end.offset - top.offset);
  std::vector<size_t> nuls;  // where in text the NULs left out stood, in order
  for (size_t i = text.find('\0'); i != std::string::npos; i = text.find('\0', i + 1))
    nuls.push_back(i);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  tazu_places *places = nullptr;
  object *again = NIL;
  bool quiet = silently([&] { again = tazu_read_places(text.c_str(), &places); });
  if (places == nullptr) {
    if (!quiet) on_message("out of memory", nullptr, nullptr);
    return false;
  }
  size_t messages = current.messages;
  object *found = tazu_find_all(again, opt.path);
  if (current.messages != messages) return false;
  place_cursor cursor{top};
  for (; found != NIL; found = cdr(found)) {
    tazu_position start;
    if (tazu_place(places, car(found), &start, nullptr) == 0) continue;
    // Back to the input: each NUL left out at or before it moves it on.
    size_t offset = start.offset;
    for (size_t nul : nuls)
      if (nul <= offset) offset++;
    tazu_position at = cursor.advance(top.offset + offset);
    const char *written = tazu_write(car(found));
    if (written == nullptr) return false;
    printf("%s:%zu:%zu: ", current.place_name, at.line, at.column);
    put_line(written);
    matches_printed++;
  }
  return true;
}

// Takes every object the reader has completed; false once memory ran out
// while printing one, so that the input is given up rather than printed
// with a hole in it.
bool drain(tazu_reader *reader, const options &opt) {
  object *o;
  while (tazu_reader_next(reader, &o) == 1) {
    if (opt.cmd == command::read && !print_object_as(o, opt)) return false;
    if (opt.cmd == command::find &&
        !(opt.numbered ? print_matches_placed(reader, opt) : print_matches(o, opt)))
      return false;
  }
  return true;
}

// Opens an input ("-" is standard input); -1 after a message naming it.
int open_input(const char *name, const char *shown) {
  if (strcmp(name, "-") == 0) return STDIN_FILENO;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fprintf(stderr, "tazu: cannot open %s: %s\n", shown, strerror(errno));
  return fd;
}

// The next piece of the input: its length, 0 at the end, -1 after a
// message naming the input.
ssize_t read_piece(int fd, const char *shown) {
  for (;;) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    fflush(stdout);
    fprintf(stderr, "tazu: cannot read %s: %s\n", shown, strerror(errno));
    return -1;
  }
}

// Reads one input through a streaming reader, printing (or, for check,
// dropping) each object as soon as it is complete.  False when the input
// had a message or could not be read.  Not inlined: the reader must not
// outlive the call in the caller's frame.
[[gnu::noinline]] bool read_input(const char *name, const options &opt) {
  bool is_stdin = strcmp(name, "-") == 0;
  const char *shown = is_stdin ? "standard input" : name;
  current = {is_stdin ? "-" : name, 0};
  input_bytes.clear();
  int fd = open_input(name, shown);
  if (fd < 0) return false;
  bool ok = true;
  tazu_reader *reader = tazu_reader_new();
  if (reader == nullptr) ok = false;
  while (ok) {
    ssize_t n = read_piece(fd, shown);
    if (n < 0) {
      ok = false;
    } else if (n == 0) {
      tazu_reader_end(reader);
      drain(reader, opt);
      break;
    } else {
      if (opt.numbered) input_bytes.append(piece, static_cast<size_t>(n));
      tazu_reader_feed(reader, piece, static_cast<size_t>(n));
      ok = drain(reader, opt);
      // What is complete is shown now, not when the buffer fills: the input
      // may be a pipe that a program writes slowly.  Once the output cannot
      // be written, reading on is of no use.
      if (fflush(stdout) != 0 && output_error == 0) output_error = errno;
      if (ferror(stdout)) ok = false;
    }
  }
  if (!is_stdin) close(fd);
  return ok && current.messages == 0;
}

// The whole content of an input for the tokeniser, which takes one text:
// at most the first INT32_MAX bytes, as for read_list_from_string (all of
// it when whole).  Null after a message naming the input.
char *slurp(const char *name, size_t *length, bool whole = false) {
  bool is_stdin = strcmp(name, "-") == 0;
  const char *shown = is_stdin ? "standard input" : name;
  int fd = open_input(name, shown);
  if (fd < 0) return nullptr;
  char *text = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = read_piece(fd, shown);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    size_t take = static_cast<size_t>(n);
    if (!whole && take > static_cast<size_t>(INT32_MAX) - size)
      take = static_cast<size_t>(INT32_MAX) - size;
    if (size + take + 1 > capacity) {
      size_t grown = capacity < kPiece ? 2 * kPiece : 2 * capacity;
      char *more = static_cast<char *>(realloc(text, grown));
      if (more == nullptr) {
        fflush(stdout);
        fputs("tazu: out of memory\n", stderr);
        ok = false;
        break;
      }
      text = more;
      capacity = grown;
    }
    memcpy(text + size, piece, take);
    size += take;
  }
  if (!is_stdin) close(fd);
  if (ok && text == nullptr) {
    text = static_cast<char *>(malloc(1));
    if (text == nullptr) {
      fputs("tazu: out of memory\n", stderr);
      return nullptr;
    }
  }
  if (ok && memchr(text, '\0', size) != nullptr) {
    fprintf(stderr, "tazu: %s: contains a NUL byte\n", shown);
    ok = false;
  }
  if (!ok) {
    free(text);
    return nullptr;
  }
  text[size] = '\0';
  *length = size;
  return text;
}

// Where the tokens of a text begin, found in the order tokenise makes them,
// by the notation's rules for what lies between tokens: blanks, comments up
// to the end of their line, and backslashes, which are ignored there.
class token_places {
 public:
  token_places(const char *text, size_t length) : p_(text), n_(length) {}

  // The place of the next token, of the given type, and moves past it.
  tazu_position next(int32_t type) {
    skip_between();
    tazu_position at{at_, line_, at_ - line_start_ + 1};
    if (type == TOKEN_STRING) {
      for (at_++; at_ < n_ && p_[at_] != '"'; at_++) {
        if (p_[at_] == '\\' && at_ + 1 < n_) at_++;
        if (p_[at_] == '\n') new_line();
      }
      at_++;
    } else if (type == TOKEN_SYMBOL || type == TOKEN_NUMBER) {
      while (at_ < n_ && !ends_word(p_[at_])) at_++;
    } else {
      at_++;  // ( ) '
    }
    return at;
  }

 private:
  static bool blank(char c) { return c != '\0' && strchr(" \n\t\r\v\f", c) != nullptr; }
  static bool ends_word(char c) { return blank(c) || strchr("()\";", c) != nullptr; }

  void new_line() {
    line_++;
    line_start_ = at_ + 1;
  }

  void skip_between() {
    while (at_ < n_) {
      char c = p_[at_];
      if (c == ';') {
        while (at_ < n_ && p_[at_] != '\n') at_++;
      } else if (blank(c) || c == '\\') {
        if (c == '\n') new_line();
        at_++;
      } else {
        return;
      }
    }
  }

  const char *p_;
  size_t n_;
  size_t at_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;
};

// Each token on a line of its own: LINE:COLUMN of its first byte, its type
// and its text whole; a string in the written form (escaped, between double
// quotes), so that it stays on its line.
[[gnu::noinline]] bool print_tokens(const char *name) {
  current = {strcmp(name, "-") == 0 ? "-" : name, 0};
  size_t length = 0;
  char *text = slurp(name, &length);
  if (text == nullptr) return false;
  token *array = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t state = idle;
  tokenise(&array, &count, &capacity, text, static_cast<int32_t>(length), &state);
  token_places places(text, length);
  for (int32_t i = 0; i < count; i++) {
    tazu_position at = places.next(array[i].type);
    const char *shown = array[i].text;
    if (array[i].type == TOKEN_STRING) {
      shown = tazu_write(make_string(array[i].text));
      if (shown == nullptr) break;  // out of memory, said
    } else if (shown == nullptr) {
      shown = token_str(array[i]);
    }
    printf("%zu:%zu %s ", at.line, at.column, token_type(array[i]));
    put_line(shown);
    if (ferror(stdout)) break;
  }
  free(text);
  return current.messages == 0;
}

// ---- rewrite ----

// The temporary file being written, for a signal that ends the command
// while it is there.
char temp_path[PATH_MAX + 16];
volatile sig_atomic_t temp_live = 0;
constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};

extern "C" void remove_temp_and_die(int sig) {
  if (temp_live) unlink(temp_path);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Every top-level object of an input, read through a streaming reader, as a
// list; false when the input could not be read (after its message).  The
// list lives on in *out, where the collector sees it.
[[gnu::noinline]] bool read_objects(const char *name, object **out) {
  bool is_stdin = strcmp(name, "-") == 0;
  const char *shown = is_stdin ? "standard input" : name;
  current.place_name = is_stdin ? "-" : name;
  int fd = open_input(name, shown);
  if (fd < 0) return false;
  tazu_reader *reader = tazu_reader_new();
  bool ok = reader != nullptr;
  object *last = NIL;
  *out = NIL;
  auto drain = [&] {
    object *o;
    while (tazu_reader_next(reader, &o) == 1) {
      object *cell = cons(o, NIL);
      if (cell == NIL) return false;
      if (last == NIL)
        *out = cell;
      else
        setcdr(last, cell);
      last = cell;
    }
    return true;
  };
  while (ok) {
    ssize_t n = read_piece(fd, shown);
    if (n < 0) {
      ok = false;
    } else if (n == 0) {
      tazu_reader_end(reader);
      ok = drain();
      break;
    } else {
      tazu_reader_feed(reader, piece, static_cast<size_t>(n));
      ok = drain();
    }
  }
  if (!is_stdin) close(fd);
  return ok;
}

// Writes data to a temporary file beside out (beside the file it names when
// it is a symbolic link) and renames it into place; false after the message
// "cannot write OUT: REASON", with out as it was and the temporary file gone.
bool write_replacing(const char *out, const char *data, size_t length) {
  char resolved[PATH_MAX];
  const char *target = out;
  struct stat st;
  if (lstat(out, &st) == 0 && S_ISLNK(st.st_mode) && realpath(out, resolved) != nullptr)
    target = resolved;
  int error = 0;
  if (strlen(target) + sizeof ".tazu-XXXXXX" > sizeof temp_path) {
    error = ENAMETOOLONG;
  } else {
    snprintf(temp_path, sizeof temp_path, "%s.tazu-XXXXXX", target);
    struct sigaction previous[sizeof kCleanupSignals / sizeof kCleanupSignals[0]];
    for (size_t i = 0; i < sizeof kCleanupSignals / sizeof kCleanupSignals[0]; i++) {
      struct sigaction cleanup {};
      cleanup.sa_handler = remove_temp_and_die;
      sigaction(kCleanupSignals[i], nullptr, &previous[i]);
      if (previous[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &cleanup, nullptr);
    }
    int fd = mkstemp(temp_path);
    if (fd < 0) {
      error = errno;
    } else {
      temp_live = 1;
      // The mode OUT has, or a new file's.
      mode_t mode;
      if (stat(target, &st) == 0) {
        mode = st.st_mode & 07777;
      } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
      }
      if (fchmod(fd, mode) != 0) error = errno;
      for (size_t done = 0; error == 0 && done < length;) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
          error = errno;
        else
          done += static_cast<size_t>(n);
      }
      if (error == 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
      if (close(fd) != 0 && error == 0) error = errno;
      if (error == 0 && rename(temp_path, target) != 0) error = errno;
      if (error != 0) unlink(temp_path);
      temp_live = 0;
    }
    for (size_t i = 0; i < sizeof kCleanupSignals / sizeof kCleanupSignals[0]; i++)
      sigaction(kCleanupSignals[i], &previous[i], nullptr);
  }
  if (error == 0) return true;
  fflush(stdout);
  fprintf(stderr, "tazu: cannot write %s: %s\n", out, strerror(error));
  return false;
}

// tazu rewrite [-o OUT] ORIGINAL [FILE]: argv[first..argc).
int rewrite_command(int argc, char **argv, int first) {
  const char *out = nullptr;
  const char *names[2] = {nullptr, nullptr};
  int given = 0;
  bool options = true;
  for (int i = first; i < argc; i++) {
    const char *arg = argv[i];
    if (options && strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)) {
      print_command_help(*find_command("rewrite"));
      return 0;
    } else if (options && strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc) return usage_error("-o needs a file name", nullptr);
      out = argv[++i];
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      return usage_error("unknown option", arg);
    } else {
      if (given == 2) return usage_error("rewrite takes ORIGINAL and at most one FILE", nullptr);
      names[given++] = arg;
    }
  }
  if (given == 0) return usage_error("rewrite needs ORIGINAL", nullptr);
  const char *original_name = names[0];
  const char *file = names[1] != nullptr ? names[1] : "-";
  if (strcmp(original_name, "-") == 0 && strcmp(file, "-") == 0)
    return usage_error("ORIGINAL and FILE cannot both be standard input", nullptr);

  size_t length = 0;
  current = {strcmp(original_name, "-") == 0 ? "-" : original_name, 0};
  char *text = slurp(original_name, &length, true);
  if (text == nullptr) return 1;
  size_t messages = 0;
  object *objects = NIL;
  current = {file, 0};
  bool ok = read_objects(file, &objects);
  messages += current.messages;
  char *result = nullptr;
  if (ok) {
    current = {strcmp(original_name, "-") == 0 ? "-" : original_name, 0};
    result = tazu_rewrite(text, objects);
    messages += current.messages;
    ok = result != nullptr;
  }
  free(text);
  if (!ok) return 1;
  size_t result_length = strlen(result);
  if (out == nullptr || strcmp(out, "-") == 0) {
    if (fwrite(result, 1, result_length, stdout) != result_length && output_error == 0)
      output_error = errno;
    return messages == 0 ? 0 : 1;
  }
  if (messages != 0) return 1;  // OUT stays as it was
  return write_replacing(out, result, result_length) ? 0 : 1;
}

// Standard output once everything is written: status, or 1 after "cannot
// write the standard output: REASON" when it could not be written.
int finish_output(int status) {
  if (fflush(stdout) != 0 && output_error == 0) output_error = errno;
  if (ferror(stdout)) {
    fprintf(stderr, "tazu: cannot write the standard output: %s\n",
            strerror(output_error != 0 ? output_error : EIO));
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  GC_set_warn_proc(drop_collector_warning);
  tazu_init();
  tazu_set_message_handler(on_message, nullptr);
  if (argc < 2) {
    print_usage(stderr);
    return 2;
  }
  const char *name = argv[1];
  if (strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0) {
    print_help();
    return finish_output(0);
  }
  if (strcmp(name, "--version") == 0) {
    printf("tazu %s\n", TAZU_VERSION);
    return finish_output(0);
  }
  if (strcmp(name, "help") == 0) {
    if (argc > 3) return usage_error("unexpected argument", argv[3]);
    if (argc == 2) {
      print_help();
      return finish_output(0);
    }
    bool asks_help = strcmp(argv[2], "--help") == 0 || strcmp(argv[2], "-h") == 0;
    const command_help *c = find_command(asks_help ? "help" : argv[2]);
    if (c == nullptr) return usage_error("unknown command", argv[2]);
    print_command_help(*c);
    return finish_output(0);
  }
  if (strcmp(name, "rewrite") == 0) return finish_output(rewrite_command(argc, argv, 2));
  options opt = {command::read, form::written, kDefaultWidth, nullptr, false, false};
  if (strcmp(name, "read") == 0)
    opt.cmd = command::read;
  else if (strcmp(name, "check") == 0)
    opt.cmd = command::check;
  else if (strcmp(name, "tokens") == 0)
    opt.cmd = command::tokens;
  else if (strcmp(name, "find") == 0)
    opt.cmd = command::find;
  else
    return name[0] == '-' ? usage_error("unknown option", name)
                          : usage_error("unknown command", name);

  bool width_given = false;
  int first_file = argc;
  for (int i = 2; i < argc; i++) {
    const char *arg = argv[i];
    if (strcmp(arg, "--") == 0) {
      first_file = i + 1;
      break;
    }
    if (arg[0] != '-' || strcmp(arg, "-") == 0) {
      first_file = i;
      break;
    }
    bool reading = opt.cmd == command::read;
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      print_command_help(*find_command(name));
      return finish_output(0);
    }
    if (opt.cmd == command::find && strcmp(arg, "-n") == 0) {
      opt.numbered = true;
    } else if (reading && strcmp(arg, "--quoted") == 0) {
      opt.f = form::quoted;
    } else if (reading && strcmp(arg, "--plain") == 0) {
      opt.f = form::plain;
    } else if (reading && strcmp(arg, "--flat") == 0) {
      opt.f = form::flat;
    } else if (reading && strcmp(arg, "--pretty") == 0) {
      opt.f = form::pretty;
    } else if (reading && strncmp(arg, "--width", 7) == 0 && (arg[7] == '\0' || arg[7] == '=')) {
      const char *value = arg[7] == '=' ? arg + 8 : argv[++i];
      if (value == nullptr) return usage_error("--width needs a number", nullptr);
      if (!parse_width(value, &opt.width)) return usage_error("bad width", value);
      width_given = true;
    } else {
      return usage_error("unknown option", arg);
    }
  }
  if (width_given && opt.f != form::pretty) return usage_error("--width needs --pretty", nullptr);
  if (opt.cmd == command::find) {
    if (first_file >= argc) return usage_error("find needs a PATH", nullptr);
    opt.path = argv[first_file++];
    if (!good_path(opt.path)) return usage_error("bad path", opt.path);
    opt.prefix = argc - first_file > 1;
  }

  const char *standard_input[] = {"-"};
  const char *const *files = first_file < argc ? argv + first_file : standard_input;
  int nfiles = first_file < argc ? argc - first_file : 1;
  int status = 0;
  for (int i = 0; i < nfiles; i++) {
    bool ok = opt.cmd == command::tokens ? print_tokens(files[i]) : read_input(files[i], opt);
    if (!ok) status = 1;
    if (ferror(stdout)) break;
  }
  if (opt.cmd == command::find && matches_printed == 0) status = 1;  // as grep does
  return finish_output(status);
}
