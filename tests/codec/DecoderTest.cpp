// The decoder: its code readers and window, the format's full limits, and how it
// stops on blocks that break them.
#include "Inputs.h"
#include "LZSS.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <span>

#include <sys/mman.h>
#include <unistd.h>

namespace {

TEST(DecoderPieces, WindowWalksThroughTheAlternatingExample) {
  TByteArray block = {0x20, 0x28, 0xC0, 0x61, 0x62, 0x80, 0x3F};
  TLZ codec;
  codec.Packed = &block;
  // Leftovers of an earlier run in the window and the reserve must not matter once
  // the reserve count is cleared, as a decode begins.
  BitWindow = 0x1234;
  BitReserve = 0x55;
  ReserveCount = 0;
  NeedBits(codec, 16);
  EXPECT_EQ(BitWindow, 0x2820);
  EXPECT_EQ(ReserveCount, 0);
  std::uint32_t flags = 0, lit = 0;
  codec.GetBits(flags, 8);
  codec.GetBits(lit, 8);
  codec.GetBits(lit, 8);
  EXPECT_EQ(GetLengthCode(BitWindow), 5u);
  EXPECT_EQ(CodeBits, 5);
  NeedBits(codec, CodeBits);
  EXPECT_EQ(BitWindow, 0x0407);
  EXPECT_EQ(ReserveCount, 11);
  EXPECT_EQ(GetDistanceCode(BitWindow), 1u);
  EXPECT_EQ(CodeBits, 6);
  NeedBits(codec, CodeBits);
  EXPECT_EQ(BitWindow, 0x01FC);
  EXPECT_EQ(GetLengthCode(BitWindow), 255u);
  EXPECT_EQ(codec.PackedPos, 8);
}

TEST(DecoderPieces, CodeReadersCoverEveryRow) {
  struct TCase {
    std::uint16_t Window;
    std::uint32_t Value, Bits;
  };
  // Length codes: window holds the code at bit 15.
  const TCase lengths[] = {
      {0x8000, 1, 1},   {0x4000, 2, 3},    {0x6000, 3, 3},    {0x2000, 4, 5},    {0x3800, 7, 5},
      {0x0200, 64, 13}, {0x03FC, 127, 13}, {0x0000, 128, 14}, {0x01F8, 254, 14}, {0x01FC, 255, 14}};
  for (const TCase& c : lengths) {
    EXPECT_EQ(GetLengthCode(c.Window), c.Value) << std::hex << c.Window;
    EXPECT_EQ(CodeBits, c.Bits) << std::hex << c.Window;
  }
  // Distance codes: 14336 -> 2049, 16383 -> 4096, 6144 (13 bits) -> 1025, and each row's first.
  const TCase distances[] = {{0x0000, 0, 6},
                             {0x0C00, 3, 6},
                             {static_cast<std::uint16_t>(8 << 9), 4, 7},
                             {static_cast<std::uint16_t>(24 << 8), 8, 8},
                             {static_cast<std::uint16_t>(96 << 7), 32, 9},
                             {static_cast<std::uint16_t>(384 << 6), 128, 10},
                             {static_cast<std::uint16_t>(1024 << 5), 256, 11},
                             {static_cast<std::uint16_t>(2560 << 4), 512, 12},
                             {static_cast<std::uint16_t>(6144 << 3), 1024, 13},
                             {static_cast<std::uint16_t>(14336 << 2), 2048, 14},
                             {static_cast<std::uint16_t>(16383 << 2), 4095, 14}};
  for (const TCase& c : distances) {
    EXPECT_EQ(GetDistanceCode(c.Window), c.Value) << std::hex << c.Window;
    EXPECT_EQ(CodeBits, c.Bits) << std::hex << c.Window;
  }
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(LowMask[k], (1u << k) - 1);
  for (int top = 0; top < 64; ++top)
    EXPECT_EQ(DistLenTable[top] + 6u, [&] {
      GetDistanceCode(static_cast<std::uint16_t>(top << 10));
      return static_cast<unsigned>(CodeBits);
    }()) << top;
}

TEST(Decoder, FullFormatLimitsDecode) {
  // Length 255 and distance 4096 are valid, though the encoder never writes them.
  TByteArray plain = Inputs::Random(4096, 7);
  std::vector<Reference::TToken> tokens;
  for (std::uint8_t b : plain)
    tokens.push_back({true, b, 0, 0});
  tokens.push_back({false, 0, 255, 4096});
  tokens.push_back({false, 0, 2, 2049});
  tokens.push_back({false, 0, 3, 1025});
  const TByteArray block = Reference::Build(tokens);
  for (std::size_t i = 0; i < 255; ++i)
    plain.push_back(plain[plain.size() - 4096]);
  for (std::size_t i = 0; i < 2; ++i)
    plain.push_back(plain[plain.size() - 2049]);
  for (std::size_t i = 0; i < 3; ++i)
    plain.push_back(plain[plain.size() - 1025]);

  TByteArray dest(plain.size() + 2);
  const std::int32_t n = TLZ().Decompress(block, dest);
  ASSERT_EQ(n, static_cast<std::int32_t>(plain.size()));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dest.begin()));
}

