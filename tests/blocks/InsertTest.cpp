// Insert: the exact block where it fits, the smallest where only that fits, nothing
// where neither does; the room's rest kept or padded; nothing outside the room changed.
// A move: the block at its new place, the pointers rewritten, the old room filled, and every
// error found before the image changes. Build: only changed blocks replaced, all or nothing.
#include "Insert.h"
#include "Checksum.h"
#include "Inputs.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// An image with one packed block planted in it. Start is odd on purpose of nothing but its value:
// 5001 is $1389, the address the error texts further down spell out.
struct TFixture {
  TByteArray Image;
  std::uint64_t Start = 5001;
  TByteArray Old; // the block's plain bytes
  std::uint64_t Room = 0;
};

// Random bytes surround the block, and the copy overwrites them in place, so the image stays
// 40,000 bytes long. The packed block must therefore end before the image does.
TFixture MakeImage() {
  TFixture f;
  f.Image = Inputs::Random(40000, 1);
  f.Old = Inputs::Alphabet(8000, 2, 2);
  const TByteArray block = CompressExactBlock(f.Old);
  std::copy(block.begin(), block.end(), f.Image.begin() + static_cast<std::ptrdiff_t>(f.Start));
  // The room is exactly the packed length: the old block fills it and leaves no spare byte, so
  // whatever remains after a smaller insert comes from the old block's own tail.
  f.Room = block.size();
  return f;
}

// The room is the half-open range [start, start + room). A failed ASSERT leaves only this helper,
// at the first differing byte; the calling test goes on.
void ExpectOnlyRoomChanged(const TByteArray& before, const TByteArray& after, std::uint64_t start,
                           std::uint64_t room) {
  // The loop indexes both images by the size of the first, so equal sizes must be settled before
  // it runs.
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
  // Room stays unset, so the insert has to find it from the block that decodes at Start; the check
  // of same.Room below pins that it is the old packed length.
  options.Start = f.Start;
  TInsertResult same = InsertBlock(f.Image, f.Old, options);
  ASSERT_EQ(same.Error, "");
  // The fixture's block was made by the exact compressor, so packing the same plain bytes again
  // has to give the same packed bytes and leave the image as it was.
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
  // The new block ends at Start + used. From there to Start + Room lies the leftover that is
  // compared with the old bytes first and with the pad afterwards.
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
  // The options are copied for the tight cases below, where the bytes outside the room are
  // compared with the original; the pad is dropped first so that they start from plain settings.
  options.Pad.reset();

  // Data whose exact block is a little too long but whose smallest block fits.
  TByteArray edited = f.Old;
  const TByteArray exactOld = CompressExactBlock(f.Old);
  // The buffer takes the largest size a block of this much data can have, and is then cut to the
  // length the compressor returns.
  TByteArray optimal(static_cast<std::size_t>(MaxPackedSize(f.Old.size())));
  optimal.resize(static_cast<std::size_t>(
      TLZ().CompressOptimal(f.Old, optimal, static_cast<std::uint32_t>(f.Old.size()))));
  // The premise of the next case. If the smallest block were not shorter than the exact one, a
  // room of its size would take the exact block and the mode would never become Optimal.
  ASSERT_LT(optimal.size(), exactOld.size());
  TInsertOptions tight = options;
  // An explicit room replaces the one found from the old block. This one is smaller than the old
  // block, which forces the fall back to the smallest encoding.
  tight.Room = optimal.size();
  TInsertResult fitted = InsertBlock(f.Image, f.Old, tight);
  ASSERT_EQ(fitted.Error, "");
  EXPECT_EQ(fitted.Mode, TInsertMode::Optimal);
  // The plain bytes read back the same, but the packed bytes are not the ones the exact compressor
  // would write, so the block does not count as identical.
  EXPECT_FALSE(fitted.Block.Identical);
  EXPECT_EQ(ReadBlockAt(fitted.Image, f.Start).Plain, f.Old);
  // The room ends before the old block does, so the old block's last bytes lie outside it and must
  // survive.
  ExpectOnlyRoomChanged(f.Image, fitted.Image, f.Start, optimal.size());

  // One byte less: neither fits; the message names both sizes and the shortfall.
  tight.Room = optimal.size() - 1;
  // The size in the message is that of the smallest block, not the exact one, since that is the
  // least room that would have been enough. No image comes back, so a caller cannot save a
  // half-done result.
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
  // The start is 100 and the room 39,901, which ends at 40,001 in an image of 40,000. With a room
  // given, the complaint is about the end of the image and no longer about the block that does not
  // decode.
  options.Room = f.Image.size() - 99; // one byte past the end
  EXPECT_NE(InsertBlock(f.Image, f.Old, options).Error.find("runs past the end"),
            std::string::npos);
  // The first address outside the image. The oversized room is still set, so this also pins that
  // the start is reported ahead of the room.
  options.Start = f.Image.size();
  EXPECT_NE(InsertBlock(f.Image, f.Old, options).Error.find("lies beyond the end"),
            std::string::npos);
}

