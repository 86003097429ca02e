// Scan lists and manifests as JSON: the stable keys, a round trip, and manifests that
// a person broke by hand.
#include "Manifest.h"

#include "Checksum.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Two blocks that differ in every optional key: the first is identical and has no room of its own,
// the second is not identical and has a score and a room.
TManifest Sample() {
  TManifest m;
  m.Image = {"game.rom", 1 << 20, 0xDEADBEEF};
  TManifestBlock a;
  // The values go in by position, so they depend on the order of the fields. End minus start has
  // to equal the packed size: $12A7 - $1000 = 679.
  a.Block = {0x1000, 0x12A7, 679, 2048, true, 0x12345678, 100, "", false, {}};
  a.File = "00001000.bin";
  TManifestBlock b;
  // $20100 - $20001 = 255, again the packed size.
  b.Block = {0x20001, 0x20100, 255, 900, false, 7, 42, "a literal where a match of 2 bytes starts",
             false, {}};
  b.File = "00020001.bin";
  b.Room = 300;
  m.Blocks = {a, b};
  return m;
}

TEST(Manifest, KeysAndRoundTrip) {
  const TManifest m = Sample();
  const auto doc = nlohmann::json::parse(ManifestJson(m));
  EXPECT_EQ(doc["image"]["path"], "game.rom");
  EXPECT_EQ(doc["image"]["size"], 1 << 20);
  EXPECT_EQ(doc["image"]["crc32"], 0xDEADBEEFu);
  const auto& first = doc["blocks"][0];
  EXPECT_EQ(first["start"], 0x1000);
  EXPECT_EQ(first["end"], 0x12A7);
  EXPECT_EQ(first["packed"], 679);
  EXPECT_EQ(first["plain"], 2048);
  EXPECT_EQ(first["identical"], true);
  EXPECT_EQ(first["crc32"], 0x12345678);
  EXPECT_EQ(first["file"], "00001000.bin");
  // The score is set to 100 in the sample but left out of the text, because the block is
  // identical.
  EXPECT_FALSE(first.contains("score"));
  // A room is written only when the entry has one; a reader then falls back on the packed size.
  EXPECT_FALSE(first.contains("room"));
  EXPECT_EQ(doc["blocks"][1]["score"], 42);
  EXPECT_EQ(doc["blocks"][1]["room"], 300);

  std::string error;
  const auto back = ReadManifest(ManifestJson(m), error);
  ASSERT_TRUE(back) << error;
  // Comparing the two texts covers every key that is written, without comparing the structures
  // field by field.
  EXPECT_EQ(ManifestJson(*back), ManifestJson(m));

  // A scan list takes bare block facts, so it has no file names to write.
  const auto scan = nlohmann::json::parse(ScanJson(m.Image, {m.Blocks[0].Block}));
  EXPECT_EQ(scan["blocks"].size(), 1u);
  EXPECT_EQ(scan["blocks"][0]["start"], 0x1000);
  EXPECT_FALSE(scan["blocks"][0].contains("file"));
}

TEST(Manifest, BrokenByHand) {
  const std::string good = ManifestJson(Sample());
  // Replaces the first place where the text occurs, and reports an edit that matches nothing,
  // which would otherwise leave the case without its damage.
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Messages count blocks from 1. The CRC case uses 4294967296, one more than 32 bits hold; file
  // names with a directory part are refused, whether relative or absolute; path_hex must be a
  // string of whole pairs of hex digits.
  struct TCase {
    std::string Text;
    const char* Says;
  } cases[] = {
      {"", "no JSON object"},
      {"[1, 2]", "no JSON object"},
      {good.substr(0, good.size() / 2), "no JSON object"},
      {edit("\"path\": \"game.rom\",", ""), "'image'"},
      {edit("\"start\": 4096", "\"start\": -4096"), "block 1: 'start'"},
      {edit("\"packed\": 679", "\"packed\": \"679\""), "block 1: 'packed'"},
      {edit("\"crc32\": 305419896", "\"crc32\": 4294967296"), "block 1: 'crc32'"},
      {edit("\"room\": 300", "\"room\": 3.5"), "block 2: 'room'"},
      {edit("\"00001000.bin\"", "\"../etc/passwd\""), "block 1: 'file'"},
      {edit("\"00001000.bin\"", "\"/tmp/x.bin\""), "block 1: 'file'"},
      {edit("\"blocks\"", "\"blocs\""), "'blocks' is missing"},
      {edit("\"crc32\": 3735928559", "\"crc32\": 3735928559, \"relative_to\": \"cwd\""),
       "image: 'relative_to'"},
      {edit("\"file\": \"00001000.bin\"", "\"overlaps\": [-1], \"file\": \"00001000.bin\""),
       "block 1: 'overlaps'"},
      {edit("\"file\": \"00001000.bin\"", "\"overlaps\": 5, \"file\": \"00001000.bin\""),
       "block 1: 'overlaps'"},
      {edit("\"path\": \"game.rom\",", "\"path\": \"x\", \"path_hex\": \"6\","), "'path_hex'"},
      {edit("\"path\": \"game.rom\",", "\"path\": \"x\", \"path_hex\": \"zz\","), "'path_hex'"},
      {edit("\"path\": \"game.rom\",", "\"path\": \"x\", \"path_hex\": 7,"), "'path_hex'"},
  };
  for (const TCase& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadManifest(c.Text, error)) << c.Says;
    // The error has to name the key at issue, so that a person can find the place in the file.
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
  }
}

