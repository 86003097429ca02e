// `ruvo insert`, `ruvo build` and `ruvo compress --max-size` as a process, on an image with
// blocks at known addresses: what the new image holds, what is never overwritten, the
// backups of --in-place, patches checked by appliers independent of the writers, and the
// errors that must leave every file as it was.
#include "ToolFixture.h"

#include "Checksum.h"
#include "Insert.h"
#include "PatchAppliers.h"
#include "Pointers.h"
#include "Scan.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

// Each test gets an image of 100000 noise bytes holding two compressed blocks and a pointer to the
// second, written to disk as game.rom. A test that means to change game.rom must put the new bytes
// into Image before it ends, because TearDown compares the two; every other test thereby also
// checks that the tool left its input alone.
class PutBack : public Tool {
protected:
  TByteArray Image; // what game.rom must hold at the end of the test
  // PlainB is a slice of PlainA, bytes 3000 up to 9000, so it is 6000 bytes long against 20000.
  // BlockA and BlockB hold the packed forms, and their sizes serve as the expected room wherever a
  // command gives no --room.
  TByteArray PlainA, PlainB;
  TByteArray BlockA, BlockB;
  // AtB is odd on purpose or not, but the tests rely on it: $8001 is 32769, so block starts need
  // no alignment. A's block must end before it, which leaves 28673 bytes from $1000.
  static constexpr std::uint64_t AtA = 0x1000, AtB = 0x8001;

  void SetUp() override {
    Tool::SetUp();
    // The seed is constant and the sequence of mt19937 is set by the standard, so each run sees
    // the same noise and the same addresses.
    std::mt19937 rng(11);
    Image.resize(100000);
    for (auto& b : Image)
      b = static_cast<std::uint8_t>(rng());
    PlainA = Sample(20000);
    PlainB = TByteArray(PlainA.begin() + 3000, PlainA.begin() + 9000);
    // The blocks and the pointer go over the noise, so they must come after the fill and before
    // game.rom is written. Image and the file then start out equal, which TearDown depends on.
    BlockA = Place(Image, AtA, PlainA);
    BlockB = Place(Image, AtB, PlainB);
    WritePointer(Image, 0x20, TPointerFormat::Le32, AtB); // a pointer to B
    Write(P("game.rom"), Image);
  }
  void TearDown() override {
    // EXPECT rather than ASSERT: a fatal failure would return from here and skip Tool::TearDown.
    EXPECT_EQ(Read(P("game.rom")), Image) << "game.rom is not as expected";
    Tool::TearDown();
  }

  // Packs plain and copies the block over the bytes already at that address. The image is not
  // grown, so the caller must leave at least the block's size between the address and the end. The
  // block is returned because its size is the room that later expectations use.
  static TByteArray Place(TByteArray& image, std::uint64_t at, const TByteArray& plain) {
    const TByteArray block = CompressExactBlock(plain);
    std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return block;
  }
  // Packs into a buffer of the largest possible size, then cuts it to the length that
  // CompressOptimal returns. The result is the size reference for the tests that need to know
  // where exact mode stops fitting and optimal mode starts.
  static TByteArray Optimal(const TByteArray& plain) {
    TByteArray packed(static_cast<std::size_t>(MaxPackedSize(plain.size())));
    packed.resize(static_cast<std::size_t>(
        TLZ().CompressOptimal(plain, packed, static_cast<std::uint32_t>(plain.size()))));
    return packed;
  }
  // Builds the line the tool is expected to print for one block. The end address is inclusive and
  // counts the packed size rounded up to an even number: 5 packed bytes at $1000 give (5 + 1) & ~1
  // = 6 and so end $1005, and 6 packed bytes give the same end. The packed figure itself is
  // printed without rounding.
  static std::string Summary(std::uint64_t start, std::size_t packed, std::size_t plain,
                             std::uint64_t room, const char* mode) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "start $%08llX end $%08llX packed %zu plain %zu room %llu %s\n",
                  static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(start + ((packed + 1) & ~std::size_t(1)) - 1),
                  packed, plain, static_cast<unsigned long long>(room), mode);
    return text;
  }
  // Every byte outside [start, start + room) as in before.
  static void ExpectOnlyRoomChanged(const TByteArray& before, const TByteArray& after,
                                    std::uint64_t start, std::uint64_t room) {
    // The sizes are checked first because the loop indexes both arrays by the length of before.
    // ASSERT leaves this helper at the first differing byte, so a shifted image gives one message
    // rather than thousands, but the calling test goes on.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
      if (i < start || i >= start + room) {
        ASSERT_EQ(before[i], after[i]) << "byte " << i;
      }
  }
  // A copy of PlainA with two stretches blanked: its exact block fits A's room.
  TByteArray EditedA() const {
    // Long runs of one character pack well, which is what keeps the exact block within A's room.
    // The size is checked on each call because tests insert this data without --room and expect
    // mode "exact". The result depends on PlainA alone, so repeated calls give equal bytes and can
    // serve as the expected value too.
    TByteArray edited = PlainA;
    std::fill(edited.begin() + 5000, edited.begin() + 5400, ' ');
    std::fill(edited.begin() + 12000, edited.begin() + 12300, '.');
    EXPECT_LE(CompressExactBlock(edited).size(), BlockA.size());
    return edited;
  }
};

