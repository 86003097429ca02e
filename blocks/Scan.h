// Finding and checking packed blocks inside a larger file (an image).
//
// A block has no header, so any offset may start one. The scan decodes at every
// offset and keeps the blocks that decode without error to enough plain bytes and
// whose plain bytes compress again to exactly the same bytes ("identical"): the
// encoder is exact, so that is close to a perfect signature. Decoding at every offset
// and compressing every survivor would be slow, because junk often decodes for
// hundreds of bytes; so the scan decodes with a probe that also checks, token by
// token, properties every block of the exact encoder has (Probe.cpp), and drops an
// offset at the first one that fails. Only blocks that pass every check are compressed
// again.
//
// Nothing here reads or writes a file; the image is the caller's bytes.
#pragma once

#include "LZSS.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// One block found in an image. End is the address of the last byte the decoder
// fetched (it fetches bytes in pairs, so for a block of odd length it is the byte
// behind it), as `ruvo decompress` reports it.
struct TBlockInfo {
  std::uint64_t Start = 0;
  std::uint64_t End = 0;
  std::uint64_t Packed = 0; // the block's exact length in bytes
  std::uint64_t Plain = 0;  // plain bytes it decodes to
  bool Identical = false;   // its plain bytes compress again to exactly its bytes
  std::uint32_t Crc32 = 0;  // of the plain bytes
  // For a block that is not identical: how much of it looks like the exact encoder's
  // work (0..99, the share of tokens before the first property it breaks) and why not.
  int Score = 100;
  std::string Reason;
  // Not identical, but the smallest block of its plain bytes (optimal mode), as an insert
  // or a build writes it when the exact block does not fit.
  bool Smallest = false;
  // The starts of the other identical blocks found that share bytes with this one (for
  // an identical block; in order). Either may be the real one: see ScanImage.
  std::vector<std::uint64_t> Overlaps;
};

// The most threads a scan runs: twice the cores (at least 4), and never more than 64. The
// work is all computing, so more threads than cores only take memory (each keeps its own
// probe state and stack).
unsigned MostScanThreads();

struct TScanOptions {
  std::uint64_t From = 0;            // first start address looked at
  std::uint64_t To = UINT64_MAX;     // start addresses below this (cut to the image's size)
  std::uint64_t MinPlain = 16;       // fewer plain bytes: not listed
  std::uint64_t MaxPlain = 1u << 30; // more plain bytes: not a block here
  bool All = false;                  // also blocks that decode but are not identical
  unsigned Threads = 0;              // 0: one per core; at most MostScanThreads
  // Called often (after each piece of start addresses) from the calling thread with
  // the start addresses done so far and in all; may be empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> Progress;
};

// Every block that starts in [From, To), in order of start address. Without All, only
// identical blocks; with All, every block that decodes without error, identical or not.
// Identical blocks that share bytes are all listed, each with the others' starts in
// Overlaps: the tail of a block can decode, in step with it, as a shorter identical
// block, and the tail of another encoder's block with the exact block right behind it
// can decode as one longer identical block; the bytes cannot tell which is real.
// Threads that cannot start leave the work to those that did; an exception in any
// thread (std::bad_alloc) ends the scan and is thrown here, after every thread ended.
std::vector<TBlockInfo> ScanImage(std::span<const std::uint8_t> image, const TScanOptions& options);

// A scan that hands over what it found as it goes and can be stopped: ScanImage over
// consecutive windows of Window start addresses. After each window, Found (when set) gets
// the list so far, as ScanImage gives it for the start addresses up to the window's end,
// and how many of the start addresses are done; options.Progress reports within windows.
// Stop is looked at before each window: once set, the scan ends and returns the list so
// far. Both callbacks run on the calling thread.
struct TScanSteps {
  std::uint64_t Window = 1u << 17;
  const std::atomic<bool>* Stop = nullptr;
  std::function<void(const std::vector<TBlockInfo>& found, std::uint64_t done, std::uint64_t total)>
      Found;
};
std::vector<TBlockInfo> ScanImageInSteps(std::span<const std::uint8_t> image,
                                         const TScanOptions& options, const TScanSteps& steps);

// What the probe found at one offset (for tests and for explaining a block).
enum class TProbeVerdict {
  Block,       // decodes to its end marker and keeps every property checked
  DecodeError, // the decode stops with an error
  TooLarge,    // more plain bytes than allowed
  NotExact,    // decodes, but breaks a property of the exact encoder
};

struct TProbeResult {
  TProbeVerdict Verdict = TProbeVerdict::DecodeError;
  std::uint64_t Packed = 0;     // bytes used, when the end marker was reached
  std::uint64_t Plain = 0;      // plain bytes produced
  std::uint64_t Tokens = 0;     // tokens decoded (up to the stop)
  std::uint64_t GoodTokens = 0; // tokens before the first property broken
  const char* Broken = "";      // the first property broken, in words
};

