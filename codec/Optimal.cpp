// Optimal mode: the smallest packed block the format allows for the input.
//
// The parse is a shortest path over the input positions, where a step is a literal
// (8 bits and a flag bit) or a back-reference (a flag bit and its length and distance
// code bits). For every length a match can take at a position, the nearest distance
// that gives it is the cheapest, since a distance code never gets shorter as the
// distance grows; so the match list of a position (strictly increasing lengths, each
// with the nearest distance reaching it) is all the search needs. It uses the
// format's whole reach: lengths up to 255, distances up to 4096.
//
// Not every length needs a step of its own. The lengths of a position fall into
// stretches of equal cost (one list entry, one length-code size), and of each
// stretch only the two longest are relaxed. That loses nothing: if a cheapest path
// steps from i to j inside a stretch that reaches e, then from e - 1 or e the rest of
// the input costs no more than from j. (Follow the path from j; e or e - 1 lies on
// it, or strictly inside one of its back-references of length 3 or more, and then
// the tail of that back-reference from e - 1 is a back-reference of length 2 or more
// at the same distance, whose code is no longer.) So runs and long matches cost a
// few steps per position, not 254.
//
// The block is written by the same output assembly as exact mode, from the same four
// token streams, so code words land where the decoder needs them. Bit costs ignore
// the rounding of code words and flag bytes to whole bytes, which can cost a byte or
// two; so unless the block already meets the least size its bits allow, the exact
// parse is also run (on exact mode's longest matches, which the same match lists
// give), and the smaller block is kept. Optimal mode is therefore never
// larger than exact mode.
//
// Memory: the path costs and steps and the longest matches, about 15 bytes per input
// byte, beside exact mode's.
#include "Codes.h"
#include "Internal.h"
#include "LZSS.h"
#include "MatchFinder.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace {

constexpr std::uint32_t OptimalWindow = 4096;
constexpr std::uint32_t OptimalMaxMatch = 255;
constexpr std::uint32_t ExactWindow = 4095;
constexpr std::uint32_t ExactMaxMatch = 254;

// The longest length whose length code is as long as that of `length` (2..255).
std::uint32_t SameCodeSizeUpTo(std::uint32_t length) {
  return std::min<std::uint32_t>(255, 1u << std::bit_width(length - 1));
}

} // namespace

namespace LZSSInternal {

// Distances rise along a list with the lengths, so the longest match within exact
// mode's window is the last entry inside it, cut to exact mode's longest length; the
// first entry that reaches the cut length has the nearest distance for it.
TMatchEntry ExactLongest(std::span<const TMatchEntry> matches) {
  TMatchEntry best{0, 0};
  for (const TMatchEntry& m : matches) {
    if (m.Distance > ExactWindow) break;
    best = m;
    if (m.Length >= ExactMaxMatch) {
      best.Length = ExactMaxMatch;
      break;
    }
  }
  return best;
}

} // namespace LZSSInternal

std::int32_t TLZ::CompressOptimal(const TByteArray& plain, TByteArray& destination,
                                  std::uint32_t size) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, plain.size()));

  // Shortest path. cost[i]: fewest bits for the first i bytes; step[i]: the length of
  // the step that ends at i (1 for a literal) and its distance.
  constexpr std::uint32_t Infinite = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> cost(static_cast<std::size_t>(n) + 1, Infinite);
  std::vector<std::uint8_t> stepLength(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::uint16_t> stepDistance(static_cast<std::size_t>(n) + 1, 0);
  cost[0] = 0;

  auto relax = [&](std::uint32_t to, std::uint32_t c, std::uint32_t length,
                   std::uint32_t distance) {
    if (c < cost[to]) {
      cost[to] = c;
      stepLength[to] = static_cast<std::uint8_t>(length);
      stepDistance[to] = static_cast<std::uint16_t>(distance);
    }
  };

  // Exact mode's longest match at every position, read off the same match lists.
  std::vector<LZSSInternal::TMatchEntry> longest(n, LZSSInternal::TMatchEntry{0, 0});

  LZSSInternal::TMatchFinder finder(plain.data(), n, OptimalWindow, OptimalMaxMatch);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t here = cost[i];
    relax(i + 1, here + 9, 1, 0);
    const std::span<const LZSSInternal::TMatchEntry> matches = finder.Matches(i);
    longest[i] = LZSSInternal::ExactLongest(matches);

    // Lengths fall into stretches of one cost: one match-list entry (one distance) and
    // one length-code size. Of each stretch only its two longest lengths are relaxed.
    std::uint32_t length = 2;
    for (const LZSSInternal::TMatchEntry& m : matches) {
      const std::uint32_t distanceBits = LZSSCodes::DistanceCodeBits(m.Distance - 1u);
      while (length <= m.Length) {
        const std::uint32_t last = std::min(SameCodeSizeUpTo(length), m.Length);
        const std::uint32_t c = here + 1 + distanceBits + LZSSCodes::LengthCodeBits(length - 1);
        relax(i + last, c, last, m.Distance);
        if (last > length) relax(i + last - 1, c, last - 1, m.Distance);
        length = last + 1;
      }
    }
  }

  // Walk the path back, then write its tokens front to back.
  std::vector<std::uint32_t> ends;
  for (std::uint32_t at = n; at > 0; at -= stepLength[at])
    ends.push_back(at);

  std::int32_t packedSize;
  {
    LZSSInternal::TTokenStreams streams(n);
    std::uint32_t tokenCount = 0;
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
      const std::uint32_t at = *it;
      if (stepLength[at] == 1)
        LZSSInternal::WriteLiteral(plain[at - 1], tokenCount);
      else
        LZSSInternal::WriteBackReference(stepLength[at] - 1u, stepDistance[at] - 1u, tokenCount);
    }
    LZSSInternal::WriteEndToken(tokenCount);

    PlainPos = n;
    PackedPos = 0;
    BitBuf = 0;
    BitCount = 0;
    Plain = const_cast<TByteArray*>(&plain);
    Packed = &destination;
    PlainSize = n;
    PackedSize = 0;
    LZSSInternal::AssembleBlock(*this, tokenCount);
    FlushBits();
    packedSize = PackedSize;
  }

  // Rounding to whole code words and flag bytes may favour the exact parse by a byte
  // or two on some inputs. No block of this format is smaller than its bits allow
  // (flags, literals and codes over 8, plus 2 bytes for the first code word), so a
  // block that meets that bound for the fewest bits is the smallest there is; any
  // other is compared with the exact block, and the smaller is kept.
  const std::uint64_t fewestBits = std::uint64_t(cost[n]) + 1; // and the end token's flag
  if (static_cast<std::uint64_t>(packedSize) > (fewestBits + 7) / 8 + 2) {
    TByteArray exact(static_cast<std::size_t>(MaxPackedSize(n)), 0);
    TLZ exactCodec;
    const std::int32_t exactSize =
        LZSSInternal::CompressExact(exactCodec, plain, exact, n, longest.data());
    if (exactSize < packedSize) {
      const auto stored =
          std::min<std::size_t>(destination.size(), static_cast<std::size_t>(exactSize));
      const auto written =
          std::min<std::size_t>(destination.size(), static_cast<std::size_t>(packedSize));
      std::copy(exact.begin(), exact.begin() + static_cast<std::ptrdiff_t>(stored),
                destination.begin());
      std::fill(destination.begin() + static_cast<std::ptrdiff_t>(stored),
                destination.begin() + static_cast<std::ptrdiff_t>(written), 0);
      PackedPos = PackedSize = packedSize = exactSize;
    }
  }
  return packedSize;
}
