// Command-line parsing for `ruvo`: turns the argument list into a TArgs, or a usage
// error. No file is touched here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TCommand { None, Compress, Decompress, Help, Version };

struct TArgs {
  TCommand Command = TCommand::None;
  std::string In;          // "-" is standard input
  std::string Out;         // empty: the default name; "-" is standard output
  std::string Start = "0"; // decompress: the start address as typed
  bool Force = false;      // overwrite an existing output
  bool Quiet = false;      // no summary line
  bool Optimal = false;    // compress: the smallest block rather than the exact one
};

struct TParseResult {
  TArgs Args;
  std::string Error; // non-empty: a usage error
};

TParseResult ParseArgs(const std::vector<std::string>& argv); // without the program name

// An address: decimal, "$" then hexadecimal, or "0x" then hexadecimal.
std::optional<std::uint64_t> ParseAddress(const std::string& text);

// IN with its extension replaced by ext; the extension is the part from the last "."
// that comes after the last "/".
std::string ReplaceExtension(const std::string& path, const std::string& ext);

const char* UsageText();
