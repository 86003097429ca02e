// The longest-match finder of the encoder; the design is in LongestMatch.h.
#include "LongestMatch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// The 8-byte chains are taken up again when a walk of the 4-byte chains alone visits
// more than EightOn positions per search, and left when the walks with them visit fewer
// than EightOff (measured on text and executables: linking every position into them
// costs more than they save there; on DNA-like data and runs they pay). After a wrong
// leave they are kept 4 times as many epochs before the next try, up to MostHold.
constexpr std::uint64_t EightOn = 16;
constexpr std::uint64_t EightOff = 8;
constexpr std::uint32_t MostHold = 1024;

// Hash heads per window slot, as a power of 2.
constexpr std::uint32_t HeadsPerSlotLog = 2;

// The next 8 or 4 bytes as a number, the first byte lowest.
inline std::uint64_t Load8(const std::uint8_t* d) {
  std::uint64_t v;
  std::memcpy(&v, d, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint32_t Load4(const std::uint8_t* d) {
  std::uint32_t v;
  std::memcpy(&v, d, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline std::uint32_t Load4Raw(const std::uint8_t* d) {
  std::uint32_t v;
  std::memcpy(&v, d, 4);
  return v;
}

inline std::uint32_t Load3(const std::uint8_t* d) {
  return d[0] | static_cast<std::uint32_t>(d[1]) << 8 | static_cast<std::uint32_t>(d[2]) << 16;
}

inline std::uint32_t Load2(const std::uint8_t* d) {
  return d[0] | static_cast<std::uint32_t>(d[1]) << 8;
}

// Hashes of the next 8, 4 and 3 bytes (as loaded above) into 2^(32 - shift) heads.
inline std::uint32_t Hash8(std::uint64_t v, std::uint32_t shift) {
  return static_cast<std::uint32_t>((v * UINT64_C(0x9E3779B97F4A7C15)) >> (32 + shift));
}

inline std::uint32_t Hash4(std::uint32_t v, std::uint32_t shift) {
  return (v * UINT32_C(2654435761)) >> shift;
}

inline std::uint32_t Hash3(std::uint32_t v, std::uint32_t shift) {
  return ((v & 0xFFFFFFu) * UINT32_C(2654435761)) >> shift;
}

// Puts a position (its 16-bit tag p16) at the head of a chain, linking the old head.
// The link is the old head's distance as read (the sweeps keep it true up to 65535), so
// a walk that follows it past the window is past the window: no cap is needed.
inline void Push(std::uint16_t& head, std::uint16_t& next, std::uint16_t p16) {
  next = static_cast<std::uint16_t>(p16 - head);
  head = p16;
}

} // namespace

TLongestMatchFinder::TLongestMatchFinder(const std::uint8_t* data, std::uint32_t size,
                                         std::uint32_t window, std::uint32_t maxLength,
                                         TFinderMode mode, std::uint32_t epochLength)
    : Data(data), Size(size), Window(window), MaxLength(maxLength),
      SlotMask(std::bit_ceil(window + 1) - 1),
      HashShift(32 -
                (static_cast<std::uint32_t>(std::countr_zero(SlotMask + 1)) + HeadsPerSlotLog)),
      Mode(mode), EpochLength(std::max<std::uint32_t>(epochLength, 1)) {
  if (window == 0 || window > MaxWindow)
    throw std::invalid_argument("TLongestMatchFinder: window out of range");
  const std::size_t slots = std::size_t{SlotMask} + 1;
  Tables.resize(3 * (slots << HeadsPerSlotLog) + 65536 + 4 * slots);
  std::uint16_t* t = Tables.data();
  for (std::uint16_t** heads : {&Head8, &Head4, &Head3}) {
    *heads = t;
    t += slots << HeadsPerSlotLog;
  }
  HeadPair = t;
  t += 65536;
  for (std::uint16_t** links : {&Next8, &Next4, &Next3, &RunBack}) {
    *links = t;
    t += slots;
  }
  Restart(0);
}

void TLongestMatchFinder::Restart(std::uint32_t position) {
  Cursor = position > Window ? position - Window : 0;
  // Tags count from Window + 1 before the cursor, so every head cleared to 0 reads as
  // just out of the window (and older as positions go on).
  Base = Cursor - (Window + 1);
  const std::size_t heads = 3 * ((std::size_t{SlotMask} + 1) << HeadsPerSlotLog) + 65536;
  std::memset(Tables.data(), 0, heads * sizeof(std::uint16_t));
  std::fill(std::begin(LastOfByte), std::end(LastOfByte), 0);
  RunFrom = Cursor;
  LinkStart = Cursor;
  EightLinked = Cursor;
  SweepAt = Cursor + SweepEvery();
}

void TLongestMatchFinder::Sweep(std::uint32_t position) {
  const std::uint16_t p16 = Tag(position);
  const auto old = static_cast<std::uint16_t>(p16 - (Window + 1));
  const std::size_t heads = 3 * ((std::size_t{SlotMask} + 1) << HeadsPerSlotLog) + 65536;
  std::uint16_t* const t = Tables.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight heads at a time: a head is out of the window when its distance, less Window,
  // leaves something.
  const __m128i here = _mm_set1_epi16(static_cast<short>(p16));
  const __m128i window = _mm_set1_epi16(static_cast<short>(Window));
  const __m128i outside = _mm_set1_epi16(static_cast<short>(old));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= heads; i += 8) {
    __m128i* const at = reinterpret_cast<__m128i*>(t + i);
    const __m128i x = _mm_loadu_si128(at);
    const __m128i distance = _mm_sub_epi16(here, x);
    const __m128i inside = _mm_cmpeq_epi16(_mm_subs_epu16(distance, window), zero);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(inside, x), _mm_andnot_si128(inside, outside)));
  }
#endif
  for (; i < heads; ++i)
    if (static_cast<std::uint16_t>(p16 - t[i]) > Window) t[i] = old;
  SweepAt = position + SweepEvery();
}

