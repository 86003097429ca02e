// What the block browser shows of a block's plain bytes and of the whole image, as text
// and pixels, with no window: a hex listing, the bytes as text, tiles drawn in grey, and
// the strip that maps the image to scale.
//
// Tiles are 8 by 8 pixels of 1, 2, 4 or 8 bits each. Linear tiles hold each pixel's bits
// together, pixel rows one after the other, the leftmost pixel in the highest bits of a
// byte; planar tiles hold each bit of the pixels in a plane of its own, eight bytes a
// plane (one byte a pixel row, the leftmost pixel in bit 7), plane 0 the lowest bit. A
// pixel's value v of b bits is shown as the grey v * 255 / (2^b - 1), or its inverse.
#pragma once

#include "BlockBrowser.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// 16 bytes a line: the offset, the bytes in hexadecimal and as text ("." for bytes that
// are not printable ASCII). At most maxLines lines, then a line that says how many bytes
// are left out.
std::string HexListing(std::span<const std::uint8_t> bytes, std::size_t maxLines);

// The bytes as text: printable ASCII and line ends as they are, every other byte as ".".
std::string PlainText(std::span<const std::uint8_t> bytes);

struct TTileFormat {
  int Bits = 4;          // bits a pixel: 1, 2, 4 or 8
  bool Planar = false;   // planes of single bits instead of whole pixels
  int Across = 16;       // tiles side by side in a row
  bool Inverted = false; // the highest value black instead of white
};

// Grey pixels, rows top down, one byte each.
struct TGreyPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;
};

// The tiles of bytes in the format; a tile cut short by the end is drawn with zeros. The
// picture is empty when the format is not one of those above.
TGreyPicture DrawTiles(std::span<const std::uint8_t> bytes, const TTileFormat& format);

// What a column of the image map shows, from the least to the most telling.
enum class TMapMark : std::uint8_t { None, Fill, Block, Edited, Selected };

// The image map `width` columns wide: each column covers an equal share of the image and
// shows the most telling mark of the bytes in it (fill runs of at least 16 bytes behind
// blocks, blocks, edited blocks, the blocks that start at the selected addresses).
std::vector<TMapMark> MapStrip(const TBlockBrowser& model,
                               const std::vector<std::uint64_t>& selectedStarts, int width);
// The image address at a column of a map `width` columns wide.
std::uint64_t MapAddress(std::uint64_t imageSize, int column, int width);
