// reader/classify.h - the scanner's bytes classified a block at a time
// (internal, never installed): for 64 bytes at once, a bit mask of each
// class the scanner looks for, so that finding the end of a word, a run of
// blanks, the stop of a string or the end of a line is a shift and a count
// of trailing zeros.  SSE2 on x86-64 and NEON on aarch64, which every such
// processor has; elsewhere (armhf among them) the portable classifier,
// which the tests also compare with the vector one on every build that has
// one, and which a build configured with TAZU_PORTABLE_SCANNER scans with
// everywhere.
#ifndef TAZU_CLASSIFY_H
#define TAZU_CLASSIFY_H

#include <stddef.h>
#include <stdint.h>

#if defined(__SSE2__)
#define TAZU_CLASSIFY_SSE2 1
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define TAZU_CLASSIFY_NEON 1
#include <arm_neon.h>
#endif

constexpr size_t block_bytes = 64;

// The bits set in a mask (the lines a block's newline mask holds): without
// a population count instruction (x86-64 before POPCNT, ARMv7 without
// NEON) the compiler would call a library routine for it.
inline unsigned count_bits(uint64_t m) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return static_cast<unsigned>(__builtin_popcountll(m));
#else
  m -= (m >> 1) & 0x5555555555555555ull;
  m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((m * 0x0101010101010101ull) >> 56);
#endif
}

// Bit i stands for byte i of the block.
struct block_masks {
  uint64_t blank;     // space, LF, tab, CR, VT, FF
  uint64_t word_end;  // a blank, NUL, "(", ")", a double quote, ";"
  uint64_t stop;      // what a string stops at: a double quote, a backslash, NUL
  uint64_t newline;   // LF
};

// One byte at a time, with no vector instructions.
inline void classify_portable(const unsigned char *p, block_masks &m) {
  uint64_t blank = 0, word_end = 0, stop = 0, newline = 0;
  for (size_t i = 0; i < block_bytes; i++) {
    unsigned c = p[i];
    uint64_t bit = uint64_t{1} << i;
    bool is_blank = c == ' ' || (c >= '\t' && c <= '\r');
    bool is_stop = c == '"' || c == '\\' || c == 0;
    if (is_blank) blank |= bit;
    if (is_blank || c == 0 || c == '(' || c == ')' || c == '"' || c == ';') word_end |= bit;
    if (is_stop) stop |= bit;
    if (c == '\n') newline |= bit;
  }
  m = block_masks{blank, word_end, stop, newline};
}

#if defined(TAZU_CLASSIFY_SSE2)

inline void classify_vector(const unsigned char *p, block_masks &m) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t blank = 0, word_end = 0, stop = 0, newline = 0;
  for (int k = 0; k < 4; k++) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
    // Unsigned ranges: x - low, saturated below high - low, is zero.
    __m128i controls = _mm_cmpeq_epi8(
        _mm_subs_epu8(_mm_sub_epi8(x, _mm_set1_epi8('\t')), _mm_set1_epi8('\r' - '\t')), zero);
    __m128i parens =
        _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(x, _mm_set1_epi8('(')), _mm_set1_epi8(1)), zero);
    __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), controls);
    __m128i nul = _mm_cmpeq_epi8(x, zero);
    __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
    __m128i ends =
        _mm_or_si128(_mm_or_si128(blanks, parens),
                     _mm_or_si128(_mm_or_si128(nul, quote), _mm_cmpeq_epi8(x, _mm_set1_epi8(';'))));
    __m128i stops = _mm_or_si128(_mm_or_si128(nul, quote), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    __m128i lf = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
    int shift = 16 * k;
    blank |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(blanks))) << shift;
    word_end |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(ends))) << shift;
    stop |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(stops))) << shift;
    newline |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(lf))) << shift;
  }
  m = block_masks{blank, word_end, stop, newline};
}

#elif defined(TAZU_CLASSIFY_NEON)

// The 64 lanes of four comparisons, one bit each, in byte order.
inline uint64_t neon_bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
  uint8x16_t all = vpaddq_u8(ab, cd);
  all = vpaddq_u8(all, all);
  return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
}

inline void classify_vector(const unsigned char *p, block_masks &m) {
  uint8x16_t blanks[4], ends[4], stops[4], lf[4];
  for (int k = 0; k < 4; k++) {
    uint8x16_t x = vld1q_u8(p + 16 * k);
    uint8x16_t controls = vcleq_u8(vsubq_u8(x, vdupq_n_u8('\t')), vdupq_n_u8('\r' - '\t'));
    uint8x16_t parens = vcleq_u8(vsubq_u8(x, vdupq_n_u8('(')), vdupq_n_u8(1));
    uint8x16_t nul = vceqq_u8(x, vdupq_n_u8(0));
    uint8x16_t quote = vceqq_u8(x, vdupq_n_u8('"'));
    blanks[k] = vorrq_u8(vceqq_u8(x, vdupq_n_u8(' ')), controls);
    ends[k] = vorrq_u8(vorrq_u8(blanks[k], parens),
                       vorrq_u8(vorrq_u8(nul, quote), vceqq_u8(x, vdupq_n_u8(';'))));
    stops[k] = vorrq_u8(vorrq_u8(nul, quote), vceqq_u8(x, vdupq_n_u8('\\')));
    lf[k] = vceqq_u8(x, vdupq_n_u8('\n'));
  }
  m.blank = neon_bits(blanks[0], blanks[1], blanks[2], blanks[3]);
  m.word_end = neon_bits(ends[0], ends[1], ends[2], ends[3]);
  m.stop = neon_bits(stops[0], stops[1], stops[2], stops[3]);
  m.newline = neon_bits(lf[0], lf[1], lf[2], lf[3]);
}

#endif

// The classifier this build scans with (TAZU_PORTABLE_SCANNER: the
// portable one everywhere).
inline void classify(const unsigned char *p, block_masks &m) {
#if (defined(TAZU_CLASSIFY_SSE2) || defined(TAZU_CLASSIFY_NEON)) && !defined(TAZU_PORTABLE_SCANNER)
  classify_vector(p, m);
#else
  classify_portable(p, m);
#endif
}

#endif  // TAZU_CLASSIFY_H
