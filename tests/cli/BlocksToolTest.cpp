// The block commands of `ruvo` as a process: scan, extract, verify and info on an image
// with blocks placed at known addresses, and their errors. No command changes the image.
#include "ToolFixture.h"

#include "Reference.h"

#include "Checksum.h"
#include "Scan.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Runs the `ruvo` program on a generated image and checks its exit codes, output and written files
// against values the tests compute themselves. SetUp fills the image with noise, compresses two
// plain samples, copies the blocks to their addresses and saves the result as game.rom; TearDown
// reads that file back and compares it with Image. The in-memory Image is thus the reference for
// both expected results and the final check, so a test that alters it must write game.rom again.
// Within a test the steps depend on order, since later commands use files and folders left by
// earlier ones.
class Blocks : public Tool {
protected:
  TByteArray Image;
  TByteArray PlainA, PlainB;
  TByteArray BlockA, BlockB;
  // In decimal these are 4096 and 32769, the forms some commands below use. Block A has 0x7001 =
  // 28673 bytes before B begins; a larger sample for A would be overwritten by B.
  static constexpr std::uint64_t AtA = 0x1000, AtB = 0x8001; // B at an odd address

  void SetUp() override {
    Tool::SetUp();
    // The fixed seed gives the same noise on each run, so a chance match in it cannot come and go
    // between runs.
    std::mt19937 rng(5);
    Image.resize(100000);
    for (auto& b : Image)
      b = static_cast<std::uint8_t>(rng());
    PlainA = Sample(20000);
    // B's plain text is 3000 bytes out of the middle of A's, with one byte set.
    PlainB = TByteArray(PlainA.begin() + 5000, PlainA.begin() + 8000);
    PlainB[100] = '#';
    BlockA = CompressExactBlock(PlainA);
    BlockB = CompressExactBlock(PlainB);
    // The copies overwrite noise in place and do not grow the image, so both blocks must end
    // inside its 100000 bytes.
    std::copy(BlockA.begin(), BlockA.end(), Image.begin() + AtA);
    std::copy(BlockB.begin(), BlockB.end(), Image.begin() + AtB);
    Image[0x20] = 0x01; // a little-endian 32-bit pointer to B
    Image[0x21] = 0x80;
    Image[0x22] = 0x00;
    Image[0x23] = 0x00;
    Write(P("game.rom"), Image);
  }
  // The comparison comes before the base class's teardown and covers the whole file, so a command
  // that writes to its input fails whichever test ran it.
  void TearDown() override {
    EXPECT_EQ(Read(P("game.rom")), Image) << "the image changed";
    Tool::TearDown();
  }
  // Builds the line that scan should print for a block. The end address is inclusive and counts
  // the packed size rounded up to even: 5 packed bytes at $1000 end at $1005, and so do 6. The
  // rounding applies to the length, not the address, so a block at an odd start such as B ends on
  // an even address. The packed figure itself stays unrounded.
  static std::string Line(std::uint64_t start, const TByteArray& block, std::size_t plain) {
    char text[128];
    std::snprintf(text, sizeof text, "start $%08llX end $%08llX packed %zu plain %zu identical",
                  static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(start + ((block.size() + 1) & ~1ull) - 1),
                  block.size(), plain);
    return text;
  }
};

TEST_F(Blocks, ScanListsThePlacedBlocks) {
  ASSERT_EQ(Run("ruvo scan game.rom > list.txt"), 0) << Err;
  // The whole output is compared, so a false hit in the noise fails the test just as a missed
  // block does.
  EXPECT_EQ(Text(P("list.txt")),
            Line(AtA, BlockA, PlainA.size()) + "\n" + Line(AtB, BlockB, PlainB.size()) + "\n");
  EXPECT_EQ(Err, ""); // no progress off a terminal

  ASSERT_EQ(Run("ruvo scan game.rom --json -j 2 > list.json"), 0) << Err;
  const auto doc = nlohmann::json::parse(Text(P("list.json")));
  EXPECT_EQ(doc["image"]["size"], Image.size());
  EXPECT_EQ(doc["image"]["crc32"], Crc32(Image));
  // Must stop the test on a mismatch: doc is const, and indexing a const JSON array past its end
  // is undefined.
  ASSERT_EQ(doc["blocks"].size(), 2u);
  // Index 1 is B even with two jobs, because the list is expected in address order.
  const auto& b = doc["blocks"][1];
  EXPECT_EQ(b["start"], AtB);
  EXPECT_EQ(b["end"], AtB + ((BlockB.size() + 1) & ~1ull) - 1);
  EXPECT_EQ(b["packed"], BlockB.size());
  EXPECT_EQ(b["plain"], PlainB.size());
  EXPECT_EQ(b["identical"], true);
  // The block's checksum is taken over its plain bytes, not the packed ones.
  EXPECT_EQ(b["crc32"], Crc32(PlainB));

  // A range that holds B's start only.
  ASSERT_EQ(Run("ruvo scan game.rom --from '$1001' --to 0x8002 > part.txt"), 0) << Err;
  // The range starts one byte past A's start and stops one byte past B's. B's data runs far beyond
  // $8002 and it is still listed whole, so the range limits where a block starts, not where it
  // ends.
  EXPECT_EQ(Text(P("part.txt")), Line(AtB, BlockB, PlainB.size()) + "\n");
  // A higher least plain size leaves A alone.
  ASSERT_EQ(Run("ruvo scan game.rom --min-plain 4K > big.txt"), 0) << Err;
  // The limit falls between B's 3000 plain bytes and A's 20000.
  EXPECT_EQ(Text(P("big.txt")), Line(AtA, BlockA, PlainA.size()) + "\n");
}

