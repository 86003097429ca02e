// The probe against the encoder's own blocks, the probe's checks one by one on crafted
// blocks, the scan on generated images with blocks placed at known addresses, and the
// identity check's outcomes.
#include "Scan.h"
#include "Checksum.h"
#include "Inputs.h"
#include "Overlapping.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

TByteArray Exact(const TByteArray& plain) {
  return CompressExactBlock(plain);
}

TByteArray Optimal(const TByteArray& plain) {
  TByteArray packed(static_cast<std::size_t>(MaxPackedSize(plain.size())), 0);
  packed.resize(static_cast<std::size_t>(
      TLZ().CompressOptimal(plain, packed, static_cast<std::uint32_t>(plain.size()))));
  return packed;
}

std::vector<TByteArray> EncoderInputs() {
  std::vector<TByteArray> inputs;
  for (std::size_t n : {0, 1, 2, 3, 7, 8, 9, 16, 17, 100, 1000, 5000, 70000}) {
    inputs.push_back(Inputs::Text(n, 1));
    inputs.push_back(Inputs::Random(n, 2));
    inputs.push_back(Inputs::Alphabet(n, 2, 3));
    inputs.push_back(Inputs::Alphabet(n, 4, 4));
    inputs.push_back(Inputs::Runs(n, 5));
    inputs.push_back(Inputs::ShortRuns(n, 6));
    inputs.push_back(Inputs::ShortPeriods(n, 7));
    inputs.push_back(Inputs::Periodic(n, 255, 8));
    inputs.push_back(Inputs::Periodic(n, 4095, 9));
    inputs.push_back(Inputs::Fibonacci(n));
    inputs.push_back(Inputs::ThueMorse(n));
  }
  inputs.push_back(Inputs::DeBruijn3(4));
  inputs.push_back(Inputs::DeBruijn3(16));
  inputs.push_back(TByteArray(20000, 'A'));
  return inputs;
}

// Every property the probe checks holds for every block the encoder writes.
TEST(Probe, KeepsEveryBlockOfTheEncoder) {
  TByteArray plain;
  for (const TByteArray& input : EncoderInputs()) {
    TByteArray block = Exact(input);
    const std::size_t size = block.size();
    block.push_back(0x5A); // bytes behind a block are not looked at
    const TProbeResult r = ProbeBlock(block, UINT64_MAX, plain);
    ASSERT_EQ(r.Verdict, TProbeVerdict::Block) << input.size() << " bytes: " << r.Broken;
    EXPECT_EQ(r.Packed, size);
    ASSERT_EQ(r.Plain, input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), plain.begin()));
  }
}

using Reference::TToken;
TToken Lit(char c) {
  return {true, static_cast<std::uint8_t>(c), 0, 0};
}
TToken Ref(std::uint32_t length, std::uint32_t distance) {
  return {false, 0, length, distance};
}

// Blocks that decode well but that the exact encoder never writes; each breaks one
// property, named by what the probe says.
TEST(Probe, DropsBlocksThatBreakAProperty) {
  std::vector<TToken> distance4096;
  for (int i = 0; i < 4096; ++i) // no pair of bytes twice: a, then runs broken up
    distance4096.push_back(Lit(static_cast<char>((i * 7 + i / 256) & 0xFF)));
  struct TCase {
    const char* Name;
    std::vector<TToken> Tokens;
    const char* Broken;
  } cases[] = {
      {"three literals of one byte", {Lit('a'), Lit('a'), Lit('a')}, "a literal where"},
      {"a back-reference one short", {Lit('a'), Lit('b'), Ref(2, 2), Ref(2, 2)}, "shorter than"},
      {"a run cut before its end", {Lit('a'), Ref(3, 1), Lit('a')}, "shorter than"},
      {"the farther of two sources",
       {Lit('a'), Lit('b'), Lit('X'), Ref(2, 3), Lit('Y'), Ref(2, 6)},
       "a nearer source"},
      {"a length of 255", {Lit('a'), Ref(255, 1)}, "255"},
  };
  TByteArray plain;
  for (const TCase& c : cases) {
    const TByteArray block = Reference::Build(c.Tokens);
    const TProbeResult r = ProbeBlock(block, UINT64_MAX, plain);
    EXPECT_EQ(r.Verdict, TProbeVerdict::NotExact) << c.Name;
    EXPECT_NE(std::string(r.Broken).find(c.Broken), std::string::npos)
        << c.Name << ": " << r.Broken;
    // Decoding on past the broken property still reaches the end with the right counts.
    const TProbeResult on = ProbeBlock(block, UINT64_MAX, plain, true);
    EXPECT_EQ(on.Verdict, TProbeVerdict::NotExact) << c.Name;
    EXPECT_EQ(on.Packed, block.size()) << c.Name;
  }

  // Bits after the end: a flag bit after the end token's, and a code bit after the
  // end marker.
  const TByteArray eight = {0xFC, 0x01, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00};
  EXPECT_EQ(ProbeBlock(eight, UINT64_MAX, plain).Verdict, TProbeVerdict::Block);
  TByteArray flagBit = eight;
  flagBit.back() = 0x01;
  TByteArray codeBit = eight;
  codeBit[0] = 0xFD;
  for (const TByteArray& block : {flagBit, codeBit}) {
    const TProbeResult r = ProbeBlock(block, UINT64_MAX, plain);
    EXPECT_EQ(r.Verdict, TProbeVerdict::NotExact);
    EXPECT_STREQ(r.Broken, "bits after the end are not 0");
  }
}

