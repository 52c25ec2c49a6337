// core/paths.cc - finding the lists named by a path of steps, such as
// "footprint/pad" or "symbol=R/property=Footprint".
// Memory: the steps of a long path and the unescaped bytes of its names
// are scratch memory, released before returning; the levels of the walk
// are a walk_stack; tazu_find_all's result is fresh cells.
#include "tazu.h"

#include <limits.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "walk.h"

namespace {

// ---- steps ----

// One step: the name the head of a list must have and, for name=text, the
// text of its second element (text null for a plain name).
struct step {
  const char *name;
  size_t name_length;
  const char *text;
  size_t text_length;
};

// The steps of a path.  Names and texts point into the path itself unless
// they hold escapes, which are resolved into one scratch block.
class path_steps {
 public:
  path_steps() = default;
  path_steps(const path_steps &) = delete;
  path_steps &operator=(const path_steps &) = delete;
  ~path_steps() {
    if (steps_ != local_) mem_scratch_free(reinterpret_cast<char *>(steps_));
    mem_scratch_free(unescaped_);
  }

  // False after the message (a bad step) or when memory ran out.
  bool parse(const char *path);
  size_t size() const { return count_; }
  const step &operator[](size_t i) const { return steps_[i]; }

 private:
  bool add(const step &s);
  const char *unescape(const char *from, const char *to, size_t *length);

  step local_[8];
  step *steps_ = local_;
  size_t count_ = 0;
  size_t capacity_ = 8;
  char *unescaped_ = nullptr;  // room for every byte of the path
  size_t unescaped_used_ = 0;
  size_t path_length_ = 0;
};

bool path_steps::add(const step &s) {
  if (count_ == capacity_) {
    size_t capacity = capacity_ * 2;
    char *old = steps_ == local_ ? nullptr : reinterpret_cast<char *>(steps_);
    char *bigger = mem_scratch_realloc(old, capacity * sizeof(step));
    if (bigger == nullptr) return false;
    if (old == nullptr) memcpy(bigger, local_, sizeof local_);
    steps_ = reinterpret_cast<step *>(bigger);
    capacity_ = capacity;
  }
  steps_[count_++] = s;
  return true;
}

// The bytes from..to with each backslash dropped and the byte after it
// taken as it is; null when memory ran out.
const char *path_steps::unescape(const char *from, const char *to, size_t *length) {
  if (unescaped_ == nullptr) {
    unescaped_ = mem_scratch_realloc(nullptr, path_length_ + 1);
    if (unescaped_ == nullptr) return nullptr;
  }
  char *start = unescaped_ + unescaped_used_;
  char *out = start;
  for (const char *p = from; p < to; p++) {
    if (*p == '\\') p++;
    *out++ = *p;
  }
  *length = static_cast<size_t>(out - start);
  unescaped_used_ += *length;
  return start;
}

// The step as written goes in the message.
bool bad_step(const char *from, const char *to) {
  size_t n = static_cast<size_t>(to - from);
  tazu_error(msg_bad_path, n > INT_MAX ? INT_MAX : static_cast<int>(n), from);
  return false;
}

bool path_steps::parse(const char *path) {
  if (path == nullptr) return bad_step("", "");
  path_length_ = strlen(path);
  const char *p = path;
  for (;;) {
    const char *from = p;
    const char *equals = nullptr;
    bool escaped = false;
    for (; *p != '\0' && *p != '/'; p++) {
      if (*p == '\\') {
        if (p[1] == '\0') return bad_step(from, p + 1);  // escapes nothing
        escaped = true;
        p++;
      } else if (*p == '=') {
        if (equals != nullptr) {
          const char *end = p;
          while (*end != '\0' && *end != '/') end += end[0] == '\\' && end[1] != '\0' ? 2 : 1;
          return bad_step(from, end);
        }
        equals = p;
      }
    }
    const char *name_end = equals != nullptr ? equals : p;
    if (name_end == from) return bad_step(from, p);  // an empty step or name
    step s{from, static_cast<size_t>(name_end - from), nullptr, 0};
    if (equals != nullptr) {
      s.text = equals + 1;
      s.text_length = static_cast<size_t>(p - s.text);
    }
    if (escaped) {
      s.name = unescape(from, name_end, &s.name_length);
      if (s.name == nullptr) return false;
      if (equals != nullptr) {
        s.text = unescape(equals + 1, p, &s.text_length);
        if (s.text == nullptr) return false;
      }
    }
    if (!add(s)) return false;
    if (*p == '\0') return true;
    p++;  // the '/'
    if (*p == '\0') return bad_step(p, p);
  }
}

// A text equal to the n bytes at b (a null text is the empty text).
inline bool same_bytes(const char *text, const char *b, size_t n) {
  text = or_empty(text);
  return text[0] == b[0] && strncmp(text, b, n) == 0 && text[n] == '\0';
}

inline bool step_matches(const step &s, object *e) {
  if (!is_cons(e)) return false;
  object *head = car_of(e);
  if (!is_type(head, SYMBOL) || !same_bytes(text_of(head), s.name, s.name_length)) return false;
  if (s.text == nullptr) return true;
  object *rest = cdr_of(e);
  if (!is_cons(rest)) return false;
  object *second = car_of(rest);
  if (!is_text_type(second)) return false;
  const char *t = or_empty(text_of(second));
  return s.text_length == 0 ? t[0] == '\0' : same_bytes(t, s.text, s.text_length);
}

// ---- the walk ----

// A level of the walk: the cell of a list whose element is looked at next
// (not a CONS when the list is done), and the check that takes the list
// once around.
struct path_level {
  object *cell;
  once_around walk;
};

// Calls found(e) with every match of the last step, in document order, until
// it answers false.  Each level takes its list once around, so circular
// lists end; the levels are a walk_stack, one for each step at most.
// False when memory ran out.
template <class Found>
bool walk_path(object *list, const path_steps &steps, Found found) {
  walk_stack<path_level, 16> levels;
  if (!levels.push(path_level{list, once_around(list)})) return false;
  while (!levels.empty()) {
    path_level &level = levels.top();
    if (!is_cons(level.cell)) {
      levels.pop();
      continue;
    }
    object *e = car_of(level.cell);
    object *next = cdr_of(level.cell);
    level.cell = level.walk.fresh(next) ? next : NIL;
    size_t depth = levels.size() - 1;
    if (!step_matches(steps[depth], e)) continue;
    if (depth + 1 == steps.size()) {
      if (!found(e)) return true;
      continue;
    }
    // Down into e, whose first element (its head) is no list.
    path_level inner{NIL, once_around(e)};
    if (inner.walk.fresh(cdr_of(e))) inner.cell = cdr_of(e);
    if (!levels.push(inner)) return false;
  }
  return true;
}

}  // namespace

object *tazu_find(object *list, const char *path) {
  path_steps steps;
  if (!steps.parse(path)) return NIL;
  object *match = NIL;
  walk_path(list, steps, [&](object *e) {
    match = e;
    return false;
  });
  return match;
}

object *tazu_find_all(object *list, const char *path) {
  path_steps steps;
  if (!steps.parse(path)) return NIL;
  object *head = NIL;
  object *last = NIL;
  bool out_of_memory = false;
  bool ok = walk_path(list, steps, [&](object *e) {
    object *cell = cons(e, NIL);
    if (cell == NIL) {
      out_of_memory = true;
      return false;
    }
    if (last == NIL)
      head = cell;
    else
      set_cdr_of(last, cell);
    last = cell;
    return true;
  });
  // When memory ran out (the layer has written the message), nothing of
  // the result is kept.
  return ok && !out_of_memory ? head : NIL;
}
