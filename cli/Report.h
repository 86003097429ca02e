// How `ruvo` reports: exit codes, one-line errors that name the file, and addresses.
#pragma once

#include "Files.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <new>
#include <ostream>
#include <stdexcept>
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

// One line on err: "ruvo: FILE: WHAT", control characters escaped; returns code.
inline int Fail(std::ostream& err, const std::string& file, const std::string& what, int code) {
  err << "ruvo: " << Printable(file + ": " + what) << "\n";
  return code;
}

// Runs a command; an exhausted memory ends it with one line that names the input.
template <class TBody> int Guarded(const std::string& in, std::ostream& err, TBody body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) { // an array larger than the address space
  }
  return Fail(err, InName(in), "out of memory", ExitData);
}

// An address as "$" and at least eight upper-case hexadecimal digits.
inline std::string Hex8(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "$%08" PRIX64, value);
  return text;
}
