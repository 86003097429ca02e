// The ruvo library's C++ face: the packed block codec and the work on blocks inside
// images (scan, verify, insert), for programs that link ruvo::ruvo.
//
// A packed block is a run of flag bytes, literal bytes and 16-bit code words with no
// header; it ends at an end marker inside its own codes, so any offset of a file may
// start one. These calls are thin wrappers over the codec and the block work that the
// ruvo programs use; they add no logic of their own and keep the codec's working state
// out of sight.
//
// Rules that hold for every call here:
// - Errors come back in results (a TError), never as exceptions. Only running out of
//   memory throws (std::bad_alloc), as any allocation does.
// - Whatever the input bytes hold, no call reads or writes outside the arrays it is
//   given, and every call ends.
// - Every call may run in several threads at once; the caller's arrays are only read,
//   except the ones a call fills, which it replaces wholesale.
// - Addresses and sizes are byte counts in 64 bits.
#pragma once

#include "ruvo/export.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ruvo {

using TBytes = std::vector<std::uint8_t>;
using TByteView = std::span<const std::uint8_t>;

// Why a call did not do its work.
enum class TError : int {
  None = 0,
  PastSource = 1,  // the block needs a byte beyond the end of the data
  NoRoom = 2,      // the block decodes to more plain bytes than allowed
  BeforeStart = 3, // a back-reference reaches before the start of the plain data
  TooLarge = 4,    // the plain data is too large to compress (over MaxPlainSize())
  OutOfRange = 5,  // a start address or a room lies beyond the end of the image
  NoFit = 6,       // insert: even the smallest block is larger than the room
  Internal = 7,    // a result failed its own check (a fault of the library)
};

// One line saying what an error means ("" for None).
RUVO_API const char* ErrorText(TError error);

// The library's version, "major.minor.patch".
RUVO_API const char* Version();

// The longest packed block that compressing n plain bytes can give:
// n + ceil((n + 1) / 8) + 3 (UINT64_MAX where that does not fit 64 bits). Meaningful for
// every n up to MaxPlainSize().
RUVO_API std::uint64_t MaxPackedSize(std::uint64_t plainSize);

// The most plain bytes one block can be compressed from (the block's length is counted
// in a signed 32-bit number): about 1.8 GiB.
RUVO_API std::uint64_t MaxPlainSize();

// Compresses plain into one packed block and puts it in `packed` (its old contents go).
// Exact mode: the one block this format's encoder writes for the input, byte for byte.
// Returns TooLarge (packed empty) when plain is larger than MaxPlainSize().
RUVO_API TError Compress(TByteView plain, TBytes& packed);

// The smallest block that decodes to plain, using the format's whole reach (lengths up
// to 255, distances up to 4096); never larger than Compress's block, about half as fast.
// For fitting new data into an old block's room. Same contract as Compress.
RUVO_API TError CompressOptimal(TByteView plain, TBytes& packed);

// Where a block lies and what it decodes to. End is the address of the last byte the
// decoder fetched: it fetches bytes in pairs, so for a block of odd length that is the
// byte behind it.
struct TDecodeInfo {
  TError Error = TError::None;
  std::uint64_t Start = 0;
  std::uint64_t End = 0;
  std::uint64_t Packed = 0; // the block's exact length in bytes
  std::uint64_t Plain = 0;  // plain bytes it decodes to
};

// The plain bytes of a block decode to at most this many bytes unless told otherwise.
inline constexpr std::uint64_t DefaultMaxPlain = UINT64_C(0xFFFFFFFF);

// Checked decode of the block that starts at data[start], for bytes from anywhere.
// On success `plain` holds the plain bytes (and nothing else) and the info says where
// the block lies. Errors: OutOfRange when start is not inside data; PastSource,
// BeforeStart, or NoRoom when the block would give more than maxPlain bytes; `plain`
// is then empty and only Error and Start are set.
RUVO_API TDecodeInfo Decompress(TByteView data, std::uint64_t start, TBytes& plain,
                                std::uint64_t maxPlain = DefaultMaxPlain);

// The same decode and the same info and errors, keeping none of the plain bytes: the
// size first, in about 64 KiB of memory whatever the block decodes to.
RUVO_API TDecodeInfo DecodeSize(TByteView data, std::uint64_t start,
                                std::uint64_t maxPlain = DefaultMaxPlain);

