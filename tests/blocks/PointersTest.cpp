// Pointer formats: byte order and width of each, the finder against a reading at every
// offset, refused writes that leave the image as it was, and the typed list of places.
#include "Pointers.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using TBytes = std::vector<std::uint8_t>;

TEST(Pointers, NamesParseBack) {
  for (const TPointerFormat format : PointerFormats) {
    EXPECT_EQ(ParsePointerFormat(PointerFormatName(format)), format);
  }
  // Parsing ignores letter case but trims nothing: one trailing space is enough to refuse a name,
  // and a refusal is nullopt, not a default format.
  EXPECT_EQ(ParsePointerFormat("BE24"), TPointerFormat::Be24);
  EXPECT_EQ(ParsePointerFormat("le8"), std::nullopt);
  EXPECT_EQ(ParsePointerFormat("le16 "), std::nullopt);
  EXPECT_EQ(ParsePointerFormat(""), std::nullopt);
}

// The same value goes through the little- and big-endian format of each width, and no byte repeats
// within a value, so a swapped order or a wrong width changes the stored bytes.
TEST(Pointers, WriteStoresBytesInOrderAndReadsBack) {
  struct TCase {
    TPointerFormat Format;
    std::uint64_t Value;
    TBytes Stored;
  };
  const TCase table[] = {
      {TPointerFormat::Le16, 0xBEEF, {0xEF, 0xBE}},
      {TPointerFormat::Le24, 0x123456, {0x56, 0x34, 0x12}},
      {TPointerFormat::Le32, 0x89ABCDEF, {0xEF, 0xCD, 0xAB, 0x89}},
      {TPointerFormat::Be16, 0xBEEF, {0xBE, 0xEF}},
      {TPointerFormat::Be24, 0x123456, {0x12, 0x34, 0x56}},
      {TPointerFormat::Be32, 0x89ABCDEF, {0x89, 0xAB, 0xCD, 0xEF}},
  };
  for (const TCase& c : table) {
    SCOPED_TRACE(std::string(PointerFormatName(c.Format)));
    ASSERT_EQ(PointerWidth(c.Format), c.Stored.size());
    // Two bytes give 0xFFFF. The one being shifted is 64 bits wide because four-byte formats shift
    // it by 32.
    EXPECT_EQ(PointerMaxValue(c.Format), (std::uint64_t{1} << (8 * c.Stored.size())) - 1);
    // At the very end of the image, the last place a pointer fits.
    TBytes image(10, 0x77);
    // A three-byte pointer lands at 7 and fills 7 to 9; the 0x77 filler before it reveals a stray
    // write.
    const std::size_t offset = image.size() - c.Stored.size();
    EXPECT_EQ(WritePointer(image, offset, c.Format, c.Value), "");
    TBytes expected(10, 0x77);
    std::copy(c.Stored.begin(), c.Stored.end(), expected.begin() + offset);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(ReadPointer(image, offset, c.Format), c.Value);

    // Membership is enough here; the whole list and its order are compared in
    // FindListsExactlyThePlacesHoldingTheValue.
    const auto places = FindPointers(image, c.Value);
    EXPECT_NE(std::find(places.begin(), places.end(), TPointerPlace{offset, c.Format}),
              places.end());
  }
}

TEST(Pointers, RefusedWritesLeaveTheImage) {
  for (const TPointerFormat format : PointerFormats) {
    SCOPED_TRACE(std::string(PointerFormatName(format)));
    const TBytes original(8, 0x55);
    TBytes image = original;
    const std::size_t width = PointerWidth(format);
    // For two bytes in eight these are 7, 8, 108 and two huge offsets. At 7 one byte would still
    // fit, so a partial write would show. SIZE_MAX + 2 wraps to 1, so a bounds check that adds the
    // width to the offset would let it through.
    const std::size_t badOffsets[] = {image.size() - width + 1, image.size(), image.size() + 100,
                                      SIZE_MAX, SIZE_MAX - 1};
    for (const std::size_t offset : badOffsets) {
      EXPECT_NE(WritePointer(image, offset, format, 1), "") << offset;
      EXPECT_EQ(ReadPointer(image, offset, format), std::nullopt) << offset;
    }
    // For le16 this is 0x10000, whose low two bytes are zero: storing it cut short would overwrite
    // the 0x55 filler.
    EXPECT_NE(WritePointer(image, 0, format, PointerMaxValue(format) + 1), "");
    EXPECT_NE(WritePointer(image, 0, format, UINT64_MAX), "");
    // One comparison covers every refused write above, so it has to precede the accepted write,
    // which changes the image. That write shows the maximum itself is allowed.
    EXPECT_EQ(image, original);
    EXPECT_EQ(WritePointer(image, 0, format, PointerMaxValue(format)), "");
    EXPECT_EQ(ReadPointer(image, 0, format), PointerMaxValue(format));
  }
  TBytes empty;
  EXPECT_NE(WritePointer(empty, 0, TPointerFormat::Le16, 0), "");
}