TEST(Probe, StopsWhereTheDecoderStops) {
  TByteArray plain;
  const TByteArray block = Exact(Inputs::Text(3000, 11));
  // Cut short: the decode runs past the data.
  EXPECT_EQ(ProbeBlock(std::span(block).first(block.size() - 2), UINT64_MAX, plain).Verdict,
            TProbeVerdict::DecodeError);
  // A limit on the plain bytes.
  EXPECT_EQ(ProbeBlock(block, 2999, plain).Verdict, TProbeVerdict::TooLarge);
  EXPECT_EQ(ProbeBlock(block, 3000, plain).Verdict, TProbeVerdict::Block);
  // A back-reference before the start.
  EXPECT_EQ(ProbeBlock(TByteArray{0x00, 0x00, 0x00, 0x00}, UINT64_MAX, plain).Verdict,
            TProbeVerdict::DecodeError);
}

// An image of host bytes with blocks placed in it.
struct TImage {
  TByteArray Bytes;
  std::vector<TBlockInfo> Placed;
};

void Place(TImage& image, std::uint64_t at, const TByteArray& plain, bool exact = true) {
  const TByteArray block = exact ? Exact(plain) : Optimal(plain);
  ASSERT_LE(at + block.size(), image.Bytes.size());
  std::copy(block.begin(), block.end(), image.Bytes.begin() + static_cast<std::ptrdiff_t>(at));
  TBlockInfo info;
  info.Start = at;
  info.Packed = block.size();
  info.End = at + ((block.size() + 1) & ~std::size_t(1)) - 1;
  info.Plain = plain.size();
  info.Identical = exact;
  info.Crc32 = Crc32(plain);
  image.Placed.push_back(info);
}

std::string Describe(const std::vector<TBlockInfo>& blocks) {
  std::string text;
  for (const TBlockInfo& b : blocks) {
    text += std::to_string(b.Start) + ".." + std::to_string(b.End) + " packed " +
            std::to_string(b.Packed) + " plain " + std::to_string(b.Plain) +
            (b.Identical ? " identical" : " score " + std::to_string(b.Score) + " " + b.Reason);
    for (const std::uint64_t other : b.Overlaps)
      text += " overlaps " + std::to_string(other);
    text += "\n";
  }
  return text;
}