TEST(Decoder, RepeatedRunsGiveTheSameResult) {
  const TByteArray a = {0x18, 0x01, 0x80, 0x61, 0x1F, 0x00, 0x00, 0xC0};
  const TByteArray b = {0x20, 0x28, 0xC0, 0x61, 0x62, 0x80, 0x3F};
  TByteArray first(300), second(300), again(300);
  TLZ().Decompress(b, first);
  TLZ().Decompress(a, second); // leaves a different window and reserve behind
  TLZ().Decompress(b, again);
  EXPECT_EQ(first, again);
}

TEST(Decoder, TrailerKeepsTheLow16BitsOfTheCount) {
  const TByteArray plain = Inputs::Random(70000, 3);
  TByteArray packed(MaxPackedSize(plain.size()));
  const std::int32_t size = TLZ().Compress(plain, packed, 70000);
  ASSERT_GT(size, 65536);
  packed.resize(static_cast<std::size_t>(size));
  TByteArray dest(plain.size() + 2);
  const std::int32_t n = TLZ().Decompress(packed, dest);
  ASSERT_EQ(n, 70000);
  const std::uint32_t fetched = static_cast<std::uint32_t>(size + 1) & ~1u;
  EXPECT_EQ(dest[70000], (fetched >> 8) & 0xFF);
  EXPECT_EQ(dest[70001], fetched & 0xFF);
}

// Bad blocks: each stops with its own error, inside its arrays.
struct TBadBlock {
  const char* Name;
  TByteArray Block;
  std::size_t DestSize;
  TDecodeError Error;
};

std::vector<TBadBlock> BadBlocks() {
  const TByteArray run200 = {0x18, 0x01, 0x80, 0x61, 0x1F, 0x00, 0x00, 0xC0};
  return {
      {"empty_source", {}, 16, TDecodeError::PastSource},
      {"half_a_code_word", {0xFC}, 16, TDecodeError::PastSource},
      {"no_flag_byte", {0xFC, 0x01}, 16, TDecodeError::PastSource},
      {"literal_missing", {0xFC, 0x01, 0x80}, 16, TDecodeError::PastSource},
      {"code_word_missing", {0x00, 0x80, 0x00}, 16, TDecodeError::PastSource},
      {"reference_before_start", {0x00, 0x80, 0x00, 0x00, 0x00}, 16, TDecodeError::BeforeStart},
      {"all_zero_bytes", TByteArray(64, 0x00), 1000, TDecodeError::BeforeStart},
      {"all_literals_never_end", TByteArray(64, 0xFF), 1000, TDecodeError::PastSource},
      {"plain_too_long", run200, 150, TDecodeError::NoRoom},
      {"no_room_for_trailer", run200, 201, TDecodeError::NoRoom},
      {"no_room_at_all", {0xFC, 0x01, 0x00}, 1, TDecodeError::NoRoom},
  };
}

class BadBlocksTest : public testing::TestWithParam<TBadBlock> {};

TEST_P(BadBlocksTest, StopsWithItsError) {
  const TBadBlock& bad = GetParam();
  // Exact-size heap arrays, so a sanitizer or valgrind sees any stray access.
  TByteArray dest(bad.DestSize, 0xEE);
  TLZ codec;
  EXPECT_EQ(codec.Decompress(bad.Block, dest), -static_cast<std::int32_t>(bad.Error));
  EXPECT_LE(codec.PlainPos, bad.DestSize);

  if (bad.Error != TDecodeError::NoRoom) {
    TByteArray grown;
    EXPECT_EQ(TLZ().DecompressChecked(bad.Block, grown).Error, bad.Error);
  }
}

