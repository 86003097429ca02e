// Unit LZSS: the packed block codec.
//
// A packed block is a run of flag bytes, literal bytes and 16-bit code words with no
// header; it ends at an end marker inside its own codes. Flag bits (MSB first, eight
// per flag byte) tell literals from back-references. Lengths and distances are coded
// with two complete prefix codes whose bits form one separate bit sequence; that
// sequence is cut into 16-bit code words (stored little-endian), and each code word
// is placed in the byte sequence exactly where the decoder's 16-bit window runs short
// of code bits, so the decoder reads the block strictly in order.
//
// The encoder is exact: for every input it writes one defined block. It finds the
// longest match (2..254 bytes, window 4095, nearest of equals) at every position it
// searches and, wherever a match starts, races two chains of longest matches (one
// from the current byte, one from the next) and writes the chain that reaches
// farther. Tokens are gathered in four bit streams and interleaved a little behind
// the parse, so the streams stay small.
//
// Nothing here knows a file or a window, and nothing throws but a failed allocation:
// results are sizes, and decoding errors come back as results that callers test.
//
// Safety: whatever the arrays hold and however they are sized, no call here reads or
// writes outside an array. Bytes fetched behind the end of an array read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

using TByteArray = std::vector<std::uint8_t>;

namespace LZSSBits {

// The bit writer shared by TBitStream and TLZ: feeds `count` bits of `value` into the
// accumulator (bitBuf, bitCount), calling store(byte) for every completed byte. The
// pending bits are the low bitCount bits of the accumulator; whole bytes leave from
// above them, and older bits move up and out.
template <class TStore>
inline void PutBitsInto(std::uint32_t& bitBuf, std::int32_t& bitCount, std::uint32_t value,
                        std::int32_t count, TStore store) {
  if (count > 16) { // at most 16 at a time, so 7 pending bits and the new ones fit
    PutBitsInto(bitBuf, bitCount, value >> 16, count - 16, store);
    count = 16;
  }
  if (count <= 0) return;
  bitBuf = (bitBuf << count) | (value & ((1u << count) - 1u));
  bitCount += count;
  while (bitCount >= 8) {
    bitCount -= 8;
    store(static_cast<std::uint8_t>(bitBuf >> bitCount));
  }
}

} // namespace LZSSBits

// Bit writer and reader over a byte array of its own, most significant bit first.
// Written completely and closed with FlushBits, then rewound (BytePos = 0) and read.
// A write past the end of Data grows Data; a fetch past the end reads 0.
class TBitStream {
public:
  TByteArray Data;
  std::int32_t BytePos = 0;   // next byte to store (writing) or fetch (reading)
  std::int32_t ByteCount = 0; // bytes completed by writing
  std::uint32_t BitBuf = 0;   // bit accumulator
  std::int32_t BitCount = 0;  // writing: pending bits (0..7); reading: unread fetched bits (0..16)

  // Appends the low `count` bits of `value`, bit count-1 first.
  void PutBits(std::uint32_t value, std::int32_t count) {
    LZSSBits::PutBitsInto(BitBuf, BitCount, value, count, [this](std::uint8_t b) { StoreByte(b); });
  }
  // Reads the next `count` (0..16) bits; the last bit read is bit 0 of the result.
  // Bytes are fetched two at a time.
  std::uint32_t GetBits(std::int32_t count);
  // Stores a partial last byte (pending bits at its high end) and empties the accumulator.
  void FlushBits();

private:
  void StoreByte(std::uint8_t b) {
    if (static_cast<std::size_t>(BytePos) >= Data.size()) Grow();
    Data[static_cast<std::size_t>(BytePos)] = b;
    ++BytePos;
    ++ByteCount;
  }
  void Grow(); // makes room for the byte at BytePos
};

// Why a checked decode stopped before the end marker.
enum class TDecodeError : int {
  None = 0,
  PastSource = 1,  // the block needs a byte beyond the end of the source
  NoRoom = 2,      // the plain bytes (and trailer) need more room than the destination gives
  BeforeStart = 3, // a back-reference reaches before the start of the plain data
  SinkRefused = 4, // the sink of a streaming decode refused a piece (its own reason)
};

// What a checked decode found.
struct TDecodeReport {
  TDecodeError Error = TDecodeError::None;
  std::uint64_t PlainSize = 0;   // plain bytes produced (up to the stop, on error)
  std::uint64_t BlockSize = 0;   // bytes of the source the block takes (bytes read)
  std::uint64_t FetchedSize = 0; // bytes fetched: BlockSize made even (the trailer's count)
};

