// Pieces of the encoder shared between its files; not part of the unit's face.
#pragma once

#include "Codes.h"
#include "LZSS.h"
#include "MatchFinder.h"

#include <span>
#include <vector>

namespace LZSSInternal {

// Interleaves the four token streams into codec's Packed array: code word 0, then
// per eight tokens a flag byte and the tokens' bytes, each code word placed where
// the decoder's window runs short. Stops at the end token (the tokenCount-th token).
void AssembleBlock(TLZ& codec, std::uint32_t tokenCount);

// The same assembly in steps, as the tokens are written: Drain assembles what the
// streams written so far allow and drops it from them; Finish (after the end token)
// assembles the rest and leaves codec as AssembleBlock does. The block goes to codec's
// Packed array from its PackedPos when the object is made.
class TAssembly {
public:
  explicit TAssembly(TLZ& codec);
  // The block goes to out instead of codec's Packed array (from codec's PackedPos).
  TAssembly(TLZ& codec, std::span<std::uint8_t> out);
  void Drain();
  void Finish(std::uint32_t tokenCount);

  // Tokens between two Drain calls: their stream bytes (at most about 6 per token)
  // stay in the caches.
  static constexpr std::uint32_t DrainTokens = 16384;

private:
  // One flag group and its tokens; unless Final, false (and partly done) when a byte it
  // needs is not written yet.
  template <bool Final> bool Group();

  TLZ* Codec;
  std::uint8_t* Out = nullptr; // the block's array and its length: bytes past it are counted
  std::int64_t Room = 0;
  std::int64_t From = 0, Pos = 0; // where the block starts and where it goes on
  std::uint32_t Last = 0;         // the last four bytes put
  std::size_t FlagAt = 0, LiteralAt = 0, CodeAt = 0;
  std::size_t LengthAt = 0; // in code lengths: two to a byte, the first in the high half
  std::uint32_t LookAhead = 16;
  std::int64_t Remaining = 0; // tokens left, once Finish knows their count
  bool Started = false;       // code word 0 placed
  bool Done = false;          // the end token reached
};

// The block written straight from the tokens, in one pass, as the assembly above would
// interleave them. Every piece goes to its place at once; the two kinds of byte that
// depend on tokens still to come get their place kept and are filled later: a group's
// flag byte (its place comes first, its bits with the group's eight tokens) and a code
// word (placed, as in the assembly, where the look-ahead falls below 16, and filled
// once 16 more code bits have been written; at most two wait at a time). A byte past
// the destination is counted, not stored; the last four kept aside so the codec's
// accumulator ends as the assembly leaves it.
class TBlockWriter {
public:
  // The block goes to out from codec's PackedPos (codec's BitBuf: the bytes before it).
  TBlockWriter(TLZ& codec, std::span<std::uint8_t> out);

  [[gnu::always_inline]] void Literal(std::uint8_t b) {
    StartToken();
    Put(Pos++, b);
    EndToken(1);
  }
  [[gnu::always_inline]] void BackReference(std::uint32_t lengthValue,
                                            std::uint32_t distanceValue) {
    StartToken();
    Code(LZSSCodes::LengthCode(lengthValue), LZSSCodes::LengthCodeBits(lengthValue));
    Code(LZSSCodes::DistanceCode(distanceValue), LZSSCodes::DistanceCodeBits(distanceValue));
    EndToken(0);
  }
  // The end token, then every waiting byte; leaves codec as TAssembly::Finish does.
  void Finish();

private:
  void StartToken() {
    if (FlagCount == 0) FlagPos = Pos++;
  }
  void EndToken(std::uint32_t flag) {
    FlagBits = (FlagBits << 1) | flag;
    if (++FlagCount == 8) {
      Put(FlagPos, static_cast<std::uint8_t>(FlagBits));
      FlagCount = 0;
    }
  }
  // Appends a code and consumes it: the decoder's look-ahead drops by its length.
  void Code(std::uint32_t code, std::uint32_t bits) {
    CodeBits = (CodeBits << bits) | code;
    CodeCount += bits;
    LookAhead -= static_cast<std::int32_t>(bits);
    if (LookAhead < 16) {
      Waiting[WaitEnd++ % 4] = Pos;
      Pos += 2;
      LookAhead += 16;
    }
    if (CodeCount >= 16) {
      CodeCount -= 16;
      FillWord(static_cast<std::uint32_t>(CodeBits >> CodeCount));
    }
  }
  void FillWord(std::uint32_t word) { // the next waiting code word, low byte first
    const std::int64_t at = Waiting[WaitStart++ % 4];
    Put(at, static_cast<std::uint8_t>(word));
    Put(at + 1, static_cast<std::uint8_t>(word >> 8));
  }
  void Put(std::int64_t at, std::uint8_t b) {
    if (at >= 0 && at < Room)
      Out[at] = b;
    else
      PutAside(at, b);
  }
  void PutAside(std::int64_t at, std::uint8_t b);