// Decodes that ran into the end of the image (or past the plain bytes allowed), by the
// decoder's state at a flag byte. The tokens read from a state depend on the source and
// the code bits held, not on the plain bytes; so a later decode that reaches a state
// with at least as many plain bytes made also ends without an end marker (no
// back-reference that reached far enough before can reach too far now). Scanning start
// addresses from the end down meets such states often: it stops junk that decodes to
// the end of the image, such as a long run of 0xFF bytes read as literals, after one
// flag byte instead of at the image's end.
class TProbeMemo {
public:
  struct TKey {
    std::uintptr_t Where; // the flag byte's address
    std::uint32_t Bits;   // the code bits held (window and reserve)
    std::uint32_t Count;  // how many
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    std::size_t operator()(const TKey& k) const {
      return std::hash<std::uint64_t>()(k.Where * 0x9E3779B97F4A7C15ull ^ k.Bits ^
                                        (std::uint64_t(k.Count) << 40));
    }
  };
  // True when a decode from this state with `plain` bytes made cannot reach an end.
  bool Dead(const TKey& key, std::uint64_t plain) const {
    const auto it = Least.find(key);
    return it != Least.end() && it->second <= plain;
  }
  void Remember(const TKey& key, std::uint64_t plain) {
    if (Least.size() >= MostStates) Least.clear();
    auto [it, added] = Least.try_emplace(key, plain);
    if (!added) it->second = std::min(it->second, plain);
  }

private:
  static constexpr std::size_t MostStates = 1u << 20;
  std::unordered_map<TKey, std::uint64_t, THash> Least;
};

// The probe's working tables (about 768 KiB), kept by whoever probes many start
// addresses in a row, one per thread: making them anew costs more than most probes.
// They belong to the caller rather than to the thread, so that a thread's end frees
// nothing behind the runtime's back (where thread-local objects are emulated, MinGW-w64
// frees their storage at a thread's end before their destructors run).
class TProbeScratch {
public:
  TProbeScratch();
  ~TProbeScratch();
  TProbeScratch(const TProbeScratch&) = delete;
  TProbeScratch& operator=(const TProbeScratch&) = delete;
  struct TTables;
  TTables& Tables() { return *Own; }

private:
  std::unique_ptr<TTables> Own;
};

// Decodes the block at source[0] (at most maxPlain plain bytes) and checks it against
// the exact encoder's properties. With keepGoing, decoding goes on to the end marker
// after a property is broken (to tell a foreign encoder's block from junk). The plain
// bytes are left in `plain` (its first Plain bytes; the vector may be larger).
// With a memo, the states of a decode that ends without an end marker are remembered,
// and a decode that reaches a dead state stops there (as a DecodeError). Without a
// scratch, the probe makes its tables for this one call.
TProbeResult ProbeBlock(std::span<const std::uint8_t> source, std::uint64_t maxPlain,
                        TByteArray& plain, bool keepGoing = false, TProbeMemo* memo = nullptr,
                        TProbeScratch* scratch = nullptr);

// The outcome of compressing plain bytes again and comparing with a block in an image.
struct TVerifyResult {
  bool Identical = false;
  std::uint64_t BlockSize = 0; // the block in the image
  std::uint64_t NewSize = 0;   // the block compressed again
  std::uint64_t FirstDiff = 0; // first differing offset from the start (when not identical)
  bool SamePlain = false;      // both decode to the same plain bytes
  bool Smallest = false;       // not identical, but the smallest block of the plain bytes
};

// Decodes the block at `start` (a decode error is returned as its error and nothing
// else is set), compresses `plain` (the block's own plain bytes when empty) in exact
// mode and compares the result with the block's bytes; when they differ, also in
// optimal mode (a block an insert wrote there).
struct TVerifyOutcome {
  TDecodeError Error = TDecodeError::None;
  TVerifyResult Result;
};
TVerifyOutcome VerifyBlock(std::span<const std::uint8_t> image, std::uint64_t start,
                           const std::optional<std::span<const std::uint8_t>>& plain,
                           std::uint64_t maxPlain = 1u << 30);

// The block at `start` in an image, decoded (at most maxPlain plain bytes) and checked:
// Error says why none decodes there; otherwise Info describes it (identical, else
// whether it is the smallest block of its plain bytes, else a score and the reason) and
// Plain holds its plain bytes.
struct TBlockAt {
  TDecodeError Error = TDecodeError::None;
  TBlockInfo Info;
  TByteArray Plain;
};
TBlockAt ReadBlockAt(std::span<const std::uint8_t> image, std::uint64_t start,
                     std::uint64_t maxPlain = 1u << 30);

// The run of one repeated byte at `from` in an image (Length 0 at its end): room that a
// longer block could take, when it is fill.
struct TFillRun {
  std::uint8_t Byte = 0;
  std::uint64_t Length = 0;
};
TFillRun FillRunAt(std::span<const std::uint8_t> image, std::uint64_t from);

// Compresses plain in exact mode into a block of its own.
TByteArray CompressExactBlock(std::span<const std::uint8_t> plain);
// Compresses plain in optimal mode (the smallest block) into a block of its own.
TByteArray CompressOptimalBlock(std::span<const std::uint8_t> plain);

// Whether block is exactly the smallest block (optimal mode) of plain.
bool IsSmallestBlock(std::span<const std::uint8_t> block, std::span<const std::uint8_t> plain);

// The first offset where a and b differ, or the shorter length when one is a prefix
// of the other (equal when they are the same).
std::uint64_t FirstDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
