// tests/sizes_test.cc - counts past 2 GiB saturate at INT32_MAX.  The long
// text is one small memory block mapped again and again side by side, so
// the test reads more than 2 GiB while holding about a megabyte.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tazu.h"

namespace {

// A text of `bytes` bytes of 'a' followed by its NUL, built from one
// block of `chunk` bytes mapped side by side; unmapped by the destructor.
class repeated_text {
 public:
  repeated_text(size_t chunk, size_t copies) : chunk_(chunk), copies_(copies) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    total_ = chunk * copies + page;
    void *area =
        mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return;
    area_ = static_cast<char *>(area);
    int fd = memfd_create("repeated_text", 0);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(chunk)) != 0) return;
    void *first = mmap(area_, chunk, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (first == MAP_FAILED) return;
    memset(first, 'a', chunk);
    for (size_t i = 1; i < copies; i++)
      if (mmap(area_ + i * chunk, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
        return;
    close(fd);
    // The page after the copies holds the NUL.
    if (mmap(area_ + chunk * copies, page, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      return;
    ready_ = true;
  }
  ~repeated_text() {
    if (area_ != nullptr) munmap(area_, total_);
  }
  bool ready() const { return ready_; }
  const char *text() const { return area_; }
  size_t bytes() const { return chunk_ * copies_; }

 private:
  size_t chunk_, copies_, total_ = 0;
  char *area_ = nullptr;
  bool ready_ = false;
};

}  // namespace

TEST(sizes, size_length_of_a_string_past_2_gib_saturates) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "a text past 2 GiB needs a 64-bit host";
  tazu_init();
  const size_t chunk = 1 << 20;
  for (size_t copies : {size_t{2047}, size_t{2048}, size_t{4097}}) {
    repeated_text big(chunk, copies);
    if (!big.ready()) GTEST_SKIP() << "cannot map a text past 2 GiB here";
    SCOPED_TRACE(big.bytes());
    // A STRING made by oalloc keeps the host's text as it is (no copy).
    object *s = oalloc(STRING, 1, big.text());
    int32_t expected = big.bytes() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(big.bytes());
    EXPECT_EQ(length(s), expected);
  }
}
