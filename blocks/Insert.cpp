// Insert: room, mode, the new image and its read-back (see Insert.h).
#include "Insert.h"

#include "Checksum.h"

#include <algorithm>

namespace {

std::string Hex8(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(value));
  return text;
}

TByteArray OptimalBlock(const TByteArray& plain) {
  TByteArray packed(static_cast<std::size_t>(MaxPackedSize(plain.size())), 0);
  packed.resize(static_cast<std::size_t>(
      TLZ().CompressOptimal(plain, packed, static_cast<std::uint32_t>(plain.size()))));
  return packed;
}

} // namespace

const char* InsertModeName(TInsertMode mode) {
  return mode == TInsertMode::Exact ? "exact" : "optimal";
}

std::string GroupedDigits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

TInsertResult InsertBlock(std::span<const std::uint8_t> image, std::span<const std::uint8_t> plain,
                          const TInsertOptions& options) {
  TInsertResult r;
  const std::uint64_t start = options.Start;
  if (start >= image.size()) {
    r.Error = "start address " + Hex8(start) + " lies beyond the end of the image (" +
              std::to_string(image.size()) + " bytes)";
    return r;
  }
  if (options.Room) {
    r.Room = *options.Room;
    if (r.Room > image.size() - start) {
      r.Error = "the room of " + std::to_string(r.Room) + " bytes at " + Hex8(start) +
                " runs past the end of the image (" + std::to_string(image.size()) + " bytes)";
      return r;
    }
  } else {
    TByteArray old;
    const TDecodeReport report = TLZ().DecompressChecked(
        image.subspan(static_cast<std::size_t>(start)), old, options.MaxPlain);
    if (report.Error != TDecodeError::None) {
      r.Error = "no well-formed packed block at " + Hex8(start) + ": " +
                DecodeErrorText(report.Error) + " (give the room with --room)";
      return r;
    }
    r.Room = report.BlockSize;
  }
  if (MaxPackedSize(plain.size()) > 0x7FFFFFFFu) {
    r.Error = "the plain data is too large to compress (more than 1.8 GiB)";
    return r;
  }

  const TByteArray plainBytes(plain.begin(), plain.end());
  const TByteArray exact = CompressExactBlock(plain);
  TByteArray block = exact;
  r.Mode = TInsertMode::Exact;
  if (block.size() > r.Room) {
    block = OptimalBlock(plainBytes);
    r.Mode = TInsertMode::Optimal;
  }
  if (block.size() > r.Room) {
    r.NoFit = true;
    r.Needed = block.size();
    r.Error = "needs " + GroupedDigits(block.size()) + " bytes, room is " + GroupedDigits(r.Room) +
              ": " + GroupedDigits(block.size() - r.Room) + " short";
    return r;
  }

  r.Image.assign(image.begin(), image.end());
  const auto at = r.Image.begin() + static_cast<std::ptrdiff_t>(start);
  std::copy(block.begin(), block.end(), at);
  if (options.Pad)
    std::fill(at + static_cast<std::ptrdiff_t>(block.size()),
              at + static_cast<std::ptrdiff_t>(r.Room), *options.Pad);

  // Read-back: the block as the new image holds it must give the plain bytes.
  TByteArray back;
  const TDecodeReport report = TLZ().DecompressChecked(
      std::span<const std::uint8_t>(r.Image).subspan(static_cast<std::size_t>(start)), back,
      plain.size());
  if (report.Error != TDecodeError::None || back != plainBytes ||
      report.BlockSize != block.size()) {
    r.Image.clear();
    r.Error = "the new block does not read back as the plain data; please report this";
    return r;
  }
  r.Block.Start = start;
  r.Block.Packed = block.size();
  r.Block.End = start + ((block.size() + 1) & ~std::uint64_t(1)) - 1;
  r.Block.Plain = plain.size();
  r.Block.Identical = block == exact;
  r.Block.Crc32 = Crc32(plain);
  return r;
}