// Commas go in every three digits counted from the right; up to three digits there are none.
TEST(Insert, GroupedDigits) {
  EXPECT_EQ(GroupedDigits(0), "0");
  EXPECT_EQ(GroupedDigits(577), "577");
  EXPECT_EQ(GroupedDigits(7012), "7,012");
  EXPECT_EQ(GroupedDigits(1234567), "1,234,567");
}

// The fixture's image with two pointers to the block: $20 le32 and $30 be16, base $8000.
struct TMoveFixture : TFixture {
  // A pointer holds the block's address plus this base: $1389 + $8000 = $9389.
  static constexpr std::uint64_t Base = 0x8000;
  // 20,000 is $4E20, and with the base $CE20. That still fits in 16 bits, which the be16 pointer
  // needs for the move to succeed.
  static constexpr std::uint64_t To = 20000;
  std::vector<TPointerPlace> Pointers = {{0x20, TPointerFormat::Le32},
                                         {0x30, TPointerFormat::Be16}};
  // The base class has built the image and Pointers is initialised before this body runs, so the
  // pointers can be written here. EXPECT is used because ASSERT returns from the function, which a
  // constructor does not allow.
  TMoveFixture() : TFixture(MakeImage()) {
    for (const TPointerPlace& p : Pointers)
      EXPECT_EQ(WritePointer(Image, p.Offset, p.Format, Start + Base), "");
  }
  // Options for a move that should succeed, with no fill. Each test takes its own copy and changes
  // what it wants to examine.
  TInsertOptions Move(std::uint64_t room) const {
    TInsertOptions o;
    o.Start = Start;
    o.MoveTo = To;
    o.Room = room;
    o.Pointers = Pointers;
    o.Base = Base;
    return o;
  }
};

TEST(Insert, MoveRewritesPointersAndFillsTheOldRoom) {
  const TMoveFixture f;
  const TByteArray bigger = Inputs::Alphabet(12000, 3, 9);
  // The new room is [20000, 30000), clear of the pointers and of the old block's start.
  TInsertOptions options = f.Move(10000);
  options.Fill = 0x00;
  const TInsertResult r = InsertBlock(f.Image, bigger, options);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Block.Start, f.To);
  EXPECT_EQ(r.PointerValue, f.To + f.Base);
  // The move's Room option describes the new place, so the size of the old room has to come from
  // the block found at Start.
  EXPECT_EQ(r.OldRoom, f.Room);
  EXPECT_EQ(ReadBlockAt(r.Image, f.To).Plain, bigger);
  for (const TPointerPlace& p : f.Pointers)
    EXPECT_EQ(ReadPointer(r.Image, p.Offset, p.Format), f.To + f.Base);
  // The old room is blank; every other byte outside the new room and the pointers is kept.
  for (std::size_t i = 0; i < f.Image.size(); ++i) {
    const bool oldRoom = i >= f.Start && i < f.Start + f.Room;
    const bool newRoom = i >= f.To && i < f.To + 10000;
    // The bytes the two pointers occupy: four for le32 at $20 and two for be16 at $30.
    const bool pointer = (i >= 0x20 && i < 0x24) || (i >= 0x30 && i < 0x32);
    if (oldRoom) {
      ASSERT_EQ(r.Image[i], 0) << "byte " << i;
    } else if (!newRoom && !pointer) {
      // Bytes in the new room are left out here because the block there is already checked by
      // unpacking it, and the pointers by reading them.
      ASSERT_EQ(r.Image[i], f.Image[i]) << "byte " << i;
    }
  }
  // Without a fill the old block stays where it was.
  options.Fill.reset();
  const TInsertResult kept = InsertBlock(f.Image, bigger, options);
  ASSERT_EQ(kept.Error, "");
  EXPECT_EQ(ReadBlockAt(kept.Image, f.Start).Plain, f.Old);
}

