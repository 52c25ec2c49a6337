/* tazu.h - public interface of libtazu: tagged objects, the reader, the
 * printer, list operations, equality and 32-bit integer arithmetic.
 *
 * Every object and every text the library returns is garbage-collector
 * memory: the host never frees anything and simply drops what it no longer
 * needs.  A "stored text" is the text held inside an object: the caller must
 * not modify it.  A "fresh text" is new memory that belongs to the caller.
 *
 * Errors: an operation handed an argument it cannot work on writes one line
 * to the standard error stream through tazu_error and returns NIL (or the
 * fallback named in its comment).  Nothing aborts and no error state is kept:
 * where NIL may be a result as well as a failure, compare tazu_message_count
 * before and after the call.
 *
 * Versions: each declaration added after 1.0 says since when, as
 * "since 1.1"; tazu_version tells the version of the library loaded.
 *
 * Threads: any number of threads may call the library at the same time, with
 * no lock, as long as no thread stores into an object that another thread
 * uses meanwhile.  That covers reading (every entry point, each stream with
 * a reader of its own), printing in every form (format, tazu_write and
 * tazu_pretty included), list operations, copying, equality and arithmetic;
 * objects that nothing changes, interned symbols among them, may be read by
 * any number of threads at once.  intern, lookup_symbol and grow_namespace
 * take the symbol table's own lock: threads may intern at once, and get one
 * symbol per name.  A message reaches the handler on the thread whose call
 * wrote it, so the handler may run on several threads at once;
 * tazu_message_count counts every message of every thread, and
 * tazu_reader_errors those of its reader's own calls.  token_str's buffer
 * and type_str's are each thread's own.  What the host serialises:
 *   - storing into an object another thread uses: setcar, setcdr, push, pop,
 *     dequeue, nconc, nreverse, fnsort, asort, string_list_to_array, stores
 *     into a record or payload, feeding or taking from one reader on two
 *     threads;
 *   - writing a namespace record's fields or slots by hand;
 *   - tazu_init, which runs before other threads call the library.
 * Every thread that touches objects must be known to the collector, or
 * objects only it holds may be freed under it.  Either start the thread with
 * GC_pthread_create (define GC_THREADS before including <gc/gc.h>, which
 * makes pthread_create that call), or, for a thread started otherwise:
 * call GC_allow_register_threads() once, first, from a thread the collector
 * already knows (the main thread, after GC_INIT()); then, in the new thread,
 * GC_register_my_thread before its first call into the library and
 * GC_unregister_my_thread before it ends.  Never both for one thread.
 * Each thread takes small objects from batches of its own; a thread that
 * ends leaves them to the next thread that starts.
 *
 * The collector must keep its default of recognising pointers into the
 * interior of a block (do not call GC_set_all_interior_pointers(0)): a
 * stored text handed out by the library may point inside its object.
 */
#ifndef TAZU_H
#define TAZU_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(__GNUC__) || defined(__clang__)
#define TAZU_API __attribute__((visibility("default")))
#define TAZU_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TAZU_API
#define TAZU_PRINTF(f, a)
#endif

/* The version of this header; tazu_version() gives the library's. */
#define TAZU_VERSION_MAJOR 1
#define TAZU_VERSION_MINOR 2
#define TAZU_VERSION_PATCH 0
#define TAZU_VERSION "1.2.0"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- objects ---------------------------------------------------------- */

/* Type codes.  objtype(NIL) is 0; any other code is accepted by oalloc and
 * prints as "#<ERROR>". */
enum {
  SYMBOL = 1,      /* payload word 0: the name text (may be null) */
  STRING = 2,      /* payload word 0: the text (may be null) */
  INTEGER = 3,     /* value: the signed 32-bit integer; no payload */
  ARRAY = 4,       /* payload: the two words given to make_array */
  CONS = 5,        /* payload word 0: car, word 1: cdr */
  FUNCTION = 6,    /* host-made, at least five words; word 4: the kind */
  ENVIRONMENT = 7, /* payload: three name_space records */
  OPAQUE = 8       /* payload word 0: the host's pointer */
};

/* The tagged record behind every object pointer.  For INTEGER, value holds
 * the signed 32-bit value; for every other type it points to the payload, an
 * array of pointer-wide words.  count records the number of payload words
 * asked for when the object was made; nothing in the library reads it.
 * A host reads every field.  It may store into value and the payload words
 * (the collector sees every store; see the constructors) while they stay
 * what the type codes above say: a payload with at least the words listed,
 * an INTEGER's value, for a SYMBOL or STRING a text or null in word 0
 * (used as given, not copied).  It never changes type or count of an
 * object the library made, nor the bytes of a stored text. */
typedef struct object {
  int32_t type;
  intptr_t value;
  int32_t count;
} object;

/* The growable symbol array of an environment.  capacity 0 means the
 * record is not yet initialised (entries is then null).
 * A host reads every field and may write kind, which nothing reads.  It may
 * also set entries, capacity and count, keeping them consistent: entries
 * null with capacity 0, or scanning collector memory (GC_MALLOC, never
 * malloc) of at least capacity slots; 0 <= count <= capacity.  Slots from
 * count on are never read.  Growing (grow_namespace, and intern through
 * it) moves the slots to a new block: read ns->entries again after such a
 * call.  The old block is left as it was, to the collector: never freed by
 * the library (nor to be freed by the host), it lives while anything points
 * to it, but it is no longer the namespace's. */
typedef struct name_space {
  int32_t kind;     /* 0, 1 or 2: position in its environment */
  object **entries; /* symbol slots, scanning collector memory */
  int32_t capacity; /* slots in entries: 0 or a multiple of 10 */
  int32_t count;    /* slots in use */
} name_space;
#ifndef __cplusplus
typedef struct name_space namespace; /* the record's name for C hosts */
#endif

/* NIL is always the null pointer.  T (a SYMBOL named "T", in no namespace)
 * and default_environment (an ENVIRONMENT) are null until tazu_init. */
TAZU_API extern object *NIL;
TAZU_API extern object *T;
TAZU_API extern object *default_environment;

/* Creates T and a fresh default_environment (replacing any earlier ones)
 * and returns the environment.  Call it once before anything uses T or
 * interns a name.  It starts the collector (GC_init) when the host has not:
 * a host need not start it, but one that allocates from the collector
 * before tazu_init starts it first (GC_INIT), as the collector requires.
 * When memory runs out it writes "out of memory", returns NIL and leaves T
 * and default_environment as they were. */
TAZU_API object *tazu_init(void);

/* Writes the printf-style message and one newline to stderr (or hands the
 * message to the handler set with tazu_set_message_handler); returns NIL. */
