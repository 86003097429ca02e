// The list of images opened lately (see Recent.h).
#include "Recent.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

std::string TRecentFiles::DefaultFile() {
  if (const char* file = std::getenv("RUVO_BLOCKS_RECENT"); file != nullptr && *file != '\0')
    return file;
  std::filesystem::path folder;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
    folder = xdg;
  else if (const char* appData = std::getenv("APPDATA"); appData != nullptr && *appData != '\0')
    folder = appData;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    folder = std::filesystem::path(home) / ".config";
  else
    return {};
  return (folder / "ruvo-blocks" / "recent.txt").string();
}

TRecentFiles::TRecentFiles() : TRecentFiles(DefaultFile()) {}

TRecentFiles::TRecentFiles(std::string file) : File(std::move(file)) {
  if (File.empty()) return;
  std::ifstream in(File);
  for (std::string line; List.size() < Most && std::getline(in, line);)
    if (!line.empty()) List.push_back(line);
}

// The name is taken by value: a caller may pass one of the list's own names, which the
// erase and insert below move.
void TRecentFiles::Add(std::string name) {
  List.erase(std::remove(List.begin(), List.end(), name), List.end());
  List.insert(List.begin(), std::move(name));
  if (List.size() > Most) List.resize(Most);
  if (File.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(File).parent_path(), error);
  std::ofstream out(File, std::ios::trunc);
  for (const std::string& n : List)
    out << n << "\n";
}