  TLZ* Codec;
  std::uint8_t* Out;
  std::int64_t Room;
  std::int64_t From, Pos;  // where the block starts and the next free place
  std::uint32_t FirstLast; // the four bytes before the block (codec's BitBuf)
  std::int64_t FlagPos = 0;
  std::uint32_t FlagBits = 0, FlagCount = 0;
  std::uint64_t CodeBits = 0; // code bits written, the last CodeCount not yet in a word
  std::uint32_t CodeCount = 0;
  std::int32_t LookAhead = 16;
  std::int64_t Waiting[4] = {}; // places of code words waiting for their bits
  std::uint32_t WaitStart = 0, WaitEnd = 0;
  // Bytes past the destination, by place modulo 4 (the highest place of each kept).
  std::int64_t AsidePos[4] = {-1, -1, -1, -1};
  std::uint8_t Aside[4] = {};
};

// The size of the block TBlockWriter would write for the same tokens, and nothing
// else: a flag byte per eight tokens, a byte per literal, and a code word wherever the
// writer places one (where the decoder's look-ahead falls below 16 bits). For a
// parse whose block is only compared, not kept.
class TBlockSizer {
public:
  [[gnu::always_inline]] void Literal(std::uint8_t) {
    StartToken();
    ++Size;
    Bits += 9;
  }
  [[gnu::always_inline]] void BackReference(std::uint32_t lengthValue,
                                            std::uint32_t distanceValue) {
    StartToken();
    const std::uint32_t lengthBits = LZSSCodes::LengthCodeBits(lengthValue);
    const std::uint32_t distanceBits = LZSSCodes::DistanceCodeBits(distanceValue);
    Code(lengthBits);
    Code(distanceBits);
    Bits += 1 + lengthBits + distanceBits;
  }
  // The end token (its code is never consumed, so it places no word).
  void Finish() { StartToken(); }
  std::uint64_t Bytes() const { return Size; }
  // The bits of the tokens so far, before any rounding: a flag and 8 bits a literal, a
  // flag and the codes a back-reference (the unit of optimal mode's path costs).
  std::uint64_t TokenBits() const { return Bits; }

private:
  void StartToken() {
    if (FlagCount == 0) ++Size;
    FlagCount = (FlagCount + 1) % 8;
  }
  void Code(std::uint32_t bits) {
    LookAhead -= static_cast<std::int32_t>(bits);
    if (LookAhead < 16) {
      Size += 2;
      LookAhead += 16;
    }
  }

