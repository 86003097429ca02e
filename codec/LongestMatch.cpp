// The longest-match finder of the encoder; the design is in LongestMatch.h.
#include "LongestMatch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace LZSSInternal {

namespace {

// Chain positions visited per plain byte above which the tree searches the next epoch.
// The tree inserts every byte, at about the cost of 40 to 50 visits: measured, the
// chains are still the faster at 35 to 40 visits per byte (parts of an executable) and
// the tree from 45 on (short stretches of one 3-byte period between random bytes).
constexpr std::uint64_t TreeThreshold = 44;
constexpr std::uint32_t SampleEvery = 32; // while the tree searches, chains counted 1 in 32
// A counting walk stops here: enough to tell long chains from short ones, and it keeps
// the counting cheap where chains are very long.
constexpr std::uint64_t SampleMostVisits = 1024;

inline std::uint32_t Hash8(const std::uint8_t* d, std::uint32_t shift) {
  std::uint64_t v;
  std::memcpy(&v, d, 8);
  return static_cast<std::uint32_t>((v * UINT64_C(0x9E3779B97F4A7C15)) >> (32 + shift));
}

inline std::uint32_t Hash4(const std::uint8_t* d, std::uint32_t shift) {
  std::uint32_t v;
  std::memcpy(&v, d, 4);
  return (v * UINT32_C(2654435761)) >> shift;
}

inline std::uint32_t Hash3(const std::uint8_t* d, std::uint32_t shift) {
  const std::uint32_t v =
      d[0] | static_cast<std::uint32_t>(d[1]) << 8 | static_cast<std::uint32_t>(d[2]) << 16;
  return (v * UINT32_C(2654435761)) >> shift;
}

inline std::uint32_t Pair(const std::uint8_t* d) {
  return static_cast<std::uint32_t>(d[0]) << 8 | d[1];
}

} // namespace

TLongestMatchFinder::TLongestMatchFinder(const std::uint8_t* data, std::uint32_t size,
                                         std::uint32_t window, std::uint32_t maxLength,
                                         TFinderMode mode, std::uint32_t epochLength)
    : Data(data), Size(size), Window(window), MaxLength(maxLength),
      SlotMask(std::bit_ceil(window + 1) - 1),
      // Twice as many hash heads as window slots.
      HashShift(32 - (static_cast<std::uint32_t>(std::countr_zero(SlotMask + 1)) + 1)), Mode(mode),
      EpochLength(std::max<std::uint32_t>(epochLength, 1)),
      Head8(std::size_t{2} * (SlotMask + 1), 0), Head4(Head8.size(), 0), Head3(Head8.size(), 0),
      HeadPair(65536, 0), Next8(SlotMask + 1, 0), Next4(SlotMask + 1, 0), Next3(SlotMask + 1, 0),
      RunStart(SlotMask + 1, 0), RunFrom(SlotMask + 1) {}

void TLongestMatchFinder::Restart(std::uint32_t position) {
  for (auto* heads : {&Head8, &Head4, &Head3, &HeadPair})
    std::fill(heads->begin(), heads->end(), 0);
  std::fill(std::begin(LastOfByte), std::end(LastOfByte), 0);
  Cursor = position > Window ? position - Window : 0;
  RunFrom = Cursor + SlotMask + 1;
}

void TLongestMatchFinder::Link(std::uint32_t position) {
  const std::uint32_t node = position + SlotMask + 1;
  const std::uint32_t slot = position & SlotMask;
  const std::uint8_t* const d = Data + position;
  const std::uint32_t left = Size - position;
  if (position == 0 || d[-1] != d[0]) RunFrom = node;
  RunStart[slot] = RunFrom;
  if (left >= 8) {
    std::uint32_t& head = Head8[Hash8(d, HashShift)];
    Next8[slot] = head;
    head = node;
  }
  if (left >= 4) {
    std::uint32_t& head = Head4[Hash4(d, HashShift)];
    Next4[slot] = head;
    head = node;
  }
  if (left >= 3) {
    std::uint32_t& head = Head3[Hash3(d, HashShift)];
    Next3[slot] = head;
    head = node;
  }
  if (left >= 2) HeadPair[Pair(d)] = node;
  LastOfByte[d[0]] = node;
}

