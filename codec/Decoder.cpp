// The decoder: one core behind TLZ::Decompress (fixed destination, trailer written),
// TLZ::DecompressChecked (growing destination, counts reported), TLZ::DecompressInto
// (the caller's buffer, counts reported) and TLZ::DecompressStream (plain bytes handed
// to a sink in pieces, counts reported).
//
// The block is read strictly in order, one byte at a time: flag bytes and literals
// when the token sequence needs them, code words when the 16-bit code window runs
// short. Reading a byte as part of a pair fetch and reading it on its own come to
// the same thing here, because the decoder only ever reads whole bytes; so the core
// counts the bytes it uses and the pair-fetch count (the trailer) is that count made
// even. The byte that completes the last pair is never used and never looked at.
//
// Code bits pass through a 16-bit window and a 16-bit reserve, kept together in one
// accumulator. A code word is fetched only when a consumption needs more bits than
// the reserve holds, which is the read-side mirror of the encoder's placement rule.
// The fast loop takes a back-reference's two codes in one step, with no branch on
// the fetches, and finds the window behind them before it counts the words fetched:
// a decode is bound by this chain of bit positions and by the instructions per token,
// and branches on the fetches would go either way.
//
// Speed: a flag byte and its eight tokens use at most 33 bytes of the source (a
// literal one, a back-reference at most two code words) and produce at most 2040
// plain bytes. While that much source and room remain (and a few bytes of source
// and a few hundred bytes of room more, for the reads and stores ahead described
// below), a whole group is decoded with no source or room checks (the fast loop); near
// either end, each byte and each token is checked on its own (the careful loop), one
// group at a time. In the fast loop a run of literals (the leading 1 bits of what is
// left of a flag byte) is one 8-byte copy, and a back-reference from at least 16 back
// is 16-byte copies, the first whatever the length: the bytes stored past the token
// lie in room that the next tokens overwrite. A longer one goes on 16 bytes at a
// time, its last piece ending where it ends. (Shorter distances stay with exact-length
// copies: there the read of bytes just stored would wait on the store.) Where the
// decode ends, the bytes past it are put back as they were (TTail), unless the
// destination is the decoder's own growing array, whose excess is cut off anyway. Both
// loops take the same steps, so results and errors are the same whichever runs. No
// byte outside the plain data is left changed: longer copies go 8 bytes at a time when
// the distance allows, by a repeating pattern when it is shorter than 8.
//
// A source may also arrive while the decode runs (TSourceFeed, a pipe): the decode asks
// for more only when a group could need more than it has, so it reads no further
// ahead than a group, and the feed reads no further than one read of its own.
//
// Safety: every byte used is checked against the source length, every plain byte
// against the destination's room, and every back-reference against the plain bytes
// produced so far; the fast loop checks the first two once per group. Each token
// either uses a byte or belongs to a flag byte, so a source that never reaches an end
// marker runs out and stops.
#include "Codes.h"
#include "LZSS.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && __has_include(<cpuid.h>)
#include <cpuid.h>
#define RUVO_X86_DISPATCH 1
#else
#define RUVO_X86_DISPATCH 0
#endif

constinit thread_local std::uint16_t BitWindow = 0;
constinit thread_local std::uint16_t BitReserve = 0;
constinit thread_local std::uint8_t ReserveCount = 0;
constinit thread_local std::uint8_t CodeBits = 0;

const std::uint16_t LowMask[16] = {0,   1,   3,    7,    15,   31,   63,    127,
                                   255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

const std::uint8_t DistLenTable[64] = {
    0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8};

void NeedBits(TLZ& codec, std::uint8_t n) {
  BitWindow = static_cast<std::uint16_t>(static_cast<std::uint32_t>(BitWindow) << n);
  if (n > ReserveCount) {
    BitWindow |=
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(BitReserve) << (n - ReserveCount));
    std::uint32_t lo = 0, hi = 0;
    codec.GetBits(lo, 8);
    codec.GetBits(hi, 8);
    BitReserve = static_cast<std::uint16_t>(lo + 256 * hi);
    n = static_cast<std::uint8_t>(n - ReserveCount);
    ReserveCount = 16;
  }
  const std::uint8_t k = static_cast<std::uint8_t>(ReserveCount - n);
  BitWindow |= static_cast<std::uint16_t>(BitReserve >> k);
  BitReserve &= LowMask[k];
  ReserveCount = k;
}

std::uint32_t GetLengthCode(std::uint16_t w) {
  const auto code = LZSSCodes::ReadLengthCode(w);
  CodeBits = static_cast<std::uint8_t>(code.Bits);
  return code.Value;
}

