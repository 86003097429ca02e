// The encoder's parse: longest matches and chain races, written straight into the block.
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
// Tokens go straight into the block (TBlockWriter, Internal.h): literal bytes where
// they fall, flag bytes and code words in places kept for them and filled once the
// tokens they depend on are written. The block is byte for byte what the stepwise
// assembly of the four token streams (TAssembly, which optimal mode uses) gives.
//
// The parse asks the longest-match finder (LongestMatch.h: hash chains, with the binary
// tree of MatchFinder.h where chains get long): the longest match within the
// 4095 bytes before the position, at most 254 bytes and never past the end of the
// plain data, the nearest of equally long ones; exactly what a scan of the whole
// window would give. The parse only ever searches forward (a race searches its
// entries in increasing order and the main loop resumes beyond the last of them), so
// one finder serves a whole Compress and every position is searched once. Optimal
// mode, which runs this parse to compare its own block with the exact one, hands it a
// table of these longest matches instead, read off its own match lists; the table
// leaves the source alone where no 2 bytes match, which the parse never writes; or
// it hands over its search itself, which finds them as the parse asks, and then only
// the block's size is counted (TBlockSizer), no block written.
#include "Codes.h"
#include "Internal.h"
#include "LZSS.h"
#include "LongestMatch.h"
#include "MatchFinder.h"

#include <algorithm>
#include <optional>

constinit thread_local TBitStream* FlagStream = nullptr;
constinit thread_local TBitStream* LiteralStream = nullptr;
constinit thread_local TBitStream* CodeStream = nullptr;
constinit thread_local TBitStream* CodeLenStream = nullptr;

namespace {

constexpr std::uint32_t WindowSize = 4095;
constexpr std::uint32_t MaxMatch = 254;
constexpr int RaceEntries = 127;

// The finder of the Compress that is running on this thread, over its plain bytes; or,
// in its place, a table of the longest match at every position, made by optimal mode's
// finder.
thread_local LZSSInternal::TLongestMatchFinder* Finder = nullptr;
thread_local const LZSSInternal::TMatchEntry* LongestTable = nullptr;
thread_local const std::uint8_t* FinderData = nullptr;
thread_local std::uint32_t FinderSize = 0;
// The destination of that Compress, when it is no TByteArray.
thread_local std::span<std::uint8_t>* EncodeOut = nullptr;

using LZSSInternal::WriteBackReference;
using LZSSInternal::WriteEndToken;
using LZSSInternal::WriteLiteral;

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

std::uint64_t MaxPackedSize(std::uint64_t n) {
  // Past this the sum no longer fits 64 bits; no such input exists, so the answer is the
  // largest number rather than a wrapped small one.
  if (n > (UINT64_MAX - 4) / 9 * 8) return UINT64_MAX;
  return n + (n + 1 + 7) / 8 + 3;
}

std::int32_t TLZ::Compress(const TByteArray& plain, TByteArray& destination, std::uint32_t size) {
  return LZSSInternal::CompressExact(*this, plain, destination, size, nullptr);
}

std::int32_t TLZ::Compress(const TByteArray& plain, std::span<std::uint8_t> destination,
                           std::uint32_t size) {
  return LZSSInternal::CompressExactTo(*this, plain, destination, size);
}

namespace LZSSInternal {

namespace {

std::int32_t RunExact(TLZ& codec, const TByteArray& plain, std::span<std::uint8_t> destination,
                      TByteArray* destinationArray, std::uint32_t size, const TMatchEntry* table) {
  codec.PlainPos = 0;
  codec.PackedPos = 0;
  codec.BitBuf = 0;
  codec.BitCount = 0;
  // The plain array is only ever read; the field is shared with Decompress, which writes it.
  codec.Plain = const_cast<TByteArray*>(&plain);
  codec.Packed = destinationArray;
  codec.PlainSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, plain.size()));
  codec.PackedSize = 0;

  std::optional<TLongestMatchFinder> finder;
  if (table == nullptr) finder.emplace(plain.data(), codec.PlainSize, WindowSize, MaxMatch);
  Finder = finder ? &*finder : nullptr;
  LongestTable = table;
  FinderData = plain.data();
  FinderSize = codec.PlainSize;
  EncodeOut = destinationArray == nullptr ? &destination : nullptr;

  codec.Encode();
  codec.FlushBits();

  Finder = nullptr;
  LongestTable = nullptr;
  EncodeOut = nullptr;
  return codec.PackedSize;
}

} // namespace

std::int32_t CompressExact(TLZ& codec, const TByteArray& plain, TByteArray& destination,
                           std::uint32_t size, const TMatchEntry* longest) {
  return RunExact(codec, plain, destination, &destination, size, longest);
}

std::int32_t CompressExactTo(TLZ& codec, const TByteArray& plain,
                             std::span<std::uint8_t> destination, std::uint32_t size) {
  return RunExact(codec, plain, destination, nullptr, size, nullptr);
}

} // namespace LZSSInternal