void TLongestMatchFinder::LinkOne(std::uint32_t position) {
  const std::uint32_t slot = position & SlotMask;
  const std::uint8_t* const d = Data + position;
  const std::uint32_t left = Size - position;
  const std::uint16_t p16 = Tag(position);
  const std::uint32_t end = Window + 1;
  if (position == 0 || d[-1] != d[0]) RunFrom = position;
  RunBack[slot] = static_cast<std::uint16_t>(std::min(position - RunFrom, end));
  if (left >= 8 && Eight) Push(Head8[Hash8(Load8(d), HashShift)], Next8[slot], p16);
  if (left >= 4) Push(Head4[Hash4(Load4(d), HashShift)], Next4[slot], p16);
  if (left >= 3) Push(Head3[Hash3(Load3(d), HashShift)], Next3[slot], p16);
  if (left >= 2) HeadPair[Load2(d)] = p16;
  LastOfByte[d[0]] = position + 1;
}

template <bool WithEight>
[[gnu::always_inline]] inline void TLongestMatchFinder::LinkQuick(std::uint32_t stop) {
  std::uint16_t *const head8 = Head8, *const head4 = Head4, *const head3 = Head3;
  std::uint16_t *const next8 = Next8, *const next4 = Next4, *const next3 = Next3;
  std::uint16_t *const runBack = RunBack, *const headPair = HeadPair;
  const std::uint32_t shift = HashShift, mask = SlotMask, window = Window + 1;
  std::uint32_t runFrom = RunFrom;
  std::uint8_t before = Data[Cursor - 1]; // the byte behind the position (Cursor > 0 here)
  std::uint16_t p16 = Tag(Cursor);
  for (std::uint32_t position = Cursor; position < stop; ++position, ++p16) {
    const std::uint64_t v = Load8(Data + position);
    const std::uint32_t slot = position & mask;
    if constexpr (WithEight) { // only the walks of the 8-byte chains read the runs
      const auto first = static_cast<std::uint8_t>(v);
      if (before != first) runFrom = position;
      before = first;
      runBack[slot] = static_cast<std::uint16_t>(std::min(position - runFrom, window));
      Push(head8[Hash8(v, shift)], next8[slot], p16);
    }
    Push(head4[Hash4(static_cast<std::uint32_t>(v), shift)], next4[slot], p16);
    Push(head3[Hash3(static_cast<std::uint32_t>(v), shift)], next3[slot], p16);
    headPair[v & 0xFFFFu] = p16;
    LastOfByte[v & 0xFFu] = position + 1;
  }
  RunFrom = runFrom;
  Cursor = stop;
}

