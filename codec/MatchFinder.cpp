// The exact match finder; the design and its guarantees are in MatchFinder.h.
#include "MatchFinder.h"

#include "PairHash.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LZSSInternal {

namespace {

// CommonLength, past the first 8 bytes 16 at a time where the processor can: most
// keys differ early, but on repetitive data they share long prefixes, up to the whole key.
std::uint32_t TreeCommonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from,
                               std::uint32_t limit) {
#if defined(__SSE2__)
  if (from + 8 > limit) return CommonLength(a, b, from, limit);
  std::uint64_t x8, y8;
  std::memcpy(&x8, a + from, 8);
  std::memcpy(&y8, b + from, 8);
  if (x8 != y8) return from + static_cast<std::uint32_t>(std::countr_zero(x8 ^ y8)) / 8;
  from += 8;
  while (from + 16 <= limit) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + from));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + from));
    const auto differ =
        static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
    if (differ != 0) return from + static_cast<std::uint32_t>(std::countr_zero(differ));
    from += 16;
  }
#endif
  return CommonLength(a, b, from, limit);
}

constexpr std::uint32_t Buckets = 16384; // 4-byte trees and 3-byte chains, hashed

// The tree bucket of a position's next 4 bytes (hashed: a bucket may hold several keys).
std::uint32_t Bucket4(const std::uint8_t* p) {
  std::uint32_t key;
  std::memcpy(&key, p, 4);
  return (key * 2654435761u) >> 18;
}
std::uint32_t Load2(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

} // namespace

std::uint32_t Bucket3(const std::uint8_t* p) {
  const std::uint32_t key = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  return (key * 2654435761u) >> 18;
}

TNearMatches::TNearMatches(std::uint32_t window)
    : Window(window), SlotMask(std::bit_ceil(window + 1) - 1), LastOfPair(65536, 0),
      Head3(Buckets, 0), TripleLinks(static_cast<std::size_t>(SlotMask + 1), 0) {}

void TNearMatches::Clear() {
  std::fill(LastOfPair.begin(), LastOfPair.end(), 0);
  std::fill(Head3.begin(), Head3.end(), 0);
}

std::uint32_t TNearMatches::CatchUp(const std::uint8_t* data, std::uint32_t size,
                                    std::uint32_t maxLength, std::uint32_t from,
                                    std::uint32_t position) {
  if (from > position || position - from > Window) {
    Clear();
    from = position > Window ? position - Window : 0;
  }
  for (std::uint32_t q = from; q < position; ++q) {
    const std::uint32_t limit = std::min(maxLength, size - q);
    if (limit < 2) continue;
    // Left out with a long run ahead (LongRun equal bytes, each the one before's).
    if (limit >= LongRun && CommonLength(data + q + 1, data + q, 0, LongRun - 1) == LongRun - 1)
      continue;
    Insert(data + q, q, q + SlotMask + 1, limit, limit >= 3 ? Bucket3(data + q) : 0);
  }
  return position;
}

inline TNearMatches::TNear TNearMatches::Insert(const std::uint8_t* here, std::uint32_t position,
                                                std::uint32_t node, std::uint32_t limit,
                                                std::uint32_t bucket3) {
  // The nearest position sharing 2 bytes, from the table of pairs (see LastOfPair).
  std::uint16_t& lastOfPair = LastOfPair[(static_cast<std::uint32_t>(here[0]) << 8) | here[1]];
  std::uint32_t pairDistance = static_cast<std::uint16_t>(node - lastOfPair);
  if (pairDistance - 1 >= std::min(Window, position) || Load2(here - pairDistance) != Load2(here))
    pairDistance = Window + 1;
  lastOfPair = static_cast<std::uint16_t>(node);
  // The nearest sharing 3, from the chain of the position's 3-byte hash: the first of
  // its positions whose 3 bytes are the position's.
  std::uint32_t tripleDistance = 0;
  if (limit >= 3) {
    std::uint32_t& head = Head3[bucket3];
    std::uint32_t candidate = head;
    TripleLinks[node & SlotMask] = candidate;
    head = node;
    // The pair's nearest is the nearest sharing 3 when it shares 3.
    if (pairDistance <= Window && here[2 - static_cast<std::ptrdiff_t>(pairDistance)] == here[2]) {
      tripleDistance = pairDistance;
    } else if (pairDistance <= Window) {
      for (;;) {
        const std::uint32_t distance = node - candidate;
        if (distance > Window) break;
        const std::uint8_t* const there = here - distance;
        if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
          tripleDistance = distance;
          break;
        }
        candidate = TripleLinks[candidate & SlotMask];
      }
    }
  }
  return {pairDistance, tripleDistance};
}

