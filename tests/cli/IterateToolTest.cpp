// Iterating on an image as a process: extract once, then edit the same block again and
// again and put it back with `build --in-place` or with `insert --in-place`, with no hand
// edit of any file between the steps. After every step the image must scan, verify
// against the plain file, and be reached from the original by the step's patch; the
// folder's manifest must describe the image as it now stands, with the room the block
// was extracted with. Also: `ruvo free`, the hints of a block that does not fit, a block
// whose file was removed, the manifest's image path, hexadecimal sizes and the move's
// pointers.
#include "ToolFixture.h"

#include "Checksum.h"
#include "PatchAppliers.h"
#include "Pointers.h"
#include "Scan.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace fs = std::filesystem;

namespace {

class Iterate : public Tool {
protected:
  TByteArray Original; // game.rom as extracted
  TByteArray PlainA, PlainB;
  std::uint64_t RoomA = 0, RoomB = 0;
  static constexpr std::uint64_t AtA = 0x1000, AtB = 0x8001;
  static constexpr std::uint64_t FreeAt = 0x10000, FreeLength = 0x8000;

  void SetUp() override {
    Tool::SetUp();
    std::mt19937 rng(23);
    Original.resize(0x20000);
    for (auto& b : Original)
      b = static_cast<std::uint8_t>(rng());
    PlainA = Words(20000, 1);
    PlainB = Words(6000, 2);
    RoomA = Place(Original, AtA, PlainA);
    RoomB = Place(Original, AtB, PlainB);
    std::fill_n(Original.begin() + FreeAt, FreeLength, 0xFF);
    WritePointer(Original, 0x20, TPointerFormat::Le32, AtB); // the one pointer to B
    Write(P("game.rom"), Original);
    Write(P("orig.rom"), Original);
    ASSERT_EQ(Run("ruvo extract game.rom -d parts -q"), 0) << Err;
  }

  // Text of words from a wide vocabulary, so that block sizes grow in small steps.
  static TByteArray Words(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < n) {
      const unsigned w = rng() % 300;
      text += "w" + std::to_string(w * 7919 % 1000) + (rng() % 9 == 0 ? ".\n" : " ");
    }
    text.resize(n);
    return TByteArray(text.begin(), text.end());
  }
  static std::uint64_t Place(TByteArray& image, std::uint64_t at, const TByteArray& plain) {
    const TByteArray block = CompressExactBlock(plain);
    std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return block.size();
  }
  // plain with text added until its exact block no longer fits room but its smallest
  // block does: an edit that only optimal mode puts back.
  static TByteArray LongerOnlyOptimalFits(const TByteArray& plain, std::uint64_t room) {
    const TByteArray more = Words(4000, 9);
    for (std::size_t k = 1; k < more.size(); ++k) {
      TByteArray edited = plain;
      edited.insert(edited.begin() + 1000, more.begin(), more.begin() + k);
      if (CompressExactBlock(edited).size() > room && CompressOptimalBlock(edited).size() <= room)
        return edited;
    }
    ADD_FAILURE() << "no edit found that only optimal mode fits";
    return plain;
  }

  nlohmann::json Manifest() { return nlohmann::json::parse(Text(P("parts/manifest.json"))); }
  // The manifest's entry for a file.
  nlohmann::json Entry(const std::string& file) {
    const nlohmann::json m = Manifest();
    for (const auto& block : m["blocks"])
      if (block["file"] == file) return block;
    ADD_FAILURE() << file << " is not in the manifest";
    return {};
  }