std::uint32_t GetDistanceCode(std::uint16_t w) {
  const auto code = LZSSCodes::ReadDistanceCode(w);
  CodeBits = static_cast<std::uint8_t>(code.Bits);
  return code.Value;
}

const char* DecodeErrorText(TDecodeError error) {
  switch (error) {
  case TDecodeError::None:
    return "";
  case TDecodeError::PastSource:
    return "the packed block runs past the end of the data";
  case TDecodeError::NoRoom:
    return "the plain data does not fit the room given";
  case TDecodeError::BeforeStart:
    return "a back-reference points before the start of the plain data";
  case TDecodeError::SinkRefused:
    return "the plain bytes could not be handed on";
  }
  return "unknown decode error";
}

namespace {

// A back-reference with a short length code, by the top 13 bits of the code window,
// where those hold both codes' lengths: a length code of at most 7 bits (length values
// up to 15) and the six bits after it that tell the distance code's length. Each entry
// holds the two codes' bits together (bits 0-7) and, in bits 8-15, the row of the
// back-reference: the length value (its low four bits) and the distance code's bits less
// six (its high four); 0 where the window starts with a longer length code or the end
// marker. The fast loop takes its next bit position from here in one look-up, instead
// of counting the length code's bits and then reading the distance code's from the bits
// behind them, and the row gives the rest.
constexpr std::size_t PairKeyBits = 13;
constexpr std::uint32_t PairKeyMask = (1u << PairKeyBits) - 1;
constexpr std::uint32_t LeastDistanceBits = 6;
struct TPairCodes {
  std::uint16_t Entry[std::size_t(1) << PairKeyBits];
  // By row: the distance code's value bits (a mask), and what the code less one gives
  // back: distance = (bits & Mask) - BackOffset (unsigned 32-bit arithmetic). Beside the
  // entries, so that one base address serves every look-up.
  struct TRow {
    std::uint32_t Mask = 0;
    std::uint32_t BackOffset = 0;
  } Row[256];
  constexpr TPairCodes() : Entry(), Row() {
    for (std::uint32_t key = 0; key < (1u << PairKeyBits); ++key) {
      const auto w = static_cast<std::uint16_t>(key << (16 - PairKeyBits));
      const auto zeros = static_cast<std::uint32_t>(std::countl_zero(w));
      if (zeros > 3) continue;
      const std::uint32_t lengthBits = 2 * zeros + 1;
      const std::uint32_t length = (static_cast<std::uint32_t>(w) >> (16 - lengthBits)) + 1;
      const auto rest = static_cast<std::uint16_t>(static_cast<std::uint32_t>(w) << lengthBits);
      const std::uint32_t distanceBits = LZSSCodes::DistBitsByTop6[rest >> 10];
      Entry[key] = static_cast<std::uint16_t>(
          (lengthBits + distanceBits) |
          (((length - 1) | ((distanceBits - LeastDistanceBits) << 4)) << 8));
    }
    for (std::uint32_t row = 0; row < 256; ++row) {
      const std::uint32_t bits = (row >> 4) + LeastDistanceBits;
      if (bits > 14) continue;
      Row[row].Mask = (1u << bits) - 1;
      Row[row].BackOffset = static_cast<std::uint32_t>(LZSSCodes::DistOffset[bits]) - 1;
    }
  }
};
constexpr TPairCodes PairCodes;

// Where the plain bytes go. Room(pos, need) makes sure `need` more bytes fit after
// `pos` and returns false when they cannot; it may move the bytes and pos with them
// (the streaming kind), so Data is read again after every call.
struct TFixedOut {
  static constexpr bool ScratchBeyond = false; // the caller's bytes after the plain data
  std::uint8_t* Data;
  std::size_t Capacity;
  bool Room(const std::size_t& pos, std::size_t need) { return need <= Capacity - pos; }
};

struct TScratchOut {
  static constexpr bool ScratchBeyond = true; // the caller gave the room up to Capacity
  std::uint8_t* Data;
  std::size_t Capacity;
  bool Room(const std::size_t& pos, std::size_t need) { return need <= Capacity - pos; }
};

struct TGrowingOut {
  static constexpr bool ScratchBeyond = true; // cut off when the decode ends
  TByteArray* Vec;
  std::uint8_t* Data;
  std::size_t Capacity;
  std::uint64_t Limit;
  bool Room(const std::size_t& pos, std::size_t need) {
    if (need <= Capacity - pos) return true;
    if (need > Limit - pos) return false;
    std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t(Capacity) * 2, pos + need);
    grown = std::max<std::uint64_t>(grown, 4096);
    grown = std::min<std::uint64_t>(grown, Limit);
    Vec->resize(static_cast<std::size_t>(grown));
    Data = Vec->data();
    Capacity = Vec->size();
    return true;
  }
};

