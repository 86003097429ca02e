// The two prefix codes of the packed block, shared by the encoder and the decoder.
//
// Length values v = length - 1 (1..254, 255 = end marker): Elias gamma for v < 128
// (2z+1 bits: z zeros, then v in z+1 bits); for v >= 128 seven zeros and v - 128 in
// seven bits (14 bits). Distance values d = distance - 1 (0..4095): a canonical code
// of 6..14 bits, d plus a per-row offset; its first six bits always pick the row.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace LZSSCodes {

struct TCode {
  std::uint32_t Value; // the value coded (length or distance value)
  std::uint32_t Bits;  // its code's bit count
};

// Offset added to a distance value, by the code's bit count (index 6..14).
inline constexpr std::uint16_t DistOffset[15] = {0,  0,  0,   0,   0,    0,    0,    4,
                                                 16, 64, 256, 768, 2048, 5120, 12288};

inline std::uint32_t LengthCodeBits(std::uint32_t v) {
  if (v >= 128) return 14;
  return 2 * static_cast<std::uint32_t>(std::bit_width(v)) - 1;
}
inline std::uint32_t LengthCode(std::uint32_t v) {
  return v >= 128 ? v - 128 : v;
}

// std::bit_width of x > 0. Without an instruction for it (the common x86-64 target has
// none), std::bit_width tests for zero first: a branch at every step of optimal mode's
// search, which asks it for every list entry.
constexpr std::uint32_t BitWidthOfNonZero(std::uint32_t x) {
#if defined(__GNUC__)
  return 32 - static_cast<std::uint32_t>(__builtin_clz(x));
#else
  return static_cast<std::uint32_t>(std::bit_width(x));
#endif
}

// Bit count of the distance code by the bit width of the distance value (0..12): a
// lookup costs less than the row tests, whose branches go every way.
inline constexpr std::uint8_t DistBitsByWidth[13] = {6, 6, 6, 7, 8, 8, 9, 9, 10, 11, 12, 13, 14};

// d: 0..4095, taken as d | 1 so that it is never zero (0 and 1 have the same code size).
constexpr std::uint32_t DistanceCodeBits(std::uint32_t d) {
  return DistBitsByWidth[std::min<std::uint32_t>(BitWidthOfNonZero(d | 1), 12)];
}
inline std::uint32_t DistanceCode(std::uint32_t d) {
  return d + DistOffset[DistanceCodeBits(d)];
}

// Reads the length code that starts at bit 15 of a 16-bit window.
inline TCode ReadLengthCode(std::uint16_t w) {
  if ((w & 0xFE00u) == 0) return {128u + ((w & 0x01FCu) >> 2), 14};
  const auto zeros = static_cast<std::uint32_t>(std::countl_zero(w)); // 0..6
  const std::uint32_t bits = 2 * zeros + 1;
  return {static_cast<std::uint32_t>(w) >> (16 - bits), bits};
}

// Bit count of the distance code by the window's top six bits.
inline constexpr std::uint8_t DistBitsByTop6[64] = {
    6,  6,  6,  6,  7,  7,  8,  8,  8,  8,  8,  8,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,
    9,  9,  10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12,
    12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14};

// Reads the distance code that starts at bit 15 of a 16-bit window.
inline TCode ReadDistanceCode(std::uint16_t w) {
  const std::uint32_t bits = DistBitsByTop6[w >> 10];
  return {(static_cast<std::uint32_t>(w) >> (16 - bits)) - DistOffset[bits], bits};
}

} // namespace LZSSCodes