// Where a streaming decode hands its plain bytes: pieces in order, each valid only
// during the call. Put returns false to stop the decode (a write error, say).
class TPlainSink {
public:
  virtual ~TPlainSink() = default;
  virtual bool Put(const std::uint8_t* data, std::size_t size) = 0;
};

// The source of a decode that arrives while the decode runs (a pipe): asked for more
// only when the decode could need more than it has.
class TSourceFeed {
public:
  virtual ~TSourceFeed() = default;
  // Makes `more` bytes beyond the ones given so far available, or as many as there are
  // (0: none), and returns all of them: the earlier bytes unchanged, perhaps moved.
  virtual std::span<const std::uint8_t> Extend(std::size_t more) = 0;
};

// The plain bytes a streaming decode keeps in hand at once, beside 4096 of history.
constexpr std::size_t StreamPieceSize = std::size_t(1) << 20;

// The codec. One instance serves one Compress or one Decompress. Plain and Packed
// refer to the caller's arrays for the length of a call (shared, not copied); the
// codec never resizes the caller's arrays, except that DecompressChecked grows its
// destination.
class TLZ {
public:
  std::uint32_t PlainPos = 0;
  std::int32_t PackedPos = 0;
  TByteArray* Plain = nullptr;
  TByteArray* Packed = nullptr;
  std::uint32_t PlainSize = 0;
  std::int32_t PackedSize = 0;
  std::uint32_t BitBuf = 0;
  std::int32_t BitCount = 0;

  // When set, Compress and CompressOptimal call it now and then with the plain bytes
  // dealt with so far (for a progress display).
  std::function<void(std::uint64_t)> Progress;

  // Bit writer over Packed at PackedPos; every completed byte adds 1 to PackedPos and
  // PackedSize. A byte that falls beyond the end of Packed is counted, not stored.
  void PutBits(std::uint32_t value, std::int32_t count);
  // Bit reader over Packed at PackedPos, fetching two bytes at a time; bytes beyond
  // the end of Packed read as 0.
  void GetBits(std::uint32_t& value, std::int32_t count);
  void FlushBits();

  // Compresses plain[0..size) into destination from index 0 and returns the length of
  // the packed block. The block is stored only as far as destination reaches: size
  // destination with MaxPackedSize(size), or treat a result larger than
  // destination.size() as "did not fit". A size beyond plain.size() is cut to it.
  std::int32_t Compress(const TByteArray& plain, TByteArray& destination, std::uint32_t size);
  // The same into any writable bytes (Packed is left null): a destination that need not
  // be zero-filled first, as a vector must.
  std::int32_t Compress(const TByteArray& plain, std::span<std::uint8_t> destination,
                        std::uint32_t size);

  // Optimal mode: the smallest block the format allows for plain[0..size), using its
  // whole reach (lengths up to 255, distances up to 4096); never larger than the block
  // of Compress. Same contract as Compress. For fitting new data into an old block's room.
  std::int32_t CompressOptimal(const TByteArray& plain, TByteArray& destination,
                               std::uint32_t size);
  std::int32_t CompressOptimal(const TByteArray& plain, std::span<std::uint8_t> destination,
                               std::uint32_t size);
  // Optimal mode keeps its path in OptimalWorkSize(size) bytes (2.5 a plain byte): in
  // WorkRoom when the caller hands at least that much there (memory of its choosing,
  // such as huge pages; it need not be zero-filled and is used for one call), else in
  // memory of its own.
  std::span<std::uint8_t> WorkRoom;
  static std::size_t OptimalWorkSize(std::uint32_t size);
  // The threads CompressOptimal may use: 1, the calling thread alone; any other count
  // (0 included), a second one too, where the machine has more than one processor and
  // the input is large enough to gain by it. The block is the same either way.
  unsigned Threads = 1;

  // Decodes the packed block at source[0] into dest and returns the number of plain
  // bytes; dest then holds the plain bytes followed by two trailer bytes, the low 16
  // bits of the number of bytes fetched (high byte first).
  //
  // Safety promise: whatever source holds, this reads only inside source and writes
  // only inside dest, and it ends. A well-formed block decodes in full when source
  // holds it and dest has room for its plain bytes plus 2; a block of odd length that
  // ends at the end of source is well-formed (the byte fetched behind it counts as 0).
  // Otherwise it stops and returns a negative number, -(int)TDecodeError, with
  // PlainPos and PackedPos telling how far it got and no trailer written.
  std::int32_t Decompress(const TByteArray& source, TByteArray& dest);

