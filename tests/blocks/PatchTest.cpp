// IPS and BPS writers checked by appliers written here from the two formats' definitions,
// sharing no code with the writers (not even the CRC): each case's patch, applied to the old
// image, must give exactly the new image. The IPS applier stops at the first "EOF" it meets,
// so a record starting at the marker offset makes the case fail.
#include "Patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::size_t MarkerOffset = 0x454F46;

// Bitwise CRC-32 (reflected, polynomial 0xEDB88320).
std::uint32_t TestCrc(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct TApplied {
  TBytes Image;
  std::string Error; // empty when the patch applied
};

TApplied ApplyIps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch) {
  TApplied out;
  out.Image.assign(source.begin(), source.end());
  std::size_t pos = 0;
  auto take = [&](std::size_t n) -> std::optional<std::uint32_t> {
    if (patch.size() - pos < n) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
      v = (v << 8) | patch[pos + i];
    pos += n;
    return v;
  };
  if (patch.size() < 5 || !std::equal(patch.begin(), patch.begin() + 5, "PATCH")) {
    out.Error = "no PATCH header";
    return out;
  }
  pos = 5;
  for (;;) {
    const auto offset = take(3);
    if (!offset) return {{}, "record offset cut short"};
    if (*offset == 0x454F46) break; // "EOF"
    const auto size = take(2);
    if (!size) return {{}, "record size cut short"};
    if (*size == 0) {
      const auto count = take(2);
      const auto value = take(1);
      if (!count || !value) return {{}, "run record cut short"};
      if (*count == 0) return {{}, "empty run record"};
      if (out.Image.size() < *offset + *count) out.Image.resize(*offset + *count, 0);
      std::fill_n(out.Image.begin() + *offset, *count, static_cast<std::uint8_t>(*value));
    } else {
      if (patch.size() - pos < *size) return {{}, "record data cut short"};
      if (out.Image.size() < *offset + *size) out.Image.resize(*offset + *size, 0);
      std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(pos), *size,
                  out.Image.begin() + *offset);
      pos += *size;
    }
  }
  if (patch.size() - pos == 3) {
    const auto length = take(3);
    if (*length > out.Image.size()) return {{}, "truncation longer than the image"};
    out.Image.resize(*length);
  } else if (pos != patch.size()) {
    return {{}, "bytes after EOF"};
  }
  return out;
}

TApplied ApplyBps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch) {
  if (patch.size() < 4 + 3 + 12 || !std::equal(patch.begin(), patch.begin() + 4, "BPS1"))
    return {{}, "no BPS1 header"};
  const std::size_t actionsEnd = patch.size() - 12;
  std::size_t pos = 4;
  bool bad = false;
  auto number = [&]() -> std::uint64_t {
    std::uint64_t data = 0, shift = 1;
    for (;;) {
      if (pos >= actionsEnd || shift > (std::uint64_t{1} << 56)) {
        bad = true;
        return 0;
      }
      const std::uint8_t x = patch[pos++];
      data += (x & 0x7F) * shift;
      if (x & 0x80) return data;
      shift <<= 7;
      data += shift;
    }
  };
  auto little = [&](std::size_t at) {
    return std::uint32_t{patch[at]} | std::uint32_t{patch[at + 1]} << 8 |
           std::uint32_t{patch[at + 2]} << 16 | std::uint32_t{patch[at + 3]} << 24;
  };
  const std::uint64_t sourceSize = number();
  const std::uint64_t targetSize = number();
  const std::uint64_t metadataSize = number();
  if (bad || sourceSize != source.size()) return {{}, "source size differs"};
  if (targetSize > (std::uint64_t{1} << 25) || metadataSize > actionsEnd - pos)
    return {{}, "bad sizes"};
  pos += metadataSize;
  if (little(actionsEnd) != TestCrc(source)) return {{}, "source CRC differs"};

  TBytes target(targetSize);
  std::uint64_t out = 0, sourceRelative = 0, targetRelative = 0;
  while (pos < actionsEnd) {
    const std::uint64_t data = number();
    if (bad) return {{}, "action cut short"};
    const std::uint64_t action = data & 3, length = (data >> 2) + 1;
    if (length > targetSize - out) return {{}, "action past the target end"};
    switch (action) {
    case 0: // SourceRead
      if (out + length > source.size()) return {{}, "SourceRead past the source end"};
      for (std::uint64_t i = 0; i < length; ++i)
        target[out + i] = source[out + i];
      break;
    case 1: // TargetRead
      if (length > actionsEnd - pos) return {{}, "TargetRead cut short"};
      for (std::uint64_t i = 0; i < length; ++i)
        target[out + i] = patch[pos++];
      break;
    default: { // SourceCopy, TargetCopy
      const std::uint64_t offset = number();
      if (bad) return {{}, "copy offset cut short"};
      std::uint64_t& relative = action == 2 ? sourceRelative : targetRelative;
      const std::uint64_t distance = offset >> 1;
      if (offset & 1) {
        if (distance > relative) return {{}, "copy before the start"};
        relative -= distance;
      } else {
        relative += distance;
      }
      for (std::uint64_t i = 0; i < length; ++i) {
        if (action == 2) {
          if (relative >= source.size()) return {{}, "SourceCopy past the source end"};
          target[out + i] = source[relative++];
        } else {
          if (relative >= out + i) return {{}, "TargetCopy from unwritten bytes"};
          target[out + i] = target[relative++];
        }
      }
    }
    }
    out += length;
  }
  if (out != targetSize) return {{}, "target not filled"};
  if (little(actionsEnd + 4) != TestCrc(target)) return {{}, "target CRC differs"};
  if (little(actionsEnd + 8) != TestCrc(patch.first(actionsEnd + 8)))
    return {{}, "patch CRC differs"};
  return {std::move(target), {}};
}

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