// Blocks at offset 0, back to back, at odd addresses and at the very end, in hosts of
// random bytes, text and an image with blank runs and tables.
TEST(Scan, FindsEveryPlacedBlockAndNothingElse) {
  std::mt19937 rng(7);
  TByteArray structured(300000, 0);
  for (std::size_t i = 0; i < structured.size(); ++i)
    structured[i] = (i / 4096) % 3 == 0   ? 0x00
                    : (i / 4096) % 3 == 1 ? static_cast<std::uint8_t>(i & 0x3F)
                                          : static_cast<std::uint8_t>(rng());
  const TByteArray hosts[] = {Inputs::Random(300000, 21), Inputs::Text(300000, 22), structured};
  for (const TByteArray& host : hosts) {
    TImage image{host, {}};
    Place(image, 0, Inputs::Text(5000, 31));
    const std::uint64_t afterFirst = image.Placed.back().Start + image.Placed.back().Packed;
    Place(image, afterFirst, Inputs::Alphabet(3000, 4, 32)); // back to back
    Place(image, 40001, Inputs::Runs(20000, 33));            // an odd address
    Place(image, 100003, Inputs::Random(700, 34));
    Place(image, 150000, Inputs::Text(17, 35)); // just above the least plain size
    const TByteArray last = Exact(Inputs::Text(9000, 36));
    Place(image, host.size() - last.size(), Inputs::Text(9000, 36)); // ends the image

    for (unsigned threads : {1u, 2u, 3u}) {
      TScanOptions options;
      options.Threads = threads;
      const auto found = ScanImage(image.Bytes, options);
      // The tail of a block may decode, in step with it, as a shorter identical block
      // (the block of random bytes here has one): it is listed, and each of the two
      // names the other. Nothing else is found.
      std::vector<TBlockInfo> placed;
      for (const TBlockInfo& b : found) {
        const auto inside =
            std::find_if(image.Placed.begin(), image.Placed.end(), [&](const TBlockInfo& p) {
              return p.Start < b.Start && b.Start + b.Packed <= p.Start + p.Packed;
            });
        if (inside == image.Placed.end()) {
          placed.push_back(b);
          continue;
        }
        EXPECT_TRUE(b.Identical);
        EXPECT_EQ(b.Overlaps, std::vector<std::uint64_t>{inside->Start}) << b.Start;
        const auto host = std::find_if(found.begin(), found.end(), [&](const TBlockInfo& f) {
          return f.Start == inside->Start;
        });
        ASSERT_NE(host, found.end());
        EXPECT_NE(std::find(host->Overlaps.begin(), host->Overlaps.end(), b.Start),
                  host->Overlaps.end());
      }
      for (TBlockInfo& b : placed)
        b.Overlaps.clear();
      EXPECT_EQ(Describe(placed), Describe(image.Placed)) << threads << " threads";
      for (std::size_t i = 0; i < placed.size() && i < image.Placed.size(); ++i)
        EXPECT_EQ(placed[i].Crc32, image.Placed[i].Crc32);
    }
  }
}

// A scan in windows finds what one scan finds, whatever the windows cut (blocks reach
// across them), hands over growing lists on the way, and stops with what it has.
TEST(Scan, InStepsFindsTheSameAndStops) {
  TImage image{Inputs::Text(200000, 23), {}};
  Place(image, 10, Inputs::Text(5000, 24));
  Place(image, image.Placed.back().Start + image.Placed.back().Packed, Inputs::Runs(9000, 25));
  Place(image, 70001, Inputs::Random(700, 26));
  Place(image, 150000, Inputs::Alphabet(20000, 4, 27));
  for (const bool every : {false, true}) {
    TScanOptions options;
    options.All = every;
    options.Threads = 2;
    options.From = 5;
    const auto whole = ScanImage(image.Bytes, options);
    for (const std::uint64_t window : {997u, 1u << 12, 1u << 20}) {
      SCOPED_TRACE(std::to_string(window) + (every ? " every block" : ""));
      TScanSteps steps;
      steps.Window = window;
      std::uint64_t lastDone = 0, calls = 0;
      std::size_t lastCount = 0;
      steps.Found = [&](const std::vector<TBlockInfo>& found, std::uint64_t done,
                        std::uint64_t total) {
        EXPECT_GT(done, lastDone);
        EXPECT_EQ(total, image.Bytes.size() - 5);
        EXPECT_GE(found.size(), lastCount);
        lastDone = done;
        lastCount = found.size();
        ++calls;
      };
      const auto found = ScanImageInSteps(image.Bytes, options, steps);
      EXPECT_EQ(Describe(found), Describe(whole));
      EXPECT_EQ(lastDone, image.Bytes.size() - 5);
      EXPECT_EQ(calls, (image.Bytes.size() - 5 + window - 1) / window);
    }
  }

  // Stopped after the window that holds the first block: that block and nothing after.
  std::atomic<bool> stop{false};
  TScanSteps steps;
  steps.Window = 20000;
  steps.Stop = &stop;
  steps.Found = [&](const std::vector<TBlockInfo>& found, std::uint64_t, std::uint64_t) {
    if (!found.empty()) stop = true;
  };
  const auto found = ScanImageInSteps(image.Bytes, TScanOptions{}, steps);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].Start, 10u);
  EXPECT_LT(found.back().Start, 20000u);
}

