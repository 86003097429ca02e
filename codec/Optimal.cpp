// Optimal mode: the smallest packed block the format allows for the input.
//
// The parse is a shortest path over the input positions, where a step is a literal
// (8 bits and a flag bit) or a back-reference (a flag bit and its length and distance
// code bits). For every length a match can take at a position, the nearest distance
// that gives it is the cheapest, since a distance code never gets shorter as the
// distance grows; so the match list of a position (strictly increasing lengths, each
// with the nearest distance reaching it) is all the search needs. It uses the
// format's whole reach: lengths up to 255, distances up to 4096.
//
// Not every length needs a step of its own. The lengths of a position fall into
// stretches of equal cost (one list entry, one length-code size), and of each
// stretch only the two longest are relaxed. That loses nothing: if a cheapest path
// steps from i to j inside a stretch that reaches e, then from e - 1 or e the rest of
// the input costs no more than from j. (Follow the path from j; e or e - 1 lies on
// it, or strictly inside one of its back-references of length 3 or more, and then
// the tail of that back-reference from e - 1 is a back-reference of length 2 or more
// at the same distance, whose code is no longer.) So runs and long matches cost a
// few steps per position, not 254.
//
// The block is written by exact mode's one-pass block writer, so code words land
// where the decoder needs them. Bit costs ignore the rounding of code words and flag
// bytes to whole bytes, which can cost a byte or two; so unless the block already
// meets the least size its bits allow, the exact parse is also run (on exact mode's
// longest matches, which the same match lists give), and the smaller block is kept.
// Optimal mode is therefore never larger than exact mode.
//
// The exact parse runs alongside, block size only (its bytes are counted, not
// written): it asks for the longest match at its positions in increasing order (a
// race's last entries are asked again, a few hundred bytes back at most), and each
// request moves the shortest path forward just far enough, so the longest matches are
// kept for the last few thousand positions only. Should the exact block be the
// smaller one, it is made again with exact mode's own finder, whose matches are the
// same.
//
// Memory: 2.5 bytes per input byte for the steps of the path (a step is kept at the
// position where it ends, then the path is turned around in place to be read front
// to back); the costs and steps being chosen only for the 256 positions a step can
// reach, each position's step written out once no step reaches it any more; the match
// finder's memory is fixed, and so is that of the lists made ahead on a second thread
// (TListFeed: a ring of four chunks, 2.4 MiB at most), and that of the steps copied
// from further back (see Track: 5 MiB at most, where the lists are given again).
#include "Codes.h"
#include "Internal.h"
#include "LZSS.h"
#include "LongestMatch.h"
#include "MatchFinder.h"
#include "PairHash.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t OptimalWindow = 4096;
constexpr std::uint32_t OptimalMaxMatch = 255;
constexpr std::uint32_t ExactWindow = 4095;
constexpr std::uint32_t ExactMaxMatch = 254;

// Lengths by the size of their length code: class k holds the lengths up to
// ClassEnd[k] above the previous class, whose codes take ClassBits[k] bits.
constexpr std::uint32_t ClassEnd[8] = {2, 4, 8, 16, 32, 64, 128, 255};
constexpr std::uint32_t ClassBits[8] = {1, 3, 5, 7, 9, 11, 13, 14};

// The class of each length (2..255), looked up: the path asks at every list entry, and a
// load is cheaper than the bit width and its arithmetic.
constexpr auto ClassOfLength = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::uint32_t length = 2; length < 256; ++length)
    classes[length] = static_cast<std::uint8_t>(LZSSCodes::BitWidthOfNonZero(length - 1) - 1);
  return classes;
}();
std::uint32_t ClassOf(std::uint32_t length) {
  return ClassOfLength[length & 0xFFu];
}

// The distance code's size of each distance (1..4096), looked up for the same reason
// (the table runs on to the mask's reach, at the largest size).
constexpr auto DistanceBitsOf = [] {
  std::array<std::uint8_t, 8192> bits{};
  for (std::uint32_t distance = 1; distance < bits.size(); ++distance)
    bits[distance] = static_cast<std::uint8_t>(LZSSCodes::DistanceCodeBits(distance - 1));
  return bits;
}();
std::uint32_t DistanceBits(std::uint32_t distance) {
  return DistanceBitsOf[distance & 0x1FFFu];
}

// The bits a length's code takes more than the length before it (255: no length after).
constexpr auto RiseAfter = [] {
  std::array<std::uint8_t, 256> rise{};
  for (std::uint32_t length = 2; length < 255; ++length)
    rise[length] = static_cast<std::uint8_t>(ClassBits[ClassOfLength[length + 1]] -
                                             ClassBits[ClassOfLength[length]]);
  rise[255] = 255;
  return rise;
}();

// The steps of one list entry from position i, of lengths from `length` (where the
// entry before stopped) up to top, from a base of bits (the flag and the distance code):
// of each stretch of one cost (one length-code size) only its two longest lengths, given
// to relax(to, cost, length, distance). The classes the entry spans below its own
// length's are whole from the second on; the walk over them carries no chain of
// arithmetic from one to the next. Leaves length past top.
template <class TRelax>
[[gnu::always_inline]] inline void RelaxEntry(const TRelax& relax, std::uint32_t i,
                                              std::uint32_t& length, std::uint32_t distance,
                                              std::uint32_t top, std::uint32_t base) {
  const std::uint32_t topClass = ClassOf(top);
  for (std::uint32_t k = ClassOf(length); k < topClass; ++k) {
    const std::uint32_t last = ClassEnd[k];
    const std::uint32_t c = base + ClassBits[k];
    relax(i + last, c, last, distance);
    if (last > length) relax(i + last - 1, c, last - 1, distance);
    length = last + 1;
  }
  const std::uint32_t c = base + ClassBits[topClass];
  relax(i + top, c, top, distance);
  if (top > length) relax(i + top - 1, c, top - 1, distance);
  length = top + 1;
}

// A list of one entry of the longest length: the one list that periodic stretches
// repeat (zeros, short periods).
bool LongestAlone(std::span<const LZSSInternal::TMatchEntry> list) {
  return list.size() == 1 && list[0].Length == OptimalMaxMatch;
}

} // namespace

namespace {

// Distances rise along a list with the lengths, so the longest match within exact
// mode's window is the last entry inside it (only the last entry can lie beyond it, at
// 4096), cut to exact mode's longest length; the first entry that reaches the cut
// length has the nearest distance for it, and only the last two can (254 and 255).
// (Inline: the search asks it at every position.)
[[gnu::always_inline]] inline LZSSInternal::TMatchEntry
ExactLongestOf(std::span<const LZSSInternal::TMatchEntry> matches) {
  std::size_t count = matches.size();
  if (count > 0 && matches[count - 1].Distance > ExactWindow) --count;
  if (count == 0) return {0, 0};
  LZSSInternal::TMatchEntry best = matches[count - 1];
  if (best.Length >= ExactMaxMatch) {
    if (count >= 2 && matches[count - 2].Length >= ExactMaxMatch) best = matches[count - 2];
    best.Length = ExactMaxMatch;
  }
  return best;
}

} // namespace

namespace LZSSInternal {

TMatchEntry ExactLongest(std::span<const TMatchEntry> matches) {
  return ExactLongestOf(matches);
}

} // namespace LZSSInternal

namespace {

// The steps of a path, one per position: a length (1..255; 1 is a literal) in a byte
// and a distance value (distance - 1, 0..4095) in 12 bits, two to three bytes; 2.5
// bytes a position. The arrays are not zero-filled: every position is written once, in
// order, before anything reads it.
class TSteps {
public:
  static std::size_t LengthBytes(std::uint32_t n) { return std::size_t{n} + 1; }
  static std::size_t DistanceBytes(std::uint32_t n) { return (std::size_t{n} / 2 + 1) * 3; }

  // In room when it holds both arrays, else in arrays of its own.
  TSteps(std::uint32_t n, std::span<std::uint8_t> room) : N(n) {
    if (room.size() >= LengthBytes(n) + DistanceBytes(n)) {
      Lengths = room.data();
      Distances = room.data() + LengthBytes(n);
    } else {
      OwnLengths = std::make_unique_for_overwrite<std::uint8_t[]>(LengthBytes(n));
      OwnDistances = std::make_unique_for_overwrite<std::uint8_t[]>(DistanceBytes(n));
      Lengths = OwnLengths.get();
      Distances = OwnDistances.get();
    }
  }

  // The two arrays: lengths (a byte per position) and distances (1.5 bytes).
  std::span<std::uint8_t> LengthBytes() const { return {Lengths, LengthBytes(N)}; }
  std::span<std::uint8_t> DistanceBytes() const { return {Distances, DistanceBytes(N)}; }

