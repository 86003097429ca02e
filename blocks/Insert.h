// Putting plain bytes back into an image as a block, with the fit checked first.
//
// The room at the start address is the packed length of the block there now, or what
// the caller gives. The exact block is written when it fits, else the smallest block
// (optimal mode) when that fits, else nothing, and the shortfall is reported. The new
// image keeps the old one's size and every byte outside the room; the rest of the room
// keeps its old bytes unless a pad byte is given. Before the result is handed back, the
// block is decoded from the new image and compared with the plain bytes.
#pragma once

#include "Scan.h"

#include <optional>
#include <span>
#include <string>

enum class TInsertMode { Exact, Optimal };

struct TInsertOptions {
  std::uint64_t Start = 0;
  std::optional<std::uint64_t> Room; // default: the packed length of the block at Start
  std::optional<std::uint8_t> Pad;   // fills the room after the new block
  std::uint64_t MaxPlain = 1u << 30; // for decoding the old block
};

struct TInsertResult {
  std::string Error;        // empty: done
  bool NoFit = false;       // the error is a shortfall: Needed > Room
  std::uint64_t Needed = 0; // the smallest block's size (when it does not fit)
  std::uint64_t Room = 0;
  TInsertMode Mode = TInsertMode::Exact;
  TBlockInfo Block; // the block written
  TByteArray Image; // the new image
};

TInsertResult InsertBlock(std::span<const std::uint8_t> image, std::span<const std::uint8_t> plain,
                          const TInsertOptions& options);

// "exact" or "optimal".
const char* InsertModeName(TInsertMode mode);

// n with a comma between groups of three digits: 7,012.
std::string GroupedDigits(std::uint64_t n);