TAZU_API object *tazu_error(const char *format, ...) TAZU_PRINTF(1, 2);

/* The version of the library loaded, as "1.2.0" (a constant text). */
TAZU_API const char *tazu_version(void); /* since 1.2 */

/* ---- messages --------------------------------------------------------- */

/* The number of messages the library has written to the standard error
 * stream or handed to the handler since it was loaded, on every thread,
 * every message of tazu_error included.  A call that gives NIL failed when
 * the count grew during it (with other threads writing messages too, the
 * count may grow for theirs), and gave NIL as its result when it did not:
 *
 *   uint64_t before = tazu_message_count();
 *   object *all = tazu_read_file(path);
 *   if (all == NIL && tazu_message_count() != before) ... cannot be read
 *   else if (all == NIL) ... an empty file */
TAZU_API uint64_t tazu_message_count(void); /* since 1.2 */

/* A place in a text read: the byte offset from 0, and the line and column
 * from 1.  The column counts bytes; a line ends at LF, so a CR before the LF
 * is the last byte of its line.  A stream counts across all its pieces, and
 * a byte order mark counts as three bytes. */
typedef struct tazu_position {
  size_t offset;
  size_t line;
  size_t column;
} tazu_position; /* since 1.1 */

/* Receives one message: its text without the newline (whole, however long;
 * valid only during the call), the place in the text read it is about (null
 * for messages that do not come from reading text; valid only during the
 * call) and the data given with the handler.  It is called on the thread
 * whose call wrote the message, and may be called on several threads at
 * once.  It may call the library (what those calls write comes to it too),
 * but must not set a handler itself. */
typedef void (*tazu_message_fn)(const char *message, const tazu_position *where,
                                void *data); /* since 1.1 */

/* From now on every message the library writes goes to fn instead of the
 * standard error stream.  A null fn brings the standard error stream back,
 * where each message is written as before, with no place, as one whole line
 * whatever other threads write.  Safe from any thread: a message being
 * written meanwhile goes to the old handler or the new one, with its data. */
TAZU_API void tazu_set_message_handler(tazu_message_fn fn, void *data); /* since 1.1 */

/* Makes an object of any type code, checking nothing.  Then: for INTEGER one
 * int, the value; for ARRAY exactly two pointer-wide words; for every other
 * code count pointer-wide words (pass pointers or intptr_t values), which
 * fill the payload in order.  A negative count is taken as 0. */
TAZU_API object *oalloc(int32_t type, int32_t count, ...);

/* A fresh copy of text in pointer-free memory; null for null. */
TAZU_API char *scopy(const char *text);

/* "NIL", "SYMBOL" ... "OPAQUE" (constant texts, do not modify), or a fresh
 * text "<UNKNOWN n>" for any other type code (when memory runs out, that
 * text in a buffer of the calling thread's own, which its next such call
 * overwrites). */
TAZU_API const char *type_str(object *o);

/* The type code; 0 for NIL. */
TAZU_API int32_t objtype(object *o);

/* ---- constructors ----------------------------------------------------- */

/* Every constructor makes a new object on every call.  Texts are copied.
 * Each object is a block of its own: keeping it (or the text symbol_string
 * or cstring gives for it) keeps nothing of its neighbours, and a store a
 * host makes into its value word or any payload word is kept.  When memory
 * runs out (after the collector's handler, see GC_set_oom_fn), every
 * constructor and oalloc write "out of memory" and return NIL, scopy a
 * null text, and type_str, for a code outside the table, its text in a
 * buffer of the thread's own that its next such call overwrites. */
TAZU_API object *cons(object *car, object *cdr);
/* (first) when second is NIL, otherwise (first second). */
TAZU_API object *list(object *first, object *second);
TAZU_API object *make_string(const char *text); /* null text allowed */
TAZU_API object *make_symbol(const char *name); /* not interned */
TAZU_API object *make_integer(int32_t n);
TAZU_API object *make_array(intptr_t first, intptr_t second);
TAZU_API object *make_opaque(void *pointer); /* pointer kept as is */

/* ---- accessors -------------------------------------------------------- */

/* car/cdr: NIL for NIL; any non-CONS writes "cannot take CAR of TYPE TEXT"
 * (resp. CDR) and returns NIL. */
TAZU_API object *car(object *o);
TAZU_API object *cdr(object *o);
/* Store item and return the same CONS; for NIL or a non-CONS write
 * "cannot set CAR of TYPE" (resp. CDR), change nothing and return NIL. */
TAZU_API object *setcar(object *o, object *item);
TAZU_API object *setcdr(object *o, object *item);
/* A SYMBOL's stored name; null for NIL (silently) and for other types
 * (after "TYPE is not a SYMBOL"). */
TAZU_API const char *symbol_string(object *o);
/* The stored text of a SYMBOL or STRING; null for anything else, silently. */
TAZU_API const char *cstring(object *o);
/* An INTEGER's value; otherwise "TYPE is not an INTEGER" and INT32_MIN. */
TAZU_API int32_t integer(object *o);
/* An OPAQUE's pointer; otherwise "TYPE is not a OPAQUE" and null. */
TAZU_API void *opaque(object *o);

/* ---- type predicates: T or NIL, never a message ------------------------ */

TAZU_API object *nullp(object *o); /* NIL or the empty cons (NIL . NIL) */
TAZU_API object *atom(object *o);  /* anything but a CONS */
TAZU_API object *consp(object *o);
TAZU_API object *stringp(object *o);
TAZU_API object *symbolp(object *o);
TAZU_API object *keywordp(object *o); /* SYMBOL whose name starts with ':' */
TAZU_API object *numberp(object *o);
TAZU_API object *integerp(object *o);
TAZU_API object *opaquep(object *o);

/* ---- printer ---------------------------------------------------------- */

/* The plain form: strings bare.  For a SYMBOL or STRING the stored text
 * (null if it has none); for anything else a fresh text.
 * A circular structure prints "#<CYCLE>" where a cell would be printed a
 * second time inside itself: a list whose last cdr leads back into it ends
 * in " . #<CYCLE>)", and a list that is its own element prints that
 * element as "#<CYCLE>".  Shared but acyclic structure prints in full. */
TAZU_API const char *stringobj(object *o);
/* The quoted form: strings between double quotes, nothing escaped.  For a
 * SYMBOL its stored name; for anything else a fresh text. */
TAZU_API const char *strobj(object *o);
/* Write stringobj / strobj of o to stdout unchanged, no newline; return o
 * (NIL, with nothing written, when memory runs out). */
TAZU_API object *print_object(object *o);
TAZU_API object *printobj(object *o);