// The buffer of a long stream's pieces. A fresh page costs a fault when it is first
// written, and a piece of 1 MiB has 256 of them, a large part of a short process's time;
// so on Linux the buffer lies in a 2 MiB-aligned stretch that asks for a huge page,
// whose memory comes in with one fault (elsewhere, or when the system has no huge page
// to give, it is an ordinary buffer).
class TPieceBuffer {
public:
  static constexpr std::size_t Huge = std::size_t(2) << 20;
  explicit TPieceBuffer(std::size_t size) {
#if defined(__linux__)
    const std::size_t rounded = (size + Huge - 1) & ~(Huge - 1);
    void* p = mmap(nullptr, rounded + Huge, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      Mapping = p;
      MappingSize = rounded + Huge;
      const auto from = (reinterpret_cast<std::uintptr_t>(p) + Huge - 1) & ~std::uintptr_t(Huge - 1);
      Bytes = reinterpret_cast<std::uint8_t*>(from);
      madvise(Bytes, rounded, MADV_HUGEPAGE);
      return;
    }
#endif
    Heap.reset(new std::uint8_t[size]);
    Bytes = Heap.get();
  }
  ~TPieceBuffer() {
#if defined(__linux__)
    if (Mapping != nullptr) munmap(Mapping, MappingSize);
#endif
  }
  TPieceBuffer(const TPieceBuffer&) = delete;
  TPieceBuffer& operator=(const TPieceBuffer&) = delete;
  std::uint8_t* Data() const { return Bytes; }

private:
  void* Mapping = nullptr;
  std::size_t MappingSize = 0;
  std::unique_ptr<std::uint8_t[]> Heap;
  std::uint8_t* Bytes = nullptr;
};

// A buffer of one piece and the history before it, emptied into a sink: Data[0..Handed)
// has been handed out, and Dropped plain bytes lie before Data[0]. Capacity is the
// buffer's size, or less where maxPlain ends the plain data sooner. A stream of large
// pieces starts in a small buffer, so that a short one costs a few pages, and moves
// into its large buffer (TPieceBuffer) when the small one is full the first time.
struct TStreamOut {
  static constexpr bool ScratchBeyond = true;  // never handed out
  static constexpr std::size_t History = 4096; // the farthest a back-reference reaches
  std::uint8_t* Data;
  std::size_t Capacity;
  std::size_t BufferSize;
  TPlainSink* Sink;
  std::uint64_t Limit;
  std::size_t LargeSize = 0; // the large buffer's size, 0 when there is none to come
  std::unique_ptr<TPieceBuffer> Large;
  std::uint64_t Dropped = 0;
  std::size_t Handed = 0;
  bool Failed = false; // the sink refused a piece

  bool Room(std::size_t& pos, std::size_t need) {
    if (need <= Capacity - pos) [[likely]]
      return true;
    return Slide(pos, need);
  }
  // Hands out Data[Handed..end); false when the sink refuses.
  bool HandOut(std::size_t end) {
    if (end > Handed && !Failed && !Sink->Put(Data + Handed, end - Handed)) Failed = true;
    Handed = end;
    return !Failed;
  }
  [[gnu::noinline]] bool Slide(std::size_t& pos, std::size_t need) {
    if (Failed || need > Limit - Dropped - pos) return false;
    if (!HandOut(pos)) return false;
    const std::size_t keep = std::min(pos, History);
    if (LargeSize != 0) {
      Large = std::make_unique<TPieceBuffer>(LargeSize);
      std::memcpy(Large->Data(), Data + pos - keep, keep);
      Data = Large->Data();
      BufferSize = LargeSize;
      LargeSize = 0;
    } else {
      std::memmove(Data, Data + pos - keep, keep);
    }
    Dropped += pos - keep;
    pos = keep;
    Handed = keep;
    Capacity = static_cast<std::size_t>(std::min<std::uint64_t>(BufferSize, Limit - Dropped));
    return need <= Capacity - pos;
  }
};

