// reader/rewrite.cc - tazu_rewrite: objects written back over the text they
// were read from, keeping every byte of it that does not belong to what
// changed.
//
// The original is read again with the span of every element recorded, and
// laid out flat in pre-order (a list before its elements) as it is read;
// the new objects are laid out the same way, each node compared with the
// original's node at the same place.  Every element has a hash of its
// subtree computed bottom-up, so that two elements are compared in constant
// time: a hash that matches is confirmed node by node, once per element
// kept, unless the comparison while laying out already found the two alike
// node for node (then nothing changed when all are).  Two lists that are counterparts
// are aligned: common first and last elements are taken off, and what is
// left is aligned by the longest common subsequence of hashes (Myers's
// algorithm, splitting at the middle snake, on an explicit stack and with a
// budget of steps; past the budget the rest is paired in order).  The text
// is then put together by a walk over the counterparts, again on an
// explicit stack: kept elements and the bytes between them are copied from
// the original, changed ones written in the written form, inserted ones in
// the pretty form.
//
// Memory: the flat trees, the plans and the text being built are scratch
// memory, released before returning (a flat tree's objects stay reachable
// from its root, kept on the stack); the result is a fresh collector text.
#include "tazu.h"

#include <string.h>

#include <algorithm>

#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "places.h"
#include "tree_hash.h"
#include "walk.h"

namespace {

constexpr uint32_t none = UINT32_MAX;
constexpr int32_t insert_width = 100;

// ---- scratch arrays ----
// Plain entries in scratch memory; a growth that fails has been reported by
// the allocation layer and answers false, the array as it was.

template <class T>
class scratch_array {
 public:
  scratch_array() = default;
  scratch_array(const scratch_array &) = delete;
  scratch_array &operator=(const scratch_array &) = delete;
  ~scratch_array() { mem_scratch_free(reinterpret_cast<char *>(data_)); }

  size_t size() const { return size_; }
  T &operator[](size_t i) { return data_[i]; }
  const T &operator[](size_t i) const { return data_[i]; }
  T *data() { return data_; }
  [[nodiscard]] bool push(const T &x) {
    if (size_ == capacity_ && !reserve(size_ + 1)) return false;
    data_[size_++] = x;
    return true;
  }
  // Room for n entries in all.
  [[nodiscard]] bool reserve(size_t n) {
    if (n <= capacity_) return true;
    size_t capacity = capacity_ ? capacity_ * 2 : 16;
    while (capacity < n) capacity *= 2;
    char *bigger = mem_scratch_realloc(reinterpret_cast<char *>(data_), capacity * sizeof(T));
    if (bigger == nullptr) return false;
    data_ = reinterpret_cast<T *>(bigger);
    capacity_ = capacity;
    return true;
  }
  // Takes over a scratch block of n entries.
  void adopt(T *block, size_t n) {
    mem_scratch_free(reinterpret_cast<char *>(data_));
    data_ = block;
    size_ = capacity_ = n;
  }
  // n entries, those past the old size unset.
  [[nodiscard]] bool resize(size_t n) {
    if (!reserve(n)) return false;
    size_ = n;
    return true;
  }
  void truncate(size_t n) { size_ = n; }
  void clear() { size_ = 0; }

 private:
  T *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// tazu_tree_equal's rule for two atoms.
bool same_atom(object *a, object *b) {
  if (a == b) return true;
  if (a == NIL || b == NIL || a->type != b->type) return false;
  switch (a->type) {
    case SYMBOL:
    case STRING: return strcmp(or_empty(text_of(a)), or_empty(text_of(b))) == 0;
    case INTEGER: return int_value(a) == int_value(b);
    default: return false;
  }
}

// ---- flat trees ----
// Every element in pre-order: a list, then its elements.  The elements of
// a list are found from the list's node by the sizes of their subtrees.

struct flat_level {
  object *cell;    // the next cell of the list at this level
  uint32_t node;   // the list's node
  uint64_t hash;   // of its elements so far
  uint32_t count;  // its elements so far
  cycle_check check;
};

class flat_tree {
 public:
  // The objects laid out stay reachable through root, which the flat tree
  // keeps where the collector sees it (a flat tree lives on the stack), so
  // their nodes may point to them from scratch memory.
  explicit flat_tree(object *root) : root_(root) {}
  flat_tree(const flat_tree &) = delete;
  flat_tree &operator=(const flat_tree &) = delete;
  ~flat_tree() { mem_scratch_free(reinterpret_cast<char *>(objs_)); }

  size_t count() const { return meta_.size(); }
  object *obj(size_t i) const { return objs_[i]; }
  const tree_node &meta(size_t i) const { return meta_[i]; }
  bool is_list(size_t i) const { return meta_[i].kind == k_list; }
  // The node after i's subtree: its next sibling, if it has one.
  size_t next(size_t i) const { return i + meta_[i].size; }

  // Adds the tree x (root or inside it); host: x comes from the host and
  // may be dotted, circular or contain itself.  False when memory ran out.
  bool add(object *x, bool host);
  // Room for n nodes in all.
  bool reserve(size_t n) { return meta_.reserve(n) && reserve_objs(n) && marks_.reserve(n + 1); }

  // While laying out, compares each node with the model's node at the same
  // place (a list when it is complete), so that subtrees that stand at the
  // same place in both and match node for node are known to be equal
  // without being compared again.
  void compare_with(const flat_tree &model) { model_ = &model; }
  // After the last add: false when memory ran out.
  bool finish_marks() {
    if (model_ == nullptr) return true;
    // From a mark per node to the number of nodes not matched before each.
    uint32_t before = 0;
    for (size_t i = 0; i < marks_.size(); i++) {
      uint32_t unmatched = marks_[i] ? 0 : 1;
      marks_[i] = before;
      before += unmatched;
    }
    return marks_.push(before);
  }
  // Node i and all its subtree match the model's nodes at the same places.
  bool matches(size_t i) const {
    return model_ != nullptr && marks_[i + meta_[i].size] == marks_[i];
  }
  // Every node matches, and the model has no more.
  bool matches_model() const {
    return model_ != nullptr && count() == model_->count() && marks_[count()] == 0;
  }
  // Takes over count nodes laid out by a read, and their objects.
  void adopt(text_nodes laid, size_t count) {
    meta_.adopt(laid.nodes, count);
    objs_ = laid.objs;
    objs_capacity_ = count;
  }
  void set_obj(size_t i, object *o) { objs_[i] = o; }
  void clear() { meta_.clear(); }
  // Keeps the nodes i for which keep(i) holds, in order; their number.
  template <class F>
  size_t keep_where(F keep) {
    size_t k = 0;
    for (size_t i = 0; i < meta_.size(); i++) {
      if (!keep(i)) continue;
      meta_[k] = meta_[i];
      objs_[k++] = objs_[i];
    }
    meta_.truncate(k);
    return k;
  }