TMatchFinder::TMatchFinder(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                           std::uint32_t maxLength)
    : Data(data), Size(size), Window(window), MaxLength(maxLength),
      SlotMask(std::bit_ceil(window + 1) - 1), Root(Buckets, 0), Near(window),
      Links(2 * static_cast<std::size_t>(SlotMask + 1), 0),
      List(ListRoom + std::max<std::uint32_t>(maxLength, 8)) {}

// Node numbers are positions plus the slot count, so that 0 (no node) lies farther
// back than any window reaches from any position.
void TMatchFinder::Restart(std::uint32_t position) {
  std::fill(Root.begin(), Root.end(), 0);
  Near.Clear();
  HashedFor = ~0u;
  std::fill(std::begin(LastOfByte), std::end(LastOfByte), 0);
  RunTable.Clear(); // the first position inserted starts a run (cut to the window)
  Cursor = position > Window ? position - Window : 0;
  NearNext = Cursor;
  Previous = {0, 0};
}

TRunTable::TRunTable() : Runs(RunRing), LastRunBefore(65536, 0) {}

void TRunTable::Clear() {
  std::fill(std::begin(LastRunOfByte), std::end(LastRunOfByte), 0);
  std::fill(LastRunBefore.begin(), LastRunBefore.end(), 0);
  RunEnd = 0;
}

// A position with a run of at least LongRun equal bytes b ahead (`run`, up to limit).
// Every candidate that matches 2 bytes lies in an earlier run of b, and what it shares
// with here follows from the runs: a position s bytes before the end e of its run
// shares s bytes when s < run, run bytes when s > run, and when s = run, run bytes and
// then whatever the bytes from e share with the bytes after here's run. So distance 1,
// when here is inside its run, gives run bytes, the nearest there is; otherwise each
// earlier run, newest first, offers the lengths up to run - 1 (the nearest at s equal to
// the length) and then its position at s = run.
std::uint32_t TRunTable::Matches(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                                 std::uint32_t maxLength, std::uint32_t position, std::uint32_t run,
                                 bool inRun, TMatchEntry* list) const {
  const std::uint32_t limit = std::min(maxLength, size - position);
  const std::uint32_t oldest = position > window ? position - window : 0;
  std::uint32_t count = 0, best = 1;
  if (inRun) {
    list[count++] = {run, 1};
    best = run;
  }
  // Each earlier run offers its lengths below run and then its position at s = run.
  // What follows the two runs there (here's run ends at RunEnd whenever run < limit) is
  // the same for every position of here's run, so it is kept by earlier run: the bytes
  // the two share after their runs, as far as compared (up to `room`).
  const auto offer = [&](std::uint32_t serial, const TRun& earlier) {
    const std::uint32_t from = std::max(earlier.Start, oldest);
    const std::uint32_t top = std::min(run - 1, earlier.End - from);
    for (; best < top; ++best)
      list[count++] = {best + 1, position - (earlier.End - best - 1)};
    if (earlier.End - from >= run) {
      std::uint32_t length = limit;
      if (run < limit) {
        const std::uint32_t room = limit - run;
        TAfter& after = Afters[serial % AfterCache];
        if (after.Run != CurrentRun || after.Earlier != serial) after = {CurrentRun, serial, 0, 0};
        // Compared further only where all that was compared matched.
        if (after.Shared == after.Room && after.Room < room) {
          after.Shared = CommonLength(data + earlier.End, data + RunEnd, after.Shared, room);
          after.Room = room;
        }
        length = run + std::min(after.Shared, room);
      }
      if (length > best) {
        best = length;
        list[count++] = {length, position - (earlier.End - run)};
      }
    }
  };
  // A run still in the window, by serial (0 when there is none).
  const auto inWindow = [&](std::uint32_t serial) -> const TRun* {
    if (serial == 0 || serial + RunRing <= RunCount) return nullptr;
    const TRun& earlier = Runs[serial % RunRing];
    return earlier.End >= oldest + 2 ? &earlier : nullptr; // a position with 2 bytes in it
  };
  // Every run of the byte, newest first, until one has run bytes or more (from then on
  // the length is at least run)...
  std::uint32_t serial = Runs[CurrentRun % RunRing].Previous;
  for (; best < run; serial = Runs[serial % RunRing].Previous) {
    const TRun* earlier = inWindow(serial);
    if (earlier == nullptr) return count;
    offer(serial, *earlier);
  }
  // ... then only the runs of the byte that the same byte follows as here's run: only
  // their position at s = run can give more than run.
  // serial is now the newest run not offered yet.
  if (best >= limit || serial == 0) return count;
  for (std::uint32_t alike = Runs[CurrentRun % RunRing].PreviousAlike; best < limit;) {
    const TRun* earlier = inWindow(alike);
    if (earlier == nullptr) break;
    if (alike <= serial) offer(alike, *earlier);
    alike = earlier->PreviousAlike;
  }
  return count;
}

