// The block browser's listings, tiles and image map (see Preview.h).
#include "Preview.h"

#include <algorithm>
#include <cstdio>

namespace {

// Control codes, DEL (0x7F) and bytes from 0x80 up fail, so the text built from this stays plain
// ASCII whatever the block holds.
bool Printable(std::uint8_t b) {
  return b >= 0x20 && b < 0x7F;
}

} // namespace

std::string HexListing(std::span<const std::uint8_t> bytes, std::size_t maxLines) {
  std::string text;
  // Rounded up, so a short last row counts: 17 bytes make 2 lines, no bytes make none.
  const std::size_t lines = (bytes.size() + 15) / 16;
  for (std::size_t line = 0; line < lines && line < maxLines; ++line) {
    char piece[24];
    std::snprintf(piece, sizeof piece, "%08zX ", line * 16);
    text += piece;
    const auto row = bytes.subspan(line * 16, std::min<std::size_t>(16, bytes.size() - line * 16));
    // Runs over all 16 places rather than the row's bytes: each missing one leaves three blanks,
    // which keeps the text column lined up on a short last row.
    for (std::size_t i = 0; i < 16; ++i) {
      if (i == 8) text += ' ';
      if (i < row.size()) {
        std::snprintf(piece, sizeof piece, " %02X", row[i]);
        text += piece;
      } else {
        text += "   ";
      }
    }
    text += "  ";
    for (const std::uint8_t b : row)
      text += Printable(b) ? static_cast<char>(b) : '.';
    text += '\n';
  }
  // For 100 bytes and maxLines 2, lines is 7 and the note says 68. The test also keeps the
  // subtraction from dropping below zero.
  if (lines > maxLines)
    text += "... " + std::to_string(bytes.size() - maxLines * 16) + " more bytes\n";
  return text;
}

std::string PlainText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t b : bytes)
    text += Printable(b) || b == '\n' || b == '\t' ? static_cast<char>(b) : '.';
  return text;
}

TGreyPicture DrawTiles(std::span<const std::uint8_t> bytes, const TTileFormat& format) {
  TGreyPicture picture;
  const int bits = format.Bits;
  // Returning here also keeps zero out of the divisions by tileBytes, across and most below.
  if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || format.Across < 1) return picture;
  const std::size_t tileBytes = 8 * static_cast<std::size_t>(bits);
  const std::size_t tiles = (bytes.size() + tileBytes - 1) / tileBytes;
  const std::size_t across = static_cast<std::size_t>(format.Across);
  const std::size_t rows = (tiles + across - 1) / across;
  picture.Width = format.Across * 8;
  picture.Height = static_cast<int>(rows * 8);
  // Places right of the last tile in the bottom row are not drawn, so they keep this shade, that
  // of value 0.
  picture.Pixels.assign(static_cast<std::size_t>(picture.Width) * picture.Height,
                        format.Inverted ? 255 : 0);
  const unsigned most = (1u << bits) - 1;
  // Lets the loops treat a tile cut short like a whole one; a plain index would read beyond the
  // span there.
  auto byteAt = [&](std::size_t at) -> unsigned { return at < bytes.size() ? bytes[at] : 0; };
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    const std::size_t base = tile * tileBytes;
    const std::size_t left = (tile % across) * 8, top = (tile / across) * 8;
    for (std::size_t y = 0; y < 8; ++y)
      for (std::size_t x = 0; x < 8; ++x) {
        unsigned value = 0;
        if (format.Planar) {
          for (int plane = 0; plane < bits; ++plane)
            value |= ((byteAt(base + static_cast<std::size_t>(plane) * 8 + y) >> (7 - x)) & 1u)
                     << plane;
        } else {
          // At 2 bits, pixel x = 5 of row 0 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 =
          // 4. As bits divides 8, no pixel straddles two bytes.
          const std::size_t bit = (y * 8 + x) * static_cast<std::size_t>(bits);
          const unsigned b = byteAt(base + bit / 8);
          value = (b >> (8 - bits - bit % 8)) & most;
        }
        unsigned grey = value * 255 / most;
        if (format.Inverted) grey = 255 - grey;
        picture.Pixels[(top + y) * static_cast<std::size_t>(picture.Width) + left + x] =
            static_cast<std::uint8_t>(grey);
      }
  }
  return picture;
}

std::uint64_t MapAddress(std::uint64_t imageSize, int column, int width) {
  if (width <= 0 || column <= 0) return 0;
  // Worked in floating point because imageSize * column could overflow 64 bits.
  const std::uint64_t at = static_cast<std::uint64_t>(static_cast<long double>(imageSize) * column /
                                                      static_cast<long double>(width));
  // A column at or past the width gives the last byte, not an address beyond the image.
  return std::min(at, imageSize == 0 ? 0 : imageSize - 1);
}

std::vector<TMapMark> MapStrip(const TBlockBrowser& model,
                               const std::vector<std::uint64_t>& selectedStarts, int width) {
  std::vector<TMapMark> strip(static_cast<std::size_t>(std::max(width, 0)), TMapMark::None);
  const std::uint64_t size = model.Image().size();
  if (size == 0 || width <= 0) return strip;
  // Columns [first, last] that the bytes [from, to) touch.
  auto mark = [&](std::uint64_t from, std::uint64_t to, TMapMark what) {
    if (to <= from) return;
    const auto column = [&](std::uint64_t at) {
      return static_cast<std::size_t>(static_cast<long double>(at) * width /
                                      static_cast<long double>(size));
    };
    // The end is exclusive, so the last column is that of byte to - 1: with 1000 bytes on 100
    // columns, [10, 20) marks column 1 alone.
    const std::size_t first = column(from), last = std::min(column(to - 1), strip.size() - 1);
    // The greater mark wins, which rests on the order of TMapMark's values; the order of the rows
    // then does not matter.
    for (std::size_t c = first; c <= last; ++c)
      strip[c] = std::max(strip[c], what);
  };
  for (std::size_t i = 0; i < model.RowCount(); ++i) {
    const TRow& row = model.Row(i);
    const std::uint64_t end = row.Block.Start + row.Block.Packed;
    if (row.FillAfter.Length >= 16) mark(end, end + row.FillAfter.Length, TMapMark::Fill);
    // Selection goes by start address and is asked before Edited, so a block that is both shows as
    // Selected.
    const bool selected = std::find(selectedStarts.begin(), selectedStarts.end(),
                                    row.Block.Start) != selectedStarts.end();
    mark(row.Block.Start, end,
         selected     ? TMapMark::Selected
         : row.Edited ? TMapMark::Edited
                      : TMapMark::Block);
  }
  return strip;
}