 private:
  bool add_node(object *x) {
    size_t i = meta_.size();
    if (i >= UINT32_MAX - 1) {  // more nodes than a plan can number
      tazu_error(msg_out_of_memory);
      return false;
    }
    if (i == objs_capacity_ && !reserve_objs(i + 1)) return false;
    bool list = is_cons(x);
    // An atom equal to the model's at its place has the model's hash.
    bool same = !list && model_ != nullptr && i < model_->count() &&
                model_->meta(i).kind == k_atom && same_atom(model_->obj(i), x);
    uint64_t hash = list ? 0 : same ? model_->meta(i).hash : atom_hash(x);
    if (!meta_.push(tree_node{hash, 1, list ? k_list : k_atom})) return false;
    objs_[i] = x;
    // A list is compared with the model's when it is complete.
    return model_ == nullptr || marks_.push(same);
  }
  // List node i is complete.
  void mark_list(size_t i) {
    if (model_ == nullptr || i >= model_->count()) return;
    const tree_node &m = model_->meta(i), &n = meta_[i];
    marks_[i] = m.kind == k_list && m.size == n.size && m.hash == n.hash;
  }
  // Node i stands for its list whole, without its elements.
  void make_whole(size_t i) {
    meta_.truncate(i + 1);
    if (model_ != nullptr) {
      marks_.truncate(i + 1);
      marks_[i] = 0;
    }
    meta_[i] = tree_node{hash_mix(reinterpret_cast<uintptr_t>(objs_[i]) ^ 0x5bd1e995u), 1, k_whole};
  }

  bool reserve_objs(size_t n) {
    if (n <= objs_capacity_) return true;
    size_t capacity = objs_capacity_ ? objs_capacity_ * 2 : 256;
    while (capacity < n) capacity *= 2;
    char *bigger =
        mem_scratch_realloc(reinterpret_cast<char *>(objs_), capacity * sizeof(object *));
    if (bigger == nullptr) return false;
    objs_ = reinterpret_cast<object **>(bigger);
    objs_capacity_ = capacity;
    return true;
  }