  // After a step: the image scans with the block at `at` as ours, verifies against the
  // plain file, the step's patch leads from the original to it, and the manifest
  // describes the image with the block as it stands.
  void ExpectTrue(const std::string& step, std::uint64_t at, const std::string& file,
                  std::uint64_t room) {
    SCOPED_TRACE(step);
    const TByteArray image = Read(P("game.rom"));
    const TByteArray plain = Read(P("parts/" + file));
    const TBlockAt block = ReadBlockAt(image, at);
    ASSERT_EQ(block.Error, TDecodeError::None);
    EXPECT_EQ(block.Plain, plain);

    ASSERT_EQ(Run("ruvo scan game.rom --manifest parts --json > scan.json"), 0) << Err;
    bool listed = false;
    const auto scan = nlohmann::json::parse(Text(P("scan.json")));
    for (const auto& b : scan["blocks"])
      if (b["start"] == at) {
        listed = true;
        EXPECT_EQ(b["plain"], plain.size());
        EXPECT_EQ(b["crc32"], Crc32(plain));
        EXPECT_EQ(b["mode"], block.Info.Identical ? "exact" : "optimal");
      }
    EXPECT_TRUE(listed) << Text(P("scan.json"));

    Run("ruvo verify game.rom -s " + std::to_string(at) + " parts/" + file + " > v.txt");
    const std::string said = Text(P("v.txt"));
    EXPECT_TRUE(said == "identical\n" || said == "decodes to parts/" + file + " (smallest block)\n")
        << said;
    EXPECT_EQ(Run("ruvo verify game.rom -s " + std::to_string(at) + " parts/" + file), 0) << Err;

    const auto applied = TestAppliers::ApplyBps(Original, Read(P("step.bps")));
    EXPECT_EQ(applied.Error, "");
    EXPECT_TRUE(applied.Image == image) << "the patch does not lead from the original";

    const auto m = Manifest();
    EXPECT_EQ(m["image"]["size"], image.size());
    EXPECT_EQ(m["image"]["crc32"], Crc32(image));
    const auto entry = Entry(file);
    EXPECT_EQ(entry["start"], at);
    EXPECT_EQ(entry["packed"], block.Info.Packed);
    EXPECT_EQ(entry["plain"], plain.size());
    EXPECT_EQ(entry["crc32"], Crc32(plain));
    EXPECT_EQ(entry["mode"], block.Info.Identical ? "exact" : "optimal");
    EXPECT_EQ(entry["room"], room);
    // The folder is true: a build finds nothing to do.
    ASSERT_EQ(Run("ruvo build parts --dry-run"), 0) << Err;
    EXPECT_NE(Err.find("0 of 2 blocks replaced"), std::string::npos) << Err;
  }

  // The three edits to block B; `putBack` puts parts/00008001.bin back in place with the
  // options given, writing step.bps against the original.
  void ThreeEdits(const std::function<int(const std::string&)>& putBack) {
    const std::string file = "00008001.bin";
    // 1. Longer: only the smallest block fits the room.
    const TByteArray longer = LongerOnlyOptimalFits(PlainB, RoomB);
    Write(P("parts/" + file), longer);
    ASSERT_EQ(putBack(""), 0) << Err;
    EXPECT_NE(Err.find("optimal"), std::string::npos) << Err;
    EXPECT_NE(Err.find("manifest: parts/manifest.json updated"), std::string::npos) << Err;
    ExpectTrue("longer", AtB, file, RoomB);
    ASSERT_EQ(Run("ruvo scan game.rom > plain-scan.txt"), 0) << Err;

    // 2. Shorter: the room stays the one extracted, and the pad blanks the rest of it.
    TByteArray shorter(longer.begin(), longer.begin() + 3000);
    Write(P("parts/" + file), shorter);
    ASSERT_EQ(putBack("--pad 0x00"), 0) << Err;
    ExpectTrue("shorter", AtB, file, RoomB);
    const TByteArray image = Read(P("game.rom"));
    const std::uint64_t packed = CompressExactBlock(shorter).size();
    EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(AtB + packed),
                            image.begin() + static_cast<std::ptrdiff_t>(AtB + RoomB),
                            [](std::uint8_t b) { return b == 0; }));

    // 3. Much longer: refused with where it would go, then moved there with its pointer.
    TByteArray much = Words(30000, 5);
    Write(P("parts/" + file), much);
    EXPECT_EQ(putBack(""), 1);
    EXPECT_NE(Err.find("short; free runs that would take it: $00010000 (32,768 bytes of $FF)"),
              std::string::npos)
        << Err;
    EXPECT_EQ(Read(P("game.rom")), image) << "a refused step wrote";
    ASSERT_EQ(Run("ruvo insert game.rom parts/" + file +
                  " -s 0x8001 --to 0x10000 --room 0x8000 --pointer 0x20:le32 --fill 0xFF"
                  " --in-place --patch-from orig.rom --patch step.bps -f"),
              0)
        << Err;
    EXPECT_NE(Err.find("1 pointer now holds $00010000"), std::string::npos) << Err;
    ExpectTrue("moved", FreeAt, file, FreeLength);
    const TByteArray moved = Read(P("game.rom"));
    EXPECT_EQ(*ReadPointer(moved, 0x20, TPointerFormat::Le32), FreeAt);
    // The old room, the one extracted, is blanked whole.
    EXPECT_TRUE(std::all_of(moved.begin() + static_cast<std::ptrdiff_t>(AtB),
                            moved.begin() + static_cast<std::ptrdiff_t>(AtB + RoomB),
                            [](std::uint8_t b) { return b == 0xFF; }));
    // Block A was never touched.
    EXPECT_TRUE(
        std::equal(Original.begin() + AtA, Original.begin() + AtA + RoomA, moved.begin() + AtA));

    // And the next edit of the moved block goes where it now is.
    much.resize(29000);
    Write(P("parts/" + file), much);
    ASSERT_EQ(putBack(""), 0) << Err;
    ExpectTrue("after the move", FreeAt, file, FreeLength);
    EXPECT_TRUE(Leftovers().empty());
  }
};