/* The written form: a text that read_from_string reads back as a tree equal
 * to o (tazu_tree_equal), on one line.  It is the quoted form except that
 * inside a string a backslash goes before each double quote and each
 * backslash, a line feed, a carriage return and a tab are written "\n",
 * "\r" and "\t" (every other byte as it is), NIL is written "()", and
 * every CONS is written as the list it is: the empty cons
 * as "(())", (a NIL) as "(a ())", (NIL a) as "(() a)", a dotted tail as
 * " . x".  Circular structures show "#<CYCLE>" as the other forms do.
 * Always a fresh text, also for a SYMBOL (a fresh empty text for one whose
 * name is empty or null); null only when memory runs out.
 * What cannot read back as written: dotted pairs (the notation has no dot);
 * symbols whose name is empty, holds a blank byte (space, tab, newline, CR,
 * VT, FF), a parenthesis, a double quote or a semicolon, begins with a quote
 * or a backslash, or reads as an integer (an optional minus sign and decimal
 * digits, in the 32-bit range), and one whose name begins with a byte order
 * mark when it is the whole object; arrays, environments, opaque objects and
 * functions (written as "#<...>" markers); circular structures. */
TAZU_API char *tazu_write(object *o); /* since 1.1 */

/* The written form laid out on lines for people, at most width bytes a line
 * where it can be (width below 20 counts as 20); it reads back as the same
 * tree as tazu_write's text, blanks being the only difference.  A list that
 * fits in the room left on its line, counting the close parens that follow
 * it there, is written on that line.  Otherwise "(" is followed by the first
 * element when it is an atom; each later atom goes on the current line while
 * it fits (counting the close parens that follow the last one); every
 * element that is a list, and each atom that does not fit, starts a new line
 * indented two spaces more than the list's "(" (never more than width / 2);
 * the close paren comes right after the last element.  A dotted tail ". x"
 * is placed as one atom.  Atoms never break: a line is longer than width
 * only when at most one atom begins on it.  No newline ends the text, and
 * none is inside a string (written as "\n").  Pretty-printing what
 * was read from the text gives the same text.  Fresh text; null only when
 * memory runs out. */
TAZU_API char *tazu_pretty(object *o, int32_t width); /* since 1.1 */

/* A fresh text that reads back as objects (a list of top-level objects, as
 * read_list_from_string returns them) and keeps every byte of original that
 * does not belong to what changed; null only when memory runs out.
 * - Nothing changed (objects tree-equal to what original reads as): the
 *   text is original byte for byte, comments, blanks, CR LF, a byte order
 *   mark, number spellings (12.70, 1e3) and escapes in strings included.
 * - Counterparts: the top-level objects, and the elements of two lists that
 *   are counterparts, are aligned as a longest common subsequence of
 *   tree-equal elements; between two aligned pairs the others are paired in
 *   order.  An aligned element keeps its bytes; two paired lists are
 *   counterparts in turn; the bytes between elements stay as they stood.
 * - A changed atom (or a list paired with an atom) is written in the written
 *   form (tazu_write) in place of the original element's bytes.
 * - An inserted element goes after the element before it, preceded by a
 *   copy of the blanks before that element (a comment's line end counted
 *   among them); when there are none, of the blanks before the element
 *   after it; failing that a single space (a line end at top level).  One
 *   inserted first in a list goes right after its "(", followed by a copy
 *   of the blanks before the list's second original element (a space when
 *   there are none); one inserted before the first top-level object goes
 *   on a line of its own after what precedes that object (a byte order
 *   mark, comments).  It is written in the pretty form at width 100, each
 *   later line starting with the blanks that begin its neighbour's line
 *   (the element whose blanks were copied; as many spaces as its column
 *   less one when something else precedes it there); its line ends, like a
 *   top-level line end, are CR LF when original's first line ends so.  An
 *   inserted element tree-equal to a deleted one of the same list takes
 *   that element's bytes (a move keeps its layout).
 * - A deleted element goes with the blanks just before it (back to the
 *   element before it, the "(", or the line end that closes a comment);
 *   comments go only with the list that holds them.
 * - Words never join: where two pieces meet that did not meet in original
 *   and they would read as one word (or a double quote would follow a word
 *   that holds a backslash, whose escapes the reader would then resolve), a
 *   space goes between them.  A kept word whose escapes were resolved
 *   because a double quote followed it, and none follows any more, is
 *   written in the written form.
 * - A quoted form 'x takes every element up to the end of its list, and a
 *   list that original leaves open (a lone "(" among them) takes what
 *   follows it: when an element is inserted after one, it is written in the
 *   written form instead.
 * An original that gives reader messages is rewritten from what it reads,
 * with those messages; the bytes that gave them stay as they stood, but a
 * NIL the read dropped because an object followed it goes where none
 * follows it any more, and an element added to a text without objects goes
 * before a string the text leaves open.  Bytes that would begin the text
 * with a byte order mark other than the original's get a space before
 * them.  A null original gives each object in the written form on a line
 * of its own.
 * What tazu_write cannot carry cannot be rewritten either, and a top-level
 * NIL that another object follows reads back dropped.  For a few changes
 * the time is linear in the size of original and objects; many changes
 * cost more and may align fewer elements than the longest alignment. */
TAZU_API char *tazu_rewrite(const char *original, object *objects); /* since 1.2 */

/* ---- format ----------------------------------------------------------- */

/* Renders a format text with tilde directives into a fresh text: ~A plain,
 * ~S quoted, ~Y flat form, ~D an INTEGER's value (nothing otherwise), ~P "s"
 * unless the argument is the INTEGER 1 or not an INTEGER, ~% newline, ~~ a
 * tilde.  Each of A S Y D P takes one object argument, always.  A tilde
 * followed by any other character, or ending the text, appends nothing.
 * The flat form is the plain form without parentheses: a list's elements
 * one after another with a blank between them, nested lists spliced in
 * (an empty list writes nothing, its blank before it stays) and a dotted
 * tail as " . x", so (a (b c) . d) writes a b c . d.  A STRING that is the
 * whole object is bare; inside a list it is between double quotes when its
 * text holds a space (0x20), bare otherwise. */
TAZU_API char *format(const char *fmt, ...);
/* As format, then writes the text to stdout; returns what the write
 * reports (the byte count, or negative on failure). */
TAZU_API int32_t format_out(const char *fmt, ...);

/* ---- symbol table ----------------------------------------------------- */

/* What a host may do to the slots of default_environment's namespace 0:
 * clear a slot to NIL, store another object in it, or reorder the slots
 * (sort them) in place; intern and lookup_symbol then still find every
 * SYMBOL in slots 0 to count-1 by its name, match nothing in a slot that
 * holds no SYMBOL, and never enter a name that is there a second time.
 * A SYMBOL stored into a slot in place under a name the table did not hold
 * may stay unseen by both: enter symbols with intern.  With two symbols of
 * one name in the slots, either may be answered. */

