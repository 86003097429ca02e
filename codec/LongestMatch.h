// The longest match at the positions the parse searches, and only there.
//
// The parse needs the longest match (nearest of equals) at a minority of positions:
// about one in three on text, one in a hundred on runs and periodic data, where whole
// races step 254 bytes at a time. The binary tree (MatchFinder.h) has to insert every
// position with a full walk, searched or not. Hash chains insert a position with a
// few stores and pay only where a search is made, so this finder keeps chains always
// and searches them, falling back on the tree where the chains get long.
//
// Chains. Every position with at least 8, 4 or 3 bytes left is linked into the chain
// of its next 8, 4 or 3 bytes (hashed; a chain may mix keys, every candidate is
// compared), newest first. The nearest position of each pair of bytes and of each
// byte is kept exactly. A search at p:
// - looks up p's pair: no earlier occurrence in the window means no match of 2 bytes;
// - walks p's 8-byte chain: every position sharing at least 8 bytes with p shares its
//   8-byte key, so the chain holds them all, and walking it from young to old and
//   keeping only strictly longer matches gives the longest, nearest of equals;
// - if none shares 8 bytes, walks the 4-byte chain in the same way (lengths 4 to 7);
// - if none shares 4, the first position of the 3-byte chain that shares 3 bytes is
//   the nearest match, of length 3;
// - if none shares 3, the pair's nearest occurrence is the match, of length 2.
// Chains end at the first position older than the window: links run from young to
// old, and a slot is reused only once its position has left the window.
//
// Tables. Every table holds 16-bit entries, so all of them (about 260 KiB for a window
// of 4095: four hash heads per slot for each chain, measured faster than one or two,
// and the exact table of pairs) stay in the second-level cache. A head holds the low
// 16 bits of its position counted from a base just before the window of the last
// refill (so heads cleared to 0 read as out of the window), read as a distance back
// from the position searched (modulo 65536); a link holds the distance to the next
// older position of its chain as its head read then (a walk stops at the first distance
// past the window, so a far one needs no cap). A head older than 65535 positions would
// read as a near one, so every 61439 positions (for a window of 4095) a sweep marks the heads that
// have left the window as just out of it; between sweeps no head that matters ages
// past 65535. Linking loads the next 8 bytes once and takes every key from them.
//
// The 8-byte chains pay where the 4-byte chains are long (repetitive data, runs) and
// cost more than they save where they are short (most text), since every position is
// linked into them. So they are kept epoch by epoch: left when the searches of an epoch
// walk few positions (and no run was passed in a step), taken up again when the 4-byte
// chains alone walk many; taking them up links the window's positions into them first
// (and sets those positions' runs, which only their walks read and which linking leaves
// alone meanwhile), so the answers never depend on it.
//
// Runs. Inside a run of one byte every position has the same 8-byte key, so the
// 8-byte chain of a run holds all its positions, one after another. When both p and
// a candidate start with 8 bytes of that byte, the lengths along the rest of the
// candidate's run follow from the two run lengths, so the walk looks at no more than
// two positions of the run and goes on below its start (kept per slot). Long runs
// of padding, common in images and firmware, cost a step each rather than a step per
// byte.
//
// Guard. On some data (a short key repeated all over the window with short matches
// behind it, as in short stretches of "abcabc..." between random bytes) a chain holds
// hundreds of positions within the window and every search walks them all. The
// finder works in epochs of a fixed number of positions and counts the chain
// positions visited per plain byte; above a threshold the next epoch searches the
// tree instead, which is then filled with the window (Window insertions) and kept up
// to date. While the tree searches, one search in 32 also walks the chains, only to
// count and at most 1024 positions, so the finder notices cheaply when they are short
// again. Both ways give the same match; only the time differs.
#pragma once

#include "MatchFinder.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace LZSSInternal {

enum class TFinderMode {
  Adaptive,  // chains, or the tree where the chains are long (the encoder's choice)
  Chains,    // chains only
  Tree,      // tree only
  Alternate, // chains and tree in turn, epoch by epoch (to test the hand-over)
};

class TLongestMatchFinder {
public:
  static constexpr std::uint32_t DefaultEpoch = 16384;
  // The widest window the finder takes: its tables hold 16-bit positions and distances.
  static constexpr std::uint32_t MaxWindow = 16384;

  // A finder over data[0..size) for matches of at most maxLength bytes (2..65535) at
  // distances 1..window (1..MaxWindow), as TMatchFinder. The data must stay unchanged
  // while the finder is used. A wider window is refused (std::invalid_argument).
  TLongestMatchFinder(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                      std::uint32_t maxLength, TFinderMode mode = TFinderMode::Adaptive,
                      std::uint32_t epochLength = DefaultEpoch);

