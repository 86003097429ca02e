// Backup names: the first free one, from a given set of taken names and on a real folder.
#include "Backup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

TEST(Backup, FirstFreeName) {
  struct TCase {
    std::set<std::string> Taken;
    std::string Expected;
  };
  const TCase table[] = {
      {{}, "dir/game.sfc.bak"},
      {{"dir/game.sfc.bak"}, "dir/game.sfc.bak.1"},
      {{"dir/game.sfc.bak", "dir/game.sfc.bak.1", "dir/game.sfc.bak.2"}, "dir/game.sfc.bak.3"},
      {{"dir/game.sfc.bak", "dir/game.sfc.bak.2"}, "dir/game.sfc.bak.1"},
      {{"dir/game.sfc.bak.1"}, "dir/game.sfc.bak"},
  };
  for (const TCase& c : table) {
    const fs::path name = BackupPath("dir/game.sfc", [&](const fs::path& path) {
      return c.Taken.count(path.generic_string()) > 0;
    });
    EXPECT_EQ(name.generic_string(), c.Expected);
  }
}

TEST(Backup, OnTheFileSystem) {
  const fs::path dir = fs::path(::testing::TempDir()) / "ruvo_backup_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path image = dir / "game.bin";
  std::ofstream(image) << "x";
  EXPECT_EQ(BackupPath(image), dir / "game.bin.bak");

  std::ofstream(dir / "game.bin.bak") << "old";
  fs::create_directory(dir / "game.bin.bak.1");                // a folder is taken too
  fs::create_symlink(dir / "nowhere", dir / "game.bin.bak.2"); // and a dangling link
  EXPECT_EQ(BackupPath(image), dir / "game.bin.bak.3");
  fs::remove_all(dir);
}

} // namespace