TEST_F(Blocks, ExtractWritesPlainFilesAndTheManifest) {
  ASSERT_EQ(Run("ruvo extract game.rom -d out"), 0) << Err;
  EXPECT_EQ(Err, "2 blocks written to out\n");
  // A file is named after its block's start address, in eight hexadecimal digits.
  EXPECT_EQ(Read(P("out/00001000.bin")), PlainA);
  EXPECT_EQ(Read(P("out/00008001.bin")), PlainB);
  const auto manifest = nlohmann::json::parse(Text(P("out/manifest.json")));
  EXPECT_EQ(manifest["image"]["path"], "../game.rom"); // from the folder
  EXPECT_EQ(manifest["image"]["relative_to"], "folder");
  EXPECT_EQ(manifest["image"]["size"], Image.size());
  EXPECT_EQ(manifest["image"]["crc32"], Crc32(Image));
  ASSERT_EQ(manifest["blocks"].size(), 2u);
  EXPECT_EQ(manifest["blocks"][0]["file"], "00001000.bin");
  EXPECT_EQ(manifest["blocks"][0]["crc32"], Crc32(PlainA));
  EXPECT_EQ(manifest["blocks"][0]["packed"], BlockA.size());
  EXPECT_EQ(manifest["blocks"][0]["identical"], true);
  EXPECT_EQ(manifest["blocks"][0]["mode"], "exact");
  // The room is the exact packed size, without the rounding to even that the end address has.
  EXPECT_EQ(manifest["blocks"][0]["room"], BlockA.size());

  // Again: nothing is overwritten without -f, and nothing changes.
  Write(P("out/00008001.bin"), {1, 2, 3});
  EXPECT_EQ(Run("ruvo extract game.rom -d out"), 1);
  EXPECT_NE(Err.find("out/00001000.bin: already exists"), std::string::npos) << Err;
  // The three marker bytes show that the refusal covers the whole run: the error names A's file,
  // and B's file was not replaced either.
  EXPECT_EQ(Read(P("out/00008001.bin")), (TByteArray{1, 2, 3}));
  ASSERT_EQ(Run("ruvo extract -f -q game.rom -d out"), 0) << Err;
  EXPECT_EQ(Err, "");
  EXPECT_EQ(Read(P("out/00008001.bin")), PlainB);

  // Given addresses: only those blocks.
  ASSERT_EQ(Run("ruvo extract game.rom -d one -s '$8001'"), 0) << Err;
  EXPECT_TRUE(fs::exists(P("one/00008001.bin")));
  EXPECT_FALSE(fs::exists(P("one/00001000.bin")));

  // The same block named three ways is one block: one file, listed once, and the
  // folder builds.
  for (const char* force : {"", " -f"}) {
    // The first three addresses are all 32769 and the last is A's. The first pass writes into a
    // new folder without -f, so a repeated address must not trip over the file this same run made;
    // the second pass overwrites.
    ASSERT_EQ(Run(std::string("ruvo extract game.rom -d twice -s '$8001' -s 0x8001 -s 32769 -s "
                              "4096") +
                  force),
              0)
        << force << Err;
    EXPECT_EQ(Err, "2 blocks written to twice\n");
    const auto twice = nlohmann::json::parse(Text(P("twice/manifest.json")));
    ASSERT_EQ(twice["blocks"].size(), 2u);
    // Blocks stand in the order the addresses were given, not sorted, so B comes first here.
    EXPECT_EQ(twice["blocks"][0]["start"], AtB);
    EXPECT_EQ(twice["blocks"][1]["start"], AtA);
  }
  ASSERT_EQ(Run("ruvo build twice -o built.rom"), 0) << Err;
  // An unedited folder must rebuild the image byte for byte, even with its blocks listed out of
  // address order.
  EXPECT_EQ(Read(P("built.rom")), Image);
}