// An exact block right behind a block of the smallest encoding, whose tail and the exact
// block decode as one longer identical block: both are listed, each naming the other, in
// one thread or several, and in the list of everything.
TEST(Scan, OverlappingIdenticalBlocksHideNeitherOther) {
  const TOverlapFixture f = OverlappingBlocks();
  for (const bool all : {false, true})
    for (const unsigned threads : {1u, 2u}) {
      TScanOptions options;
      options.All = all;
      options.Threads = threads;
      std::vector<TBlockInfo> identical;
      for (const TBlockInfo& b : ScanImage(f.Image, options))
        if (b.Identical) identical.push_back(b);
      ASSERT_EQ(identical.size(), 2u) << Describe(identical);
      EXPECT_EQ(identical[0].Start, f.Longer);
      EXPECT_EQ(identical[0].Overlaps, std::vector<std::uint64_t>{f.Second});
      EXPECT_EQ(identical[1].Start, f.Second);
      EXPECT_EQ(identical[1].Plain, f.SecondPlain.size());
      EXPECT_EQ(identical[1].Crc32, Crc32(f.SecondPlain));
      EXPECT_EQ(identical[1].Overlaps, std::vector<std::uint64_t>{f.Longer});
    }
}

// Blocks back to back share no byte and name no overlap; the overlapping pair, copied
// behind them into a host, names only each other.
TEST(Scan, OverlapsAreSharedBytesOnly) {
  const TOverlapFixture f = OverlappingBlocks();
  TImage image{Inputs::Random(4000, 45), {}};
  Place(image, 100, Inputs::Text(900, 46));
  const std::uint64_t touching = image.Placed.back().Start + image.Placed.back().Packed;
  Place(image, touching, Inputs::Text(700, 47));
  std::copy(f.Image.begin(), f.Image.end() - 32, image.Bytes.begin() + 3000);
  const auto found = ScanImage(image.Bytes, {});
  ASSERT_EQ(found.size(), 4u) << Describe(found);
  EXPECT_EQ(found[0].Start, 100u);
  EXPECT_EQ(found[1].Start, touching);
  EXPECT_TRUE(found[0].Overlaps.empty());
  EXPECT_TRUE(found[1].Overlaps.empty());
  EXPECT_EQ(found[2].Start, 3000 + f.Longer);
  EXPECT_EQ(found[2].Overlaps, std::vector<std::uint64_t>{3000 + f.Second});
  EXPECT_EQ(found[3].Start, 3000 + f.Second);
  EXPECT_EQ(found[3].Overlaps, std::vector<std::uint64_t>{3000 + f.Longer});
}

TEST(Scan, RangeLeastPlainAndForeignBlocks) {
  TImage image{Inputs::Random(60000, 41), {}};
  Place(image, 1000, Inputs::Text(4000, 42));
  Place(image, 20001, Inputs::Text(12, 43)); // below the default least plain size
  // A block of optimal mode that differs from the exact one: it decodes, but it is
  // not identical.
  const TByteArray foreign = Inputs::Alphabet(6000, 2, 44);
  ASSERT_NE(Exact(foreign), Optimal(foreign));
  Place(image, 30000, foreign, false);

  TScanOptions options;
  auto found = ScanImage(image.Bytes, options);
  ASSERT_EQ(found.size(), 1u) << Describe(found);
  EXPECT_EQ(found[0].Start, 1000u);

  options.MinPlain = 12;
  found = ScanImage(image.Bytes, options);
  ASSERT_EQ(found.size(), 2u) << Describe(found);
  EXPECT_EQ(found[1].Start, 20001u);

  options.From = 1001;
  options.To = 20002;
  found = ScanImage(image.Bytes, options);
  ASSERT_EQ(found.size(), 1u) << Describe(found);
  EXPECT_EQ(found[0].Start, 20001u);
  options.To = 20001; // the end of the range is not looked at
  EXPECT_TRUE(ScanImage(image.Bytes, options).empty());

  // Every block that decodes: the foreign one too, with a score and a reason.
  TScanOptions all;
  all.All = true;
  found = ScanImage(image.Bytes, all);
  const auto foreignFound = std::find_if(found.begin(), found.end(),
                                         [](const TBlockInfo& b) { return b.Start == 30000; });
  ASSERT_NE(foreignFound, found.end()) << Describe(found);
  EXPECT_FALSE(foreignFound->Identical);
  EXPECT_LT(foreignFound->Score, 100);
  EXPECT_FALSE(foreignFound->Reason.empty());
  EXPECT_EQ(foreignFound->Plain, foreign.size());
  EXPECT_EQ(foreignFound->Crc32, Crc32(foreign));
  const auto exactFound =
      std::find_if(found.begin(), found.end(), [](const TBlockInfo& b) { return b.Start == 1000; });
  ASSERT_NE(exactFound, found.end());
  EXPECT_TRUE(exactFound->Identical);
}