TEST(Pointers, FindListsExactlyThePlacesHoldingTheValue) {
  // Few byte values, so that values recur by chance in several formats.
  std::mt19937 rng(7);
  TBytes image(3000);
  for (auto& b : image)
    b = static_cast<std::uint8_t>(rng() % 3);
  // With image bytes of 0 to 2, 0x0102 can also match wider formats through leading zeros, while
  // 0x1FFFF needs 0xFF bytes and must give an empty list.
  const std::uint64_t values[] = {0x0102, 0x010200, 0x00020100, 0, 0x1FFFF};
  for (const std::uint64_t value : values) {
    SCOPED_TRACE(value);
    std::vector<TPointerPlace> expected;
    // Where a format no longer fits, ReadPointer gives nullopt, which equals no value, not even 0,
    // so the loop may run to the last byte. The nesting also fixes the expected order: by offset,
    // then as in PointerFormats.
    for (std::size_t offset = 0; offset < image.size(); ++offset)
      for (const TPointerFormat format : PointerFormats)
        if (ReadPointer(image, offset, format) == value) expected.push_back({offset, format});
    EXPECT_EQ(FindPointers(image, value), expected);
  }
  // A value wider than every format is nowhere.
  EXPECT_TRUE(FindPointers(image, 0x100000000).empty());
  EXPECT_TRUE(FindPointers({}, 0).empty());
}

TEST(Pointers, ParsePlaces) {
  // Without a prefix an offset is decimal, so 30 is thirty, not 0x30. Places stay in typed order,
  // with offset 0 last.
  const auto parsed = ParsePointerPlaces("0x10:le16,$1F:BE32,30:le24,0X0:be16");
  ASSERT_TRUE(parsed.Ok()) << parsed.Error;
  const std::vector<TPointerPlace> expected = {{0x10, TPointerFormat::Le16},
                                               {0x1F, TPointerFormat::Be32},
                                               {30, TPointerFormat::Le24},
                                               {0, TPointerFormat::Be16}};
  EXPECT_EQ(parsed.Places, expected);

  const char* bad[] = {"",         "10",        "10:",          ":le16",
                       "10:le8",   "zz:le16",   "10:le16,",     ",10:le16",
                       "$:le16",   "0x:le16",   "-1:le16",      "1 0:le16",
                       "12a:le16", "$12g:le16", "10:le16:be16", "99999999999999999999:le16"};
  // One bad entry refuses the whole text: "10:le16," starts with a valid place, yet no place is
  // returned. The last text has an offset too large for 64 bits.
  for (const char* text : bad) {
    const auto result = ParsePointerPlaces(text);
    EXPECT_FALSE(result.Ok()) << text;
    EXPECT_TRUE(result.Places.empty()) << text;
  }
}

} // namespace

namespace {

TEST(Pointers, WidestKeepsOnePlacePerPointer) {
  // $8001 as le32 at 4 (also le24 and le16 there), as be32 at 12 (also be24 at 13 and
  // be16 at 14), and as le16 alone at 20.
  std::vector<std::uint8_t> image(24, 0xEE);
  const std::uint8_t le32[] = {0x01, 0x80, 0x00, 0x00};
  const std::uint8_t be32[] = {0x00, 0x00, 0x80, 0x01};
  std::copy(std::begin(le32), std::end(le32), image.begin() + 4);
  std::copy(std::begin(be32), std::end(be32), image.begin() + 12);
  // The 0xEE filler behind these two bytes keeps them le16 alone: read as le24 they give 0xEE8001.
  image[20] = 0x01;
  image[21] = 0x80;
  // Seven places go in and three come out. Narrower little-endian readings share the start of the
  // wide one, while big-endian ones start later and share its end at 15, so comparing starts alone
  // would not merge them.
  const auto widest = WidestPointers(FindPointers(image, 0x8001));
  const std::vector<TPointerPlace> want = {
      {4, TPointerFormat::Le32}, {12, TPointerFormat::Be32}, {20, TPointerFormat::Le16}};
  EXPECT_EQ(widest, want);
}

} // namespace