TEST(Manifest, ModeImagePathAndUpdate) {
  TManifest m = Sample();
  // Comes out as relative_to with the value "folder", the one value this test expects to be read
  // back.
  m.PathFromFolder = true;
  m.Blocks[1].Block.Identical = false;
  m.Blocks[1].Block.Smallest = true; // the smallest block: ours, with no score
  const auto doc = nlohmann::json::parse(ManifestJson(m));
  EXPECT_EQ(doc["image"]["relative_to"], "folder");
  EXPECT_EQ(doc["blocks"][0]["mode"], "exact");
  EXPECT_EQ(doc["blocks"][1]["mode"], "optimal");
  EXPECT_FALSE(doc["blocks"][1].contains("score"));
  std::string error;
  const auto back = ReadManifest(ManifestJson(m), error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(back->PathFromFolder);
  EXPECT_TRUE(back->Blocks[1].Block.Smallest);
  EXPECT_EQ(ManifestJson(*back), ManifestJson(m));
  // An older manifest: no mark, no mode, no room.
  const auto older = ReadManifest(ManifestJson(Sample()), error);
  ASSERT_TRUE(older) << error;
  EXPECT_FALSE(older->PathFromFolder);
  EXPECT_FALSE(older->Blocks[1].Block.Smallest);
  // With no room recorded, the room is the packed size, here 679.
  EXPECT_EQ(RoomOf(older->Blocks[0]), 679u);

  // After a rewrite: the image's facts and the block; the room stays, or a move's.
  const TByteArray image(1000, 0x55);
  // Starts from the first block's facts and changes only what the checks below look at.
  TBlockInfo written = m.Blocks[0].Block;
  written.Packed = 500;
  written.Crc32 = 1;
  TManifest updated = *older;
  // The new block takes 500 bytes but the old one had 679. The update has to record 679 before the
  // packed size is overwritten, or the spare 179 bytes would be lost to later inserts.
  UpdateManifest(updated, image, 0, written);
  EXPECT_EQ(updated.Image.Size, 1000u);
  EXPECT_EQ(updated.Image.Crc32, Crc32(image));
  EXPECT_EQ(updated.Blocks[0].Block.Packed, 500u);
  EXPECT_EQ(updated.Blocks[0].Room, 679u); // the packed length it was extracted with
  UpdateManifest(updated, image, 1, written);
  // This entry already had a room of 300, which is kept and not replaced by a packed size.
  EXPECT_EQ(updated.Blocks[1].Room, 300u);
  written.Start = 0x30000;
  // A room passed in belongs to the block's new place, so it replaces the recorded 300.
  UpdateManifest(updated, image, 1, written, 4096);
  EXPECT_EQ(updated.Blocks[1].Room, 4096u);
  EXPECT_EQ(updated.Blocks[1].Block.Start, 0x30000u);
}

// Names are bytes: one that is not UTF-8 reads back byte for byte, while the text stays
// UTF-8; the starts of overlapping blocks read back too.
TEST(Manifest, NamesOfAnyBytesAndOverlapsRoundTrip) {
  // The first three names are not valid UTF-8: a lone $E9, the bytes $FF $FE, and a $C3 with
  // nothing after it. The last is valid.
  for (const std::string& name : {std::string("caf\xE9.rom"), std::string("\xFF\xFE"),
                                  std::string("a\xC3"), std::string("caf\xC3\xA9.rom")}) {
    TManifest m = Sample();
    m.Image.Path = name;
    m.Blocks[0].Block.Overlaps = {0x1010, 0x1200};
    const std::string text = ManifestJson(m);
    const auto doc = nlohmann::json::parse(text); // throws on text that is not UTF-8
    // Only the valid name contains the byte $A9, so its absence stands for "not UTF-8": path_hex
    // is expected for the first three names and not for the last.
    EXPECT_EQ(doc["image"].contains("path_hex"), name.find('\xA9') == std::string::npos);
    EXPECT_EQ(doc["blocks"][0]["overlaps"], nlohmann::json::array({0x1010, 0x1200}));
    EXPECT_FALSE(doc["blocks"][1].contains("overlaps"));
    std::string error;
    const auto back = ReadManifest(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->Image.Path, name);
    EXPECT_EQ(back->Blocks[0].Block.Overlaps, m.Blocks[0].Block.Overlaps);
    // Scan lists and manifests have to describe the same image in the same way, path_hex included.
    EXPECT_EQ(nlohmann::json::parse(ScanJson(m.Image, {}))["image"], doc["image"]);
  }
}

// Upper-case hex, padded with zeros to eight digits; a larger address gets more digits and is not
// cut.
TEST(Manifest, FileNames) {
  EXPECT_EQ(BlockFileName(0), "00000000.bin");
  EXPECT_EQ(BlockFileName(0xABCDE), "000ABCDE.bin");
  EXPECT_EQ(BlockFileName(0x123456789), "123456789.bin");
}

} // namespace