TEST_F(Blocks, VerifyIdenticalDifferentAndUndecodable) {
  EXPECT_EQ(Run("ruvo verify game.rom -s 4096 > v.txt"), 0) << Err;
  EXPECT_EQ(Text(P("v.txt")), "identical\n");

  // Other plain bytes: exit 3 and one line with both sizes and the first difference.
  Write(P("b.bin"), PlainB);
  // Exit 3 means the comparison was made and failed, which keeps it apart from 1 and 2 for errors.
  // The finding goes to standard output.
  EXPECT_EQ(Run("ruvo verify game.rom -s '$1000' b.bin > v.txt"), 3) << Err;
  const std::string line = Text(P("v.txt"));
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // Both sizes are packed sizes: the block in the image, and the one made from b.bin.
  EXPECT_NE(line.find(std::to_string(BlockA.size())), std::string::npos) << line;
  EXPECT_NE(line.find(std::to_string(BlockB.size())), std::string::npos) << line;
  EXPECT_NE(line.find("the plain bytes differ"), std::string::npos) << line;

  // A block of optimal mode decodes to the same bytes but is not the exact block: it is
  // the smallest block, which insert and build write, and counts as ours.
  TByteArray optimal(static_cast<std::size_t>(MaxPackedSize(PlainA.size())));
  // The buffer has the worst-case size while the compressor writes into it, and is then cut to the
  // length returned.
  optimal.resize(static_cast<std::size_t>(
      TLZ().CompressOptimal(PlainA, optimal, static_cast<std::uint32_t>(PlainA.size()))));
  // Guards the checks below: if both modes gave the same block, verify would have to say
  // "identical" instead.
  ASSERT_NE(optimal, BlockA);
  Write(P("opt.packed"), optimal);
  Write(P("a.bin"), PlainA);
  EXPECT_EQ(Run("ruvo verify opt.packed -s 0 > v.txt"), 0) << Err;
  EXPECT_EQ(Text(P("v.txt")), "decodes to its plain bytes (smallest block)\n");
  EXPECT_EQ(Run("ruvo verify opt.packed -s 0 a.bin > v.txt"), 0) << Err;
  EXPECT_EQ(Text(P("v.txt")), "decodes to a.bin (smallest block)\n");
  EXPECT_EQ(Run("ruvo verify opt.packed -s 0 b.bin > v.txt"), 3) << Err;
  EXPECT_NE(Text(P("v.txt")).find("the plain bytes differ"), std::string::npos);
  // A block of literals only decodes to the same bytes and is neither.
  std::vector<Reference::TToken> literals;
  // One literal token for each plain byte, with no matches, gives a valid but needlessly large
  // block.
  for (std::uint8_t b : PlainB)
    literals.push_back({true, b, 0, 0});
  Write(P("lit.packed"), Reference::Build(literals));
  // Equal plain bytes are not enough for exit 0; the packed form must be the exact or the smallest
  // one.
  EXPECT_EQ(Run("ruvo verify lit.packed -s 0 b.bin > v.txt"), 3) << Err;
  EXPECT_NE(Text(P("v.txt")).find("both decode to the same plain bytes"), std::string::npos);

  // Address 5 lies in the noise before A. With no block there to compare, this is an error, not a
  // difference.
  EXPECT_EQ(Run("ruvo verify game.rom -s 5"), 1);
  EXPECT_NE(Err.find("no well-formed packed block at $00000005"), std::string::npos) << Err;
}

TEST_F(Blocks, InfoTellsTheFillAfterAndThePointers) {
  // Fill bytes right after A.
  std::fill(Image.begin() + static_cast<std::ptrdiff_t>(AtA + BlockA.size()),
            Image.begin() + static_cast<std::ptrdiff_t>(AtA + BlockA.size() + 40), 0xFF);
  // Saves the changed Image so that TearDown's comparison still holds. The fill starts right at
  // A's unrounded packed end, so a padding byte would count among the 40.
  Write(P("game.rom"), Image);
  ASSERT_EQ(Run("ruvo info game.rom -s '$1000' > i.txt"), 0) << Err;
  const std::string text = Text(P("i.txt"));
  // Searching backwards from position 0 can match only there, which makes this a prefix test; the
  // checksum's value is left open.
  EXPECT_EQ(text.rfind(Line(AtA, BlockA, PlainA.size()) + " crc32 ", 0), 0u) << text;
  EXPECT_NE(text.find("after: 40 bytes of $FF"), std::string::npos) << text;

  ASSERT_EQ(Run("ruvo info game.rom -s '$8001' --json > i.json"), 0) << Err;
  const auto doc = nlohmann::json::parse(Text(P("i.json")));
  EXPECT_EQ(doc["start"], AtB);
  EXPECT_EQ(doc["identical"], true);
  EXPECT_EQ(doc["pointers"][0]["offset"], 0x20);
  EXPECT_EQ(doc["pointers"][0]["format"], "le32");
  // With a base: the image is mapped at $10000, so the pointer holds $18001.
  Image[0x22] = 0x01;
  Write(P("game.rom"), Image);
  ASSERT_EQ(Run("ruvo info game.rom -s '$8001' --base 0x10000 > i.txt"), 0) << Err;
  // The base shifts the address looked for, 0x10000 + 0x8001, but the pointer's own place is still
  // given as an offset in the file.
  EXPECT_NE(Text(P("i.txt")).find("pointers to $00018001: $00000020 le32"), std::string::npos)
      << Text(P("i.txt"));
}