// Each case takes a good move, breaks one thing in it, and expects its own message and no image.
// Several cases would trip more than one check, so the expected texts also pin the order of the
// checks.
TEST(Insert, MoveErrorsComeBeforeAnyChange) {
  const TMoveFixture f;
  const TByteArray plain = Inputs::Alphabet(3000, 3, 4);
  struct TCase {
    const char* Name;
    std::function<void(TInsertOptions&)> Change;
    const char* Says;
  } cases[] = {
      {"pointer beyond the image",
       [&](TInsertOptions& o) {
         // A 16-bit pointer at the last byte, 39,999, would need byte 40,000 as well, which does
         // not exist.
         o.Pointers.push_back({f.Image.size() - 1, TPointerFormat::Le16});
       },
       "reaches past the end of the image"},
      {"pointer that holds something else",
       [](TInsertOptions& o) {
         // Nothing wrote a pointer at $40; the random bytes there are not $9389, the value that a
         // pointer to the block must hold.
         o.Pointers.push_back({0x40, TPointerFormat::Le16});
       },
       "not the block's address plus the base"},
      {"base that the pointer does not use", [](TInsertOptions& o) { o.Base = 0; },
       "holds $00009389, not the block's address plus the base ($00001389)"},
      {"new address too large for 16 bits",
       [](TInsertOptions& o) { o.MoveTo = 33000; }, // $80E8 + $8000
       "(be16) cannot hold the new address plus the base ($000100E8)"},
      {"room past the end", [&](TInsertOptions& o) { o.Room = f.Image.size() - f.To + 1; },
       "runs past the end of the image"},
      {"new address beyond the image", [&](TInsertOptions& o) { o.MoveTo = f.Image.size(); },
       "the new address $00009C40 lies beyond the end"},
      {"no room given", [](TInsertOptions& o) { o.Room.reset(); }, "a move needs the room"},
      {"pointer inside the new room",
       [&](TInsertOptions& o) {
         // The new room is [16, 4016), which covers the pointer at $20 and ends before the old
         // block at 5001.
         o.MoveTo = 0x10;
         // Keeps only the pointer at $20, so the message can be about no other.
         o.Pointers.resize(1);
       },
       "lies inside the room at $00000010"},
      {"pointer inside the filled old room",
       [&](TInsertOptions& o) {
         o.Pointers.push_back({f.Start + 10, TPointerFormat::Le16});
         // Without a fill the old room is not written; the fill is what makes a pointer inside it
         // a conflict.
         o.Fill = 0;
       },
       "lies inside the old block's room at $00001389"},
      {"fill where no block decodes",
       [&](TInsertOptions& o) {
         // The pointers hold $9389, which does not match $1E + $8000 = $801E either. The expected
         // text shows that the old block is looked for before the pointers' values are compared.
         o.Start = 0x1E;
         o.Fill = 0;
       },
       "the fill needs the old block: no well-formed packed block at $0000001E"},
      {"pointers that overlap",
       [](TInsertOptions& o) {
         // Bytes $22 and $23 are the upper half of the le32 pointer at $20. They hold 0, not
         // $9389, so the overlap has to be reported ahead of the wrong value.
         o.Pointers.push_back({0x22, TPointerFormat::Le16});
       },
       "overlaps the pointer at $00000020"},
      {"pointers without a move", [](TInsertOptions& o) { o.MoveTo.reset(); },
       "pointers and a fill belong to a move"},
  };
  for (const TCase& c : cases) {
    // Fresh options for every case, so that no change leaks into the next one.
    TInsertOptions options = f.Move(4000);
    c.Change(options);
    const TInsertResult r = InsertBlock(f.Image, plain, options);
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << c.Name << ": " << r.Error;
    EXPECT_TRUE(r.Image.empty()) << c.Name;
  }
}