void TLZ::FindMatch(std::uint32_t& source, std::uint32_t& length) {
  length = 1;
  if (Plain == nullptr || PlainPos >= PlainSize || PlainSize > Plain->size()) return;
  LZSSInternal::TMatchEntry match;
  if (LongestTable != nullptr && FinderData == Plain->data() && FinderSize == PlainSize) {
    match = LongestTable[PlainPos];
  } else if (Finder != nullptr && FinderData == Plain->data() && FinderSize == PlainSize) {
    match = Finder->Longest(PlainPos);
  } else {
    // A search outside Compress: a finder of its own, filled with this window only.
    LZSSInternal::TMatchFinder own(Plain->data(), PlainSize, WindowSize, MaxMatch);
    match = own.Longest(PlainPos);
  }
  if (match.Length == 0) return; // no candidate matches even one byte
  length = match.Length;
  source = PlainPos - match.Distance;
}

namespace {

// The parse with the longest matches from `longest` (position -> TMatchEntry), writing
// the block through `writer` (a TBlockWriter, or a TBlockSizer that only counts). With
// `enough` (position, writer -> bool), asked every EnoughEvery tokens, the parse stops
// where it says so; false then (else true).
constexpr std::uint32_t EnoughEvery = 256;
const auto NeverEnough = [](std::uint32_t, const auto&) { return false; };
template <class TLongest, class TWriter, class TEnough = decltype(NeverEnough)>
bool Parse(TLZ& codec, TLongest longest, TWriter& writer, TEnough enough = NeverEnough) {
  const std::uint8_t* const plain = codec.Plain->data();
  const std::uint32_t size = codec.PlainSize;
  std::uint32_t tokenCount = 0;
  std::uint32_t reportAt = LZSSInternal::TAssembly::DrainTokens;
  std::uint32_t askAt = EnoughEvery;
  std::uint32_t at = codec.PlainPos;
  while (at < size) {
    if (tokenCount >= reportAt) {
      reportAt = tokenCount + LZSSInternal::TAssembly::DrainTokens;
      if (codec.Progress) codec.Progress(at);
    }
    if (tokenCount >= askAt) {
      askAt = tokenCount + EnoughEvery;
      if (enough(at, writer)) {
        codec.PlainPos = at;
        return false;
      }
    }
    LZSSInternal::TMatchEntry match = longest(at);
    if (match.Length < 2) {
      writer.Literal(plain[at]);
      ++tokenCount;
      ++at;
      continue;
    }

    // The chain race from `at`. Even entries form the chain from at, odd ones the chain
    // from at + 1; distances[k] is the distance of the match that leads to entry k.
    std::uint32_t entry[RaceEntries];
    std::uint32_t distances[RaceEntries];
    entry[0] = at;
    entry[1] = at + 1;
    int k = 2;
    int m;
    for (;;) {
      distances[k] = match.Distance;
      entry[k] = entry[k - 2] + match.Length;
      if (entry[k] <= entry[k - 1]) {
        m = k;
        break;
      }
      ++k;
      if (k == RaceEntries) {
        m = RaceEntries;
        break;
      }
      // An entry at the end, or with no match of 2, reaches no farther than itself + 1.
      match = entry[k - 2] < size ? longest(entry[k - 2]) : LZSSInternal::TMatchEntry{1, 0};
      if (match.Length < 2) match = {1, 0};
    }

    if (m % 2 == 0) {
      writer.Literal(plain[entry[0]]);
      ++tokenCount;
    }
    for (int e = (m % 2 == 1) ? 0 : 1; e < m - 1; e += 2) {
      writer.BackReference(entry[e + 2] - entry[e] - 1, distances[e + 2] - 1);
      ++tokenCount;
    }
    at = entry[m - 1];
  }
  codec.PlainPos = at;
  writer.Finish();
  return true;
}

} // namespace

void TLZ::Encode() {
  std::span<std::uint8_t> out = EncodeOut != nullptr ? *EncodeOut
                                : Packed != nullptr  ? std::span<std::uint8_t>(*Packed)
                                                     : std::span<std::uint8_t>();
  LZSSInternal::TBlockWriter writer(*this, out);
  if (Plain == nullptr) {
    writer.Finish();
    return;
  }
  PlainSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(PlainSize, Plain->size()));
  const std::uint8_t* const data = Plain->data();
  if (LongestTable != nullptr && FinderData == data && FinderSize == PlainSize) {
    const LZSSInternal::TMatchEntry* const table = LongestTable;
    Parse(
        *this, [table](std::uint32_t at) { return table[at]; }, writer);
  } else if (Finder != nullptr && FinderData == data && FinderSize == PlainSize) {
    LZSSInternal::TLongestMatchFinder* const finder = Finder;
    Parse(
        *this, [finder](std::uint32_t at) { return finder->Longest(at); }, writer);
  } else {
    // A parse outside Compress: a finder of its own.
    LZSSInternal::TLongestMatchFinder finder(data, PlainSize, WindowSize, MaxMatch);
    Parse(
        *this, [&finder](std::uint32_t at) { return finder.Longest(at); }, writer);
  }
}

std::int32_t LZSSInternal::ExactSizeFrom(const TByteArray& plain, std::uint32_t size,
                                         TLongestSource& longest) {
  TLZ codec;
  codec.Plain = const_cast<TByteArray*>(&plain); // only read
  codec.PlainPos = 0;
  codec.PlainSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, plain.size()));
  TBlockSizer sizer;
  const bool whole = Parse(
      codec, [&longest](std::uint32_t at) { return longest.Longest(at); }, sizer,
      [&longest](std::uint32_t at, const TBlockSizer& counted) {
        return longest.Enough(at, counted.TokenBits());
      });
  return whole ? static_cast<std::int32_t>(sizer.Bytes()) : -1;
}