void TMatchFinder::Insert(std::uint32_t position) {
  // The list is built from list[0] on; entries that come before the tree's (lengths 2
  // and 3, and distance 1 inside a run) are put in front of it, in the room kept there.
  TMatchEntry* const list = List.data() + ListRoom;
  const std::uint32_t slots = SlotMask + 1;
  const std::uint32_t node = position + slots;
  const std::uint8_t* const here = Data + position;
  const std::uint32_t limit = std::min(MaxLength, Size - position);
  std::uint32_t count = 0; // entries from front on
  TMatchEntry* front = list;

  // The run of equal bytes that holds the position: found when its first position is
  // inserted, and kept in the run list when at least 2 long.
  const std::uint32_t run = std::min(RunTable.Meet(Data, Size, position), limit); // up to limit
  // Distance 1 matches here's run, when here is inside it.
  const bool inRun = run >= 2 && position > 0 && here[-1] == here[0];

  if (limit < 2 || run >= LongRun) {
    // A position the tables leave out: passed.
    if (NearNext == position) NearNext = position + 1;
  }
  if (limit >= 2 && run >= LongRun) {
    // Inside a run that reaches the limit, distance 1 gives all there is.
    if (inRun && run == limit)
      list[count++] = {run, 1};
    else if (WithNear) // (else left to TListCompleter, from runs of its own)
      count = RunTable.Matches(Data, Size, Window, MaxLength, position, run, inRun, list);
  } else if (limit >= 2) {
    // The next position's table entries, asked for early: on text they are mostly out
    // of the first-level cache.
    std::uint32_t bucket3, bucket4;
    if (HashedFor == position) {
      bucket3 = Hashed3;
      bucket4 = Hashed4;
    } else {
      bucket3 = limit >= 3 && WithNear ? Bucket3(here) : 0;
      bucket4 = limit >= 4 ? Bucket4(here) : 0;
    }
    if (limit >= 5) {
      HashedFor = position + 1;
      Hashed4 = Bucket4(here + 1);
      __builtin_prefetch(&Root[Hashed4], 1);
      if (WithNear) {
        Hashed3 = Bucket3(here + 1);
        Near.Prefetch(here + 1, Hashed3);
      }
    }
    TNearMatches::TNear near{};
    if (WithNear) {
      if (NearNext != position) NearNext = Near.CatchUp(Data, Size, MaxLength, NearNext, position);
      near = Near.Insert(here, position, node, limit, bucket3);
      NearNext = position + 1;
    }
    // The lengths from 4 on come from the tree of the position's 4-byte bucket; a
    // position with 3 bytes left or fewer has nothing more to find, and no later one
    // looks for it there.
    if (limit >= 4) {
      std::uint32_t best = 3;
      std::uint32_t& root = Root[bucket4];
      std::uint32_t candidate = root;
      root = node;
      std::uint32_t* const links = Links.data();
      std::uint32_t* lowLink = links + 2 * (node & SlotMask); // where the next smaller key hangs
      std::uint32_t* highLink = lowLink + 1;                  // where the next larger key hangs
      std::uint32_t lowLength = 0, highLength = 0;            // common prefix with the split bounds
      // Copies the walk keeps in registers (the list's stores could alias the members).
      const std::uint32_t window = Window, slotMask = SlotMask;
      const std::uint32_t previousDistance = Previous.Distance, previousLength = Previous.Length;
      for (;;) {
        const std::uint32_t distance = node - candidate;
        if (distance > window) {
          *lowLink = *highLink = 0;
          break;
        }
        std::uint32_t* const pair = links + 2 * (candidate & slotMask);
        const std::uint8_t* const there = here - distance;
        // The previous position's longest match, less its first byte, is shared at the
        // same distance here.
        std::uint32_t from = std::min(lowLength, highLength);
        if (distance == previousDistance && previousLength > from + 1) from = previousLength - 1;
        const std::uint32_t len = TreeCommonLength(there, here, from, limit);
        if (len > best) {
          best = len;
          list[count++] = {len, distance};
        }
        if (len == limit) { // the candidate holds the whole key: the position takes its place
          *lowLink = pair[0];
          *highLink = pair[1];
          break;
        }
        if (there[len] < here[len]) {
          *lowLink = candidate;
          lowLink = pair + 1;
          candidate = pair[1];
          lowLength = len;
        } else {
          *highLink = candidate;
          highLink = pair;
          candidate = pair[0];
          highLength = len;
        }
      }
    }
    if (WithNear) front = Near.PutInFront(front, count, near);
  }

  // Inside a run distance 1 gives the run's length, nearer than any other; the tree
  // may lack it (it leaves out positions with a long run ahead).
  if (inRun && run < LongRun && WithNear) front = PutShortRun(front, count, run);

  ListFirst = static_cast<std::uint32_t>(front - List.data());
  ListCount = count;
  if (count > 0) {
    Best = front[count - 1];
  } else {
    const std::uint32_t distance = node - LastOfByte[here[0]];
    Best = distance <= Window ? TMatchEntry{1, distance} : TMatchEntry{0, 0};
  }
  LastOfByte[here[0]] = node;
  Previous = Best.Length >= 2 ? Best : TMatchEntry{0, 0};
}

