// The block browser's short list of images opened lately, newest first, kept in a text
// file of one name a line: RUVO_BLOCKS_RECENT when set, else ruvo-blocks/recent.txt in the
// user's settings folder (XDG_CONFIG_HOME, ~/.config, or APPDATA on Windows). A list that
// cannot be read is empty; one that cannot be written is kept for this run only.
#pragma once

#include <string>
#include <vector>

class TRecentFiles {
public:
  static constexpr std::size_t Most = 5;
  // Reads the list from its file.
  TRecentFiles();
  explicit TRecentFiles(std::string file);
  const std::vector<std::string>& Names() const { return List; }
  // Puts name first (once), keeps the Most newest and writes the file.
  void Add(std::string name);
  static std::string DefaultFile();

private:
  std::string File;
  std::vector<std::string> List;
};