TEST_F(Blocks, ErrorsAreOneLineAndWriteNothing) {
  // The file is 4096 + 100 = 4196 bytes long, so A's start address is valid but its data breaks
  // off.
  Write(P("short.rom"), TByteArray(Image.begin(), Image.begin() + AtA + 100)); // A cut short
  Write(P("afile"), {1});
  struct TCase {
    const char* Line;
    // In these cases 2 is for arguments that are wrong in themselves and 1 for those that fail
    // against the files, such as a start beyond the image's end.
    int Code;
    // A fragment of the message, not all of it. Addresses typed in decimal come back in
    // hexadecimal: 9000 as $00002328.
    const char* Says;
  } cases[] = {
      {"ruvo scan missing.rom", 1, "missing.rom: No such file"},
      {"ruvo scan game.rom --from 9000 --to 100", 2, "--from $00002328 lies past --to $00000064"},
      {"ruvo scan game.rom --from 100000", 1, "--from $000186A0 lies beyond the end"},
      {"ruvo scan game.rom --to 100001", 1, "--to $000186A1 lies beyond the end"},
      {"ruvo scan game.rom --to 1k2", 2, "--to '1k2' is no number"},
      {"ruvo scan game.rom --min-plain x", 2, "--min-plain 'x' is no size"},
      {"ruvo scan game.rom -j many", 2, "-j 'many' is no count"},
      {"ruvo scan game.rom --bogus", 2, "unknown option --bogus"},
      {"ruvo extract game.rom", 2, "extract needs a folder"},
      {"ruvo extract game.rom -d afile/sub", 1, "afile/sub: cannot make the folder"},
      {"ruvo extract game.rom -d afile", 1, "afile: is not a folder"},
      {"ruvo extract game.rom -d out -s 100000", 1, "start address $000186A0 lies beyond"},
      {"ruvo extract short.rom -d out -s '$1000'", 1, "no well-formed packed block at $00001000"},
      {"ruvo verify game.rom", 2, "verify needs the block's start address"},
      {"ruvo verify game.rom -s '$1000' missing.bin", 1, "missing.bin: No such file"},
      {"ruvo verify short.rom -s '$1000'", 1, "the packed block runs past the end"},
      {"ruvo info game.rom -s 12z", 2, "start address '12z' is no number"},
      {"ruvo info game.rom -s 4096 --base x", 2, "--base 'x' is no number"},
      {"ruvo info game.rom -s 4096 --base 18446744073709551615", 2,
       "game.rom: --base $FFFFFFFFFFFFFFFF takes the address $00001000 past the largest 64-bit "
       "number"},
      {"ruvo info game.rom -s 4096 --base 0xFFFFFFFFFFFFEFFF", 0, "pointers to $FFFFFFFFFFFFFFFF:"},
      {"ruvo scan game.rom --from ''", 2, "option --from needs a value"},
      {"ruvo extract game.rom -d out -s ''", 2, "start address '' is no number"},
      {"ruvo extract game.rom -d ''", 2, "option --dir needs a value"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(std::string(c.Line) + " > stdout.txt"), c.Code) << c.Line << "\n" << Err;
    // A command that succeeds (the edge of a bound) says it on standard output.
    const std::string said = c.Code == 0 ? Text(P("stdout.txt")) : Err;
    EXPECT_NE(said.find(c.Says), std::string::npos) << c.Line << "\n" << said;
    if (c.Code == 0) continue;
    // One line, and for a usage error the hint to --help after it.
    const std::string hint = "Try 'ruvo --help'.\n";
    // Works on a copy without the hint, so that the count below sees only the message's own line
    // break; a usage error has two in full.
    std::string first = Err;
    if (first.size() > hint.size() && first.ends_with(hint))
      first.resize(first.size() - hint.size());
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << c.Line << "\n" << Err;
    // Checked after each failing command, so the extract that left a folder behind is the one
    // named.
    EXPECT_FALSE(fs::exists(P("out"))) << c.Line;
  }
  // A cut image holds no block where A was.
  ASSERT_EQ(Run("ruvo scan short.rom > list.txt"), 0) << Err;
  // Finding no block is a success with empty output, not an error.
  EXPECT_EQ(Text(P("list.txt")), "");
}

} // namespace
