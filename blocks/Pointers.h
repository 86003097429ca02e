// Pointers to blocks: the places in an image that hold a block's address, stored as a
// 16-, 24- or 32-bit number in little- or big-endian byte order.
//
// The finder compares the value's bytes at every offset, once per format, so a value is
// found in every format whose width it fits. The writer checks the place and the value
// before it touches a byte: a pointer is written whole or not at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class TPointerFormat { Le16, Le24, Le32, Be16, Be24, Be32 };

inline constexpr std::array<TPointerFormat, 6> PointerFormats = {
    TPointerFormat::Le16, TPointerFormat::Le24, TPointerFormat::Le32,
    TPointerFormat::Be16, TPointerFormat::Be24, TPointerFormat::Be32};

// "le16", "le24", "le32", "be16", "be24", "be32".
std::string_view PointerFormatName(TPointerFormat format);
// The format named by text (one of the names above, in any case), or nothing.
std::optional<TPointerFormat> ParsePointerFormat(std::string_view text);
// Bytes a pointer of the format takes: 2, 3 or 4.
std::size_t PointerWidth(TPointerFormat format);
// The largest value a pointer of the format holds.
std::uint64_t PointerMaxValue(TPointerFormat format);

struct TPointerPlace {
  std::size_t Offset = 0;
  TPointerFormat Format = TPointerFormat::Le16;
  bool operator==(const TPointerPlace&) const = default;
};

// Every place in image that holds value, ordered by offset and then by the order of
// PointerFormats. Formats too narrow for the value are left out.
std::vector<TPointerPlace> FindPointers(std::span<const std::uint8_t> image, std::uint64_t value);

// The value stored at offset in the format, or nothing when it reaches past the image.
std::optional<std::uint64_t> ReadPointer(std::span<const std::uint8_t> image, std::size_t offset,
                                         TPointerFormat format);

// Stores value at offset in the format. Returns an empty text when written; otherwise the
// error (the place reaches past the image, or the value does not fit the width) and the
// image is unchanged.
std::string WritePointer(std::span<std::uint8_t> image, std::size_t offset, TPointerFormat format,
                         std::uint64_t value);

// Pointer places as people type them: items "OFFSET:FORMAT" separated by commas, offsets in
// decimal, "$hex" or "0xhex". On error, Places is empty and Error says which item is wrong.
struct TPointerPlacesResult {
  std::vector<TPointerPlace> Places;
  std::string Error;
  bool Ok() const { return Error.empty(); }
};
TPointerPlacesResult ParsePointerPlaces(std::string_view text);

// The places of FindPointers without those whose bytes lie inside another place's: a
// 32-bit pointer that holds a small value also holds it as 24 and 16 bits (at the same
// offset little-endian, further on big-endian); only the widest is kept.
std::vector<TPointerPlace> WidestPointers(const std::vector<TPointerPlace>& places);