  // The longest match at position (< size), nearest of equals; as TMatchFinder::Longest
  // (length 1 with the byte's nearest occurrence when no 2 bytes match, length 0 when
  // the byte does not occur in the window). Positions are meant to be asked in
  // increasing order; asking again or earlier is allowed and costs a refill.
  TMatchEntry Longest(std::uint32_t position);

  // Epochs searched so far by the tree and by the chains (for tests and measurements).
  std::uint32_t TreeEpochs() const { return TreeCount; }
  std::uint32_t ChainEpochs() const { return ChainCount; }
  // Chain epochs that kept the 8-byte chains.
  std::uint32_t EightEpochs() const { return EightCount; }

private:
  void Restart(std::uint32_t position);
  // Links the positions from Cursor up to (not including) end into the chains.
  void LinkUpTo(std::uint32_t end);
  void LinkOne(std::uint32_t position);
  // Links Cursor up to stop, each with 8 bytes ahead and one behind.
  template <bool WithEight> void LinkQuick(std::uint32_t stop);
  // Links positions from up to end into the 8-byte chains only, and sets their runs
  // (end: the cursor).
  void LinkEight(std::uint32_t from, std::uint32_t end);
  // Marks every head older than the window as such, so no 16-bit head is read as a
  // position 65536 nearer than it is.
  void Sweep(std::uint32_t position);
  // Positions between two sweeps: a head marked just out of the window (Window + 1 back)
  // and a live one (at most Window back) both read below 65536 at every position up to
  // and including the next sweep's, where a search may still be made before it runs.
  std::uint32_t SweepEvery() const { return 65535 - (SlotMask + 1); }
  // The chains' answer, counting the positions visited; a walk that reaches stopAt
  // visits ends there, and its answer is then of no use.
  // Without eight, the 8-byte chains are not walked (they are not kept then).
  template <bool WithEight>
  TMatchEntry SearchChains(std::uint32_t position, std::uint64_t& visited,
                           std::uint64_t stopAt) const;
  void StartEpoch(std::uint32_t position);
  bool EightWanted(); // whether the next epoch keeps the 8-byte chains

  const std::uint8_t* Data;
  std::uint32_t Size, Window, MaxLength;
  std::uint32_t SlotMask; // window slots - 1 (slots: a power of 2 > Window)
  std::uint32_t HashShift;
  TFinderMode Mode;
  std::uint32_t EpochLength;

  std::uint32_t Cursor = 0;  // next position to link into the chains
  std::uint32_t SweepAt = 0; // the position at which the heads are swept next
  std::uint32_t RunFrom = 0; // the run start of the last position linked (with the 8-byte chains)
  std::uint32_t LinkStart = 0; // where linking started (set by Restart)
  std::uint32_t Base = 0;    // tags count positions from here (set by Restart)
  std::uint16_t Tag(std::uint32_t position) const {
    return static_cast<std::uint16_t>(position - Base);
  }
  // All tables in one array of 16-bit entries, about 260 KiB for a window of 4095; the
  // pointers below go into it. Heads hold the low 16 bits of their newest position
  // (a head's distance is the position searched minus it, modulo 65536; the sweeps keep
  // that true up to 65535); per slot, links hold the distance to the next older position
  // of the chain (up to 65535) and the distance back to the start of the run of equal
  // bytes holding the position (or where linking started, if later), capped at Window + 1.
  std::vector<std::uint16_t> Tables;
  std::uint16_t *Head8, *Head4, *Head3, *HeadPair; // HeadPair: by the two bytes, exactly
  std::uint16_t *Next8, *Next4, *Next3, *RunBack;
  std::uint32_t LastOfByte[256] = {}; // newest position + 1 of each byte (0: none yet)

  std::optional<TMatchFinder> Tree; // made on the first epoch that needs it
  bool UseTree = false;
  std::uint32_t EpochStart = 0, EpochEnd = 0;
  std::uint64_t Visited = 0;          // chain positions visited (or estimated) in this epoch
  mutable std::uint64_t RunSteps = 0; // runs passed in one step in this epoch
  bool Eight = true;                  // the 8-byte chains are kept and walked
  std::uint32_t EightHold = 1, EightWait = 0;
  std::uint32_t EightLinked = 0; // where they were left (linked up to there)
  std::uint32_t Searches = 0;
  std::uint32_t TreeCount = 0, ChainCount = 0, EightCount = 0;
};

} // namespace LZSSInternal