void TLongestMatchFinder::LinkEight(std::uint32_t from, std::uint32_t end) {
  for (std::uint32_t position = from; position < end && Size - position >= 8; ++position)
    Push(Head8[Hash8(Load8(Data + position), HashShift)], Next8[position & SlotMask], Tag(position));
  // The runs, which linking leaves alone while the 8-byte chains are: the run start of
  // from is found looking back (no further than the cap, nor past where linking started),
  // then each position's follows as linking would have found it.
  if (from >= end) return;
  const std::uint32_t cap = Window + 1;
  const std::uint32_t lowest = std::max(LinkStart, from > cap ? from - cap : 0);
  std::uint32_t runFrom = from;
  while (runFrom > lowest && Data[runFrom - 1] == Data[runFrom])
    --runFrom;
  for (std::uint32_t position = from; position < end; ++position) {
    if (position != from && Data[position - 1] != Data[position]) runFrom = position;
    RunBack[position & SlotMask] = static_cast<std::uint16_t>(std::min(position - runFrom, cap));
  }
  RunFrom = runFrom;
}

void TLongestMatchFinder::LinkUpTo(std::uint32_t end) {
  // Positions with 8 bytes ahead and one behind take the quick way: one load for all keys.
  const std::uint32_t quickEnd = Size >= 8 ? Size - 7 : 0;
  while (Cursor < end) {
    if (Cursor == SweepAt) Sweep(Cursor);
    const std::uint32_t stop = std::min({end, SweepAt, quickEnd});
    if (Cursor == 0 || Cursor >= stop) {
      LinkOne(Cursor++);
      continue;
    }
    if (Eight)
      LinkQuick<true>(stop);
    else
      LinkQuick<false>(stop);
  }
}

template <bool WithEight>
TMatchEntry TLongestMatchFinder::SearchChains(std::uint32_t position, std::uint64_t& visited,
                                              std::uint64_t stopAt) const {
  const std::uint8_t* const here = Data + position;
  const std::uint32_t limit = std::min(MaxLength, Size - position);
  const std::uint16_t p16 = Tag(position);
  const std::uint32_t mask = SlotMask;
  const auto distanceOf = [p16](std::uint16_t head) -> std::uint32_t {
    return static_cast<std::uint16_t>(p16 - head);
  };

  const std::uint32_t pairDistance = limit >= 2 ? distanceOf(HeadPair[Load2(here)]) : Window + 1;
  if (pairDistance > Window) { // no 2 bytes match: the byte's nearest occurrence
    const std::uint32_t last = LastOfByte[here[0]];
    if (last == 0) return {0, 0};
    const std::uint32_t distance = position + 1 - last;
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
  // takes q and that one position, then goes on below a. Candidates are kept as
  // distances back from here.
  const auto walk = [&](std::uint32_t distance, const std::uint16_t* next, std::uint32_t shorter,
                        std::uint32_t limit, auto runs) {
    TMatchEntry best{0, 0};
    std::uint32_t bestLength = shorter;
    const auto keep = [&](std::uint32_t length, std::uint32_t at) {
      if (length > bestLength) {
        bestLength = length;
        best = {length, at};
      }
    };
    // The position `at` back, whose first `known` bytes are known to match.
    const auto take = [&](std::uint32_t at, std::uint32_t known) {
      const std::uint8_t* const there = here - at;
      // It must match the four bytes that end just past the best so far (best >= 3).
      if (known <= bestLength &&
          Load4Raw(there + bestLength - 3) != Load4Raw(here + bestLength - 3))
        return;
      keep(CommonLength(there, here, known, limit), at);
    };
    std::uint64_t pattern = 0;
    std::uint32_t runSteps = 0; // runs passed in one step
    std::uint32_t run = 0; // here's run, when runs are passed and here starts with 8 equal bytes
    if constexpr (decltype(runs)::value) {
      std::memcpy(&pattern, here, 8);
      if (pattern == here[0] * UINT64_C(0x0101010101010101))
        run = CommonLength(here, here + 1, 0, limit - 1) + 1;
    }
    while (distance <= Window && visited < stopAt && bestLength < limit) {
      ++visited;
      const std::uint8_t* const there = here - distance;
      if constexpr (decltype(runs)::value) {
        std::uint64_t head;
        std::memcpy(&head, there, 8);
        if (run != 0 && head == pattern) {
          ++runSteps;
          const std::uint32_t start = distance + RunBack[(position - distance) & mask];
          const std::uint32_t length = CommonLength(there, here, 0, limit);
          keep(length, distance);
          if (length < run) {
            const std::uint32_t target = std::min({distance + (run - length), start, Window});
            if (target != distance) {
              ++visited;
              // At b - r the whole of here's run matches; elsewhere (the run's start, the
              // window's edge) the part of the run from there on.
              take(target, std::min(length + (target - distance), run));
            }
          }
          if (start > Window) break; // below the run, nothing is in the window
          distance = start + next[(position - start) & mask];
          continue;
        }
      }
      take(distance, 0);
      distance += next[(position - distance) & mask];
    }
    if constexpr (decltype(runs)::value) RunSteps += runSteps;
    return best;
  };

  // Whatever shares 8 bytes is on the 8-byte chain: past its walk, the 4-byte chain is
  // walked for at most 7.
  const bool walkedEight = WithEight && limit >= 8;
  if (walkedEight) {
    const TMatchEntry best =
        walk(distanceOf(Head8[Hash8(Load8(here), HashShift)]), Next8, 7, limit, std::true_type{});
    if (best.Length != 0) return best;
  }
  if (limit >= 4) {
    const TMatchEntry best = walk(distanceOf(Head4[Hash4(Load4(here), HashShift)]), Next4, 3,
                                  std::min(limit, walkedEight ? 7u : limit), std::false_type{});
    if (best.Length != 0) return best;
  }
  if (limit >= 3) {
    // No 4 bytes match: the first candidate sharing 3 bytes is the nearest, and the longest.
    for (std::uint32_t distance = distanceOf(Head3[Hash3(Load3(here), HashShift)]);
         distance <= Window && visited < stopAt; distance += Next3[(position - distance) & mask]) {
      ++visited;
      const std::uint8_t* const there = here - distance;
      if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) return {3, distance};
    }
  }
  return {2, pairDistance};
}

