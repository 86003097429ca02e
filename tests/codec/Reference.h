// A second, deliberately plain encoder used as the oracle for the codec.
//
// It shares no code with the codec: the longest match is a straight scan of the
// window, the race is written out entry by entry, and the block is built from a list
// of tokens by laying out the code bits as one bit vector and placing each code word
// by the look-ahead rule. Slow, and meant to be obviously right.
#pragma once

#include <cstdint>
#include <functional>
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

// Matches of every position in [from, to), by a second plain method: for each distance
// d of the window, the match length at p is 0 where plain[p] differs from
// plain[p - d] and otherwise 1 + the length at p + 1 (capped at maxLength and ended by
// the end of the plain bytes), computed from the back for all distances at once.
struct TPositionMatches {
  TMatch Longest;           // nearest of the longest; {1, d} for the nearest equal
                            // byte when no 2 bytes match, {0, 0} when none does
  std::vector<TMatch> List; // lengths >= 2, strictly increasing, nearest distance each
};
std::vector<TPositionMatches> AllMatches(const TBytes& plain, std::uint32_t window,
                                         std::uint32_t maxLength, std::uint32_t from,
                                         std::uint32_t to);

// The parse: literals, back-references and chain races (end token not included).
std::vector<TToken> Parse(const TBytes& plain);
// The same parse with the longest match at each position taken from `longest`.
std::vector<TToken> Parse(const TBytes& plain, const std::function<TMatch(std::uint32_t)>& longest);

// The packed block for a token list (end token added).
TBytes Build(const std::vector<TToken>& tokens);

inline TBytes Compress(const TBytes& plain) {
  return Build(Parse(plain));
}

} // namespace Reference
