// The exact match finder of optimal mode, and of exact mode where hash chains get long
// (LongestMatch.h): a binary tree of the window's positions, keyed on their next bytes
// and searched with no depth limit.
//
// Design. Every position p with at least 4 bytes left is a node. Its key is the
// string of its next min(MaxLength, size - p) bytes; keys compare lexicographically.
// Positions are grouped by a hash of their first four bytes (16,384 buckets; a bucket
// may hold several 4-byte keys), and each bucket holds a binary search tree by key in
// which every node is younger than its descendants: the newest position is the root. A
// position is inserted as the new root of its bucket by walking down from the old root
// and splitting the tree into the keys below it and the keys above it. The same walk
// measures the common prefix of every node it passes, starting each comparison at
// the shorter common prefix of the two split bounds, as the bounds guarantee that
// much. Beside the trees, a table gives the newest position of every pair of bytes
// (every position with 2 bytes left is in it), and chains by a hash of the first
// three bytes (every position with 3 bytes left, newest first) give the nearest
// position sharing 3 bytes: the first on the chain whose 3 bytes are p's.
//
// Guarantee. The walk passes, for every length L of 4 or more, the nearest position in
// the window that shares at least L bytes with p: those positions all lie in p's
// bucket, they are a contiguous range of keys around p, the youngest of them is an
// ancestor of all the others, and a walk towards p's key passes every node whose
// subtree spans p's key. As the walk meets nodes from young to old, the first node
// that raises the longest length found so far (from 3) is the nearest one giving that
// length. The nearest position sharing 3 bytes shares 4 or more exactly when it is
// also the first node the walk keeps, and otherwise comes before the walk's entries
// with length 3; in the same way the pair's newest position shares 3 or more exactly
// when it is the nearest sharing 3, and otherwise heads the list with length 2. Hence
// the match list below is exact,
// and so is the longest match, nearest of equals. Nodes older than the window end the
// walk (all their descendants are older still). A node that holds p's whole key
// (MaxLength bytes, or all the bytes up to the end of the input) is replaced by p: p
// is nearer, and every later position, whose key is no longer than p's, shares with
// it exactly as much as with the node; to those positions the two are the same key,
// so the tree stays in order for them. No byte at or past the end of the input is
// ever compared.
//
// Positions must be asked for in increasing order; the finder inserts every position
// it passes on the way, since the tree must hold the whole window. Asking for the
// last position again gives the stored answer; asking for an earlier one, or for one
// more than a window ahead, rebuilds the tree from that position's window (about
// Window insertions) instead of inserting positions no search would reach.
//
// Cost. Memory is fixed: 64 KiB of bucket roots and as much of chain heads, 128 KiB of
// pairs, three links per window slot (48 KiB for a window of 4095, 96 KiB for 4096),
// and 384 KiB for the runs, whatever the input's size. Time per
// position is the walk's depth times the bytes compared per node; comparisons move 8
// bytes at a time (16 past the first 8 in the tree walk, where the processor allows),
// and start past what the previous position's longest match shares at the same
// distance. Buckets of four bytes keep the walks short on text and DNA-like data,
// where many positions share two or three bytes and no more; the next position's
// root, chain head and pair are fetched ahead.
// Short periods stay cheap because full-length equal keys are
// replaced at once. Runs shorter than the key would form lists in the tree (each
// position of a run sorts next to the one before it), so a position with a run of
// LongRun or more equal bytes ahead is answered from a list of earlier runs and kept
// out of the tree: what a position inside a run shares with it follows from the two
// run lengths and the bytes after the runs (RunMatches; what follows two runs is the
// same for every position of the later run, so it is compared once per pair of runs,
// and further only as the positions' room grows). The tree then misses only
// positions that no search through it would take: each is beaten by a nearer position
// of its own run that shares as much. The worst case is a deep tree over highly repetitive but
// aperiodic data (a Thue-Morse or Fibonacci word), where a walk can pass hundreds of
// nodes; see bench/ for the measured rates.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace LZSSInternal {

// Length of the common prefix of a and b from `from` on, at most `limit` bytes in all.
inline std::uint32_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from,
                                  std::uint32_t limit) {
  std::uint32_t len = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (len + 8 <= limit) {
      std::uint64_t x, y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + static_cast<std::uint32_t>(std::countr_zero(x ^ y)) / 8;
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len])
    ++len;
  return len;
}

