// The codec against the oracle encoder on generated inputs, and round trips through
// both decode calls.
#include "Inputs.h"
#include "LZSS.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct TInput {
  std::string Name;
  TByteArray Data;
};

void PrintTo(const TInput& input, std::ostream* os) {
  *os << input.Name;
}

std::vector<TInput> GeneratedInputs() {
  std::vector<TInput> out;
  const std::size_t sizes[] = {0,   1,   2,   3,    7,    8,    9,    16,   17,
                               100, 255, 256, 1000, 4095, 4096, 4097, 20000};
  std::uint32_t seed = 1;
  for (std::size_t n : sizes) {
    const std::string s = std::to_string(n);
    out.push_back({"random_" + s, Inputs::Random(n, seed++)});
    out.push_back({"two_letters_" + s, Inputs::Alphabet(n, 2, seed++)});
    out.push_back({"four_letters_" + s, Inputs::Alphabet(n, 4, seed++)});
    out.push_back({"text_" + s, Inputs::Text(n, seed++)});
  }
  for (std::size_t period : {1, 2, 3, 253, 254, 255, 256, 4094, 4095, 4096, 4097})
    out.push_back({"period_" + std::to_string(period), Inputs::Periodic(12000, period, seed++)});
  out.push_back({"runs_30000", Inputs::Runs(30000, seed++)});
  out.push_back({"text_50000", Inputs::Text(50000, seed++)});
  out.push_back({"two_letters_40000", Inputs::Alphabet(40000, 2, seed++)});
  out.push_back({"de_bruijn_16", Inputs::DeBruijn3(16)});
  // Blocks with far distances among literals: the worst case for the block size.
  TByteArray far = Inputs::Random(6000, seed++);
  for (std::size_t i = 3000; i + 3 < far.size(); i += 7)
    for (int j = 0; j < 3; ++j)
      far[i + j] = far[i + j - 2500];
  out.push_back({"far_triples", far});
  return out;
}

class Differential : public testing::TestWithParam<TInput> {};

TEST_P(Differential, SameBlockAsTheOracleAndRoundTrips) {
  const TByteArray& plain = GetParam().Data;
  const auto n = static_cast<std::uint32_t>(plain.size());

  TByteArray packed(MaxPackedSize(n), 0);
  TLZ codec;
  const std::int32_t size = codec.Compress(plain, packed, n);
  ASSERT_GT(size, 0);
  ASSERT_LE(static_cast<std::uint64_t>(size), MaxPackedSize(n));
  packed.resize(static_cast<std::size_t>(size));
  ASSERT_EQ(packed, Reference::Compress(plain));

  // The block alone, no slack: the decoder reads exactly it (plus the pad byte of an
  // odd block, which it takes as 0).
  TByteArray dest(plain.size() + 2);
  ASSERT_EQ(TLZ().Decompress(packed, dest), static_cast<std::int32_t>(n));
  ASSERT_TRUE(std::equal(plain.begin(), plain.end(), dest.begin()));
  const std::uint32_t fetched = (static_cast<std::uint32_t>(size) + 1) & ~1u;
  EXPECT_EQ(dest[n], (fetched >> 8) & 0xFF);
  EXPECT_EQ(dest[n + 1], fetched & 0xFF);

  TByteArray checked;
  const TDecodeReport r = TLZ().DecompressChecked(packed, checked);
  ASSERT_EQ(r.Error, TDecodeError::None);
  EXPECT_EQ(checked, plain);
  EXPECT_EQ(r.BlockSize, static_cast<std::uint64_t>(size));
  EXPECT_EQ(r.FetchedSize, fetched);
}

INSTANTIATE_TEST_SUITE_P(Codec, Differential, testing::ValuesIn(GeneratedInputs()),
                         [](const auto& info) { return info.param.Name; });

TEST(DifferentialShapes, DeBruijnRacesRunTo127WithPairs) {
  // Every pair has occurred shortly before and no three bytes repeat: races run the
  // whole 127 entries and write 63 references of length 2.
  const TByteArray plain = Inputs::DeBruijn3(16);
  const auto tokens = Reference::Parse(plain);
  std::size_t run = 0, longest = 0;
  for (const auto& t : tokens) {
    run = (!t.Literal && t.Length == 2) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, 63u);
}

TEST(DifferentialShapes, WindowReachesExactly4095Back) {
  // A 3-byte pattern repeated at distance 4095 is found; at 4096 it is not.
  for (std::size_t distance : {4095u, 4096u}) {
    TByteArray plain = Inputs::Random(distance + 3, 99);
    plain[distance] = plain[0];
    plain[distance + 1] = plain[1];
    plain[distance + 2] = plain[2];
    const auto tokens = Reference::Parse(plain);
    const bool found = !tokens.back().Literal && tokens.back().Distance == 4095;
    EXPECT_EQ(found, distance == 4095) << distance;
    TByteArray packed(MaxPackedSize(plain.size()));
    const auto size = TLZ().Compress(plain, packed, static_cast<std::uint32_t>(plain.size()));
    packed.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(packed, Reference::Build(tokens));
  }
}

TEST(DifferentialShapes, CompressStopsAtTheEndOfASmallDestination) {
  const TByteArray plain = Inputs::Random(500, 5);
  TByteArray full(MaxPackedSize(500), 0);
  const auto size = TLZ().Compress(plain, full, 500);
  TByteArray small(100, 0xEE);
  EXPECT_EQ(TLZ().Compress(plain, small, 500), size); // the length, though not all stored
  EXPECT_TRUE(std::equal(small.begin(), small.end(), full.begin()));
  // A size beyond the plain array is cut to it.
  TByteArray again(MaxPackedSize(500), 0);
  EXPECT_EQ(TLZ().Compress(plain, again, 100000), size);
}

TEST(DifferentialShapes, RawDestinationTakesTheSameBlock) {
  // Compress and CompressOptimal into bytes that are no vector (and hold garbage): the
  // same blocks, stored as far as the bytes reach.
  const TByteArray plain = Inputs::Text(30000, 21);
  const auto n = static_cast<std::uint32_t>(plain.size());
  for (const bool optimal : {false, true}) {
    TByteArray expected(MaxPackedSize(n), 0);
    TLZ vectorCodec;
    const std::int32_t size = optimal ? vectorCodec.CompressOptimal(plain, expected, n)
                                      : vectorCodec.Compress(plain, expected, n);
    expected.resize(static_cast<std::size_t>(size));
    for (const std::size_t room : {std::size_t(MaxPackedSize(n)), std::size_t(size) / 2}) {
      std::vector<std::uint8_t> raw(room, 0xA5);
      TLZ codec;
      const std::span<std::uint8_t> out(raw);
      EXPECT_EQ(optimal ? codec.CompressOptimal(plain, out, n) : codec.Compress(plain, out, n),
                size);
      const std::size_t stored = std::min(room, expected.size());
      EXPECT_TRUE(
          std::equal(expected.begin(), expected.begin() + std::ptrdiff_t(stored), raw.begin()))
          << optimal << " " << room;
      EXPECT_TRUE(std::all_of(raw.begin() + std::ptrdiff_t(stored), raw.end(),
                              [](std::uint8_t b) { return b == 0xA5; }));
    }
  }
}

} // namespace