// One block found in an image.
struct TBlock {
  std::uint64_t Start = 0;
  std::uint64_t End = 0;    // as in TDecodeInfo
  std::uint64_t Packed = 0; // the block's exact length
  std::uint64_t Plain = 0;  // plain bytes it decodes to
  bool Identical = false;   // its plain bytes compress again to exactly its bytes
  std::uint32_t Crc32 = 0;  // CRC-32 of the plain bytes
  // For a block that is not identical: how much of it looks like this encoder's work
  // (0..99) and why it is not identical. 100 and "" for an identical block.
  int Score = 100;
  std::string Reason;
};

struct TScanOptions {
  std::uint64_t From = 0;              // first start address looked at
  std::uint64_t To = UINT64_MAX;       // start addresses below this (cut to the image)
  std::uint64_t MinPlain = 16;         // blocks with fewer plain bytes are not listed
  std::uint64_t MaxPlain = 1ull << 30; // more plain bytes than this: not a block here
  bool All = false;                    // also blocks that decode but are not identical
  unsigned Threads = 0;                // 0: one per core; at most twice the cores (4..64)
};

// Every block that starts in [From, To), in order of start address. Without All, only
// identical blocks, those that share bytes with another identical block included; with
// All, every block that decodes without error. Takes time in proportion to the range:
// every start address is tried. Threads that cannot start leave the work to the
// others; std::bad_alloc in any thread is thrown here, after all have ended.
RUVO_API std::vector<TBlock> Scan(TByteView image, const TScanOptions& options = {});

// The block at `start`, decoded (at most maxPlain bytes) and checked as a scan checks
// it. Error as for Decompress; on success Block describes it and Plain holds its bytes.
struct TBlockAt {
  TError Error = TError::None;
  TBlock Block;
  TBytes Plain;
};
RUVO_API TBlockAt ReadBlock(TByteView image, std::uint64_t start,
                            std::uint64_t maxPlain = 1ull << 30);

// The identity check: compresses plain (the block's own plain bytes when none is
// given) in exact mode and compares the result with the block at `start`.
struct TVerifyResult {
  TError Error = TError::None; // as for Decompress; then nothing else is set
  bool Identical = false;
  std::uint64_t BlockSize = 0; // the block in the image
  std::uint64_t NewSize = 0;   // the block compressed again
  std::uint64_t FirstDiff = 0; // first differing offset from start (NewSize or
                               // BlockSize when one is the other's beginning)
  bool SamePlain = false;      // the given plain bytes are the block's
};
RUVO_API TVerifyResult Verify(TByteView image, std::uint64_t start,
                              std::optional<TByteView> plain = std::nullopt,
                              std::uint64_t maxPlain = 1ull << 30);

enum class TMode { Exact, Optimal };

struct TInsertOptions {
  std::uint64_t Start = 0;
  std::optional<std::uint64_t> Room; // default: the length of the block at Start now
  std::optional<std::uint8_t> Pad;   // fills the rest of the room after the new block
};

struct TInsertResult {
  TError Error = TError::None;
  std::string Message;      // one line when Error is set
  std::uint64_t Needed = 0; // NoFit: the smallest block's length
  std::uint64_t Room = 0;
  TMode Mode = TMode::Exact; // the block written: exact when it fits, else optimal
  TBlock Block;              // the block written
  TBytes Image;              // the new image (empty on error)
};

// Puts plain back into a copy of image as a block at options.Start. The room is the
// length of the block there now, or options.Room. The exact block is written when it
// fits, else the smallest block when that fits, else nothing (NoFit, with Needed). The
// new image has the old one's size and every byte outside the room; the rest of the room
// keeps its old bytes unless Pad is given. The block is read back from the new image
// and compared with plain before the result is returned. Errors: OutOfRange (start or
// room beyond the image), a decode error of the old block (no room given), TooLarge,
// NoFit.
RUVO_API TInsertResult Insert(TByteView image, TByteView plain, const TInsertOptions& options);

// An address as the ruvo programs print it: "$" and at least eight upper-case
// hexadecimal digits.
RUVO_API std::string Address(std::uint64_t value);

} // namespace ruvo