// One entry of a position's match list: lengths strictly increase along the list, and
// each entry's distance is the nearest that gives more than the previous entry's length.
struct TMatchEntry {
  std::uint32_t Length;
  std::uint32_t Distance;
};

// Positions with at least this many equal bytes ahead are answered from the runs and
// kept out of the tables and the tree, where a run's positions would form a list.
inline constexpr std::uint32_t LongRun = 16;

// The nearest positions sharing 2 and 3 bytes with a position: a table gives the newest
// position of every pair of bytes, and chains by a hash of the first three bytes (newest
// first) the nearest sharing 3, the first on the chain whose 3 bytes are the position's.
// Positions are inserted in increasing order, every one with 2 bytes left or more that
// has no long run ahead; node numbers are positions plus the slot count (see TMatchFinder).
class TNearMatches {
public:
  explicit TNearMatches(std::uint32_t window);
  void Clear();
  // Inserts the positions of data[0..size) that the tables take from `from` (the next
  // they expect) up to position, not included; from a window back when from lies
  // further back, or ahead of position. Gives position.
  std::uint32_t CatchUp(const std::uint8_t* data, std::uint32_t size, std::uint32_t maxLength,
                        std::uint32_t from, std::uint32_t position);
  // Distances: Pair above the window when no position shares 2 bytes, Triple 0 when none
  // shares 3.
  struct TNear {
    std::uint32_t Pair, Triple;
  };
  // Inserts the position (limit: its bytes left, 2 or more; bucket3: its chain, when
  // limit is 3 or more) and gives its nearest.
  [[gnu::always_inline]] inline TNear Insert(const std::uint8_t* here, std::uint32_t position,
                                             std::uint32_t node, std::uint32_t limit,
                                             std::uint32_t bucket3);
  // Asks early for the table entries of a later position (with 3 bytes or more left).
  void Prefetch(const std::uint8_t* there, std::uint32_t bucket3) const {
    __builtin_prefetch(&Head3[bucket3], 1);
    __builtin_prefetch(&LastOfPair[(static_cast<std::uint32_t>(there[0]) << 8) | there[1]], 1);
  }

  // Puts entries for the nearest sharing 2 and 3 in front of the tree's list (count
  // entries from front, the first sharing 4 or more): the nearest sharing 3 shares 4 or
  // more exactly when it is the first the tree gave (the nearest sharing 4), and the
  // pair's nearest shares 3 or more exactly when it is the nearest sharing 3; otherwise
  // each comes first with its own length. Room for two entries before front.
  TMatchEntry* PutInFront(TMatchEntry* front, std::uint32_t& count, TNear near) const {
    const bool three = near.Triple != 0 && (count == 0 || front->Distance != near.Triple);
    const bool two = near.Pair <= Window && near.Pair != near.Triple;
    if (three) {
      *--front = {3, near.Triple};
      ++count;
    }
    if (two) {
      *--front = {2, near.Pair};
      ++count;
    }
    return front;
  }

private:
  std::uint32_t Window, SlotMask;
  // The newest node of each pair of bytes, its low 16 bits. Read back as a distance
  // (modulo 65536) it is right whenever that node is in the window; a stale one that
  // reads as in the window is caught by comparing the pair there. A false pair could
  // only be a position the table leaves out (a long run ahead) inside the very run
  // that holds the position searched, whose entries of 2 and 3 the run's own length
  // replaces.
  std::vector<std::uint16_t> LastOfPair;
  std::vector<std::uint32_t> Head3;       // newest node per 3-byte chain (0: none)
  std::vector<std::uint32_t> TripleLinks; // per slot: the next older node of its 3-byte chain
};

// The end of the run of equal bytes that starts at position (< size): the first
// position after it.
inline std::uint32_t RunEndFrom(const std::uint8_t* data, std::uint32_t size,
                                std::uint32_t position) {
  const std::uint8_t* const here = data + position;
  std::uint32_t end = position + 1;
  if (end < size && data[end] == here[0])
    end += 1 + CommonLength(here + 1, here + 2, 0, size - position - 2);
  return end;
}