// Appends count bytes that start back bytes before dst, each copy reading the bytes
// as they are then, so a distance shorter than the length repeats the last `back`
// bytes. Writes dst[0..count) and nothing else.
inline void CopyBack(std::uint8_t* dst, std::size_t back, std::size_t count) {
  const std::uint8_t* from = dst - back;
  if (back >= 8 && count <= 16) {
    // The usual short copy: two pieces that may overlap each other, each reading
    // bytes that are already in place.
    if (count >= 8) {
      std::memcpy(dst, from, 8);
      std::memcpy(dst + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
      std::memcpy(dst, from, 4);
      std::memcpy(dst + count - 4, from + count - 4, 4);
    } else {
      dst[0] = from[0];
      dst[1] = from[1];
      if (count == 3) dst[2] = from[2];
    }
    return;
  }
  std::size_t i = 0;
  if (back < 8) {
    // Lay down the first 8 bytes one by one; from there on each byte equals the one a
    // multiple of `back` (8 to 14) behind, which 8-byte copies can reach.
    const std::size_t head = count < 8 ? count : 8;
    for (; i < head; ++i)
      dst[i] = from[i];
    from = dst - back * ((8 + back - 1) / back);
    for (; i + 8 <= count; i += 8)
      std::memcpy(dst + i, from + i, 8);
    for (; i < count; ++i)
      dst[i] = from[i];
    return;
  }
  // Longer than 16: 8 bytes at a time, the last piece overlapping the one before.
  for (; i + 8 <= count; i += 8)
    std::memcpy(dst + i, from + i, 8);
  if (i < count) std::memcpy(dst + count - 8, from + count - 8, 8);
}

struct TCoreResult {
  TDecodeError Error;
  std::size_t PlainSize;
  std::size_t Used; // bytes of the source used
  std::uint16_t Window, Reserve;
  std::uint8_t ReserveBits, LastCodeBits;
};

// The bytes of the destination just past the plain data, as they were before the
// fast loop's stores, which may run up to 24 bytes past the start of a round. The
// destination is saved ahead of those stores in pieces of 256 bytes, into a ring of
// four, each piece before any store reaches it (a check per round of the loop, a save
// per piece); when the fast loop ends, the saved bytes from the last position on are
// put back, so every byte after the plain data is as it was.
class TTail {
public:
  static constexpr std::size_t Piece = 256;
  // How far past a token the stores and the saving may reach.
  static constexpr std::size_t MostAhead = 24 + Piece;

  // Pieces are counted from pos, where the saved bytes end for now.
  void Start(std::size_t pos) { Base = pos; }
  // Call before stores from pos on that reach up to `reach`, with and for the end of
  // the saved bytes: savedEnd = Reach(plain, pos, reach, savedEnd) when reach > savedEnd.
  [[gnu::noinline]] std::size_t Reach(const std::uint8_t* plain, std::size_t pos, std::size_t reach,
                                      std::size_t savedEnd) {
    if (savedEnd < pos) savedEnd = Base + ((pos - Base) & ~(Piece - 1)); // skip filled pieces
    while (savedEnd < reach) {
      std::memcpy(Ring + ((savedEnd - Base) & (sizeof Ring - 1)), plain + savedEnd, Piece);
      savedEnd += Piece;
    }
    return savedEnd;
  }
  void PutBack(std::uint8_t* plain, std::size_t pos, std::size_t savedEnd) const {
    for (std::size_t at = pos; at < savedEnd; ++at)
      plain[at] = Ring[(at - Base) & (sizeof Ring - 1)];
  }

private:
  std::uint8_t Ring[4 * Piece];
  std::size_t Base = 0; // pieces start at Base + Piece * k
};

// The decoder's state when it stops.
inline TCoreResult Stopped(TDecodeError error, std::size_t pos, std::size_t used, std::uint64_t acc,
                           std::uint32_t rc, std::uint8_t lastBits) {
  return TCoreResult{error,
                     pos,
                     used,
                     static_cast<std::uint16_t>(acc >> rc),
                     static_cast<std::uint16_t>(acc & ((std::uint64_t(1) << rc) - 1)),
                     static_cast<std::uint8_t>(rc),
                     lastBits};
}

template <class TOut>
[[gnu::always_inline]] inline TCoreResult DecodeBody(const std::uint8_t* src, std::size_t srcLen,
                                                     TOut& out, TSourceFeed* feed) {
  std::size_t used = 0;
  std::size_t pos = 0;
  // The window and the reserve live in one accumulator: its low rc bits are the
  // reserve, the 16 bits above them the window. Bits above those are stale.
  std::uint64_t acc = 0;
  std::uint32_t rc = 0;
  std::uint8_t lastBits = 0;

  auto window = [&]() { return static_cast<std::uint16_t>(acc >> rc); };
#define RUVO_STOP(error) return Stopped(error, pos, used, acc, rc, lastBits)

  // Consumes n (1..16) window bits, fetching the next code word when the reserve runs
  // short; false when that code word lies past the source.
  auto needBits = [&](std::uint32_t n) -> bool {
    if (n > rc) {
      if (srcLen - used < 2) return false;
      acc = (acc << 16) | static_cast<std::uint32_t>(src[used]) |
            (static_cast<std::uint32_t>(src[used + 1]) << 8);
      used += 2;
      rc += 16;
    }
    rc -= n;
    return true;
  };

  // The source a group may look at: its flag byte, 8 tokens of at most 4 bytes (two
  // code words), and 8 more, as the literal copy reads 8 bytes wherever a run starts
  // (after the group's last token too).
  constexpr std::size_t GroupMostSource = 1 + 8 * 4 + 8;
  // Room for a group's plain bytes, and for its stores and saving ahead of them.
  constexpr std::size_t GroupMostPlain = 8 * 255 + TTail::MostAhead;

  // A source that arrives while the decode runs is asked for more only when a group
  // could need more than there is: then both loops find the source as if it had been
  // there whole (or ends where the feed ends).
  auto topUp = [&] {
    if (feed == nullptr || srcLen - used >= GroupMostSource) return;
    const std::span<const std::uint8_t> now = feed->Extend(GroupMostSource - (srcLen - used));
    src = now.data();
    srcLen = now.size();
  };

  topUp();
  if (srcLen < 2) {
    used = srcLen;
    RUVO_STOP(TDecodeError::PastSource);
  }
  acc = static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8);
  used = 2;

  for (;;) {
    topUp();
    // The fast loop: whole groups while neither end is near. Literals come in runs
    // (the leading 1 bits of the flags), each run one 8-byte copy; a back-reference of
    // up to 16 bytes from at least 16 back is one 16-byte copy. Both may store past the
    // token, into room the next tokens fill; the tail keeps what was there.
    if (srcLen - used >= GroupMostSource && out.Room(pos, GroupMostPlain)) {
      TTail tail;
      std::size_t savedEnd = pos;
      if constexpr (!TOut::ScratchBeyond) tail.Start(pos);
      // Here the next two code words go under the accumulator (hi), 32 bits up, with one
      // shift and OR, and the window's top bits are kept on their own (key): after a
      // back-reference they are the bits behind its codes, found as soon as their
      // lengths are known, before the count of words fetched.
      std::uint64_t hi = acc;
      std::uint64_t key = window() >> (16 - PairKeyBits); // the window's top bits, and more
      std::uint32_t c = 15 - rc;                          // what the reserve lacks of 15 bits
      // The row of the last back-reference with a short length code (its distance code's
      // bits are what the decode reports last), or a value above every row when a
      // longer one came since; none when no back-reference has come here yet.
      constexpr std::uint32_t NoRow = ~0u, LongRow = 0x100u;
      std::uint32_t lastRow = NoRow;
      std::uint8_t lastLongBits = 0;
      auto settleLastBits = [&] {
        if (lastRow == LongRow)
          lastBits = lastLongBits;
        else if (lastRow != NoRow)
          lastBits = static_cast<std::uint8_t>((lastRow >> 4) + LeastDistanceBits);
      };
      do {
        std::uint8_t* const plain = out.Data;
        // While the source and the room last for another group: the last positions that
        // leave them, so that each group asks two comparisons of values at hand.
        const std::uint8_t* const lastIn = src + (srcLen - GroupMostSource);
        const std::size_t lastPos = out.Capacity - GroupMostPlain;
        std::size_t at = pos; // pos itself stays out of the loop: the room may move it
        const std::uint8_t* in = src + used; // and so does used, as a pointer
        // After a back-reference's codes: t is the code bits beyond the reserve, plus 15
        // (its upper part counts the words fetched, 16 bits each; its lower part is 15
        // less what the reserve keeps), past the bits behind the codes.
        auto consume = [&](std::uint64_t ext, std::uint32_t t, std::uint64_t past) {
          key = past;
          hi = (ext << (t & 0x30)) >> 32;
          in += std::size_t(t >> 4) * 2;
          c = t & 15;
        };
        auto stopBeforeStart = [&] {
          pos = at;
          used = static_cast<std::size_t>(in - src);
          if constexpr (!TOut::ScratchBeyond) tail.PutBack(plain, pos, savedEnd);
          acc = hi;
          rc = 15 - c;
          settleLastBits();
          RUVO_STOP(TDecodeError::BeforeStart);
        };
        do {
          // The flag bits inverted, a back-reference's bit 1, at the top, and a 1 behind
          // the eighth: there the last run of literals stops and the group ends (the
          // group is over when nothing is left behind that bit).
          std::uint64_t refs =
              ((~static_cast<std::uint64_t>(*in++) & 0xFFu) << 56) | (std::uint64_t(1) << 55);
          for (;;) {
            // The run of literals, often none: copied all the same, which costs less
            // than telling. The tail is made ready first for both stores of this
            // round: the literals' 8 bytes, and the back-reference's 16 from at most 8
            // bytes further on.
            const auto literals = static_cast<std::size_t>(std::countl_zero(refs));
            if constexpr (!TOut::ScratchBeyond)
              if (at + 24 > savedEnd) [[unlikely]]
                savedEnd = tail.Reach(plain, at, at + 24, savedEnd);
            std::memcpy(plain + at, in, 8);
            at += literals;
            in += literals;
            refs = (refs << literals) << 1;
            if (refs == 0) break;
            // A back-reference or the end token. Both codes at once, with no branch on
            // the fetches. The code words a back-reference needs (none, one or two) are
            // the next source bytes, so the next two go under the reserve; the distance
            // code starts where the length code ends; and k words are kept, as many as
            // the two codes need beyond the reserve: the same words the one-at-a-time
            // fetches would take. (The group's source check covers the bytes looked at.)
            std::uint32_t v;
            std::memcpy(&v, in, 4);
            const std::uint64_t ext = (hi << 32) | std::rotl(v, 16);
            const std::uint32_t pair = PairCodes.Entry[key & PairKeyMask];
            const std::uint32_t total = pair & 0xFF;
            if (total != 0) [[likely]] {
              // A short length code: both code lengths and the row from the table.
              // Past the codes: the new window's top bits (the key, its low 13 bits),
              // and the distance code above them.
              const std::uint32_t t = total + c;
              const std::uint64_t past = ext >> (47 + 16 - PairKeyBits - t);
              const std::uint32_t row = pair >> 8;
              const std::size_t back =
                  (static_cast<std::uint32_t>(past >> PairKeyBits) & PairCodes.Row[row].Mask) -
                  PairCodes.Row[row].BackOffset;
              const std::size_t count = (row & 15) + 1;
              lastRow = row;
              consume(ext, t, past);
              if (back > at) [[unlikely]]
                return stopBeforeStart();
              // At most 16 bytes: one 16-byte copy from 16 or more back, two 8-byte
              // pieces (the second reading what the first stored) from 8 to 15 back.
              std::uint8_t* const to = plain + at;
              if (back >= 16) [[likely]] {
                std::memcpy(to, to - back, 16);
              } else if (back >= 8) {
                std::memcpy(to, to - back, 8);
                std::memcpy(to + 8, to - back + 8, 8);
              } else {
                CopyBack(to, back, count);
              }
              at += count;
              continue;
            }
            // A long length code (lengths from 17) or the end marker.
            const auto length =
                LZSSCodes::ReadLengthCode(static_cast<std::uint16_t>(hi >> (15 - c)));
            if (length.Value == 255) {
              pos = at;
              used = static_cast<std::size_t>(in - src);
              lastBits = static_cast<std::uint8_t>(length.Bits);
              if constexpr (!TOut::ScratchBeyond) tail.PutBack(plain, pos, savedEnd);
              acc = hi;
              rc = 15 - c;
              RUVO_STOP(TDecodeError::None);
            }
            const auto distance = LZSSCodes::ReadDistanceCode(
                static_cast<std::uint16_t>(ext >> (47 - c - length.Bits)));
            const std::uint32_t t = length.Bits + distance.Bits + c;
            lastRow = LongRow;
            lastLongBits = static_cast<std::uint8_t>(distance.Bits);
            consume(ext, t, ext >> (47 + 16 - PairKeyBits - t));
            const std::size_t count = length.Value + 1;
            const std::size_t back = distance.Value + 1;
            if (back > at) [[unlikely]]
              return stopBeforeStart();
            std::uint8_t* const to = plain + at;
            if (back >= 16) {
              // 16 bytes at a time, the last piece ending where the copy ends.
              for (std::size_t i = 0; i + 16 < count; i += 16)
                std::memcpy(to + i, to - back + i, 16);
              std::memcpy(to + count - 16, to - back + count - 16, 16);
            } else {
              CopyBack(to, back, count);
            }
            at += count;
          }
        } while (in <= lastIn && at <= lastPos);
        pos = at;
        used = static_cast<std::size_t>(in - src);
      } while (srcLen - used >= GroupMostSource && out.Room(pos, GroupMostPlain));
      acc = hi;
      rc = 15 - c;
      settleLastBits();
      if constexpr (!TOut::ScratchBeyond) tail.PutBack(out.Data, pos, savedEnd);
      if (feed != nullptr && srcLen - used < GroupMostSource) continue; // more source first
    }

    // The careful loop: one group, every byte and token checked.
    if (used >= srcLen) RUVO_STOP(TDecodeError::PastSource);
    const std::uint32_t flags = src[used++];
    for (std::uint32_t mask = 0x80; mask != 0; mask >>= 1) {
      if (flags & mask) {
        if (used >= srcLen) RUVO_STOP(TDecodeError::PastSource);
        if (!out.Room(pos, 1)) RUVO_STOP(TDecodeError::NoRoom);
        out.Data[pos++] = src[used++];
        continue;
      }
      const auto length = LZSSCodes::ReadLengthCode(window());
      lastBits = static_cast<std::uint8_t>(length.Bits);
      if (length.Value == 255) RUVO_STOP(TDecodeError::None);
      if (!needBits(length.Bits)) RUVO_STOP(TDecodeError::PastSource);
      const auto distance = LZSSCodes::ReadDistanceCode(window());
      lastBits = static_cast<std::uint8_t>(distance.Bits);
      if (!needBits(distance.Bits)) RUVO_STOP(TDecodeError::PastSource);
      const std::size_t count = length.Value + 1;
      const std::size_t back = distance.Value + 1;
      if (back > pos) RUVO_STOP(TDecodeError::BeforeStart);
      if (!out.Room(pos, count)) RUVO_STOP(TDecodeError::NoRoom);
      CopyBack(out.Data + pos, back, count);
      pos += count;
    }
  }
}

