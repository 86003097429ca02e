// The `ruvo` program itself, run as a process on files in a scratch folder: round trips
// through files and pipes, a block inside a larger file, overwriting, and errors.
#include "LZSS.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

class Tool : public testing::Test {
protected:
  fs::path Dir;

  void SetUp() override {
    char tmpl[] = "/tmp/ruvo-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override { fs::remove_all(Dir); }

  std::string P(const std::string& name) const { return (Dir / name).string(); }

  static void Write(const std::string& path, const TByteArray& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }
  static TByteArray Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return TByteArray(std::istreambuf_iterator<char>(in), {});
  }

  // Runs a shell command line with `ruvo` standing for the program; returns the exit
  // code and keeps standard error.
  int Run(const std::string& line) {
    std::string cmd = std::regex_replace(line, std::regex(R"(\bruvo\b)"), RUVO_BIN);
    cmd = "cd '" + Dir.string() + "' && { " + cmd + " ; } 2> '" + P("stderr.txt") + "'";
    const int status = std::system(cmd.c_str());
    const auto raw = Read(P("stderr.txt"));
    Err = std::string(raw.begin(), raw.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Err;

  static TByteArray Sample(std::size_t n) {
    std::mt19937 rng(42);
    std::string text;
    const char* words[] = {"flag ", "byte ", "code ", "word ", "block ", "end\n"};
    while (text.size() < n)
      text += words[rng() % 6];
    text.resize(n);
    return TByteArray(text.begin(), text.end());
  }
};

TEST_F(Tool, RoundTripThroughFiles) {
  const TByteArray plain = Sample(30000);
  Write(P("level.bin"), plain);
  ASSERT_EQ(Run("ruvo compress level.bin"), 0) << Err;
  const TByteArray block = Read(P("level.packed"));
  ASSERT_LT(block.size(), plain.size());

  ASSERT_EQ(Run("ruvo decompress level.packed"), 0) << Err;
  EXPECT_EQ(Read(P("level.packed.unpacked")), plain);
  const std::uint64_t fetched = (block.size() + 1) & ~std::size_t(1);
  char want[128];
  std::snprintf(want, sizeof want, "start $00000000 end $%08llX packed %zu plain %zu\n",
                static_cast<unsigned long long>(fetched - 1), block.size(), plain.size());
  EXPECT_EQ(Err, want);
}

TEST_F(Tool, OptimalBlockIsNoLargerAndDecodes) {
  const TByteArray plain = Sample(20000);
  Write(P("t.bin"), plain);
  ASSERT_EQ(Run("ruvo compress -q t.bin -o exact && ruvo compress -q --optimal t.bin -o optimal"),
            0)
      << Err;
  EXPECT_LT(fs::file_size(P("optimal")), fs::file_size(P("exact")));
  ASSERT_EQ(Run("ruvo decompress -q optimal -o back"), 0) << Err;
  EXPECT_EQ(Read(P("back")), plain);
}

TEST_F(Tool, RoundTripThroughPipes) {
  const TByteArray plain = Sample(5000);
  Write(P("in"), plain);
  ASSERT_EQ(Run("ruvo compress -q - < in | ruvo decompress -q - > out"), 0) << Err;
  EXPECT_EQ(Err, "");
  EXPECT_EQ(Read(P("out")), plain);
}

// Plain data of several pieces: it streams into a file and into a pipe whole. A block
// cut short fails only after pieces have been decoded; then no file appears, nothing
// is left beside it, and nothing reaches the pipe. A pipe that cannot take the bytes
// is a write error.
TEST_F(Tool, StreamsLargeOutputsToFilesAndPipes) {
  const TByteArray plain = Sample(5 << 20);
  Write(P("big"), plain);
  ASSERT_EQ(Run("ruvo compress -q big -o big.packed"), 0) << Err;
  ASSERT_EQ(Run("ruvo decompress big.packed -o big.file"), 0) << Err;
  EXPECT_EQ(Read(P("big.file")), plain);
  EXPECT_NE(Err.find(" plain 5242880\n"), std::string::npos) << Err;
  ASSERT_EQ(Run("ruvo decompress -q big.packed -o - | cat > big.pipe"), 0) << Err;
  EXPECT_EQ(Read(P("big.pipe")), plain);

  const TByteArray block = Read(P("big.packed"));
  Write(P("cut.packed"), TByteArray(block.begin(), block.begin() + block.size() * 3 / 4));
  EXPECT_EQ(Run("ruvo decompress cut.packed -o cut.file"), 1);
  EXPECT_NE(Err.find("runs past the end"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(P("cut.file")));
  EXPECT_EQ(Run("ruvo decompress cut.packed -o - > cut.pipe"), 1);
  EXPECT_EQ(fs::file_size(P("cut.pipe")), 0u);
  for (const auto& entry : fs::directory_iterator(Dir))
    EXPECT_EQ(entry.path().filename().string().find("cut.file."), std::string::npos);

  EXPECT_EQ(Run("ruvo decompress big.packed -o - > /dev/full"), 1);
  EXPECT_NE(Err.find("(standard output): No space left"), std::string::npos) << Err;
}

TEST_F(Tool, BlockAtAnAddressInsideALargerFile) {
  // The seven-byte block of "abababab" at $1388, with more bytes behind it: the
  // decoder fetches one byte past the block, and the rest is not looked at.
  const TByteArray block = {0x20, 0x28, 0xC0, 0x61, 0x62, 0x80, 0x3F};
  const TByteArray abababab = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'};
  TByteArray image(5000 + block.size() + 300, 0x99);
  std::fill(image.begin(), image.begin() + 5000, 0x77);
  std::copy(block.begin(), block.end(), image.begin() + 5000);
  Write(P("image.rom"), image);
  for (const char* address : {"'$1388'", "5000", "0x1388"}) {
    ASSERT_EQ(Run(std::string("ruvo decompress -f -s ") + address + " image.rom -o plain"), 0)
        << Err;
    EXPECT_EQ(Err, "start $00001388 end $0000138F packed 7 plain 8\n");
    EXPECT_EQ(Read(P("plain")), abababab);
  }
  // The same block as the last bytes of a file: the byte behind it counts as 0.
  Write(P("tail.rom"), TByteArray(image.begin(), image.begin() + 5007));
  ASSERT_EQ(Run("ruvo decompress -s 5000 tail.rom -o tail"), 0) << Err;
  EXPECT_EQ(Read(P("tail")).size(), 8u);
}

TEST_F(Tool, RefusesToOverwriteWithoutForce) {
  Write(P("a.bin"), Sample(100));
  Write(P("a.packed"), {1, 2, 3});
  EXPECT_EQ(Run("ruvo compress a.bin"), 1);
  EXPECT_NE(Err.find("a.packed"), std::string::npos) << Err;
  EXPECT_EQ(Read(P("a.packed")), (TByteArray{1, 2, 3}));
  EXPECT_EQ(Run("ruvo compress -f a.bin"), 0) << Err;
  EXPECT_NE(Read(P("a.packed")), (TByteArray{1, 2, 3}));
}

TEST_F(Tool, ErrorsNameTheFileAndLeaveNoOutput) {
  Write(P("zeros.bin"), TByteArray(100, 0));
  Write(P("small.bin"), TByteArray(10, 0xFF));
  struct TCase {
    const char* Line;
    int Code;
    const char* Says;
  } cases[] = {
      {"ruvo decompress missing.bin -o out", 1, "missing.bin: No such file"},
      {"ruvo compress missing.bin -o out", 1, "missing.bin: No such file"},
      {"ruvo decompress -s 12z small.bin -o out", 2, "small.bin: start address '12z' is no number"},
      {"ruvo decompress -s 10 small.bin -o out", 1,
       "small.bin: start address $0000000A lies beyond"},
      {"ruvo decompress zeros.bin -o out", 1,
       "zeros.bin: no well-formed packed block at $00000000"},
      {"ruvo decompress small.bin -o out", 1, "small.bin: no well-formed packed block"},
      {"ruvo compress . -o out", 1, ".: is a folder"},
      {"ruvo", 2, "no command given"},
      {"ruvo compress a b", 2, "more than one input file"},
      {"ruvo decompress -z small.bin", 2, "unknown option -z"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(c.Line), c.Code) << c.Line << "\n" << Err;
    EXPECT_NE(Err.find(c.Says), std::string::npos) << c.Line << "\n" << Err;
    EXPECT_FALSE(fs::exists(P("out"))) << c.Line;
  }
  // Nothing half-written is left beside the output either.
  for (const auto& entry : fs::directory_iterator(Dir))
    EXPECT_EQ(entry.path().filename().string().find("out."), std::string::npos);
}

TEST_F(Tool, HelpAndVersion) {
  EXPECT_EQ(Run("ruvo --help > help.txt"), 0);
  const auto help = Read(P("help.txt"));
  EXPECT_NE(std::string(help.begin(), help.end()).find("ruvo decompress IN [-s ADDR]"),
            std::string::npos);
  EXPECT_EQ(Run("ruvo --version > version.txt"), 0);
  const auto version = Read(P("version.txt"));
  EXPECT_EQ(std::string(version.begin(), version.end()).rfind("ruvo ", 0), 0u);
}

TEST_F(Tool, EmptyInputGivesTheThreeByteBlock) {
  Write(P("empty"), {});
  ASSERT_EQ(Run("ruvo compress empty -o e.packed"), 0) << Err;
  EXPECT_EQ(Read(P("e.packed")), (TByteArray{0xFC, 0x01, 0x00}));
  ASSERT_EQ(Run("ruvo decompress e.packed -o e.plain"), 0) << Err;
  EXPECT_TRUE(fs::exists(P("e.plain")));
  EXPECT_EQ(fs::file_size(P("e.plain")), 0u);
  EXPECT_EQ(Err, "start $00000000 end $00000003 packed 3 plain 0\n");
}

} // namespace