// Inside a run of equal bytes shorter than LongRun, distance 1 gives the run's length
// (run bytes ahead, 2 or more), nearer than any other: it replaces the entries it
// reaches. Room for one entry before front.
inline TMatchEntry* PutShortRun(TMatchEntry* front, std::uint32_t& count, std::uint32_t run) {
  while (count > 0 && front->Length <= run) {
    ++front;
    --count;
  }
  *--front = {run, 1};
  ++count;
  return front;
}

// The chain of a position's next 3 bytes (hashed: a chain may hold several keys).
std::uint32_t Bucket3(const std::uint8_t* p);

// The runs of equal bytes (at least 2 long) met position by position in data[0..size),
// and the match lists of positions with a long run ahead, which follow from them (see
// Matches). The data and its size are the caller's, passed in (they are in its
// registers already: Meet is asked at every position).
class TRunTable {
public:
  TRunTable();
  // Forgets the runs met: the next position met starts a run (cut there).
  void Clear();
  // Meets position, the next after those met (or any after Clear): finds the run that
  // holds it when it starts one. Gives the equal bytes ahead of it, itself included.
  [[gnu::always_inline]] std::uint32_t Meet(const std::uint8_t* data, std::uint32_t size,
                                            std::uint32_t position) {
    if (position >= RunEnd) Start(data, size, position);
    return RunEnd - position;
  }
  // The end of the run of the position met last.
  std::uint32_t End() const { return RunEnd; }
  // The match list of position, met last, with run bytes ahead (LongRun or more, cut to
  // its limit); inRun when the byte before is the same. Gives the count.
  std::uint32_t Matches(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                        std::uint32_t maxLength, std::uint32_t position, std::uint32_t run,
                        bool inRun, TMatchEntry* list) const;

private:
  [[gnu::always_inline]] void Start(const std::uint8_t* data, std::uint32_t size,
                                    std::uint32_t position) {
    CurrentRun = 0;
    RunEnd = RunEndFrom(data, size, position);
    if (RunEnd - position >= 2) {
      const std::uint8_t b = data[position];
      CurrentRun = ++RunCount;
      const std::uint32_t key = std::uint32_t{b} << 8 | (RunEnd < size ? data[RunEnd] : 0);
      Runs[CurrentRun % RunRing] = {position, RunEnd, LastRunOfByte[b], LastRunBefore[key]};
      LastRunOfByte[b] = CurrentRun;
      LastRunBefore[key] = CurrentRun;
    }
  }

  static constexpr std::uint32_t RunRing = 8192; // 8192 runs reach past any window
  // Runs by serial number (from 1) modulo the ring; each links to the previous run of
  // the same byte, and to the previous run of the same byte followed by the same byte.
  struct TRun {
    std::uint32_t Start = 0, End = 0, Previous = 0, PreviousAlike = 0;
  };
  std::vector<TRun> Runs;
  std::uint32_t RunCount = 0, CurrentRun = 0; // serials: the last run, the run met last
  std::uint32_t RunEnd = 0;                   // end of the run met last
  std::uint32_t LastRunOfByte[256] = {};
  std::vector<std::uint32_t> LastRunBefore; // by the run's byte and the byte after it
  // What Matches found to follow an earlier run and here's run (by their serials):
  // Shared bytes, compared up to Room (so exact when less than Room).
  struct TAfter {
    std::uint32_t Run = 0, Earlier = 0, Shared = 0, Room = 0;
  };
  static constexpr std::uint32_t AfterCache = 64;
  mutable TAfter Afters[AfterCache] = {};
};

class TMatchFinder {
public:
  // A finder over data[0..size) for matches of at most maxLength bytes (2..65535) at
  // distances 1..window (1..65535). Matches never reach data[size] or beyond. The
  // data must stay unchanged while the finder is used.
  TMatchFinder(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
               std::uint32_t maxLength);

  // Without the nearest (until asked for again), lists leave out what TNearMatches gives
  // and what the runs give (see TListCompleter): at a position with no long run ahead
  // they hold only the tree's entries (lengths 4 and up); at one with a long run ahead
  // they are empty, but where distance 1 reaches the limit from inside the run (then
  // whole). Longest is then not to be asked. Asked for again, the nearest catch up with
  // the positions passed meanwhile (a window of them at most).
  void WithNearest(bool on) {
    WithNear = on;
    HashedFor = ~0u;
  }