TEST_F(PutBack, InsertWritesTheBlockAndNothingOutsideItsRoom) {
  const TByteArray edited = EditedA();
  Write(P("a.bin"), edited);
  // Without --room the room is that of the block being replaced, so the summary must show
  // BlockA.size() there even though the new block may be shorter.
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o new.rom"), 0) << Err;
  const TByteArray block = CompressExactBlock(edited);
  EXPECT_EQ(Err, Summary(AtA, block.size(), edited.size(), BlockA.size(), "exact"));
  const TByteArray out = Read(P("new.rom"));
  EXPECT_EQ(ReadBlockAt(out, AtA).Plain, edited);
  ExpectOnlyRoomChanged(Image, out, AtA, BlockA.size());
  // The rest of the room keeps its old bytes, or takes the pad.
  EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(AtA + block.size()),
                         out.begin() + static_cast<std::ptrdiff_t>(AtA + BlockA.size()),
                         Image.begin() + static_cast<std::ptrdiff_t>(AtA + block.size())));
  // The same start in decimal: 4096 is $1000. With --pad the bytes from the end of the new block
  // to the end of the room become $EE, where the run before left them alone, and -q must leave
  // stderr empty.
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s 4096 --pad '$EE' -o padded.rom -q"), 0) << Err;
  EXPECT_EQ(Err, "");
  const TByteArray padded = Read(P("padded.rom"));
  ExpectOnlyRoomChanged(Image, padded, AtA, BlockA.size());
  EXPECT_TRUE(std::all_of(padded.begin() + static_cast<std::ptrdiff_t>(AtA + block.size()),
                          padded.begin() + static_cast<std::ptrdiff_t>(AtA + BlockA.size()),
                          [](std::uint8_t b) { return b == 0xEE; }));

  // -o never overwrites without -f; with -f it does.
  Write(P("taken.rom"), {1, 2, 3});
  // The refusal must also leave the three old bytes in place, which is checked before the run with
  // -f replaces them.
  EXPECT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o taken.rom"), 1);
  EXPECT_EQ(Err, "ruvo: taken.rom: already exists (use -f to overwrite)\n");
  EXPECT_EQ(Read(P("taken.rom")), (TByteArray{1, 2, 3}));
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o taken.rom -f"), 0) << Err;
  EXPECT_EQ(Read(P("taken.rom")), out);

  // Not even with -f over the image itself, under any of its names.
  ASSERT_EQ(Run("ln game.rom same.rom"), 0);
  // A hard link has another name but is the same file, so comparing names would not find it. Even
  // -f must not lift this refusal: only --in-place rewrites the image, and that path makes a
  // backup.
  EXPECT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o same.rom -f"), 1);
  EXPECT_NE(Err.find("same.rom: is the image itself (use --in-place"), std::string::npos) << Err;

  // A dry run reports and writes nothing.
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o dry.rom --patch dry.ips --dry-run"), 0)
      << Err;
  // The summary is the one a real run prints, so a dry run does the packing and the fitting in
  // full and stops short of the image and the patch.
  EXPECT_EQ(Err, Summary(AtA, block.size(), edited.size(), BlockA.size(), "exact") +
                     "dry run: nothing written\n");
  EXPECT_FALSE(fs::exists(P("dry.rom")));
  EXPECT_FALSE(fs::exists(P("dry.ips")));
}

TEST_F(PutBack, InsertTakesTheSmallestBlockOrNothing) {
  const TByteArray optimal = Optimal(PlainA);
  // The rest of the test needs this gap: a room of optimal.size() bytes is then too small for the
  // exact block, so success there can only come from optimal mode.
  ASSERT_LT(optimal.size(), BlockA.size());
  const TByteArray noisy = [&] { // one byte in twenty changed: the exact block grows
    TByteArray bytes = PlainA;
    // Positions 0, 20, 40 and so on get 'A', 'U', 'O' and further letters, 1000 of the 20000 bytes
    // in all. The changes break up repeats, so that even the optimal block outgrows A's room, as
    // the ASSERT_GT further down confirms.
    for (std::size_t i = 0; i < bytes.size(); i += 20)
      bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
    return bytes;
  }();
  Write(P("a.bin"), PlainA);
  Write(P("noisy.bin"), noisy);

  // The room of the smallest block: only optimal mode fits.
  const std::string room = std::to_string(optimal.size());
  // The exact block does not fit this room, so the tool has to fall back to the optimal one. The
  // room is used to its last byte, which is why packed and room are equal in the expected summary.
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' --room " + room + " -o opt.rom"), 0) << Err;
  EXPECT_EQ(Err, Summary(AtA, optimal.size(), PlainA.size(), optimal.size(), "optimal"));
  const TByteArray out = Read(P("opt.rom"));
  EXPECT_TRUE(
      std::equal(optimal.begin(), optimal.end(), out.begin() + static_cast<std::ptrdiff_t>(AtA)));
  EXPECT_EQ(ReadBlockAt(out, AtA).Plain, PlainA);
  ExpectOnlyRoomChanged(Image, out, AtA, optimal.size());

  // One byte less, or data that needs more than the old room: refused, nothing written.
  const std::string tight = std::to_string(optimal.size() - 1);
  // At one byte below the smallest possible block there is nothing left to try. Both an image and
  // a patch are asked for, and neither may exist afterwards.
  EXPECT_EQ(
      Run("ruvo insert game.rom a.bin -s '$1000' --room " + tight + " -o no.rom --patch no.bps"),
      1);
  EXPECT_EQ(Err, "ruvo: a.bin: needs " + GroupedDigits(optimal.size()) + " bytes, room is " +
                     GroupedDigits(optimal.size() - 1) + ": 1 short\n");
  const TByteArray noisyOptimal = Optimal(noisy);
  ASSERT_GT(noisyOptimal.size(), BlockA.size());
  // No --room here, so the limit is the old block's size. The refusal has to come before the
  // backup is made: no game.rom.bak may appear, and TearDown sees to game.rom itself.
  EXPECT_EQ(Run("ruvo insert game.rom noisy.bin -s '$1000' --in-place"), 1);
  EXPECT_EQ(Err, "ruvo: noisy.bin: needs " + GroupedDigits(noisyOptimal.size()) +
                     " bytes, room is " + GroupedDigits(BlockA.size()) + ": " +
                     GroupedDigits(noisyOptimal.size() - BlockA.size()) + " short\n");
  EXPECT_FALSE(fs::exists(P("no.rom")));
  EXPECT_FALSE(fs::exists(P("no.bps")));
  EXPECT_FALSE(fs::exists(P("game.rom.bak")));
}

TEST_F(PutBack, InPlaceKeepsEveryOldImageAsABackup) {
  Write(P("a.bin"), EditedA());
  // The expected result is made with -o first, while game.rom still holds the old image. After the
  // --in-place run the same command would start from other bytes.
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o expected.rom"), 0) << Err;
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' --in-place"), 0) << Err;
  EXPECT_NE(Err.find("backup: game.rom.bak\n"), std::string::npos) << Err;
  EXPECT_EQ(Read(P("game.rom.bak")), Image);
  const TByteArray first = Read(P("expected.rom"));
  EXPECT_EQ(Read(P("game.rom")), first);

  // The second run keeps the first result as .bak.1 and leaves .bak alone.
  Write(P("b.bin"), Sample(5000));
  // The name game.rom.bak is taken by now, so the backup goes to the next name. Overwriting .bak
  // would lose the oldest image, the one from before both edits.
  ASSERT_EQ(Run("ruvo insert game.rom b.bin -s '$8001' --in-place -q"), 0) << Err;
  EXPECT_EQ(Read(P("game.rom.bak")), Image);
  EXPECT_EQ(Read(P("game.rom.bak.1")), first);
  // The change is intended, so TearDown must compare against the new file. This assignment has to
  // follow the check of game.rom.bak, which still needs the original bytes.
  Image = Read(P("game.rom"));
  EXPECT_EQ(ReadBlockAt(Image, AtB).Plain, Sample(5000));
}

