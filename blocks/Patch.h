// Patches from an old image to a new one, in the two formats people share: IPS and BPS.
//
// IPS is a list of records "write these bytes at this 24-bit offset", so it reaches 16 MiB
// and no further. Bytes that differ are gathered into records; short stretches of equal
// bytes between differences are written along when that is cheaper than a new record
// header, long runs of one byte value become run-length records, and every record holds at
// most 65,535 bytes. No record starts at offset 0x454F46, whose three bytes spell the end
// marker: such a record starts one byte earlier instead. A new image shorter than the old
// one gets its length after the end marker, which appliers read as "truncate here".
//
// BPS describes the new image from start to end as a sequence of actions: take the bytes
// at the same place in the old image (SourceRead), take new bytes from the patch
// (TargetRead), copy from elsewhere in the old image (SourceCopy) or from the part of the
// new image already built (TargetCopy, which also covers runs). The writer is greedy: at
// each place it takes the longest of the same-place match and the copies a hash of the
// next eight bytes points to, and falls back to new bytes. The patch closes with the
// CRC-32 of the old image, of the new image and of the patch up to there, so an applier
// can tell a wrong source or a damaged patch.
//
// Nothing here throws: every call reports through its result.
#pragma once

#include "LZSS.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class TPatchKind { Ips, Bps };

// The largest new image an IPS patch can describe: 24-bit offsets.
inline constexpr std::size_t IpsMaxImage = std::size_t{1} << 24;

// Patch bytes, or an error text when no patch could be made (then Bytes is empty).
struct TPatchResult {
  TByteArray Bytes;
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

// An IPS patch that turns oldImage into newImage. Fails when newImage is over IpsMaxImage,
// or when it is shorter than oldImage and its length does not fit the 24-bit truncation.
TPatchResult MakeIpsPatch(std::span<const std::uint8_t> oldImage,
                          std::span<const std::uint8_t> newImage);

// A BPS patch (no metadata) that turns oldImage into newImage. Any sizes.
TPatchResult MakeBpsPatch(std::span<const std::uint8_t> oldImage,
                          std::span<const std::uint8_t> newImage);

// A patch of the given kind.
TPatchResult MakePatch(TPatchKind kind, std::span<const std::uint8_t> oldImage,
                       std::span<const std::uint8_t> newImage);

// The kind a patch file name asks for: ".ips" or ".bps" at its end, in any case.
struct TPatchKindResult {
  TPatchKind Kind = TPatchKind::Ips;
  std::string Error;
  bool Ok() const { return Error.empty(); }
};
TPatchKindResult PatchKindFromName(std::string_view fileName);

// "IPS" or "BPS".
std::string_view PatchKindName(TPatchKind kind);

// The new image that a patch of the given kind makes from oldImage, or the error that
// stops it (then Bytes is empty). Every record and action is checked against the patch's,
// the old image's and the new image's bounds before a byte moves; a BPS patch must name
// oldImage as its source (size and CRC-32) and its new image and itself by their CRC-32.
// An IPS patch may grow the image (the new bytes between are zero) up to IpsMaxImage.
TPatchResult ApplyPatch(TPatchKind kind, std::span<const std::uint8_t> oldImage,
                        std::span<const std::uint8_t> patch);
