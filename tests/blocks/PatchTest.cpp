// IPS and BPS writers checked by appliers written from the two formats' definitions
// (PatchAppliers.h), sharing no code with the writers (not even the CRC): each case's patch,
// applied to the old image, must give exactly the new image. The IPS applier stops at the first
// "EOF" it meets, so a record starting at the marker offset makes the case fail.
#include "Patch.h"
#include "PatchAppliers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace {

using namespace TestAppliers;

constexpr std::size_t MarkerOffset = 0x454F46;

TBytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes bytes(size);
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// A byte that surely differs from b.
std::uint8_t Other(std::uint8_t b) {
  return static_cast<std::uint8_t>(b ^ 0x5A);
}

struct TCase {
  std::string Name;
  std::function<std::pair<TBytes, TBytes>()> Make; // old image, new image
};

std::vector<TCase> Cases() {
  return {
      {"Empty",
       [] {
         return std::pair{TBytes{}, TBytes{}};
       }},
      {"Identical",
       [] {
         return std::pair{Random(5000, 1), Random(5000, 1)};
       }},
      {"OneByte",
       [] {
         auto a = Random(5000, 2), b = a;
         b[1234] = Other(b[1234]);
         return std::pair{a, b};
       }},
      {"FirstAndLastByte",
       [] {
         auto a = Random(5000, 3), b = a;
         b.front() = Other(b.front());
         b.back() = Other(b.back());
         return std::pair{a, b};
       }},
      {"ByteAtMarkerOffset",
       [] {
         auto a = Random(MarkerOffset + 10, 4), b = a;
         b[MarkerOffset] = Other(b[MarkerOffset]);
         return std::pair{a, b};
       }},
      {"RunAtMarkerOffset",
       [] {
         auto a = Random(MarkerOffset + 300, 5), b = a;
         std::fill_n(b.begin() + MarkerOffset, 200, 0xEE);
         b[MarkerOffset - 1] = 0x11; // the byte before differs from the run
         return std::pair{a, b};
       }},
      {"LastByteAtMarkerOffset",
       [] {
         auto a = Random(MarkerOffset + 1, 6), b = a;
         b[MarkerOffset] = Other(b[MarkerOffset]);
         return std::pair{a, b};
       }},
      {"RecordSplitOnMarkerOffset",
       [] {
         // A changed stretch whose second 65,535-byte piece would start at the marker.
         auto a = Random(MarkerOffset + 200000, 7), b = Random(MarkerOffset + 200000, 8);
         std::copy_n(a.begin(), MarkerOffset - 0xFFFF, b.begin());
         b[MarkerOffset - 0xFFFF] = Other(a[MarkerOffset - 0xFFFF]);
         std::copy(a.begin() + MarkerOffset + 150000, a.end(), b.begin() + MarkerOffset + 150000);
         return std::pair{a, b};
       }},
      {"LongChangedStretch",
       [] {
         auto a = Random(300000, 9), b = a;
         const auto other = Random(200000, 10);
         std::copy(other.begin(), other.end(), b.begin() + 30000);
         return std::pair{a, b};
       }},
      {"LongRun",
       [] {
         const auto a = Random(300000, 11);
         TBytes b(a.begin(), a.begin() + 1000);
         b.resize(201000, 0x00);
         b.insert(b.end(), a.begin() + 201000, a.end());
         return std::pair{a, b};
       }},
      {"Longer",
       [] {
         auto a = Random(5000, 12), b = Random(9000, 13);
         std::copy(a.begin(), a.end(), b.begin());
         std::fill(b.end() - 100, b.end(), 0); // zero tail still has to be written
         return std::pair{a, b};
       }},
      {"LongerFromEmpty",
       [] {
         return std::pair{TBytes{}, Random(70000, 14)};
       }},
      {"Shorter",
       [] {
         auto a = Random(9000, 15), b = a;
         b.resize(5000);
         b[10] = Other(b[10]);
         return std::pair{a, b};
       }},
      {"ShorterToEmpty",
       [] {
         return std::pair{Random(100, 16), TBytes{}};
       }},
      {"ScatteredEdits",
       [] {
         auto a = Random(200000, 17), b = a;
         std::mt19937 rng(18);
         for (int i = 0; i < 300; ++i) {
           const std::size_t at = rng() % (b.size() - 40), length = 1 + rng() % 40;
           for (std::size_t k = 0; k < length; ++k)
             b[at + k] = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
         }
         return std::pair{a, b};
       }},
      {"MovedAndRepeated",
       [] {
         // Insertions shift the old bytes; a repeated stretch invites copies.
         auto a = Random(100000, 19);
         TBytes b(a.begin(), a.begin() + 40000);
         const auto inserted = Random(300, 20);
         b.insert(b.end(), inserted.begin(), inserted.end());
         b.insert(b.end(), a.begin() + 40000, a.end());
         b.insert(b.end(), b.begin() + 1000, b.begin() + 5000);
         return std::pair{a, b};
       }},
  };
}

