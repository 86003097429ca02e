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
//
// The assembly runs as the parse goes, so the streams stay small: the parse calls
// Drain every so many tokens, which assembles every flag group whose bytes are all
// written and then drops the bytes read from the front of the streams. A group is
// complete when its flag byte is (its eight tokens are written), and when the code
// words it places are: a code word may carry the codes of tokens beyond the group, so
// a group that needs code bits not yet written is undone (all its counters and the
// output position go back to where it began) and tried again at the next Drain.
// Finish assembles the rest from the flushed streams as one whole assembly would, so
// the block is the same byte for byte however the work is cut.
#include "Internal.h"

#include <algorithm>
#include <cstring>

namespace LZSSInternal {

namespace {

// The bytes of a token stream from where Base says, as a window onto its array. Past
// the completed bytes reads 0 (the array is kept zero there), as a whole assembly reads
// past a stream's end.
struct TStreamView {
  const TBitStream* Stream;
  std::uint8_t operator[](std::size_t i) const {
    return i < Stream->Data.size() ? Stream->Data[i] : 0;
  }
  // Whole bytes written so far (a pending part byte is not one).
  std::size_t Complete() const { return static_cast<std::size_t>(Stream->ByteCount); }
};

// Drops the first `count` bytes of a stream being written, keeping the bytes past the
// written ones zero.
void DropFront(TBitStream& stream, std::size_t count) {
  if (count == 0) return;
  const auto written = static_cast<std::size_t>(stream.ByteCount);
  std::uint8_t* data = stream.Data.data();
  std::memmove(data, data + count, written - count);
  std::memset(data + written - count, 0, count);
  stream.BytePos -= static_cast<std::int32_t>(count);
  stream.ByteCount -= static_cast<std::int32_t>(count);
}

} // namespace

TAssembly::TAssembly(TLZ& codec)
    : TAssembly(codec, codec.Packed != nullptr ? std::span<std::uint8_t>(*codec.Packed)
                                               : std::span<std::uint8_t>()) {}

TAssembly::TAssembly(TLZ& codec, std::span<std::uint8_t> out)
    : Codec(&codec), Out(out.data()), Room(static_cast<std::int64_t>(out.size())) {
  From = Pos = codec.PackedPos;
  Last = codec.BitBuf;
}

template <bool Final> bool TAssembly::Group() {
  const TStreamView flagBytes{FlagStream}, literalBytes{LiteralStream}, codeBytes{CodeStream},
      lengthBytes{CodeLenStream};
  // The block goes to Out from Pos on; a byte past the array is counted, not stored.
  const auto put = [&](std::uint8_t b) {
    if (Pos >= 0 && Pos < Room) Out[Pos] = b;
    ++Pos;
    Last = (Last << 8) | b;
  };
  // The next 16 code bits, low byte first.
  const auto placeCodeWord = [&]() {
    if (!Final && CodeAt + 2 > codeBytes.Complete()) return false;
    put(codeBytes[CodeAt + 1]);
    put(codeBytes[CodeAt]);
    CodeAt += 2;
    return true;
  };
  const auto consumeCode = [&]() {
    if (!Final && LengthAt / 2 >= lengthBytes.Complete()) return false;
    const std::uint8_t pair = lengthBytes[LengthAt / 2];
    LookAhead -= (LengthAt % 2 == 0) ? pair >> 4 : pair & 0x0Fu;
    ++LengthAt;
    if (LookAhead < 16) {
      if (!placeCodeWord()) return false;
      LookAhead += 16;
    }
    return true;
  };

  if (!Started) {
    if (!placeCodeWord()) return false;
    LookAhead = 16;
    Started = true;
  }
  if (!Final && FlagAt >= flagBytes.Complete()) return false;
  const std::uint8_t flags = flagBytes[FlagAt++];
  put(flags);
  for (std::uint32_t mask = 0x80; mask != 0; mask >>= 1) {
    if (Final && Remaining <= 1) { // the end token: the block is complete
      Done = true;
      return true;
    }
    if (flags & mask) {
      if (!Final && LiteralAt >= literalBytes.Complete()) return false;
      put(literalBytes[LiteralAt++]);
    } else {
      if (!consumeCode() || !consumeCode()) return false; // length code, distance code
    }
    --Remaining;
  }
  return true;
}

void TAssembly::Drain() {
  for (;;) {
    const TAssembly before = *this;
    if (!Group<false>()) {
      *this = before;
      break;
    }
  }
  // What has been read goes from the streams' fronts; a half-read byte of code
  // lengths stays.
  DropFront(*FlagStream, FlagAt);
  DropFront(*LiteralStream, LiteralAt);
  DropFront(*CodeStream, CodeAt);
  DropFront(*CodeLenStream, LengthAt / 2);
  FlagAt = LiteralAt = CodeAt = 0;
  LengthAt %= 2;
}

void TAssembly::Finish(std::uint32_t tokenCount) {
  TBitStream* const streams[] = {FlagStream, LiteralStream, CodeStream, CodeLenStream};
  for (TBitStream* stream : streams)
    stream->FlushBits();
  Remaining += tokenCount;
  while (!Done)
    Group<true>();

  Codec->PackedSize += static_cast<std::int32_t>(Pos - From);
  Codec->PackedPos = static_cast<std::int32_t>(Pos);
  Codec->BitBuf = Last;
}

TBlockWriter::TBlockWriter(TLZ& codec, std::span<std::uint8_t> out)
    : Codec(&codec), Out(out.data()), Room(static_cast<std::int64_t>(out.size())),
      From(codec.PackedPos), Pos(codec.PackedPos), FirstLast(codec.BitBuf) {
  Waiting[WaitEnd++] = Pos; // code word 0
  Pos += 2;
}

void TBlockWriter::PutAside(std::int64_t at, std::uint8_t b) {
  const auto slot = static_cast<std::size_t>(at & 3);
  if (at >= AsidePos[slot]) {
    AsidePos[slot] = at;
    Aside[slot] = b;
  }
}

void TBlockWriter::Finish() {
  // The end token: a 0 flag and the end marker, which is never consumed.
  StartToken();
  FlagBits <<= 8 - FlagCount; // the flag bits past the end token are 0
  Put(FlagPos, static_cast<std::uint8_t>(FlagBits));
  FlagCount = 0;
  const std::uint32_t end = LZSSCodes::LengthCode(255);
  CodeBits = (CodeBits << LZSSCodes::LengthCodeBits(255)) | end;
  CodeCount += LZSSCodes::LengthCodeBits(255);
  // The waiting code words take what is left, padded with 0 bits.
  while (WaitStart != WaitEnd) {
    std::uint32_t word = 0;
    if (CodeCount >= 16) {
      CodeCount -= 16;
      word = static_cast<std::uint32_t>(CodeBits >> CodeCount);
    } else if (CodeCount > 0) {
      word = static_cast<std::uint32_t>(CodeBits << (16 - CodeCount));
      CodeCount = 0;
    }
    FillWord(word & 0xFFFFu);
  }

  // The last four bytes of the block, after the bytes before it.
  std::uint32_t last = FirstLast;
  for (std::int64_t at = std::max(From, Pos - 4); at < Pos; ++at)
    last = (last << 8) | (at >= 0 && at < Room ? Out[at] : Aside[static_cast<std::size_t>(at & 3)]);
  Codec->PackedSize += static_cast<std::int32_t>(Pos - From);
  Codec->PackedPos = static_cast<std::int32_t>(Pos);
  Codec->BitBuf = last;
}

void AssembleBlock(TLZ& codec, std::uint32_t tokenCount) {
  TAssembly(codec).Finish(tokenCount);
}

} // namespace LZSSInternal