  const flat_tree *model_ = nullptr;
  scratch_array<uint32_t> marks_;  // with a model: a node matched (then counts, see finish_marks)
  object *volatile root_;          // keeps every object of the nodes reachable
  object **objs_ = nullptr;        // scratch memory: each is also reachable from root_
  size_t objs_capacity_ = 0;
  scratch_array<tree_node> meta_;
};

bool flat_tree::add(object *x, bool host) {
  size_t root = meta_.size();
  if (!add_node(x)) return false;
  if (!is_cons(x)) return true;
  walk_stack<flat_level, 32> levels;
  if (!levels.push(flat_level{x, static_cast<uint32_t>(root), 0, 0, cycle_check(x)})) return false;
  size_t next_check = 64;
  while (!levels.empty()) {
    flat_level &f = levels.top();
    uint64_t done_hash;
    if (is_cons(f.cell)) {
      object *e = car_of(f.cell);
      object *next = cdr_of(f.cell);
      if (host && is_cons(next) && f.check.returns(next)) {  // circular
        make_whole(f.node);
        done_hash = meta_[f.node].hash;
      } else {
        f.cell = next;
        size_t i = meta_.size();
        if (!add_node(e)) return false;
        if (is_cons(e)) {
          if (!levels.push(flat_level{e, static_cast<uint32_t>(i), 0, 0, cycle_check(e)}))
            return false;
          if (host && levels.size() >= next_check) {
            next_check *= 2;
            auto head = [&](size_t k) { return objs_[levels[k].node]; };
            switch (find_repeat(levels.size(), head)) {
              case repeat::none: break;
              case repeat::found: make_whole(root); return true;  // it contains itself
              case repeat::no_memory: return false;
            }
          }
          continue;
        }
        f.hash = hash_fold(f.hash, meta_[i].hash);
        f.count++;
        continue;
      }
    } else if (f.cell != NIL && host) {  // a dotted tail
      make_whole(f.node);
      done_hash = meta_[f.node].hash;
    } else {
      tree_node &m = meta_[f.node];
      m.size = static_cast<uint32_t>(meta_.size() - f.node);
      m.hash = list_hash(f.hash, f.count);
      done_hash = m.hash;
      mark_list(f.node);
    }
    levels.pop();
    if (!levels.empty()) {
      levels.top().hash = hash_fold(levels.top().hash, done_hash);
      levels.top().count++;
    }
  }
  return true;
}

// Node i of a and node j of b stand for tree-equal objects.
bool same_tree(const flat_tree &a, size_t i, const flat_tree &b, size_t j) {
  const tree_node &ma = a.meta(i), &mb = b.meta(j);
  if (ma.hash != mb.hash || ma.size != mb.size) return false;
  for (size_t k = 0; k < ma.size; k++) {
    const tree_node &x = a.meta(i + k), &y = b.meta(j + k);
    if (x.kind != y.kind || x.kind == k_whole || x.size != y.size) return false;
    if (x.kind == k_atom && !same_atom(a.obj(i + k), b.obj(j + k))) return false;
  }
  return true;
}

// ---- bytes ----

inline bool is_blank(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
// A byte that goes on a word read before it.
inline bool joins_word(unsigned char c) {
  return c != '\0' && !is_blank(c) && c != '(' && c != ')' && c != '"' && c != ';';
}

// ---- the text being built ----
// Scratch memory, doubling.  It knows whether it ends in a word, so that
// where the rewrite puts two pieces together that did not stand together
// in the original, a space keeps them from reading as one word.

class out_text {
 public:
  out_text() = default;
  out_text(const out_text &) = delete;
  out_text &operator=(const out_text &) = delete;
  ~out_text() { mem_scratch_free(data_); }

  bool failed() const { return failed_; }
  // Memory ran out elsewhere (reported): nothing more is built.
  void fail() { failed_ = true; }

  // Bytes that stood together with what precedes them in the original (or
  // are blanks); ends_word: they end in a word.
  void kept(const char *p, size_t n, bool ends_word) {
    if (n == 0) return;
    if (join_check_) space_if_joining(static_cast<unsigned char>(p[0]));
    put(p, n);
    ends_word_ = ends_word;
  }
  // Bytes the rewrite puts here: neither the junction before them nor the
  // one after them stood in the original.
  void fresh(const char *p, size_t n) {
    if (n == 0) return;
    space_if_joining(static_cast<unsigned char>(p[0]));
    put(p, n);
    ends_word_ = joins_word(static_cast<unsigned char>(p[n - 1]));
    join_check_ = true;
  }
  // The piece after the next one to come follows something removed.
  void junction() { join_check_ = true; }
  // Raw bytes inside a fresh piece being put together (after its first).
  void part(const char *p, size_t n) {
    if (n != 0) put(p, n);
  }
  void part_end(bool ends_word) {
    ends_word_ = ends_word;
    join_check_ = true;
  }
  void spaces(size_t n) {
    static const char sixteen[] = "                ";
    for (; n > 16; n -= 16) put(sixteen, 16);
    put(sixteen, n);
  }

  size_t size() const { return len_; }
  // The next bytes are the original's first: a byte order mark may begin
  // them.
  void original_start() { bom_ok_ = true; }
  // The word that ends the text was read with a double quote after it: the
  // next piece may begin with one.
  void quote_may_follow() { quote_may_follow_ = true; }
  // What was built from offset at on becomes p[0..n).
  void replace_tail(size_t at, const char *p, size_t n) {
    len_ = at;
    put(p, n);
  }

  // A fresh collector text of what was built; null when memory ran out.
  char *finish() {
    if (failed_) return nullptr;
    char *text = mem_alloc_text(len_ + 1);
    if (text == nullptr) return nullptr;
    if (len_ != 0) memcpy(text, data_, len_);
    text[len_] = '\0';
    return text;
  }

 private:
  // A word goes on with a byte that joins words; a double quote after a
  // word makes the reader resolve the word's escapes, which changes a word
  // that holds a backslash.
  void space_if_joining(unsigned char first) {
    join_check_ = false;
    bool quote_may = quote_may_follow_;
    quote_may_follow_ = false;
    if (!ends_word_) return;
    bool join = joins_word(first);
    for (size_t i = len_; !join && first == '"' && !quote_may && i > 0 && joins_word(data_[i - 1]);
         i--)
      join = data_[i - 1] == '\\';
    if (join) put(" ", 1);
  }
  void put(const char *p, size_t n) {
    if (failed_ || n == 0) return;
    // The reader skips a byte order mark that begins a text: bytes that
    // begin with one begin the text only when they are the original's.
    if (len_ == 0 && !bom_ok_ && n >= 3 && static_cast<unsigned char>(p[0]) == 0xEF &&
        static_cast<unsigned char>(p[1]) == 0xBB && static_cast<unsigned char>(p[2]) == 0xBF)
      put(" ", 1);
    if (len_ + n > cap_) {
      size_t cap = cap_ ? cap_ * 2 : 4096;
      while (cap < len_ + n) cap *= 2;
      char *bigger = mem_scratch_realloc(data_, cap);
      if (bigger == nullptr) {
        failed_ = true;
        return;
      }
      data_ = bigger;
      cap_ = cap;
    }
    memcpy(data_ + len_, p, n);
    len_ += n;
  }

  char *data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
  bool failed_ = false;
  bool ends_word_ = false;
  bool join_check_ = false;
  bool quote_may_follow_ = false;
  bool bom_ok_ = false;
};

// The top-level objects of a list of them: its elements (once around when
// it is circular, a dotted tail as one more), or an atom as the one object.
template <class F>
bool each_object(object *objects, F f) {
  if (objects == NIL) return true;
  if (!is_cons(objects)) return f(objects);
  chain c = chain_of(objects);
  object *cell = objects;
  for (size_t k = 0; k < c.cells; k++, cell = cdr_of(cell))
    if (!f(car_of(cell))) return false;
  return c.cycle != 0 || cell == NIL || f(cell);
}

// ---- the original's layout ----

struct original {
  const char *text;
  size_t length;    // what was read: the first INT32_MAX bytes at most
  size_t whole;     // the whole text
  size_t bom;       // 3 when it starts with a byte order mark
  const char *eol;  // as the first line ends: CR LF or LF
  size_t eol_length;
  flat_tree nodes;
  text_span *spans = nullptr;  // of each node
  // The top-level NILs the read dropped because an object came after them,
  // in order: where no object comes after them any more, they go.
  scratch_array<text_span> nils;

  original(const char *t, object *read) : text(t), whole(strlen(t)), nodes(read) {
    length = whole < INT32_MAX ? whole : INT32_MAX;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(t);
    bom = length >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? 3 : 0;
    const char *lf = static_cast<const char *>(memchr(t, '\n', length));
    bool crlf = lf != nullptr && lf > t && lf[-1] == '\r';
    eol = crlf ? "\r\n" : "\n";
    eol_length = crlf ? 2 : 1;
  }

  // The nodes the read laid out, without the NILs it dropped, the heads of
  // quoted forms filled in; laid out again from the objects when those
  // heads are not the symbol quote (the library not yet started).  False
  // when memory ran out.
  bool lay_out(object *read, const text_spans &recorded) {
    spans = recorded.spans;
    size_t kept = nodes.keep_where([&](size_t i) { return !dropped(spans[i]); });
    size_t k = 0;
    for (size_t i = 0; i < recorded.count; i++) {
      if (!dropped(spans[i]))
        spans[k++] = spans[i];
      else if (!nils.push(text_span{span_start(spans[i]), span_end(spans[i])}))
        return false;
    }
    bool heads = true;
    for (size_t i = 0; i < kept; i++) {
      if (!nodes.is_list(i) || text[start(i)] != '\'') continue;
      object *head = car_of(nodes.obj(i));
      nodes.set_obj(i + 1, head);
      heads = heads && is_type(head, SYMBOL) && strcmp(or_empty(text_of(head)), "quote") == 0;
    }
    // The top-level nodes stand for the objects read, one for one.
    object *cell = read;
    for (size_t i = 0; i < kept && heads; i = nodes.next(i), cell = cdr_of(cell))
      heads = is_cons(cell) && car_of(cell) == nodes.obj(i);
    if (heads && (kept == 0 || !is_cons(cell))) return true;
    nodes.clear();
    return nodes.reserve(kept) && each_object(read, [&](object *x) { return nodes.add(x, false); });
  }

  uint32_t start(size_t i) const { return spans[i].start; }
  uint32_t end(size_t i) const { return span_end(spans[i]); }
  bool unclosed(size_t i) const { return (spans[i].end & span_unclosed) != 0; }
  bool is_quote(size_t i) const { return nodes.is_list(i) && text[start(i)] == '\''; }
  // The head of a quoted form: the symbol quote, standing at the quote mark.
  bool is_head(size_t i) const { return !nodes.is_list(i) && text[start(i)] == '\''; }

  // After a top-level quoted form, the ")" that ended it (nothing but
  // blanks, comments and ignored backslashes come between): the offset
  // after it, or 0.
  uint32_t own_close(size_t i) const {
    size_t p = end(i);
    while (p < length) {
      unsigned char c = static_cast<unsigned char>(text[p]);
      if (c == ';') {
        const void *lf = memchr(text + p, '\n', length - p);
        if (lf == nullptr) return 0;
        p = static_cast<size_t>(static_cast<const char *>(lf) - text) + 1;
      } else if (is_blank(c) || c == '\\') {
        p++;
      } else {
        return c == ')' ? static_cast<uint32_t>(p + 1) : 0;
      }
    }
    return 0;
  }
  // Where element i's bytes end: at top level a quoted form takes the ")"
  // that ended it.
  uint32_t outer_end(size_t i, bool top) const {
    if (top && is_quote(i)) {
      uint32_t close = own_close(i);
      if (close != 0) return close;
    }
    return end(i);
  }
  // Whatever may follow element i: a list opened by "(" that was closed, a
  // top-level quoted form ended by ")", or an atom (but the NIL of a "("
  // left open).  Anything else would take what follows it into itself.
  bool terminated(size_t i, bool top) const {
    if (!nodes.is_list(i)) return !unclosed(i);  // "(" left open is a NIL
    if (is_quote(i)) return top && own_close(i) != 0;
    return !unclosed(i);
  }
  // Whether the bytes of element i end in a word (a symbol or a number).
  bool ends_in_word(size_t i, bool top) const {
    for (;;) {
      if (!nodes.is_list(i)) {
        object *o = nodes.obj(i);
        if (o == NIL || is_head(i)) return false;
        return o->type == SYMBOL || o->type == INTEGER;
      }
      if (is_quote(i) ? top && own_close(i) != 0 : !unclosed(i)) return false;
      size_t last = i + 1;
      for (size_t c = last; c < nodes.next(i); c = nodes.next(c)) last = c;
      i = last;
      top = false;
    }
  }
  // Where the text from offset from on, which holds no element, may take
  // one: before a string it leaves open, which would take it in; else the end.
  uint32_t room_at_end(uint32_t from) const {
    for (size_t p = from; p < length; p++) {
      if (text[p] == '"') return static_cast<uint32_t>(p);
      if (text[p] != ';') continue;
      const void *lf = memchr(text + p, '\n', length - p);
      if (lf == nullptr) break;
      p = static_cast<size_t>(static_cast<const char *>(lf) - text);
    }
    return static_cast<uint32_t>(length);
  }
  // The blanks just before offset at.
  uint32_t blanks_before(uint32_t at) const {
    uint32_t p = at;
    while (p > 0 && is_blank(static_cast<unsigned char>(text[p - 1]))) p--;
    return p;
  }
  // Where the removal of an element at at, whose gap begins at gap, starts:
  // its blanks go with it, back to the element before it, the "(" or the
  // line end that closes a comment.
  uint32_t removal_start(uint32_t gap, uint32_t at) const {
    uint32_t p = blanks_before(at);
    if (p < gap) p = gap;
    const void *lf = memchr(text + p, '\n', at - p);
    if (lf == nullptr) return p;
    // Only the first line end among the blanks can close a comment: the
    // others have only blanks before them on their lines.
    uint32_t line = p;
    while (line > gap && text[line - 1] != '\n') line--;
    if (memchr(text + line, ';', p - line) == nullptr) return p;
    return static_cast<uint32_t>(static_cast<const char *>(lf) - text) + 1;
  }
};

// A piece of blank text to copy, or a literal one.
struct separator {
  enum kind_t : uint8_t { empty, copy, space, line_end };
  uint32_t from = 0, to = 0;
  kind_t kind = empty;
};

// ---- plans ----
// What becomes of each element of two counterparts, in output order.

enum op_kind : uint8_t {
  op_keep,    // o .. o_last kept with the bytes between them (n: o_last's counterpart)
  op_pair,    // o and n are counterparts: rewritten element by element
  op_write,   // n written in the written form where o stood
  op_delete,  // o removed with the blanks before it
  op_insert,  // n inserted; o: a deleted element tree-equal to it whose bytes it takes, or none
};

struct edit_op {
  uint32_t o;
  uint32_t o_last;
  uint32_t n;
  op_kind kind;
};

// A run of aligned elements, by their positions among the children: a .. a
// + len - 1 with b .. b + len - 1.
struct match {
  uint32_t a, b, len;
};

// A piece of the longest-common-subsequence search: positions [a0, a1) of
// one side and [b0, b1) of the other; a1 == none marks a run of b1 matches
// from (a0, b0) to be given out.
struct lcs_task {
  uint32_t a0, a1, b0, b1;
};

class planner {
 public:
  planner(const original &o, const flat_tree &n) : o_(o), n_(n) {}

  // Appends to ops the plan for the children of two counterparts: the O
  // list oi (none: the top level) and the new list ni.
  bool plan(uint32_t oi, uint32_t ni, scratch_array<edit_op> &ops);

  bool same(uint32_t o, uint32_t n) const {
    if (o == n && n_.matches(n)) return true;  // laid out alike, node for node
    return same_tree(o_.nodes, o, n_, n);
  }
  // Whether o and n, paired, are rewritten element by element.
  bool counterparts(uint32_t o, uint32_t n) const {
    if (!o_.nodes.is_list(o) || !n_.is_list(n)) return false;
    return !o_.is_quote(o) || same(o + 1, n + 1);  // a quoted form keeps its head
  }

 private:
  bool children(uint32_t oi, uint32_t ni);
  bool align(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1);
  bool bisect(const lcs_task &t);
  // Appends a run of matches (to the last when it continues it).
  static bool give_to(scratch_array<match> &runs, uint32_t a, uint32_t b, uint32_t len) {
    if (len == 0) return true;
    size_t n = runs.size();
    if (n != 0 && runs[n - 1].a + runs[n - 1].len == a && runs[n - 1].b + runs[n - 1].len == b) {
      runs[n - 1].len += len;
      return true;
    }
    return runs.push(match{a, b, len});
  }
  bool give(uint32_t a, uint32_t b, uint32_t len) { return give_to(matches_, a, b, len); }
  // Kept elements a .. last, the last with b, by positions (o, o_last and n
  // of keep runs are positions among the children until the plan is done).
  bool keep(scratch_array<edit_op> &ops, uint32_t a, uint32_t last, uint32_t b) {
    size_t n = ops.size();
    if (n > first_op_ && ops[n - 1].kind == op_keep && ops[n - 1].o_last + 1 == a) {
      ops[n - 1].o_last = last;
      ops[n - 1].n = b;
      return true;
    }
    return ops.push(edit_op{a, last, b, op_keep});
  }
  bool moves(scratch_array<edit_op> &ops);
  bool last_goes_last(scratch_array<edit_op> &ops, bool top);

  const original &o_;
  const flat_tree &n_;
  scratch_array<uint32_t> a_, b_;    // the children's nodes
  scratch_array<uint64_t> ha_, hb_;  // their hashes
  scratch_array<match> matches_, confirmed_;
  scratch_array<lcs_task> tasks_;
  scratch_array<ptrdiff_t> v_;
  struct deletion {
    uint64_t hash;
    size_t op;
  };
  scratch_array<deletion> deleted_;  // deleted children that may move
  size_t first_op_ = 0;
  size_t budget_ = 0;  // steps the search may still take
};

bool planner::children(uint32_t oi, uint32_t ni) {
  a_.clear();
  b_.clear();
  if (oi == none) {
    for (size_t c = 0; c < o_.nodes.count(); c = o_.nodes.next(c))
      if (!a_.push(static_cast<uint32_t>(c))) return false;
  } else {
    for (size_t c = oi + 1; c < o_.nodes.next(oi); c = o_.nodes.next(c))
      if (!a_.push(static_cast<uint32_t>(c))) return false;
  }
  if (ni == none) {
    for (size_t c = 0; c < n_.count(); c = n_.next(c))
      if (!b_.push(static_cast<uint32_t>(c))) return false;
  } else {
    for (size_t c = ni + 1; c < n_.next(ni); c = n_.next(c))
      if (!b_.push(static_cast<uint32_t>(c))) return false;
  }
  if (!ha_.resize(a_.size()) || !hb_.resize(b_.size())) return false;
  for (size_t i = 0; i < a_.size(); i++) ha_[i] = o_.nodes.meta(a_[i]).hash;
  for (size_t j = 0; j < b_.size(); j++) hb_[j] = n_.meta(b_[j]).hash;
  return true;
}

// Matches for the longest common subsequence of hashes of [a0, a1) and
// [b0, b1), in order, into matches_.  A piece whose search runs past the
// budget gives no matches.
bool planner::align(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
  tasks_.clear();
  if (!tasks_.push(lcs_task{a0, a1, b0, b1})) return false;
  while (tasks_.size() != 0) {
    lcs_task t = tasks_[tasks_.size() - 1];
    tasks_.truncate(tasks_.size() - 1);
    if (t.a1 == none) {  // a run of suffix matches
      if (!give(t.a0, t.b0, t.b1)) return false;
      continue;
    }
    uint32_t p = 0;
    while (t.a0 + p < t.a1 && t.b0 + p < t.b1 && ha_[t.a0 + p] == hb_[t.b0 + p]) p++;
    if (!give(t.a0, t.b0, p)) return false;
    t.a0 += p;
    t.b0 += p;
    uint32_t s = 0;
    while (t.a1 - s > t.a0 && t.b1 - s > t.b0 && ha_[t.a1 - s - 1] == hb_[t.b1 - s - 1]) s++;
    t.a1 -= s;
    t.b1 -= s;
    if (s != 0 && !tasks_.push(lcs_task{t.a1, none, t.b1, s})) return false;
    if (t.a0 == t.a1 || t.b0 == t.b1 || budget_ == 0) continue;
    if (t.a1 - t.a0 == 1 || t.b1 - t.b0 == 1) {  // one element: its first match
      bool one_a = t.a1 - t.a0 == 1;
      uint32_t k0 = one_a ? t.b0 : t.a0, k1 = one_a ? t.b1 : t.a1;
      uint64_t h = one_a ? ha_[t.a0] : hb_[t.b0];
      for (uint32_t k = k0; k < k1; k++) {
        if ((one_a ? hb_[k] : ha_[k]) == h) {
          if (!give(one_a ? t.a0 : k, one_a ? k : t.b0, 1)) return false;
          break;
        }
      }
      budget_ = budget_ > k1 - k0 ? budget_ - (k1 - k0) : 0;
      continue;
    }
    if (!bisect(t)) return false;
  }
  return true;
}

// Finds the middle snake of a piece with neither end in common and pushes
// the two pieces on either side of it (the left one on top), or nothing
// when they have no element in common or the budget ran out.
bool planner::bisect(const lcs_task &t) {
  const uint64_t *a = ha_.data() + t.a0, *b = hb_.data() + t.b0;
  ptrdiff_t n = t.a1 - t.a0, m = t.b1 - t.b0;
  ptrdiff_t max_d = (n + m + 1) / 2;
  // Step d takes 2d + 2 of the budget: d stays below its square root.
  size_t root = 1;
  while (root * root < budget_) root *= 2;
  bool capped = static_cast<size_t>(max_d) > root;
  if (capped) max_d = static_cast<ptrdiff_t>(root);
  ptrdiff_t offset = max_d + 1;
  ptrdiff_t length = 2 * max_d + 3;
  if (!v_.resize(2 * static_cast<size_t>(length))) return false;
  ptrdiff_t *v1 = v_.data(), *v2 = v_.data() + length;
  for (ptrdiff_t i = 0; i < length; i++) v1[i] = v2[i] = -1;
  v1[offset + 1] = 0;
  v2[offset + 1] = 0;
  ptrdiff_t delta = n - m;
  bool front = (delta & 1) != 0;
  ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
  ptrdiff_t split_x = -1, split_y = -1;
  for (ptrdiff_t d = 0; d < max_d && split_x < 0; d++) {
    if (budget_ < static_cast<size_t>(2 * d + 2)) {
      budget_ = 0;
      return true;
    }
    budget_ -= static_cast<size_t>(2 * d + 2);
    for (ptrdiff_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
      ptrdiff_t k1o = offset + k1;
      ptrdiff_t x1 =
          k1 == -d || (k1 != d && v1[k1o - 1] < v1[k1o + 1]) ? v1[k1o + 1] : v1[k1o - 1] + 1;
      ptrdiff_t y1 = x1 - k1;
      ptrdiff_t x0 = x1;
      while (x1 < n && y1 < m && a[x1] == b[y1]) x1++, y1++;
      budget_ = budget_ > static_cast<size_t>(x1 - x0) ? budget_ - static_cast<size_t>(x1 - x0) : 0;
      v1[k1o] = x1;
      if (x1 > n) {
        k1end += 2;
      } else if (y1 > m) {
        k1start += 2;
      } else if (front) {
        ptrdiff_t k2o = offset + delta - k1;
        if (k2o >= 0 && k2o < length && v2[k2o] != -1 && x1 >= n - v2[k2o]) {
          split_x = x1;
          split_y = y1;
          break;
        }
      }
    }
    if (split_x >= 0) break;
    for (ptrdiff_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
      ptrdiff_t k2o = offset + k2;
      ptrdiff_t x2 =
          k2 == -d || (k2 != d && v2[k2o - 1] < v2[k2o + 1]) ? v2[k2o + 1] : v2[k2o - 1] + 1;
      ptrdiff_t y2 = x2 - k2;
      ptrdiff_t x0 = x2;
      while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) x2++, y2++;
      budget_ = budget_ > static_cast<size_t>(x2 - x0) ? budget_ - static_cast<size_t>(x2 - x0) : 0;
      v2[k2o] = x2;
      if (x2 > n) {
        k2end += 2;
      } else if (y2 > m) {
        k2start += 2;
      } else if (!front) {
        ptrdiff_t k1o = offset + delta - k2;
        if (k1o >= 0 && k1o < length && v1[k1o] != -1) {
          ptrdiff_t x1 = v1[k1o];
          ptrdiff_t y1 = offset + x1 - k1o;
          if (x1 >= n - x2) {
            split_x = x1;
            split_y = y1;
            break;
          }
        }
      }
    }
  }
  if (split_x < 0) {  // nothing in common, or not found within the budget
    if (capped) budget_ = 0;
    return true;
  }
  uint32_t x = t.a0 + static_cast<uint32_t>(split_x), y = t.b0 + static_cast<uint32_t>(split_y);
  return tasks_.push(lcs_task{x, t.a1, y, t.b1}) && tasks_.push(lcs_task{t.a0, x, t.b0, y});
}

bool planner::plan(uint32_t oi, uint32_t ni, scratch_array<edit_op> &ops) {
  if (!children(oi, ni)) return false;
  bool top = oi == none;
  uint32_t na = static_cast<uint32_t>(a_.size()), nb = static_cast<uint32_t>(b_.size());
  first_op_ = ops.size();
  confirmed_.clear();
  uint32_t lo = 0;
  if (!top && o_.is_quote(oi)) {  // the head, known to be kept
    if (!give_to(confirmed_, 0, 0, 1)) return false;
    lo = 1;
  }
  // Common first and last elements, then the rest.
  uint32_t p = lo;
  while (p < na && p < nb && same(a_[p], b_[p])) p++;
  if (!give_to(confirmed_, lo, lo, p - lo)) return false;
  uint32_t s = 0;
  while (na - s > p && nb - s > p && same(a_[na - s - 1], b_[nb - s - 1])) s++;
  matches_.clear();
  budget_ = 64 * (static_cast<size_t>(na - p - s) + (nb - p - s)) + (size_t{1} << 22);
  if (!align(p, na - s, p, nb - s)) return false;
  // The middle's matches stand for equal hashes: those whose trees differ
  // are dropped, and those elements are paired instead.
  for (size_t k = 0; k < matches_.size(); k++) {
    const match &m = matches_[k];
    for (uint32_t i = 0; i < m.len; i++)
      if (same(a_[m.a + i], b_[m.b + i]) && !give_to(confirmed_, m.a + i, m.b + i, 1)) return false;
  }
  if (!give_to(confirmed_, na - s, nb - s, s)) return false;

  // Between aligned pairs, the others are paired in order; what is left
  // over is deleted or inserted.
  deleted_.clear();
  uint32_t a = 0, b = 0;
  for (size_t k = 0; k <= confirmed_.size(); k++) {
    uint32_t ma = k < confirmed_.size() ? confirmed_[k].a : na;
    uint32_t mb = k < confirmed_.size() ? confirmed_[k].b : nb;
    for (; a < ma && b < mb; a++, b++) {
      op_kind kind = counterparts(a_[a], b_[b]) ? op_pair : op_write;
      if (!ops.push(edit_op{a_[a], a_[a], b_[b], kind})) return false;
    }
    for (; a < ma; a++) {
      if (!ops.push(edit_op{a_[a], a_[a], none, op_delete})) return false;
      if (o_.terminated(a_[a], top) &&
          !deleted_.push(deletion{o_.nodes.meta(a_[a]).hash, ops.size() - 1}))
        return false;
    }
    for (; b < mb; b++)
      if (!ops.push(edit_op{none, none, b_[b], op_insert})) return false;
    if (k < confirmed_.size()) {
      uint32_t len = confirmed_[k].len;
      if (!keep(ops, a, a + len - 1, b + len - 1)) return false;
      a += len;
      b += len;
    }
  }
  if (!moves(ops) || !last_goes_last(ops, top)) return false;
  // Keep runs by nodes.
  for (size_t k = first_op_; k < ops.size(); k++) {
    if (ops[k].kind != op_keep) continue;
    ops[k].o = a_[ops[k].o];
    ops[k].o_last = a_[ops[k].o_last];
    ops[k].n = b_[ops[k].n];
  }
  return true;
}

// An inserted element tree-equal to a deleted one takes its bytes.
bool planner::moves(scratch_array<edit_op> &ops) {
  if (deleted_.size() == 0) return true;
  std::sort(deleted_.data(), deleted_.data() + deleted_.size(),
            [](const deletion &x, const deletion &y) { return x.hash < y.hash; });
  for (size_t k = first_op_; k < ops.size(); k++) {
    if (ops[k].kind != op_insert) continue;
    uint64_t h = n_.meta(ops[k].n).hash;
    const deletion *d = std::lower_bound(deleted_.data(), deleted_.data() + deleted_.size(), h,
                                         [](const deletion &x, uint64_t v) { return x.hash < v; });
    for (; d != deleted_.data() + deleted_.size() && d->hash == h; d++) {
      edit_op &del = ops[d->op];
      if (del.n == none && same(del.o, ops[k].n)) {
        ops[k].o = del.o;
        del.n = ops[k].n;  // taken
        break;
      }
    }
  }
  return true;
}

// An element that would take what follows it into itself (a quoted form, a
// list left open) may only come last: when an element is inserted after
// it, it is written out in the written form instead.
bool planner::last_goes_last(scratch_array<edit_op> &ops, bool top) {
  uint32_t na = static_cast<uint32_t>(a_.size());
  if (na == 0 || o_.terminated(a_[na - 1], top)) return true;
  uint32_t last = a_[na - 1];
  size_t at = ops.size();
  for (size_t k = first_op_; k < ops.size(); k++) {
    const edit_op &op = ops[k];
    if ((op.kind == op_keep && op.o_last == na - 1) ||
        ((op.kind == op_pair || op.kind == op_write) && op.o == last))
      at = k;
  }
  if (at == ops.size()) return true;  // deleted
  bool followed = false;
  for (size_t k = at + 1; k < ops.size(); k++) followed = followed || ops[k].kind == op_insert;
  if (!followed) return true;
  edit_op &op = ops[at];
  if (op.kind != op_keep) {
    op.kind = op_write;
    return true;
  }
  edit_op written{last, last, b_[op.n], op_write};
  if (op.o == na - 1) {  // a run of this one alone
    op = written;
    return true;
  }
  op.o_last = na - 2;
  op.n--;
  if (!ops.push(written)) return false;
  for (size_t k = ops.size() - 1; k > at + 1; k--) ops[k] = ops[k - 1];
  ops[at + 1] = written;
  return true;
}

// ---- putting the text together ----

struct emit_frame {
  uint32_t o;  // the original list, none at the top level
  size_t next_op, ops_end, ops_begin;
  uint32_t cursor;     // the original's bytes before it are done with
  uint32_t close_end;  // where the list's bytes end
  bool top;
  size_t last_element;  // the last op that writes an element (ops_end: none)
  bool has_prev;        // an element has been written in this list
  separator prev_sep;   // the blank text that went before it
  uint32_t neighbour;   // the original element whose line sets the indentation
  separator pending;    // after an element inserted first: what goes before the next
};

class rewriter {
 public:
  rewriter(const original &o, const flat_tree &n) : o_(o), n_(n), planner_(o, n) {}
  char *run();