INSTANTIATE_TEST_SUITE_P(Decoder, BadBlocksTest, testing::ValuesIn(BadBlocks()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Decoder, ExactFitsAreNotErrors) {
  // 200 plain bytes + 2 trailer bytes fit a 202-byte destination, and a block of odd
  // length may end at the very end of its source.
  const TByteArray run200 = {0x18, 0x01, 0x80, 0x61, 0x1F, 0x00, 0x00, 0xC0};
  TByteArray dest(202);
  EXPECT_EQ(TLZ().Decompress(run200, dest), 200);
  const TByteArray odd = {0x20, 0x28, 0xC0, 0x61, 0x62, 0x80, 0x3F};
  TByteArray plain(10);
  EXPECT_EQ(TLZ().Decompress(odd, plain), 8);
  EXPECT_EQ(plain[9], 8);
}

TEST(Decoder, CheckedDecodeHonoursItsLimitAndIgnoresTrailingBytes) {
  const TByteArray run200 = {0x18, 0x01, 0x80, 0x61, 0x1F, 0x00, 0x00, 0xC0, 0xAA, 0xBB};
  TByteArray out;
  TDecodeReport r = TLZ().DecompressChecked(run200, out, 199);
  EXPECT_EQ(r.Error, TDecodeError::NoRoom);
  r = TLZ().DecompressChecked(run200, out, 200);
  EXPECT_EQ(r.Error, TDecodeError::None);
  EXPECT_EQ(r.PlainSize, 200u);
  EXPECT_EQ(r.BlockSize, 8u);
  EXPECT_EQ(r.FetchedSize, 8u);
  EXPECT_EQ(out, TByteArray(200, 'a'));
}

TEST(Decoder, ArbitraryBytesNeverFault) {
  // Random sources, random destination sizes: every call ends with a result and
  // stays inside its arrays (run under a sanitizer or valgrind to see the latter).
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    TByteArray src = Inputs::Random(rng() % 200, static_cast<std::uint32_t>(rng()));
    TByteArray dest(rng() % 600);
    TLZ codec;
    const std::int32_t n = codec.Decompress(src, dest);
    if (n >= 0) {
      ASSERT_LE(static_cast<std::size_t>(n) + 2, dest.size());
      TByteArray checked;
      const TDecodeReport r = TLZ().DecompressChecked(src, checked);
      ASSERT_EQ(r.Error, TDecodeError::None);
      ASSERT_TRUE(std::equal(checked.begin(), checked.end(), dest.begin()));
      ASSERT_LE(r.BlockSize, src.size());
    }
  }
}

TEST(Decoder, StopsWithNothingPastWhatItDecoded) {
  // Blocks that stop far from both ends of their arrays (an end marker or a reference
  // before the start, then plenty of source and room): every byte after the plain
  // data, trailer aside, is as it was, whichever token came last.
  for (std::uint32_t literals = 1; literals <= 40; ++literals) {
    for (std::uint32_t last = 0; last < 5; ++last) {
      std::vector<Reference::TToken> tokens;
      TByteArray plain;
      for (std::uint32_t i = 0; i < 300 + literals; ++i) {
        tokens.push_back({true, static_cast<std::uint8_t>(i * 7), 0, 0});
        plain.push_back(static_cast<std::uint8_t>(i * 7));
      }
      // A short copy, a 15- and a 16-byte one, a long one, or two of the longest.
      const std::uint32_t lengths[] = {2, 15, 16, 40, 255};
      for (int times = last == 4 ? 2 : 1; times > 0; --times) {
        const std::uint32_t length = lengths[last];
        tokens.push_back({false, 0, length, 20});
        for (std::uint32_t i = 0; i < length; ++i)
          plain.push_back(plain[plain.size() - 20]);
      }
      if (literals % 3 == 0) { // and a literal after it
        tokens.push_back({true, 0x99, 0, 0});
        plain.push_back(0x99);
      }
      const bool beforeStart = literals % 2 == 0;
      if (beforeStart)
        tokens.push_back({false, 0, 5, static_cast<std::uint32_t>(plain.size() + 1)});
      TByteArray block = Reference::Build(tokens);
      block.resize(block.size() + 100, 0x5A);
      // Room filled with a pattern that differs from place to place.
      TByteArray dest(plain.size() + 3000);
      for (std::size_t i = 0; i < dest.size(); ++i)
        dest[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
      const TByteArray before = dest;
      TLZ codec;
      const std::int32_t n = codec.Decompress(block, dest);
      ASSERT_EQ(n, beforeStart ? -static_cast<std::int32_t>(TDecodeError::BeforeStart)
                               : static_cast<std::int32_t>(plain.size()));
      ASSERT_EQ(codec.PlainPos, plain.size());
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dest.begin()));
      const auto from = static_cast<std::ptrdiff_t>(plain.size() + (beforeStart ? 0 : 2));
      EXPECT_TRUE(std::equal(dest.begin() + from, dest.end(), before.begin() + from))
          << literals << " " << last;
    }
  }
}