  std::uint32_t Length(std::uint32_t i) const { return Lengths[i]; }
  std::uint32_t Distance(std::uint32_t i) const { // the distance itself (1..4096; 1 for a literal)
    const std::uint8_t* const b = &Distances[std::size_t{i / 2} * 3];
    const std::uint32_t word = b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16;
    return ((i % 2 == 0 ? word : word >> 12) & 0xFFFu) + 1;
  }
  // Sets position i; an even position clears the odd one beside it, so set it second.
  void Set(std::uint32_t i, std::uint32_t length, std::uint32_t distance) {
    Lengths[i] = static_cast<std::uint8_t>(length);
    std::uint8_t* const b = &Distances[std::size_t{i / 2} * 3];
    const std::uint32_t value = (distance - 1) & 0xFFFu;
    if (i % 2 == 0) {
      b[0] = static_cast<std::uint8_t>(value);
      b[1] = static_cast<std::uint8_t>(value >> 8);
      b[2] = 0;
    } else {
      b[1] = static_cast<std::uint8_t>((b[1] & 0x0Fu) | (value << 4));
      b[2] = static_cast<std::uint8_t>(value >> 4);
    }
  }
  // Sets position i, which has been set before (the odd one beside it is kept).
  void Reset(std::uint32_t i, std::uint32_t length, std::uint32_t distance) {
    Lengths[i] = static_cast<std::uint8_t>(length);
    std::uint8_t* const b = &Distances[std::size_t{i / 2} * 3];
    const std::uint32_t value = (distance - 1) & 0xFFFu;
    if (i % 2 == 0) {
      b[0] = static_cast<std::uint8_t>(value);
      b[1] = static_cast<std::uint8_t>((b[1] & 0xF0u) | (value >> 8));
    } else {
      Set(i, length, distance);
    }
  }

private:
  std::uint32_t N;
  std::uint8_t* Lengths = nullptr;
  std::uint8_t* Distances = nullptr;
  std::unique_ptr<std::uint8_t[]> OwnLengths;
  std::unique_ptr<std::uint8_t[]> OwnDistances;
};

// Fresh memory is cleared by the system the first time it is written, page by page,
// and on some systems that costs as much as a tenth of the search (the path's steps
// take 2.5 bytes a position, each written once in order). While the lists are made
// ahead, whichever of the two threads would otherwise wait (for a chunk, or for room in
// the ring) asks the system to bring in the next pages of the steps ahead of the path,
// a unit at a time; the contents are left as they are, so the path may write there at
// the same time. Where the system cannot do that, nothing is done.
class TFaultAhead {
public:
  // The steps' two arrays, for n positions.
  TFaultAhead(std::span<std::uint8_t> lengths, std::span<std::uint8_t> distances, std::uint32_t n)
      : Lengths(lengths), Distances(distances), Units(n / UnitPositions + 1) {}

  // From the unit after the one that holds position on.
  void From(std::uint32_t position) {
    Next.store(position / UnitPositions + 1, std::memory_order_relaxed);
  }

  // Brings in one more unit; false once there is none left (or the system cannot).
  bool Step() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (Off.load(std::memory_order_relaxed)) return false;
    const std::uint32_t unit = Next.fetch_add(1, std::memory_order_relaxed);
    if (unit >= Units) return false;
    const std::size_t first = std::size_t{unit} * UnitPositions;
    const std::size_t last = first + UnitPositions;
    if (!Populate(Lengths, first, last) || !Populate(Distances, first / 2 * 3, last / 2 * 3)) {
      Off.store(true, std::memory_order_relaxed);
      return false;
    }
    return true;
#else
    return false;
#endif
  }

private:
  static constexpr std::uint32_t UnitPositions = 1 << 18; // about 640 KiB of steps

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // The whole pages of bytes [from, to) of the array.
  static bool Populate(std::span<std::uint8_t> bytes, std::size_t from, std::size_t to) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    to = std::min(to, bytes.size());
    if (from >= to || page == 0) return true;
    const auto start =
        (reinterpret_cast<std::uintptr_t>(bytes.data() + from) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + to) / page * page;
    if (start >= end) return true;
    return madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
  }
#endif

  std::span<std::uint8_t> Lengths, Distances;
  std::uint32_t Units;
  std::atomic<std::uint32_t> Next{0};
  std::atomic<bool> Off{false};
};

// Stores that go to memory past the caches, where the processor has them, for what one
// thread writes and another reads only much later: the lists made ahead. A chunk's lines
// lie in the reading thread's cache from the chunk's last round, and an ordinary store
// would first take each line over from there (a wait at every line for the writer, the
// longer where the two cores share no cache: on runs of bytes that made up a third of
// optimal mode's time). Streamed, the lines go to memory whole and the reader takes them
// from there. Flush before the lines are handed over.
class TStreamStores {
public:
  static void Entry(LZSSInternal::TMatchEntry* to, LZSSInternal::TMatchEntry entry) {
#if defined(__SSE2__) && defined(__x86_64__)
    long long both;
    std::memcpy(&both, &entry, sizeof both);
    _mm_stream_si64(reinterpret_cast<long long*>(to), both);
#else
    *to = entry;
#endif
  }
  static void Word(std::uint32_t* to, std::uint32_t value) {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_stream_si32(reinterpret_cast<int*>(to), static_cast<int>(value));
#else
    *to = value;
#endif
  }
  static void Flush() {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_sfence();
#endif
  }
};
static_assert(sizeof(LZSSInternal::TMatchEntry) == 8);

// The match lists, made on the calling thread or ahead on a thread of their own while
// the calling thread searches the path: on most inputs the finder takes more than half
// of optimal mode's time, and what it finds at a position does not depend on the path.
// Made ahead, the lists go over in chunks of consecutive positions through a small
// ring; each side waits only when the ring is full or empty. The lists are the
// finder's very own, in order, so the block is the same either way.
//
// Two threads busy at once each run slower than one alone (they share the processor's
// caches and memory, and on many machines its cores), so making ahead pays only where
// the path has work of its own; where it has little (a periodic stretch, whose steps
// are copied), the thread is stopped and the lists made here again, and started anew
// when the path has work again. Either happens between chunks.
class TListFeed {
public:
  // With `periods`, lists that follow from a period, or repeat one made before (see
  // TRepeatingFinder), are not asked of the finder.
  TListFeed(const std::uint8_t* data, std::uint32_t n, bool periods, TFaultAhead* faults)
      : Data(data), N(n), Periods(periods), Faults(faults),
        Finder(data, n, OptimalWindow, OptimalMaxMatch, periods) {}
  ~TListFeed() { Park(); }
  TListFeed(const TListFeed&) = delete;
  TListFeed& operator=(const TListFeed&) = delete;

  // The list of position i, asked for in turn (0, 1, 2, ...).
  std::span<const LZSSInternal::TMatchEntry> Next(std::uint32_t i) {
    if (Period != 0) {
      if (Period == Feeding && At != Count) return TakeMade(i); // the common case made ahead
      return Period == Feeding ? NextMade(i) : NextInPeriod(i);
    }
    const std::span<const LZSSInternal::TMatchEntry> list = Finder.Matches(i); // made here
    if (LongestAlone(list) && Periods) [[unlikely]]
      Watch(i, list);
    return list;
  }
  // How far back the list given last was given again from (0: not, or not known to be;
  // asked of lists of more than one entry).
  std::uint32_t AgainFrom() const { return Period == Feeding ? Again : Finder.AgainFrom(); }
  // Positions whose list followed from the period, not asked of the finder.
  std::uint64_t Skipped = 0;
  // For tests: chunk k whole when bit k % 8 is set (-1: the waits decide, see Make).
  int WholeChunks = -1;

  bool Running() const { return Worker.joinable(); }
  // Whether the lists of some positions from here on may go unasked: only while they are
  // made here (the finder catches up, or starts afresh, when asked again).
  bool MaySkip() {
    if (Period == Feeding) return false;
    Period = 0; // (what follows from a period is watched anew)
    return true;
  }
  // Lists given again instead of searched, here and (once stopped) ahead.
  std::uint64_t Repeated() const { return Finder.Repeated + (Maker ? Maker->Repeated : 0); }

  // Makes the lists from position first, the next to be asked for, on ahead; false when
  // no thread can start (they are then made here as before). Only once every list made
  // is taken.
  bool Ahead(std::uint32_t first) {
    if (Running() || Holding || Using != Made.load(std::memory_order_relaxed)) return Running();
    if (Ring[0].Ends == nullptr) {
      try {
        for (TChunk& chunk : Ring) { // touched only as far as filled
          chunk.Ends = std::make_unique_for_overwrite<std::uint32_t[]>(ChunkPositions);
          chunk.Agains = std::make_unique_for_overwrite<std::uint16_t[]>(ChunkPositions);
          chunk.Entries = std::make_unique_for_overwrite<LZSSInternal::TMatchEntry[]>(ChunkEntries);
        }
        Maker.emplace(Data, N, OptimalWindow, OptimalMaxMatch, Periods);
        Completer.emplace(Data, N, OptimalWindow, OptimalMaxMatch);
      } catch (const std::bad_alloc&) {
        for (TChunk& chunk : Ring)
          chunk = TChunk{};
        Maker.reset();
        Completer.reset();
        return false;
      }
    }
    Period = 0; // the lists made ahead are not watched
    Faults->From(first);
    Made.store(0, std::memory_order_relaxed);
    Taken.store(0, std::memory_order_relaxed);
    Stop.store(false, std::memory_order_relaxed);
    Starved.store(false, std::memory_order_relaxed);
    Using = 0;
    try {
      Worker = std::thread([this, first] { Make(first); });
    } catch (const std::system_error&) {
      return false;
    }
    Period = Feeding;
    return true;
  }

  // Stops making ahead: the lists made already are taken first, then the rest made here.
  void Park() {
    if (!Running()) return;
    Stop.store(true, std::memory_order_relaxed);
    Taken.store(Stopped, std::memory_order_release); // room in the ring: a waiting maker wakes
    Taken.notify_one();
    Worker.join();
  }

private:
  static constexpr std::uint32_t ChunkPositions = 16384;
  static constexpr std::uint32_t ChunkEntries = 4 * ChunkPositions; // ends early when full
  struct TChunk {
    std::uint32_t Count = 0;               // positions
    bool Whole = false;                    // lists with the nearest (see Maker)
    bool Again = false;                    // some lists were given again (see Agains)
    std::unique_ptr<std::uint32_t[]> Ends; // per position: the end of its entries
    // Per position, while Again: how far back its list was given again from (0: not).
    std::unique_ptr<std::uint16_t[]> Agains;
    std::unique_ptr<LZSSInternal::TMatchEntry[]> Entries;
  };