TMatchEntry TLongestMatchFinder::SearchChains(std::uint32_t position, std::uint64_t& visited,
                                              std::uint64_t stopAt) const {
  const std::uint8_t* const here = Data + position;
  const std::uint32_t limit = std::min(MaxLength, Size - position);
  const std::uint32_t node = position + SlotMask + 1;

  const std::uint32_t pairNode = limit >= 2 ? HeadPair[Pair(here)] : 0;
  if (node - pairNode > Window) { // no 2 bytes match: the byte's nearest occurrence
    const std::uint32_t distance = node - LastOfByte[here[0]];
    return distance <= Window ? TMatchEntry{1, distance} : TMatchEntry{0, 0};
  }

  // Walks a chain from young to old; keeps a candidate only when it is longer than the
  // best so far, so the best is the nearest of the longest. Only a candidate that
  // matches the byte just past the best so far can beat it.
  //
  // On the 8-byte chain (runs true) a run of one byte is passed in one step. Let here
  // start with r bytes c (r counted up to limit) and a candidate q start with 8 bytes
  // c, in a run of c over [a, b). Every position of [a, q] is on the chain, right
  // after q, and its match is: b - q' bytes where that is less than r (the run ends
  // first), r where it is more (here's run ends first), and r or more at q' = b - r.
  // So the best of the run at or below q is q itself when its length L reaches r;
  // otherwise the run ends at b = q + L, and the best is q + L - r, or a if the run
  // starts later (or the window's oldest position, if that is later still). The walk
  // takes q and that one position, then goes on below a.
  const auto walk = [&](std::uint32_t candidate, const std::vector<std::uint32_t>& next,
                        std::uint32_t shorter, auto runs) {
    TMatchEntry best{0, 0};
    std::uint32_t bestLength = shorter;
    const auto keep = [&](std::uint32_t length, std::uint32_t distance) {
      if (length > bestLength) {
        bestLength = length;
        best = {length, distance};
      }
    };
    // The position at, whose first `known` bytes are known to match.
    const auto take = [&](std::uint32_t at, std::uint32_t known) {
      const std::uint8_t* const there = here - (node - at);
      if (known <= bestLength && there[bestLength] != here[bestLength]) return;
      keep(CommonLength(there, here, known, limit), node - at);
    };
    std::uint64_t pattern = 0;
    std::uint32_t run = 0; // here's run, when runs are passed and here starts with 8 equal bytes
    if constexpr (decltype(runs)::value) {
      std::memcpy(&pattern, here, 8);
      if (pattern == here[0] * UINT64_C(0x0101010101010101))
        run = CommonLength(here, here + 1, 0, limit - 1) + 1;
    }
    while (node - candidate <= Window && visited < stopAt && bestLength < limit) {
      ++visited;
      const std::uint8_t* const there = here - (node - candidate);
      std::uint64_t head = 0;
      if constexpr (decltype(runs)::value) std::memcpy(&head, there, 8);
      if (run != 0 && head == pattern) {
        const std::uint32_t start = RunStart[candidate & SlotMask];
        const std::uint32_t length = CommonLength(there, here, 0, limit);
        keep(length, node - candidate);
        if (length < run) {
          const std::uint32_t oldest = node - Window;
          const std::uint32_t target = std::max({candidate - (run - length), start, oldest});
          if (target != candidate) {
            ++visited;
            // At b - r the whole of here's run matches; elsewhere (the run's start, the
            // window's edge) the part of the run from there on.
            const std::uint32_t ahead = candidate + length - target;
            take(target, std::min(ahead, run));
          }
        }
        if (node - start > Window) break; // below the run, nothing is in the window
        candidate = next[start & SlotMask];
        continue;
      }
      take(candidate, 0);
      candidate = next[candidate & SlotMask];
    }
    return best;
  };

  if (limit >= 8) {
    const TMatchEntry best = walk(Head8[Hash8(here, HashShift)], Next8, 7, std::true_type{});
    if (best.Length != 0) return best;
  }
  if (limit >= 4) {
    const TMatchEntry best = walk(Head4[Hash4(here, HashShift)], Next4, 3, std::false_type{});
    if (best.Length != 0) return best;
  }
  if (limit >= 3) {
    // No 4 bytes match: the first candidate sharing 3 bytes is the nearest, and the longest.
    for (std::uint32_t candidate = Head3[Hash3(here, HashShift)];
         node - candidate <= Window && visited < stopAt; candidate = Next3[candidate & SlotMask]) {
      ++visited;
      const std::uint8_t* const there = here - (node - candidate);
      if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2])
        return {3, node - candidate};
    }
  }
  return {2, node - pairNode};
}

void TLongestMatchFinder::StartEpoch(std::uint32_t position) {
  switch (Mode) {
  case TFinderMode::Chains:
    UseTree = false;
    break;
  case TFinderMode::Tree:
    UseTree = true;
    break;
  case TFinderMode::Alternate:
    UseTree = EpochEnd != 0 && !UseTree;
    break;
  case TFinderMode::Adaptive:
    UseTree = EpochEnd != 0 && Visited > TreeThreshold * (position - EpochStart);
    break;
  }
  ++(UseTree ? TreeCount : ChainCount);
  EpochStart = position;
  EpochEnd = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{position} + EpochLength, UINT32_MAX));
  Visited = 0;
  Searches = 0;
}

TMatchEntry TLongestMatchFinder::Longest(std::uint32_t position) {
  if (position < Cursor || position - Cursor > Window) Restart(position);
  while (Cursor < position)
    Link(Cursor++);
  if (position >= EpochEnd) StartEpoch(position);

  if (!UseTree) return SearchChains(position, Visited, UINT64_MAX);
  if (++Searches % SampleEvery == 0) {
    std::uint64_t visited = 0;
    SearchChains(position, visited, SampleMostVisits); // only to count
    Visited += visited * SampleEvery;
  }
  if (!Tree) Tree.emplace(Data, Size, Window, MaxLength);
  return Tree->Longest(position);
}

} // namespace LZSSInternal