TEST(Verify, IdenticalDifferentAndUndecodable) {
  TByteArray image = Inputs::Random(30000, 51);
  const TByteArray text = Inputs::Text(5000, 52);
  const TByteArray exact = Exact(text);
  std::copy(exact.begin(), exact.end(), image.begin() + 100);
  const TByteArray letters = Inputs::Alphabet(6000, 2, 53);
  const TByteArray optimal = Optimal(letters);
  std::copy(optimal.begin(), optimal.end(), image.begin() + 10001);

  auto same = VerifyBlock(image, 100, std::nullopt);
  ASSERT_EQ(same.Error, TDecodeError::None);
  EXPECT_TRUE(same.Result.Identical);
  EXPECT_EQ(same.Result.BlockSize, exact.size());
  EXPECT_EQ(same.Result.NewSize, exact.size());

  // The optimal block decodes to the same bytes as the exact one it differs from.
  auto other = VerifyBlock(image, 10001, std::nullopt);
  ASSERT_EQ(other.Error, TDecodeError::None);
  EXPECT_FALSE(other.Result.Identical);
  EXPECT_TRUE(other.Result.SamePlain);
  EXPECT_EQ(other.Result.BlockSize, optimal.size());
  EXPECT_EQ(other.Result.NewSize, Exact(letters).size());
  EXPECT_EQ(other.Result.FirstDiff, FirstDifference(optimal, Exact(letters)));
  EXPECT_LT(other.Result.FirstDiff, optimal.size());

  // Plain bytes given: their block against the one in the image.
  TByteArray edited = text;
  edited[4000] ^= 1;
  auto changed = VerifyBlock(image, 100, std::span<const std::uint8_t>(edited));
  EXPECT_FALSE(changed.Result.Identical);
  EXPECT_FALSE(changed.Result.SamePlain);
  auto given = VerifyBlock(image, 100, std::span<const std::uint8_t>(text));
  EXPECT_TRUE(given.Result.Identical);

  EXPECT_NE(VerifyBlock(image, 29999, std::nullopt).Error, TDecodeError::None);
  EXPECT_EQ(VerifyBlock(image, 30000, std::nullopt).Error, TDecodeError::PastSource);
}

} // namespace

namespace {

// The list of everything skips decodes that join a dead one; it must list exactly what
// decoding at every address on its own lists. Long runs of 0xFF (erased flash) decode as
// literals to the image's end from almost every address.
TEST(Scan, ListOfEverythingMatchesDecodingEveryAddress) {
  TByteArray image(24000, 0xFF);
  const TByteArray noise = Inputs::Random(6000, 61);
  std::copy(noise.begin(), noise.end(), image.begin() + 9000);
  const TByteArray text = Inputs::Text(3000, 62);
  const TByteArray block = CompressExactBlock(text);
  std::copy(block.begin(), block.end(), image.begin() + 16001);
  for (std::size_t i = 20000; i < image.size(); i += 2) // a pattern that decodes far
    image[i] = 0x00;

  TScanOptions options;
  options.All = true;
  options.MinPlain = 8;
  options.Threads = 2;
  const auto found = ScanImage(image, options);

  std::string want;
  TByteArray plain;
  TProbeScratch scratch;
  for (std::uint64_t start = 0; start < image.size(); ++start) {
    const TProbeResult r = ProbeBlock(std::span<const std::uint8_t>(image).subspan(start),
                                      options.MaxPlain, plain, true, nullptr, &scratch);
    if ((r.Verdict == TProbeVerdict::Block || r.Verdict == TProbeVerdict::NotExact) &&
        r.Plain >= options.MinPlain)
      want += std::to_string(start) + " " + std::to_string(r.Packed) + " " +
              std::to_string(r.Plain) + "\n";
  }
  std::string got;
  for (const TBlockInfo& b : found)
    got += std::to_string(b.Start) + " " + std::to_string(b.Packed) + " " +
           std::to_string(b.Plain) + "\n";
  EXPECT_EQ(got, want);
  EXPECT_NE(got.find("16001 " + std::to_string(block.size())), std::string::npos);
}

} // namespace
