// Bit writers and readers, most significant bit first, for TBitStream and for TLZ's
// Packed array.
//
// Writing moves bits through a 32-bit accumulator and stores a byte whenever eight
// are pending; older bits simply move up and out. Reading fetches two bytes at
// a time into the low half of the accumulator and shifts the wanted bits up into the
// high half, so a 16-bit read at a byte boundary is a big-endian word and the read
// position always advances in steps of 2. Bits are moved in chunks rather than one by
// one; the results are those of the bit-at-a-time definition.
//
// Bounds: a TBitStream grows its array when a write passes its end; TLZ never
// resizes the caller's Packed array, so a byte beyond it is counted but not stored.
// Any byte fetched beyond an array reads as 0.
#include "LZSS.h"

#include <algorithm>

namespace {

inline std::uint8_t ByteAt(const TByteArray* data, std::int64_t index) {
  if (data == nullptr || index < 0 || static_cast<std::uint64_t>(index) >= data->size()) return 0;
  return (*data)[static_cast<std::size_t>(index)];
}

// Shared reader: `fetch` returns the next pair of bytes as a big-endian word.
template <class TFetch>
inline std::uint32_t GetBitsFrom(std::uint32_t& bitBuf, std::int32_t& bitCount, std::int32_t count,
                                 TFetch fetch) {
  bitBuf &= 0xFFFFu;
  while (count > 0) {
    if (bitCount == 0) {
      bitBuf |= fetch();
      bitCount = 16;
    }
    const std::int32_t take = std::min(count, bitCount);
    bitBuf <<= take;
    bitCount -= take;
    count -= take;
  }
  return bitBuf >> 16;
}

inline void FlushInto(std::uint32_t& bitBuf, std::int32_t& bitCount, auto store) {
  if (bitCount > 0) store(static_cast<std::uint8_t>(((bitBuf & 0xFFu) << (8 - bitCount)) & 0xFFu));
  bitBuf = 0;
  bitCount = 0;
}

} // namespace

void TBitStream::Grow() {
  Data.resize(std::max<std::size_t>(Data.size() * 2, static_cast<std::size_t>(BytePos) + 16));
}

std::uint32_t TBitStream::GetBits(std::int32_t count) {
  return GetBitsFrom(BitBuf, BitCount, count, [this]() {
    const std::uint32_t word = (static_cast<std::uint32_t>(ByteAt(&Data, BytePos)) << 8) |
                               ByteAt(&Data, static_cast<std::int64_t>(BytePos) + 1);
    BytePos += 2;
    return word;
  });
}

void TBitStream::FlushBits() {
  FlushInto(BitBuf, BitCount, [this](std::uint8_t b) { StoreByte(b); });
}

void TLZ::PutBits(std::uint32_t value, std::int32_t count) {
  LZSSBits::PutBitsInto(BitBuf, BitCount, value, count, [this](std::uint8_t b) {
    if (Packed != nullptr && PackedPos >= 0 && static_cast<std::size_t>(PackedPos) < Packed->size())
      (*Packed)[static_cast<std::size_t>(PackedPos)] = b;
    ++PackedPos;
    ++PackedSize;
  });
}

void TLZ::GetBits(std::uint32_t& value, std::int32_t count) {
  value = GetBitsFrom(BitBuf, BitCount, count, [this]() {
    const std::uint32_t word = (static_cast<std::uint32_t>(ByteAt(Packed, PackedPos)) << 8) |
                               ByteAt(Packed, static_cast<std::int64_t>(PackedPos) + 1);
    PackedPos += 2;
    return word;
  });
}

void TLZ::FlushBits() {
  FlushInto(BitBuf, BitCount, [this](std::uint8_t b) {
    if (Packed != nullptr && PackedPos >= 0 && static_cast<std::size_t>(PackedPos) < Packed->size())
      (*Packed)[static_cast<std::size_t>(PackedPos)] = b;
    ++PackedPos;
    ++PackedSize;
  });
}

std::uint16_t SwapBytes(std::uint16_t w) {
  return static_cast<std::uint16_t>((w >> 8) | (w << 8));
}
