// A scratch folder and a runner for the `ruvo` program as a process: command lines go
// through the shell with `ruvo` standing for the program under test.
//
// RUVO_TOOL in the environment replaces the program with a command of its own, such as
// "wine build-win/bin/ruvo.exe", so that the same tests run against the Windows build.
#pragma once

#include "../AddressSanitizer.h"
#include "LZSS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

// The command that runs `ruvo`: RUVO_TOOL when set, else the program just built.
inline std::string ToolCommand() {
  const char* tool = std::getenv("RUVO_TOOL");
  return tool != nullptr && *tool != '\0' ? tool : RUVO_BIN;
}

class Tool : public testing::Test {
protected:
  std::filesystem::path Dir;
  std::string Err; // standard error of the last Run

  void SetUp() override {
    char tmpl[] = "/tmp/ruvo-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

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
  static std::string Text(const std::string& path) {
    const TByteArray bytes = Read(path);
    return std::string(bytes.begin(), bytes.end());
  }

  // Runs a shell command line in the scratch folder; returns the exit code and keeps
  // standard error in Err.
  int Run(const std::string& line) {
    std::string cmd = std::regex_replace(line, std::regex(R"(\bruvo\b)"), ToolCommand());
    cmd = "cd '" + Dir.string() + "' && { " + cmd + " ; } 2> '" + P("stderr.txt") + "'";
    const int status = std::system(cmd.c_str());
    Err = Text(P("stderr.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Names in the scratch folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Names left in the scratch folder that look like a temporary or partial file.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const std::string& name : Names())
      if (name.rfind(".ruvo-", 0) == 0 || name.find(".XXXXXX") != std::string::npos)
        left.push_back(name);
    return left;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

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