// A copy of some bytes that ends where an unreadable page begins, so a read past the
// last byte faults at once.
class TGuardedCopy {
public:
  explicit TGuardedCopy(const TByteArray& bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    Size = (bytes.size() + page - 1) / page * page + page;
    void* map = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    Map = static_cast<std::uint8_t*>(map);
    std::uint8_t* const guard = Map + Size - page;
    EXPECT_EQ(mprotect(guard, page, PROT_NONE), 0);
    Bytes = std::span<const std::uint8_t>(guard - bytes.size(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), guard - bytes.size());
  }
  ~TGuardedCopy() { munmap(Map, Size); }
  TGuardedCopy(const TGuardedCopy&) = delete;
  TGuardedCopy& operator=(const TGuardedCopy&) = delete;

  std::span<const std::uint8_t> Bytes;

private:
  std::uint8_t* Map = nullptr;
  std::size_t Size = 0;
};

TEST(Decoder, ReadsNothingPastTheSource) {
  // Blocks right before an unreadable page. The ones built here end with a group
  // that spends the most source a group can before its last tokens (seven
  // back-references with the longest codes, two code words each at times), then a
  // literal or a back-reference, and a few literals after: a group that the decoder
  // takes whole, with the fewest bytes behind it.
  std::vector<TByteArray> plains;
  std::vector<TByteArray> blocks;
  for (int lastIsLiteral = 0; lastIsLiteral < 2; ++lastIsLiteral) {
    for (std::uint32_t trailing = 0; trailing <= 9; ++trailing) {
      std::vector<Reference::TToken> tokens;
      TByteArray plain = Inputs::Random(3000, 5 + trailing);
      for (std::uint8_t b : plain)
        tokens.push_back({true, b, 0, 0});
      const auto copy = [&](std::uint32_t length, std::uint32_t distance) {
        tokens.push_back({false, 0, length, distance});
        for (std::uint32_t i = 0; i < length; ++i)
          plain.push_back(plain[plain.size() - distance]);
      };
      for (std::uint32_t i = 0; i < 7; ++i)
        copy(200 + i, 2049 + 100 * i);
      if (lastIsLiteral) {
        tokens.push_back({true, 0x42, 0, 0});
        plain.push_back(0x42);
      } else {
        copy(2, 4096);
      }
      for (std::uint32_t i = 0; i < trailing; ++i) {
        tokens.push_back({true, static_cast<std::uint8_t>(i), 0, 0});
        plain.push_back(static_cast<std::uint8_t>(i));
      }
      blocks.push_back(Reference::Build(tokens));
      plains.push_back(plain);
    }
  }
  // And whole compressed inputs of the usual kinds.
  for (const TByteArray& plain : {Inputs::Text(30000, 3), Inputs::Random(5000, 4),
                                  Inputs::Alphabet(30000, 4, 5), Inputs::Runs(30000, 6)}) {
    TByteArray block(MaxPackedSize(plain.size()));
    block.resize(static_cast<std::size_t>(
        TLZ().Compress(plain, block, static_cast<std::uint32_t>(plain.size()))));
    blocks.push_back(block);
    plains.push_back(plain);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TGuardedCopy source(blocks[i]);
    TByteArray out;
    const TDecodeReport r = TLZ().DecompressChecked(source.Bytes, out);
    EXPECT_EQ(r.Error, TDecodeError::None) << i;
    EXPECT_EQ(r.BlockSize, blocks[i].size()) << i;
    EXPECT_EQ(out, plains[i]) << i;
  }
}