TEST_F(Iterate, ThreeEditsThroughBuildInPlace) {
  ThreeEdits([&](const std::string& options) {
    return Run("ruvo build parts --in-place --patch-from orig.rom --patch step.bps -f " + options);
  });
  // Every step kept the image before it.
  EXPECT_EQ(Read(P("game.rom.bak")), Original);
  EXPECT_TRUE(fs::exists(P("game.rom.bak.3")));
}

TEST_F(Iterate, ThreeEditsThroughInsertInPlace) {
  ThreeEdits([&](const std::string& options) {
    // The block's address is the one the manifest has now.
    const std::string at =
        std::to_string(static_cast<std::uint64_t>(Entry("00008001.bin")["start"]));
    return Run("ruvo insert game.rom parts/00008001.bin -s " + at +
               " --in-place --patch-from orig.rom --patch step.bps -f " + options);
  });
  EXPECT_EQ(Read(P("game.rom.bak")), Original);
}

TEST_F(Iterate, InsertWithoutAFolderOrForAnotherImageLeavesTheManifestAlone) {
  const std::string manifest = Text(P("parts/manifest.json"));
  const TByteArray edited = LongerOnlyOptimalFits(PlainB, RoomB);
  Write(P("b.bin"), edited);
  Write(P("parts/00008001.bin"), edited);
  // Through the folder, on the image it describes, -o writes the new image only.
  ASSERT_EQ(Run("ruvo insert game.rom parts/00008001.bin -s 0x8001 -o new.rom"), 0) << Err;
  EXPECT_EQ(Text(P("parts/manifest.json")), manifest);
  EXPECT_EQ(Read(P("game.rom")), Original);
  // A plain file outside the folder: the folder is not touched.
  ASSERT_EQ(Run("ruvo insert game.rom b.bin -s 0x8001 --in-place"), 0) << Err;
  EXPECT_EQ(Err.find("manifest"), std::string::npos) << Err;
  EXPECT_EQ(Text(P("parts/manifest.json")), manifest);
  EXPECT_EQ(Read(P("game.rom")), Read(P("new.rom")));
  // Now the folder describes an older state of the image: that is said, and it is left
  // alone (build then names the mismatch).
  Write(P("parts/00008001.bin"), PlainB);
  ASSERT_EQ(Run("ruvo insert game.rom parts/00008001.bin -s 0x8001 --in-place"), 0) << Err;
  EXPECT_NE(Err.find("note: parts/manifest.json describes another image, or an older state of "
                     "it: not updated"),
            std::string::npos)
      << Err;
  EXPECT_EQ(Text(P("parts/manifest.json")), manifest);
  EXPECT_EQ(Run("ruvo build parts --dry-run"), 1);
  EXPECT_NE(Err.find("the image no longer matches the manifest"), std::string::npos) << Err;
}