// Walks the room down: the exact length takes the exact block, one byte less takes the smallest,
// and one less than the smallest takes nothing.
TEST(Insert, FitBlockAndItsShortfall) {
  const TByteArray plain = Inputs::Text(6000, 3);
  const TByteArray exact = CompressExactBlock(plain);
  const TFitResult roomy = FitBlock(plain, exact.size());
  EXPECT_TRUE(roomy.Fits);
  EXPECT_EQ(roomy.Mode, TInsertMode::Exact);
  EXPECT_EQ(roomy.Block, exact);
  const TFitResult tight = FitBlock(plain, exact.size() - 1);
  // The checks below use tight.Block, and the last case derives its room from that block's size,
  // so the test stops here when nothing fits.
  ASSERT_TRUE(tight.Fits);
  EXPECT_EQ(tight.Mode, TInsertMode::Optimal);
  EXPECT_TRUE(BlockReadsBack(tight.Block, 0, plain, tight.Block.size()));
  const TFitResult none = FitBlock(plain, tight.Block.size() - 1);
  EXPECT_FALSE(none.Fits);
  // A failed fit still hands back the smallest block; its size is what a caller needs to say how
  // many bytes are short.
  EXPECT_EQ(none.Block, tight.Block);
  EXPECT_EQ(ShortfallText(7012, "room is", 6435), "needs 7,012 bytes, room is 6,435: 577 short");
}

// An image with three blocks and the manifest that extract would write for it.
struct TBuildFixture {
  TByteArray Image = Inputs::Random(60000, 7);
  std::vector<TBuildInput> Blocks;
  TImageFacts Facts;
  TBuildFixture() {
    const std::uint64_t starts[] = {1000, 20000, 40001};
    for (std::size_t i = 0; i < 3; ++i) {
      TBuildInput in;
      // Three different texts of 9,000, 10,000 and 11,000 bytes.
      in.Plain = Inputs::Text(9000 + 1000 * i, static_cast<std::uint32_t>(i + 1));
      const TByteArray block = CompressExactBlock(in.Plain);
      std::copy(block.begin(), block.end(), Image.begin() + static_cast<std::ptrdiff_t>(starts[i]));
      // The entry is what the reader reports for the block just planted, so it agrees with the
      // image without any figures set by hand.
      in.Entry.Block = ReadBlockAt(Image, starts[i]).Info;
      in.Entry.File = BlockFileName(starts[i]);
      Blocks.push_back(in);
    }
    // The CRC has to be taken after all three blocks are copied in; taken earlier, it would not
    // match the image and every build would be refused.
    Facts = {"game.rom", Image.size(), Crc32(Image)};
  }
};

TEST(Build, ReplacesOnlyChangedBlocksAsInsertDoes) {
  TBuildFixture f;
  const TBuildResult same = BuildImage(f.Image, f.Facts, f.Blocks);
  ASSERT_EQ(same.Error, "");
  EXPECT_EQ(same.Image, f.Image);
  EXPECT_EQ(same.Replaced, 0u);
  for (const TBuildRow& row : same.Rows)
    EXPECT_EQ(BuildStateText(row), "unchanged");

  // One changed bit in the plain data is enough to make the block differ from its manifest entry.
  f.Blocks[1].Plain[500] ^= 0x20;
  const TBuildResult one = BuildImage(f.Image, f.Facts, f.Blocks);
  ASSERT_EQ(one.Error, "");
  EXPECT_EQ(one.Replaced, 1u);
  EXPECT_EQ(BuildStateText(one.Rows[1]), "replaced");
  TInsertOptions options;
  options.Start = f.Blocks[1].Entry.Block.Start;
  // Building with one edited block has to give the same bytes as inserting that block alone, with
  // the room found from the old block in both cases.
  EXPECT_EQ(one.Image, InsertBlock(f.Image, f.Blocks[1].Plain, options).Image);

  // A block that does not fit: no image, a row that says by how much.
  f.Blocks[2].Plain = Inputs::Random(12000, 3);
  const TBuildResult tooLarge = BuildImage(f.Image, f.Facts, f.Blocks);
  // A block that is too large is not an error of the build: Error stays empty, and ShortCount and
  // the row carry the news. A caller has to look at both before using the image.
  ASSERT_EQ(tooLarge.Error, "");
  EXPECT_EQ(tooLarge.ShortCount, 1u);
  EXPECT_TRUE(tooLarge.Image.empty());
  const TBuildRow& row = tooLarge.Rows[2];
  EXPECT_EQ(row.State, TBuildState::Short);
  EXPECT_EQ(BuildStateText(row), GroupedDigits(row.NewPacked - row.Room) + " bytes short");
  EXPECT_EQ(row.Shortfall, ShortfallText(row.NewPacked, "room is", row.Room));

  // A room the person gave in the manifest, large enough.
  f.Blocks[2].Entry.Room = 19999;
  EXPECT_EQ(BuildImage(f.Image, f.Facts, f.Blocks).ShortCount, 0u);
}