/* The one SYMBOL for name in namespace 0 of default_environment, entered on
 * first use.  A null name is taken as "".  Namespaces 1 and 2 keep the
 * capacity and count of namespace 0 (a new name raises all three counts
 * by one) but hold no entries.  Before tazu_init: writes "cannot INTERN
 * before tazu_init" and returns NIL. */
TAZU_API object *intern(const char *name);
/* The first symbol in ns named name, or NIL; changes nothing.  A null name
 * is taken as ""; a null ns gives NIL, and an empty slot (or one holding
 * no SYMBOL) matches nothing. */
TAZU_API object *lookup_symbol(const char *name, name_space *ns);
/* When ns has fewer than needed slots, adds one step of 10; returns ns
 * (a null ns is returned as is). */
TAZU_API name_space *grow_namespace(name_space *ns, int32_t needed);

/* ---- list construction and surgery ------------------------------------ */

/* Circular lists (a cdr chain that comes back on itself, made with setcdr
 * or nconc): every list operation here and under searching, mapping,
 * sorting takes such a list once around, as the list of its distinct
 * cells, whose last cell is the one that closes the cycle (its cdr leads
 * back into the list).  Each cell counts once (a host function is called
 * once per cell), and the cycle itself is never reported.  Where an
 * operation does more, its comment says so.
 *
 * Dotted lists and atoms: where a list ends in an atom x instead of NIL,
 * as (a b . x) does, or an atom x is given where a list is expected, an
 * operation takes x as one more cell, seen through the accessors: car and
 * cdr of x give NIL after "cannot take CAR of TYPE X" ("... CDR ..."),
 * and setcar or setcdr on x change nothing after "cannot set CAR of TYPE"
 * ("... CDR ...").  So, besides what each comment says:
 *   reverse    (a b . x) gives (NIL b a), after the CAR and CDR messages;
 *              an atom is returned as it is, silently.
 *   nreverse   (a b . x) reverses the two cells and returns x, after the
 *              CDR and set-CDR messages: the reversed cells stay reachable
 *              only from the cell of b.  An atom is returned as it is.
 *   copy_list, copy_tree  stop at x, silently: the copy drops it (at every
 *              level for copy_tree); an atom gives NIL.
 *   member     takes x as a cell whose car is NIL: member(NIL, (a . x))
 *              gives x after the CAR message, any other item NIL after the
 *              CAR and CDR messages, on an atom list too.
 *   nthcdr     steps onto x as onto any cdr: nthcdr(2, (a b . x)) is x;
 *              a step beyond it writes the CDR message and gives NIL.
 *              nthcdr(0, x) is x.
 *   fnsort, asort  sort the cars of the cells and keep x as the tail, after
 *              the CAR, CDR, set-CAR and CDR messages on x (an atom list
 *              writes them too, and is returned as it is).
 *   pop        of NIL or an atom gives NIL silently; (a . x) gives a and
 *              leaves the empty cons, after the CAR and CDR messages.
 *   length, flatp, lastn, dequeue  say what they do in their comments.
 *
 * Out of memory: an operation here or under searching, mapping, sorting
 * that needs memory and cannot have it writes "out of memory" once and
 * returns NIL (string_list_to_array -1), leaving its arguments as they
 * were: push, fnsort, asort and string_list_to_array then change nothing
 * (mapping functions already called stay called). */

/* count 1: the last cell (or the atom the walk stops on); count 0: the last
 * element, NIL when the walk does not end on a cell.  Other counts write a
 * message and return NIL.  On a circular list: the cell that closes the
 * cycle, or its element. */
TAZU_API object *lastn(object *list, int32_t count);
/* Destructively appends tail and returns list.  An empty-cons head takes
 * over the tail's first cell contents (and stays empty for a NIL tail).
 * A list that is NIL or not a CONS writes "cannot NCONC with TYPE" and
 * gives NIL; so does an empty-cons head with an atom tail (neither NIL nor
 * a CONS), naming the tail's type and changing nothing.  A circular list
 * gets the tail as the cdr of the cell that closes its cycle, which opens
 * the cycle (a NIL tail leaves it a proper list). */
TAZU_API object *nconc(object *list, object *tail);
/* What remains after count cdrs; NIL when the list runs out.  A negative
 * count walks to the end: NIL.  On a circular list a count goes on round
 * the cycle (the cell is computed, in time proportional to the list's
 * cells), and a negative count, which never reaches an end, gives NIL. */
TAZU_API object *nthcdr(int32_t count, object *list);
/* Reverses in place and returns the former last cell.  A circular list is
 * reversed once around: the cell that closed the cycle is returned as the
 * head, and the old head ends the list with a NIL cdr. */
TAZU_API object *nreverse(object *list);
/* A fresh reversed copy; an atom or NIL is returned as is.  A circular
 * list gives a fresh proper list of its cells once around, reversed. */
TAZU_API object *reverse(object *list);
/* Cells of a list (0 for the empty cons), bytes of a STRING, else 0.  A
 * circular list counts its distinct cells.  A count past INT32_MAX (a text
 * or a list past 2 GiB) gives INT32_MAX. */
TAZU_API int32_t length(object *o);
/* T when no element is a CONS. */
TAZU_API object *flatp(object *list);
/* Removes and returns the last element (queue with push); the head cell
 * stays the head, and dequeuing the only element leaves it the empty cons.
 * A queue whose first element is NIL (the empty cons, or (NIL a ...)) gives
 * NIL and is left as it is: such a list is never dequeued.  NIL or a
 * non-CONS writes "cannot DEQUEUE from TYPE" and gives NIL; a dotted list
 * writes "cannot DEQUEUE from dotted list", gives NIL and is left as it
 * is.  On a circular
 * list the cell that closes the cycle is the last one: it is unlinked,
 * which opens the cycle (a head that is its own cdr becomes the empty
 * cons). */
TAZU_API object *dequeue(object *queue);
/* Removes and returns the first element; the head cell stays the head.
 * Constant time, also on a circular list: a ring through the head loses
 * one cell a pop (a head that is its own cdr becomes the empty cons); a
 * cycle that does not pass through the head stays whole, and its elements
 * come round again. */
TAZU_API object *pop(object *list);
/* Adds item at the front, keeping the head cell; returns list.  When the
 * first element is NIL (the empty cons, or (NIL a ...)), item takes its
 * place instead and no cell is made: pushing x onto (NIL a) gives (x a).
 * NIL or a non-CONS list writes "Target X not a cons -- PUSH", X being its
 * quoted form (strobj: NIL, 3, "s t" ...), and gives NIL. */
