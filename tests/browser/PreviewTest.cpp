// The block browser's listings, tiles and image map, on small bytes whose pictures are
// worked out by hand.
#include "Preview.h"
#include "Recent.h"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds 40 consecutive byte values from 0x3E, which is ">", up to 0x65, so that both the hex
// columns and the text column can be read off by counting.
TEST(Preview, HexListingAndText) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 40; ++i)
    bytes.push_back(static_cast<std::uint8_t>(0x3E + i));
  // 18 bytes make one full row of 16 and a row of two, whose hex part is padded so the text column
  // still lines up.
  EXPECT_EQ(HexListing(std::span(bytes).first(18), 10),
            "00000000  3E 3F 40 41 42 43 44 45  46 47 48 49 4A 4B 4C 4D  >?@ABCDEFGHIJKLM\n"
            "00000010  4E 4F                                             NO\n");
  // Two rows show 32 of the 40 bytes, which leaves 8 for the closing line. Without that line rfind
  // gives npos and substr throws.
  EXPECT_EQ(HexListing(bytes, 2).substr(HexListing(bytes, 2).rfind("...")), "... 8 more bytes\n");
  EXPECT_EQ(HexListing({}, 5), "");
  const std::uint8_t text[] = {'a', '\n', 0x00, 0x7F, 'z', '\t', 0xC3};
  EXPECT_EQ(PlainText(text), "a\n..z\t.");
}

TEST(Preview, TilesInEveryDepthAndLayout) {
  // Grey is the pixel value stretched to 0..255: times 255 at 1 bit, 85 at 2 bits, 17 at 4 bits.
  // In the planar case plane 0 is the low bit, so pixel 2, set in 0xF0 but clear in 0xCC, is 1 and
  // gives 85.
  struct TCase {
    const char* Name;
    TTileFormat Format;
    std::vector<std::uint8_t> Bytes;
    std::vector<std::uint8_t> FirstRow; // the first tile's top row of pixels
  } cases[] = {
      {"1 bit", {1, false, 1}, {0xA0}, {255, 0, 255, 0, 0, 0, 0, 0}},
      {"1 bit inverted", {1, false, 1, true}, {0xA0}, {0, 255, 0, 255, 255, 255, 255, 255}},
      {"2 bits linear", {2, false, 1}, {0x1B, 0xC0}, {0, 85, 170, 255, 255, 0, 0, 0}},
      // plane 0 row 0 is byte 0, plane 1 row 0 is byte 8
      {"2 bits planar",
       {2, true, 1},
       {0xF0, 0, 0, 0, 0, 0, 0, 0, 0xCC},
       {255, 255, 85, 85, 170, 170, 0, 0}},
      {"4 bits linear", {4, false, 1}, {0x1F, 0x80}, {17, 255, 136, 0, 0, 0, 0, 0}},
      {"8 bits linear", {8, false, 1}, {0, 255, 128}, {0, 255, 128, 0, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TGreyPicture p = DrawTiles(c.Bytes, c.Format);
    ASSERT_EQ(p.Width, 8);
    ASSERT_EQ(p.Height, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(p.Pixels.begin(), p.Pixels.begin() + 8), c.FirstRow);
  }
  // Tiles side by side, then the next row of tiles; the last tile's missing bytes are 0.
  std::vector<std::uint8_t> three(8 * 2 + 1, 0);
  // At 1 bit a tile takes 8 bytes, so byte 16 begins the third tile, and with two tiles across it
  // lands at pixel row 8, column 0.
  three[16] = 0x80; // the third tile's first pixel
  const TGreyPicture p = DrawTiles(three, {1, false, 2});
  EXPECT_EQ(p.Width, 16);
  EXPECT_EQ(p.Height, 16);
  EXPECT_EQ(p.Pixels[8 * 16], 255);
  // An unsupported depth or zero tiles across gives an empty picture.
  EXPECT_TRUE(DrawTiles(three, {3, false, 2}).Pixels.empty());
  EXPECT_TRUE(DrawTiles(three, {4, false, 0}).Pixels.empty());
}

TEST(Preview, MapAddressSpansTheImage) {
  EXPECT_EQ(MapAddress(1000, 0, 100), 0u);
  EXPECT_EQ(MapAddress(1000, 50, 100), 500u);
  // Column 100 is one past the last, and the address is held to the final byte, 999.
  EXPECT_EQ(MapAddress(1000, 100, 100), 999u);
  EXPECT_EQ(MapAddress(0, 5, 100), 0u);
}

TEST(Recent, NewestFirstOnceAndKept) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("ruvo-recent-" + std::to_string(::getpid())) / "recent.txt")
                               .string();
  {
    TRecentFiles recent(file);
    EXPECT_TRUE(recent.Names().empty());
    // The second "b" moves to the front instead of repeating, and "f" pushes out "a", as the list
    // holds five names.
    for (const char* name : {"a", "b", "c", "b", "d", "e", "f"})
      recent.Add(name);
    EXPECT_EQ(recent.Names(), (std::vector<std::string>{"f", "e", "d", "b", "c"}));
  }
  // A new object on the same path has only the file to read from.
  EXPECT_EQ(TRecentFiles(file).Names(), (std::vector<std::string>{"f", "e", "d", "b", "c"}));
  std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

} // namespace
