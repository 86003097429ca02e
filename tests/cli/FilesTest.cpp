// The file layer of `ruvo` in process: bounded reading of files and endless inputs,
// the same-file check, and the one-line form of names in messages.
#include "Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace fs = std::filesystem;

namespace {

class FilesTest : public testing::Test {
protected:
  fs::path Dir;
  void SetUp() override {
    char tmpl[] = "/tmp/ruvo-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string P(const std::string& name) const { return (Dir / name).string(); }
  void Write(const std::string& name, std::size_t size) const {
    std::ofstream(P(name), std::ios::binary) << std::string(size, 'x');
  }
};

TEST_F(FilesTest, ReadingStopsPastTheLimit) {
  Write("1000", 1000);
  Write("1001", 1001);
  TByteArray data;
  std::string error;
  // A regular file exactly at the limit is read; one byte more is too large.
  EXPECT_EQ(ReadWhole(P("1000"), data, 1000, error), TRead::Ok);
  EXPECT_EQ(data.size(), 1000u);
  EXPECT_EQ(ReadWhole(P("1001"), data, 1000, error), TRead::TooLarge);
  EXPECT_TRUE(data.empty());
  // An endless device stops one byte past the limit.
  EXPECT_EQ(ReadWhole("/dev/zero", data, 100000, error), TRead::TooLarge);
  EXPECT_NE(error.find("100000"), std::string::npos) << error;
  EXPECT_EQ(ReadWhole(P("missing"), data, 10, error), TRead::Failed);

  bool cut = false;
  ASSERT_TRUE(ReadFront("/dev/zero", data, 70000, cut, error));
  EXPECT_TRUE(cut);
  EXPECT_EQ(data, TByteArray(70000, 0));
  EXPECT_LE(data.capacity(), 70000u);
  ASSERT_TRUE(ReadFront(P("1000"), data, 1000, cut, error));
  EXPECT_FALSE(cut);
  EXPECT_EQ(data.size(), 1000u);
  ASSERT_TRUE(ReadFront(P("1001"), data, 1000, cut, error));
  EXPECT_TRUE(cut);
  EXPECT_EQ(data.size(), 1000u);
  EXPECT_FALSE(ReadFront(Dir.string(), data, 1000, cut, error));
  EXPECT_EQ(error, "is a folder");
}

TEST_F(FilesTest, SameFileByNameAndByInode) {
  Write("a", 1);
  Write("b", 1);
  ASSERT_EQ(link(P("a").c_str(), P("hard").c_str()), 0);
  fs::create_symlink("a", P("soft"));
  EXPECT_TRUE(SameFile(P("a"), P("a")));
  EXPECT_TRUE(SameFile(P("a"), P("hard")));
  EXPECT_TRUE(SameFile(P("soft"), P("a")));
  EXPECT_TRUE(SameFile(P("a"), Dir.string() + "/./a"));
  EXPECT_TRUE(SameFile("missing", "missing"));
  EXPECT_FALSE(SameFile(P("a"), P("b")));
  EXPECT_FALSE(SameFile(P("a"), P("missing")));
  EXPECT_FALSE(SameFile("-", "-"));
}

TEST(Files, PrintableKeepsMessagesOnOneLine) {
  EXPECT_EQ(Printable("plain name.bin"), "plain name.bin");
  EXPECT_EQ(Printable("a\nb\rc\td"), "a\\nb\\rc\\td");
  EXPECT_EQ(Printable(std::string("x\0y\x1b\x7f", 5)), "x\\x00y\\x1B\\x7F");
  EXPECT_EQ(Printable("caf\xC3\xA9"), "caf\xC3\xA9"); // UTF-8 stays as it is
}

#if defined(__linux__)
// Optimal mode takes a second thread by default only where the process may run on two
// processors or more: its affinity counts, not the machine's processors.
TEST(Files, UsableProcessorsFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all))
    ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
}
#endif

} // namespace