TAZU_API object *push(object *item, object *list);
/* Fresh copies of the top-level cells / of every nested list.  A circular
 * list is copied once around into a proper list, at every level for
 * copy_tree.  copy_tree does not copy again an element that is a cell of
 * a list it is still copying (one it is inside of, a car cycle): the copy
 * holds that cell's copy there, so that it has the same car cycles. */
TAZU_API object *copy_list(object *list);
TAZU_API object *copy_tree(object *list);

/* ---- searching, mapping, sorting, conversion --------------------------- */

typedef object *(*map1_function)(object *);
typedef object *(*map2_function)(object *, object *);
/* A qsort comparator; each argument points to one object pointer. */
typedef int (*sort_comparator)(const void *, const void *);

/* The first cell whose car is eql to item, or NIL. */
TAZU_API object *member(object *item, object *list);
/* The first cell whose car is a SYMBOL or STRING with exactly text. */
TAZU_API object *member_str(const char *text, object *list);
/* T when the element after the interned key equals value (ASCII case
 * folded). */
TAZU_API object *keyword_value_is(object *plist, const char *key, const char *value);
/* Fresh lists of fn's results.  fn is called once per cell, also on a
 * circular list; map2 stops when either list ends or comes back round.
 * map1 keeps every result.  map2 attaches its results as nconc does, so
 * that while the result is still the empty cons the next result takes its
 * place: leading NIL results are dropped (results NIL, x, y give (x y)),
 * and when every result is NIL the result is the empty cons, a CONS.
 * A null fn gives NIL silently.  A list that is NIL or not a CONS writes
 * "MAP1 needs a CONS 2nd parameter, not TYPE" (map2: "MAP2 2nd and 3rd
 * parameter should be both CONS, not TYPE and TYPE"); NIL then gives NIL,
 * and an atom is walked as a list of one element NIL (with the car and cdr
 * messages). */
TAZU_API object *map1(map1_function fn, object *list);
TAZU_API object *map2(map2_function fn, object *first, object *second);
/* Sort in place by rewriting the cars; every cell stays where it was.  A
 * null cmp leaves the list unchanged.  A circular list has the cars of its
 * cells once around sorted, and keeps its cycle. */
TAZU_API object *fnsort(object *list, sort_comparator cmp);
/* fnsort by name: NIL first, then SYMBOLs and STRINGs by the bytes of their
 * texts (a null text as the empty text; a SYMBOL and a STRING of the same
 * text tie), then every other object, ordered by type code (objects of one
 * such type tie).  Only the texts of SYMBOLs and STRINGs are read. */
TAZU_API object *asort(object *list);
/* Empties list (with pop) into a fresh array of fresh texts stored in
 * *place (null slots for elements without text); returns the count, or -1
 * when list is not a CONS (with a message) or place is null (silently,
 * nothing changed).  A circular list gives its elements once around, and
 * its head is left the empty cons.  The count is length(list): it
 * saturates at INT32_MAX. */
TAZU_API int32_t string_list_to_array(object *list, char ***place);
/* kind SYMBOL: interned symbols; kind STRING: new strings.  NIL for a count
 * of 0 or less, and for a null texts array.  Any other kind writes "only
 * know how to make a LIST of symbols or strings" and gives NIL. */
TAZU_API object *symbol_or_string_list(int32_t kind, const char *const *texts, int32_t count);
TAZU_API object *symbol_list(const char *const *texts, int32_t count);
TAZU_API object *string_list(const char *const *texts, int32_t count);

/* ---- tokens ----------------------------------------------------------- */

enum {
  TOKEN_NONE = 0,
  TOKEN_OPEN = 1,
  TOKEN_SYMBOL = 2,
  TOKEN_STRING = 3,
  TOKEN_NUMBER = 4,
  TOKEN_CLOSE = 5,
  TOKEN_QUOTE = 6,
  TOKEN_DOT = 7
};

/* Tokeniser states kept in the caller's state cell between calls. */
enum { idle = 0, in_symbol = 1, in_string = 2, in_number = 3 };

/* A host that builds its own array writes both fields.  add_token stores
 * text as given: it must stay as it is while the array is used (the parser
 * copies texts into the objects it makes). */
typedef struct token {
  int32_t type;
  const char *text; /* Symbol, String, Number: the text; else null */
} token;

/* "None" ... "Dot"; "???" for other codes (constant texts). */
TAZU_API const char *token_type_str(int32_t type);
TAZU_API const char *token_type(token t);
/* The token's rendering: a constant text, or for Symbol, String and Number
 * a 512-byte buffer of the calling thread's own (at most 511 bytes of the
 * rendering), overwritten by the same thread's next call.  (Only when the
 * thread's very first request to the library finds no memory for its
 * buffers: "out of memory" and the constant empty text "".) */
TAZU_API const char *token_str(token t);
/* Appends (type, text) to the array held in the three cells, growing it in
 * collector memory; text is stored, not copied.  A null cell or a negative
 * count appends nothing.
 * The array in *array is null (with *count and *capacity 0) or scanning
 * collector memory (GC_MALLOC, so that its texts stay visible), never
 * malloc memory, with room for *capacity tokens.  Growing moves the tokens
 * to a new block: read *array again after add_token or tokenise.  The old
 * block is left as it was, to the collector: never freed by the library (nor
 * to be freed by the host), it lives while anything points to it. */
TAZU_API void add_token(token **array, int32_t *count, int32_t *capacity, int32_t type,
                        const char *text);
/* Scans at most length bytes of text (up to its first NUL), appends its
 * tokens and returns the new count; -1 for a null text, a null cell or a
 * negative count, touching nothing.  *state carries idle or in_string
 * between calls; any value outside 0 to 3 counts as idle.  Each token's
 * text is a fresh copy (null when empty) of what the reader reads: a
 * String's bytes between its quotes with its escapes resolved (\n, \r, \t
 * a line feed, a carriage return and a tab; a backslash before any other
 * byte gives that byte), a word's bytes as they are, except that a word
 * ended by a double quote has each backslash take the byte after it
 * literally (no named escapes).  A byte order mark is three bytes of a
 * word here: only the read entry points skip it. */
TAZU_API int32_t tokenise(token **array, int32_t *count, int32_t *capacity, const char *text,
                          int32_t length, int32_t *state);

/* ---- parser and read entry points -------------------------------------- */

