// Generated inputs for the codec's tests: the shapes that stress a match finder and
// the chain race (small alphabets, runs, periods near the limits, text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Inputs {

using TBytes = std::vector<std::uint8_t>;

TBytes Random(std::size_t n, std::uint32_t seed);
TBytes Alphabet(std::size_t n, unsigned letters, std::uint32_t seed);
TBytes Runs(std::size_t n, std::uint32_t seed); // runs of 1..600 bytes
// Runs of one byte, 16..23 long, between 4 random bytes: a key repeated all over the
// window with short matches behind it, where hash chains grow long.
TBytes ShortRuns(std::size_t n, std::uint32_t seed);
// The same with "abcabc..." (16..23 bytes) in place of the runs: a run of one byte is
// a step of the chain walk, a 3-byte period is not, so here chains grow longest.
TBytes ShortPeriods(std::size_t n, std::uint32_t seed);
TBytes Periodic(std::size_t n, std::size_t period, std::uint32_t seed);
TBytes Text(std::size_t n, std::uint32_t seed); // words and punctuation
TBytes DeBruijn3(unsigned letters);             // every 3-gram once
TBytes Fibonacci(std::size_t n);                // the Fibonacci word over 'a' and 'b'
TBytes ThueMorse(std::size_t n);                // the Thue-Morse sequence over 'a' and 'b'
// DNA-like: the letters ACGT, half of it random stretches and half copies of earlier
// stretches (near and beyond the window) with about one letter in 30 changed.
TBytes DnaLike(std::size_t n, std::uint32_t seed);
TBytes FromString(const std::string& s);

// A packed block (not plain data): one zero byte, then `references` back-references
// of 255 bytes at distance 1, then the end marker; it decodes to 1 + 255 * references
// zero bytes. Each eight back-references fill ten code words exactly, so past the
// first groups the block repeats a 21-byte group: it is built by repeating that group
// of a small block, 44 MB for 2^32 plain bytes.
TBytes LongRun(std::uint64_t references);

} // namespace Inputs