  // The match list at position (< size): every length at which a nearer distance
  // stops matching, as entries of strictly increasing length from 2 up to the
  // longest match, each with the nearest distance giving at least its length. At
  // most maxLength - 1 entries; empty when no 2 bytes match. Valid until the next call.
  // The list's storage holds at least 8 entries from its start, whatever its count.
  std::span<const TMatchEntry> Matches(std::uint32_t position) {
    if (position == Cursor) // the next position, as optimal mode asks
      Insert(Cursor++);
    else
      Advance(position);
    return {List.data() + ListFirst, ListCount};
  }

  // The longest match at position (< size), nearest of equals. Length 1 when no 2
  // bytes match but the byte itself occurs in the window (the distance is then its
  // nearest occurrence); length 0 and distance 0 when it does not occur at all.
  TMatchEntry Longest(std::uint32_t position);

private:
  void Restart(std::uint32_t position);
  void Advance(std::uint32_t position);
  // Inserts the position and makes its list and longest match.
  void Insert(std::uint32_t position);

  const std::uint8_t* Data;
  std::uint32_t Size, Window, MaxLength;
  std::uint32_t SlotMask;          // window slots - 1 (slots: a power of 2 > Window)
  std::uint32_t Cursor = 0;        // next position to insert
  std::vector<std::uint32_t> Root; // newest node per 4-byte bucket (0: none)
  bool WithNear = true;
  TNearMatches Near;          // the nearest sharing 2 and 3, kept while WithNear
  std::uint32_t NearNext = 0; // the next position they expect
  std::uint32_t HashedFor = ~0u, Hashed3 = 0, Hashed4 = 0; // a position's chain and bucket
  std::vector<std::uint32_t> Links;   // per slot: the node's left and right child
  TRunTable RunTable;                 // the runs of equal bytes up to the cursor
  std::uint32_t LastOfByte[256] = {}; // newest position of each byte value (0: none)
  // The list of the last position inserted: ListCount entries from ListFirst on. Its
  // first ListRoom entries are room for entries put in front of the tree's.
  static constexpr std::uint32_t ListRoom = 3;
  std::vector<TMatchEntry> List;
  std::uint32_t ListFirst = ListRoom, ListCount = 0;
  TMatchEntry Best{0, 0};     // the longest match of that position
  TMatchEntry Previous{0, 0}; // the longest match of the position inserted last, if 2 or more
};

// The finder, with the lists of highly repetitive data given again instead of searched.
//
// A whole list at position q is a function of the bytes from q - Window to q + MaxLength
// alone (its context), wherever the window and the longest length are whole. So where
// the bytes repeat with some distance D over all of them, q's list is the one made at
// q - D. On data like a Thue-Morse or Fibonacci word, where nearly every position has
// a match of the longest length and the finder's walks are at their deepest, nearly
// every context has come before a few thousand to a few tens of thousands of bytes
// back (measured: 99.3% and 99.95% within 32768).
//
// Lists are kept for the last History positions, in a ring of entries; a list given
// again is kept where it already lies (no copy), for as long as the ring has not come
// round to it. The distance is found by a hash of
// the whole context (two polynomial ones modulo the prime 2^31 - 1, with two bases, in
// the halves of one 64-bit word: modulo 2^64 such a hash is the same for many contexts
// of a Thue-Morse word that differ), rolled from one position to the next, and a table
// of the newest position of each hash, with the high half beside it; a candidate is
// compared byte for byte before it is used. Once found, the distance holds as long as
// each next byte entering the context repeats too: one byte compared a position.
// The lists are sampled every Sample positions; the hashes are kept only once the
// samples over FirstRepeats positions in a row have had a match of the longest length
// (all the contexts of a position with none differ from those before), and until a list
// has not; so other data pays one comparison a position.
//
// The finder is not told of the positions given again: asked again, it catches up
// with them (up to a window) or starts afresh a window back.
class TRepeatingFinder {
public:
  // Without `repeats`, every list is the finder's (for tests to hold the repeats to).
  // The lists kept take up to keptEntries entries (a power of two, at least maxLength;
  // smaller than the default only for tests, where lists leave the ring sooner). The
  // default holds 8 lists of the longest kind a position.
  static constexpr std::uint32_t DefaultKeptEntries = 1u << 18;
  TRepeatingFinder(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                   std::uint32_t maxLength, bool repeats = true,
                   std::uint32_t keptEntries = DefaultKeptEntries);
  void WithNearest(bool on) {
    WithNear = on;
    Finder.WithNearest(on);
  }
  // As TMatchFinder::Matches.
  std::span<const TMatchEntry> Matches(std::uint32_t position) {
    if (position >= Checkpoint) [[unlikely]]
      return Examined(position);
    return Finder.Matches(position);
  }
  // The lists are watched for repeats (and given again only where kept whole: so they
  // are best asked for whole meanwhile).
  bool Repeating() const { return Hashing; }
  // Positions whose list was given again.
  std::uint64_t Repeated = 0;
  // How far back the list of the position asked for last was given again from (0: it
  // was not).
  std::uint32_t AgainFrom() const { return LastAgain; }

