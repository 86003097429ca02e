// Bit writer and reader: bit order, byte order, pair fetching and flushing.
#include "LZSS.h"

#include <gtest/gtest.h>

namespace {

TByteArray Written(const TBitStream& s) {
  // Data may hold more bytes than were written, so the comparison stops at ByteCount.
  return TByteArray(s.Data.begin(), s.Data.begin() + s.ByteCount);
}

TEST(BitStream, WritesMostSignificantBitFirstAndFlushesPartialByte) {
  TBitStream s;
  // 5 in three bits is 101; it waits in the buffer until the flush pads it on the right to 1010
  // 0000, which is 0xA0.
  s.PutBits(5, 3);
  EXPECT_EQ(s.ByteCount, 0);
  s.FlushBits();
  EXPECT_EQ(Written(s), (TByteArray{0xA0}));
  EXPECT_EQ(s.BitCount, 0);
  EXPECT_EQ(s.BitBuf, 0u);

  TBitStream whole; // eight bits store at once; the flush adds nothing
  whole.PutBits(0x5A, 8);
  // With a width of 0 the value must be ignored, even with all its low bits set.
  whole.PutBits(0xFFFF, 0);
  EXPECT_EQ(whole.ByteCount, 1);
  whole.FlushBits();
  EXPECT_EQ(Written(whole), (TByteArray{0x5A}));
}

TEST(BitStream, NibblesRoundTripAndReadZeroPastTheWrittenBytes) {
  TBitStream s;
  for (unsigned v : {5u, 6u, 14u})
    s.PutBits(v, 4);
  s.FlushBits();
  // Twelve bits fill one and a half bytes; the flush's four zero bits are what the fourth read
  // below returns.
  EXPECT_EQ(Written(s), (TByteArray{0x56, 0xE0}));
  s.BytePos = 0;
  for (unsigned want : {5u, 6u, 14u, 0u})
    EXPECT_EQ(s.GetBits(4), want);
  EXPECT_EQ(s.GetBits(16), 0u); // beyond the array: zeros, no fault
}

TEST(BitStream, ReadsFetchPairsBigEndian) {
  TBitStream s;
  s.Data = {0x12, 0x34};
  EXPECT_EQ(s.GetBits(0), 0u);
  EXPECT_EQ(s.BytePos, 0);
  EXPECT_EQ(s.GetBits(8), 0x12u);
  // Eight bits were asked for, but a whole pair was fetched, so the next read is served without
  // moving BytePos.
  EXPECT_EQ(s.BytePos, 2);
  EXPECT_EQ(s.GetBits(8), 0x34u);
  EXPECT_EQ(s.BytePos, 2);

  TBitStream w;
  w.Data = {0x12, 0x34};
  EXPECT_EQ(w.GetBits(16), 0x1234u);

  TBitStream n;
  // A lone byte still forms the high half of its pair.
  n.Data = {0xAB};
  EXPECT_EQ(n.GetBits(4), 0xAu);
  EXPECT_EQ(n.GetBits(4), 0xBu);
}

TEST(BitStream, MixedWidthsRoundTrip) {
  TBitStream s;
  // The widths add up to 50 bits, so values straddle byte boundaries and the flush pads the
  // seventh byte.
  const std::pair<unsigned, int> items[] = {{1, 1},   {0x3FFF, 14}, {0, 3}, {0xABC, 12},
                                            {0x7, 3}, {0x1234, 16}, {0, 0}, {1, 1}};
  for (auto [v, c] : items)
    s.PutBits(v, c);
  s.FlushBits();
  s.BytePos = 0;
  for (auto [v, c] : items)
    EXPECT_EQ(s.GetBits(c), v) << c;
}

TEST(BitStream, GrowsWhenWrittenPastItsArray) {
  TBitStream s; // no array at all
  // From 256 on, i has bits above the width; they must not spill into neighbouring bytes.
  for (int i = 0; i < 1000; ++i)
    s.PutBits(static_cast<unsigned>(i), 8);
  ASSERT_EQ(s.ByteCount, 1000);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(s.Data[i], static_cast<std::uint8_t>(i));
}

TEST(CodecBits, SwapAndPackedWriterReader) {
  EXPECT_EQ(SwapBytes(0x1234), 0x3412);
  TByteArray packed(4);
  TLZ codec;
  codec.Packed = &packed;
  codec.PutBits(SwapBytes(0x1234), 16);
  EXPECT_EQ(packed[0], 0x34);
  EXPECT_EQ(packed[1], 0x12);
  EXPECT_EQ(codec.PackedPos, 2);
  EXPECT_EQ(codec.PackedSize, 2);

  TByteArray src = {1, 2, 3, 4};
  TLZ reader;
  reader.Packed = &src;
  std::uint32_t v = 0;
  for (std::uint32_t want : {1u, 2u, 3u}) {
    reader.GetBits(v, 8);
    EXPECT_EQ(v, want);
  }
  // Three bytes were used, but the second pair was fetched whole.
  EXPECT_EQ(reader.PackedPos, 4);
}

TEST(CodecBits, PackedWriterCountsButNeverStoresPastTheArray) {
  TByteArray packed(1, 0);
  TLZ codec;
  codec.Packed = &packed;
  // Only 0xBE fits; PackedSize still counts both bytes.
  codec.PutBits(0xBEEF, 16);
  EXPECT_EQ(packed, (TByteArray{0xBE}));
  EXPECT_EQ(codec.PackedSize, 2);
}

} // namespace