class TPatchTest : public ::testing::TestWithParam<TPatchKind> {};

TEST_P(TPatchTest, AppliesToTheNewImage) {
  const TPatchKind kind = GetParam();
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const auto [oldImage, newImage] = c.Make();
    const TPatchResult patch = MakePatch(kind, oldImage, newImage);
    ASSERT_TRUE(patch.Ok()) << patch.Error;
    const TApplied applied =
        kind == TPatchKind::Ips ? ApplyIps(oldImage, patch.Bytes) : ApplyBps(oldImage, patch.Bytes);
    ASSERT_EQ(applied.Error, "");
    EXPECT_TRUE(applied.Image == newImage)
        << "sizes " << applied.Image.size() << " and " << newImage.size();
    // The applier of blocks/ that checks a patch before it is handed on agrees.
    const TPatchResult own = ApplyPatch(kind, oldImage, patch.Bytes);
    ASSERT_EQ(own.Error, "");
    EXPECT_TRUE(own.Bytes == newImage);
  }
}

TEST_P(TPatchTest, ManySmallRandomPairs) {
  // Two-letter alphabets make runs, short gaps and equal stretches at every place,
  // including both ends, and sizes change both ways.
  const TPatchKind kind = GetParam();
  std::mt19937 rng(77);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    TBytes a(rng() % 200);
    for (auto& x : a)
      x = static_cast<std::uint8_t>(rng() % 2);
    TBytes b = a;
    b.resize(rng() % 3 == 0 ? rng() % 250 : a.size(), 0);
    const int edits = static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const std::size_t at = rng() % b.size();
      const std::size_t length = std::min<std::size_t>(1 + rng() % 30, b.size() - at);
      for (std::size_t k = 0; k < length; ++k)
        b[at + k] = static_cast<std::uint8_t>(rng() % 2 + 1);
    }
    const TPatchResult patch = MakePatch(kind, a, b);
    ASSERT_TRUE(patch.Ok()) << patch.Error;
    const TApplied applied =
        kind == TPatchKind::Ips ? ApplyIps(a, patch.Bytes) : ApplyBps(a, patch.Bytes);
    ASSERT_EQ(applied.Error, "");
    ASSERT_EQ(applied.Image, b);
    ASSERT_EQ(ApplyPatch(kind, a, patch.Bytes).Bytes, b);
  }
}

