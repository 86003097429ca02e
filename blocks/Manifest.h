// The JSON faces of block work: the list a scan prints and the manifest that `ruvo
// extract` writes beside the plain files (and that a rebuild reads back).
//
// Keys are stable, since scripts consume them:
//   block:    start, end, packed, plain (integers), identical (boolean), crc32 (integer,
//             of the plain bytes); for a block that is not identical also score (0..99)
//             and reason (text); in a manifest also file (relative to the folder) and,
//             when a person adds it, room (bytes a new block may take at start).
//   scan:     {"image": {"path", "size", "crc32"}, "blocks": [block...]}; a path that is
//             not UTF-8 is shown with U+FFFD for its stray bytes, and also given
//             exactly as path_hex (its bytes in hexadecimal), which reading takes first
//   manifest: the same, each block with its file.
#pragma once

#include "Pointers.h"
#include "Scan.h"

#include <optional>
#include <string>
#include <vector>

struct TImageFacts {
  std::string Path; // as given
  std::uint64_t Size = 0;
  std::uint32_t Crc32 = 0;
};

struct TManifestBlock {
  TBlockInfo Block;
  std::string File;                  // relative to the manifest's folder
  std::optional<std::uint64_t> Room; // set by a person: the room at Start
};

struct TManifest {
  TImageFacts Image;
  std::vector<TManifestBlock> Blocks;
};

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
