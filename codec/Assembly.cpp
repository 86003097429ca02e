// The encoder's output assembly: interleaves the four token streams into the block.
//
// The streams are read back from their starts, each on its own: flags and literals a
// byte at a time, code lengths four bits at a time, codes sixteen bits at a time.
// The assembly never looks at the codes themselves. It keeps the look-ahead, the code
// bits placed in the block minus the code bits the decoder has consumed, from the
// code lengths alone: it starts at 16 (code word 0), drops by each code's length as
// the code is consumed, and whenever it falls below 16 the next code word is placed
// right there and it rises by 16. That is exactly where the decoder's window will
// need that word. The end marker is never consumed, so no word follows it.
#include "Internal.h"

namespace LZSSInternal {

void AssembleBlock(TLZ& codec, std::uint32_t tokenCount) {
  TBitStream* const streams[] = {FlagStream, LiteralStream, CodeStream, CodeLenStream};
  for (TBitStream* stream : streams)
    stream->FlushBits();
  for (TBitStream* stream : streams)
    stream->BytePos = 0;

  auto placeCodeWord = [&codec]() {
    const auto word = static_cast<std::uint16_t>(CodeStream->GetBits(16));
    codec.PutBits(SwapBytes(word), 16); // little-endian in the block
  };

  placeCodeWord();
  std::uint32_t lookAhead = 16;
  std::uint32_t remaining = tokenCount;

  auto consumeCode = [&]() {
    lookAhead -= CodeLenStream->GetBits(4);
    if (lookAhead < 16) {
      placeCodeWord();
      lookAhead += 16;
    }
  };

  for (;;) {
    const std::uint32_t flags = FlagStream->GetBits(8);
    codec.PutBits(flags, 8);
    for (std::uint32_t mask = 0x80; mask != 0; mask >>= 1) {
      if (remaining <= 1) return; // the end token: the block is complete
      if (flags & mask) {
        codec.PutBits(LiteralStream->GetBits(8), 8);
      } else {
        consumeCode(); // length code
        consumeCode(); // distance code
      }
      --remaining;
    }
  }
}

} // namespace LZSSInternal