 private:
  void original_bytes(uint32_t from, uint32_t to, bool ends_word) {
    if (to <= from || !settle(o_.text[from])) return;
    if (from == 0) out_.original_start();
    out_.kept(o_.text + from, to - from, ends_word);
  }
  // The same at top level after the last element: without the NILs the read
  // dropped, which would read as a NIL there.
  void trailing_bytes(uint32_t from, uint32_t to) {
    for (size_t k = 0; k < o_.nils.size() && from < to; k++) {
      const text_span &nil = o_.nils[k];
      if (nil.end <= from || nil.start >= to) continue;
      original_bytes(from, nil.start, false);
      from = nil.end;
      out_.junction();  // what was on either side of it now meets
    }
    original_bytes(from, to, false);
  }
  void put_separator(const separator &s) {
    if (s.kind != separator::empty && !settle(s.kind == separator::copy ? o_.text[s.from] : ' '))
      return;
    switch (s.kind) {
      case separator::empty: break;
      case separator::copy: out_.kept(o_.text + s.from, s.to - s.from, false); break;
      case separator::space: out_.kept(" ", 1, false); break;
      case separator::line_end: out_.kept(o_.eol, o_.eol_length, false); break;
    }
  }
  separator blanks_of(uint32_t element) const {
    uint32_t at = o_.start(element);
    uint32_t from = o_.blanks_before(at);
    return separator{from, at, from == at ? separator::empty : separator::copy};
  }
  bool settle(char first);
  void note_fragile(uint32_t element, bool top);
  bool open(uint32_t o, uint32_t n, uint32_t close_end);
  bool step(emit_frame &f, const edit_op &op);
  bool insert(emit_frame &f, const edit_op &op);
  bool put_inserted(const edit_op &op, uint32_t neighbour, bool top);
  uint32_t next_original(const emit_frame &f) const;