#undef RUVO_STOP

// The decode is bound by the chain of bit positions and by the count of instructions
// per token: a length code is read by counting leading zeros (one cycle with the LZCNT
// instruction, several with the baseline's BSR), and shifts by a variable count take
// one instruction with BMI2 (SHRX) instead of a move to CL and a shift. So on x86 the
// core is built twice and the one the processor can run is taken.
template <class TOut>
TCoreResult DecodeBaseline(const std::uint8_t* src, std::size_t srcLen, TOut& out,
                           TSourceFeed* feed) {
  return DecodeBody(src, srcLen, out, feed);
}

#if RUVO_X86_DISPATCH
template <class TOut>
[[gnu::target("lzcnt,bmi,bmi2")]] TCoreResult
DecodeModern(const std::uint8_t* src, std::size_t srcLen, TOut& out, TSourceFeed* feed) {
  return DecodeBody(src, srcLen, out, feed);
}

// RUVO_CPU_BASELINE set in the environment keeps the baseline core (for its tests).
bool HasModernBits() {
  static const bool has = [] {
    if (std::getenv("RUVO_CPU_BASELINE") != nullptr) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0 || (c & (1u << 5)) == 0)
      return false; // LZCNT
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0; // BMI1, BMI2
  }();
  return has;
}
#endif

