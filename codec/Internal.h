// Pieces of the encoder shared between its files; not part of the unit's face.
#pragma once

#include "LZSS.h"
#include "MatchFinder.h"

#include <span>
#include <vector>

namespace LZSSInternal {

// Interleaves the four token streams into codec's Packed array: code word 0, then
// per eight tokens a flag byte and the tokens' bytes, each code word placed where
// the decoder's window runs short. Stops at the end token (the tokenCount-th token).
void AssembleBlock(TLZ& codec, std::uint32_t tokenCount);

// TLZ::Compress itself. With `longest` given (the longest match within 4095 bytes, at
// most 254 long, nearest of equals, at every position; length 0 or 1 where no 2 bytes
// match), the parse reads its matches from that table instead of running a finder.
std::int32_t CompressExact(TLZ& codec, const TByteArray& plain, TByteArray& destination,
                           std::uint32_t size, const TMatchEntry* longest);

// Exact mode's longest match (within 4095 bytes, at most 254, nearest of equals) from
// a position's match list over a window of 4096 and lengths up to 255; length 0 when
// no 2 bytes match within 4095 bytes.
TMatchEntry ExactLongest(std::span<const TMatchEntry> matches);

} // namespace LZSSInternal

namespace LZSSInternal {

// The four token streams for one encoding: created (zero-filled, sized for n plain
// bytes) when this object is made, freed when it goes.
class TTokenStreams {
public:
  explicit TTokenStreams(std::uint64_t n);
  ~TTokenStreams();
  TTokenStreams(const TTokenStreams&) = delete;
  TTokenStreams& operator=(const TTokenStreams&) = delete;
};

// Token writers: each token's pieces go to the streams in the order the assembly
// reads them back.
void WriteLiteral(std::uint8_t b, std::uint32_t& tokenCount);
void WriteBackReference(std::uint32_t lengthValue, std::uint32_t distanceValue,
                        std::uint32_t& tokenCount);
void WriteEndToken(std::uint32_t& tokenCount);

} // namespace LZSSInternal
