// Pieces of the encoder shared between its files; not part of the unit's face.
#pragma once

#include "LZSS.h"
#include "MatchFinder.h"

#include <vector>

namespace LZSSInternal {

// Interleaves the four token streams into codec's Packed array: code word 0, then
// per eight tokens a flag byte and the tokens' bytes, each code word placed where
// the decoder's window runs short. Stops at the end token (the tokenCount-th token).
void AssembleBlock(TLZ& codec, std::uint32_t tokenCount);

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
