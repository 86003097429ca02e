// Applying IPS and BPS patches to an image in memory, so a patch can be checked before it
// is handed on. Patches are untrusted bytes: every length and offset is read into 64 bits
// and compared with what is left of the patch and of both images as indices, so a damaged
// or hostile patch ends with an error and never reads or writes outside an array.
#include "Checksum.h"
#include "Patch.h"

#include <algorithm>
#include <optional>

namespace {

// Leaves Bytes empty and sets only the error, so a caller that has already built part of an image
// drops it by returning this instead of its own result.
TPatchResult Failed(std::string error) {
  TPatchResult r;
  r.Error = std::move(error);
  return r;
}

// Works on a copy of the old image and applies the records in patch order, so where two records
// overlap the later one wins.
TPatchResult ApplyIps(std::span<const std::uint8_t> oldImage, std::span<const std::uint8_t> patch) {
  static constexpr std::uint8_t Header[] = {'P', 'A', 'T', 'C', 'H'};
  if (patch.size() < 5 || !std::equal(Header, Header + 5, patch.begin()))
    return Failed("not an IPS patch (no PATCH header)");
  std::size_t pos = 5;
  // Reads n bytes, high byte first, so 01 02 03 gives 0x010203. When too few are left it returns
  // nullopt and pos stays put. The subtraction cannot wrap, because pos never passes patch.size().
  auto take = [&](std::size_t n) -> std::optional<std::uint32_t> {
    if (patch.size() - pos < n) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
      v = (v << 8) | patch[pos + i];
    pos += n;
    return v;
  };
  TPatchResult r;
  r.Bytes.assign(oldImage.begin(), oldImage.end());
  // Must run before each write, since fill_n and copy_n do not grow the array. It only ever
  // lengthens the image. A one-byte record at 0xFFFFFF ends at 0x1000000 and is accepted; two
  // bytes there are refused.
  auto reach = [&](std::uint64_t end) {
    if (end > IpsMaxImage) return false;
    if (r.Bytes.size() < end) r.Bytes.resize(static_cast<std::size_t>(end), 0);
    return true;
  };
  for (;;) {
    const auto offset = take(3);
    if (!offset) return Failed("the IPS patch ends inside a record");
    // The marker is looked for only where a record offset is due, so the same three bytes inside
    // record data do not end the patch.
    if (*offset == 0x454F46) break;
    const auto size = take(2);
    if (!size) return Failed("the IPS patch ends inside a record");
    // A length of zero marks a run record: a two-byte count and the one value to repeat follow.
    if (*size == 0) {
      const auto count = take(2);
      const auto value = take(1);
      if (!count || !value) return Failed("the IPS patch ends inside a run record");
      if (!reach(std::uint64_t{*offset} + *count)) return Failed("an IPS record reaches too far");
      std::fill_n(r.Bytes.begin() + *offset, *count, static_cast<std::uint8_t>(*value));
    } else {
      if (patch.size() - pos < *size) return Failed("the IPS patch ends inside a record");
      if (!reach(std::uint64_t{*offset} + *size)) return Failed("an IPS record reaches too far");
      std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(pos), *size,
                  r.Bytes.begin() + *offset);
      pos += *size;
    }
  }
  // Exactly three bytes after the marker are the final length. It may shorten the image or leave
  // it as it is, but not grow it; any other number of leftover bytes is an error.
  if (patch.size() - pos == 3) {
    const std::uint32_t length = *take(3);
    if (length > r.Bytes.size()) return Failed("the IPS truncation lies past the image's end");
    r.Bytes.resize(length);
  } else if (pos != patch.size()) {
    return Failed("bytes follow the IPS end marker");
  }
  return r;
}

// The caller must make sure four bytes exist at `at`. Each byte is widened before its shift,
// because a plain byte would become a signed int and a high top byte would not fit after << 24.
std::uint32_t Little32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