  std::uint64_t Size = 2; // code word 0
  std::uint32_t FlagCount = 0;
  std::int32_t LookAhead = 16;
  std::uint64_t Bits = 0;
};

// Where the parse may take its longest matches from, in place of a finder: the longest
// match within 4095 bytes, at most 254 long, nearest of equals (length 0 or 1 where no 2
// bytes match). Asked in increasing order of position, but for a race's last entries,
// which are asked again.
class TLongestSource {
public:
  virtual ~TLongestSource() = default;
  virtual TMatchEntry Longest(std::uint32_t position) = 0;
  // Asked now and then by a parse that only counts the block's size, at the start of a
  // token: whether the tokens before position, of `bits` in all (TBlockSizer::TokenBits),
  // make the parse's block too large to matter, so that it may stop there.
  virtual bool Enough(std::uint32_t /*position*/, std::uint64_t /*bits*/) { return false; }
};

// TLZ::Compress itself. With `longest` given (the longest match within 4095 bytes, at
// most 254 long, nearest of equals, at every position; length 0 or 1 where no 2 bytes
// match), the parse reads its matches from that table instead of running a finder.
std::int32_t CompressExact(TLZ& codec, const TByteArray& plain, TByteArray& destination,
                           std::uint32_t size, const TMatchEntry* longest);
// TLZ::Compress into a destination that is no TByteArray (codec's Packed is left null).
std::int32_t CompressExactTo(TLZ& codec, const TByteArray& plain,
                             std::span<std::uint8_t> destination, std::uint32_t size);
// The size of TLZ::Compress's block, with the longest matches from a source; no block
// is written. -1 when the source said Enough (the parse stopped there).
std::int32_t ExactSizeFrom(const TByteArray& plain, std::uint32_t size, TLongestSource& longest);

// Exact mode's longest match (within 4095 bytes, at most 254, nearest of equals) from
// a position's match list over a window of 4096 and lengths up to 255; length 0 when
// no 2 bytes match within 4095 bytes.
TMatchEntry ExactLongest(std::span<const TMatchEntry> matches);

// Optimal mode's cheapest path over data[0..n), searched forward stride positions at a
// time (as the exact parse alongside asks for them), with periodic stretches repeated or
// every position searched: its steps front to back (length 1 for a literal), its bits,
// and how many positions had their step repeated instead of searched.
struct TOptimalPath {
  std::vector<TMatchEntry> Steps;
  std::uint32_t Bits = 0;
  std::uint64_t Repeated = 0;
  std::uint64_t Copied = 0;  // positions whose step was copied from further back, not searched
  std::uint64_t Skipped = 0; // positions whose list followed from a period, not searched
  std::uint32_t AheadStarts = 0, AheadStops = 0; // the lists' thread started, stopped
};
TOptimalPath OptimalPath(const std::uint8_t* data, std::uint32_t n, std::uint32_t stride,
                         bool repeats, bool ahead = false);

// Exact mode's block size for plain[0..n) as optimal mode works it out alongside its
// search (the exact parse asking the search for the longest matches), with the positions
// whose steps were copied from further back, and of those the ones whose list was not
// asked for (their longest matches then come from exact mode's own finder).
struct TExactAlongside {
  std::int32_t Size = 0; // -1: stopped once its bits exceeded the path's by Excess
  std::uint32_t Excess = 0;
  std::uint64_t Copied = 0, NotAsked = 0;
};
// (enoughExcess: the excess of bits at which the parse stops; by default it never does.)
TExactAlongside ExactSizeAlongside(const TByteArray& plain, std::uint32_t n,
                                   std::uint32_t enoughExcess = ~std::uint32_t{0});

// TLZ::CompressOptimal, with the excess of bits at which the exact parse alongside stops
// (0: the default) and what came of that: whether it stopped, whether the exact block's
// size was then needed and worked out again, and whether the exact block was the one kept.
struct TOptimalReport {
  bool ExactStopped = false, ExactSizedAgain = false, ExactKept = false;
};
std::int32_t CompressOptimalTo(TLZ& codec, const TByteArray& plain,
                               std::span<std::uint8_t> destination, std::uint32_t size,
                               std::uint32_t enoughExcess = 0, TOptimalReport* report = nullptr);

// The match lists of data[0..n) as optimal mode's search gets them, in turn: made by
// the finder, or with `periods` taken from a period where they follow from it, or with
// `ahead` made on a thread of their own from position `from` on. Entries end to end,
// with where each position's list ends.
struct TListsInTurn {
  std::vector<TMatchEntry> Entries;
  std::vector<std::uint32_t> Ends;
  std::uint64_t Skipped = 0;
  std::uint64_t Repeated = 0; // lists given again (TRepeatingFinder)
};
// With wholeChunks 0 to 255, chunk k made ahead has whole lists when bit k % 8 is set
// (see TListFeed::Maker); otherwise the threads' waits decide.
TListsInTurn ListsInTurn(const std::uint8_t* data, std::uint32_t n, bool periods, bool ahead,
                         std::uint32_t from, int wholeChunks = -1);

} // namespace LZSSInternal

namespace LZSSInternal {

// The four token streams for one encoding: created when this object is made, freed
// when it goes. They start small and grow as needed; a TAssembly keeps them small.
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
