// Putting plain bytes back into an image as a block, with the fit checked first.
//
// The room at the start address is the packed length of the block there now, or what
// the caller gives. The exact block is written when it fits, else the smallest block
// (optimal mode) when that fits, else nothing, and the shortfall is reported. The new
// image keeps the old one's size and every byte outside the room; the rest of the room
// keeps its old bytes unless a pad byte is given. Before the result is handed back, the
// block is decoded from the new image and compared with the plain bytes.
//
// A room is written only when no other identical block starts inside it (as a scan finds
// it there), unless the caller allows it: a block hidden inside a longer one, or a room
// given too large, would be wiped without a word.
//
// A block that no longer fits its old place can move: it goes to a new address with a
// room the caller gives, the named pointers are rewritten to hold the new address plus a
// base, and the old block's room can be blanked with a fill byte. Every check (addresses,
// rooms and pointer places inside the image, pointers that hold the old address, no
// pointer inside a room that is written) is made before the first byte changes, so a
// refused insert hands back no image at all.
//
// A build puts back every block of a manifest whose plain bytes changed, one insert each,
// into one new image; a block that does not fit fails the whole build.
//
// Nothing here reads or writes a file; the image is the caller's bytes.
#pragma once

#include "Manifest.h"
#include "Pointers.h"
#include "Scan.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

enum class TInsertMode { Exact, Optimal };

// The block for plain bytes within at most `most` bytes: the exact block when it fits,
// else the smallest. Fits is false when neither does; Block then holds the smallest.
struct TFitResult {
  TByteArray Block;
  TInsertMode Mode = TInsertMode::Exact;
  bool Fits = false;
};
TFitResult FitBlock(std::span<const std::uint8_t> plain, std::uint64_t most);

struct TInsertOptions {
  std::uint64_t Start = 0;           // the block's address now
  std::optional<std::uint64_t> Room; // default: the packed length of the block at Start
  std::optional<std::uint8_t> Pad;   // fills the room after the new block
  std::uint64_t MaxPlain = 1u << 30; // for decoding the old block

  // A move: the block goes to MoveTo instead, into a room that must be given.
  std::optional<std::uint64_t> MoveTo;
  std::vector<TPointerPlace> Pointers; // each must hold Start + Base; gets MoveTo + Base
  std::uint64_t Base = 0;
  std::optional<std::uint8_t> Fill; // blanks the old block's room
  // The old block's room for the fill; default: the packed length of the block at Start.
  std::optional<std::uint64_t> OldRoom;

  // Write the room (and the filled old room) even when another identical block starts
  // inside it, as a scan finds it there; without it that is refused, naming the block.
  bool OverwriteBlocks = false;
};

struct TInsertResult {
  std::string Error;        // empty: done
  bool NoFit = false;       // the error is a shortfall: Needed > Room
  std::uint64_t Needed = 0; // the smallest block's size (when it does not fit)
  std::uint64_t Room = 0;   // the room where the block is written
  TInsertMode Mode = TInsertMode::Exact;
  TBlockInfo Block;               // the block written (Start is where it went)
  std::uint64_t OldRoom = 0;      // a move with a fill: the old room blanked
  std::uint64_t PointerValue = 0; // a move: what the pointers now hold
  TByteArray Image;               // the new image
};

TInsertResult InsertBlock(std::span<const std::uint8_t> image, std::span<const std::uint8_t> plain,
                          const TInsertOptions& options);

// True when the block at start in image has the given packed length and decodes to plain:
// the check made on a new image before it counts as done.
bool BlockReadsBack(std::span<const std::uint8_t> image, std::uint64_t start,
                    std::span<const std::uint8_t> plain, std::uint64_t packed);

// "exact" or "optimal".
const char* InsertModeName(TInsertMode mode);

// n with a comma between groups of three digits: 7,012.
std::string GroupedDigits(std::uint64_t n);
// The shortfall in one line: "needs 7,012 bytes, <limit> 6,435: 577 short", where limit is
// for example "room is" or "the most allowed is".
std::string ShortfallText(std::uint64_t needed, const std::string& limit, std::uint64_t most);

// One block of a build: what the manifest says and the plain bytes its file holds now.
// A block whose file is missing is left as it is: not checked, not written, and no
// obstacle to the rooms of other blocks.
struct TBuildInput {
  TManifestBlock Entry;
  TByteArray Plain;
  bool Missing = false;
};

enum class TBuildState { Unchanged, Replaced, Short, Missing };

struct TBuildRow {
  std::uint64_t Start = 0;
  std::uint64_t Room = 0;
  std::uint64_t OldPacked = 0;
  std::uint64_t NewPacked = 0; // the block written, or the smallest when Short
  TInsertMode Mode = TInsertMode::Exact;
  TBuildState State = TBuildState::Unchanged;
  std::string Shortfall; // when Short: the insert's message
  TBlockInfo Block;      // when Replaced: the block written
};

struct TBuildResult {
  std::string Error;          // the image or manifest is wrong (nothing is built)
  bool ImageMismatch = false; // the error is the image's size or crc32
  std::vector<TBuildRow> Rows;
  std::size_t ShortCount = 0; // blocks that do not fit: then Image is empty
  std::size_t Replaced = 0;
  TByteArray Image; // the new image when every block fits
};

// Checks that image is the one the manifest describes (size and crc32) and that each
// block decodes there as recorded; then inserts each block whose plain bytes' crc32
// differs from the manifest's, into its manifest room or else its old packed length, with
// the rest of the room filled with pad when given. Rows come in the manifest's order.
// Unless overwriteBlocks, a block whose room overlaps another block of the manifest, or
// holds the start of another identical block as a scan finds it, may not change; with
// it, a block written over another changed block fails the build all the same.
TBuildResult BuildImage(std::span<const std::uint8_t> image, const TImageFacts& facts,
                        const std::vector<TBuildInput>& blocks, std::uint64_t maxPlain = 1u << 30,
                        std::optional<std::uint8_t> pad = std::nullopt,
                        bool overwriteBlocks = false);

// The first identical block other than one at `except` that a scan finds starting inside
// [at, at + room) (blocks of at most maxPlain plain bytes), or nothing.
std::optional<TBlockInfo> BlockInsideRoom(std::span<const std::uint8_t> image, std::uint64_t at,
                                          std::uint64_t room, std::uint64_t except,
                                          std::uint64_t maxPlain);

// "unchanged", "replaced", "N bytes short" or "no file: left as it is".
std::string BuildStateText(const TBuildRow& row);