/* Decimal text to integer, wrapping; 0 for null or any non-digit.  (The
 * reader does not use it: a Number token reads as an INTEGER only when it
 * is an optional minus sign and digits within the 32-bit range, and as a
 * SYMBOL of its exact text otherwise, so "1.27" and "2147483648" keep what
 * they say; a Number token with a null or empty text reads as 0.) */
TAZU_API int32_t parseint(const char *text);
/* The list of every top-level object in tokens[0..count-1]; NIL for a
 * count of 0, the empty cons for a negative count (nothing is read).
 * Messages, with no place: "Too many closing parens" for a Close that
 * closes nothing; "Malformed dotted pair" for a Dot right after an Open,
 * at top level, or whose tail is not followed by a Close (the list then
 * ends there, with the elements before the Dot); "Unknown token I TEXT"
 * (at top level) or "Unknown token I TYPE:TEXT" (inside a list, which it
 * ends), with the token's index, token_type and token_str, for a code
 * other than Open, Symbol, String, Number, Close, Quote and Dot; and
 * "Parse error: final closing paren missing" when the tokens end inside a
 * list opened by an Open that no message ended.  Where a message is
 * written, NIL stands for what could not be read.
 * Reading drops a top-level NIL (an empty list, or the NIL left where an
 * error was reported) when another object follows it: "() a" reads as (a),
 * "a ()" as (a NIL), and a text of NILs only, "()" or "() ()", as the empty
 * cons (a CONS, not NIL).  So do read_list_from_string and
 * read_from_string: "() a" gives a, without the warning. */
TAZU_API object *construct_sexp(const token *tokens, int32_t count);
/* The list of every object in text; NIL when it yields no token.  Only the
 * first INT32_MAX bytes of a longer text are read.  A byte order mark at
 * the very start is skipped.  Messages (with their places, for a handler):
 * first "Parse error: final string delimiter missing" for a string left
 * open, then "Too many closing parens" for each ")" that closes nothing, then
 * "Parse error: final closing paren missing" once when the text ends inside
 * a list opened by "(" (construct_sexp writes that too).  NIL when memory
 * runs out. */
TAZU_API object *read_list_from_string(const char *text);
/* The first object in text; NIL for none.  When there are more it writes
 * "Can only read one object at a time -- READ-FROM-STRING", placed at the
 * first token of the second object, and still returns the first. */
TAZU_API object *read_from_string(const char *text);

/* ---- streaming reader and files ----------------------------------------- */

/* A reader of one text that arrives in pieces: the objects and messages are
 * those read_list_from_string gives for the whole text (the pieces joined),
 * except that each message is written as soon as the reader knows it: a
 * reader message carries its place counted over the whole stream.  A byte
 * order mark (EF BB BF) at the very start of the stream is skipped; a NUL
 * byte anywhere is skipped as if it were absent, with the message "Parse
 * error: NUL byte skipped".  The reader lives in collector memory: keep a
 * pointer to it where the collector sees it (a local or global variable, or
 * collector memory) for as long as it is used; there is nothing to free.  It
 * holds only the object and the token not yet complete, and the objects not
 * yet taken: nothing of an object once taken, nor the room a long token or a
 * deep object needed once it is done.  Between objects it takes about 600
 * bytes of collector memory (at most 1 KiB).  One reader is used by one
 * thread at a time.  Null when memory runs out (with the message "out of
 * memory"). */
typedef struct tazu_reader tazu_reader;      /* since 1.1 */
TAZU_API tazu_reader *tazu_reader_new(void); /* since 1.1 */
/* Reads the next length bytes of the text, which may be split anywhere (in a
 * word, a string, an escape, a comment, a byte order mark, between CR and
 * LF).  The bytes are not kept after the call and need not end in NUL.  A
 * null reader does nothing; null bytes with length 0 are allowed.  Feeding
 * after tazu_reader_end does nothing. */
TAZU_API void tazu_reader_feed(tazu_reader *r, const char *bytes, size_t length); /* since 1.1 */
/* No more input: ends the last word, reports a string or a list left open,
 * and completes what remains (an unfinished list ends as
 * read_list_from_string ends it). */
TAZU_API void tazu_reader_end(tazu_reader *r); /* since 1.1 */
/* 1 and *out set to the next complete top-level object (which may be NIL:
 * a NIL read last, or the only thing read); 0 when none is complete yet
 * (*out untouched).  An object comes out once: a list at its close paren,
 * an atom at the byte that ends it, a top-level quote at the first ")" that
 * no "(" matches or at the end.  A NIL that another object follows is
 * dropped, as read_list_from_string drops it, so a NIL read comes out only
 * when the next object does, or at the end.  A null reader or out gives 0. */
TAZU_API int tazu_reader_next(tazu_reader *r, object **out); /* since 1.1 */
/* The number of messages written during this reader's calls so far; 0 for
 * a null reader.  Only the messages of the reader's own calls count: not
 * those of other threads, nor those of calls a message handler makes while
 * it handles one of them.  When memory runs out during a call, the reader
 * writes "out of memory", drops the unfinished object and reads nothing
 * more. */
TAZU_API size_t tazu_reader_errors(const tazu_reader *r); /* since 1.1 */
/* Where the last object tazu_reader_next gave out stood in the stream, as
 * tazu_place tells it (places counted over the whole stream; a NUL byte
 * skipped inside the object is counted as a byte of it): 1 with *start and
 * *end set (a null one is skipped); 0 for a null reader, before the first
 * object, and when that object is NIL. */
TAZU_API int tazu_reader_place(tazu_reader *r, tazu_position *start,
                               tazu_position *end); /* since 1.2 */

/* The list of every top-level object of the file at path (or of stream,
 * from its current position to its end), read in pieces through a streaming
 * reader: the list read_list_from_string gives for the whole contents, with
 * messages that carry their places.  NIL, with the message "cannot read
 * PATH: REASON" (or "cannot read stream: REASON"; REASON as strerror gives
 * it), when the file cannot be opened or read; what was read before a read
 * error is dropped.  A null path or stream gives NIL silently.  The stream is
 * neither closed nor rewound. */
TAZU_API object *tazu_read_file(const char *path); /* since 1.1 */
TAZU_API object *tazu_read_stream(FILE *stream);   /* since 1.1 */

/* ---- places --------------------------------------------------------- */

/* Where each object a read made stood in its text: an opaque table in
 * collector memory, dropped like any object (nothing to free).  It keeps
 * the objects it places alive. */
typedef struct tazu_places tazu_places; /* since 1.2 */

/* Reads text exactly as read_list_from_string does (the same objects, the
 * same messages) and, when places is not null, stores in *places a fresh
 * table of where each object it made stood.  *places is null when text is
 * null and when memory runs out (the result is then NIL, after
 * "out of memory"); a text without objects gives an empty table.  With a
 * null places it is read_list_from_string. */
