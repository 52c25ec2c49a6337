// reader/places.cc - the place recorder's growing paths, and the table of
// places tazu_read_places hands out: which span each object has, and where
// the lines of the text begin, so that a place's line and column come from
// its offset.
// Memory: spans, line starts and a stream's queue of places are
// pointer-free collector memory (numbers only); the index of objects is a
// pointer_set, whose slots the collector scans, so the table keeps every
// object it places.
#include "places.h"

#include <string.h>

#include <new>

#include "alloc.h"
#include "layout.h"
#include "tazu.h"

// ---- the recorder ----

bool place_recorder::grow_spans() {
  whole_record &w = *w_;
  size_t capacity = w.capacity_spans_ ? w.capacity_spans_ * 2 : 256;
  // A text holds an element for every few bytes: room for a large one at once.
  if (capacity < w.expected_) capacity = w.expected_;
  if (w.laying_out_) {
    char *nodes =
        mem_scratch_realloc(reinterpret_cast<char *>(w.nodes_), capacity * sizeof(tree_node));
    if (nodes == nullptr) return false;
    w.nodes_ = reinterpret_cast<tree_node *>(nodes);
    char *objs =
        mem_scratch_realloc(reinterpret_cast<char *>(w.objs_), capacity * sizeof(object *));
    if (objs == nullptr) return false;
    w.objs_ = reinterpret_cast<object **>(objs);
  }
  char *bigger = mem_realloc_text(reinterpret_cast<char *>(w.spans_), capacity * sizeof(text_span));
  if (bigger == nullptr) return false;
  w.spans_ = reinterpret_cast<text_span *>(bigger);
  w.capacity_spans_ = capacity;
  return true;
}

bool place_recorder::record_stream() {
  void *block = mem_alloc_text(sizeof(stream_record));
  if (block == nullptr) return false;
  s_ = new (block) stream_record;
  t_ = &s_->track;
  mode_ = stream;
  return true;
}

// The ring moves to a block twice as large, its places in order from 0.
bool place_recorder::grow_queue() {
  size_t capacity = s_->capacity_ ? s_->capacity_ * 2 : 1;
  top_place *bigger = reinterpret_cast<top_place *>(mem_alloc_text(capacity * sizeof(top_place)));
  if (bigger == nullptr) return false;
  for (size_t i = 0; i < s_->queued_; i++) bigger[i] = queue_[(s_->head_ + i) % s_->capacity_];
  queue_ = bigger;
  s_->head_ = 0;
  s_->capacity_ = capacity;
  return true;
}

bool place_recorder::add_nul(size_t offset) {
  if (s_->nul_count_ == s_->nul_capacity_) {
    size_t capacity = s_->nul_capacity_ ? s_->nul_capacity_ * 2 : 8;
    char *bigger = mem_realloc_text(reinterpret_cast<char *>(nuls_), capacity * sizeof(size_t));
    if (bigger == nullptr) return false;
    nuls_ = reinterpret_cast<size_t *>(bigger);
    s_->nul_capacity_ = capacity;
  }
  nuls_[s_->nul_count_++] = offset;
  return true;
}

// NUL bytes before the object that begins at at no longer matter.
void place_recorder::begin_top(const tazu_position &at) {
  s_->top_start_ = at;
  size_t keep = 0;
  while (keep < s_->nul_count_ && nuls_[keep] < at.offset) keep++;
  if (keep == 0) return;
  memmove(nuls_, nuls_ + keep, (s_->nul_count_ - keep) * sizeof(size_t));
  s_->nul_count_ -= keep;
}

// The line ends inside the string l, for where it ends.
void place_recorder::count_lines(const lexeme &l) {
  for (const char *p = l.text, *stop = l.text + l.length;;) {
    const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(stop - p)));
    if (lf == nullptr) break;
    t_->last.lines++;
    t_->last.last_lf = static_cast<size_t>(lf - l.text);
    p = lf + 1;
  }
}

// Where the last token ends in a stream: its bytes counted from its first,
// the NUL bytes skipped among them counted too, and its lines.
tazu_position place_recorder::end_of_last() const {
  size_t from = t_->last.at.offset;
  size_t end = from + t_->last.bytes;
  // The NULs are in order; each one inside the token moves its end on.
  for (size_t k = 0; k < s_->nul_count_ && nuls_[k] < end; k++)
    if (nuls_[k] >= from) end++;
  if (t_->last.lines == 0)
    return tazu_position{end, t_->last.at.line, t_->last.at.column + (end - from)};
  size_t lf = from + 1 + t_->last.last_lf;  // a string's: its offset, NULs before it counted
  for (size_t k = 0; k < s_->nul_count_ && nuls_[k] <= lf; k++)
    if (nuls_[k] >= from) lf++;
  return tazu_position{end, t_->last.at.line + t_->last.lines, end - lf};
}

