// A second, deliberately plain encoder used as the oracle for the codec.
//
// It shares no code with the codec: the longest match is a straight scan of the
// window, the race is written out entry by entry, and the block is built from a list
// of tokens by laying out the code bits as one bit vector and placing each code word
// by the look-ahead rule. Slow, and meant to be obviously right.
#pragma once

#include <cstdint>
#include <vector>

namespace Reference {

using TBytes = std::vector<std::uint8_t>;

struct TToken {
  bool Literal;
  std::uint8_t Byte;      // literal
  std::uint32_t Length;   // back-reference: 2..255
  std::uint32_t Distance; // back-reference: 1..4096
};

struct TMatch {
  std::uint32_t Length;
  std::uint32_t Distance; // 0 when no candidate matched
};

// Longest match at p: up to 254 bytes, window 4095, nearest of equals.
TMatch LongestMatch(const TBytes& plain, std::uint32_t p);

// The parse: literals, back-references and chain races (end token not included).
std::vector<TToken> Parse(const TBytes& plain);

// The packed block for a token list (end token added).
TBytes Build(const std::vector<TToken>& tokens);

inline TBytes Compress(const TBytes& plain) { return Build(Parse(plain)); }

} // namespace Reference