  // The maker: fills chunk after chunk from position first on, until the input ends or
  // it is told to stop (between chunks). Once the ring is full it waits until half of it
  // is free again: waking a thread takes a while on a busy system, and the half still
  // full keeps the user going meanwhile.
  void Make(std::uint32_t first) {
    std::uint64_t made = 0;
    bool whole = false;
    for (std::uint32_t position = first; position < N; ++made) {
      bool waited = false;
      if (made >= Taken.load(std::memory_order_acquire) + Ring.size()) {
        waited = true;
        for (;;) {
          const std::uint64_t taken = Taken.load(std::memory_order_acquire);
          if (made <= taken + Ring.size() / 2) break;
          if (!Faults->Step()) Taken.wait(taken, std::memory_order_acquire);
        }
      }
      if (Stop.load(std::memory_order_relaxed)) return;
      TChunk& chunk = Ring[made % Ring.size()];
      // The side that is ahead takes the nearest: the maker once it had to wait for
      // room, the user once it had to wait for a chunk (and so on until the other waits).
      const bool starved = Starved.exchange(false, std::memory_order_relaxed);
      if (waited)
        whole = true;
      else if (starved)
        whole = false;
      // Lists that repeat are given again only whole (see TRepeatingFinder).
      chunk.Whole =
          WholeChunks >= 0 ? (WholeChunks >> (made % 8) & 1) != 0 : whole || Maker->Repeating();
      Maker->WithNearest(chunk.Whole);
      std::uint32_t* const ends = chunk.Ends.get();
      std::uint16_t* const agains = chunk.Agains.get();
      bool anyAgain = false;
      LZSSInternal::TMatchEntry* const out = chunk.Entries.get();
      std::uint32_t count = 0, entries = 0;
      while (position < N && count < ChunkPositions && entries + OptimalMaxMatch <= ChunkEntries) {
        const std::span<const LZSSInternal::TMatchEntry> list = Maker->Matches(position++);
        LZSSInternal::TMatchEntry* const to = out + entries;
        for (std::size_t k = 0; k < list.size(); ++k)
          TStreamStores::Entry(to + k, list[k]);
        entries += static_cast<std::uint32_t>(list.size());
        // (Distances past 16 bits are not told: the path only misses a repeat there.)
        const std::uint32_t again = Maker->AgainFrom() <= 0xFFFFu ? Maker->AgainFrom() : 0;
        if (again != 0 && !anyAgain) {
          anyAgain = true;
          std::fill_n(agains, count, std::uint16_t{0});
        }
        if (anyAgain) agains[count] = static_cast<std::uint16_t>(again);
        TStreamStores::Word(ends + count++, entries);
      }
      TStreamStores::Flush(); // (before the release below hands the chunk over)
      chunk.Count = count;
      chunk.Again = anyAgain;
      Made.store(made + 1, std::memory_order_release);
      Made.notify_one();
    }
  }

  // The list of position i from the chunks, or made here once they are used up.
  [[gnu::noinline]] std::span<const LZSSInternal::TMatchEntry> NextMade(std::uint32_t i) {
    if (At == Count && !Turn()) {
      Period = 0;
      return Finder.Matches(i);
    }
    return TakeMade(i);
  }
  // The list of position i, the next in the chunk held, made whole if it is not.
  [[gnu::always_inline]] std::span<const LZSSInternal::TMatchEntry> TakeMade(std::uint32_t i) {
    const std::uint32_t from = Start;
    if (AnyAgain) [[unlikely]]
      Again = Agains[At];
    Start = Ends[At++];
    if (Whole) return {Entries + from, Start - from};
    return Completer->Complete(i, {Entries + from, Start - from});
  }

  // Periods. Where a position's list is one entry of the longest length at distance d,
  // no nearer distance shares even 2 bytes there. Where the bytes repeat with period d
  // from that position, j, up to i + MaxMatch (data[q] == data[q - d] for q from j on),
  // position i = j + d sees at every nearer distance what j saw, and at distance d the
  // longest length: its list is the same entry, and so on for every position after it
  // while the bytes repeat. So once a list like that has come, each next position's list
  // follows from the period, one byte checked for each (zeros, short periods); the
  // finder is asked again where the bytes stop repeating (it catches up with the
  // positions passed, or starts afresh a window back when more than a window was passed).
  //
  // True when position i's list follows from the period.
  bool Follows(std::uint32_t i) {
    if (N - i < OptimalMaxMatch || i < PeriodicFrom + Period) return false;
    for (; Frontier < i + OptimalMaxMatch; ++Frontier) {
      if (Data[Frontier] != Data[Frontier - Period]) {
        PeriodicFrom = Frontier = Frontier + 1;
        return false;
      }
    }
    return true;
  }
  // The list of position i after a list of one entry of the longest length.
  [[gnu::noinline]] std::span<const LZSSInternal::TMatchEntry> NextInPeriod(std::uint32_t i) {
    if (Follows(i)) {
      ++Skipped;
      return {&PeriodEntry, 1};
    }
    const std::span<const LZSSInternal::TMatchEntry> list = Finder.Matches(i);
    Watch(i, list);
    return list;
  }
  // Keeps track of lists of one entry of the longest length, made by the finder at i.
  void Watch(std::uint32_t i, std::span<const LZSSInternal::TMatchEntry> list) {
    if (!LongestAlone(list)) {
      Period = 0;
      return;
    }
    // The entry itself shows the bytes from i on repeating with its distance, as far as
    // its length.
    const std::uint32_t distance = list[0].Distance;
    if (distance != Period || Frontier < i) { // what lies before is not known to repeat
      Period = distance;
      PeriodEntry = list[0];
      PeriodicFrom = Frontier = i;
    }
    Frontier = std::max(Frontier, i + OptimalMaxMatch);
  }

  // The user, at the end of its chunk: hands it back and takes the next one, waiting
  // for it while the maker runs. False when none is made and none will be.
  [[gnu::noinline]] bool Turn() {
    if (Holding) {
      Holding = false;
      At = Count = 0;
      ++Using;
      Taken.store(Using, std::memory_order_release);
      if (Using + Ring.size() / 2 >= Made.load(std::memory_order_relaxed)) Taken.notify_one();
    }
    // Once stopped, the maker makes nothing more; once running, it makes every position
    // up to the end, and no position past it is asked for.
    for (;;) {
      const std::uint64_t made = Made.load(std::memory_order_acquire);
      if (made > Using) break;
      if (!Running()) return false;
      if (!Starved.load(std::memory_order_relaxed)) Starved.store(true, std::memory_order_relaxed);
      if (!Faults->Step()) Made.wait(made, std::memory_order_acquire);
    }
    const TChunk& chunk = Ring[Using % Ring.size()];
    Ends = chunk.Ends.get();
    Entries = chunk.Entries.get();
    Count = chunk.Count;
    Whole = chunk.Whole;
    AnyAgain = chunk.Again;
    Agains = chunk.Agains.get();
    Again = 0;
    At = Start = 0;
    Holding = true;
    return true;
  }

  const std::uint8_t* Data;
  std::uint32_t N;
  bool Periods;
  TFaultAhead* Faults; // the steps' pages, brought in by a thread that would wait
  // The last list made here was one entry, PeriodEntry, at distance Period (0: none),
  // at PeriodicFrom or later; bytes repeat with that period from PeriodicFrom up to
  // Frontier. Period is Feeding instead while the lists come from chunks made ahead
  // (one test at each position for both).
  static constexpr std::uint32_t Feeding = ~std::uint32_t{0};
  std::uint32_t Period = 0, PeriodicFrom = 0, Frontier = 0;
  LZSSInternal::TMatchEntry PeriodEntry{0, 0};
  LZSSInternal::TRepeatingFinder Finder; // the lists made here
  // Made ahead, the work can be split: the maker's finder may leave out the nearest
  // sharing 2 and 3 bytes, which the completer here adds then (they take about a third
  // of the finder's time on text). Chunk by chunk, the side that last had to wait for
  // the other takes them (see Make). Made when first used.
  // Each on cache lines of its own: the two threads change them at every position.
  alignas(64) std::optional<LZSSInternal::TRepeatingFinder> Maker;
  alignas(64) std::optional<LZSSInternal::TListCompleter> Completer;
  alignas(64) std::array<TChunk, 4> Ring;
  static constexpr std::uint64_t Stopped = std::uint64_t{1} << 62; // Taken, once stopped
  // The maker's and the user's state on cache lines of their own: the user's changes at
  // every position, and a line shared with what the maker reads would move each time.
  alignas(64) std::atomic<std::uint64_t> Made{0};  // chunks filled
  alignas(64) std::atomic<std::uint64_t> Taken{0}; // chunks handed back
  std::atomic<bool> Starved{false}; // the user waited for a chunk (since the maker last looked)
  std::atomic<bool> Stop{false};
  alignas(64) const std::uint32_t* Ends = nullptr; // the user's chunk
  const LZSSInternal::TMatchEntry* Entries = nullptr;
  std::uint32_t Count = 0;
  std::uint32_t At = 0;                  // its next position
  std::uint32_t Start = 0;               // where that position's entries start
  bool Whole = false;                    // its lists are whole (else completed here)
  bool AnyAgain = false;                 // its lists were given again at some positions:
  const std::uint16_t* Agains = nullptr; // how far back from, per position
  std::uint32_t Again = 0;               // see AgainFrom
  std::uint64_t Using = 0;               // its number (chunks handed back before it)
  bool Holding = false;                  // a chunk taken and not handed back
  alignas(64) std::thread Worker;
};

// The shortest path over the input, computed front to back as far as asked, with the
// longest match of exact mode at the last RingSize positions.
class TShortestPath {
public:
  static constexpr std::uint32_t RingSize = 8192;

  // In room when it holds the steps (see TSteps). With repeats off, every position is
  // searched and every step relaxed (the plain loop the repeats and the steps left out
  // are held to in the tests).
  // With `ahead`, the lists are made ahead on a thread of their own where that pays.
  TShortestPath(const std::uint8_t* data, std::uint32_t n, std::span<std::uint8_t> room,
                bool repeats = true, bool ahead = false)
      : Data(data), N(n), Steps(n, room), Faults(Steps.LengthBytes(), Steps.DistanceBytes(), n),
        Lists(data, n, repeats, &Faults), Longest(RingSize), Reached(RingSize, ~std::uint64_t{0}),
        Repeats(repeats), Ahead(ahead) {
    ShadowFrom = repeats ? OptimalWindow + 1 : Fresh; // (without repeats: every step)
    std::fill(std::begin(Reach), std::end(Reach), Unreached);
    Reach[0] = Pack(0, 0, 1);
  }