// Decodes block with Decompress into a destination of plain size + 2 + slack bytes of
// 0xEE, and with DecompressChecked; checks that both give `plain`, that nothing past
// the trailer is touched, and returns the trailer.
std::uint16_t DecodeBothWays(const TByteArray& block, const TByteArray& plain, std::size_t slack) {
  TByteArray dest(plain.size() + 2 + slack, 0xEE);
  TLZ codec;
  EXPECT_EQ(codec.Decompress(block, dest), static_cast<std::int32_t>(plain.size()));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dest.begin()));
  for (std::size_t i = plain.size() + 2; i < dest.size(); ++i) {
    EXPECT_EQ(dest[i], 0xEE) << "written past the trailer at " << i;
    if (dest[i] != 0xEE) break;
  }
  TByteArray checked;
  const TDecodeReport r = TLZ().DecompressChecked(block, checked);
  EXPECT_EQ(r.Error, TDecodeError::None);
  EXPECT_EQ(checked, plain);
  return static_cast<std::uint16_t>(dest[plain.size()] << 8 | dest[plain.size() + 1]);
}

TEST(DecoderCopies, EveryShortDistanceAndLengthCopiesAsByteByByte) {
  // Each distance 1..40 and 250..260 with lengths 2..255 after 300 literals; the
  // expected bytes come from the one-at-a-time definition. Decoded with room to
  // spare (whole groups at once) and with an exact destination (checked token by
  // token near its end): the same bytes and trailer, nothing past the trailer.
  const TByteArray start = Inputs::Random(300, 17);
  std::vector<std::uint32_t> distances;
  for (std::uint32_t d = 1; d <= 40; ++d)
    distances.push_back(d);
  for (std::uint32_t d = 250; d <= 260; ++d)
    distances.push_back(d);
  for (std::uint32_t distance : distances) {
    std::vector<Reference::TToken> tokens;
    for (std::uint8_t b : start)
      tokens.push_back({true, b, 0, 0});
    TByteArray plain = start;
    for (std::uint32_t length = 2; length <= 255; ++length) {
      tokens.push_back({false, 0, length, distance});
      for (std::uint32_t i = 0; i < length; ++i)
        plain.push_back(plain[plain.size() - distance]);
      tokens.push_back({true, static_cast<std::uint8_t>(length), 0, 0});
      plain.push_back(static_cast<std::uint8_t>(length));
    }
    const TByteArray block = Reference::Build(tokens);
    const std::uint16_t roomy = DecodeBothWays(block, plain, 5000);
    const std::uint16_t exact = DecodeBothWays(block, plain, 0);
    EXPECT_EQ(roomy, exact) << distance;
    EXPECT_EQ(roomy, static_cast<std::uint16_t>((block.size() + 1) & ~std::size_t(1))) << distance;
  }
}

TEST(DecoderCopies, ResultsDoNotDependOnTheRoomAroundTheBlock) {
  // Blocks of every kind of input, decoded from sources with and without bytes after
  // the block and into destinations from exact to roomy: the same plain bytes, the
  // same trailer; and each cut of the source or the destination stops with the same
  // error and counts, however much room was left before.
  std::uint32_t seed = 40;
  for (const TByteArray& plain :
       {Inputs::Text(20000, seed++), Inputs::Runs(20000, seed++), Inputs::Random(3000, seed++),
        Inputs::Alphabet(20000, 2, seed++), Inputs::Periodic(9000, 255, seed++)}) {
    TByteArray block(MaxPackedSize(plain.size()));
    block.resize(static_cast<std::size_t>(
        TLZ().Compress(plain, block, static_cast<std::uint32_t>(plain.size()))));
    const std::uint16_t trailer = DecodeBothWays(block, plain, 0);
    EXPECT_EQ(DecodeBothWays(block, plain, 3000), trailer);
    TByteArray padded = block;
    padded.resize(block.size() + 100, 0x5A);
    EXPECT_EQ(DecodeBothWays(padded, plain, 1), trailer);
    EXPECT_EQ(DecodeBothWays(padded, plain, 3000), trailer); // ends inside the fast loop

    for (std::size_t cut : {block.size() - 1, block.size() / 2, std::size_t(40), std::size_t(3)}) {
      const TByteArray shortSource(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
      TLZ a, b;
      TByteArray small(plain.size() + 2), large(plain.size() + 5000);
      EXPECT_EQ(a.Decompress(shortSource, small), -1) << cut;
      EXPECT_EQ(b.Decompress(shortSource, large), -1) << cut;
      EXPECT_EQ(a.PlainPos, b.PlainPos) << cut;
      EXPECT_EQ(a.PackedPos, b.PackedPos) << cut;
      EXPECT_TRUE(std::equal(small.begin(), small.begin() + a.PlainPos, plain.begin()));
    }
    for (std::size_t room :
         {plain.size() + 1, plain.size() / 2, std::size_t(2100), std::size_t(5)}) {
      TByteArray dest(room, 0xEE);
      TLZ codec;
      EXPECT_EQ(codec.Decompress(block, dest), -2) << room;
      EXPECT_LE(codec.PlainPos + 2, std::max<std::size_t>(room, 2));
      EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + codec.PlainPos, plain.begin()));
      TByteArray grown;
      const TDecodeReport r =
          TLZ().DecompressChecked(block, grown, std::min(room, plain.size() - 1));
      EXPECT_EQ(r.Error, TDecodeError::NoRoom) << room;
      EXPECT_LT(r.PlainSize, plain.size());
      EXPECT_TRUE(std::equal(grown.begin(), grown.end(), plain.begin()));
    }
  }
}