  static constexpr std::uint32_t History = 32768;
  // Watched from a position on whose list has a match of the longest length, as had the
  // lists every Sample positions before over FirstRepeats positions (so other data pays
  // one comparison a position).
  static constexpr std::uint32_t FirstRepeats = 4096;
  static constexpr std::uint32_t Sample = 256;

private:
  std::span<const TMatchEntry> Examined(std::uint32_t position);
  std::span<const TMatchEntry> Watched(std::uint32_t position);
  void StartWatching(std::uint32_t position, std::span<const TMatchEntry> list);
  void StartHashing(std::uint32_t position);
  bool FindDistance(std::uint32_t position);
  std::uint64_t PlaceFor(std::uint32_t count) const;
  std::span<const TMatchEntry> Keep(std::uint32_t position, std::uint64_t place,
                                    std::span<const TMatchEntry> list);

  const std::uint8_t* Data;
  std::uint32_t Size, Window, MaxLength, Context;
  std::uint32_t KeptEntries, KeptMask; // the ring's size, and that less 1
  bool Repeats;
  TMatchFinder Finder;
  bool WithNear = true;
  // The next position examined (0 while watched); watched, the next position expected in
  // turn; how many samples in a row had a match of the longest length; the hash of Next -
  // 1's context while hashing.
  std::uint32_t Checkpoint = 0, Next = 0, LongRepeats = 0;
  bool Hashing = false;
  std::uint64_t Hash = 0;
  std::uint64_t Leaving[256] = {}; // by byte: what it takes off the hash leaving the context
  // The bytes repeat with Distance (0: none known) from RepeatFrom up to Frontier.
  std::uint32_t Distance = 0, RepeatFrom = 0, Frontier = 0;
  // Newest position by hash (low bits), with the hash's high half (a candidate only: its
  // context is compared).
  struct TSeen {
    std::uint32_t Tag, Position;
  };
  std::vector<TSeen> Seen;
  // The lists kept, by position modulo History: their entries in a ring of Entries
  // (continued from one list to the next, numbered from the first ever written).
  struct TKept {
    std::uint32_t Position = ~0u, Count = 0;
    std::uint64_t First = 0;
  };
  std::vector<TKept> Kept;
  std::vector<TMatchEntry> Entries; // the ring, and room past its end for a whole list
  // Where the next list may go, and how far the writes have reached (lists of fewer
  // than 8 entries are written as 8): a list kept at First is whole while that reach is
  // within a ring's length of First.
  std::uint64_t Written = 0, WrittenReach = 0;
  std::span<const TMatchEntry> Last; // the answer for position Next - 1
  std::uint32_t LastAgain = 0;       // see AgainFrom
};

// Makes whole the lists of a finder left without the nearest (WithNearest(false)),
// position after position, with tables and runs of its own: so the two halves of the
// work can run on two threads.
class TListCompleter {
public:
  TListCompleter(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                 std::uint32_t maxLength);
  // The whole list of position from the finder's list there (as TMatchFinder::Matches:
  // valid until the next call). Positions in increasing order; going back, or more than
  // a window ahead, starts afresh a window back.
  std::span<const TMatchEntry> Complete(std::uint32_t position, std::span<const TMatchEntry> part);

private:
  const std::uint8_t* Data;
  std::uint32_t Size, Window, MaxLength, Slots;
  std::uint32_t Cursor = 0;                   // the next position the tables expect
  std::uint32_t HashedFor = ~0u, Hashed3 = 0; // a position's 3-byte chain, found early
  TNearMatches Near;
  TRunTable RunTable;            // the runs up to the cursor
  std::vector<TMatchEntry> List; // room for 3 entries in front
};

} // namespace LZSSInternal