  // Runs the search over the positions before end (at most n).
  void AdvanceTo(std::uint32_t end);
  // Told the positions searched every so often, when set.
  const std::function<void(std::uint64_t)>* Progress = nullptr;
  std::uint32_t Done() const { return I; }
  // Positions whose step was copied from one period back instead of searched.
  std::uint64_t Repeated = 0;
  // Positions whose list followed from a period.
  std::uint64_t Skipped() const { return Lists.Skipped; }
  // Times the lists' thread was started and stopped.
  std::uint32_t AheadStarts = 0, AheadStops = 0;
  // Positions whose step was copied from further back (see Track), and of those, the ones
  // whose list was not even asked for.
  std::uint64_t Copied = 0, ListsNotAsked = 0;
  // Fewest bits for the whole input (once advanced to n).
  std::uint32_t FewestBits() const {
    return static_cast<std::uint32_t>(Reach[N % CostSlots] >> 32);
  }

  // The exact parse alongside (see ExactBeaten): while it runs, the longest matches and
  // the costs of the last RingSize positions are kept for it.
  bool Alongside = true;
  // The bits by which the exact parse's tokens exceeded the cheapest path where it was
  // stopped (0: it was not).
  std::uint32_t ExactExcess = 0;
  // The exact parse's block can no longer be the smaller one, whatever follows, once its
  // tokens up to a position take this many bits more than the cheapest path to there.
  std::uint32_t EnoughExcess = DefaultEnoughExcess;
  static constexpr std::uint32_t DefaultEnoughExcess = 64;
  bool ExactBeaten(std::uint32_t position, std::uint64_t bits);

  // Exact mode's longest match at position (< n), from the ring while it holds it.
  LZSSInternal::TMatchEntry ExactLongestAt(std::uint32_t position) {
    if (position < I && I - position <= RingSize && Longest[position % RingSize].Length != NotAsked)
      return Longest[position % RingSize];
    return ExactLongestAhead(position);
  }

  // Turns the path around: afterwards Steps holds, at every position i on the path, the
  // step that starts at i (once advanced to n).
  void TurnAround();

  const std::uint8_t* Data;
  std::uint32_t N;
  TSteps Steps; // until turned around, the step of the cheapest path that ends at i

private:
  TFaultAhead Faults;

public:
private:
  // A reached position: the fewest bits for the bytes before it (high half), and the
  // step that ends there with them: its length (bits 16 to 23) and distance (0 to 15).
  static constexpr std::uint64_t Unreached = ~std::uint64_t{0};
  static std::uint64_t Pack(std::uint32_t cost, std::uint32_t length, std::uint32_t distance) {
    return std::uint64_t{cost} << 32 | length << 16 | distance;
  }
  // A step reaches at most 255 positions ahead, so only this many positions are in
  // reach at once: a slot is freed for position i + CostSlots once position i has been
  // searched (and its step written to Steps).
  static constexpr std::uint32_t CostSlots = 256;

  // Keeps the step when it is strictly cheaper (the first of equals stays).
  void Relax(std::uint32_t to, std::uint32_t c, std::uint32_t length, std::uint32_t distance) {
    std::uint64_t& slot = Reach[to % CostSlots];
    if (c < (slot >> 32)) slot = Pack(c, length, distance);
  }
  // The same without a branch: a packed step is below a slot with its step bits
  // cleared exactly when its cost is below the slot's.
  void RelaxFlat(std::uint32_t to, std::uint64_t packed) {
    std::uint64_t& slot = Reach[to % CostSlots];
    const std::uint64_t old = slot;
    slot = packed < (old & ~std::uint64_t{0xFFFFFFFF}) ? packed : old;
  }
  // One entry reaching from length 2 to top (3..255): every class below top's whole.
  // With `after` (not Fresh), the position before relaxed an entry at the same distance
  // reaching lastTop (top or more) from a base `after` bits cheaper (see LastSingle), and
  // the steps it offered for no more are left out.
  static constexpr std::uint32_t Fresh = ~std::uint32_t{0};
  void RelaxSingle(std::uint32_t i, std::uint32_t base, std::uint32_t top, std::uint32_t distance,
                   std::uint32_t after, std::uint32_t lastTop);
  // The last list of one entry relaxed (RelaxSingle): its position + 1 (Fresh: none, or
  // the slots changed in other ways since), distance, length and base. Inside a run, or
  // any long match, the next position's list is the same entry, as long or one shorter:
  // a step of length L from it lands where this position's step of L + 1 landed, and
  // where that took no more bits from a base no dearer, it cannot be cheaper (a slot
  // keeps the first of equals). About half of the steps are left out so.
  struct TLastSingle {
    std::uint32_t Next = Fresh, Distance = 0, Top = 0, Base = 0;
  } LastSingle;
  // The position after the last one whose list of 4 entries or more was relaxed through
  // the loop over the entries (Fresh: none, or the slots changed in other ways since),
  // and that position's cost.
  //
  // Where position i - 1 was relaxed so just before i, from a cost no higher than i's,
  // and an entry's distance d matched at i - 1 too (the byte before i repeats d back),
  // the entry lies in the shadow of i - 1's: there d matched one byte longer and was the
  // nearest for every length one longer (a nearer distance matching one more byte at
  // i - 1 would match as many at i). A step of length L from i lands where i - 1's step of
  // L + 1 at d landed, whose code takes as many bits where L + 1 is in L's class: so the
  // one before last of each class is left out (i - 1 offered the class's last), and so is
  // the entry's own one before last (i - 1 offered its top, or it is a class's last); the
  // entry's top too, but where top + 1 opens a class dearer by more bits than i's cost rose
  // (RiseAfter). Offered means made, or left out as offered before, so the slots come out
  // the same. On Thue-Morse and Fibonacci words, with 6 to 8 entries a list, about half of
  // the steps are left out so; lists of fewer than 4 entries are not looked at (the test
  // would cost what it saves).
  struct TShadow {
    std::uint32_t Next = Fresh, Here = 0;
  } Shadow;
  std::uint32_t ShadowFrom = Fresh; // from here on, i - 1 - d lies in the input for any d
  // Position i's step, once no step can reach it any more.
  void Settle(std::uint32_t i) {
    const std::uint64_t reach = Reach[i % CostSlots];
    Steps.Set(i, (reach >> 16) & 0xFFu, reach & 0xFFFFu);
  }
  // The relaxations of the steps from position i, reached with here bits.
  [[gnu::always_inline]] void RelaxFrom(std::uint32_t i, std::uint32_t here,
                                        std::span<const LZSSInternal::TMatchEntry> matches);

  // Periodic stretches (see Repeat): the slots relative to the cost of the first, a
  // reached slot's cost less that cost (modulo 2^32), an unreached one as it is. No
  // step's bits are all ones, so Unreached stays apart.
  std::uint64_t Relative(std::uint32_t k, std::uint64_t here) const {
    const std::uint64_t slot = Reach[k % CostSlots];
    return slot == Unreached ? slot : slot - (here << 32);
  }
  bool Repeat(std::uint32_t i, std::uint32_t distance);
  // Position i's list ends the stretch: the slots made again if its steps were repeated.
  void EndStretch(std::uint32_t i) {
    if (Period != 0) Unroll(i);
    StretchDistance = 0;
  }
  void TakeSnapshot(std::uint32_t i);
  // ExactLongestAt past the ring: the search moved on first when position lies ahead.
  LZSSInternal::TMatchEntry ExactLongestAhead(std::uint32_t position);
  bool SameAsSnapshot(std::uint32_t i) const;
  void Unroll(std::uint32_t i);

  std::uint32_t I = 0;            // the next position to search
  std::uint64_t Reach[CostSlots]; // position i at slot i % CostSlots
  TListFeed Lists;
  std::vector<LZSSInternal::TMatchEntry> Longest; // at slot i % RingSize
  // Positions and their costs (position in the high half), at slot i % RingSize: where
  // searched, or where the step was copied and the cost it starts from known.
  std::vector<std::uint64_t> Reached;
  void ReachedByStep(std::uint32_t i, std::uint32_t length, std::uint32_t distance) {
    const std::uint64_t from = Reached[(i - length) % RingSize];
    if (from >> 32 == i - length)
      Reached[i % RingSize] =
          std::uint64_t{i} << 32 |
          static_cast<std::uint32_t>(static_cast<std::uint32_t>(from) + StepBits(length, distance));
  }

  // The stretch of positions whose list is the one entry {OptimalMaxMatch,
  // StretchDistance} (0: none), from RunStart on;
  // the slots at SnapAt (before it was searched), relative to SnapCost, its cost; and
  // once the slots came round to the same, Period positions later, Delta bits dearer.
  static constexpr std::uint32_t MaxPeriod = 1024;
  // A stretch takes thousands of positions to settle into its period (about 32000 for
  // zeros), and shorter ones (runs) are common: none is watched before this far in.
  static constexpr std::uint32_t FirstSnapshot = 4096;
  bool Repeats;
  // Making the lists ahead: started where few steps of the last 65536 positions were
  // copied, from a period or from further back (from the search's first 65536 positions
  // on), stopped where most were (the path had little work of its own). (On a machine
  // whose two cores share no cache, the lists' way from one to the other can cost more
  // than making them: a path that copies most steps is then faster on one thread.)
  bool Ahead;
  std::uint64_t RepeatedBefore = 0; // Repeated and Copied 65536 positions ago
  [[gnu::noinline]] void Pace(std::uint32_t i) {
    const std::uint64_t repeated = Repeated + Copied - RepeatedBefore;
    RepeatedBefore = Repeated + Copied;
    if (Lists.Running()) {
      if (repeated > 65536 / 2) {
        Lists.Park();
        ++AheadStops;
      }
    } else if (repeated < 65536 / 8 && i >= SkipEnd && Lists.Ahead(i)) {
      ++AheadStarts;
    }
  }