TEST_P(TPatchTest, SmallForSmallChanges) {
  const TPatchKind kind = GetParam();
  auto a = Random(1 << 20, 30), b = a;
  b[500000] = Other(b[500000]);
  std::fill_n(b.begin() + 700000, 4000, 0x42);
  const TPatchResult patch = MakePatch(kind, a, b);
  ASSERT_TRUE(patch.Ok()) << patch.Error;
  EXPECT_LT(patch.Bytes.size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TPatchTest, ::testing::Values(TPatchKind::Ips, TPatchKind::Bps),
                         [](const auto& info) { return std::string(PatchKindName(info.param)); });

TEST(IpsPatch, ReachesSixteenMiBAndNoFurther) {
  TBytes a(IpsMaxImage, 0x00), b = a;
  b.back() = 0x01; // the last offset a record can name
  const TPatchResult fits = MakeIpsPatch(a, b);
  ASSERT_TRUE(fits.Ok()) << fits.Error;
  EXPECT_TRUE(ApplyIps(a, fits.Bytes).Image == b);

  b.push_back(0x02);
  const TPatchResult larger = MakeIpsPatch(a, b);
  EXPECT_FALSE(larger.Ok());
  EXPECT_TRUE(larger.Bytes.empty());
  EXPECT_NE(larger.Error.find("16 MiB"), std::string::npos) << larger.Error;

  // Shortening to 16 MiB needs a truncation length that three bytes cannot hold.
  const TPatchResult shorter = MakeIpsPatch(b, a);
  EXPECT_FALSE(shorter.Ok());
  EXPECT_TRUE(shorter.Bytes.empty());

  // BPS has no such limit.
  const TPatchResult bps = MakeBpsPatch(a, b);
  ASSERT_TRUE(bps.Ok()) << bps.Error;
  EXPECT_TRUE(ApplyBps(a, bps.Bytes).Image == b);
}

TEST(BpsPatch, HeaderNumbersAndFooterChecksums) {
  // Sizes at the edges of one, two and three number bytes; each value has one encoding.
  struct TSizes {
    std::size_t Old, New;
    TBytes Header;
  };
  const TSizes table[] = {
      {0, 127, {0x80, 0xFF, 0x80}},
      {128, 16511, {0x00, 0x80, 0x7F, 0xFF, 0x80}},
      {16512, 1, {0x00, 0x00, 0x80, 0x81, 0x80}},
  };
  for (const TSizes& t : table) {
    const auto a = Random(t.Old, 40), b = Random(t.New, 41);
    const TPatchResult patch = MakeBpsPatch(a, b);
    ASSERT_TRUE(patch.Ok()) << patch.Error;
    const TBytes& p = patch.Bytes;
    ASSERT_GT(p.size(), 4 + t.Header.size() + 12);
    EXPECT_TRUE(std::equal(t.Header.begin(), t.Header.end(), p.begin() + 4));
    auto little = [&](std::size_t at) {
      return std::uint32_t{p[at]} | std::uint32_t{p[at + 1]} << 8 | std::uint32_t{p[at + 2]} << 16 |
             std::uint32_t{p[at + 3]} << 24;
    };
    const std::size_t footer = p.size() - 12;
    EXPECT_EQ(little(footer), TestCrc(a));
    EXPECT_EQ(little(footer + 4), TestCrc(b));
    EXPECT_EQ(little(footer + 8), TestCrc(std::span(p).first(footer + 8)));
  }
}

TEST(BpsPatch, DamageAndWrongSourceAreDetected) {
  auto a = Random(3000, 50), b = a;
  std::fill_n(b.begin() + 100, 50, 0x33);
  b[2000] = Other(b[2000]);
  b.insert(b.end(), a.begin() + 10, a.begin() + 500);
  const TPatchResult patch = MakeBpsPatch(a, b);
  ASSERT_TRUE(patch.Ok()) << patch.Error;
  ASSERT_EQ(ApplyBps(a, patch.Bytes).Error, "");

  for (std::size_t at = 0; at < patch.Bytes.size(); ++at) {
    TBytes damaged = patch.Bytes;
    damaged[at] ^= 0x04;
    EXPECT_NE(ApplyBps(a, damaged).Error, "") << "byte " << at;
  }
  auto wrongSource = a;
  wrongSource[5] = Other(wrongSource[5]);
  EXPECT_EQ(ApplyBps(wrongSource, patch.Bytes).Error, "source CRC differs");
}

// The applier of blocks/ takes untrusted patches: damage, a cut anywhere and a wrong source
// end in an error, never in a read or write outside an array (the sanitizer run shows it).
TEST(ApplyPatch, RefusesDamagedCutAndForeignPatches) {
  auto a = Random(3000, 51), b = a;
  std::fill_n(b.begin() + 100, 50, 0x33);
  b[2000] = Other(b[2000]);
  b.insert(b.end(), a.begin() + 10, a.begin() + 500);
  for (const TPatchKind kind : {TPatchKind::Ips, TPatchKind::Bps}) {
    SCOPED_TRACE(std::string(PatchKindName(kind)));
    const TPatchResult patch = MakePatch(kind, a, b);
    ASSERT_TRUE(patch.Ok()) << patch.Error;
    ASSERT_EQ(ApplyPatch(kind, a, patch.Bytes).Bytes, b);
    for (std::size_t cut = 0; cut < patch.Bytes.size(); ++cut) {
      const TPatchResult r = ApplyPatch(kind, a, std::span(patch.Bytes).first(cut));
      EXPECT_FALSE(r.Ok()) << "cut at " << cut;
      EXPECT_TRUE(r.Bytes.empty());
    }
    for (std::size_t at = 0; at < patch.Bytes.size(); ++at) {
      TBytes damaged = patch.Bytes;
      damaged[at] ^= 0x04;
      const TPatchResult r = ApplyPatch(kind, a, damaged);
      // BPS checks itself; a damaged IPS patch is refused or makes another image.
      EXPECT_TRUE(!r.Ok() || (kind == TPatchKind::Ips && r.Bytes != b)) << "byte " << at;
    }
    EXPECT_NE(
        ApplyPatch(kind == TPatchKind::Ips ? TPatchKind::Bps : TPatchKind::Ips, a, patch.Bytes)
            .Error,
        "");
  }
  auto wrongSource = a;
  wrongSource[5] = Other(wrongSource[5]);
  EXPECT_EQ(ApplyPatch(TPatchKind::Bps, wrongSource, MakeBpsPatch(a, b).Bytes).Error,
            "the BPS patch was made for another image");
}

TEST(BpsPatch, CopiesWhatMovedAndRuns) {
  // Old bytes shifted by an insertion, a repeat of earlier new bytes and a run: only the
  // inserted bytes need to travel in the patch.
  const auto a = Random(100000, 60);
  const auto inserted = Random(300, 61);
  TBytes b(a.begin(), a.begin() + 40000);
  b.insert(b.end(), inserted.begin(), inserted.end());
  b.insert(b.end(), a.begin() + 40000, a.end());
  b.insert(b.end(), b.begin() + 1000, b.begin() + 5000);
  b.resize(b.size() + 5000, 0x07);
  const TPatchResult patch = MakeBpsPatch(a, b);
  ASSERT_TRUE(patch.Ok()) << patch.Error;
  EXPECT_EQ(ApplyBps(a, patch.Bytes).Image, b);
  EXPECT_LT(patch.Bytes.size(), inserted.size() + 64);
}

TEST(PatchKind, ChosenByFileNameEnding) {
  struct TName {
    const char* Name;
    std::optional<TPatchKind> Kind;
  };
  const TName table[] = {
      {"out.ips", TPatchKind::Ips}, {"dir/OUT.IPS", TPatchKind::Ips},
      {"a.b.Bps", TPatchKind::Bps}, {"game.bps", TPatchKind::Bps},
      {"game.ups", std::nullopt},   {"game.ips.txt", std::nullopt},
      {"ips", std::nullopt},        {"", std::nullopt},
  };
  for (const TName& t : table) {
    const TPatchKindResult result = PatchKindFromName(t.Name);
    EXPECT_EQ(result.Ok(), t.Kind.has_value()) << t.Name;
    if (t.Kind) {
      EXPECT_EQ(result.Kind, *t.Kind) << t.Name;
    } else {
      EXPECT_NE(result.Error.find(".ips"), std::string::npos) << t.Name;
    }
  }
}

} // namespace
