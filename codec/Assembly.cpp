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
//
// Every read is whole bytes of a stream (a code length is half of one) and every
// write is whole bytes of the block, so both go byte by byte here rather than through
// the bit accumulators: the same bytes, the same counts, and TLZ's accumulator left
// holding the last four bytes written, as 8- and 16-bit PutBits calls would leave it.
// The block starts on a byte boundary (BitCount 0), as Compress leaves it.
#include "Internal.h"

namespace LZSSInternal {

namespace {

// One token stream's bytes from its start; bytes past its array read as 0.
class TStreamBytes {
public:
  explicit TStreamBytes(const TBitStream& stream)
      : Data(stream.Data.data()), Size(stream.Data.size()) {}
  std::uint8_t operator[](std::size_t i) const { return i < Size ? Data[i] : 0; }

private:
  const std::uint8_t* Data;
  std::size_t Size;
};

} // namespace

void AssembleBlock(TLZ& codec, std::uint32_t tokenCount) {
  TBitStream* const streams[] = {FlagStream, LiteralStream, CodeStream, CodeLenStream};
  for (TBitStream* stream : streams)
    stream->FlushBits();
  for (TBitStream* stream : streams)
    stream->BytePos = 0;

  const TStreamBytes flagBytes(*FlagStream), literalBytes(*LiteralStream), codeBytes(*CodeStream),
      lengthBytes(*CodeLenStream);
  std::size_t flagAt = 0, literalAt = 0, codeAt = 0;
  std::size_t lengthAt = 0; // in code lengths: two to a byte, the first in the high half

  // The block goes to Packed from PackedPos on; a byte past the array is counted, not
  // stored.
  std::uint8_t* const out = codec.Packed != nullptr ? codec.Packed->data() : nullptr;
  const std::int64_t room =
      codec.Packed != nullptr ? static_cast<std::int64_t>(codec.Packed->size()) : 0;
  const std::int64_t from = codec.PackedPos;
  std::int64_t pos = from;
  std::uint32_t last = codec.BitBuf;
  const auto put = [&](std::uint8_t b) {
    if (pos >= 0 && pos < room) out[pos] = b;
    ++pos;
    last = (last << 8) | b;
  };
  // The next 16 code bits, low byte first.
  const auto placeCodeWord = [&]() {
    put(codeBytes[codeAt + 1]);
    put(codeBytes[codeAt]);
    codeAt += 2;
  };

  placeCodeWord();
  std::uint32_t lookAhead = 16;
  std::uint32_t remaining = tokenCount;

  const auto consumeCode = [&]() {
    const std::uint8_t pair = lengthBytes[lengthAt / 2];
    lookAhead -= (lengthAt % 2 == 0) ? pair >> 4 : pair & 0x0Fu;
    ++lengthAt;
    if (lookAhead < 16) {
      placeCodeWord();
      lookAhead += 16;
    }
  };

  for (bool done = false; !done;) {
    const std::uint8_t flags = flagBytes[flagAt++];
    put(flags);
    for (std::uint32_t mask = 0x80; mask != 0; mask >>= 1) {
      if (remaining <= 1) { // the end token: the block is complete
        done = true;
        break;
      }
      if (flags & mask) {
        put(literalBytes[literalAt++]);
      } else {
        consumeCode(); // length code
        consumeCode(); // distance code
      }
      --remaining;
    }
  }

  codec.PackedSize += static_cast<std::int32_t>(pos - from);
  codec.PackedPos = static_cast<std::int32_t>(pos);
  codec.BitBuf = last;
}

} // namespace LZSSInternal