  // Repeats of the path (see Track).
  static constexpr std::uint32_t CostRing = 256;        // the costs of the last positions
  static constexpr std::uint32_t RecentEntries = 65536; // the last lists' entries, a ring
  static constexpr std::uint32_t Context = OptimalWindow + 2 * (OptimalMaxMatch - 1) + 1;
  // Samples: every SampleSpacing-th position watched, its key and its costs (differences,
  // each to the one before, of the positions from 254 before it); a ring of SampleCount,
  // found by key through an index.
  static constexpr std::uint32_t SampleSpacing = 2048;
  static constexpr std::uint32_t SampleCount = 16384;
  static constexpr std::uint32_t IndexBits = 16;
  static constexpr std::uint32_t CostCeiling = 0xF0000000u; // none copied from this cost on
  struct TSample {
    std::uint32_t Position, Tag;
    std::int8_t Differences[CostSlots - 2];
  };
  std::uint32_t Costs[CostRing] = {};
  std::vector<LZSSInternal::TMatchEntry> Recent; // (room past its end for 8 entries)
  std::uint32_t RecentFirst[CostRing] = {}, RecentCount[CostRing] = {};
  std::uint32_t RecentNext = 0;
  std::uint32_t LastRemembered = ~0u, Remembered = 0; // the last list remembered; in a row
  // The last position whose cost is kept, and how many are in a row up to it.
  std::uint32_t LastCost = ~0u, CostsInRow = 0;
  void KeepCost(std::uint32_t i, std::uint32_t cost) {
    Costs[i % CostRing] = cost;
    CostsInRow = LastCost + 1 == i ? CostsInRow + 1 : 1;
    LastCost = i;
  }
  bool Watching = false; // the hashes below are rolled (and the lists remembered)
  std::uint64_t ContextHash = 0, ProfileHash = 0;
  std::vector<TSample> Samples;
  std::uint32_t SamplesTaken = 0;
  std::vector<std::uint32_t> Index; // by key: a sample's number + 1 (0: none)
  std::uint32_t QuietUntil = 0;     // no lookups before (a check failed)
  bool Copying = false;
  std::uint32_t CopyDistance = 0, CopyEnd = 0;
  // The lists of the positions up to SkipEnd (not included) are not asked for, from
  // where it was set on; their longest matches read NotAsked in the ring.
  static constexpr std::uint32_t SkipAtLeast = 65536;
  static constexpr std::uint32_t NotAsked = ~std::uint32_t{0};
  std::uint32_t SkipEnd = 0;
  // Exact mode's longest matches at positions whose lists were not asked for: from a
  // finder of exact mode's own (made when first asked), the last ones asked kept.
  std::optional<LZSSInternal::TLongestMatchFinder> ExactFinder;
  static constexpr std::uint32_t SkippedKept = 64;
  std::array<std::pair<std::uint32_t, LZSSInternal::TMatchEntry>, SkippedKept> SkippedAnswers{};
  LZSSInternal::TMatchEntry SkippedLongest(std::uint32_t position) {
    auto& kept = SkippedAnswers[position % SkippedKept];
    if (kept.first == position + 1) return kept.second;
    if (!ExactFinder) ExactFinder.emplace(Data, N, ExactWindow, ExactMaxMatch);
    kept = {position + 1, ExactFinder->Longest(position)};
    return kept.second;
  }
  void Remember(std::uint32_t i, std::span<const LZSSInternal::TMatchEntry> list) {
    Remembered = LastRemembered + 1 == i ? Remembered + 1 : 1;
    LastRemembered = i;
    const auto count = static_cast<std::uint32_t>(list.size());
    if (RecentNext + count > RecentEntries) RecentNext = 0;
    LZSSInternal::TMatchEntry* const to = Recent.data() + RecentNext;
    if (count <= 8)
      std::memcpy(to, list.data(), 8 * sizeof(LZSSInternal::TMatchEntry));
    else
      std::memcpy(to, list.data(), count * sizeof(LZSSInternal::TMatchEntry));
    RecentFirst[i % CostRing] = RecentNext;
    RecentCount[i % CostRing] = count;
    RecentNext += count;
  }
  // The cost of position i from its step (set) and the cost where the step starts.
  std::uint32_t CostFromStep(std::uint32_t i) const {
    const std::uint32_t length = Steps.Length(i);
    return Costs[(i - length) % CostRing] + StepBits(length, Steps.Distance(i));
  }
  static std::uint32_t StepBits(std::uint32_t length, std::uint32_t distance) {
    return length == 1 ? 9 : 1 + ClassBits[ClassOf(length)] + DistanceBits(distance);
  }
  [[gnu::noinline]] bool Track(std::uint32_t i, std::uint32_t here, std::uint32_t again,
                               std::span<const LZSSInternal::TMatchEntry> list);
  [[gnu::noinline]] void CopyStep(std::uint32_t i, std::span<const LZSSInternal::TMatchEntry> list);
  [[gnu::noinline]] std::uint32_t CopySkipped(std::uint32_t i, std::uint32_t end);
  void Watch(std::uint32_t i, std::uint32_t again);
  void Roll(std::uint32_t i);
  void StartWatching(std::uint32_t i);
  bool SameSteps(std::uint32_t i, const TSample& sample);
  void TakeSample(std::uint32_t i, std::uint64_t key);
  void Rebuild(std::uint32_t e);

  std::uint32_t StretchDistance = 0;
  std::uint32_t RunStart = 0;
  bool Snapped = false;
  std::uint32_t SnapAt = 0;
  std::uint32_t SnapCost = 0;
  std::uint32_t Period = 0; // 0: searching every position
  std::uint32_t Delta = 0;
  std::uint64_t Snapshot[CostSlots];
  // The steps of one period (from SnapAt on), the next to repeat at Phase.
  LZSSInternal::TMatchEntry PeriodSteps[MaxPeriod];
  std::uint32_t Phase = 0;
};

inline void TShortestPath::RelaxFrom(std::uint32_t i, std::uint32_t here,
                                     std::span<const LZSSInternal::TMatchEntry> matches) {
  Relax(i + 1, here + 9, 1, 1);
  if (matches.size() == 1 && matches[0].Length > 2) {
    const std::uint32_t distance = matches[0].Distance;
    const std::uint32_t top = matches[0].Length;
    const std::uint32_t base = here + 1 + DistanceBits(distance);
    // (Bases near the top of 32 bits, where a step's cost would wrap, relax all.)
    const bool after = LastSingle.Next == i && LastSingle.Distance == distance &&
                       LastSingle.Top >= top && LastSingle.Base <= base && base < 0xFFFFFF00u;
    RelaxSingle(i, base, top, distance, after ? base - LastSingle.Base : Fresh, LastSingle.Top);
    LastSingle = {Repeats ? i + 1 : Fresh, distance, top, base}; // (without: every step)
    return;
  }
  // Lengths fall into stretches of one cost: one match-list entry (one distance) and
  // one length-code size; of each only its two longest lengths are relaxed (RelaxEntry).
  std::uint32_t length = 2;
  const auto relax = [this](std::uint32_t to, std::uint32_t c, std::uint32_t length,
                            std::uint32_t distance) __attribute__((always_inline)) {
    Relax(to, c, length, distance);
  };
  const auto relaxEntry = [&](std::uint32_t distance, std::uint32_t top, std::uint32_t base)
      __attribute__((always_inline)) {
    RelaxEntry(relax, i, length, distance, top, base);
  };
  // Entries of a long list may lie in the shadow of the position before (see TShadow).
  // (A cost rises by at most a literal's bits from one position to the next: a larger
  // rise is a fall, wrapped.)
  std::uint32_t rise = 0;
  bool shadowing = false;
  if (matches.size() >= 4) {
    rise = here - Shadow.Here;
    shadowing = Shadow.Next == i && rise <= 9 && i >= ShadowFrom && here < 0xFFFFFF00u;
    Shadow = {i + 1, here};
  }
  if (!shadowing) {
    for (const LZSSInternal::TMatchEntry& m : matches)
      relaxEntry(m.Distance, m.Length, here + 1 + DistanceBits(m.Distance));
    return;
  }
  const std::uint8_t before = Data[i - 1];
  for (const LZSSInternal::TMatchEntry& m : matches) {
    const std::uint32_t distance = m.Distance;
    const std::uint32_t top = m.Length;
    const std::uint32_t base = here + 1 + DistanceBits(distance);
    if (Data[i - 1 - distance] != before) {
      relaxEntry(distance, top, base);
      continue;
    }
    // Only the last length of each class below top's, and top where its code is cheaper
    // than top + 1's by more than the rise.
    const std::uint32_t topClass = ClassOf(top);
    for (std::uint32_t k = ClassOf(length); k < topClass; ++k)
      Relax(i + ClassEnd[k], base + ClassBits[k], ClassEnd[k], distance);
    if (rise < RiseAfter[top & 0xFFu]) Relax(i + top, base + ClassBits[topClass], top, distance);
    length = top + 1;
  }
}

void TShortestPath::AdvanceTo(std::uint32_t end) {
  end = std::min(end, N);
  const bool alongside = Alongside; // (the exact parse only stops between calls)
  for (; I < end; ++I) {
    const std::uint32_t i = I;
    if (i % 65536 == 0) {
      if (Progress != nullptr && *Progress) (*Progress)(i);
      if (Ahead && i != 0) Pace(i);
    }
    if (Copying) [[unlikely]] { // (see Track)
      if (i < SkipEnd) {        // its list not asked for
        // (Up to the next report of progress at most: the loop's own step adds one.)
        I = CopySkipped(i, std::min({SkipEnd, end, (i / 65536 + 1) * 65536})) - 1;
        continue;
      }
      const std::span<const LZSSInternal::TMatchEntry> matches = Lists.Next(i);
      if (alongside) Longest[i % RingSize] = ExactLongestOf(matches);
      CopyStep(i, matches);
      continue;
    }
    const std::span<const LZSSInternal::TMatchEntry> matches = Lists.Next(i);
    if (alongside) Longest[i % RingSize] = ExactLongestOf(matches);
    std::uint32_t again = 0;
    if (Repeats) {
      if (LongestAlone(matches)) {
        if (Repeat(i, matches[0].Distance)) {
          Watching = false; // (its cost is not kept: the hashes start again)
          continue;
        }
      } else {
        if (StretchDistance != 0) EndStretch(i);
        again = Lists.AgainFrom();
      }
    }
    Settle(i);
    const auto here = static_cast<std::uint32_t>(Reach[i % CostSlots] >> 32);
    Reach[i % CostSlots] = Unreached;
    if (alongside) Reached[i % RingSize] = std::uint64_t{i} << 32 | here;
    if ((again | static_cast<std::uint32_t>(Watching)) != 0 && Track(i, here, again, matches))
        [[unlikely]]
      continue;
    RelaxFrom(i, here, matches);
  }
  if (I == N) {
    if (Period != 0) Unroll(N);
    if (Copying) {
      Copying = false;
      Rebuild(N - 1);
    }
    Settle(N);
  }
}

