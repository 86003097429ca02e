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

enum class TCommand {
  None,
  Compress,
  Decompress,
  Scan,
  Extract,
  Verify,
  Info,
  Insert,
  Build,
  Free,
  Help,
  Version
};

struct TArgs {
  TCommand Command = TCommand::None;
  std::string In;  // the input file or image; "-" is standard input
  std::string Out; // empty: the default name; "-" is standard output
  // compress, decompress: every input given, in order (In is the first); each goes to
  // its own default output unless -o or -c names one.
  std::vector<std::string> Inputs;
  bool ToStdout = false;   // compress, decompress -c: every output to standard output
  std::string Label;       // the name a summary line opens with ("NAME: "); empty: none
  std::string HelpFor;     // Help: the command whose usage alone is asked for (empty: all)
  std::string Start = "0"; // decompress, verify, info: the start address as typed
  bool StartGiven = false;
  bool Force = false;       // overwrite existing output files
  bool Quiet = false;       // no summary line, no progress
  bool Optimal = false;     // compress: the smallest block rather than the exact one
  bool Synchronous = false; // compress, decompress: flush the output to the disk
  std::uint64_t MaxPlain = DefaultMaxPlain; // most plain bytes a block may give

  // scan and extract
  std::string From;                // first start address looked at (as typed)
  std::string To;                  // start addresses below this (as typed)
  std::uint64_t MinPlain = 16;     // fewer plain bytes: not listed
  bool All = false;                // also blocks that are not identical
  bool Json = false;               // scan, info: JSON on standard output
  unsigned Jobs = 0;               // threads; 0: one per core
  std::string Dir;                 // extract: the folder for the plain files
  std::vector<std::string> Starts; // extract: the start addresses given (as typed)
  std::string Plain;               // verify: plain bytes to compare instead of the block's own
  std::string Base = "0";          // info: added to the address when looking for pointers
  std::string Manifest; // scan, extract: a manifest (or its folder) whose blocks are re-proved

  // free
  std::optional<std::uint8_t> Byte; // only runs of this byte
  std::uint64_t MinRun = 256;       // the shortest run listed

  // compress
  std::optional<std::uint64_t> MaxSize; // the largest block allowed (exact, else optimal)

  // insert and build: the image is In (build: --image, else the manifest's), the plain
  // file of insert is Plain, the folder of build is Dir.
  bool InPlace = false;  // replace the image, after keeping it as a backup
  bool DryRun = false;   // check and report, write nothing
  std::string Patch;     // also write a patch from the old image to the new (.ips or .bps)
  std::string PatchFrom; // the patch goes from this image (the original) instead
  std::optional<std::uint64_t> Room;
  std::optional<std::uint8_t> Pad; // fills the rest of the room
  std::string MoveTo;              // insert --to: the new address (as typed)
  std::string Pointers;            // insert --pointer: OFFSET:FORMAT[,...] (as typed)
  bool BaseGiven = false;
  std::optional<std::uint8_t> Fill; // insert --to: blanks the old block's room
  bool NoPointers = false;          // insert --to: no pointer is rewritten, and that is meant

  // insert, build: write a room that reaches over another identical block
  bool OverwriteBlocks = false;
};

struct TParseResult {
  TArgs Args;
  std::string Error; // non-empty: a usage error
};

TParseResult ParseArgs(const std::vector<std::string>& argv); // without the program name

// An address: decimal, "$" then hexadecimal, or "0x" then hexadecimal.
std::optional<std::uint64_t> ParseAddress(const std::string& text);

// A size in bytes: decimal digits, optionally followed by K, M or G (times 1024,
// 1024^2, 1024^3; either case), or hexadecimal as an address is written ($2000,
// 0x2000). Nothing else, and nothing that overflows.
std::optional<std::uint64_t> ParseSize(const std::string& text);
// A byte value: as an address is written, at most 255.
std::optional<std::uint8_t> ParseByte(const std::string& text);
// A size as ParseSize reads it, with the largest of G, M, K that divides it ("1G", "1500").
std::string SizeText(std::uint64_t bytes);

// True where a path may also use "\\" between folders and start with a drive ("C:").
#ifdef _WIN32
inline constexpr bool WindowsPaths = true;
#else
inline constexpr bool WindowsPaths = false;
#endif

// IN with its extension replaced by ext; the extension is the part from the last "."
// that comes after the last "/", except a dot that opens the name (".alpha" has none).
// With windowsPaths, "\\" and the ":" of a drive ("C:name") end a folder part too.
std::string ReplaceExtension(const std::string& path, const std::string& ext,
                             bool windowsPaths = WindowsPaths);

// The usage text of the whole tool, and the part of it for one command: its synopsis,
// what it does, and the options that belong to it (an option line whose text opens with
// the commands it is for, "scan, extract: ...", or that the synopsis names).
const char* UsageText();
std::string CommandUsage(const std::string& command);
// The canonical name of a command or its alias ("c" gives "compress"); empty if none.
std::string CommandName(const std::string& word);
// The default output of one input of compress or decompress: IN with .packed for its
// extension, or IN with .unpacked appended (with the start address first when -s names
// one, "IN.00001000.unpacked"); "-" for standard input.
std::string DefaultOutput(TCommand command, const std::string& in, const TArgs& args);
