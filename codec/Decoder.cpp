// The decoder: one core behind TLZ::Decompress (fixed destination, trailer written)
// and TLZ::DecompressChecked (growing destination, counts reported).
//
// The block is read strictly in order, one byte at a time: flag bytes and literals
// when the token sequence needs them, code words when the 16-bit code window runs
// short. Reading a byte as part of a pair fetch and reading it on its own come to
// the same thing here, because the decoder only ever reads whole bytes; so the core
// counts the bytes it uses and the pair-fetch count (the trailer) is that count made
// even. The byte that completes the last pair is never used and never looked at.
//
// Code bits pass through a 16-bit window and a 16-bit reserve. A code word is
// fetched only when a consumption needs more bits than the reserve holds, which is
// the read-side mirror of the encoder's placement rule.
//
// Safety: every byte used is checked against the source length, every plain byte
// against the destination's room, and every back-reference against the plain bytes
// produced so far. Each token either uses a byte or belongs to a flag byte, so a
// source that never reaches an end marker runs out and stops.
#include "Codes.h"
#include "LZSS.h"

#include <algorithm>
#include <cstring>

std::uint16_t BitWindow = 0;
std::uint16_t BitReserve = 0;
std::uint8_t ReserveCount = 0;
std::uint8_t CodeBits = 0;

const std::uint16_t LowMask[16] = {0,   1,   3,    7,    15,   31,   63,    127,
                                   255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

const std::uint8_t DistLenTable[64] = {
    0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
    6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8};

void NeedBits(TLZ& codec, std::uint8_t n) {
  BitWindow = static_cast<std::uint16_t>(static_cast<std::uint32_t>(BitWindow) << n);
  if (n > ReserveCount) {
    BitWindow |= static_cast<std::uint16_t>(static_cast<std::uint32_t>(BitReserve)
                                            << (n - ReserveCount));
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
  }
  return "unknown decode error";
}

namespace {

// Where the plain bytes go. Room(pos, need) makes sure `need` more bytes fit after
// `pos` and returns false when they cannot.
struct TFixedOut {
  std::uint8_t* Data;
  std::size_t Capacity;
  bool Room(std::size_t pos, std::size_t need) { return need <= Capacity - pos; }
};

struct TGrowingOut {
  TByteArray* Vec;
  std::uint8_t* Data;
  std::size_t Capacity;
  std::uint64_t Limit;
  bool Room(std::size_t pos, std::size_t need) {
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

struct TCoreResult {
  TDecodeError Error;
  std::size_t PlainSize;
  std::size_t Used; // bytes of the source used
  std::uint16_t Window, Reserve;
  std::uint8_t ReserveBits, LastCodeBits;
};

template <class TOut>
TCoreResult DecodeCore(const std::uint8_t* src, std::size_t srcLen, TOut& out) {
  std::size_t used = 0;
  std::size_t pos = 0;
  std::uint32_t window = 0;  // 16 valid bits
  std::uint32_t reserve = 0; // low `rc` bits valid
  std::uint32_t rc = 0;
  std::uint8_t lastBits = 0;

  auto stop = [&](TDecodeError error) {
    return TCoreResult{error,
                       pos,
                       used,
                       static_cast<std::uint16_t>(window),
                       static_cast<std::uint16_t>(reserve),
                       static_cast<std::uint8_t>(rc),
                       lastBits};
  };

  // Consumes n (1..16) window bits; false when the next code word lies past the source.
  auto needBits = [&](std::uint32_t n) -> bool {
    window = (window << n) & 0xFFFFu;
    if (n > rc) {
      if (srcLen - used < 2) return false;
      window |= (reserve << (n - rc)) & 0xFFFFu;
      reserve = static_cast<std::uint32_t>(src[used]) | (static_cast<std::uint32_t>(src[used + 1]) << 8);
      used += 2;
      n -= rc;
      rc = 16;
    }
    const std::uint32_t k = rc - n;
    window |= reserve >> k;
    reserve &= (1u << k) - 1u;
    rc = k;
    return true;
  };

  if (srcLen < 2) {
    used = srcLen;
    return stop(TDecodeError::PastSource);
  }
  window = static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8);
  used = 2;

  for (;;) {
    if (used >= srcLen) return stop(TDecodeError::PastSource);
    const std::uint32_t flags = src[used++];
    for (std::uint32_t mask = 0x80; mask != 0; mask >>= 1) {
      if (flags & mask) {
        if (used >= srcLen) return stop(TDecodeError::PastSource);
        if (!out.Room(pos, 1)) return stop(TDecodeError::NoRoom);
        out.Data[pos++] = src[used++];
        continue;
      }
      const auto length = LZSSCodes::ReadLengthCode(static_cast<std::uint16_t>(window));
      lastBits = static_cast<std::uint8_t>(length.Bits);
      if (length.Value == 255) return stop(TDecodeError::None);
      if (!needBits(length.Bits)) return stop(TDecodeError::PastSource);
      const auto distance = LZSSCodes::ReadDistanceCode(static_cast<std::uint16_t>(window));
      lastBits = static_cast<std::uint8_t>(distance.Bits);
      if (!needBits(distance.Bits)) return stop(TDecodeError::PastSource);
      const std::size_t count = length.Value + 1;
      const std::size_t back = distance.Value + 1;
      if (back > pos) return stop(TDecodeError::BeforeStart);
      if (!out.Room(pos, count)) return stop(TDecodeError::NoRoom);
      std::uint8_t* dst = out.Data + pos;
      const std::uint8_t* from = dst - back;
      if (back >= count) {
        std::memcpy(dst, from, count);
      } else {
        // Overlapping copy: each byte may be one this copy has just written.
        for (std::size_t i = 0; i < count; ++i) dst[i] = from[i];
      }
      pos += count;
    }
  }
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

} // namespace

std::int32_t TLZ::Decompress(const TByteArray& source, TByteArray& dest) {
  PlainPos = 0;
  PackedPos = 0;
  BitBuf = 0;
  BitCount = 0;
  // The source is only ever read; the field is shared with Compress, which writes it.
  Packed = const_cast<TByteArray*>(&source);
  Plain = &dest;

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
  PlainPos = 0;
  PackedPos = 0;
  BitBuf = 0;
  BitCount = 0;
  Packed = nullptr; // the source may be a view, not an array of ours
  Plain = &dest;

  dest.clear();
  TGrowingOut out{&dest, dest.data(), 0, maxPlain};
  const TCoreResult r = DecodeCore(source.data(), source.size(), out);
  PublishState(*this, source.data(), source.size(), r);
  dest.resize(r.PlainSize);

  TDecodeReport report;
  report.Error = r.Error;
  report.PlainSize = r.PlainSize;
  report.BlockSize = r.Used;
  report.FetchedSize = (r.Used + 1) & ~std::uint64_t(1);
  return report;
}
