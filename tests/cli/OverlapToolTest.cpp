// `ruvo` as a process on images where blocks could hide or be wiped: identical blocks that
// share bytes (scan, extract, build and insert), a room given larger than the block, file
// names that are not UTF-8 in the JSON, and scans whose threads run out of memory or
// cannot start.
#include "ToolFixture.h"

#include "Overlapping.h"
#include "Scan.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// pair.rom: a block of the smallest encoding, an exact block right behind it, and the
// longer identical block that the first one's tail and the exact block decode as.
class Overlaps : public Tool {
protected:
  TOverlapFixture F;
  std::string Longer, Second; // the two starts as the tool prints them
  std::string LongerFile, SecondFile;

  void SetUp() override {
    Tool::SetUp();
    F = OverlappingBlocks();
    Write(P("pair.rom"), F.Image);
    char text[16];
    std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(F.Longer));
    Longer = text;
    std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(F.Second));
    Second = text;
    LongerFile = "ex/" + Longer.substr(1) + ".bin";
    SecondFile = "ex/" + Second.substr(1) + ".bin";
  }
  void TearDown() override {
    EXPECT_EQ(Read(P("pair.rom")), F.Image) << "pair.rom changed";
    Tool::TearDown();
  }
  TBlockInfo BlockAt(const TByteArray& image, std::uint64_t start) const {
    return ReadBlockAt(image, start).Info;
  }
};

TEST_F(Overlaps, ScanAndExtractListBothBlocks) {
  const TBlockInfo longer = BlockAt(F.Image, F.Longer), second = BlockAt(F.Image, F.Second);
  ASSERT_TRUE(longer.Identical && second.Identical);
  auto line = [](const TBlockInfo& b, const std::string& other) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "start $%08llX end $%08llX packed %llu plain %llu identical overlapping %s\n",
                  static_cast<unsigned long long>(b.Start), static_cast<unsigned long long>(b.End),
                  static_cast<unsigned long long>(b.Packed),
                  static_cast<unsigned long long>(b.Plain), other.c_str());
    return std::string(text);
  };
  ASSERT_EQ(Run("ruvo scan pair.rom > list.txt"), 0) << Err;
  EXPECT_EQ(Text(P("list.txt")), line(longer, Second) + line(second, Longer));

  ASSERT_EQ(Run("ruvo scan pair.rom --json > list.json"), 0) << Err;
  const json list = json::parse(Text(P("list.json")));
  ASSERT_EQ(list["blocks"].size(), 2u);
  EXPECT_EQ(list["blocks"][0]["overlaps"], json::array({F.Second}));
  EXPECT_EQ(list["blocks"][1]["overlaps"], json::array({F.Longer}));

  ASSERT_EQ(Run("ruvo extract pair.rom -d ex"), 0) << Err;
  EXPECT_EQ(Read(P(SecondFile)), F.SecondPlain);
  const json manifest = json::parse(Text(P("ex/manifest.json")));
  ASSERT_EQ(manifest["blocks"].size(), 2u);
  EXPECT_EQ(manifest["blocks"][0]["overlaps"], json::array({F.Second}));
  EXPECT_EQ(manifest["blocks"][1]["overlaps"], json::array({F.Longer}));
  // Unedited, the folder builds the same image: the overlap key reads back.
  ASSERT_EQ(Run("ruvo build ex -o same.rom"), 0) << Err;
  EXPECT_EQ(Read(P("same.rom")), F.Image);
}

