// The encoder's token streams and token writers, shared by exact and optimal mode.
#include "Internal.h"

#include <algorithm>
#include <memory>

namespace LZSSInternal {

namespace {

TBitStream* NewStream(std::uint64_t size) {
  auto* stream = new TBitStream();
  stream->Data.assign(static_cast<std::size_t>(size), 0);
  return stream;
}

} // namespace

// Starting sizes, for n plain bytes but at most what the tokens between two drains of
// the assembly need; a stream grows if an input needs more, and reads past its written
// bytes as 0.
TTokenStreams::TTokenStreams(std::uint64_t n) {
  n = std::min<std::uint64_t>(n, 2 * TAssembly::DrainTokens);
  FlagStream = NewStream(n / 8 + 2);
  LiteralStream = NewStream(n + 2);
  CodeStream = NewStream(n / 2 + 4);
  CodeLenStream = NewStream(n / 2 + 2);
}

TTokenStreams::~TTokenStreams() {
  for (TBitStream** stream : {&FlagStream, &LiteralStream, &CodeStream, &CodeLenStream}) {
    delete *stream;
    *stream = nullptr;
  }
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

// A 0 flag and the end marker in place of a length code; no distance code.
void WriteEndToken(std::uint32_t& tokenCount) {
  FlagStream->PutBits(0, 1);
  ++tokenCount;
  PutLengthCode(255);
}

} // namespace LZSSInternal
