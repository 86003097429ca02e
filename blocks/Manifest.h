// The JSON faces of block work: the list a scan prints and the manifest that `ruvo
// extract` writes beside the plain files (and that a rebuild reads back).
//
// Keys are stable, since scripts consume them:
//   block:    start, end, packed, plain (integers), identical (boolean), crc32 (integer,
//             of the plain bytes); mode ("exact" for an identical block, "optimal" for
//             the smallest block of its plain bytes, none for a block of neither kind);
//             for a block that is neither also score (0..99) and reason (text); in a
//             manifest also file (relative to the folder) and room (bytes a new block may
//             take at start: the packed length it was extracted with, or what a person
//             or a move gave; older manifests may lack it).
//             An identical block that shares bytes with other identical blocks also has
//             overlaps (their starts).
//   scan:     {"image": {"path", "size", "crc32"}, "blocks": [block...]}; a path that is
//             not UTF-8 is shown with U+FFFD for its stray bytes, and also given
//             exactly as path_hex (its bytes in hexadecimal), which reading takes first
//   manifest: the same, each block with its file; the image's path is relative to the
//             manifest's folder when the image also has "relative_to": "folder" (older
//             manifests: as extract was given it).
#pragma once

#include "Pointers.h"
#include "Scan.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

struct TImageFacts {
  std::string Path; // as given (in a manifest: see PathFromFolder)
  std::uint64_t Size = 0;
  std::uint32_t Crc32 = 0;
};

struct TManifestBlock {
  TBlockInfo Block;
  std::string File;                  // relative to the manifest's folder
  std::optional<std::uint64_t> Room; // the room at Start (absent in older manifests)
};

struct TManifest {
  TImageFacts Image;
  bool PathFromFolder = false; // Image.Path is relative to the manifest's folder
  std::vector<TManifestBlock> Blocks;
};

// The room a block of a manifest may take: its room, else its packed length.
inline std::uint64_t RoomOf(const TManifestBlock& entry) {
  return entry.Room.value_or(entry.Block.Packed);
}

// Brings a manifest up to date after its image was rewritten: the image's facts, and the
// entry at `index` now holds `written`. The room the entry had stays its room (an entry
// without one keeps the packed length it was extracted with as its room), unless `room`
// gives a new one (a move).
void UpdateManifest(TManifest& manifest, std::span<const std::uint8_t> image, std::size_t index,
                    const TBlockInfo& written, std::optional<std::uint64_t> room = std::nullopt);

// Scan results as JSON text (indented, with a final newline).
std::string ScanJson(const TImageFacts& image, const std::vector<TBlockInfo>& blocks);

// One block as `ruvo info --json` shows it: the block's keys, then `fill` (`byte`,
// `length`), `pointer` (the address looked for) and `pointers` (`offset`, `format`).
std::string BlockInfoJson(const TBlockInfo& block, const TFillRun& fill, std::uint64_t pointer,
                          const std::vector<TPointerPlace>& places);

// A manifest as JSON text, and back. ReadManifest returns nothing and sets error when
// the text is no manifest (bad JSON, a key missing or of the wrong kind, a file name
// that leaves the folder).
std::string ManifestJson(const TManifest& manifest);
std::optional<TManifest> ReadManifest(const std::string& text, std::string& error);

// The name of a block's plain file: its start as 8 upper-case hexadecimal digits
// (more when the address needs them) and ".bin".
std::string BlockFileName(std::uint64_t start);