TEST_F(Iterate, ABlockWhoseFileIsGoneIsLeftAsItIs) {
  fs::remove(P("parts/00001000.bin"));
  const TByteArray edited = LongerOnlyOptimalFits(PlainB, RoomB);
  Write(P("parts/00008001.bin"), edited);
  ASSERT_EQ(Run("ruvo build parts --in-place"), 0) << Err;
  EXPECT_NE(Err.find("parts/00001000.bin: no such file; the block at $00001000 is left as it is\n"),
            std::string::npos)
      << Err;
  EXPECT_NE(Err.find("no file: left as it is"), std::string::npos) << Err;
  const TByteArray image = Read(P("game.rom"));
  EXPECT_TRUE(
      std::equal(Original.begin() + AtA, Original.begin() + AtA + RoomA, image.begin() + AtA));
  EXPECT_EQ(ReadBlockAt(image, AtB).Plain, edited);
  // Quiet means quiet; the entry stays, and the file may come back.
  ASSERT_EQ(Run("ruvo build parts --in-place -q"), 0) << Err;
  EXPECT_EQ(Err, "");
  EXPECT_EQ(Manifest()["blocks"].size(), 2u);
  Write(P("parts/00001000.bin"), PlainA);
  ASSERT_EQ(Run("ruvo build parts --dry-run"), 0) << Err;
  EXPECT_NE(Err.find("0 of 2 blocks replaced"), std::string::npos) << Err;
}

TEST_F(Iterate, TheManifestNamesItsImageFromItsFolder) {
  // From another folder, and with the folder and its image moved together.
  fs::create_directory(P("elsewhere"));
  Write(P("parts/00008001.bin"), Words(5000, 3));
  ASSERT_EQ(Run("cd elsewhere && ruvo build ../parts -o ../from-elsewhere.rom"), 0) << Err;
  fs::create_directory(P("moved"));
  fs::rename(P("parts"), P("moved/parts"));
  fs::rename(P("game.rom"), P("moved/game.rom"));
  ASSERT_EQ(Run("ruvo build moved/parts -o moved.rom"), 0) << Err;
  EXPECT_EQ(Read(P("moved.rom")), Read(P("from-elsewhere.rom")));

  // A manifest from before (its path as extract was given it) still reads, from where
  // extract ran, and from its folder.
  // (A name of its own, so that no file outside the scratch folder can stand in.)
  fs::rename(P("moved/game.rom"), P("moved/ruvo-iterate-old.rom"));
  auto m = nlohmann::json::parse(Text(P("moved/parts/manifest.json")));
  m["image"].erase("relative_to");
  m["image"]["path"] = "moved/ruvo-iterate-old.rom";
  const std::string old = m.dump(2);
  Write(P("moved/parts/manifest.json"), TByteArray(old.begin(), old.end()));
  ASSERT_EQ(Run("ruvo build moved/parts -o old.rom"), 0) << Err;
  EXPECT_EQ(Read(P("old.rom")), Read(P("moved.rom")));
  m["image"]["path"] = "../ruvo-iterate-old.rom";
  const std::string older = m.dump(2);
  Write(P("moved/parts/manifest.json"), TByteArray(older.begin(), older.end()));
  ASSERT_EQ(Run("ruvo build moved/parts -o older.rom"), 0) << Err;
  EXPECT_EQ(Read(P("older.rom")), Read(P("moved.rom")));

  // An image that is not there: the error names the manifest and suggests --image.
  fs::remove(P("moved/ruvo-iterate-old.rom"));
  EXPECT_EQ(Run("ruvo build moved/parts -o gone.rom"), 1);
  EXPECT_EQ(Err.rfind("ruvo: moved/parts/manifest.json: the image it names, ", 0), 0u) << Err;
  EXPECT_NE(Err.find("(give it with --image)\n"), std::string::npos) << Err;
  ASSERT_EQ(Run("ruvo build moved/parts -o given.rom --image orig.rom"), 0) << Err;
  EXPECT_EQ(Read(P("given.rom")), Read(P("moved.rom")));
  // A relative_to this tool does not know is an error that names the manifest.
  m["image"]["relative_to"] = "somewhere";
  const std::string odd = m.dump(2);
  Write(P("moved/parts/manifest.json"), TByteArray(odd.begin(), odd.end()));
  EXPECT_EQ(Run("ruvo build moved/parts -o odd.rom --image orig.rom"), 1);
  EXPECT_EQ(Err, "ruvo: moved/parts/manifest.json: image: 'relative_to' is not \"folder\"\n");
}

