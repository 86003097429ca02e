// The `ruvo` program itself, run as a process on files in a scratch folder: round trips
// through files and pipes, a block inside a larger file, overwriting, and errors; what
// it writes through and what it refuses to replace; signals, memory limits and inputs
// that do not end.
#include "ToolFixture.h"

#include "Inputs.h"
#include "LZSS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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

// Several inputs in one call, as gzip takes them: each to its default name, summaries
// that name each file, a failure that stops only its own file and sets the exit code.
TEST_F(Tool, SeveralInputs) {
  const TByteArray a = Sample(3000), b = Sample(500);
  Write(P("a.bin"), a);
  Write(P("b.bin"), b);
  Write(P("c"), {});
  ASSERT_EQ(Run("ruvo compress a.bin b.bin c"), 0) << Err;
  EXPECT_NE(Err.find("a.bin: plain 3000 packed "), std::string::npos) << Err;
  EXPECT_NE(Err.find("\nc: plain 0 packed 3\n"), std::string::npos) << Err;
  const TByteArray block = Read(P("a.packed"));
  ASSERT_FALSE(block.empty());
  EXPECT_FALSE(Read(P("b.packed")).empty());

  // One broken block, one missing file, one whose output exists: each fails alone.
  Write(P("broken.packed"), TByteArray(block.begin(), block.begin() + 40));
  Write(P("b.packed.unpacked"), {9});
  EXPECT_EQ(Run("ruvo decompress broken.packed missing.packed a.packed b.packed"), 1);
  EXPECT_NE(Err.find("ruvo: broken.packed: no well-formed packed block"), std::string::npos) << Err;
  EXPECT_NE(Err.find("ruvo: missing.packed: No such file"), std::string::npos) << Err;
  EXPECT_NE(Err.find("a.packed: start $00000000 end "), std::string::npos) << Err;
  EXPECT_NE(Err.find("ruvo: b.packed.unpacked: already exists"), std::string::npos) << Err;
  EXPECT_EQ(Read(P("a.packed.unpacked")), a);
  EXPECT_EQ(Read(P("b.packed.unpacked")), TByteArray{9});
  EXPECT_FALSE(fs::exists(P("broken.packed.unpacked")));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // -c: every output to standard output, one after the other.
  ASSERT_EQ(Run("ruvo decompress -q -c a.packed b.packed > both"), 0) << Err;
  TByteArray both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(Read(P("both")), both);
  ASSERT_EQ(Run("ruvo compress --stdout -q a.bin > a.out"), 0) << Err;
  EXPECT_EQ(Read(P("a.out")), block);
  EXPECT_FALSE(fs::exists(P("a.out.packed")));

  // Two blocks of one file at two addresses do not collide.
  TByteArray image(16, 0xFF);
  image.insert(image.end(), block.begin(), block.end());
  Write(P("image"), image);
  ASSERT_EQ(Run("ruvo decompress -q -s 16 image && ruvo decompress -q -s '$10' image -f"), 0)
      << Err;
  EXPECT_EQ(Read(P("image.00000010.unpacked")), a);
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

TEST_F(Tool, StreamsTakeABlockLargerThanItsMemoryBoundOnlyWhenItIsWhole) {
  // 280 MB of plain bytes: past what decompress decodes in memory before a stream gets
  // any, so it checks the block first. Cut short, the block gives the stream nothing.
  Write(P("long"), Inputs::LongRun(1100000));
  ASSERT_EQ(Run("ruvo decompress -q long -o - | wc -c > count"), 0) << Err;
  EXPECT_EQ(Text(P("count")), "280500001\n");
  // The same block through a pipe, read as the decode goes.
  ASSERT_EQ(Run("cat long | ruvo decompress -q - -o - | wc -c > count"), 0) << Err;
  EXPECT_EQ(Text(P("count")), "280500001\n");
  TByteArray cut = Read(P("long"));
  cut.resize(cut.size() - 100);
  Write(P("cut"), cut);
  EXPECT_EQ(Run("ruvo decompress -q cut -o - | wc -c > count"), 0);
  EXPECT_NE(Err.find("runs past the end"), std::string::npos) << Err;
  EXPECT_EQ(Text(P("count")), "0\n");
}

TEST_F(Tool, OnlySynchronousOutputsAreFlushedToTheDisk) {
  if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here";
  Write(P("a.bin"), Sample(100000));
  // The file before its move into place, then the folder after it; or neither.
  std::string trace = "strace -f -e trace=fsync,fdatasync,sync_file_range -o calls ";
#ifdef RUVO_ASAN
  // The leak check of a sanitizer's process cannot run under a tracer.
  trace = "ASAN_OPTIONS=detect_leaks=0 " + trace;
#endif
  for (const char* command : {"compress -q a.bin -o a.packed", "decompress -q a.packed -o a.out"}) {
    ASSERT_EQ(Run(trace + "ruvo " + command + " -f"), 0) << Err;
    EXPECT_EQ(Text(P("calls")).find("sync"), std::string::npos) << command << Text(P("calls"));
    ASSERT_EQ(Run(trace + "ruvo " + command + " -f --synchronous"), 0) << Err;
    const std::string calls = Text(P("calls"));
    const std::regex fsync("fsync\\(\\d+\\) += 0");
    EXPECT_EQ(std::distance(std::sregex_iterator(calls.begin(), calls.end(), fsync),
                            std::sregex_iterator()),
              2)
        << command << "\n"
        << calls;
  }
  EXPECT_EQ(Read(P("a.out")), Sample(100000));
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

TEST_F(Tool, AFileIsReadFromTheStartAddressOnAsFarAsTheBlockGoes) {
  if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here";
  // A block of 1.2 MiB (random bytes pack to more than they are), several reads long, at
  // an odd address behind 3 MiB, with 20 MiB behind it.
  TByteArray plain(1 << 20);
  std::mt19937 random(7);
  for (std::uint8_t& b : plain)
    b = static_cast<std::uint8_t>(random());
  Write(P("a.bin"), plain);
  ASSERT_EQ(Run("ruvo compress -q a.bin -o a.packed"), 0) << Err;
  const TByteArray block = Read(P("a.packed"));
  constexpr std::size_t Start = (3 << 20) + 12345;
  TByteArray image(Start, 0x77);
  image.insert(image.end(), block.begin(), block.end());
  image.resize(image.size() + (20 << 20), 0x99);
  Write(P("image.rom"), image);
  std::string trace = "strace -e trace=pread64 -o calls ";
#ifdef RUVO_ASAN
  trace = "ASAN_OPTIONS=detect_leaks=0 " + trace;
#endif
  ASSERT_EQ(Run(trace + "ruvo decompress -q -f -s " + std::to_string(Start) + " image.rom -o back"),
            0)
      << Err;
  EXPECT_EQ(Read(P("back")), plain);
  // Reads of the file's descriptor: "pread64(3, "..."..., SIZE, OFFSET) = GOT".
  const std::string calls = Text(P("calls"));
  const std::regex read(R"(pread64\(\d+, .*, (\d+), (\d+)\) += (\d+))");
  std::uint64_t from = UINT64_MAX, to = 0;
  for (auto it = std::sregex_iterator(calls.begin(), calls.end(), read);
       it != std::sregex_iterator(); ++it) {
    const std::uint64_t size = std::stoull((*it)[1]), offset = std::stoull((*it)[2]),
                        got = std::stoull((*it)[3]);
    if (size < 4096) continue; // the loader's reads of the libraries' headers
    from = std::min(from, offset);
    to = std::max(to, offset + got);
  }
  ASSERT_NE(from, UINT64_MAX) << calls;
  EXPECT_EQ(from, Start & ~std::uint64_t{4095}) << calls;
  EXPECT_GE(to, Start + block.size()) << calls;
  EXPECT_LE(to, Start + block.size() + (8 << 20)) << calls;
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
      {"ruvo verify -s 0 a b c", 2, "more than one input file"},
      {"ruvo compress small.bin zeros.bin -o out", 2, "-o names one output"},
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
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(Tool, HelpAndVersion) {
  EXPECT_EQ(Run("ruvo --help > help.txt"), 0);
  const auto help = Read(P("help.txt"));
  EXPECT_NE(std::string(help.begin(), help.end()).find("ruvo decompress IN... [-s ADDR]"),
            std::string::npos);
  ASSERT_EQ(Run("ruvo scan --help > scan.txt"), 0);
  const std::string scan = Text(P("scan.txt"));
  EXPECT_EQ(scan.rfind("usage: ruvo scan IMAGE", 0), 0u) << scan;
  EXPECT_EQ(scan.find("ruvo compress"), std::string::npos) << scan;
  EXPECT_EQ(scan.find("--optimal"), std::string::npos) << scan;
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

TEST_F(Tool, WritesThroughDevicesAndFifos) {
  Write(P("a.bin"), Sample(3000));
  ASSERT_EQ(Run("ruvo compress -q a.bin -o a.packed"), 0) << Err;
  const TByteArray block = Read(P("a.packed"));

  // The null device: a node of its own in the scratch folder where we may make one (as
  // root, where a tool that replaced it would replace the system's), else /dev/null.
  // (Names relative to the scratch folder: `ruvo` in its path would be taken for the tool.)
  const bool own = mknod(P("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const std::string null = own ? "null" : "/dev/null";
  EXPECT_EQ(Run("ruvo compress -q a.bin -o " + null), 1); // no -f: left alone
  EXPECT_NE(Err.find(null + ": already exists"), std::string::npos) << Err;
  ASSERT_EQ(Run("ruvo compress -q a.bin -o " + null + " -f"), 0) << Err;
  EXPECT_TRUE(fs::is_character_file(own ? P("null") : null));
  EXPECT_EQ(Read(own ? P("null") : null), TByteArray{});
  // Decompress streams into it as into a file, named or as standard output, and a broken
  // block still fails there.
  Write(P("cut.packed"), TByteArray(block.begin(), block.begin() + block.size() / 2));
  for (const std::string& to : {"-o " + null + " -f", "-c > " + null}) {
    ASSERT_EQ(Run("ruvo decompress a.packed " + to), 0) << to << Err;
    EXPECT_NE(Err.find(" packed " + std::to_string(block.size()) + " plain 3000\n"),
              std::string::npos)
        << to << Err;
    EXPECT_EQ(Run("ruvo decompress -q cut.packed " + to), 1) << to;
    EXPECT_NE(Err.find("cut.packed: no well-formed packed block at $00000000: the packed block "
                       "runs past the end"),
              std::string::npos)
        << to << Err;
  }
  EXPECT_EQ(Read(own ? P("null") : null), TByteArray{});

  // A FIFO keeps its reader, which gets the block.
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  ASSERT_EQ(Run("timeout 20 cat fifo > got & ruvo compress -q a.bin -o fifo -f; wait"), 0) << Err;
  EXPECT_TRUE(fs::is_fifo(P("fifo")));
  EXPECT_EQ(Read(P("got")), block);
  ASSERT_EQ(Run("timeout 20 cat fifo > got2 & ruvo decompress -q a.packed -o fifo -f; wait"), 0)
      << Err;
  EXPECT_EQ(Read(P("got2")), Sample(3000));

  // A symlink to /dev/stdout, with standard output a pipe: written into the pipe.
  fs::create_symlink("/dev/stdout", P("to-stdout"));
  ASSERT_EQ(Run("ruvo compress -q a.bin -o to-stdout -f | cat > piped"), 0) << Err;
  EXPECT_TRUE(fs::is_symlink(P("to-stdout")));
  EXPECT_EQ(Read(P("piped")), block);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(Tool, SymlinksAreFollowedAndKept) {
  Write(P("a.bin"), Sample(3000));
  ASSERT_EQ(Run("ruvo compress -q a.bin -o a.packed"), 0) << Err;
  const TByteArray block = Read(P("a.packed"));
  fs::create_directory(P("sub"));
  Write(P("sub/target"), {1, 2, 3});
  ASSERT_EQ(chmod(P("sub/target").c_str(), 0600), 0);
  fs::create_symlink("sub/target", P("link"));   // relative, into a folder
  fs::create_symlink("link", P("link-to-link")); // a chain
  fs::create_symlink("sub/new", P("dangling"));  // to a file not there yet

  for (const char* name : {"link", "link-to-link"}) {
    Write(P("sub/target"), {1, 2, 3});
    ASSERT_EQ(Run(std::string("ruvo compress -q a.bin -f -o ") + name), 0) << name << Err;
    EXPECT_TRUE(fs::is_symlink(P(name)));
    EXPECT_EQ(Read(P("sub/target")), block) << name;
    EXPECT_EQ(Mode(P("sub/target")), 0600u);
  }
  EXPECT_EQ(Run("ruvo compress -q a.bin -o dangling"), 1); // no -f: the link is there
  ASSERT_EQ(Run("ruvo compress -q a.bin -o dangling -f"), 0) << Err;
  EXPECT_TRUE(fs::is_symlink(P("dangling")));
  EXPECT_EQ(Read(P("sub/new")), block);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(fs::directory_iterator(P("sub"))->path().filename().string().rfind(".ruvo-", 0),
            std::string::npos);
}

TEST_F(Tool, ForceKeepsPermissionBits) {
  Write(P("a.bin"), Sample(500));
  for (const unsigned mode : {0600u, 0640u, 0444u}) {
    Write(P("out"), {1});
    ASSERT_EQ(chmod(P("out").c_str(), mode), 0);
    ASSERT_EQ(Run("ruvo compress -q a.bin -o out -f"), 0) << Err;
    EXPECT_EQ(Mode(P("out")), mode);
    EXPECT_NE(Read(P("out")), TByteArray{1});
    fs::remove(P("out"));
  }
}

TEST_F(Tool, RefusesToWriteOverItsInput) {
  const TByteArray plain = Sample(2000);
  Write(P("x.packed"), plain);
  Write(P("a.bin"), plain);
  ASSERT_EQ(link(P("a.bin").c_str(), P("hard").c_str()), 0);
  fs::create_symlink("a.bin", P("soft"));
  const char* lines[] = {
      "ruvo compress x.packed -f",         // the default output is the input's name
      "ruvo compress a.bin -o a.bin -f",   // the same name
      "ruvo compress a.bin -o ./a.bin -f", // another spelling
      "ruvo compress a.bin -o hard -f",    // a hard link
      "ruvo compress a.bin -o soft -f",    // a symlink to it
      "ruvo decompress hard -o a.bin -f",  // decompress alike
      "ruvo decompress a.bin -o a.bin",    // without -f as well
  };
  for (const char* line : lines) {
    EXPECT_EQ(Run(line), 1) << line;
    EXPECT_NE(Err.find("is the input file itself"), std::string::npos) << line << "\n" << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    EXPECT_EQ(Read(P("a.bin")), plain) << line;
    EXPECT_EQ(Read(P("x.packed")), plain) << line;
  }
  EXPECT_TRUE(fs::is_symlink(P("soft")));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(Tool, HiddenFilesAndLongNames) {
  const TByteArray plain = Sample(1000);
  Write(P(".alpha"), plain);
  Write(P(".beta"), plain);
  ASSERT_EQ(Run("ruvo compress -q .alpha && ruvo compress -q .beta"), 0) << Err;
  EXPECT_TRUE(fs::exists(P(".alpha.packed")));
  EXPECT_TRUE(fs::exists(P(".beta.packed")));
  EXPECT_FALSE(fs::exists(P(".packed")));

  // The longest name a folder takes: new, then replaced, then decoded to another.
  const std::string longName(255, 'n'), otherName(254, 'o');
  ASSERT_EQ(Run("ruvo compress -q .alpha -o " + longName), 0) << Err;
  ASSERT_EQ(Run("ruvo compress -q .alpha -f -o " + longName), 0) << Err;
  ASSERT_EQ(Run("ruvo decompress -q " + longName + " -o " + otherName + "x"), 0) << Err;
  EXPECT_EQ(Read(P(otherName + "x")), plain);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(Tool, SignalsLeaveNoTemporaryFile) {
  // A block of 64 MiB of plain bytes, so that the output takes a while to write; the
  // signal comes once the temporary file has appeared.
  Write(P("block"), Inputs::LongRun(263000));
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      Write(P("out"), {7, 7, 7});
      std::string bin = RUVO_BIN, in = P("block"), out = P("out");
      std::vector<char*> argv = {bin.data(),
                                 const_cast<char*>("decompress"),
                                 const_cast<char*>("-q"),
                                 const_cast<char*>("-f"),
                                 in.data(),
                                 const_cast<char*>("-o"),
                                 out.data(),
                                 nullptr};
      posix_spawnattr_t attr;
      posix_spawnattr_init(&attr);
      sigset_t defaults;
      sigemptyset(&defaults);
      for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, s);
      posix_spawnattr_setsigdefault(&attr, &defaults);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
      pid_t pid = 0;
      ASSERT_EQ(posix_spawn(&pid, bin.c_str(), nullptr, &attr, argv.data(), environ), 0);
      posix_spawnattr_destroy(&attr);

      int status = 0;
      for (;;) {
        const auto names = Names();
        if (std::any_of(names.begin(), names.end(),
                        [](const std::string& n) { return n.rfind(".ruvo-", 0) == 0; })) {
          kill(pid, sig);
          caught = true;
          break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break; // finished before the signal
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      if (!caught) continue;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
      EXPECT_EQ(Names(), (std::vector<std::string>{"block", "out"})) << sig;
      EXPECT_EQ(Read(P("out")), (TByteArray{7, 7, 7})) << sig;
    }
    EXPECT_TRUE(caught) << "the output was always written before the signal " << sig;
  }
}

TEST_F(Tool, OutOfMemoryIsOneLineAndWritesNothing) {
#ifdef RUVO_ASAN
  GTEST_SKIP() << "a sanitizer's process does not run under ulimit -v";
#endif
  // 96 MiB of input (a sparse file) and its 108 MiB packed room pass 195 MiB.
  std::ofstream(P("big")).close();
  fs::resize_file(P("big"), 96u << 20);
  EXPECT_EQ(Run("(ulimit -v 200000; ruvo compress big -o out)"), 1);
  EXPECT_EQ(Err, "ruvo: big: out of memory\n");
  EXPECT_FALSE(fs::exists(P("out")));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // A block that decodes to 255 MiB: decompress streams it in the same memory.
  Write(P("bomb"), Inputs::LongRun(1000000));
  EXPECT_EQ(Run("(ulimit -v 200000; ruvo decompress -q --max-plain 1G bomb -o - | wc -c > count)"),
            0)
      << Err;
  EXPECT_EQ(Text(P("count")), "255000001\n");
}

TEST_F(Tool, InputsBeyondWhatACommandTakes) {
  // Endless: decompress reads no more than the largest block of --max-plain can take.
  EXPECT_EQ(Run("ruvo decompress /dev/zero --max-plain 1M -o out"), 1);
  EXPECT_EQ(Err, "ruvo: /dev/zero: no well-formed packed block at $00000000: a back-reference "
                 "points before the start of the plain data\n");
  // Too large to compress: a sparse file is refused before it is read.
  std::ofstream(P("huge")).close();
  fs::resize_file(P("huge"), std::uintmax_t(2) << 30);
  EXPECT_EQ(Run("ruvo compress huge -o out"), 1);
  EXPECT_EQ(Err, "ruvo: huge: too large to compress (more than 1.8 GiB)\n");
  EXPECT_FALSE(fs::exists(P("out")));
}

TEST_F(Tool, PipesAreReadOnlyAsFarAsTheBlockNeeds) {
  const TByteArray plain = Sample(300000);
  Write(P("a.bin"), plain);
  ASSERT_EQ(Run("ruvo compress -q a.bin -o a.packed"), 0) << Err;
  // The block, then 4 MiB more on the same pipe: decompress takes the block and at most
  // a read beyond it (1 MiB), and leaves the rest to the next reader.
  ASSERT_EQ(Run("(cat a.packed; head -c 4194304 /dev/zero) | "
                "{ ruvo decompress -q - -o back && wc -c > rest; }"),
            0)
      << Err;
  EXPECT_EQ(Read(P("back")), plain);
  EXPECT_GE(std::stoll(Text(P("rest"))), 3 << 20);
  // A FIFO whose writer never ends, to a file and to a pipe.
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  for (const char* out : {"-o back2", "-o - | cat > back2"}) {
    ASSERT_EQ(Run(std::string("(cat a.packed /dev/zero > fifo 2> /dev/null &); timeout 30 ruvo "
                              "decompress -q -f fifo ") +
                  out),
              0)
        << out << "\n"
        << Err;
    EXPECT_EQ(Read(P("back2")), plain) << out;
  }
}

TEST_F(Tool, MaxPlainBoundsTheDecode) {
  // A block of 10201 plain bytes between junk, and a block of literals (the most block
  // bytes per plain byte) followed by more junk than the bound lets decompress read.
  const TByteArray run = Inputs::LongRun(40);
  TByteArray image(5000 + run.size() + 50000, 0xAA);
  std::fill(image.begin(), image.begin() + 5000, 0x55);
  std::copy(run.begin(), run.end(), image.begin() + 5000);
  Write(P("image"), image);
  ASSERT_EQ(Run("ruvo decompress -q -s 5000 --max-plain 10201 image -o out"), 0) << Err;
  EXPECT_EQ(Read(P("out")), TByteArray(10201, 0));
  EXPECT_EQ(Run("ruvo decompress -q -s 5000 --max-plain 10200 image -o out2"), 1);
  EXPECT_EQ(Err, "ruvo: image: the block at $00001388 decodes to more than 10200 bytes, the bound "
                 "set by --max-plain (default 1G)\n");
  EXPECT_EQ(Run("ruvo decompress -q -s 5000 --max-plain 8K image -o out2"), 1);
  EXPECT_NE(Err.find("more than 8192 bytes (8K)"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(P("out2")));

  const TByteArray plain = Inputs::Random(3000, 9);
  TByteArray block(MaxPackedSize(plain.size()));
  block.resize(static_cast<std::size_t>(TLZ().Compress(plain, block, 3000)));
  ASSERT_GT(block.size(), plain.size());
  block.resize(block.size() + 20000, 0xAA);
  Write(P("literals"), block);
  ASSERT_EQ(Run("ruvo decompress -q --max-plain 3000 literals -o back"), 0) << Err;
  EXPECT_EQ(Read(P("back")), plain);
}

TEST_F(Tool, ControlCharactersStayOnOneLine) {
  Write(P("small.bin"), TByteArray(10, 0xFF));
  EXPECT_EQ(Run("ruvo compress \"$(printf 'bad\\nname')\" -o out"), 1);
  EXPECT_EQ(Err, "ruvo: bad\\nname: No such file or directory\n");
  EXPECT_EQ(Run("ruvo decompress -s \"$(printf '1\\n2')\" small.bin -o out"), 2);
  EXPECT_EQ(Err, "ruvo: small.bin: start address '1\\n2' is no number\n");
  EXPECT_EQ(Run("ruvo compress -q small.bin -o \"$(printf 'o\\tut\\r')\" && "
                "ruvo compress -q small.bin -o \"$(printf 'o\\tut\\r')\""),
            1);
  EXPECT_EQ(Err, "ruvo: o\\tut\\r: already exists (use -f to overwrite)\n");
}

} // namespace
