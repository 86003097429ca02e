// Command-line parsing for `ruvo`: turns the argument list into a TArgs, or a usage
// error. No file is touched here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The most plain bytes a decode may produce unless --max-plain says otherwise: a guard
// against a crafted block that expands without end, far above any real block.
inline constexpr std::uint64_t DefaultMaxPlain = std::uint64_t(1) << 30; // 1 GiB

enum class TCommand { None, Compress, Decompress, Help, Version };

struct TArgs {
  TCommand Command = TCommand::None;
  std::string In;          // "-" is standard input
  std::string Out;         // empty: the default name; "-" is standard output
  std::string Start = "0"; // decompress: the start address as typed
  bool Force = false;      // overwrite an existing output
  bool Quiet = false;      // no summary line
  bool Optimal = false;    // compress: the smallest block rather than the exact one
  std::uint64_t MaxPlain = DefaultMaxPlain; // decompress: most plain bytes a block may give
};

struct TParseResult {
  TArgs Args;
  std::string Error; // non-empty: a usage error
};

TParseResult ParseArgs(const std::vector<std::string>& argv); // without the program name

// An address: decimal, "$" then hexadecimal, or "0x" then hexadecimal.
std::optional<std::uint64_t> ParseAddress(const std::string& text);

// A size in bytes: decimal digits, optionally followed by K, M or G (times 1024,
// 1024^2, 1024^3; either case). Nothing else, and nothing that overflows.
std::optional<std::uint64_t> ParseSize(const std::string& text);
// A size as ParseSize reads it, with the largest of G, M, K that divides it ("1G", "1500").
std::string SizeText(std::uint64_t bytes);

// IN with its extension replaced by ext; the extension is the part from the last "."
// that comes after the last "/", except a dot that opens the name (".alpha" has none).
std::string ReplaceExtension(const std::string& path, const std::string& ext);

const char* UsageText();