template <class TOut>
TCoreResult DecodeCore(const std::uint8_t* src, std::size_t srcLen, TOut& out,
                       TSourceFeed* feed = nullptr) {
#if RUVO_X86_DISPATCH
  if (HasModernBits()) return DecodeModern(src, srcLen, out, feed);
#endif
  return DecodeBaseline(src, srcLen, out, feed);
}

// Leaves the codec and the unit's decoder variables as a byte-by-byte decode would.
void PublishState(TLZ& codec, const std::uint8_t* src, std::size_t srcLen, const TCoreResult& r) {
  const std::size_t fetched = (r.Used + 1) & ~std::size_t(1);
  codec.PlainPos = static_cast<std::uint32_t>(r.PlainSize);
  codec.PackedPos = static_cast<std::int32_t>(fetched);
  auto byteAt = [&](std::size_t i) -> std::uint32_t { return i < srcLen ? src[i] : 0; };
  if (r.Used == 0) {
    codec.BitBuf = 0;
    codec.BitCount = 0;
  } else if (r.Used & 1) {
    codec.BitBuf = (byteAt(r.Used - 1) << 16) | (byteAt(r.Used) << 8);
    codec.BitCount = 8;
  } else {
    codec.BitBuf = byteAt(r.Used - 1) << 16;
    codec.BitCount = 0;
  }
  BitWindow = r.Window;
  BitReserve = r.Reserve;
  ReserveCount = r.ReserveBits;
  CodeBits = r.LastCodeBits;
}

