// The encoder's parse: longest matches and chain races into four token streams.
//
// The parse walks the plain bytes once. Where no match of at least 2 bytes starts, it
// writes a literal. Where one does, it races two chains of longest matches: the even
// chain from the current byte and the odd chain from the next one (after a literal
// for the current byte). Entries are computed alternately, each extending its own
// chain by the longest match at that chain's end; the race ends at the first entry
// that fails to reach strictly beyond the other chain, or after 127 entries, and the
// chain that got farther is written. Entries beyond it are dropped and searched again
// by the main loop.
//
// Tokens are not written to the block directly: flag bits, literal bytes, code bits
// and code lengths go to four streams, which the assembly interleaves afterwards.
//
// FindMatch scans the whole window of 4095 bytes, farthest first, so the last of
// equally long matches (the nearest) wins; matches stop at 254 bytes and at the end
// of the plain data.
#include "Codes.h"
#include "Internal.h"
#include "LZSS.h"

#include <algorithm>
#include <memory>

TBitStream* FlagStream = nullptr;
TBitStream* LiteralStream = nullptr;
TBitStream* CodeStream = nullptr;
TBitStream* CodeLenStream = nullptr;

namespace {

constexpr std::uint32_t WindowSize = 4095;
constexpr std::uint32_t MaxMatch = 254;
constexpr int RaceEntries = 127;

std::unique_ptr<TBitStream> NewStream(std::uint64_t size) {
  auto stream = std::make_unique<TBitStream>();
  stream->Data.assign(static_cast<std::size_t>(size), 0);
  return stream;
}

void WriteLiteral(std::uint8_t b, std::uint32_t& tokenCount) {
  LiteralStream->PutBits(b, 8);
  FlagStream->PutBits(1, 1);
  ++tokenCount;
}

void WriteBackReference(std::uint32_t lengthValue, std::uint32_t distanceValue,
                        std::uint32_t& tokenCount) {
  PutLengthCode(static_cast<std::int32_t>(lengthValue));
  PutDistanceCode(static_cast<std::int32_t>(distanceValue));
  FlagStream->PutBits(0, 1);
  ++tokenCount;
}

} // namespace

void PutLengthCode(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint32_t bits = LZSSCodes::LengthCodeBits(v);
  CodeStream->PutBits(LZSSCodes::LengthCode(v), static_cast<std::int32_t>(bits));
  CodeLenStream->PutBits(bits, 4);
}

void PutDistanceCode(std::int32_t value) {
  const auto d = static_cast<std::uint32_t>(value);
  const std::uint32_t bits = LZSSCodes::DistanceCodeBits(d);
  CodeStream->PutBits(LZSSCodes::DistanceCode(d), static_cast<std::int32_t>(bits));
  CodeLenStream->PutBits(bits, 4);
}

std::uint64_t MaxPackedSize(std::uint64_t n) { return n + (n + 1 + 7) / 8 + 3; }

std::int32_t TLZ::Compress(const TByteArray& plain, TByteArray& destination, std::uint32_t size) {
  PlainPos = 0;
  PackedPos = 0;
  BitBuf = 0;
  BitCount = 0;
  // The plain array is only ever read; the field is shared with Decompress, which writes it.
  Plain = const_cast<TByteArray*>(&plain);
  Packed = &destination;
  PlainSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, plain.size()));
  PackedSize = 0;

  // Starting sizes; a stream grows if an input needs more, and reads past its
  // written bytes as 0.
  const std::uint64_t n = PlainSize;
  auto flags = NewStream(n / 8 + 2);
  auto literals = NewStream(n + 2);
  auto codes = NewStream(n / 2 + 4);
  auto codeLens = NewStream(n / 2 + 2);
  FlagStream = flags.get();
  LiteralStream = literals.get();
  CodeStream = codes.get();
  CodeLenStream = codeLens.get();

  Encode();
  FlushBits();

  FlagStream = LiteralStream = CodeStream = CodeLenStream = nullptr;
  return PackedSize;
}

void TLZ::FindMatch(std::uint32_t& source, std::uint32_t& length) {
  const std::uint8_t* data = Plain->data();
  const std::uint32_t p = PlainPos;
  const std::uint32_t limit = std::min(MaxMatch, PlainSize - p);
  length = 1;
  for (std::uint32_t i = p > WindowSize ? p - WindowSize : 0; i < p; ++i) {
    std::uint32_t j = 0;
    while (j < limit && data[i + j] == data[p + j]) ++j;
    if (j >= length) {
      length = j;
      source = i;
    }
  }
}

void TLZ::Encode() {
  std::uint32_t tokenCount = 0;
  const TByteArray& plain = *Plain;
  std::uint32_t source = 0, length = 0;

  while (PlainPos < PlainSize) {
    FindMatch(source, length);
    if (length < 2) {
      WriteLiteral(plain[PlainPos], tokenCount);
      ++PlainPos;
      continue;
    }

    // The chain race from p. Even entries form the chain from p, odd ones the chain
    // from p + 1; sources[k] is the source of the match that leads to entry k.
    std::uint32_t entry[RaceEntries];
    std::uint32_t sources[RaceEntries];
    entry[0] = PlainPos;
    entry[1] = PlainPos + 1;
    int k = 2;
    int m;
    for (;;) {
      sources[k] = source;
      entry[k] = entry[k - 2] + length;
      if (entry[k] <= entry[k - 1]) {
        m = k;
        break;
      }
      ++k;
      if (k == RaceEntries) {
        m = RaceEntries;
        break;
      }
      PlainPos = entry[k - 2];
      FindMatch(source, length);
    }

    if (m % 2 == 0) WriteLiteral(plain[entry[0]], tokenCount);
    for (int e = (m % 2 == 1) ? 0 : 1; e < m - 1; e += 2) {
      WriteBackReference(entry[e + 2] - entry[e] - 1, entry[e] - sources[e + 2] - 1, tokenCount);
      PlainPos = entry[e + 2];
    }
  }

  // The end token: a 0 flag and the end marker in place of a length code.
  FlagStream->PutBits(0, 1);
  ++tokenCount;
  PutLengthCode(255);

  LZSSInternal::AssembleBlock(*this, tokenCount);
}
