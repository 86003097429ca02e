// CRC-32 through zlib, fed in pieces that fit its 32-bit length argument.
#include "Checksum.h"

#include <zlib.h>

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  uLong c = crc;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto piece = static_cast<uInt>(left < (1u << 30) ? left : (1u << 30));
    c = crc32(c, p, piece);
    p += piece;
    left -= piece;
  }
  return static_cast<std::uint32_t>(c);
}