TEST_F(Iterate, ScanAndExtractReproveTheManifestsBlocks) {
  Write(P("parts/00008001.bin"), LongerOnlyOptimalFits(PlainB, RoomB));
  ASSERT_EQ(Run("ruvo build parts --in-place -q"), 0) << Err;
  // The scan alone finds only the exact block; with the manifest both, as ours.
  ASSERT_EQ(Run("ruvo scan game.rom > alone.txt"), 0) << Err;
  EXPECT_EQ(Text(P("alone.txt")).find("$00008001"), std::string::npos) << Text(P("alone.txt"));
  ASSERT_EQ(Run("ruvo scan game.rom --manifest parts/manifest.json > both.txt"), 0) << Err;
  const std::string both = Text(P("both.txt"));
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2) << both;
  EXPECT_NE(both.find("start $00008001 "), std::string::npos) << both;
  EXPECT_TRUE(both.ends_with(" smallest\n")) << both;
  // Extract takes them with their rooms into a new folder.
  ASSERT_EQ(Run("ruvo extract game.rom -d again --manifest parts -q"), 0) << Err;
  EXPECT_EQ(Read(P("again/00008001.bin")), Read(P("parts/00008001.bin")));
  const auto m = nlohmann::json::parse(Text(P("again/manifest.json")));
  ASSERT_EQ(m["blocks"].size(), 2u);
  EXPECT_EQ(m["blocks"][1]["room"], RoomB);
  EXPECT_EQ(m["blocks"][1]["mode"], "optimal");
  EXPECT_EQ(m["blocks"][1]["identical"], false);
  EXPECT_FALSE(m["blocks"][1].contains("score"));
  // A manifest that cannot be read is named.
  EXPECT_EQ(Run("ruvo scan game.rom --manifest nowhere"), 1);
  EXPECT_NE(Err.find("ruvo: nowhere: "), std::string::npos) << Err;
}

TEST_F(Iterate, FreeListsEveryRunAtLeastNLongAndNothingElse) {
  // A held-out image: random bytes with runs of several bytes and lengths planted.
  std::mt19937 rng(77);
  TByteArray image(50000);
  for (auto& b : image)
    b = static_cast<std::uint8_t>(rng() % 4); // short chance runs everywhere
  struct TPlant {
    std::size_t At, Length;
    std::uint8_t Byte;
  } plants[] = {{100, 300, 0xFF},    {5000, 256, 0x10},  {9000, 255, 0xFF},
                {20000, 1000, 0x20}, {49800, 200, 0xEE}, {30000, 300, 0x10}};
  for (const TPlant& p : plants)
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(p.At), p.Length, p.Byte);
  Write(P("held.bin"), image);
  // What must be listed, worked out the slow way: every maximal run, by its ends.
  auto expected = [&](std::uint64_t least, int byte) {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, int>> runs;
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (i > 0 && image[i - 1] == image[i]) continue;
      std::size_t j = i;
      while (j < image.size() && image[j] == image[i])
        ++j;
      if (j - i >= least && (byte < 0 || image[i] == byte)) runs.emplace_back(j - i, i, image[i]);
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
    return runs;
  };
  struct TCase {
    std::string Options;
    std::uint64_t Least;
    int Byte;
  } cases[] = {{"", 256, -1},
               {"--min 255", 255, -1},
               {"--min 0x100 --byte 16", 256, 0x10},
               {"--byte '$FF'", 256, 0xFF},
               {"--min 5", 5, -1},
               {"--min 1K", 1024, -1},
               {"--min 2 --byte 3", 2, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    ASSERT_EQ(Run("ruvo free held.bin " + c.Options + " --json > free.json"), 0) << Err;
    const auto runs = nlohmann::json::parse(Text(P("free.json")))["runs"];
    const auto want = expected(c.Least, c.Byte);
    ASSERT_EQ(runs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(runs[i]["length"], std::get<0>(want[i])) << i;
      EXPECT_EQ(runs[i]["start"], std::get<1>(want[i])) << i;
      EXPECT_EQ(runs[i]["byte"], std::get<2>(want[i])) << i;
    }
  }
  ASSERT_EQ(Run("ruvo free held.bin > free.txt"), 0) << Err;
  EXPECT_EQ(Text(P("free.txt")), "start $00004E20 end $00005207 length 1000 byte $20\n"
                                 "start $00000064 end $0000018F length 300 byte $FF\n"
                                 "start $00007530 end $0000765B length 300 byte $10\n"
                                 "start $00001388 end $00001487 length 256 byte $10\n");
  for (const auto& [line, says] : std::vector<std::pair<std::string, std::string>>{
           {"ruvo free held.bin --min 0", "--min '0' is no size of at least 1"},
           {"ruvo free held.bin --byte 256", "--byte '256' is no byte"},
           {"ruvo free", "no input file given"}}) {
    EXPECT_EQ(Run(line), 2) << line;
    EXPECT_NE(Err.find(says), std::string::npos) << Err;
  }
}