TEST(Build, PadsTheRoomAndLeavesABlockWithoutItsFileAlone) {
  TBuildFixture f;
  f.Blocks[0].Plain.resize(4000); // shorter: the rest of the room takes the pad
  // Block 1's file is gone: its bytes stay, and a room over it is refused as over any
  // block, unless the person says it may be written over (a chance block, say).
  f.Blocks[1].Missing = true;
  f.Blocks[1].Plain.clear();
  // The room now ends at 1000 + 25,000 = 26,000, past the start of the second block at 20,000, or
  // $4E20.
  f.Blocks[0].Entry.Room = 25000;
  EXPECT_NE(BuildImage(f.Image, f.Facts, f.Blocks, 1u << 30, std::uint8_t(0xAB))
                .Error.find("overlaps the block at $00004E20"),
            std::string::npos);
  // The last argument is the permission to write over a block whose file is missing; the call
  // above differs only in that and is refused.
  const TBuildResult r = BuildImage(f.Image, f.Facts, f.Blocks, 1u << 30, std::uint8_t(0xAB), true);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Replaced, 1u);
  EXPECT_EQ(r.Rows[1].State, TBuildState::Missing);
  EXPECT_EQ(BuildStateText(r.Rows[1]), "no file: left as it is");
  const TBuildRow& row = r.Rows[0];
  EXPECT_EQ(row.Block.Start, 1000u);
  // The row describes the block as written now, not as the manifest recorded it.
  EXPECT_EQ(row.Block.Packed, row.NewPacked);
  EXPECT_EQ(row.Block.Crc32, Crc32(f.Blocks[0].Plain));
  EXPECT_TRUE(row.Block.Identical);
  EXPECT_TRUE(std::all_of(r.Image.begin() + 1000 + static_cast<std::ptrdiff_t>(row.NewPacked),
                          r.Image.begin() + 1000 + 25000,
                          [](std::uint8_t b) { return b == 0xAB; }));
  // The room ends at 26,000, and nothing from there on may change.
  EXPECT_TRUE(std::equal(r.Image.begin() + 26000, r.Image.end(), f.Image.begin() + 26000));
  // With its file, the same room overlaps it and is refused.
  f.Blocks[1].Missing = false;
  // The plain bytes were cleared above, so they are unpacked again from the original image.
  f.Blocks[1].Plain = ReadBlockAt(f.Image, 20000).Plain;
  EXPECT_NE(BuildImage(f.Image, f.Facts, f.Blocks).Error.find("overlaps the block at $00004E20"),
            std::string::npos);
}

// Each case spoils one part of a good fixture. Flipping a bit in byte 5 touches no block and keeps
// the size, so only the CRC can reveal it; a start of 60,000 is the first address outside the
// image.
TEST(Build, WrongImageOrManifestBuildsNothing) {
  struct TCase {
    const char* Name;
    std::function<void(TBuildFixture&)> Change;
    const char* Says;
  } cases[] = {
      {"image changed", [](TBuildFixture& f) { f.Image[5] ^= 1; }, "no longer matches"},
      {"image longer", [](TBuildFixture& f) { f.Image.push_back(0); }, "no longer matches"},
      {"start edited", [](TBuildFixture& f) { f.Blocks[1].Entry.Block.Start += 2; },
       "holds no block there as the manifest records it"},
      {"start beyond the image", [](TBuildFixture& f) { f.Blocks[0].Entry.Block.Start = 60000; },
       "lies beyond the end of the image"},
      {"room past the end", [](TBuildFixture& f) { f.Blocks[2].Entry.Room = 20000; },
       "runs past the end of the image"},
      {"room over the next block",
       [](TBuildFixture& f) {
         // 1000 + 19,001 = 20,001, one byte into the block at 20,000.
         f.Blocks[0].Entry.Room = 19001;
         // The data changes too, so that this block has to be rewritten and its room matters.
         f.Blocks[0].Plain[0] ^= 1;
       },
       "its room overlaps the block at $00004E20"},
  };
  for (const TCase& c : cases) {
    // The change edits the fixture itself, image included, so each case builds a new one.
    TBuildFixture f;
    c.Change(f);
    const TBuildResult r = BuildImage(f.Image, f.Facts, f.Blocks);
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << c.Name << ": " << r.Error;
    EXPECT_TRUE(r.Image.empty()) << c.Name;
  }
}

} // namespace