// Repeats of the path. The slots before position p's search hold, for each position in
// reach, the cheapest of the steps from the 255 positions before p: they follow from those
// positions' costs and lists alone (ties included, as the steps are relaxed in the same
// order). So where the lists of the 255 positions before p are those of the positions D
// back, and their costs those D back plus one same delta, the slots are those D back plus
// the delta: p's step is the one D back, and so on for as long as the lists stay the ones
// D back. A list is a function of its context alone (the bytes from a window before it to
// the longest length after it, when the window and the longest length are whole), so
// that holds as long as the bytes repeat D back; one byte is compared a position.
//
// On highly repetitive data (Thue-Morse and Fibonacci words) nearly every position has
// such an earlier one, though often hundreds of thousands of bytes back: a path settles
// into steps of the longest length, and the costs before p repeat only where the steps
// fall in the same places. Such positions are found by a hash of the context and of the
// costs before them (as differences, each to the one before, so the same wherever the
// costs stand), rolled from one position to the next. Every SampleSpacing-th position
// is kept as a sample, with its hash and its costs' differences, found again by its hash
// (Index); a repeat that lasts is met at a sample within that many positions. A
// candidate's bytes and costs are compared in full before its steps are copied. The
// costs of the positions copied follow from their steps (a step's cost is a function of
// its length and distance, and its start lies in reach). Where the bytes stop
// repeating, the slots are made again from the last 255 positions' costs and lists, kept
// for that (Costs, Recent). The steps and costs come out the same as searching every
// position.
//
// All this only where the lists are given again (TRepeatingFinder), so other data pays
// one test a position. Memory: 264 bytes a sample (4.1 MiB for SampleCount of them,
// taken once 32 MiB are watched), half a MiB of lists, and 256 KiB of index.
//
// Position i searched, its cost here; its list given again from `again` back (0: not).
// Asked while watching, or where a list is given again (so the costs of the positions
// before are kept once lists have been given again CostSlots times in a row). True when
// the steps are copied from i + 1 on.
bool TShortestPath::Track(std::uint32_t i, std::uint32_t here, std::uint32_t again,
                          std::span<const LZSSInternal::TMatchEntry> list) {
  KeepCost(i, here);
  Watch(i, again);
  if (Watching) Remember(i, list);
  return Copying;
}

// Position i's step copied, the list there its own (see Track).
void TShortestPath::CopyStep(std::uint32_t i, std::span<const LZSSInternal::TMatchEntry> list) {
  const std::uint32_t from = i - CopyDistance;
  Steps.Set(i, Steps.Length(from), Steps.Distance(from));
  KeepCost(i, CostFromStep(i));
  if (Alongside) Reached[i % RingSize] = std::uint64_t{i} << 32 | Costs[i % CostRing];
  ++Copied;
  if (i < CopyEnd) {
    if (i >= CopyEnd - (CostSlots - 2)) Remember(i, list);
    return;
  }
  Remember(i, list);
  Copying = false;
  Watching = false; // (the hashes were not rolled meanwhile: made anew when asked)
  Rebuild(i);
}

// Positions i up to end copied, none of their lists asked for: gives end.
std::uint32_t TShortestPath::CopySkipped(std::uint32_t i, std::uint32_t end) {
  const std::uint32_t first = i;
  for (; i < end; ++i) {
    const std::uint32_t from = i - CopyDistance;
    const std::uint32_t length = Steps.Length(from);
    const std::uint32_t distance = Steps.Distance(from);
    Steps.Set(i, length, distance);
    Costs[i % CostRing] = Costs[(i - length) % CostRing] + StepBits(length, distance);
    if (Alongside) {
      Longest[i % RingSize] = {NotAsked, 0};
      Reached[i % RingSize] = std::uint64_t{i} << 32 | Costs[i % CostRing];
    }
  }
  CostsInRow += end - first;
  LastCost = end - 1;
  Copied += end - first;
  ListsNotAsked += end - first;
  return end;
}

void TShortestPath::Watch(std::uint32_t i, std::uint32_t again) {
  if (!Watching) {
    if (CostsInRow >= CostSlots && i >= Context && i + OptimalMaxMatch < N) StartWatching(i);
    return;
  }
  if (again == 0 || i + OptimalMaxMatch >= N) {
    Watching = false;
    return;
  }
  Roll(i);
  // The lists of the 254 positions before are remembered (i's comes next).
  if (LastRemembered + 1 != i || Remembered < CostSlots - 2 ||
      Costs[i % CostRing] >= CostCeiling / 2)
    return;
  const std::uint64_t key = ContextHash ^ (ProfileHash * 0x9E3779B97F4A7C15u);
  if (i >= QuietUntil) {
    const std::uint32_t number = Index[key >> (64 - IndexBits)];
    if (number != 0) {
      const TSample& sample = Samples[number - 1];
      if (sample.Tag == static_cast<std::uint32_t>(key) && sample.Position < i) {
        if (SameSteps(i, sample)) {
          // The lists stay the ones CopyDistance back as long as the bytes entering their
          // contexts do (and their contexts are whole): up to CopyEnd, not included.
          // (Kept short of where costs would wrap round 32 bits, as comparing them would
          // then depend on where they stand: a position costs 9 bits at most.)
          Copying = true;
          CopyDistance = i - sample.Position;
          CopyEnd = i + 1 +
                    LZSSInternal::CommonLength(Data + i + OptimalMaxMatch,
                                               Data + i + OptimalMaxMatch - CopyDistance, 0,
                                               N - i - OptimalMaxMatch - 1);
          CopyEnd = std::min(CopyEnd, i + (CostCeiling - Costs[i % CostRing]) / 9);
          // Where the lists are made here, a long copy leaves them unasked up to the last
          // 255 positions (the slots are made again from those): the finder then starts
          // afresh there, a window back, which costs less than the lists of the stretch.
          // The longest matches the exact parse asks for meanwhile come from exact mode's
          // own finder (SkippedLongest).
          if (CopyEnd - i > SkipAtLeast && Lists.MaySkip()) SkipEnd = CopyEnd - (CostSlots - 2);
          return;
        }
        QuietUntil = i + 64;
      }
    }
  }
  if (i % SampleSpacing == 0) TakeSample(i, key);
}

void TShortestPath::TakeSample(std::uint32_t i, std::uint64_t key) {
  TSample sample;
  sample.Position = i;
  sample.Tag = static_cast<std::uint32_t>(key);
  for (std::uint32_t k = 0; k < CostSlots - 2; ++k) {
    const std::uint32_t x = i - (CostSlots - 3) + k;
    const auto difference =
        static_cast<std::int32_t>(Costs[x % CostRing] - Costs[(x - 1) % CostRing]);
    if (difference < -127 || difference > 127) return; // (not seen: at most a literal's bits)
    sample.Differences[k] = static_cast<std::int8_t>(difference);
  }
  const std::uint32_t at = SamplesTaken++ % SampleCount;
  if (at == Samples.size())
    Samples.push_back(sample);
  else
    Samples[at] = sample;
  Index[key >> (64 - IndexBits)] = at + 1;
}

namespace {
// The path's bases for the hashes of contexts and of costs (PairHash.h).
constexpr std::uint64_t ContextBases = std::uint64_t{0x2F6B1C3D} << 32 | 0x1A4E7F93;
constexpr std::uint64_t ProfileBases = std::uint64_t{0x3C29E5A1} << 32 | 0x0B7D4C61;
using LZSSInternal::HalvesPower;
using LZSSInternal::HalvesTimes;
using LZSSInternal::HashPrime;
using LZSSInternal::RollOn;
} // namespace

// The hashes: position i's context, Data[i - 254 - Window, i + 255), and profile, the
// differences of the costs of positions i - 254 to i (each to the one before).
void TShortestPath::Roll(std::uint32_t i) {
  static constexpr std::uint64_t ContextPowers = HalvesPower(ContextBases, Context);
  static constexpr std::uint64_t ProfilePowers = HalvesPower(ProfileBases, CostSlots - 2);
  ContextHash = RollOn(ContextHash, ContextBases, Data[i + OptimalMaxMatch - 1],
                       HalvesTimes(ContextPowers, Data[i + OptimalMaxMatch - 1 - Context]));
  // (A difference of costs, modulo 2^32, is taken modulo the prime.)
  const std::uint32_t in = (Costs[i % CostRing] - Costs[(i - 1) % CostRing]) % HashPrime;
  const std::uint32_t out =
      (Costs[(i - (CostSlots - 2)) % CostRing] - Costs[(i - (CostSlots - 1)) % CostRing]) %
      HashPrime;
  ProfileHash = RollOn(ProfileHash, ProfileBases, in, HalvesTimes(ProfilePowers, out));
}

void TShortestPath::StartWatching(std::uint32_t i) {
  if (Index.empty()) {
    Index.assign(std::size_t{1} << IndexBits, 0);
    Recent.resize(RecentEntries + 8);
  }
  std::uint64_t context = 0;
  for (std::uint32_t x = i + OptimalMaxMatch - Context; x < i + OptimalMaxMatch; ++x)
    context = RollOn(context, ContextBases, Data[x], 0);
  std::uint64_t profile = 0;
  for (std::uint32_t x = i - (CostSlots - 3); x <= i; ++x)
    profile = RollOn(profile, ProfileBases,
                     (Costs[x % CostRing] - Costs[(x - 1) % CostRing]) % HashPrime, 0);
  ContextHash = context;
  ProfileHash = profile;
  Watching = true;
}