TAZU_API object *tazu_read_places(const char *text, tazu_places **places); /* since 1.2 */

/* For an object the read of places made, stores in *start the place of its
 * first byte and in *end the place just after its last byte (a null start or
 * end is skipped) and returns 1: an atom (a string with its quotes), a list
 * from its "(" to its ")" (to its last token when the text ended first), a
 * quoted form 'x from the quote mark to the end of x (the quoted form takes
 * every element up to the end of its list, so 'b c is one form).  Lines and
 * columns count as in a message's place.  Returns 0, with nothing stored,
 * for anything else: NIL, a null table, an object made elsewhere, a cons
 * inside a list, the symbol quote (shared by every quoted form).  The text
 * between start and end reads as a tree equal to the object (where a double
 * quote follows a word, the reader resolves the word's escapes, as it does
 * only there).  Constant time on average. */
TAZU_API int tazu_place(const tazu_places *places, object *o, tazu_position *start,
                        tazu_position *end); /* since 1.2 */

/* ---- equality and text comparison ------------------------------------- */

/* eq: same object, or INTEGERs of equal value.  eql: also SYMBOLs or also
 * STRINGs with the same text.  equal: also a SYMBOL and a STRING with the
 * same text.  No predicate looks inside a CONS.  Two different objects of a
 * type without a comparison write "unknown type N -- EQL". */
TAZU_API object *eq(object *a, object *b);
TAZU_API object *eql(object *a, object *b);
TAZU_API object *equal(object *a, object *b);
/* T when a and b are the same tree, NIL otherwise; never writes a message
 * (only "out of memory", then NIL) and changes nothing.  Two CONSes are
 * tree-equal when their cars are and their cdrs are; a SYMBOL matches a
 * SYMBOL and a STRING a STRING of the same text (a null text as the empty
 * text, case mattering); an INTEGER matches an INTEGER of the same value;
 * any other object (NIL, an ARRAY, an OPAQUE, a FUNCTION ...) only itself.
 * So NIL and the empty cons (written "()" and "(())" by tazu_write) are not
 * tree-equal, nor are a SYMBOL and a STRING of the same text.  It runs in
 * a loop (any depth, any length); structure shared within a side costs no
 * more than its cells, however often it is reached.  Circular structures are compared as the
 * infinite trees they unfold to: every structure is tree-equal to itself; a list whose last cdr
 * leads back to its head, (1 . <itself>), is tree-equal to a ring of two cells holding 1 and 1, and
 * a ring of 1 2 to a ring of 1 2 1 2, but a ring of 1 2 not to a ring of 1 2 1, and a circular list
 * never to a proper one. */
TAZU_API object *tazu_tree_equal(object *a, object *b); /* since 1.1 */
/* 1 when o's text equals text, folding A-Z only; an empty text never
 * matches.  For NIL or a non-text object: 1 exactly when text is null. */
TAZU_API int32_t cstring_equal(object *o, const char *text);
/* 1 when the first n characters of o's text and text agree (case
 * sensitive); 1 for n <= 0. */
TAZU_API int32_t cstring_equal_substr(object *o, const char *text, int32_t n);

/* ---- getting at the data ------------------------------------------------ */

/* Numbers.  The reader makes an INTEGER of a 32-bit decimal integer and a
 * SYMBOL of every other number (1.27, -2.54, 1e-3, 2147483648): these calls
 * read the value out of either, and make the object the reader would make
 * of a value.  None of them depends on the locale, and none writes a
 * message except tazu_make_double for a NaN or an infinity. */

/* 1 and *out set to the value of o, for an INTEGER, or for a SYMBOL whose
 * whole name is a decimal number: an optional sign, digits with at most one
 * point and at least one digit, then optionally e or E, an optional sign and
 * digits ("1.27", "-2.54", "+3", ".5", "5.", "1e-3", "-0.0", "2147483648").
 * The value is the double nearest the decimal (correctly rounded; "-0.0"
 * and "-0" give -0.0).  0, with *out untouched, for anything else: NIL, a
 * STRING (whatever its text), a list, another SYMBOL (a null or empty name,
 * blanks anywhere, "1e", "0x1F", "inf", "nan", "1,5", "1.2.3"), and a
 * decimal beyond the range of doubles: one that rounds to an infinity
 * ("1e309") or a nonzero one that rounds to zero ("1e-400"; subnormal
 * values such as "5e-324" are kept).  A null out only answers. */
TAZU_API int tazu_number_double(object *o, double *out); /* since 1.2 */
/* The same for an int64: an INTEGER, or a SYMBOL whose whole name is an
 * optional sign and decimal digits (leading zeros allowed) with a value
 * from INT64_MIN to INT64_MAX.  0 for "1.0", "1e3", "9223372036854775808"
 * and everything tazu_number_double refuses. */
TAZU_API int tazu_number_int64(object *o, int64_t *out); /* since 1.2 */
/* The object the reader makes of the shortest text that reads back as
 * exactly v: an INTEGER when that text is a 32-bit integer (5.0 gives the
 * INTEGER 5), otherwise a new SYMBOL holding the text.  The text has no
 * exponent for 1e-7 <= |v| < 1e21 ("0.0001", "1.27", "-2.54",
 * "2147483648", "100000000000000000000"), and digits, e and the exponent
 * otherwise ("1e21", "1.5e-8", "-2.5e300": no "+", no leading zero in the
 * exponent); never a trailing zero after the point, nor a trailing point.
 * -0.0 gives the SYMBOL "-0.0", 0.0 the INTEGER 0.  tazu_number_double of
 * the result gives v back bit for bit.  A NaN or an infinity gives NIL and
 * the message "cannot make a number of nan -- TAZU_MAKE_DOUBLE" ("inf",
 * "-inf" in place of "nan").  NIL when memory runs out. */
TAZU_API object *tazu_make_double(double v); /* since 1.2 */
/* An INTEGER for a value in the 32-bit range, otherwise a new SYMBOL of its
 * decimal digits ("-9223372036854775808"); tazu_number_int64 of it gives v
 * back.  NIL when memory runs out. */
TAZU_API object *tazu_make_int64(int64_t v); /* since 1.2 */

