// Pieces of the encoder shared between its files; not part of the unit's face.
#pragma once

#include "LZSS.h"

namespace LZSSInternal {

// Interleaves the four token streams into codec's Packed array: code word 0, then
// per eight tokens a flag byte and the tokens' bytes, each code word placed where
// the decoder's window runs short. Stops at the end token (the tokenCount-th token).
void AssembleBlock(TLZ& codec, std::uint32_t tokenCount);

} // namespace LZSSInternal