TEST_F(PutBack, PatchesGiveExactlyTheNewImage) {
  // A block at $454F46, whose address spells the IPS end marker, in an image a bit larger.
  constexpr std::uint64_t Marker = 0x454F46;
  TByteArray big(Marker + 30000, 0xFF);
  Place(big, Marker, PlainB);
  Write(P("big.rom"), big);
  // A run at the start: the first flag byte changes, so a record must cover the marker.
  TByteArray edited = PlainB;
  std::fill(edited.begin(), edited.begin() + 64, 'a');
  Write(P("b.bin"), edited);
  // Each format gets its own output image and patch, and the patch is then applied to the
  // unchanged big image. Success means that the applier reports no error and that its result
  // equals the image the tool wrote, byte for byte.
  for (const char* kind : {"ips", "bps"}) {
    const std::string patch = std::string("new.") + kind;
    ASSERT_EQ(Run("ruvo insert big.rom b.bin -s '$454F46' -o new-" + std::string(kind) +
                  ".rom --patch " + patch),
              0)
        << Err;
    const TByteArray out = Read(P("new-" + std::string(kind) + ".rom"));
    ASSERT_EQ(ReadBlockAt(out, Marker).Plain, edited);
    // A condition for the test to mean something: if this byte were the same in both images, no
    // record would need to start at the marker, and the case of an offset that reads as the end of
    // the patch would not arise.
    ASSERT_NE(out[Marker], big[Marker]); // a changed byte at the marker offset itself
    const TestAppliers::TApplied applied = kind[0] == 'i'
                                               ? TestAppliers::ApplyIps(big, Read(P(patch)))
                                               : TestAppliers::ApplyBps(big, Read(P(patch)));
    EXPECT_EQ(applied.Error, "") << kind;
    EXPECT_TRUE(applied.Image == out) << kind;
  }
  // --in-place with a patch: the patch turns the backup into the image.
  Write(P("a.bin"), EditedA());
  ASSERT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' --in-place --patch a.ips"), 0) << Err;
  const TByteArray now = Read(P("game.rom"));
  // The backup holds the bytes the patch starts from, since game.rom is already rewritten at this
  // point.
  EXPECT_TRUE(TestAppliers::ApplyIps(Read(P("game.rom.bak")), Read(P("a.ips"))).Image == now);
  Image = now;

  // An image too large for IPS: refused before anything is written.
  TByteArray huge((std::size_t{1} << 24) + 1, 0);
  Place(huge, 0, PlainB);
  Write(P("huge.rom"), huge);
  EXPECT_EQ(Run("ruvo insert huge.rom b.bin -s 0 -o huge2.rom --patch huge.ips"), 1);
  EXPECT_NE(Err.find("huge.ips: image too large for IPS"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(P("huge2.rom")));
  EXPECT_FALSE(fs::exists(P("huge.ips")));
  // The patch's name says its kind; an existing patch is not overwritten.
  EXPECT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o x.rom --patch x.zip"), 2);
  // A patch name of unknown kind is a usage error with status 2, while a patch that already exists
  // is a failure of the work with status 1. In both cases the image must not be written either,
  // although x.rom itself would be free.
  EXPECT_NE(Err.find("must end in .ips or .bps"), std::string::npos) << Err;
  Write(P("old.bps"), {9});
  EXPECT_EQ(Run("ruvo insert game.rom a.bin -s '$1000' -o x.rom --patch old.bps"), 1);
  EXPECT_NE(Err.find("old.bps: already exists"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(P("x.rom")));
  EXPECT_EQ(Read(P("old.bps")), TByteArray{9});
}

TEST_F(PutBack, InsertMovesABlockAndItsPointer) {
  const TByteArray bigger = Sample(9000); // B's room is too small for it
  Write(P("b.bin"), bigger);
  // The refusal in place comes first to show that the move below is what makes the larger block
  // fit.
  EXPECT_EQ(Run("ruvo insert game.rom b.bin -s '$8001' -o moved.rom"), 1);
  // The move does three things that are checked one by one: the block lands at 70000, the le32
  // pointer at $20 changes from $8001 to $11170, which is 70000, and B's old room is filled with
  // zeros. The new room, 70000 up to 78000, lies past both old blocks and inside the image.
  ASSERT_EQ(Run("ruvo insert game.rom b.bin -s '$8001' --to 70000 --room 8000 "
                "--pointer '$20:le32' --fill 0 -o moved.rom"),
            0)
      << Err;
  const TByteArray out = Read(P("moved.rom"));
  EXPECT_EQ(ReadBlockAt(out, 70000).Plain, bigger);
  EXPECT_EQ(ReadPointer(out, 0x20, TPointerFormat::Le32), 70000u);
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(AtB),
                          out.begin() + static_cast<std::ptrdiff_t>(AtB + BlockB.size()),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_NE(Err.find("moved from $00008001; 1 pointer now holds $00011170; the old room of " +
                     std::to_string(BlockB.size()) + " bytes filled\n"),
            std::string::npos)
      << Err;

  // A pointer beyond the image, a room past its end, a pointer that holds something else.
  struct TCase {
    std::string Options;
    const char* Says;
  } cases[] = {
      {"--to 70000 --room 8000 --pointer 99998:le32", "the pointer at $0001869E (le32) reaches "
                                                      "past the end of the image (100000 bytes)"},
      {"--to 95000 --room 8000 --pointer '$20:le32'",
       "the room of 8000 bytes at $00017318 runs past the end of the image"},
      {"--to 70000 --room 8000 --pointer '$24:le32'", "holds"},
  };
  // The first pointer would need bytes 99998 to 100001, but the last byte of the image is 99999.
  // The second room would end at 95000 + 8000 = 103000. The third pointer, at $24, lies in the
  // noise right behind the real one and does not hold B's address, so the tool must not overwrite
  // it.
  for (const TCase& c : cases) {
    EXPECT_EQ(Run("ruvo insert game.rom b.bin -s '$8001' -o bad.rom " + c.Options), 1) << c.Options;
    // A search from the end that is limited to position 0 can only match there, so this checks
    // that the message begins with the text. The same idiom is used in the tests below.
    EXPECT_EQ(Err.rfind("ruvo: game.rom: ", 0), 0u) << Err;
    EXPECT_NE(Err.find(c.Says), std::string::npos) << c.Options << "\n" << Err;
    EXPECT_FALSE(fs::exists(P("bad.rom"))) << c.Options;
  }
}

// Adds a fresh extract of game.rom in the folder ex to each test: a manifest and one plain file
// per block, named by its start, 00001000.bin for A and 00008001.bin for B. Editing one of these
// files is how the tests ask build for a change.
class Build : public PutBack {
protected:
  void SetUp() override {
    PutBack::SetUp();
    ASSERT_EQ(Run("ruvo extract game.rom -d ex -q"), 0) << Err;
  }
  // Writes ex/manifest.json as the text original with change made to it.
  void EditManifest(const std::string& original,
                    const std::function<void(nlohmann::json&)>& change) {
    // The change is made to a new parse of the text passed in, not to the file on disk, so changes
    // from successive calls do not add up.
    nlohmann::json doc = nlohmann::json::parse(original);
    change(doc);
    const std::string text = doc.dump(2);
    Write(P("ex/manifest.json"), TByteArray(text.begin(), text.end()));
  }
};

TEST_F(Build, UneditedGivesTheSameImageAndOneEditTheSameAsInsert) {
  ASSERT_EQ(Run("ruvo build ex -o same.rom"), 0) << Err;
  EXPECT_EQ(Read(P("same.rom")), Image);
  EXPECT_NE(Err.find("unchanged"), std::string::npos) << Err;
  EXPECT_NE(Err.find("\n0 of 2 blocks replaced\n"), std::string::npos) << Err;
  // With nothing to change there is nothing to back up, so the run succeeds and only says so.
  ASSERT_EQ(Run("ruvo build ex --in-place"), 0) << Err;
  EXPECT_NE(Err.find("the image is unchanged: no backup made"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(P("game.rom.bak")));

  const TByteArray edited = EditedA();
  Write(P("ex/00001000.bin"), edited);
  ASSERT_EQ(Run("ruvo build ex -o built.rom --patch built.bps"), 0) << Err;
  ASSERT_EQ(Run("ruvo insert game.rom ex/00001000.bin -s '$1000' -o inserted.rom"), 0) << Err;
  // Both commands start from the same image and the same plain file, so build must choose the same
  // block and the same room as insert does.
  EXPECT_EQ(Read(P("built.rom")), Read(P("inserted.rom")));
  EXPECT_TRUE(TestAppliers::ApplyBps(Image, Read(P("built.bps"))).Image == Read(P("built.rom")));

  // The table: one row per block, in the manifest's order.
  ASSERT_EQ(Run("ruvo build ex --dry-run"), 0) << Err;
  std::vector<std::string> lines;
  std::istringstream table(Err);
  for (std::string line; std::getline(table, line);)
    lines.push_back(line);
  // The five lines are the heading, one row for each of the two blocks, the count and the dry run
  // note. The rows are compared by their ends, spacing included, so a change of column widths
  // shows up here.
  ASSERT_EQ(lines.size(), 5u) << Err;
  EXPECT_EQ(lines[0].rfind("block", 0), 0u) << Err;
  EXPECT_EQ(lines[1].rfind("$00001000", 0), 0u) << Err;
  EXPECT_TRUE(lines[1].ends_with(" exact    replaced")) << Err;
  EXPECT_TRUE(lines[2].ends_with(" -        unchanged")) << Err;
  EXPECT_EQ(lines[3], "1 of 2 blocks replaced");
  EXPECT_EQ(lines[4], "dry run: nothing written");
  EXPECT_FALSE(fs::exists(P("game.rom.bak")));

  // In place: a backup of the old image, the new one where it was.
  ASSERT_EQ(Run("ruvo build ex --in-place -q"), 0) << Err;
  // The backup is compared before Image takes on the new bytes. The expected image is the one
  // insert wrote earlier from the same edit, so TearDown also checks that --in-place gives the
  // same result as -o.
  EXPECT_EQ(Read(P("game.rom.bak")), Image);
  Image = Read(P("inserted.rom"));
}

TEST_F(Build, AFileTooLargeFailsWithNothingWritten) {
  // B's room was made by 6000 plain bytes and cannot take these 20000. The edit of A fits by
  // itself, yet it must not be written alone: build replaces all changed blocks or none.
  Write(P("ex/00008001.bin"), Sample(20000));
  Write(P("ex/00001000.bin"), EditedA());
  EXPECT_EQ(Run("ruvo build ex -o new.rom --patch new.ips"), 1);
  EXPECT_NE(Err.find(" bytes short\n"), std::string::npos) << Err;
  EXPECT_NE(Err.find("ruvo: ex/00008001.bin: needs "), std::string::npos) << Err;
  EXPECT_NE(Err.find("short; nothing written\n"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(P("new.rom")));
  EXPECT_FALSE(fs::exists(P("new.ips")));
  EXPECT_EQ(Run("ruvo build ex --in-place"), 1);
  EXPECT_FALSE(fs::exists(P("game.rom.bak")));
}

TEST_F(Build, BadManifestOrImageIsAClearErrorAndWritesNothing) {
  const std::string manifest = Text(P("ex/manifest.json"));
  auto edit = [&](const std::function<void(nlohmann::json&)>& change) {
    // The manifest text was read once at the start. Each case re-extracts the same image, so the
    // text stays valid as the base for every edit.
    EditManifest(manifest, change);
  };
  TByteArray changedImage = Image;
  // One flipped bit at offset 50 lies outside the pointer at $20 and before the first block at
  // $1000. Both blocks still read as before, so only a check over the whole image can notice the
  // difference.
  changedImage[50] ^= 1;
  Write(P("other.rom"), changedImage);
  Write(P("ex/00001000.bin"), EditedA());
  // Prepare damages a fresh folder, Options goes to build, and Says must occur in the message. The
  // edited numbers are just wrong enough: start 4098 is $1002, inside block A; 100000 is the first
  // offset past the image; 32769 + 70000 = 102769 passes its end; and 4096 + 30000 = 34096 reaches
  // over B at 32769.
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    std::string Options;
    const char* Says;
  } cases[] = {
      {"missing manifest", [&] { fs::remove(P("ex/manifest.json")); }, "",
       "ruvo: ex/manifest.json: No such file"},
      {"no JSON",
       [&] {
         Write(P("ex/manifest.json"), {'{', 'x'});
       },
       "", "ruvo: ex/manifest.json: not a manifest"},
      {"start edited", [&] { edit([](nlohmann::json& d) { d["blocks"][0]["start"] = 4098; }); }, "",
       "ruvo: ex/manifest.json: block $00001002: the image holds no block there"},
      {"image that no longer matches", [] {}, "--image other.rom",
       "ruvo: other.rom: the image no longer matches the manifest"},
      {"block beyond the image",
       [&] { edit([](nlohmann::json& d) { d["blocks"][1]["start"] = 100000; }); }, "",
       "block $000186A0: its start $000186A0 lies beyond the end of the image"},
      {"room past its end",
       [&] { edit([](nlohmann::json& d) { d["blocks"][1]["room"] = 70000; }); }, "",
       "block $00008001: the room of 70000 bytes at $00008001 runs past the end of the image"},
      {"room over another block",
       [&] { edit([](nlohmann::json& d) { d["blocks"][0]["room"] = 30000; }); }, "",
       "block $00001000: its room overlaps the block at $00008001"},
      {"missing image", [] {}, "--image gone.rom", "ruvo: gone.rom: No such file"},
  };
  for (const TCase& c : cases) {
    ASSERT_EQ(Run("rm -rf ex && ruvo extract game.rom -d ex -q"), 0) << Err;
    Write(P("ex/00001000.bin"), EditedA());
    c.Prepare();
    // Both targets run on the same prepared folder, which works because a refused build changes
    // nothing in it. For --in-place, the absence of a backup shows that the refusal came early
    // enough.
    for (const char* target : {"-o new.rom --patch new.ips", "--in-place"}) {
      EXPECT_EQ(Run("ruvo build ex " + c.Options + " " + target), 1) << c.Name << "\n" << Err;
      EXPECT_NE(Err.find(c.Says), std::string::npos) << c.Name << "\n" << Err;
      // Exactly one line: the error must come instead of the table of blocks, not after it.
      EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << c.Name << "\n" << Err;
      EXPECT_FALSE(fs::exists(P("new.rom"))) << c.Name;
      EXPECT_FALSE(fs::exists(P("new.ips"))) << c.Name;
      EXPECT_FALSE(fs::exists(P("game.rom.bak"))) << c.Name;
    }
  }
}

TEST_F(Build, DevicesAndFifosAsOutputAreWrittenButNeverRemoved) {
  Write(P("a.bin"), EditedA());
  ASSERT_EQ(Run("ruvo insert -q game.rom a.bin -s '$1000' -o expected.rom"), 0) << Err;
  const TByteArray expected = Read(P("expected.rom"));
  Write(P("ex/00001000.bin"), EditedA());

  // A null device of our own (never the system's): written into, no read-back, kept. A
  // link to it is followed and kept too.
  if (mknod(P("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    fs::create_symlink("null", P("to-null"));
    // The target exists, so -f is needed, and -f must not mean replacing the node with a regular
    // file. The link is checked as well, since writing a new file and renaming it over the name
    // would destroy it.
    for (const char* line : {"ruvo insert game.rom a.bin -s '$1000' -o null -f",
                             "ruvo build ex -o null -f", "ruvo build ex -o to-null -f"}) {
      EXPECT_EQ(Run(line), 0) << line << "\n" << Err;
      EXPECT_TRUE(fs::is_character_file(P("null"))) << line;
      EXPECT_TRUE(fs::is_symlink(P("to-null"))) << line;
    }
  }
  // A FIFO: its reader gets the new image whole, and the FIFO stays.
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  // Opening a FIFO for writing waits for a reader, so cat is started in the background first, and
  // both sides have a time limit so that a fault cannot hang the test. The tool's status is saved
  // before wait, which lets cat finish the file got and would otherwise replace the status.
  for (const char* command : {"ruvo insert game.rom a.bin -s '$1000'", "ruvo build ex"}) {
    fs::remove(P("got"));
    ASSERT_EQ(Run(std::string("timeout 20 cat fifo > got & timeout 20 ") + command +
                  " -o fifo -f; status=$?; wait; exit $status"),
              0)
        << command << "\n"
        << Err;
    EXPECT_TRUE(fs::is_fifo(P("fifo"))) << command;
    EXPECT_EQ(Read(P("got")), expected) << command;
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(Build, AnOutputThatIsAnInputByAnotherNameIsRefused) {
  // The plain file has the name of a patch so that the same file can also be given to --patch,
  // which accepts only .ips and .bps.
  Write(P("level.ips"), EditedA());
  Write(P("ex/00001000.bin"), EditedA());
  // The target new.rom does not exist yet, so there is no file to compare. The clash with -o shows
  // only when the link is followed to the name it holds.
  fs::create_symlink("new.rom", P("dangling.ips"));
  fs::create_symlink("game.rom", P("game.ips"));
  fs::create_symlink("ex/manifest.json", P("manifest.ips"));
  const std::string manifest = Text(P("ex/manifest.json"));
  const std::string insert = "ruvo insert game.rom level.ips -s '$1000' ";
  struct TCase {
    std::string Line;
    const char* Says;
  } cases[] = {
      {insert + "-o new.ips --patch ./new.ips", "ruvo: ./new.ips: is the new image (-o) too"},
      {insert + "-o new.rom --patch dangling.ips -f", "ruvo: dangling.ips: is the new image (-o)"},
      {insert + "-o new.rom --patch level.ips -f",
       "ruvo: level.ips: is the same file as level.ips, which this command reads"},
      {insert + "-o ./level.ips -f", "ruvo: ./level.ips: is the same file as level.ips"},
      {insert + "--in-place --patch game.ips -f", "ruvo: game.ips: is the image itself"},
      {"ruvo build ex -o ex/manifest.json -f",
       "ruvo: ex/manifest.json: is the same file as ex/manifest.json, which this command reads"},
      {"ruvo build ex -o ex/../ex/00008001.bin -f",
       "ruvo: ex/../ex/00008001.bin: is the same file as ex/00008001.bin"},
      {"ruvo build ex -o new.rom --patch manifest.ips -f",
       "ruvo: manifest.ips: is the same file as ex/manifest.json"},
      {"ruvo build ex --image level.ips -o new.rom -f", "ruvo: level.ips: the image no longer"},
  };
  // The folder is not extracted again between cases, so each refusal must leave the inputs whole
  // for the next one. That is why they are compared after every command. Nearly all lines carry
  // -f, which permits overwriting an existing output but never one of the command's own inputs.
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(c.Line), 1) << c.Line << "\n" << Err;
    EXPECT_EQ(Err.rfind(c.Says, 0), 0u) << c.Line << "\n" << Err;
    EXPECT_EQ(Read(P("level.ips")), EditedA()) << c.Line;
    EXPECT_EQ(Text(P("ex/manifest.json")), manifest) << c.Line;
    EXPECT_EQ(Read(P("ex/00008001.bin")), PlainB) << c.Line;
    EXPECT_FALSE(fs::exists(P("new.rom")) || fs::exists(P("new.ips"))) << c.Line;
    EXPECT_FALSE(fs::exists(P("game.rom.bak"))) << c.Line;
  }
}

TEST_F(Build, AFolderCannotReachOutsideItself) {
  // These 5000 bytes would fit B's room, as the in-place test with the same sample shows. A
  // refusal can therefore only come from where the file lies, not from its size.
  Write(P("secret"), Sample(5000));
  fs::create_directory(P("other"));
  // The same bytes as game.rom, so this image matches the manifest in size and content. What stops
  // --in-place in the cases below is its location alone.
  Write(P("other/game.rom"), Image);
  const std::string manifest = Text(P("ex/manifest.json"));
  auto edit = [&](const std::function<void(nlohmann::json&)>& change) {
    EditManifest(manifest, change);
  };
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    std::string Options;
    const char* Says;
  } cases[] = {
      {"plain file a link out",
       [&] {
         fs::remove(P("ex/00008001.bin"));
         fs::create_symlink("../secret", P("ex/00008001.bin"));
       },
       "-o new.rom", "ruvo: ex/00008001.bin: is a symbolic link, not a regular file inside"},
      {"manifest a link",
       [&] {
         fs::rename(P("ex/manifest.json"), P("real.json"));
         fs::create_symlink("../real.json", P("ex/manifest.json"));
       },
       "-o new.rom", "ruvo: ex/manifest.json: is a symbolic link"},
      {"plain file behind a linked folder",
       [&] {
         // The link ex/up leads to the parent folder, so up/secret is a regular file whose last
         // name is no link. Looking at the last part of the path alone would let it through; every
         // folder on the way has to be checked.
         fs::create_directory_symlink("..", P("ex/up"));
         edit([](nlohmann::json& d) { d["blocks"][1]["file"] = "up/secret"; });
       },
       "-o new.rom", "ruvo: ex/up/secret: lies behind a symbolic link"},
      {"plain file a FIFO",
       [&] {
         fs::remove(P("ex/00008001.bin"));
         mkfifo(P("ex/00008001.bin").c_str(), 0600);
       },
       "-o new.rom", "ruvo: ex/00008001.bin: is not a regular file"},
      {"plain file a device",
       [&] {
         fs::remove(P("ex/00008001.bin"));
         // Either way the name exists and is not a regular file, so the expected message is the
         // same with and without privileges.
         if (mknod(P("ex/00008001.bin").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0)
           fs::create_directory(P("ex/00008001.bin")); // without root: a folder in its place
       },
       "-o new.rom", "ruvo: ex/00008001.bin: is not a regular file"},
      {"image elsewhere by an absolute name, in place",
       [&] { edit([&](nlohmann::json& d) { d["image"]["path"] = P("other/game.rom"); }); },
       "--in-place", "ruvo: ex/manifest.json: its image "},
      {"image in another folder, in place",
       [&] { edit([&](nlohmann::json& d) { d["image"]["path"] = "../other/game.rom"; }); },
       "--in-place", "ruvo: ex/manifest.json: its image other/game.rom lies neither inside"},
      {"image a link beside the folder, in place",
       [&] {
         // By its name this image lies beside the folder, which would be allowed, but the link
         // leads into another folder.
         fs::create_symlink("other/game.rom", P("linked.rom"));
         edit([&](nlohmann::json& d) { d["image"]["path"] = "../linked.rom"; });
       },
       "--in-place",
       "ruvo: ex/manifest.json: its image linked.rom lies neither inside nor beside "
       "the folder, or is a link; --in-place rewrites it only when named with --image"},
  };
  for (const TCase& c : cases) {
    // The files that Prepare leaves outside ex are removed too, since creating a link fails when
    // its name is taken and each case should start from the same state.
    ASSERT_EQ(Run("rm -rf ex real.json linked.rom && ruvo extract game.rom -d ex -q"), 0) << Err;
    Write(P("ex/00001000.bin"), EditedA());
    c.Prepare();
    // The time limit is for the FIFO: opening one to read waits for a writer, and here none ever
    // comes.
    EXPECT_EQ(Run("timeout 20 ruvo build ex " + c.Options), 1) << c.Name << "\n" << Err;
    EXPECT_EQ(Err.rfind(c.Says, 0), 0u) << c.Name << "\n" << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << c.Name << "\n" << Err;
    EXPECT_FALSE(fs::exists(P("new.rom"))) << c.Name;
    EXPECT_FALSE(fs::exists(P("game.rom.bak")) || fs::exists(P("other/game.rom.bak"))) << c.Name;
    EXPECT_EQ(Read(P("other/game.rom")), Image) << c.Name;
    EXPECT_EQ(Read(P("secret")), Sample(5000)) << c.Name;
  }

  // The image the person names is theirs to rewrite, wherever it lies.
  ASSERT_EQ(Run("rm -rf ex && ruvo extract game.rom -d ex -q"), 0) << Err;
  Write(P("ex/00001000.bin"), EditedA());
  // The path in the manifest leads to no file, so the build below can only succeed by using the
  // image named with --image. The backup then lies beside that image, and TearDown confirms that
  // game.rom was not touched.
  edit([&](nlohmann::json& d) { d["image"]["path"] = P("nowhere.rom"); });
  ASSERT_EQ(Run("ruvo build ex --in-place -q --image other/game.rom"), 0) << Err;
  EXPECT_EQ(Read(P("other/game.rom.bak")), Image);
  EXPECT_NE(Read(P("other/game.rom")), Image);
}

TEST_F(Build, ExtractReplacesOnlyRegularFilesInItsFolder) {
  Write(P("secret"), Sample(5000));
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  // One link leads to a regular file and one to a FIFO, and both give the same refusal: the link
  // itself is the reason, whatever it points to. Following the first would overwrite secret, and
  // opening the second could wait forever, hence the time limit.
  for (const char* target : {"../secret", "../fifo"}) {
    fs::remove(P("ex/00008001.bin"));
    fs::create_symlink(target, P("ex/00008001.bin"));
    EXPECT_EQ(Run("timeout 20 ruvo extract game.rom -d ex -f"), 1) << target << Err;
    EXPECT_EQ(Err, "ruvo: ex/00008001.bin: is a link or not a regular file; extract replaces only "
                   "regular files in its folder\n");
    EXPECT_TRUE(fs::is_symlink(P("ex/00008001.bin")));
  }
  fs::remove(P("ex/00008001.bin"));
  ASSERT_EQ(mkfifo(P("ex/00008001.bin").c_str(), 0600), 0);
  EXPECT_EQ(Run("timeout 20 ruvo extract game.rom -d ex -f"), 1) << Err;
  EXPECT_NE(Err.find("is a link or not a regular file"), std::string::npos) << Err;
  EXPECT_TRUE(fs::is_fifo(P("ex/00008001.bin")));
  EXPECT_EQ(Read(P("secret")), Sample(5000));
  // The image itself as one of the outputs.
  fs::create_directory(P("in"));
  // The image bears the very name that extract gives to the plain file of the block at $1000.
  // Writing that output with -f would destroy the image it was read from.
  Write(P("in/00001000.bin"), Image);
  EXPECT_EQ(Run("ruvo extract in/00001000.bin -d in -f -s '$1000'"), 1) << Err;
  EXPECT_EQ(Err, "ruvo: in/00001000.bin: is the image itself (give another folder)\n");
  EXPECT_EQ(Read(P("in/00001000.bin")), Image);
}

TEST_F(Build, AFailedExtractLeavesNoFolderThatBuildTrusts) {
  // Image B: at A's address a block of a small plain file, at B's one of a large one.
  TByteArray other = Image;
  // The sizes are chosen to fall on different sides of the limits below: 3000 bytes exceed 2 KiB
  // but not 8 KiB, and 20000 exceed both.
  const TByteArray small = Sample(3000), large = PlainA;
  Place(other, AtA, small);
  Place(other, AtB, large);
  Write(P("other.rom"), other);
  const std::string manifest = Text(P("ex/manifest.json"));
  // Files over 2 KiB cannot be written: the first plain file already fails, and the old
  // folder stays as it was, manifest included.
  const std::string limited = "(trap '' XFSZ; ulimit -f 4; ruvo extract other.rom -d ex -f)";
  EXPECT_EQ(Run(limited), 1);
  EXPECT_EQ(Err.rfind("ruvo: ex/00001000.bin: ", 0), 0u) << Err;
  EXPECT_EQ(Text(P("ex/manifest.json")), manifest);
  EXPECT_EQ(Read(P("ex/00001000.bin")), PlainA);
  EXPECT_EQ(Read(P("ex/00008001.bin")), PlainB);
  ASSERT_EQ(Run("ruvo build ex -o same.rom"), 0) << Err;
  EXPECT_EQ(Read(P("same.rom")), Image);
  // Files over 8 KiB cannot: the first file is replaced, the second fails. The old
  // manifest went before the first replacement, so build refuses the folder.
  EXPECT_EQ(Run("(trap '' XFSZ; ulimit -f 16; ruvo extract other.rom -d ex -f)"), 1);
  EXPECT_EQ(Err.rfind("ruvo: ex/00008001.bin: ", 0), 0u) << Err;
  EXPECT_TRUE(Err.ends_with("; the folder's old manifest is removed (extract again)\n")) << Err;
  // The folder is now a mixture: A's file comes from the other image and B's from the old one.
  // With the old manifest still there, build could take the new file for an edit of game.rom, so
  // its absence is what protects the user here, even when --image names the old image.
  EXPECT_EQ(Read(P("ex/00001000.bin")), small);
  EXPECT_FALSE(fs::exists(P("ex/manifest.json")));
  for (const char* line :
       {"ruvo build ex -o mixed.rom", "ruvo build ex --image game.rom -o mixed.rom",
        "ruvo build ex --in-place"}) {
    EXPECT_EQ(Run(line), 1) << line;
    EXPECT_EQ(Err.rfind("ruvo: ex/manifest.json: ", 0), 0u) << line << "\n" << Err;
  }
  EXPECT_FALSE(fs::exists(P("mixed.rom")));
  // Done again with room, the folder is B's.
  ASSERT_EQ(Run("ruvo extract -q other.rom -d ex -f"), 0) << Err;
  EXPECT_EQ(Read(P("ex/00008001.bin")), large);
}

TEST_F(Build, ReadsNoMoreThanItCanUse) {
  // A manifest over 16 MiB, a plain file larger than its room could ever hold, an
  // image longer than the manifest records: each refused before it is read (sparse
  // files, so a read would take long).
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    std::string Options;
    std::string Says;
  } cases[] = {
      {"manifest", [&] { fs::resize_file(P("ex/manifest.json"), (16u << 20) + 1); }, "",
       "ruvo: ex/manifest.json: too large (more than 16777216 bytes)\n"},
      {"plain file", [&] { fs::resize_file(P("ex/00008001.bin"), 1u << 30); }, "",
       "ruvo: ex/00008001.bin: too large (more than " + std::to_string(BlockB.size() * 8 * 254) +
           " bytes)\n"},
      {"image",
       [&] {
         // The first 100000 bytes are the right ones and only the length is wrong, 3 GiB of it.
         // The cast keeps the shift out of 32-bit arithmetic, where it would overflow.
         Write(P("long.rom"), Image);
         fs::resize_file(P("long.rom"), std::uintmax_t(3) << 30);
       },
       "--image long.rom",
       "ruvo: long.rom: the image no longer matches the manifest: it has more than the 100000 "
       "bytes the manifest records\n"},
  };
  for (const TCase& c : cases) {
    ASSERT_EQ(Run("rm -rf ex && ruvo extract game.rom -d ex -q"), 0) << Err;
    c.Prepare();
#ifdef RUVO_ASAN
    const std::string limit = ""; // a sanitizer's process does not run under ulimit -v
#else
    // The limit is in KiB, about 400 MB, which is less than the plain file of 1 GiB and the image
    // of 3 GiB. Reading either into memory would end in another message than the one expected.
    const std::string limit = "ulimit -v 400000; ";
#endif
    EXPECT_EQ(Run("(" + limit + "ruvo build ex -o new.rom " + c.Options + ")"), 1) << c.Name;
    EXPECT_EQ(Err, c.Says) << c.Name;
    EXPECT_FALSE(fs::exists(P("new.rom"))) << c.Name;
  }
}

TEST_F(Build, NamesInSummariesAndErrorsStayOnOneLine) {
  // The shell's printf turns the escape into a real tab, so the file name contains a control
  // character. The expected output has a backslash and a t in its place: printed raw, a line break
  // as in the patch's name would split one summary line into two.
  ASSERT_EQ(Run("cp game.rom \"$(printf 'g\\tame.rom')\""), 0);
  Write(P("a.bin"), EditedA());
  ASSERT_EQ(Run("ruvo insert \"$(printf 'g\\tame.rom')\" a.bin -s '$1000' --in-place "
                "--patch \"$(printf 'p\\nx.ips')\""),
            0)
      << Err;
  EXPECT_NE(Err.find("\nbackup: g\\tame.rom.bak\n"), std::string::npos) << Err;
  EXPECT_NE(Err.find("\npatch: p\\nx.ips (IPS, "), std::string::npos) << Err;
  ASSERT_EQ(Run("ruvo extract game.rom -d \"$(printf 'e\\033x')\""), 0) << Err;
  // Octal 033 is hexadecimal 1B. A character without a short escape is shown by its two hex
  // digits.
  EXPECT_EQ(Err, "2 blocks written to e\\x1Bx\n");
  // Out of memory while build reads its image: the folder is named.
  const std::string manifest =
      R"({"image": {"path": "big.rom", "size": 300000000, "crc32": 0}, "blocks": []})";
  Write(P("ex/manifest.json"), TByteArray(manifest.begin(), manifest.end()));
  std::ofstream(P("big.rom")).close();
  // The file must exist before it can be given a length, and its size matches the manifest so that
  // build goes on to read it. Its 300000000 bytes exceed the 200000 KiB, about 205 MB, allowed
  // below.
  fs::resize_file(P("big.rom"), 300000000);
#ifndef RUVO_ASAN
  EXPECT_EQ(Run("(ulimit -v 200000; ruvo build ex -o new.rom)"), 1);
  EXPECT_EQ(Err, "ruvo: ex: out of memory\n");
  EXPECT_FALSE(fs::exists(P("new.rom")));
#endif
}

TEST_F(PutBack, CompressWithinAMostSize) {
  Write(P("a.bin"), PlainA);
  const TByteArray optimal = Optimal(PlainA);
  const std::string exact = std::to_string(BlockA.size());
  // The limit is inclusive: a block of exactly this size is accepted, and the exact form is taken
  // as long as it fits. The next run lowers the limit to the optimal size, which forces the
  // optimal form.
  ASSERT_EQ(Run("ruvo compress a.bin --max-size " + exact + " -o a.packed"), 0) << Err;
  EXPECT_EQ(Err, "plain 20000 packed " + exact + " exact\n");
  EXPECT_EQ(Read(P("a.packed")), BlockA);
  ASSERT_EQ(
      Run("ruvo compress a.bin -f --max-size " + std::to_string(optimal.size()) + " -o a.packed"),
      0)
      << Err;
  EXPECT_EQ(Read(P("a.packed")), optimal);
  // A new output name is used here, as a.packed still holds the result of the run before and could
  // not show that nothing was written.
  EXPECT_EQ(Run("ruvo compress a.bin -f --max-size " + std::to_string(optimal.size() - 2) +
                " -o b.packed"),
            1);
  EXPECT_EQ(Err, "ruvo: a.bin: needs " + GroupedDigits(optimal.size()) +
                     " bytes, the most allowed is " + GroupedDigits(optimal.size() - 2) +
                     ": 2 short\n");
  EXPECT_FALSE(fs::exists(P("b.packed")));
}

TEST_F(PutBack, UsageErrors) {
  Write(P("a.bin"), PlainA);
  struct TCase {
    const char* Line;
    const char* Says;
  } cases[] = {
      {"ruvo insert game.rom a.bin -o x.rom", "insert needs the block's start address"},
      {"ruvo insert game.rom -s 4096 -o x.rom", "insert needs the plain file"},
      {"ruvo insert game.rom a.bin -s 4096", "insert needs -o OUT or --in-place"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --in-place", "exclude each other"},
      {"ruvo insert game.rom a.bin -s 4096 -o -", "insert writes a file"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --pointer 0:le16", "belong to a move"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --fill 0", "belong to a move"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --to 9000", "--to needs the room"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --pad 256", "--pad '256' is no byte"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --room lots", "--room 'lots' is no size"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --to 9000 --room 9 --pointer 0:le12",
       "bad pointer"},
      {"ruvo insert game.rom a.bin -s 4x -o x.rom", "start address '4x' is no number"},
      {"ruvo build -o x.rom", "no folder given"},
      {"ruvo build ex", "build needs -o OUT or --in-place"},
      {"ruvo compress a.bin --max-size big", "--max-size 'big' is no size"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --pad ''", "option --pad needs a value"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --to 9000 --room 9 --fill ''",
       "option --fill needs a value"},
      {"ruvo insert game.rom a.bin -s 4096 -o x.rom --to 9000 --room 9 --pointer ''",
       "option --pointer needs a value"},
      {"ruvo build ex --image '' -o x.rom", "option --image needs a value"},
  };
  // Wrong usage gives status 2, where a refusal during the work gives 1. This fixture has no
  // folder ex, yet the build lines must complain about their options, so the arguments are checked
  // before any folder is opened. An empty value counts as missing and does not fall back to a
  // default.
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(c.Line), 2) << c.Line << "\n" << Err;
    EXPECT_NE(Err.find(c.Says), std::string::npos) << c.Line << "\n" << Err;
    EXPECT_FALSE(fs::exists(P("x.rom"))) << c.Line;
  }
}

} // namespace