bool TLongestMatchFinder::EightWanted() {
  if (!Eight) {
    // Back to the 8-byte chains when the 4-byte ones alone walk long; if leaving them
    // was wrong, they are kept for longer before they are left again.
    const bool wanted = Visited > EightOn * Searches;
    EightHold = wanted ? std::min<std::uint32_t>(EightHold * 4, MostHold) : 1;
    EightWait = EightHold;
    return wanted;
  }
  if (EightWait > 0) {
    --EightWait;
    return true;
  }
  // Kept while the walks are long or runs are passed in steps (which only they do).
  return Visited > EightOff * Searches || RunSteps * 8 > Searches;
}

void TLongestMatchFinder::StartEpoch(std::uint32_t position) {
  const bool chainsBefore = EpochEnd != 0 && !UseTree;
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
  // The 8-byte chains, where the 4-byte chains are long.
  bool eight = Eight;
  if (Mode == TFinderMode::Alternate)
    eight = UseTree ? Eight : !Eight; // in turn from one chain epoch to the next
  else if (chainsBefore && Searches != 0)
    eight = EightWanted();
  if (eight != Eight) {
    if (eight) // the window's positions since the 8-byte chains were left
      LinkEight(std::max(EightLinked, position > Window ? position - Window : 0), position);
    else
      EightLinked = position;
    Eight = eight;
  }
  if (!UseTree && Eight) ++EightCount;
  EpochStart = position;
  EpochEnd = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{position} + EpochLength, UINT32_MAX));
  Visited = 0;
  RunSteps = 0;
  Searches = 0;
}

TMatchEntry TLongestMatchFinder::Longest(std::uint32_t position) {
  if (position < Cursor || position - Cursor > Window) Restart(position);
  LinkUpTo(position);
  if (position >= EpochEnd) StartEpoch(position);

  if (!UseTree) {
    ++Searches;
    return Eight ? SearchChains<true>(position, Visited, UINT64_MAX)
                 : SearchChains<false>(position, Visited, UINT64_MAX);
  }
  if (++Searches % SampleEvery == 0) {
    std::uint64_t visited = 0;
    if (Eight) // only to count
      SearchChains<true>(position, visited, SampleMostVisits);
    else
      SearchChains<false>(position, visited, SampleMostVisits);
    Visited += visited * SampleEvery;
  }
  if (!Tree) Tree.emplace(Data, Size, Window, MaxLength);
  return Tree->Longest(position);
}

} // namespace LZSSInternal
