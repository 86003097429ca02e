// How `ruvo` reports: exit codes, one-line errors that name the file, and addresses.
#pragma once

#include "Args.h"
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

// The largest image the block commands take: addresses are shown in eight hexadecimal
// digits, and an endless input (a pipe, /dev/zero) stops here.
constexpr std::uint64_t MaxImageSize = std::uint64_t(1) << 32;
// The largest plain file: its block's length must fit a signed 32-bit count.
constexpr std::uint64_t MaxPlainFile = 0x70000000;

// Reports how reading path of at most `limit` bytes went: true when it was read, else
// false after reporting (code set).
inline bool ReadReported(TRead read, const std::string& path, std::uint64_t limit,
                         const std::string& why, std::ostream& err, int& code) {
  switch (read) {
  case TRead::Ok:
    return true;
  case TRead::TooLarge:
    code = Fail(err, InName(path), "too large (more than " + std::to_string(limit) + " bytes)",
                ExitData);
    return false;
  case TRead::Failed:
    break;
  }
  code = Fail(err, InName(path), why, ExitData);
  return false;
}

// Reads a whole input of at most `limit` bytes; false after reporting (code set).
inline bool ReadInput(const std::string& path, TByteArray& data, std::uint64_t limit,
                      std::ostream& err, int& code) {
  std::string why;
  const TRead read = ReadWhole(path, data, limit, why);
  return ReadReported(read, path, limit, why, err, code);
}

// The folder part of path with its separator ("" for a bare name).
inline std::string FolderPart(const std::string& path) {
  const std::size_t cut = path.find_last_of(WindowsPaths ? "/\\:" : "/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// dir/name, without doubling a separator at the end of dir.
inline std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return "/" + name;
  const char last = dir.back();
  const bool separated = last == '/' || (WindowsPaths && (last == '\\' || last == ':'));
  return separated ? dir + name : dir + "/" + name;
}