  // Checked decode for callers that face untrusted bytes. Decodes the block at
  // source[0]; dest is resized to the plain bytes produced (no trailer), growing as
  // needed up to maxPlain bytes (NoRoom beyond them; by default only memory bounds
  // it, and an allocation that fails throws std::bad_alloc). Never reads outside
  // source. Reports the plain size, the bytes the block takes, the bytes fetched and
  // the error, if any. source may lie in dest itself (DecompressChecked(block,
  // block)): it is then decoded from a copy, as dest's storage moves when it grows.
  TDecodeReport DecompressChecked(std::span<const std::uint8_t> source, TByteArray& dest,
                                  std::uint64_t maxPlain = UINT64_MAX);

  // Decode into a buffer of the caller's: as DecompressChecked, with the same plain
  // bytes, counts and errors, the plain bytes going to dest[0..PlainSize) and NoRoom
  // when they would not fit dest. Bytes of dest past the plain data may be changed
  // (the decoder stores ahead of itself there). Reads only inside source and writes
  // only inside dest.
  // With a feed, source is what it has given so far, and more is asked of it as needed.
  TDecodeReport DecompressInto(std::span<const std::uint8_t> source, std::span<std::uint8_t> dest,
                               TSourceFeed* feed = nullptr);

  // Streaming decode: as DecompressChecked, with the same plain bytes, counts and
  // errors, but the plain bytes go to sink in pieces of about pieceSize bytes (at
  // least 256), and the memory used is that piece and 4096 bytes, whatever the plain
  // size. On an error the bytes produced up to the stop are handed out too; a piece
  // the sink refuses ends the decode with SinkRefused.
  TDecodeReport DecompressStream(std::span<const std::uint8_t> source, TPlainSink& sink,
                                 std::uint64_t maxPlain = UINT64_C(0xFFFFFFFF),
                                 std::size_t pieceSize = StreamPieceSize,
                                 TSourceFeed* feed = nullptr);

  // The parse (longest matches and chain races) from PlainPos, written straight into
  // the packed block at PackedPos.
  void Encode();
  // Longest match at PlainPos: length is always set (1 when no match of at least 2
  // bytes starts there); source only when some candidate matches at least one byte.
  void FindMatch(std::uint32_t& source, std::uint32_t& length);
};

// The longest packed block that Compress can write for n plain bytes:
// n + ceil((n + 1) / 8) + 3, or UINT64_MAX where that does not fit 64 bits.
std::uint64_t MaxPackedSize(std::uint64_t n);

// One line saying what a decode error means ("" for None).
const char* DecodeErrorText(TDecodeError error);

// w with its two bytes exchanged.
std::uint16_t SwapBytes(std::uint16_t w);

// Token streams of the encoder: created and freed by every Compress. Each thread has its
// own, so several threads may compress at once. (constinit: these per-thread variables
// have no dynamic initialisation, so every file reaches them directly.)
extern constinit thread_local TBitStream* FlagStream;
extern constinit thread_local TBitStream* LiteralStream;
extern constinit thread_local TBitStream* CodeStream;
extern constinit thread_local TBitStream* CodeLenStream;

// Writes the length code of value (1..255; 255 is the end marker) to CodeStream and
// its bit count to CodeLenStream.
void PutLengthCode(std::int32_t value);
// Writes the distance code of value (0..4095) the same way.
void PutDistanceCode(std::int32_t value);

// Decoder state: the 16-bit code window and the reserve of fetched code bits, one set
// per thread.
extern constinit thread_local std::uint16_t BitWindow;
extern constinit thread_local std::uint16_t BitReserve;
extern constinit thread_local std::uint8_t ReserveCount;
extern constinit thread_local std::uint8_t CodeBits; // bit count of the code last decoded

extern const std::uint16_t LowMask[16];     // LowMask[k] = 2^k - 1
extern const std::uint8_t DistLenTable[64]; // distance code bits - 6, by the window's top six bits

// Consumes n (1..16) bits of BitWindow and fills it to 16 bits again from the reserve,
// fetching the next code word from codec's Packed array when needed.
void NeedBits(TLZ& codec, std::uint8_t n);
// Length value (1..255) of the length code at bit 15 of w; sets CodeBits.
std::uint32_t GetLengthCode(std::uint16_t w);
// Distance value (0..4095) of the distance code at bit 15 of w; sets CodeBits.
std::uint32_t GetDistanceCode(std::uint16_t w);
