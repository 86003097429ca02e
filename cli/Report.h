// How `ruvo` reports: exit codes, one-line errors that name the file, and addresses.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

constexpr int ExitData = 1;    // a data or file error
constexpr int ExitUsage = 2;   // a usage error
constexpr int ExitDiffers = 3; // verify: the block differs

inline std::string InName(const std::string& path) {
  return path == "-" ? "(standard input)" : path;
}
inline std::string OutName(const std::string& path) {
  return path == "-" ? "(standard output)" : path;
}

// One line on err: "ruvo: FILE: WHAT"; returns code.
inline int Fail(std::ostream& err, const std::string& file, const std::string& what, int code) {
  err << "ruvo: " << file << ": " << what << "\n";
  return code;
}

// An address as "$" and at least eight upper-case hexadecimal digits.
inline std::string Hex8(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "$%08" PRIX64, value);
  return text;
}