void TMatchFinder::Advance(std::uint32_t position) {
  if (position + 1 == Cursor) return; // asked again: the stored answer stands
  // Behind the cursor, or so far ahead that every inserted position has left the window.
  if (position < Cursor || position - Cursor > Window) Restart(position);
  while (Cursor <= position)
    Insert(Cursor++);
}

TMatchEntry TMatchFinder::Longest(std::uint32_t position) {
  Advance(position);
  return Best;
}

TListCompleter::TListCompleter(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                               std::uint32_t maxLength)
    : Data(data), Size(size), Window(window), MaxLength(maxLength),
      Slots(std::bit_ceil(window + 1)), Near(window),
      List(3 + std::max<std::uint32_t>(maxLength, 8)) {}

std::span<const TMatchEntry> TListCompleter::Complete(std::uint32_t position,
                                                      std::span<const TMatchEntry> part) {
  if (position != Cursor) {
    // The runs between, met as the finder met them (going back, or more than a window
    // ahead, afresh from a window back).
    std::uint32_t from = Cursor;
    if (position < Cursor || position - Cursor > Window) {
      RunTable.Clear();
      from = position > Window ? position - Window : 0;
    }
    for (std::uint32_t p = from; p < position; p = RunTable.End())
      RunTable.Meet(Data, Size, p);
    Near.CatchUp(Data, Size, MaxLength, Cursor, position);
  }
  Cursor = position + 1;
  const std::uint32_t limit = std::min(MaxLength, Size - position);
  const std::uint32_t run = std::min(RunTable.Meet(Data, Size, position), limit);
  if (limit < 2) return part;
  const std::uint8_t* const here = Data + position;
  if (run >= LongRun) {
    // Whole already where distance 1 reaches the limit; else made here from the runs.
    const bool inRun = position > 0 && here[-1] == here[0];
    if (inRun && run == limit) return part;
    TMatchEntry* const list = List.data() + 3;
    return {list, RunTable.Matches(Data, Size, Window, MaxLength, position, run, inRun, list)};
  }
  const std::uint32_t bucket3 = limit < 3 ? 0 : HashedFor == position ? Hashed3 : Bucket3(here);
  if (limit >= 4) {
    HashedFor = position + 1;
    Hashed3 = Bucket3(here + 1);
    Near.Prefetch(here + 1, Hashed3);
  }
  TMatchEntry* front = List.data() + 3;
  auto count = static_cast<std::uint32_t>(part.size());
  // Most lists are short: eight entries moved whatever the count (lists have room past
  // them), longer ones copied.
  if (count <= 8)
    std::memcpy(front, part.data(), 8 * sizeof(TMatchEntry));
  else
    std::copy(part.begin(), part.end(), front);
  front =
      Near.PutInFront(front, count, Near.Insert(here, position, position + Slots, limit, bucket3));
  if (run >= 2 && position > 0 && here[-1] == here[0]) front = PutShortRun(front, count, run);
  return {front, count};
}

} // namespace LZSSInternal

