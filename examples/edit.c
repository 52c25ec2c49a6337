/* examples/edit.c - a host that edits a file and writes it back as it was
 * everywhere else: it reads a footprint, reports where each pad stands and
 * what it holds, sets the footprint's Value and prints the file again.
 *
 *   edit_example FILE VALUE > NEW-FILE
 *
 * The report goes to the standard error stream, one pad a line, as
 * FILE:LINE:COLUMN: of the pad's "(".  Exit status 1 when FILE cannot be read
 * or has a reader message, 2 for a usage error. */
#include <stdio.h>
#include <stdlib.h>

#include "tazu.h"

/* The whole of a file as a text; null, after a message, when it cannot be
 * read.  It lives as long as the program: the rewrite needs it. */
static char *read_whole(const char *path) {
  FILE *f = fopen(path, "rb");
  char *text = NULL;
  size_t length = 0, room = 0, n;
  if (f == NULL) {
    perror(path);
    return NULL;
  }
  do {
    if (length + 4096 + 1 > room) {
      char *bigger;
      room = 2 * room + 4096 + 1;
      bigger = realloc(text, room);
      if (bigger == NULL) {
        free(text);
        fclose(f);
        fprintf(stderr, "%s: out of memory\n", path);
        return NULL;
      }
      text = bigger;
    }
    n = fread(text + length, 1, 4096, f);
    length += n;
  } while (n != 0);
  if (ferror(f)) {
    perror(path);
    free(text);
    text = NULL;
  } else {
    text[length] = '\0';
  }
  fclose(f);
  return text;
}

int main(int argc, char **argv) {
  const char *path, *value;
  char *text, *edited;
  tazu_places *places;
  object *all, *pads, *property;
  uint64_t before;

  if (argc != 3) {
    fprintf(stderr, "usage: edit_example FILE VALUE\n");
    return 2;
  }
  path = argv[1];
  value = argv[2];
  tazu_init();
  text = read_whole(path);
  if (text == NULL) return 1;

  /* The message count tells a text with a reader message (the library has
   * written it) from one that reads cleanly. */
  before = tazu_message_count();
  all = tazu_read_places(text, &places);
  if (tazu_message_count() != before) return 1;

  for (pads = tazu_find_all(all, "footprint/pad"); pads != NIL; pads = cdr(pads)) {
    const char *number, *kind, *shape;
    double x, y, angle = 0, width, height;
    tazu_position at;
    object *size = tazu_find(cons(car(pads), NIL), "pad/size");
    if (tazu_scan(car(pads), "(pad %s %y %y (at %f %f ?%f) ...)", &number, &kind, &shape, &x, &y,
                  &angle) < 5 ||
        tazu_scan(size, "(size %f %f)", &width, &height) != 2 ||
        !tazu_place(places, car(pads), &at, NULL))
      continue;
    fprintf(stderr, "%s:%zu:%zu: pad %s (%s %s) at %g %g, %g degrees, %g by %g\n", path, at.line,
            at.column, number, kind, shape, x, y, angle, width, height);
  }

  /* (property "Value" TEXT ...): the third element is the one to set. */
  property = tazu_find(all, "footprint/property=Value");
  if (property == NIL) {
    fprintf(stderr, "%s: no Value property\n", path);
    return 1;
  }
  setcar(cdr(cdr(property)), make_string(value));

  edited = tazu_rewrite(text, all);
  if (edited == NULL) return 1;
  fputs(edited, stdout);
  free(text);
  return 0;
}
