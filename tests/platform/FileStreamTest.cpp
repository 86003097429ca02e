// TFileStream against real files in a private temporary folder: whole-buffer reads and
// writes, positions, and the exact messages of every failure.
#include "FileStream.h"
#include "Errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own, in which Put prepares an input and Path names a
// file. The tests then open a TFileStream there and check sizes, positions and contents, or catch
// the specific error class and compare its whole message. Streams are scoped so that they close
// before the folder is removed or a written file is measured.
class FileStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() /
             ("ruvo-fs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run with the same seed and test name would otherwise mix with this
    // test's files.
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string Path(const std::string& name) const { return (Folder / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const {
    // The temporary ofstream closes at the end of the statement, so the bytes are in the file
    // before a test opens it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  fs::path Folder;
};

TEST_F(FileStreamTest, ReadsFromAPositionAndKnowsTheSize) {
  Put("in.bin", "0123456789");
  TFileStream stream(Path("in.bin"), fmOpenRead);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Position(), 0);
  stream.SetPosition(4);
  char buffer[3] = {};
  stream.ReadBuffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  EXPECT_EQ(stream.Position(), 7);
  stream.SetPosition(20); // behind the end is a position, not yet an error
  // The difference has to be signed: 10 - 20 gives -10.
  EXPECT_EQ(stream.Size() - stream.Position(), -10);
}

TEST_F(FileStreamTest, AShortReadIsAnError) {
  Put("in.bin", "abc");
  TFileStream stream(Path("in.bin"), fmOpenRead);
  char buffer[4];
  try {
    stream.ReadBuffer(buffer, 4);
    // Reached when nothing was thrown; an error of another class escapes the catch and fails the
    // test as well.
    ADD_FAILURE() << "short read accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  EXPECT_THROW(stream.SetPosition(-1), EStreamError);
}

TEST_F(FileStreamTest, CreateEmptiesAnExistingFileAndWritesExactly) {
  Put("out.bin", "old contents that are longer");
  {
    TFileStream stream(Path("out.bin"), fmCreate);
    stream.WriteBuffer("new", 3);
    stream.WriteBuffer("", 0);
  }
  // The 28 old bytes are gone and the write of zero bytes added none, which leaves the 3 of "new".
  // The stream was closed by its inner scope first.
  EXPECT_EQ(fs::file_size(Path("out.bin")), 3u);
}

TEST_F(FileStreamTest, OpenAndCreateFailuresNameTheFileAndTheReason) {
  const std::string missing = Path("missing.bin");
  try {
    TFileStream stream(missing, fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    // The refusal must come from the constructor: on POSIX systems a plain read-only open of a
    // folder succeeds.
    TFileStream stream(Folder.string(), fmOpenRead);
    ADD_FAILURE() << "opened a folder";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + Folder.string() + "\". Is a directory");
  }
  const std::string nowhere = Path("no/such/folder.bin");
  try {
    TFileStream stream(nowhere, fmCreate);
    ADD_FAILURE() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + nowhere + "\". No such file or directory");
  }
}

// On Linux /dev/full opens normally and fails writes for lack of space. The error has to come out
// of WriteBuffer itself, not wait for the stream to close.
TEST_F(FileStreamTest, AFailedWriteIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TFileStream stream("/dev/full", fmCreate);
  try {
    stream.WriteBuffer("x", 1);
    ADD_FAILURE() << "write to a full device accepted";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

} // namespace