// Whether the steps from i + 1 on are those from the sample's position + 1 on: the
// contexts of the 255 positions up to each the same, and their costs the same but for one
// delta.
bool TShortestPath::SameSteps(std::uint32_t i, const TSample& sample) {
  const std::uint32_t first = i - (CostSlots - 2);
  const std::uint32_t earlierFirst = sample.Position - (CostSlots - 2);
  if (std::memcmp(Data + first - OptimalWindow, Data + earlierFirst - OptimalWindow, Context) != 0)
    return false;
  for (std::uint32_t k = 0; k < CostSlots - 2; ++k) {
    const std::uint32_t x = i - (CostSlots - 3) + k;
    if (static_cast<std::int32_t>(Costs[x % CostRing] - Costs[(x - 1) % CostRing]) !=
        sample.Differences[k])
      return false;
  }
  return true;
}

// The slots after position e, made again from the steps of the 255 positions up to e.
void TShortestPath::Rebuild(std::uint32_t e) {
  std::uint64_t slots[2 * CostSlots];
  std::fill(std::begin(slots), std::end(slots), Unreached);
  const std::uint32_t first = e - (CostSlots - 2);
  const auto relax = [&](std::uint32_t to, std::uint32_t c, std::uint32_t length,
                         std::uint32_t distance) {
    std::uint64_t& slot = slots[to - first];
    if (c < (slot >> 32)) slot = Pack(c, length, distance);
  };
  for (std::uint32_t j = first; j <= e; ++j) {
    const std::uint32_t here = Costs[j % CostRing];
    relax(j + 1, here + 9, 1, 1);
    std::uint32_t length = 2;
    const LZSSInternal::TMatchEntry* const list = Recent.data() + RecentFirst[j % CostRing];
    for (std::uint32_t n = 0; n < RecentCount[j % CostRing]; ++n) {
      const std::uint32_t distance = list[n].Distance;
      RelaxEntry(relax, j, length, distance, list[n].Length, here + 1 + DistanceBits(distance));
    }
  }
  for (std::uint32_t x = e + 1; x <= e + CostSlots; ++x)
    Reach[x % CostSlots] = slots[x - first];
  LastSingle.Next = Fresh;
  Shadow.Next = Fresh;
}

// Periodic stretches. What a position's search does depends only on the slots in
// reach (their costs relative to its own) and on its match list. Where the lists stay
// one and the same entry for long (zeros, short periods), the slots come round to the
// same relative state after a while (255 positions later, 21 or 22 bits dearer, once
// the path has settled into its rhythm of 255- and 254-byte steps); from then on every
// position's step is the one a period back, as long as the list stays the same, and no
// position needs searching. A stretch is watched from a snapshot of the slots; when
// the list changes (or the input ends), the slots are made again from the snapshot by
// searching the positions of the last unfinished period anew, a whole number of
// periods' bits added. The steps come out the very same as searching every position.
//
// Only a list of one entry of the longest length can stay the same from one position
// to the next: one of a shorter length ends where the bytes stop matching, which the
// next position's entry at that distance reaches as well, one byte shorter.
//
// Position i before its search, its list one entry of the longest length at distance:
// true when its step was copied (i not to be searched).
bool TShortestPath::Repeat(std::uint32_t i, std::uint32_t distance) {
  if (distance != StretchDistance) {
    EndStretch(i);
    StretchDistance = distance;
    RunStart = i;
    return false;
  }
  if (Period == 0) {
    if (!Snapped || SnapAt < RunStart) { // none taken in this stretch
      if (i - RunStart >= FirstSnapshot) TakeSnapshot(i);
      return false;
    }
    if (i - SnapAt > MaxPeriod) {
      TakeSnapshot(i);
      return false;
    }
    if (!SameAsSnapshot(i)) return false;
    Period = i - SnapAt;
    Delta = static_cast<std::uint32_t>(Reach[i % CostSlots] >> 32) - SnapCost;
    for (std::uint32_t k = 0; k < Period; ++k)
      PeriodSteps[k] = {Steps.Length(SnapAt + k), Steps.Distance(SnapAt + k)};
    Phase = 0;
  }
  const LZSSInternal::TMatchEntry step = PeriodSteps[Phase];
  Steps.Set(i, step.Length, step.Distance);
  if (Alongside) ReachedByStep(i, step.Length, step.Distance);
  Phase = Phase + 1 == Period ? 0 : Phase + 1;
  ++Repeated;
  return true;
}

void TShortestPath::TakeSnapshot(std::uint32_t i) {
  Snapped = true;
  SnapAt = i;
  SnapCost = static_cast<std::uint32_t>(Reach[i % CostSlots] >> 32);
  for (std::uint32_t k = 0; k < CostSlots; ++k)
    Snapshot[k] = Relative(i + k, SnapCost);
}

bool TShortestPath::SameAsSnapshot(std::uint32_t i) const {
  const std::uint64_t here = Reach[i % CostSlots] >> 32;
  for (std::uint32_t k = 0; k < CostSlots; ++k)
    if (Relative(i + k, here) != Snapshot[k]) return false;
  return true;
}

// The slots as searching every position up to i (not included) would have left them:
// the slots at SnapAt, the positions of the unfinished period searched again (their
// steps are written already and stay), then moved on by the whole periods.
void TShortestPath::Unroll(std::uint32_t i) {
  const std::uint32_t periods = (i - SnapAt) / Period;
  const std::uint32_t rest = (i - SnapAt) % Period;
  LastSingle.Next = Fresh; // the slots go back to the snapshot's
  Shadow.Next = Fresh;
  for (std::uint32_t k = 0; k < CostSlots; ++k)
    Reach[(SnapAt + k) % CostSlots] =
        Snapshot[k] == Unreached ? Unreached : Snapshot[k] + (std::uint64_t{SnapCost} << 32);
  const LZSSInternal::TMatchEntry entry{OptimalMaxMatch, StretchDistance};
  for (std::uint32_t p = SnapAt; p < SnapAt + rest; ++p) {
    const auto here = static_cast<std::uint32_t>(Reach[p % CostSlots] >> 32);
    Reach[p % CostSlots] = Unreached;
    RelaxFrom(p, here, std::span<const LZSSInternal::TMatchEntry>(&entry, 1));
  }
  const std::uint64_t shift = std::uint64_t{periods * Delta} << 32;
  std::uint64_t moved[CostSlots];
  for (std::uint32_t k = 0; k < CostSlots; ++k) {
    const std::uint64_t slot = Reach[(SnapAt + rest + k) % CostSlots];
    moved[k] = slot == Unreached ? slot : slot + shift;
  }
  for (std::uint32_t k = 0; k < CostSlots; ++k)
    Reach[(i + k) % CostSlots] = moved[k];
  Period = 0;
  Snapped = false;
  LastSingle.Next = Fresh; // and are moved on
  Shadow.Next = Fresh;
}

// A list of one entry is a fixed template (zeros, short periods, runs): the classes
// below the entry's own are whole, so their two longest lengths are constants. The
// relaxations of one position reach distinct positions, so their order does not
// matter, but for top - 1 where top opens its class: that is the class below's last
// length, relaxed after it for fewer bits, which leaves the slot as the loop over the
// classes does.
//
// After a position that relaxed an entry at the same distance reaching lastTop (top or
// more) from a base `after` bits cheaper, each step it offered stands in the slots (made,
// or left out as offered before it). A step of length L here lands where its step of
// L + 1 did, and cannot beat it where that one's code took at most `after` bits more
// than this one's. Its steps include the two longest of each class below lastTop's: so
// here the one before last of each class below top's is left out (the same bits), and 2
// (1 bit) where 3 (3 bits) costs no more; top and top - 1 are, where lastTop's own two
// steps reach them for no more.
void TShortestPath::RelaxSingle(std::uint32_t i, std::uint32_t base, std::uint32_t top,
                                std::uint32_t distance, std::uint32_t after,
                                std::uint32_t lastTop) {
  const std::uint64_t packedBase = Pack(base, 0, distance);
  const auto relax = [&](std::uint32_t length, std::uint32_t bits) {
    RelaxFlat(i + length, packedBase + (std::uint64_t{bits} << 32 | length << 16));
  };
  const bool all = after == Fresh;
  const std::uint32_t topClass = ClassOf(top);
  const std::uint32_t topBits = ClassBits[topClass];
  // lastTop made top + 1 when it is top + 1 or top + 2, and top when it is top or top + 1
  // (for the bits of its class); it may have made them in other ways too, which are
  // relaxed again all the same.
  const bool noDearer = !all && ClassBits[ClassOf(lastTop)] <= topBits + after;
  if (!noDearer || lastTop - top - 1 > 1) relax(top, topBits);
  if (!noDearer || lastTop - top > 1) relax(top - 1, topBits);
  switch (topClass) {
  case 7:
    relax(128, 13);
    if (all) relax(127, 13);
    [[fallthrough]];
  case 6:
    relax(64, 11);
    if (all) relax(63, 11);
    [[fallthrough]];
  case 5:
    relax(32, 9);
    if (all) relax(31, 9);
    [[fallthrough]];
  case 4:
    relax(16, 7);
    if (all) relax(15, 7);
    [[fallthrough]];
  case 3:
    relax(8, 5);
    if (all) relax(7, 5);
    [[fallthrough]];
  case 2:
    relax(4, 3);
    if (all) relax(3, 3);
    [[fallthrough]];
  case 1:
    if (all || after < 2) relax(2, 1);
    break;
  default:
    break;
  }
}