namespace LZSSInternal {

namespace {

// The finder's bases for the hashes of contexts (PairHash.h).
constexpr std::uint64_t HashBases = std::uint64_t{0x5BD1E995 % HashPrime} << 32 | 0x27D4EB2F;
[[gnu::always_inline]] inline std::uint64_t HashOn(std::uint64_t h, std::uint64_t plus,
                                                   std::uint64_t minus) {
  return RollOn(h, HashBases, plus, minus);
}

constexpr std::uint32_t SeenSlots = 65536;

} // namespace

TRepeatingFinder::TRepeatingFinder(const std::uint8_t* data, std::uint32_t size,
                                   std::uint32_t window, std::uint32_t maxLength, bool repeats,
                                   std::uint32_t keptEntries)
    : Data(data), Size(size), Window(window), MaxLength(maxLength), Context(window + maxLength),
      KeptEntries(std::bit_ceil(std::max(keptEntries, std::max<std::uint32_t>(maxLength, 8)))),
      KeptMask(KeptEntries - 1), Repeats(repeats), Finder(data, size, window, maxLength) {}

void TRepeatingFinder::StartHashing(std::uint32_t position) {
  if (Seen.empty()) {
    Seen.assign(SeenSlots, TSeen{0, ~0u});
    Kept.resize(History);
    Entries.resize(KeptEntries + MaxLength + 8);
    // What a byte leaving the context takes off: the byte times the base to the power of
    // the context's length, for each half.
    const std::uint64_t power = HalvesPower(HashBases, Context);
    for (std::uint64_t b = 0; b < 256; ++b)
      Leaving[b] = HalvesTimes(power, b);
  }
  std::uint64_t hash = 0;
  for (std::uint32_t x = position - Window; x < position + MaxLength; ++x)
    hash = HashOn(hash, Data[x], 0);
  Hash = hash;
  Hashing = true;
}

bool TRepeatingFinder::FindDistance(std::uint32_t position) {
  const TSeen candidate = Seen[Hash % SeenSlots];
  const std::uint32_t seen = candidate.Position;
  if (candidate.Tag != static_cast<std::uint32_t>(Hash >> 32) || seen >= position ||
      position - seen > History || seen < Window)
    return false;
  if (std::memcmp(Data + position - Window, Data + seen - Window, Context) != 0) return false;
  Distance = position - seen;
  RepeatFrom = position - Window;
  Frontier = position + MaxLength;
  return true;
}

// Where the next list of count entries goes in the ring: it does not wrap round.
std::uint64_t TRepeatingFinder::PlaceFor(std::uint32_t count) const {
  const std::uint64_t at = Written & KeptMask;
  return at + count > KeptEntries ? Written + (KeptEntries - at) : Written;
}

std::span<const TMatchEntry> TRepeatingFinder::Keep(std::uint32_t position, std::uint64_t place,
                                                    std::span<const TMatchEntry> list) {
  const auto count = static_cast<std::uint32_t>(list.size());
  TMatchEntry* const to = Entries.data() + (place & KeptMask);
  // Most lists are short: eight entries copied whatever the count (the finder's list
  // and the ring both have room past them), longer ones whole.
  if (count <= 8)
    std::memcpy(to, list.data(), 8 * sizeof(TMatchEntry));
  else
    std::memcpy(to, list.data(), count * sizeof(TMatchEntry));
  Kept[position % History] = {position, count, place};
  Written = place + count;
  WrittenReach = place + std::max<std::uint32_t>(count, 8);
  return {to, count};
}

// A position due to be examined: watched, or a sample.
std::span<const TMatchEntry> TRepeatingFinder::Examined(std::uint32_t position) {
  if (Hashing || Distance != 0) return Watched(position);
  const std::span<const TMatchEntry> list = Finder.Matches(position);
  Checkpoint = position + Sample;
  if (list.empty() || list.back().Length != MaxLength) {
    LongRepeats = 0;
  } else if (++LongRepeats > FirstRepeats / Sample && Repeats && position >= Window &&
             position + 1 + MaxLength <= Size) {
    // The hashes start here, with this list kept.
    StartHashing(position);
    if (WithNear) Keep(position, PlaceFor(static_cast<std::uint32_t>(list.size())), list);
    Seen[Hash % SeenSlots] = {static_cast<std::uint32_t>(Hash >> 32), position};
    Next = position + 1;
    Checkpoint = 0;
    Last = list;
  }
  return list;
}

// Matches while the hashes are kept or a distance is in hand.
std::span<const TMatchEntry> TRepeatingFinder::Watched(std::uint32_t position) {
  // The common case first: in turn, following a distance whose frontier moves on by the
  // one byte entering the context, and the list there kept whole and reaching the
  // longest length. (What the general case below does then, with fewer tests.)
  if (position == Next && Distance != 0 && Hashing && WithNear) [[likely]] {
    const std::uint32_t back = position - Distance;
    if (back >= Window && position >= RepeatFrom + Window && position + MaxLength <= Size &&
        Frontier + 1 == position + MaxLength && Data[Frontier] == Data[Frontier - Distance]) {
      const TKept kept = Kept[back % History];
      const TMatchEntry* const entries = Entries.data() + (kept.First & KeptMask);
      if (kept.Position == back && WrittenReach <= kept.First + KeptEntries && kept.Count != 0 &&
          entries[kept.Count - 1].Length == MaxLength) {
        ++Frontier;
        Next = position + 1;
        Hash = HashOn(Hash, Data[position - 1 + MaxLength], Leaving[Data[position - 1 - Window]]);
        Kept[position % History] = {position, kept.Count, kept.First};
        ++Repeated;
        LastAgain = Distance;
        Seen[Hash % SeenSlots] = {static_cast<std::uint32_t>(Hash >> 32), position};
        Last = {entries, kept.Count};
        return Last;
      }
    }
  }
  if (position + 1 == Next) return Last;
  if (position != Next) { // not in turn: the hashes start again, from the samples
    Hashing = false;
    LongRepeats = 0;
  }
  Next = position + 1;
  const bool inReach = position >= Window && position + MaxLength <= Size;
  if (Distance != 0) {
    if (position < RepeatFrom + Window) { // gone back
      Distance = 0;
    } else {
      for (; Frontier < std::min(position + MaxLength, Size); ++Frontier)
        if (Data[Frontier] != Data[Frontier - Distance]) {
          Distance = 0;
          break;
        }
    }
  }
  if (Hashing) {
    if (inReach) { // from position - 1's context to position's
      Hash = HashOn(Hash, Data[position - 1 + MaxLength], Leaving[Data[position - 1 - Window]]);
      if (Distance == 0) FindDistance(position);
    } else {
      Hashing = false;
      LongRepeats = 0;
    }
  }

  std::span<const TMatchEntry> list;
  std::uint32_t longest = 0;
  bool again = false;
  if (Distance != 0 && inReach && WithNear && position - Distance >= Window) {
    const TKept kept = Kept[(position - Distance) % History];
    // Kept, and whole still: given again where it lies, and kept for this position too
    // without a copy.
    if (kept.Position == position - Distance && WrittenReach <= kept.First + KeptEntries) {
      list = {Entries.data() + (kept.First & KeptMask), kept.Count};
      longest = list.empty() ? 0 : list.back().Length;
      Kept[position % History] = {position, kept.Count, kept.First};
      again = true;
      ++Repeated;
    }
  }
  if (!again) {
    list = Finder.Matches(position);
    longest = list.empty() ? 0 : list.back().Length;
    if ((Hashing || Distance != 0) && WithNear && inReach)
      Keep(position, PlaceFor(static_cast<std::uint32_t>(list.size())), list);
  }
  if (longest != MaxLength) {
    LongRepeats = 0;
    Hashing = false;
  }
  if (Hashing) Seen[Hash % SeenSlots] = {static_cast<std::uint32_t>(Hash >> 32), position};
  // Back to samples once neither hashes nor a distance are kept (the list is then not
  // given again, and LastAgain stays 0 until watched again).
  Checkpoint = Hashing || Distance != 0 ? 0 : position + 1;
  Last = list;
  LastAgain = again ? Distance : 0;
  return list;
}

} // namespace LZSSInternal