TPatchResult ApplyBps(std::span<const std::uint8_t> oldImage, std::span<const std::uint8_t> patch) {
  static constexpr std::uint8_t Header[] = {'B', 'P', 'S', '1'};
  // The smallest patch is 19 bytes: the four-byte header, three numbers of at least one byte each,
  // and three CRC-32 values. This also keeps the subtraction below from wrapping.
  if (patch.size() < 4 + 3 + 12 || !std::equal(Header, Header + 4, patch.begin()))
    return Failed("not a BPS patch (no BPS1 header)");
  const std::size_t actionsEnd = patch.size() - 12;
  // The last four bytes cover everything before them, the other two CRC-32 values included. The
  // source's lies at actionsEnd and the target's at actionsEnd + 4.
  if (Little32(patch, actionsEnd + 8) != Crc32(patch.first(actionsEnd + 8)))
    return Failed("the BPS patch is damaged (its own CRC-32 differs)");
  std::size_t pos = 4;
  bool cut = false;
  // A number: seven bits a byte, the last byte marked by its top bit, one subtracted
  // after each byte that is not the last.
  auto number = [&]() -> std::uint64_t {
    std::uint64_t data = 0, shift = 1;
    for (;;) {
      // Stops at actionsEnd so that the checksums are never read as numbers, and after nine bytes
      // so that shift cannot overflow. The zero returned then means nothing: callers must test cut
      // before using the result.
      if (pos >= actionsEnd || shift > (std::uint64_t{1} << 56)) {
        cut = true;
        return 0;
      }
      const std::uint8_t x = patch[pos++];
      data += (x & 0x7F) * shift;
      if (x & 0x80) return data;
      shift <<= 7;
      // Adds back what the writer took off. Bytes 00 81 decode as 0, then 128 added here, then 1 *
      // 128, giving 256.
      data += shift;
    }
  };
  const std::uint64_t sourceSize = number();
  const std::uint64_t targetSize = number();
  const std::uint64_t metadataSize = number();
  if (cut) return Failed("the BPS patch ends inside its header");
  if (sourceSize != oldImage.size() || Little32(patch, actionsEnd) != Crc32(oldImage))
    return Failed("the BPS patch was made for another image");
  // Metadata is skipped unread. number() never moves pos past actionsEnd, so the subtraction
  // cannot wrap.
  if (metadataSize > actionsEnd - pos) return Failed("the BPS metadata runs past the patch");
  // Has to come before the allocation below, which takes its size from the patch. The limit also
  // keeps out + length far from overflowing in the loop.
  if (targetSize > (std::uint64_t{1} << 32)) return Failed("the BPS target is too large");
  pos += static_cast<std::size_t>(metadataSize);

  TPatchResult r;
  r.Bytes.assign(static_cast<std::size_t>(targetSize), 0);
  TByteArray& target = r.Bytes;
  std::uint64_t out = 0, sourceRelative = 0, targetRelative = 0;
  while (pos < actionsEnd) {
    const std::uint64_t data = number();
    if (cut) return Failed("the BPS patch ends inside an action");
    // The low two bits pick the action and the rest is the length less one, so no action is empty:
    // data 13 is action 1 with length 4.
    const std::uint64_t action = data & 3, length = (data >> 2) + 1;
    // out never exceeds targetSize, so this subtraction cannot wrap, and passing it covers the
    // target side of every copy below.
    if (length > targetSize - out) return Failed("a BPS action runs past the target's end");
    switch (action) {
    case 0: // the same place in the old image
      if (out + length > oldImage.size()) return Failed("a BPS action reads past the source");
      std::copy_n(oldImage.begin() + static_cast<std::ptrdiff_t>(out), length,
                  target.begin() + static_cast<std::ptrdiff_t>(out));
      break;
    case 1: // new bytes from the patch
      if (length > actionsEnd - pos) return Failed("the BPS patch ends inside an action");
      std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(pos), length,
                  target.begin() + static_cast<std::ptrdiff_t>(out));
      pos += static_cast<std::size_t>(length);
      break;
    default: { // a copy from the old image or from the new image made so far
      const std::uint64_t offset = number();
      if (cut) return Failed("the BPS patch ends inside an action");
      // A reference, so that the moves below last until the next copy of the same kind. The old
      // image and the new one each keep their own position.
      std::uint64_t& relative = action == 2 ? sourceRelative : targetRelative;
      const std::uint64_t distance = offset >> 1;
      // The low bit is the sign: offset 5 moves back 2 and offset 4 moves forward 2.
      if (offset & 1) {
        if (distance > relative) return Failed("a BPS copy starts before the start");
        relative -= distance;
      } else {
        if (distance > UINT64_MAX - relative) return Failed("a BPS copy starts too far");
        relative += distance;
      }
      if (action == 2) {
        if (relative > oldImage.size() || length > oldImage.size() - relative)
          return Failed("a BPS copy reads past the source");
        std::copy_n(oldImage.begin() + static_cast<std::ptrdiff_t>(relative), length,
                    target.begin() + static_cast<std::ptrdiff_t>(out));
      } else {
        // Only the start has to be made already; the length may run past out. With out 1, relative
        // 0 and length 4, the first byte is repeated into places 1 to 4, each step reading what
        // the one before wrote.
        if (relative >= out) return Failed("a BPS copy reads bytes not made yet");
        for (std::uint64_t i = 0; i < length; ++i) // may overlap what it writes: byte by byte
          target[static_cast<std::size_t>(out + i)] =
              target[static_cast<std::size_t>(relative + i)];
      }
      // The next offset of this kind counts from the end of this copy, just as TBpsWriter sets
      // OldRelative and NewRelative.
      relative += length;
    }
    }
    out += length;
  }
  // Without this, a patch with too few actions would leave the zeros from the first assign at the
  // end of the image.
  if (out != targetSize) return Failed("the BPS actions leave the target short");
  if (Little32(patch, actionsEnd + 4) != Crc32(target))
    return Failed("the BPS target's CRC-32 differs");
  return r;
}

} // namespace

// Any kind other than Ips is applied as BPS, the same choice MakePatch makes.
TPatchResult ApplyPatch(TPatchKind kind, std::span<const std::uint8_t> oldImage,
                        std::span<const std::uint8_t> patch) {
  return kind == TPatchKind::Ips ? ApplyIps(oldImage, patch) : ApplyBps(oldImage, patch);
}