// The exact parse alongside only matters where its block could come out smaller than
// the path's, and its bits soon tell where it cannot. Its tokens before position p take
// `bits`; whatever it does from p on costs at least the cheapest path from p to the end,
// and the cheapest path through p costs at least the fewest bits F. So its block takes
// at least bits - cost(p) + F bits, and by as much more than the path's block as bits
// exceed cost(p) (less the rounding to whole bytes, which is a few bytes at most: the
// caller checks that with the excess kept here). Once the excess reaches EnoughExcess,
// the parse stops, and the search keeps no more for it. The cost of p is known where p
// was searched in the last RingSize positions, or its step copied (see Reached).
bool TShortestPath::ExactBeaten(std::uint32_t position, std::uint64_t bits) {
  const std::uint64_t reached = Reached[position % RingSize];
  if (position >= I || reached >> 32 != position) return false;
  // (Modulo 2^32, as costs wrap on inputs of hundreds of MiB: a true excess of 2^32 or
  // more can only read as less.)
  const std::uint32_t excess =
      static_cast<std::uint32_t>(bits) - static_cast<std::uint32_t>(reached);
  if (excess < EnoughExcess || excess >= 0x80000000u) return false;
  ExactExcess = excess;
  Alongside = false;
  return true;
}

LZSSInternal::TMatchEntry TShortestPath::ExactLongestAhead(std::uint32_t position) {
  // Half a ring at a time: the search runs on in long strides, and what the parse asks
  // again (a few hundred positions back at most) is still in the ring.
  if (position >= I) AdvanceTo(position + RingSize / 2);
  if (I - position <= RingSize) {
    const LZSSInternal::TMatchEntry longest = Longest[position % RingSize];
    return longest.Length != NotAsked ? longest : SkippedLongest(position);
  }
  // Further back than any parse asks again; a finder of its own answers all the same.
  LZSSInternal::TMatchFinder own(Data, N, OptimalWindow, OptimalMaxMatch);
  return LZSSInternal::ExactLongest(own.Matches(position));
}

void TShortestPath::TurnAround() {
  std::uint32_t at = N;
  std::uint32_t length = Steps.Length(at);
  std::uint32_t distance = Steps.Distance(at);
  while (at > 0) {
    const std::uint32_t from = at - length;
    const std::uint32_t nextLength = Steps.Length(from);
    const std::uint32_t nextDistance = Steps.Distance(from);
    Steps.Reset(from, length, distance);
    at = from;
    length = nextLength;
    distance = nextDistance;
  }
}

// Exact mode's longest matches for its parse, from the shortest path's search.
class TPathLongest : public LZSSInternal::TLongestSource {
public:
  explicit TPathLongest(TShortestPath& path) : Path(path) {}
  LZSSInternal::TMatchEntry Longest(std::uint32_t position) override {
    return Path.ExactLongestAt(position);
  }
  bool Enough(std::uint32_t position, std::uint64_t bits) override {
    return Path.ExactBeaten(position, bits);
  }

private:
  TShortestPath& Path;
};

// Exact mode's longest matches from exact mode's own finder, for an exact parse asked
// after the search.
class TExactFinderLongest : public LZSSInternal::TLongestSource {
public:
  TExactFinderLongest(const std::uint8_t* data, std::uint32_t n)
      : Finder(data, n, ExactWindow, ExactMaxMatch) {}
  LZSSInternal::TMatchEntry Longest(std::uint32_t position) override {
    return Finder.Longest(position);
  }

private:
  LZSSInternal::TLongestMatchFinder Finder;
};

} // namespace

std::size_t TLZ::OptimalWorkSize(std::uint32_t size) {
  return TSteps::LengthBytes(size) + TSteps::DistanceBytes(size);
}

LZSSInternal::TOptimalPath LZSSInternal::OptimalPath(const std::uint8_t* data, std::uint32_t n,
                                                     std::uint32_t stride, bool repeats,
                                                     bool ahead) {
  TShortestPath path(data, n, {}, repeats, ahead);
  for (std::uint32_t at = 0; at < n; at += std::min(stride, n - at))
    path.AdvanceTo(at + std::min(stride, n - at));
  path.AdvanceTo(n);
  TOptimalPath result;
  result.Bits = path.FewestBits();
  result.Repeated = path.Repeated;
  result.Copied = path.Copied;
  result.Skipped = path.Skipped();
  result.AheadStarts = path.AheadStarts;
  result.AheadStops = path.AheadStops;
  path.TurnAround();
  for (std::uint32_t at = 0; at < n; at += path.Steps.Length(at))
    result.Steps.push_back({path.Steps.Length(at), path.Steps.Distance(at)});
  return result;
}

LZSSInternal::TExactAlongside LZSSInternal::ExactSizeAlongside(const TByteArray& plain,
                                                               std::uint32_t n,
                                                               std::uint32_t enoughExcess) {
  n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, plain.size()));
  TShortestPath path(plain.data(), n, {});
  path.EnoughExcess = enoughExcess;
  TPathLongest longest(path);
  TExactAlongside result;
  result.Size = ExactSizeFrom(plain, n, longest);
  result.Excess = path.ExactExcess;
  path.AdvanceTo(n);
  result.Copied = path.Copied;
  result.NotAsked = path.ListsNotAsked;
  return result;
}

LZSSInternal::TListsInTurn LZSSInternal::ListsInTurn(const std::uint8_t* data, std::uint32_t n,
                                                     bool periods, bool ahead, std::uint32_t from,
                                                     int wholeChunks) {
  TFaultAhead none({}, {}, 0); // no steps to bring in
  TListFeed lists(data, n, periods, &none);
  lists.WholeChunks = wholeChunks;
  TListsInTurn result;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (ahead && i == from) lists.Ahead(i);
    const std::span<const TMatchEntry> list = lists.Next(i);
    result.Entries.insert(result.Entries.end(), list.begin(), list.end());
    result.Ends.push_back(static_cast<std::uint32_t>(result.Entries.size()));
  }
  result.Skipped = lists.Skipped;
  lists.Park(); // the maker's count is read once its thread is done
  result.Repeated = lists.Repeated();
  return result;
}

std::int32_t TLZ::CompressOptimal(const TByteArray& plain, TByteArray& destination,
                                  std::uint32_t size) {
  const std::int32_t packedSize =
      CompressOptimal(plain, std::span<std::uint8_t>(destination), size);
  Packed = &destination;
  return packedSize;
}

std::int32_t TLZ::CompressOptimal(const TByteArray& plain, std::span<std::uint8_t> destination,
                                  std::uint32_t size) {
  return LZSSInternal::CompressOptimalTo(*this, plain, destination, size);
}

std::int32_t LZSSInternal::CompressOptimalTo(TLZ& codec, const TByteArray& plain,
                                             std::span<std::uint8_t> destination,
                                             std::uint32_t size, std::uint32_t enoughExcess,
                                             TOptimalReport* report) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, plain.size()));
  // A thread of its own for the lists pays off from about a MiB on (below, starting it
  // and the first touch of its chunks' memory take about what it saves).
  const bool ahead = codec.Threads != 1 && n >= (std::uint32_t{1} << 20) &&
                     std::thread::hardware_concurrency() >= 2;
  TShortestPath path(plain.data(), n, codec.WorkRoom, true, ahead);
  path.Progress = &codec.Progress;
  if (enoughExcess != 0) path.EnoughExcess = enoughExcess;

  // The exact block's size, its parse driving the search; nothing is written. It stops
  // once its block cannot be the smaller one (see ExactBeaten): -1 then.
  TPathLongest longest(path);
  std::int32_t exactSize = ExactSizeFrom(plain, n, longest);
  path.AdvanceTo(n);
  path.TurnAround();

  // The path's tokens front to back, written straight into the block.
  codec.PlainPos = n;
  codec.PackedPos = 0;
  codec.BitBuf = 0;
  codec.BitCount = 0;
  codec.Plain = const_cast<TByteArray*>(&plain);
  codec.Packed = nullptr;
  codec.PlainSize = n;
  codec.PackedSize = 0;
  {
    TBlockWriter writer(codec, destination);
    for (std::uint32_t at = 0; at < n; at += path.Steps.Length(at)) {
      if (path.Steps.Length(at) == 1)
        writer.Literal(plain[at]);
      else
        writer.BackReference(path.Steps.Length(at) - 1u, path.Steps.Distance(at) - 1u);
    }
    writer.Finish();
  }
  codec.FlushBits();
  std::int32_t packedSize = codec.PackedSize;

  // Rounding to whole code words and flag bytes may favour the exact parse by a byte
  // or two on some inputs. No block of this format is smaller than its bits allow
  // (flags, literals and codes over 8, plus 2 bytes for the first code word), so a
  // block that meets that bound for the fewest bits is the smallest there is; any
  // other is compared with the exact block, and the smaller is kept.
  const std::uint64_t fewestBits = std::uint64_t(path.FewestBits()) + 1; // and the end token's flag
  const std::uint64_t least = (fewestBits + 7) / 8 + 2;
  if (static_cast<std::uint64_t>(packedSize) > least && exactSize < 0) {
    // The exact parse stopped where its bits exceeded the path's by ExactExcess: its
    // block takes at least the bound for that many bits more, and only where that is
    // below the path's block is its size needed after all (made with exact mode's own
    // finder, whose longest matches are the same).
    if (static_cast<std::uint64_t>(packedSize) > (fewestBits + path.ExactExcess + 7) / 8 + 2) {
      TExactFinderLongest own(plain.data(), n);
      exactSize = ExactSizeFrom(plain, n, own);
      if (report != nullptr) report->ExactSizedAgain = true;
    }
  }
  if (report != nullptr) report->ExactStopped = path.ExactExcess != 0;
  if (static_cast<std::uint64_t>(packedSize) > least && exactSize >= 0 && exactSize < packedSize) {
    const auto written =
        std::min<std::size_t>(destination.size(), static_cast<std::size_t>(packedSize));
    CompressExactTo(codec, plain, destination, n);
    const auto stored =
        std::min<std::size_t>(destination.size(), static_cast<std::size_t>(exactSize));
    std::fill(destination.begin() + static_cast<std::ptrdiff_t>(stored),
              destination.begin() + static_cast<std::ptrdiff_t>(std::max(stored, written)), 0);
    codec.PackedPos = codec.PackedSize = packedSize = exactSize;
    if (report != nullptr) report->ExactKept = true;
  }
  return packedSize;
}