// Sets the codec's positions and arrays for a decode.
void StartDecode(TLZ& codec, TByteArray* packed, TByteArray* plain) {
  codec.PlainPos = 0;
  codec.PackedPos = 0;
  codec.BitBuf = 0;
  codec.BitCount = 0;
  codec.Packed = packed;
  codec.Plain = plain;
}

TDecodeReport Report(const TCoreResult& r) {
  TDecodeReport report;
  report.Error = r.Error;
  report.PlainSize = r.PlainSize;
  report.BlockSize = r.Used;
  report.FetchedSize = (r.Used + 1) & ~std::uint64_t(1);
  return report;
}

} // namespace

std::int32_t TLZ::Decompress(const TByteArray& source, TByteArray& dest) {
  // The source is only ever read; the field is shared with Compress, which writes it.
  StartDecode(*this, const_cast<TByteArray*>(&source), &dest);

  // Two bytes of dest are kept for the trailer.
  TFixedOut out{dest.data(), dest.size() >= 2 ? dest.size() - 2 : 0};
  const TCoreResult r = DecodeCore(source.data(), source.size(), out);
  PublishState(*this, source.data(), source.size(), r);
  if (r.Error == TDecodeError::None && dest.size() < 2) {
    return -static_cast<std::int32_t>(TDecodeError::NoRoom);
  }
  if (r.Error != TDecodeError::None) return -static_cast<std::int32_t>(r.Error);

  const std::uint32_t fetched = static_cast<std::uint32_t>(PackedPos);
  dest[r.PlainSize] = static_cast<std::uint8_t>((fetched >> 8) & 0xFFu);
  dest[r.PlainSize + 1] = static_cast<std::uint8_t>(fetched & 0xFFu);
  return static_cast<std::int32_t>(r.PlainSize);
}

