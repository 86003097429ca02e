// Pointer formats as a width and a byte order; reads and writes go byte by byte, so the
// host's own byte order never enters.
#include "Pointers.h"

#include <algorithm>
#include <cctype>

namespace {

bool BigEndian(TPointerFormat format) {
  return format == TPointerFormat::Be16 || format == TPointerFormat::Be24 ||
         format == TPointerFormat::Be32;
}

// The byte of value that goes i bytes after the pointer's offset.
std::uint8_t ByteAt(std::uint64_t value, TPointerFormat format, std::size_t i) {
  const std::size_t width = PointerWidth(format);
  // For 0x123456 in three bytes, big-endian shifts by 16, 8, 0 and gives 12 34 56; little-endian
  // shifts by 0, 8, 16 and gives 56 34 12. i must be below width, or the big-endian shift wraps.
  const std::size_t shift = 8 * (BigEndian(format) ? width - 1 - i : i);
  return static_cast<std::uint8_t>(value >> shift);
}

std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The body runs before the test so that zero comes out as "$0" and not as a bare "$".
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "$" + out;
}

// A number as typed: decimal, "$hex" or "0xhex"; whole text, no sign, no overflow.
std::optional<std::uint64_t> ParseNumberText(std::string_view text) {
  unsigned base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches a prefix with no digits after it, such as "$" or "0x", as well as empty text.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Tests before multiplying, since afterwards the wrapped value would look valid. In decimal,
    // 1844674407370955161 may still take a 5, which gives the 64-bit maximum, but not a 6.
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

} // namespace

// These names must stay lower case: ParsePointerFormat lowers its input and compares it with them.
std::string_view PointerFormatName(TPointerFormat format) {
  switch (format) {
  case TPointerFormat::Le16:
    return "le16";
  case TPointerFormat::Le24:
    return "le24";
  case TPointerFormat::Le32:
    return "le32";
  case TPointerFormat::Be16:
    return "be16";
  case TPointerFormat::Be24:
    return "be24";
  case TPointerFormat::Be32:
    return "be32";
  }
  return "?";
}

std::optional<TPointerFormat> ParsePointerFormat(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const TPointerFormat format : PointerFormats)
    if (PointerFormatName(format) == lower) return format;
  return std::nullopt;
}

std::size_t PointerWidth(TPointerFormat format) {
  switch (format) {
  case TPointerFormat::Le16:
  case TPointerFormat::Be16:
    return 2;
  case TPointerFormat::Le24:
  case TPointerFormat::Be24:
    return 3;
  case TPointerFormat::Le32:
  case TPointerFormat::Be32:
    return 4;
  }
  return 4;
}

std::uint64_t PointerMaxValue(TPointerFormat format) {
  // The 64-bit one matters for four-byte formats, where the shift is 32.
  return (std::uint64_t{1} << (8 * PointerWidth(format))) - 1;
}

// Tries each format at each offset, so places may overlap and come out by offset, then in
// PointerFormats order. A small value can match several widths at once: 0x1234 in bytes 34 12 00
// 00 fits le16, le24 and le32. WidestPointers thins such lists.
std::vector<TPointerPlace> FindPointers(std::span<const std::uint8_t> image, std::uint64_t value) {
  std::vector<TPointerPlace> places;
  for (std::size_t offset = 0; offset < image.size(); ++offset) {
    for (const TPointerFormat format : PointerFormats) {
      const std::size_t width = PointerWidth(format);
      // ByteAt drops the bits above the width, so without the first test 0x11234 would match a
      // le16 holding 0x1234.
      if (value > PointerMaxValue(format) || image.size() - offset < width) continue;
      bool match = true;
      for (std::size_t i = 0; i < width && match; ++i)
        match = image[offset + i] == ByteAt(value, format, i);
      if (match) places.push_back({offset, format});
    }
  }
  return places;
}

std::optional<std::uint64_t> ReadPointer(std::span<const std::uint8_t> image, std::size_t offset,
                                         TPointerFormat format) {
  const std::size_t width = PointerWidth(format);
  // The offset is compared first because the subtraction would wrap for an offset past the end. An
  // offset equal to the size leaves zero bytes and fails the second test.
  if (offset > image.size() || image.size() - offset < width) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // The same shift as in ByteAt, so a value written by WritePointer reads back unchanged; change
    // both together.
    const std::size_t shift = 8 * (BigEndian(format) ? width - 1 - i : i);
    value |= std::uint64_t{image[offset + i]} << shift;
  }
  return value;
}

// Returns an empty string on success and an error text otherwise. Both checks come before the
// first byte is stored, so a failed call leaves the image as it was.
std::string WritePointer(std::span<std::uint8_t> image, std::size_t offset, TPointerFormat format,
                         std::uint64_t value) {
  const std::size_t width = PointerWidth(format);
  if (offset > image.size() || image.size() - offset < width)
    return "pointer at " + Hex(offset) + " (" + std::string(PointerFormatName(format)) +
           ") reaches past the image end at " + Hex(image.size());
  if (value > PointerMaxValue(format))
    return "value " + Hex(value) + " does not fit a " + std::string(PointerFormatName(format)) +
           " pointer (largest " + Hex(PointerMaxValue(format)) + ")";
  for (std::size_t i = 0; i < width; ++i)
    image[offset + i] = ByteAt(value, format, i);
  return {};
}

// "$10:le16,32:be24" gives offsets 16 and 32. Spaces are not skipped, and empty text or a trailing
// comma makes an empty item, which is an error.
TPointerPlacesResult ParsePointerPlaces(std::string_view text) {
  TPointerPlacesResult result;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::size_t colon = item.find(':');
    const auto offset =
        colon == std::string_view::npos ? std::nullopt : ParseNumberText(item.substr(0, colon));
    const auto format =
        colon == std::string_view::npos ? std::nullopt : ParsePointerFormat(item.substr(colon + 1));
    // One bad item drops the places already parsed, so a caller gets the whole list or none of it.
    // The SIZE_MAX test matters where size_t is narrower than 64 bits.
    if (!offset || !format || *offset > SIZE_MAX) {
      result.Places.clear();
      result.Error = "bad pointer \"" + std::string(item) +
                     "\": expected OFFSET:FORMAT, FORMAT one of le16, le24, le32, be16, be24, be32";
      return result;
    }
    result.Places.push_back({static_cast<std::size_t>(*offset), *format});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return result;
}

// Drops each place whose bytes lie wholly within a strictly wider one and keeps the rest in order.
// With le16 and le32 both at 4, bytes 4 to 5 lie within 4 to 7, so only le32 stays. Places of
// equal width, or that overlap only in part, are all kept. Each place is compared with the whole
// input, so time grows with the square of its length.
std::vector<TPointerPlace> WidestPointers(const std::vector<TPointerPlace>& places) {
  std::vector<TPointerPlace> widest;
  for (const TPointerPlace& p : places) {
    const std::size_t end = p.Offset + PointerWidth(p.Format);
    const bool inside = std::any_of(places.begin(), places.end(), [&](const TPointerPlace& q) {
      const std::size_t qEnd = q.Offset + PointerWidth(q.Format);
      return PointerWidth(q.Format) > PointerWidth(p.Format) && q.Offset <= p.Offset && end <= qEnd;
    });
    if (!inside) widest.push_back(p);
  }
  return widest;
}