TEST(Decoder, CheckedDecodeIntoItsOwnSource) {
  // The destination's storage moves as it grows; a source inside it must not go with it.
  const TByteArray run200 = {0x18, 0x01, 0x80, 0x61, 0x1F, 0x00, 0x00, 0xC0};
  TByteArray same = run200;
  TDecodeReport r = TLZ().DecompressChecked(same, same);
  EXPECT_EQ(r.Error, TDecodeError::None);
  EXPECT_EQ(r.BlockSize, 8u);
  EXPECT_EQ(same, TByteArray(200, 'a'));

  // A view into the middle of the destination, decoded in full and up to a bound.
  for (const std::uint64_t bound : {199u, 200u}) {
    TByteArray framed(3 + run200.size(), 1);
    std::copy(run200.begin(), run200.end(), framed.begin() + 3);
    r = TLZ().DecompressChecked(std::span(framed).subspan(3), framed, bound);
    EXPECT_EQ(r.Error, bound == 200 ? TDecodeError::None : TDecodeError::NoRoom);
    EXPECT_EQ(framed, TByteArray(r.PlainSize, 'a'));
  }
}

TEST(Decoder, LongRunsOfBackReferences) {
  // The crafted blocks of one byte repeated by back-references of 255 (the shape of a
  // block that expands about 100-fold), across the sizes where they are built differently;
  // each decodes whole, and not one byte past a bound set at its size.
  for (const std::uint64_t references : {0u, 5u, 63u, 64u, 71u, 1003u, 200000u}) {
    const TByteArray block = Inputs::LongRun(references);
    const std::uint64_t size = 1 + 255 * references;
    TByteArray plain;
    TDecodeReport r = TLZ().DecompressChecked(block, plain, size);
    ASSERT_EQ(r.Error, TDecodeError::None) << references;
    EXPECT_EQ(r.PlainSize, size);
    EXPECT_EQ(r.BlockSize, block.size());
    EXPECT_EQ(std::count(plain.begin(), plain.end(), 0), static_cast<std::ptrdiff_t>(size));
    r = TLZ().DecompressChecked(block, plain, size - 1);
    EXPECT_EQ(r.Error, TDecodeError::NoRoom) << references;
    EXPECT_LE(r.PlainSize, size - 1);
  }
}

TEST(Decoder, BlockOfFourGiB) {
  // 2^32 plain bytes, one more than a 32-bit count holds. Needs 4 GiB and more of
  // memory, so it runs only when RUVO_HUGE_TESTS is set.
  if (std::getenv("RUVO_HUGE_TESTS") == nullptr)
    GTEST_SKIP() << "set RUVO_HUGE_TESTS=1 to decode a block of 4 GiB";
  const TByteArray block = Inputs::LongRun((UINT64_C(1) << 32) / 255); // 255 * n = 2^32 - 1
  TByteArray plain;
  const TDecodeReport r = TLZ().DecompressChecked(block, plain);
  ASSERT_EQ(r.Error, TDecodeError::None);
  EXPECT_EQ(r.PlainSize, UINT64_C(1) << 32);
  EXPECT_EQ(plain.size(), UINT64_C(1) << 32);
  EXPECT_EQ(r.BlockSize, block.size());
  EXPECT_EQ(plain.back(), 0);
}

} // namespace
