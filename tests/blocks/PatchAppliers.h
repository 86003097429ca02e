// Appliers of IPS and BPS patches written from the two formats' definitions, sharing no
// code with the writers in blocks/ (not even the CRC), for tests that check a patch by
// applying it. Each returns the new image, or an error text when the patch is bad.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace TestAppliers {

using TBytes = std::vector<std::uint8_t>;

// Bitwise CRC-32 (reflected, polynomial 0xEDB88320).
inline std::uint32_t TestCrc(std::span<const std::uint8_t> bytes) {
  // Starting with all bits set and inverting at the end are both part of this CRC; for no bytes at
  // all they cancel out and give 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct TApplied {
  TBytes Image;
  std::string Error; // empty when the patch applied
};

// Works on a copy of the source and applies the records in order, so a later record overwrites an
// earlier one where they overlap.
inline TApplied ApplyIps(std::span<const std::uint8_t> source,
                         std::span<const std::uint8_t> patch) {
  TApplied out;
  out.Image.assign(source.begin(), source.end());
  std::size_t pos = 0;
  // Reads n bytes, highest first, and moves pos only when all of them are there. pos never passes
  // the patch's end, so the subtraction cannot wrap.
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
    // The end mark sits where an offset would, so it is tested before a size is read.
    if (*offset == 0x454F46) break; // "EOF"
    const auto size = take(2);
    if (!size) return {{}, "record size cut short"};
    // Size 0 marks a run: a two-byte count and then the one byte to repeat.
    if (*size == 0) {
      const auto count = take(2);
      const auto value = take(1);
      if (!count || !value) return {{}, "run record cut short"};
      if (*count == 0) return {{}, "empty run record"};
      // A record may reach past the end; the image grows to fit it, and a gap before the record is
      // filled with zeros.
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
  // Exactly three bytes after the end mark are the length to cut the image to. It may only shorten
  // the image, and any other number of bytes left over is an error.
  if (patch.size() - pos == 3) {
    const auto length = take(3);
    if (*length > out.Image.size()) return {{}, "truncation longer than the image"};
    out.Image.resize(*length);
  } else if (pos != patch.size()) {
    return {{}, "bytes after EOF"};
  }
  return out;
}

inline TApplied ApplyBps(std::span<const std::uint8_t> source,
                         std::span<const std::uint8_t> patch) {
  // The least a patch can have: 4 bytes of header, three numbers of at least one byte, and three
  // CRCs of 4 bytes. This also keeps the subtraction below from wrapping.
  if (patch.size() < 4 + 3 + 12 || !std::equal(patch.begin(), patch.begin() + 4, "BPS1"))
    return {{}, "no BPS1 header"};
  const std::size_t actionsEnd = patch.size() - 12;
  std::size_t pos = 4;
  bool bad = false;
  // Seven bits per byte, lowest first, with the high bit on the last byte. Each further byte also
  // adds its shift, so no value has two spellings: $80 is 0, and $00 $80 is 128, not 0 again.
  auto number = [&]() -> std::uint64_t {
    std::uint64_t data = 0, shift = 1;
    for (;;) {
      // Stops at the CRCs and after nine bytes, before the shift can overflow 64 bits. The 0
      // returned then means nothing; callers have to check bad.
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
  // The target size is limited to 32 MiB before memory is taken for it. The metadata is compared
  // with what is left, so a huge size cannot overflow pos.
  if (targetSize > (std::uint64_t{1} << 25) || metadataSize > actionsEnd - pos)
    return {{}, "bad sizes"};
  pos += metadataSize;
  if (little(actionsEnd) != TestCrc(source)) return {{}, "source CRC differs"};

  TBytes target(targetSize);
  std::uint64_t out = 0, sourceRelative = 0, targetRelative = 0;
  while (pos < actionsEnd) {
    const std::uint64_t data = number();
    if (bad) return {{}, "action cut short"};
    // The low two bits choose the action and the rest is the length less one: 13 is action 1 with
    // length 4.
    const std::uint64_t action = data & 3, length = (data >> 2) + 1;
    if (length > targetSize - out) return {{}, "action past the target end"};
    switch (action) {
    case 0: // SourceRead
      // This action has no offset: it reads the source at the same position that the target has
      // reached.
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
      // Each kind of copy keeps its own position, which carries over from one copy to the next, so
      // it has to be changed in place through the reference.
      std::uint64_t& relative = action == 2 ? sourceRelative : targetRelative;
      const std::uint64_t distance = offset >> 1;
      // The low bit is the sign and the rest the distance: 7 moves back by 3, 6 forward by 3. A
      // move too far forward is caught by the checks in the loop.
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
          // The limit grows with i, so a copy may read bytes it has just written. Starting at out
          // - 1, it repeats the last byte; copying in one piece would break this.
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
  // The last CRC covers the whole patch except its own four bytes, so it includes the two CRCs
  // before it.
  if (little(actionsEnd + 8) != TestCrc(patch.first(actionsEnd + 8)))
    return {{}, "patch CRC differs"};
  return {std::move(target), {}};
}

} // namespace TestAppliers