TDecodeReport TLZ::DecompressChecked(std::span<const std::uint8_t> source, TByteArray& dest,
                                     std::uint64_t maxPlain) {
  // A source inside dest's storage would be freed by the first growth of dest.
  // (Distinct arrays never overlap, so a source that starts inside dest lies in it.)
  const auto from = reinterpret_cast<std::uintptr_t>(source.data());
  const auto own = reinterpret_cast<std::uintptr_t>(dest.data());
  if (!source.empty() && from >= own && from - own < dest.capacity()) {
    const TByteArray copy(source.begin(), source.end());
    return DecompressChecked(copy, dest, maxPlain);
  }

  StartDecode(*this, nullptr, &dest); // the source may be a view, not an array of ours

  dest.clear();
  // The plain size is bounded by the caller and by what an array can hold here.
  TGrowingOut out{&dest, dest.data(), 0, std::min<std::uint64_t>(maxPlain, dest.max_size())};
  const TCoreResult r = DecodeCore(source.data(), source.size(), out);
  PublishState(*this, source.data(), source.size(), r);
  dest.resize(r.PlainSize);
  return Report(r);
}

TDecodeReport TLZ::DecompressInto(std::span<const std::uint8_t> source,
                                  std::span<std::uint8_t> dest, TSourceFeed* feed) {
  StartDecode(*this, nullptr, nullptr);

  TScratchOut out{dest.data(), dest.size()};
  const TCoreResult r = DecodeCore(source.data(), source.size(), out, feed);
  if (feed != nullptr) source = feed->Extend(0);
  PublishState(*this, source.data(), source.size(), r);
  return Report(r);
}

TDecodeReport TLZ::DecompressStream(std::span<const std::uint8_t> source, TPlainSink& sink,
                                    std::uint64_t maxPlain, std::size_t pieceSize,
                                    TSourceFeed* feed) {
  StartDecode(*this, nullptr, nullptr);

  // A back-reference copies at most 256 bytes, and after a move the whole piece is room.
  pieceSize = std::max<std::size_t>(pieceSize, 256);
  std::size_t bufferSize = TStreamOut::History + pieceSize;
  // Large pieces: a first one of FirstPiece bytes, then the large buffer (when the
  // plain data goes on past the first).
  constexpr std::size_t FirstPiece = 12 << 10;
  std::size_t largeSize = 0;
  if (pieceSize >= (std::size_t(256) << 10) && maxPlain > TStreamOut::History + FirstPiece) {
    largeSize = bufferSize;
    bufferSize = TStreamOut::History + FirstPiece;
  }
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bufferSize]);
  TStreamOut out{buffer.get(),
                 static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, maxPlain)),
                 bufferSize, &sink, maxPlain, largeSize, {}};
  TCoreResult r = DecodeCore(source.data(), source.size(), out, feed);
  if (feed != nullptr) source = feed->Extend(0);
  out.HandOut(r.PlainSize);
  r.PlainSize += static_cast<std::size_t>(out.Dropped);
  PublishState(*this, source.data(), source.size(), r);
  TDecodeReport report = Report(r);
  if (out.Failed) report.Error = TDecodeError::SinkRefused;
  return report;
}
