// tests/classify_test.cc - the scanner's byte classes, a block at a time:
// the vector classifier of this build (SSE2 or NEON) against the portable
// one, byte by byte, on every byte value in every lane and on random blocks.
// (A build without a vector classifier, or one configured with
// TAZU_PORTABLE_SCANNER, scans with the portable one: the whole suite then
// runs it.)
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include "../reader/classify.h"

namespace {

// What each byte is, by the notation's rules.
block_masks expected(const unsigned char *p) {
  block_masks m{0, 0, 0, 0};
  for (size_t i = 0; i < block_bytes; i++) {
    unsigned c = p[i];
    uint64_t bit = uint64_t{1} << i;
    bool blank = strchr(" \n\t\r\v\f", static_cast<int>(c)) != nullptr && c != 0;
    if (blank) m.blank |= bit;
    if (blank || c == 0 || strchr("()\";", static_cast<int>(c)) != nullptr) m.word_end |= bit;
    if (c == 0 || c == '"' || c == '\\') m.stop |= bit;
    if (c == '\n') m.newline |= bit;
  }
  return m;
}

void expect_same(const block_masks &a, const block_masks &b, const char *what) {
  EXPECT_EQ(a.blank, b.blank) << what;
  EXPECT_EQ(a.word_end, b.word_end) << what;
  EXPECT_EQ(a.stop, b.stop) << what;
  EXPECT_EQ(a.newline, b.newline) << what;
}

// Both classifiers on one block against what each byte is.
void expect_classified(const unsigned char *block) {
  block_masks want = expected(block);
  block_masks portable, chosen;
  classify_portable(block, portable);
  classify(block, chosen);
  expect_same(portable, want, "portable");
  expect_same(chosen, want, "this build's");
}

}  // namespace

TEST(classify, every_byte_in_every_lane) {
  unsigned char block[block_bytes];
  for (unsigned c = 0; c < 256; c++) {
    for (size_t lane = 0; lane < block_bytes; lane++) {
      memset(block, 'a', sizeof block);
      block[lane] = static_cast<unsigned char>(c);
      expect_classified(block);
      if (testing::Test::HasFailure()) {
        ADD_FAILURE() << "byte " << c << " in lane " << lane;
        return;
      }
    }
  }
}

TEST(classify, random_blocks) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // Bytes drawn mostly from those the classes hold, so that masks are dense.
  const unsigned char often[] = {' ',  '\n', '\t', '\r', '\v', '\f', 0,    '(',  ')',  '"',  ';',
                                 '\\', 'a',  '0',  '-',  0x80, 0xFF, 0x1F, 0x21, 0x27, 0x2A, 0x3A};
  unsigned char block[block_bytes];
  for (int round = 0; round < 20000; round++) {
    for (unsigned char &b : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      b = state & 1 ? often[(state >> 8) % sizeof often] : static_cast<unsigned char>(state >> 24);
    }
    expect_classified(block);
    if (testing::Test::HasFailure()) return;
  }
}

// The count of lines in a block, against one bit at a time.
TEST(classify, count_bits) {
  const uint64_t masks[] = {0,
                            1,
                            uint64_t{1} << 63,
                            ~uint64_t{0},
                            0x5555555555555555ull,
                            0x8000000000000001ull,
                            0x00FF00FF00FF00FFull,
                            0x123456789ABCDEF0ull};
  for (uint64_t m : masks) {
    unsigned want = 0;
    for (int i = 0; i < 64; i++) want += (m >> i) & 1;
    EXPECT_EQ(count_bits(m), want) << std::hex << m;
  }
}