  const original &o_;
  const flat_tree &n_;
  planner planner_;
  scratch_array<edit_op> ops_;
  walk_stack<emit_frame, 16> frames_;
  out_text out_;
  // The word that ends the output, when a double quote followed it in the
  // original and it holds a backslash: its reading depends on that quote.
  uint32_t fragile_ = none;
  size_t fragile_at_ = 0;  // where it begins in the output
};

// The text ends in element's bytes: notes the word they end in when its
// reading depends on the double quote that followed it.
void rewriter::note_fragile(uint32_t element, bool top) {
  uint32_t i = element;
  while (o_.nodes.is_list(i)) {  // a quoted form or a list left open ends in its last element
    if (!o_.ends_in_word(i, top)) return;
    uint32_t last = i + 1;
    for (size_t c = last; c < o_.nodes.next(i); c = o_.nodes.next(c))
      last = static_cast<uint32_t>(c);
    i = last;
    top = false;
  }
  uint32_t from = o_.start(i), to = o_.end(i);
  object *word = o_.nodes.obj(i);
  if (o_.is_head(i) || to >= o_.length || o_.text[to] != '"' ||
      !(is_type(word, SYMBOL) || is_type(word, INTEGER)) ||
      memchr(o_.text + from, '\\', to - from) == nullptr)
    return;
  fragile_ = i;
  fragile_at_ = out_.size() - (to - from);
}

// Before bytes that begin with first ('\0': the end): the fragile word is
// written in the written form when no double quote follows it any more.
bool rewriter::settle(char first) {
  if (fragile_ == none) return true;
  uint32_t word = fragile_;
  fragile_ = none;
  if (first == '"') {
    out_.quote_may_follow();
    return true;
  }
  char *written = tazu_write(o_.nodes.obj(word));
  if (written == nullptr) {
    out_.fail();
    return false;
  }
  out_.replace_tail(fragile_at_, written, strlen(written));
  return true;
}

// Starts writing the counterparts o (none: the top level) and n.
bool rewriter::open(uint32_t o, uint32_t n, uint32_t close_end) {
  size_t begin = ops_.size();
  if (!planner_.plan(o, n, ops_)) return false;
  emit_frame f{};
  f.o = o;
  f.ops_begin = f.next_op = begin;
  f.ops_end = ops_.size();
  f.top = o == none;
  f.close_end = close_end;
  f.neighbour = none;
  f.last_element = f.ops_end;
  for (size_t k = f.ops_end; k-- > f.ops_begin;) {
    if (ops_[k].kind != op_delete) {
      f.last_element = k;
      break;
    }
  }
  if (f.top) {
    f.cursor = 0;
  } else if (o_.is_quote(o)) {
    f.cursor = o_.start(o);  // its head stands at the quote mark
  } else {
    original_bytes(o_.start(o), o_.start(o) + 1, false);  // "("
    f.cursor = o_.start(o) + 1;
  }
  return frames_.push(f);
}

// The first original element written after the current op, or none.
uint32_t rewriter::next_original(const emit_frame &f) const {
  for (size_t k = f.next_op; k < f.ops_end; k++) {
    const edit_op &op = ops_[k];
    if (op.kind == op_keep || op.kind == op_pair || op.kind == op_write) return op.o;
  }
  return none;
}

// The element inserted: the bytes of the deleted element it moves, or its
// pretty form, each later line indented as the neighbour's line.
bool rewriter::put_inserted(const edit_op &op, uint32_t neighbour, bool top) {
  if (op.o != none) {
    uint32_t from = o_.start(op.o), to = o_.outer_end(op.o, top);
    if (!settle(o_.text[from])) return false;
    out_.fresh(o_.text + from, to - from);
    out_.part_end(o_.ends_in_word(op.o, top));
    note_fragile(op.o, top);
    return true;
  }
  char *pretty = tazu_pretty(n_.obj(op.n), insert_width);
  if (pretty == nullptr || !settle(pretty[0])) return false;
  // The indentation of the neighbour's line: its bytes when all blank, else
  // as many spaces as its column less one.
  uint32_t indent_from = 0, indent_to = 0;
  bool blank_indent = true;
  if (neighbour != none) {
    indent_to = o_.start(neighbour);
    indent_from = indent_to;
    while (indent_from > 0 && o_.text[indent_from - 1] != '\n') indent_from--;
    for (uint32_t p = indent_from; p < indent_to && blank_indent; p++)
      blank_indent = is_blank(static_cast<unsigned char>(o_.text[p]));
  }
  // Line breaks are the newlines outside strings.
  bool in_string = false, escaped = false, first = true;
  const char *run = pretty;
  const char *p = pretty;
  for (; *p != '\0'; p++) {
    char c = *p;
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '\n') {
      if (first)
        out_.fresh(run, static_cast<size_t>(p - run));
      else
        out_.part(run, static_cast<size_t>(p - run));
      first = false;
      out_.part(o_.eol, o_.eol_length);
      if (blank_indent)
        out_.part(o_.text + indent_from, indent_to - indent_from);
      else
        out_.spaces(indent_to - indent_from);
      run = p + 1;
    }
  }
  if (first)
    out_.fresh(run, static_cast<size_t>(p - run));
  else
    out_.part(run, static_cast<size_t>(p - run));
  out_.part_end(p != pretty && joins_word(static_cast<unsigned char>(p[-1])));
  return !out_.failed();
}

bool rewriter::insert(emit_frame &f, const edit_op &op) {
  if (!f.has_prev && f.top) {
    // Before the first top-level object, after what precedes it, on a line
    // of its own.
    uint32_t first = next_original(f);
    uint32_t at = o_.room_at_end(f.cursor);
    if (first != none) {
      at = o_.start(first);
      while (at > o_.bom && at > f.cursor && o_.text[at - 1] != '\n') at--;
    }
    // Not inside a NIL the read dropped, which may take several lines.
    bool inside = false;
    for (size_t k = 0; k < o_.nils.size(); k++) {
      if (o_.nils[k].start < at && at < o_.nils[k].end) {
        at = o_.nils[k].end;
        inside = true;
      }
    }
    original_bytes(f.cursor, at, false);
    separator line_end{0, 0, separator::line_end};
    if ((inside || first == none) && at > o_.bom && o_.text[at - 1] != '\n' && f.cursor < at)
      put_separator(line_end);
    f.cursor = at;
    if (!put_inserted(op, first, true)) return false;
    put_separator(line_end);
    return true;
  }
  if (!f.has_prev) {
    // Right after the "(", followed by the blank text between the list's
    // first two original elements.
    uint32_t second = none, first = none;
    size_t c = f.o + 1;
    if (c < o_.nodes.next(f.o)) {
      first = static_cast<uint32_t>(c);
      if (o_.nodes.next(c) < o_.nodes.next(f.o)) second = static_cast<uint32_t>(o_.nodes.next(c));
    }
    f.pending = second != none ? blanks_of(second) : separator{};
    if (f.pending.kind == separator::empty) f.pending.kind = separator::space;
    f.has_prev = true;
    f.prev_sep = separator{};
    f.neighbour = second != none ? second : first;
    return put_inserted(op, f.neighbour, false);
  }
  separator sep = f.prev_sep;
  uint32_t neighbour = f.neighbour;
  if (sep.kind == separator::empty) {
    uint32_t next = next_original(f);
    if (next != none) {
      sep = blanks_of(next);
      if (sep.kind != separator::empty) neighbour = next;
    }
    if (sep.kind == separator::empty) sep.kind = f.top ? separator::line_end : separator::space;
  }
  put_separator(sep);
  f.prev_sep = sep;
  f.neighbour = neighbour;
  return put_inserted(op, neighbour, f.top);
}

// One op of the list on top; false when memory ran out.
bool rewriter::step(emit_frame &f, const edit_op &op) {
  if (op.kind != op_insert && op.kind != op_delete && f.pending.kind != separator::empty) {
    put_separator(f.pending);
    f.pending = separator{};
  }
  switch (op.kind) {
    case op_keep: {
      uint32_t end = o_.outer_end(op.o_last, f.top);
      original_bytes(f.cursor, end, o_.ends_in_word(op.o_last, f.top));
      f.cursor = end;
      note_fragile(op.o_last, f.top);
      break;
    }
    case op_write: {
      original_bytes(f.cursor, o_.start(op.o), false);
      char *written = tazu_write(n_.obj(op.n));
      if (written == nullptr || !settle(written[0])) return false;
      out_.fresh(written, strlen(written));
      f.cursor = o_.outer_end(op.o, f.top);
      break;
    }
    case op_delete: {
      uint32_t removed = o_.removal_start(f.cursor, o_.start(op.o));
      if (f.top && (f.last_element == f.ops_end || f.next_op > f.last_element + 1))
        trailing_bytes(f.cursor, removed);
      else
        original_bytes(f.cursor, removed, false);
      f.cursor = o_.outer_end(op.o, f.top);
      out_.junction();
      return true;
    }
    case op_insert: return insert(f, op);
    case op_pair: break;  // opened by the caller
  }
  f.has_prev = true;
  f.prev_sep = blanks_of(op.o_last);
  f.neighbour = op.o_last;
  return true;
}

char *rewriter::run() {
  if (!open(none, none, static_cast<uint32_t>(o_.length))) return nullptr;
  while (!frames_.empty()) {
    if (out_.failed()) return nullptr;
    emit_frame &f = frames_.top();
    if (f.next_op == f.ops_end) {
      if (f.top)
        trailing_bytes(f.cursor, f.close_end);
      else
        original_bytes(f.cursor, f.close_end, false);
      ops_.truncate(f.ops_begin);
      frames_.pop();
      continue;
    }
    edit_op op = ops_[f.next_op++];
    if (!step(f, op)) return nullptr;
    if (op.kind == op_pair) {
      original_bytes(f.cursor, o_.start(op.o), false);
      uint32_t end = o_.outer_end(op.o, f.top);
      f.cursor = end;
      if (!open(op.o, op.n, end)) return nullptr;  // f may have moved
    }
  }
  // Past what a read reads, the text stays as it stands.
  if (!settle(o_.whole > o_.length ? o_.text[o_.length] : '\0')) return nullptr;
  if (o_.whole > o_.length) out_.part(o_.text + o_.length, o_.whole - o_.length);
  return out_.finish();
}

// Each object in the written form on a line of its own.
char *write_lines(object *objects) {
  out_text out;
  bool ok = each_object(objects, [&](object *o) {
    char *w = tazu_write(o);
    if (w == nullptr) return false;
    out.part(w, strlen(w));
    out.part("\n", 1);
    return true;
  });
  return ok ? out.finish() : nullptr;
}

}  // namespace

char *tazu_rewrite(const char *original_text, object *objects) {
  if (original_text == nullptr) return write_lines(objects);

  object *read = NIL;
  text_spans spans;
  text_nodes laid;
  if (!read_recorded(original_text, &read, &spans, &laid)) return nullptr;
  original o(original_text, read);
  o.nodes.adopt(laid, spans.count);  // released with the flat tree
  if (!o.lay_out(read, spans)) return nullptr;
  flat_tree n(objects);  // about as many nodes as the original, as a rule
  n.compare_with(o.nodes);
  if (!n.reserve(o.nodes.count()) ||
      !each_object(objects, [&](object *x) { return n.add(x, true); }) || !n.finish_marks())
    return nullptr;
  if (n.matches_model()) {  // nothing changed: the original as it is
    char *copy = mem_alloc_text(o.whole + 1);
    if (copy != nullptr) memcpy(copy, original_text, o.whole + 1);
    return copy;
  }
  rewriter r(o, n);
  return r.run();
}