/* Paths.  A path is one or more steps separated by "/"; a step is a name,
 * or a name, "=" and a text ("symbol=R").  A step matches an element of a
 * list when that element is a list whose first element is a SYMBOL named
 * exactly name (byte for byte) and, for name=text, whose second element is
 * a SYMBOL or STRING of exactly that text (a null text is the empty text,
 * and "name=" asks for the empty text).  The first step is matched against
 * the elements of list, each further step against the elements of what the
 * step before it matched; only the elements of those lists are looked at,
 * never deeper.  A backslash takes the byte after it as it is: a "/", "=" or
 * "\" in a name or text is written "\/", "\=", "\\".  A null path, an empty
 * path or step ("", "a//b", "a/"), an empty name ("=R"), a second "=" not
 * escaped in one step, or a backslash that ends the path gives NIL and the
 * message "bad path STEP -- TAZU_FIND", STEP being the step as written
 * (empty for an empty step or a null path); the path is checked before list
 * is looked at.  A list that is NIL or not a CONS gives NIL silently.
 * Each list is taken once around, so circular lists end, and the walk
 * keeps its levels on the heap: any depth of path and data takes the same C
 * stack.  Structure shared by several lists is walked once for each.
 *
 *   object *fp = tazu_find(top, "kicad_symbol_lib/symbol=R/property=Footprint");
 *   -> (property "Footprint" "" (id 2) (at -1.778 0 90) ...), or NIL */

/* The first match in document order (depth first, elements left to right):
 * the matching element itself, not a copy; NIL when there is none. */
TAZU_API object *tazu_find(object *list, const char *path); /* since 1.2 */
/* A fresh list of every match in document order, its elements the matching
 * elements themselves; NIL when there is none (and when memory runs out,
 * after "out of memory").  Its messages name TAZU_FIND too. */
TAZU_API object *tazu_find_all(object *list, const char *path); /* since 1.2 */

/* Patterns.  A pattern is one element written in the notation: an atom, a
 * "string" (with the reader's escapes), or a list in parentheses, with
 * blanks between elements and conversions in place of atoms:
 *   %d   an INTEGER                           int32_t *
 *   %ld  what tazu_number_int64 takes         int64_t *
 *   %f   what tazu_number_double takes        double *
 *   %s   a SYMBOL or STRING: its stored text  const char ** (never null:
 *        an object with a null text, such as a read "", gives "")
 *   %y   the same for a SYMBOL only; %q for a STRING only
 *   %o   any element, atom or list (NIL too)  object **
 *   %r   the rest of the list from that element on: the cell itself, NIL
 *        when the list has ended (the tail atom of a dotted list)  object **
 * A literal word matches an INTEGER of its value when it reads as one (an
 * optional minus sign and digits in the 32-bit range), otherwise a SYMBOL
 * of exactly its bytes (1.27 matches the SYMBOL "1.27"); a "string" matches
 * a STRING of that text; a list matches a list element by element: NIL is
 * the list of no elements, matched by (), and the empty cons the list of
 * one element NIL, matched by (()) or (%o).  Without "..." a list of the
 * pattern matches only a list that ends where it does.
 *   ?x   before an element (a conversion, a literal or a list) makes it
 *        optional: it must match when the list holds it, and when the list
 *        has ended its conversions store nothing.  Only trailing elements of
 *        a list may be optional ("..." and %r may follow them).
 *   ...  as the last element of a list: any further elements (a dotted
 *        tail too).  %r is also only the last element of a list.
 * A word that begins with "%" or "?", or is "...", is never a literal: match
 * such a symbol with %y.  A pattern has no comments and no quote mark.
 * A pattern matches the head and the order of elements; to find an element
 * by name anywhere in a list, use tazu_find first:
 *
 *   const char *number, *kind, *shape;
 *   double x, y, angle = 0;
 *   int n = tazu_scan(pad, "(pad %s %y %y (at %f %f ?%f) ...)",
 *                     &number, &kind, &shape, &x, &y, &angle);
 *   -> 6 for (pad "1" smd rect (at -0.9125 0 90) ...), 5 without the angle */

/* Takes o apart by pattern: the number of conversions stored, or -1 when o
 * does not match, and then nothing at all is stored.  Each conversion takes
 * the next argument, a pointer of the type above, stored or not.  %s, %y and
 * %q store the object's stored text (do not modify it), %o and %r the
 * object or cell itself (no copy).  A null pattern, one that does not
 * parse (an unknown conversion, ")" or "(" unbalanced, more than one element
 * at the top, "?" or "..." at the top or out of place, a string left open)
 * gives -1 and the message "bad pattern PATTERN -- TAZU_SCAN" with the whole
 * pattern, whether or not o would match.  -1 when memory runs out (after
 * "out of memory"). */
TAZU_API int tazu_scan(object *o, const char *pattern, ...); /* since 1.2 */
/* Builds an object by pattern, every list and atom new: %d an INTEGER
 * (int32_t), %ld tazu_make_int64 (int64_t), %f tazu_make_double (double),
 * %s and %q a STRING and %y a SYMBOL of a copy of a text (const char *),
 * %o an object put in as one element (NIL stays NIL), %r a list whose
 * elements end the list being built: its cells become the tail, shared,
 * not copied (NIL adds nothing).  Literal atoms are made as the reader makes
 * them ("" a STRING with a null text, 1.27 a SYMBOL, 12 an INTEGER, () NIL,
 * (()) the empty cons).  For every pattern without %o and %r,
 * tazu_scan(tazu_build(p, args...), p, places...) gives back the values.
 * "?" and "..." are not for building.  NIL and a message:
 *   "bad pattern PATTERN -- TAZU_BUILD"            a pattern that does not
 *                                                  parse, or holds ? or ...
 *   "cannot make a number of nan -- TAZU_BUILD"    %f of NaN ("inf", "-inf")
 *   "cannot make a STRING of a null text -- TAZU_BUILD"   %s, %q (SYMBOL: %y)
 *   "cannot splice TYPE into a list -- TAZU_BUILD" %r of an atom (TYPE as
 *                                                  type_str names it)
 * A bad pattern is reported in preference to a bad argument; NIL, after "out
 * of memory", when memory runs out. */
TAZU_API object *tazu_build(const char *pattern, ...); /* since 1.2 */

/* ---- integer arithmetic ----------------------------------------------- */

/* New INTEGERs; sums, differences and products wrap modulo 2^32.  Division
 * truncates toward zero; a divisor of 0 gives 0 and INT32_MIN / -1 gives
 * INT32_MIN.  A non-INTEGER operand writes a message and gives NIL. */
TAZU_API object *math_add(object *a, object *b);
TAZU_API object *math_subtract(object *a, object *b);
TAZU_API object *math_multiply(object *a, object *b);
TAZU_API object *math_divide(object *a, object *b);
/* T or NIL; a non-INTEGER operand is reported by integer() and taken as
 * INT32_MIN. */
TAZU_API object *smaller(object *a, object *b);
TAZU_API object *larger(object *a, object *b);

#ifdef __cplusplus
}
#endif

#endif /* TAZU_H */