// ---- the table of places ----
// Lines are found from offsets through line_start, the offset of each
// line's first byte, and a bucket for every 256 bytes of text that names
// the line holding the bucket's first byte: from there, at most the lines
// that begin within 256 bytes are passed over.

constexpr unsigned bucket_bits = 8;

struct tazu_places {
  pointer_set index;  // each object placed -> span_number of its span
  text_span *spans;   // pointer-free
  uint32_t *line_start;
  size_t lines;
  uint32_t *bucket;
  size_t length;  // bytes of text read

  tazu_position position_at(uint32_t offset) const {
    size_t line = bucket[offset >> bucket_bits];
    while (line + 1 < lines && line_start[line + 1] <= offset) line++;
    return tazu_position{offset, line + 1, offset - line_start[line] + 1};
  }
};

namespace {

// The index keeps span number i as the value i + 1: a small number, which
// no block of the collector's heap starts at.
inline object *span_number(size_t i) {
  return reinterpret_cast<object *>(static_cast<uintptr_t>(i) + 1);
}
inline size_t span_of(object *value) { return reinterpret_cast<uintptr_t>(value) - 1; }

// Maps every object of all (as just read, with the spans recorded for it)
// to its span: a walk in the order of the spans, a list before its
// elements.  NILs and the heads of quoted forms (the one symbol quote) are
// not indexed.  False when memory ran out.
bool index_objects(tazu_places *t, const char *text, object *all, size_t elements) {
  if (!t->index.reserve(elements)) return false;
  const text_span *spans = t->spans;
  size_t i = 0;
  auto next_span = [&] {
    while (dropped(spans[i])) i++;
    return i++;
  };
  walk_stack<object *, 32> cells;  // the next cell of each list being walked
  object *cell = all;
  bool quoted = false;  // cell is the head cell of a quoted form
  for (;;) {
    while (!is_cons(cell)) {
      if (cells.empty()) return true;
      cell = cells.pop();
    }
    object *o = car_of(cell);
    size_t span = next_span();
    if (o != NIL && !quoted && t->index.add(o, span_number(span)) == pointer_set::no_memory)
      return false;
    quoted = false;
    cell = cdr_of(cell);
    if (is_cons(o)) {
      if (!cells.push(cell)) return false;
      quoted = text[spans[span].start] == '\'';
      cell = o;
    }
  }
}

// The line index of text[0..length); false when memory ran out.
bool index_lines(tazu_places *t, const char *text, size_t length) {
  size_t lines = 1;
  for (const char *p = text, *end = text + length;;) {
    const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) break;
    lines++;
    p = lf + 1;
  }
  size_t buckets = (length >> bucket_bits) + 1;
  uint32_t *starts = reinterpret_cast<uint32_t *>(mem_alloc_text(lines * sizeof(uint32_t)));
  if (starts == nullptr) return false;
  uint32_t *bucket = reinterpret_cast<uint32_t *>(mem_alloc_text(buckets * sizeof(uint32_t)));
  if (bucket == nullptr) return false;
  size_t n = 0;
  starts[n++] = 0;
  for (const char *p = text, *end = text + length;;) {
    const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) break;
    starts[n++] = static_cast<uint32_t>(lf + 1 - text);
    p = lf + 1;
  }
  size_t line = 0;
  for (size_t b = 0; b < buckets; b++) {
    size_t offset = b << bucket_bits;
    while (line + 1 < lines && starts[line + 1] <= offset) line++;
    bucket[b] = static_cast<uint32_t>(line);
  }
  t->line_start = starts;
  t->lines = lines;
  t->bucket = bucket;
  t->length = length;
  return true;
}

}  // namespace

// ---- exported ----

object *tazu_read_places(const char *text, tazu_places **places) {
  if (places == nullptr) return read_list_from_string(text);
  *places = nullptr;
  if (text == nullptr) return NIL;
  void *block = mem_alloc(sizeof(tazu_places));
  if (block == nullptr) return NIL;
  tazu_places *t = new (block) tazu_places;
  object *all = NIL;
  text_spans spans;
  if (!read_recorded(text, &all, &spans)) return NIL;
  t->spans = spans.spans;
  size_t elements = 0;
  for (size_t i = 0; i < spans.count; i++) elements += !dropped(spans.spans[i]);
  if (!index_objects(t, text, all, elements)) return NIL;
  size_t length = strnlen(text, INT32_MAX);
  if (!index_lines(t, text, length)) return NIL;
  *places = t;
  return all;
}

int tazu_place(const tazu_places *places, object *o, tazu_position *start, tazu_position *end) {
  if (places == nullptr || o == NIL) return 0;
  object *number = places->index.find(o);
  if (number == NIL) return 0;
  const text_span &s = places->spans[span_of(number)];
  if (start != nullptr) *start = places->position_at(s.start);
  if (end != nullptr) *end = places->position_at(span_end(s));
  return 1;
}