TEST_F(Overlaps, BuildAndInsertWriteOverTheOtherBlockOnlyWhenTold) {
  ASSERT_EQ(Run("ruvo extract pair.rom -d ex -q"), 0) << Err;
  const TByteArray edit = Sample(40);
  Write(P(LongerFile), edit);
  Write(P("edit.txt"), edit);

  // The manifest lists both blocks: the room of the one edited overlaps the other.
  EXPECT_EQ(Run("ruvo build ex -o out.rom"), 1);
  EXPECT_EQ(Err, "ruvo: ex/manifest.json: block " + Longer + ": its room overlaps the block at " +
                     Second + "\n");
  EXPECT_FALSE(fs::exists(P("out.rom")));

  // A manifest written when the longer block hid the other one lists it alone: the
  // scan of the room finds the other one all the same. It ends where the longer block
  // ends, so the bytes cannot tell it from the longer block's tail, and the refusal says
  // so.
  const std::string endsAlike = ", which ends where the block at " + Longer +
                                " ends (a block hidden behind it, or its own tail that also "
                                "decodes as a block)";
  json manifest = json::parse(Text(P("ex/manifest.json")));
  json alone = manifest;
  alone["blocks"].erase(1);
  alone["blocks"][0].erase("overlaps");
  std::ofstream(P("ex/manifest.json")) << alone.dump(2);
  EXPECT_EQ(Run("ruvo build ex -o out.rom"), 1);
  EXPECT_EQ(Err, "ruvo: ex/manifest.json: block " + Longer + ": its room of " +
                     std::to_string(F.Image.size() - 32 - F.Longer) + " bytes at " + Longer +
                     " reaches over the identical block at " + Second + " (" +
                     std::to_string(F.Image.size() - 32 - F.Second) + " bytes)" + endsAlike +
                     "; --overwrite-blocks writes it anyway\n");
  EXPECT_FALSE(fs::exists(P("out.rom")));

  // Told so, build writes the room.
  for (const json& m : {alone, manifest}) {
    std::ofstream(P("ex/manifest.json")) << m.dump(2);
    ASSERT_EQ(Run("ruvo build ex -o out.rom -f --overwrite-blocks"), 0) << Err;
    const TBlockAt written = ReadBlockAt(Read(P("out.rom")), F.Longer);
    EXPECT_EQ(written.Plain, edit);
  }
  // Both edited: the second written would overwrite the first, and nothing is written.
  Write(P(SecondFile), Sample(30));
  fs::remove(P("out.rom"));
  EXPECT_EQ(Run("ruvo build ex -o out.rom --overwrite-blocks"), 1);
  EXPECT_NE(Err.find("another changed block was written over it"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(P("out.rom")));

  // insert into the longer block's room: refused, naming the other; told so, written.
  const std::string refusal = "ruvo: pair.rom: the room of " +
                              std::to_string(F.Image.size() - 32 - F.Longer) + " bytes at " +
                              Longer + " reaches over the identical block at " + Second + " (" +
                              std::to_string(F.Image.size() - 32 - F.Second) + " bytes)" +
                              endsAlike + "; --overwrite-blocks writes it anyway\n";
  EXPECT_EQ(Run("ruvo insert pair.rom edit.txt -s '" + Longer + "' -o ins.rom"), 1);
  EXPECT_EQ(Err, refusal);
  EXPECT_EQ(Run("ruvo insert pair.rom edit.txt -s '" + Longer + "' --in-place --dry-run"), 1);
  EXPECT_EQ(Err, refusal);
  EXPECT_FALSE(fs::exists(P("ins.rom")));
  ASSERT_EQ(Run("ruvo insert pair.rom edit.txt -s '" + Longer + "' -o ins.rom --overwrite-blocks"),
            0)
      << Err;
  EXPECT_EQ(ReadBlockAt(Read(P("ins.rom")), F.Longer).Plain, edit);
}

// A host of random bytes with text blocks at $C3A1 and $7F0E5.
class Rooms : public Tool {
protected:
  TByteArray Image;
  static constexpr std::uint64_t AtA = 0xC3A1, AtB = 0x7F0E5;

  void SetUp() override {
    Tool::SetUp();
    std::mt19937 rng(13);
    Image.resize(0x90000);
    for (auto& b : Image)
      b = static_cast<std::uint8_t>(rng());
    for (const auto& [at, n] : {std::pair{AtA, 3000}, std::pair{AtB, 2000}}) {
      const TByteArray block = CompressExactBlock(Sample(static_cast<std::size_t>(n)));
      std::copy(block.begin(), block.end(), Image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    Write(P("host.bin"), Image);
    Write(P("long.txt"), Sample(5000));
  }
};

// A room given larger than the block, over another block: refused naming it, whether
// the block stays or moves, and written only when told so.
TEST_F(Rooms, ARoomOverAnotherBlockIsRefused) {
  const TBlockInfo b = ReadBlockAt(Image, AtB).Info;
  const std::string named = " reaches over the identical block at $0007F0E5 (" +
                            std::to_string(b.Packed) +
                            " bytes); --overwrite-blocks writes it anyway\n";
  EXPECT_EQ(Run("ruvo insert host.bin long.txt -s '$C3A1' --room 500000 --pad 0 -o out.bin -f"), 1);
  EXPECT_EQ(Err, "ruvo: host.bin: the room of 500000 bytes at $0000C3A1" + named);
  EXPECT_EQ(Run("ruvo insert host.bin long.txt -s '$C3A1' --to 0x7F000 --room 4096 --no-pointers "
                "-o out.bin"),
            1);
  EXPECT_EQ(Err, "ruvo: host.bin: the room of 4096 bytes at $0007F000" + named);
  EXPECT_FALSE(fs::exists(P("out.bin")));
  EXPECT_EQ(Read(P("host.bin")), Image);

  // A room that ends right before the other block is free.
  const std::string upTo = std::to_string(AtB - AtA);
  ASSERT_EQ(Run("ruvo insert host.bin long.txt -s '$C3A1' --room " + upTo + " -o out.bin"), 0)
      << Err;
  EXPECT_EQ(ReadBlockAt(Read(P("out.bin")), AtB).Info.Crc32, b.Crc32);

  ASSERT_EQ(Run("ruvo insert host.bin long.txt -s '$C3A1' --room 500000 --pad 0 -o out.bin -f "
                "--overwrite-blocks"),
            0)
      << Err;
  const TByteArray out = Read(P("out.bin"));
  EXPECT_EQ(ReadBlockAt(out, AtA).Plain, Sample(5000));
  EXPECT_EQ(out[AtB], 0); // the pad went over the other block, as asked
}

// File names are bytes on Linux: a Latin-1 name keeps the JSON valid UTF-8, and the name
// read back from the manifest is the same file.
TEST_F(Rooms, NamesThatAreNotUtf8) {
  const std::string latin1 = "caf\xE9.rom", utf8 = "caf\xC3\xA9.rom";
  fs::copy_file(P("host.bin"), P(latin1));
  fs::copy_file(P("host.bin"), P(utf8));
  ASSERT_EQ(Run("ruvo scan --json '" + latin1 + "' > list.json"), 0) << Err;
  const json list = json::parse(Text(P("list.json"))); // throws on bytes that are not UTF-8
  EXPECT_EQ(list["image"]["path"], "caf\xEF\xBF\xBD.rom");
  EXPECT_EQ(list["image"]["path_hex"], "636166e92e726f6d");
  EXPECT_EQ(list["blocks"].size(), 2u);

  ASSERT_EQ(Run("ruvo extract '" + latin1 + "' -d ex"), 0) << Err;
  const json manifest = json::parse(Text(P("ex/manifest.json")));
  EXPECT_EQ(manifest["image"]["path_hex"], "2e2e2f636166e92e726f6d"); // from the folder: ../
  Write(P("ex/0000C3A1.bin"), Sample(2900));
  ASSERT_EQ(Run("ruvo build ex --in-place"), 0) << Err;
  EXPECT_EQ(ReadBlockAt(Read(P(latin1)), AtA).Plain, Sample(2900));
  EXPECT_EQ(Read(P(utf8)), Image); // the name that differs only by its bytes is untouched
  EXPECT_TRUE(fs::exists(P(latin1 + ".bak")));

  // A UTF-8 name is the path alone, as always.
  ASSERT_EQ(Run("ruvo scan --json '" + utf8 + "' > utf8.json"), 0) << Err;
  const json plain = json::parse(Text(P("utf8.json")));
  EXPECT_EQ(plain["image"]["path"], utf8);
  EXPECT_FALSE(plain["image"].contains("path_hex"));
}

// Out of memory inside a worker thread is the one-line error of one thread; threads that
// cannot start (a small address space) leave the work to those that did.
TEST_F(Rooms, ScanThreadsUnderAMemoryLimit) {
#ifdef RUVO_ASAN
  GTEST_SKIP() << "a sanitizer's process does not run under ulimit -v";
#endif
  Write(P("ff.bin"), TByteArray(8u << 20, 0xFF));
  EXPECT_EQ(Run("(ulimit -v 100000; ruvo scan --all -j 2 ff.bin > list.txt)"), 1);
  EXPECT_EQ(Err, "ruvo: ff.bin: out of memory\n");

  TByteArray big = Image;
  for (int i = 0; i < 3; ++i)
    big.insert(big.end(), Image.begin(), Image.end()); // 2.25 MiB, more pieces than threads
  Write(P("big.bin"), big);
  ASSERT_EQ(Run("ruvo scan -j 1 big.bin > one.txt"), 0) << Err;
  const std::string one = Text(P("one.txt"));
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 8);
  const int code = Run("(ulimit -v 200000; ruvo scan -j 1024 big.bin > many.txt)");
  if (code == 0) {
    EXPECT_EQ(Text(P("many.txt")), one);
    EXPECT_EQ(Err, "");
  } else {
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Err, "ruvo: big.bin: out of memory\n");
  }
}

} // namespace