TEST_F(Iterate, ShortMessagesSayWhereTheBlockWouldGo) {
  // Fill right after B's room makes room with --room; the free run takes it with --to.
  TByteArray image = Original;
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(AtB + RoomB), 3000, 0xEE);
  Write(P("game.rom"), image);
  ASSERT_EQ(Run("ruvo extract game.rom -d fill -q"), 0) << Err;
  Write(P("fill/00008001.bin"), Words(9000, 2));
  const std::uint64_t needed = CompressOptimalBlock(Words(9000, 2)).size();
  ASSERT_GT(needed, RoomB);
  ASSERT_LE(needed, RoomB + 3000);
  EXPECT_EQ(Run("ruvo insert game.rom fill/00008001.bin -s 0x8001 -o new.rom"), 1);
  const std::string room = std::to_string(RoomB + 3000);
  EXPECT_NE(Err.find("short; the 3,000 bytes of $EE after it make room (--room " + room +
                     "); free runs that would take it: $00010000 (32,768 bytes of $FF)"),
            std::string::npos)
      << Err;
  EXPECT_NE(Err.find("; move it there with --to 0x10000 --room 32768 and --pointer OFFSET:FORMAT "
                     "(ruvo info lists them) or --no-pointers\n"),
            std::string::npos)
      << Err;
  EXPECT_EQ(Run("ruvo build fill -o new.rom"), 1);
  EXPECT_NE(Err.find("after it make room (ruvo insert --room " + room +
                     " --in-place, which keeps that room)"),
            std::string::npos)
      << Err;
  EXPECT_NE(Err.find("ruvo insert --to moves it there and keeps the folder up to date; nothing "
                     "written\n"),
            std::string::npos)
      << Err;
  // The room the message names, in hexadecimal, takes it.
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(RoomB + 3000));
  ASSERT_EQ(
      Run("ruvo insert game.rom fill/00008001.bin -s 0x8001 -o new.rom --room " + std::string(hex)),
      0)
      << Err;
  EXPECT_FALSE(fs::exists(P("game.rom.bak")));
}

TEST_F(Iterate, AMoveSaysWhichPointersItRewrites) {
  Write(P("b.bin"), Words(30000, 5));
  EXPECT_EQ(Run("ruvo insert game.rom b.bin -s 0x8001 --to 0x10000 --room 0x8000 -o new.rom"), 2);
  EXPECT_NE(Err.find("--to rewrites the pointers to the block: give them with --pointer "
                     "OFFSET:FORMAT (ruvo info lists them), or --no-pointers when none is to "
                     "change"),
            std::string::npos)
      << Err;
  EXPECT_EQ(Run("ruvo insert game.rom b.bin -s 0x8001 --to 0x10000 --room 0x8000 -o new.rom "
                "--no-pointers --pointer 0x20:le32"),
            2);
  EXPECT_NE(Err.find("--pointer and --no-pointers exclude each other"), std::string::npos) << Err;
  EXPECT_EQ(Run("ruvo insert game.rom b.bin -s 0x8001 -o new.rom --no-pointers"), 2);
  EXPECT_FALSE(fs::exists(P("new.rom")));
  ASSERT_EQ(Run("ruvo insert game.rom b.bin -s 0x8001 --to 0x10000 --room 0x8000 -o new.rom "
                "--no-pointers"),
            0)
      << Err;
  EXPECT_NE(Err.find("0 pointers now hold $00010000"), std::string::npos) << Err;
  EXPECT_EQ(*ReadPointer(Read(P("new.rom")), 0x20, TPointerFormat::Le32), AtB);
}

} // namespace
