// Insert: the exact block where it fits, the smallest where only that fits, nothing
// where neither does; the room's rest kept or padded; nothing outside the room changed.
#include "Insert.h"
#include "Inputs.h"

#include <gtest/gtest.h>

namespace {

struct TFixture {
  TByteArray Image;
  std::uint64_t Start = 5001;
  TByteArray Old; // the block's plain bytes
  std::uint64_t Room = 0;
};

TFixture MakeImage() {
  TFixture f;
  f.Image = Inputs::Random(40000, 1);
  f.Old = Inputs::Alphabet(8000, 2, 2);
  const TByteArray block = CompressExactBlock(f.Old);
  std::copy(block.begin(), block.end(), f.Image.begin() + static_cast<std::ptrdiff_t>(f.Start));
  f.Room = block.size();
  return f;
}

void ExpectOnlyRoomChanged(const TByteArray& before, const TByteArray& after, std::uint64_t start,
                           std::uint64_t room) {
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    if (i < start || i >= start + room) {
      ASSERT_EQ(before[i], after[i]) << "byte " << i;
    }
}

TEST(Insert, ExactOptimalOrNothing) {
  const TFixture f = MakeImage();
  // The same plain bytes: the same image.
  TInsertOptions options;
  options.Start = f.Start;
  TInsertResult same = InsertBlock(f.Image, f.Old, options);
  ASSERT_EQ(same.Error, "");
  EXPECT_EQ(same.Image, f.Image);
  EXPECT_EQ(same.Mode, TInsertMode::Exact);
  EXPECT_EQ(same.Room, f.Room);

  // Smaller data: exact, the rest of the room keeps its bytes, or takes the pad.
  const TByteArray small = Inputs::Alphabet(5000, 2, 3);
  TInsertResult smaller = InsertBlock(f.Image, small, options);
  ASSERT_EQ(smaller.Error, "");
  EXPECT_EQ(smaller.Mode, TInsertMode::Exact);
  EXPECT_TRUE(smaller.Block.Identical);
  ExpectOnlyRoomChanged(f.Image, smaller.Image, f.Start, f.Room);
  EXPECT_EQ(ReadBlockAt(smaller.Image, f.Start).Plain, small);
  const std::uint64_t used = smaller.Block.Packed;
  EXPECT_TRUE(std::equal(f.Image.begin() + static_cast<std::ptrdiff_t>(f.Start + used),
                         f.Image.begin() + static_cast<std::ptrdiff_t>(f.Start + f.Room),
                         smaller.Image.begin() + static_cast<std::ptrdiff_t>(f.Start + used)));
  options.Pad = 0xFF;
  TInsertResult padded = InsertBlock(f.Image, small, options);
  ASSERT_EQ(padded.Error, "");
  EXPECT_TRUE(std::all_of(padded.Image.begin() + static_cast<std::ptrdiff_t>(f.Start + used),
                          padded.Image.begin() + static_cast<std::ptrdiff_t>(f.Start + f.Room),
                          [](std::uint8_t b) { return b == 0xFF; }));
  options.Pad.reset();

  // Data whose exact block is a little too long but whose smallest block fits.
  TByteArray edited = f.Old;
  const TByteArray exactOld = CompressExactBlock(f.Old);
  TByteArray optimal(static_cast<std::size_t>(MaxPackedSize(f.Old.size())));
  optimal.resize(static_cast<std::size_t>(
      TLZ().CompressOptimal(f.Old, optimal, static_cast<std::uint32_t>(f.Old.size()))));
  ASSERT_LT(optimal.size(), exactOld.size());
  TInsertOptions tight = options;
  tight.Room = optimal.size();
  TInsertResult fitted = InsertBlock(f.Image, f.Old, tight);
  ASSERT_EQ(fitted.Error, "");
  EXPECT_EQ(fitted.Mode, TInsertMode::Optimal);
  EXPECT_FALSE(fitted.Block.Identical);
  EXPECT_EQ(ReadBlockAt(fitted.Image, f.Start).Plain, f.Old);
  ExpectOnlyRoomChanged(f.Image, fitted.Image, f.Start, optimal.size());

  // One byte less: neither fits; the message names both sizes and the shortfall.
  tight.Room = optimal.size() - 1;
  TInsertResult refused = InsertBlock(f.Image, f.Old, tight);
  EXPECT_TRUE(refused.NoFit);
  EXPECT_TRUE(refused.Image.empty());
  EXPECT_EQ(refused.Error, "needs " + GroupedDigits(optimal.size()) + " bytes, room is " +
                               GroupedDigits(optimal.size() - 1) + ": 1 short");
}

TEST(Insert, RoomAndAddressErrors) {
  const TFixture f = MakeImage();
  TInsertOptions options;
  options.Start = 100; // random bytes: no block decodes here
  TInsertResult none = InsertBlock(f.Image, f.Old, options);
  EXPECT_NE(none.Error.find("no well-formed packed block at $00000064"), std::string::npos)
      << none.Error;
  options.Room = f.Image.size() - 99; // one byte past the end
  EXPECT_NE(InsertBlock(f.Image, f.Old, options).Error.find("runs past the end"),
            std::string::npos);
  options.Start = f.Image.size();
  EXPECT_NE(InsertBlock(f.Image, f.Old, options).Error.find("lies beyond the end"),
            std::string::npos);
}

TEST(Insert, GroupedDigits) {
  EXPECT_EQ(GroupedDigits(0), "0");
  EXPECT_EQ(GroupedDigits(577), "577");
  EXPECT_EQ(GroupedDigits(7012), "7,012");
  EXPECT_EQ(GroupedDigits(1234567), "1,234,567");
}

} // namespace
