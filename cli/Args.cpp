// Argument parsing for `ruvo`, on CLI11: one subcommand per command, its options bound
// to the fields of one TArgs. -q and -f belong to the tool as a whole and may stand
// before or after the command; every other option stands after its command, before or
// after the file names. "--" ends the options, and a lone "-" is a file name
// (standard input or output). Values that need the file to make sense (addresses) are
// kept as typed and read by the command; sizes and counts are read here.
//
// CLI11's own help and messages are not used: --help anywhere prints our usage text,
// and parse errors become our one-line messages.
#include "Args.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <tuple>

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the whole string as one number in base 10 or 16, without sign, prefix or blanks. Nothing
// comes back for an empty text, a digit foreign to the base, or a value over 64 bits. Twenty
// characters are enough for the largest decimal value, 18446744073709551615; longer texts are
// refused even when they only have leading zeros.
std::optional<std::uint64_t> ParseDigits(const std::string& s, unsigned base) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && IsHex(c))
      digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    else
      return std::nullopt;
    // Tested before the multiplication, since an unsigned overflow would wrap silently. The
    // division rounds down, so value passes exactly when value * base + digit still fits.
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// One row of the command table: the full name, the short form and the value the rest of the
// program works with. A command without a short form has an empty Alias, not a null one, because
// the searches look at Alias[0].
struct TCommandName {
  const char* Name;
  const char* Alias;
  TCommand Command;
};
// Searched by both CommandName and ParseArgs. A new command needs a row here and its options in
// the switch of ParseArgs. Help and Version have no row, as they are asked for by options and not
// by a command word.
constexpr TCommandName Commands[] = {
    {"compress", "c", TCommand::Compress}, {"decompress", "d", TCommand::Decompress},
    {"scan", "", TCommand::Scan},          {"extract", "", TCommand::Extract},
    {"verify", "", TCommand::Verify},      {"info", "", TCommand::Info},
    {"insert", "", TCommand::Insert},      {"build", "", TCommand::Build},
    {"free", "", TCommand::Free},
};

// Options whose value is a size, read after CLI11 has placed the text.
struct TSizeOption {
  const char* Name;
  std::string Text;
  std::uint64_t* Value;
};

// The options of insert and build that go together or exclude each other; the error, or
// nothing when they make sense.
std::string CheckWriteOptions(TCommand command, TArgs& a, const std::string& room,
                              const std::string& pad, const std::string& fill,
                              const std::vector<std::string>& pointers,
                              const CLI::Option* baseOption) {
  // Only insert and build come here, so everything that is not Insert is named build in the
  // messages.
  const std::string name = command == TCommand::Insert ? "insert" : "build";
  if (!a.Out.empty() && a.InPlace) return "-o and --in-place exclude each other";
  // A dry run writes nothing, so it is the one case that may go without a destination.
  if (a.Out.empty() && !a.InPlace && !a.DryRun)
    return name + " needs -o OUT or --in-place (or --dry-run)";
  if (a.Out == "-") return name + " writes a file, not standard output";
  // In-place writing replaces the image file itself, and standard input has no file to replace.
  // For build, In holds the value of --image and may be empty here.
  if (a.InPlace && a.In == "-") return "--in-place needs an image file, not standard input";
  if (!a.PatchFrom.empty() && a.Patch.empty()) return "--patch-from belongs to --patch FILE";
  if (!pad.empty()) {
    // Pad is an optional, so the test below asks whether the text was a byte at all: "--pad 0" is
    // accepted and holds 0.
    a.Pad = ParseByte(pad);
    if (!a.Pad) return "--pad '" + pad + "' is no byte (0 to 255, or $00 to $FF)";
  }
  // The checks above are shared; from here on they concern one block and its move, which build has
  // no options for.
  if (command == TCommand::Build) return {};
  // StartGiven tells a typed "-s 0" from no -s at all, which the address alone would not.
  if (!a.StartGiven) return "insert needs the block's start address (-s ADDR)";
  if (a.Plain.empty()) return "insert needs the plain file (ruvo insert IMAGE PLAIN)";
  if (!room.empty()) {
    // Room stays unset when --room is absent, and the test for --to below relies on that.
    a.Room = ParseSize(room);
    if (!a.Room)
      return "--room '" + room + "' is no size (bytes, a number with K, M or G, or $hex)";
  }
  for (const auto& [text, value, option] : {std::tuple{&fill, &a.Fill, "--fill"}}) {
    // An empty text means the option was not given, and its value stays unset. ParseArgs has
    // already refused an option typed with an empty value.
    if (text->empty()) continue;
    *value = ParseByte(*text);
    if (!*value)
      return std::string(option) + " '" + *text + "' is no byte (0 to 255, or $00 to $FF)";
  }
  // --pointer may be repeated and may hold a list itself; all of it becomes one list. "16:le24"
  // and "32:le16" give "16:le24,32:le16". The entries are not checked here.
  for (const std::string& list : pointers)
    a.Pointers += (a.Pointers.empty() ? "" : ",") + list;
  a.BaseGiven = baseOption != nullptr && baseOption->count() > 0;
  // The options of a move are refused without --to rather than ignored, so a forgotten --to cannot
  // pass for an insert at the old place.
  if (a.MoveTo.empty()) {
    if (!a.Pointers.empty() || a.Fill || a.BaseGiven || a.NoPointers)
      return "--pointer, --no-pointers, --base and --fill belong to a move (--to ADDR)";
  } else if (!a.Room) {
    return "--to needs the room at the new address (--room N)";
  } else if (a.Pointers.empty() && !a.NoPointers) {
    // Leaving the pointers alone has to be said with --no-pointers, as otherwise they would go on
    // naming the old address unnoticed.
    return "--to rewrites the pointers to the block: give them with --pointer OFFSET:FORMAT "
           "(ruvo info lists them), or --no-pointers when none is to change";
  } else if (!a.Pointers.empty() && a.NoPointers) {
    return "--pointer and --no-pointers exclude each other";
  }
  return {};
}

} // namespace

// Reads "$8000" and "0x8000" as 32768 and "8000" as eight thousand. A bare "$" or "0x" is too
// short for the hexadecimal branches, falls through to the decimal one and fails there on its
// first foreign character. No units are taken; those belong to ParseSize.
std::optional<std::uint64_t> ParseAddress(const std::string& text) {
  if (text.size() > 1 && text[0] == '$') return ParseDigits(text.substr(1), 16);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseDigits(text.substr(2), 16);
  return ParseDigits(text, 10);
}

// Reads a count of bytes. "64K" loses its letter, leaves 64 and is shifted by 10 to 65536; "64"
// stays 64. A unit without digits, such as "K", leaves an empty string, which ParseDigits refuses.
// Hexadecimal takes no unit, so "$10K" is refused too.
std::optional<std::uint64_t> ParseSize(const std::string& text) {
  // Hexadecimal as an address is written; the units belong to decimal sizes.
  if (!text.empty() &&
      (text[0] == '$' || (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))))
    return ParseAddress(text);
  std::string digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
    // The bit 0x20 folds upper case to lower, so "64K" and "64k" are the same size. Any other last
    // character stays in the text for ParseDigits to judge.
    switch (digits.back() | 0x20) {
    case 'k':
      shift = 10;
      break;
    case 'm':
      shift = 20;
      break;
    case 'g':
      shift = 30;
      break;
    default:
      break;
    }
    if (shift != 0) digits.pop_back();
  }
  const auto value = ParseDigits(digits, 10);
  // Compares against the largest value that survives the shift, since bits pushed out at the top
  // would be lost without notice.
  if (!value || *value > (UINT64_MAX >> shift)) return std::nullopt;
  return *value << shift;
}

// Goes through ParseAddress, so a byte is written like an address: "255", "$FF" and "0xFF" agree,
// and "256" gives nothing. The range is checked before the cast, which would otherwise cut 256
// down to 0.
std::optional<std::uint8_t> ParseByte(const std::string& text) {
  const auto value = ParseAddress(text);
  if (!value || *value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// Writes a size with the largest unit that divides it evenly, so no digit is lost and ParseSize
// reads the same number back: 65536 becomes "64K", while 1536 stays "1536".
std::string SizeText(std::uint64_t bytes) {
  const char* units = "GMK";
  for (unsigned i = 0; i < 3; ++i) {
    const unsigned shift = 30 - 10 * i;
    // Zero divides evenly by everything and would come out as "0G", so it is left to the plain
    // number below.
    if (bytes != 0 && bytes % (std::uint64_t(1) << shift) == 0)
      return std::to_string(bytes >> shift) + units[i];
  }
  return std::to_string(bytes);
}

// Replaces the last extension of the file name, or appends ext when there is none. Only a dot
// behind the first character of the name counts: "a.d/level" becomes "a.d/level.packed", and
// ".level" becomes ".level.packed" instead of losing its whole name.
std::string ReplaceExtension(const std::string& path, const std::string& ext, bool windowsPaths) {
  std::size_t nameStart = 0;
  if (windowsPaths && path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0])))
    nameStart = 2; // the name after a drive, as in "C:level.bin"
  // A backslash separates folders only in Windows paths; elsewhere it is an ordinary character of
  // a name.
  const std::size_t slash = path.find_last_of(windowsPaths ? "/\\" : "/");
  // The later of the two starts holds, so a folder after the drive moves nameStart on.
  if (slash != std::string::npos) nameStart = std::max(nameStart, slash + 1);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > nameStart) return path.substr(0, dot) + ext;
  return path + ext;
}

// One string literal, so the pointer stays valid for the whole run. Nothing ties the text to the
// options ParseArgs registers or to the limits it checks: a change there has to be repeated here
// by hand.
const char* UsageText() {
  return "usage: ruvo compress IN... [--optimal] [-j N] [--max-size N] [--synchronous]\n"
         "                     [-o OUT | -c] [-f] [-q]\n"
         "       ruvo decompress IN... [-s ADDR] [--max-plain N] [--synchronous]\n"
         "                       [-o OUT | -c] [-f] [-q]\n"
         "       ruvo scan IMAGE [--from ADDR] [--to ADDR] [--min-plain N] [--max-plain N]\n"
         "                 [--all] [--json] [-j N] [--manifest DIR] [-q]\n"
         "       ruvo extract IMAGE -d DIR [-s ADDR]... [--from ADDR] [--to ADDR]\n"
         "                    [--min-plain N] [--max-plain N] [--all] [-j N]\n"
         "                    [--manifest DIR] [-f] [-q]\n"
         "       ruvo verify IMAGE -s ADDR [PLAIN] [--max-plain N]\n"
         "       ruvo info IMAGE -s ADDR [--base N] [--max-plain N] [--json]\n"
         "       ruvo free IMAGE [--byte BYTE] [--min N] [--json]\n"
         "       ruvo insert IMAGE PLAIN -s ADDR (-o OUT | --in-place) [--room N] [--pad BYTE]\n"
         "                   [--to ADDR --room N (--pointer OFFSET:FORMAT[,...] | --no-pointers)\n"
         "                    [--base N] [--fill BYTE]]\n"
         "                   [--patch FILE [--patch-from ORIGINAL]] [--dry-run] [--max-plain N]\n"
         "                   [--overwrite-blocks] [-f] [-q]\n"
         "       ruvo build DIR (-o OUT | --in-place) [--image IMAGE] [--pad BYTE]\n"
         "                  [--patch FILE [--patch-from ORIGINAL]] [--dry-run] [--max-plain N]\n"
         "                  [--overwrite-blocks] [-f] [-q]\n"
         "       ruvo COMMAND --help\n"
         "\n"
         "compress     packs the whole of each IN into one packed block, proves it by\n"
         "             decoding it, and writes the block alone (default OUT: IN with\n"
         "             its extension replaced by .packed); prints: plain M packed N.\n"
         "             Several IN go one by one, each to its default OUT, each summary\n"
         "             line opening with its name; one that fails does not stop the\n"
         "             others, and the exit code is then that of the failure\n"
         "decompress   decodes the packed block that starts at ADDR in each IN and\n"
         "             writes its plain bytes (default OUT: IN with .unpacked appended,\n"
         "             or .XXXXXXXX.unpacked with the start address when -s is given);\n"
         "             prints: start $XXXXXXXX end $XXXXXXXX packed N plain M.\n"
         "             Several IN go as for compress\n"
         "scan         lists every block in IMAGE that decodes to at least N plain\n"
         "             bytes and compresses again to exactly its bytes (identical)\n"
         "extract      writes the plain bytes of each block (the ADDRs given, or a\n"
         "             scan's) to DIR/XXXXXXXX.bin, and DIR/manifest.json\n"
         "verify       compresses the block's plain bytes (or PLAIN) again and compares\n"
         "             with the block: exit 0 when identical or the smallest block of\n"
         "             them (as insert and build write), 3 when they differ\n"
         "info         the block at ADDR, the run of one byte after it, and the places\n"
         "             that hold its address as a pointer\n"
         "free         the runs of one byte in IMAGE at least N bytes long, largest\n"
         "             first: start $XXXXXXXX end $XXXXXXXX length N byte $XX\n"
         "insert       compresses PLAIN (exact, else the smallest block) into the room of\n"
         "             the block at ADDR, or refuses with the shortfall; prints:\n"
         "             start $XXXXXXXX end $XXXXXXXX packed N plain M room R MODE\n"
         "             PLAIN in a folder from extract: the folder's room, and the\n"
         "             folder is kept up to date by --in-place\n"
         "build        puts back every plain file of DIR (from extract) that changed;\n"
         "             --in-place keeps DIR/manifest.json up to date\n"
         "\n"
         "  --optimal          compress: the smallest block the format allows (for\n"
         "                     fitting new data into an old block's room); slower\n"
         "  --max-size N       compress: fail unless the exact or the smallest block\n"
         "                     takes at most N bytes\n"
         "  -s, --start ADDR   start address: decimal, $hex or 0xhex (default 0)\n"
         "  --max-plain N      refuse a block that decodes to more than N bytes\n"
         "                     (default 1G)\n"
         "  --from ADDR        scan, extract: the first start address looked at (default 0)\n"
         "  --to ADDR          scan, extract: start addresses below ADDR (default: the end)\n"
         "  --min-plain N      scan, extract: the fewest plain bytes a block is listed\n"
         "                     with (16)\n"
         "  --all              scan, extract: also blocks that decode but are not\n"
         "                     identical, with a score (0-99) and the reason\n"
         "  --manifest DIR     scan, extract: also the blocks DIR/manifest.json lists\n"
         "                     that are still ours, whatever mode wrote them\n"
         "  --json             scan, info, free: JSON on standard output\n"
         "  -j, --jobs N       scan, extract, compress: threads (default: one per core;\n"
         "                     compress takes two at most, in optimal mode)\n"
         "  -d, --dir DIR      extract: the folder for the plain files\n"
         "  --byte BYTE        free: only runs of BYTE (default: any byte)\n"
         "  --min N            free: the shortest run listed (default 256)\n"
         "  --base N           info, insert: added to the address a pointer holds\n"
         "  --in-place         insert, build: replace IMAGE, keeping it as IMAGE.bak\n"
         "                     (or .bak.1, .bak.2, ...)\n"
         "  --room N           insert: bytes the new block may take (default: the\n"
         "                     folder's room, else the old block's packed length)\n"
         "  --pad BYTE         insert, build: fill the rest of the room with BYTE\n"
         "  --to ADDR          insert: move the block to ADDR (needs --room)\n"
         "  --pointer LIST     insert --to: pointers OFFSET:FORMAT to rewrite, FORMAT one\n"
         "                     of le16 le24 le32 be16 be24 be32\n"
         "  --no-pointers      insert --to: no pointer is to be rewritten\n"
         "  --fill BYTE        insert --to: blank the old block's room with BYTE\n"
         "  --patch FILE       insert, build: also write a patch (.ips or .bps)\n"
         "  --patch-from ORIGINAL\n"
         "                     insert, build: the patch goes from ORIGINAL, not from the\n"
         "                     image before this command\n"
         "  --dry-run          insert, build: check and report, write nothing\n"
         "  --overwrite-blocks insert, build: write a room even where it reaches over\n"
         "                     another identical block (refused without it)\n"
         "  --image IMAGE      build: the image (default: the manifest's)\n"
         "  --synchronous      compress, decompress: flush the output file to the disk\n"
         "                     before moving it into place\n"
         "  -o, --output OUT   output file (one IN only)\n"
         "  -c, --stdout       compress, decompress: write to standard output\n"
         "  -f, --force        overwrite existing output files\n"
         "  -q, --quiet        no summary line, no progress\n"
         "  -h, --help         this text, or with a COMMAND its part alone\n"
         "  -V, --version      the version\n"
         "Sizes (N) are bytes: decimal, with K, M or G for KiB, MiB, GiB, or $hex or 0xhex.\n"
         "IN or OUT \"-\" means standard input or standard output; \"--\" ends the options.\n"
         "Exit codes: 0 success, 1 a data or file error, 2 a usage error, 3 verify: differs.\n";
}

// Turns a command word or its short form into the full name, "c" into "compress", and any other
// word into an empty string. The test of Alias[0] matters for an empty word, which would otherwise
// equal the empty alias of scan.
std::string CommandName(const std::string& word) {
  for (const TCommandName& c : Commands)
    if (word == c.Name || (c.Alias[0] != '\0' && word == c.Alias)) return c.Name;
  return {};
}

// The output used when no -o is given. With -s 0x8000, decompress turns "game.bin" into
// "game.bin.00008000.unpacked", so blocks taken from different addresses of one image get
// different names. The input's extension is kept there, while compress replaces it.
std::string DefaultOutput(TCommand command, const std::string& in, const TArgs& args) {
  if (in == "-" || args.ToStdout) return "-"; // standard input goes to standard output
  if (command == TCommand::Compress) return ReplaceExtension(in, ".packed");
  std::string out = in;
  const auto start = ParseAddress(args.Start);
  // A start that is no number only leaves the address out of the name; the command itself reports
  // it.
  if (args.StartGiven && start) {
    // Large enough for the dot, the 16 digits of a full 64-bit address and the terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, ".%08" PRIX64, *start);
    out += digits;
  }
  return out + ".unpacked";
}

// Works in a fixed order: split at "--", find the command, look for help and version, let CLI11
// place the options, hand out the remaining names, then read the numbers and check how options go
// together. The first problem met fills Error and returns; an empty Error means the arguments were
// accepted.
TParseResult ParseArgs(const std::vector<std::string>& all) {
  TParseResult r;
  TArgs& a = r.Args;

  // Everything after "--" is a file name, whatever it looks like.
  const auto dashes = std::find(all.begin(), all.end(), std::string("--"));
  // CLI11 sees only the words before "--". Those after it are held back and placed by hand further
  // down, so that a file called "-x" is never taken for an option.
  const std::vector<std::string> argv(all.begin(), dashes);
  // Without a "--", dashes is already the end and must not be stepped over.
  const std::vector<std::string> names(dashes == all.end() ? dashes : dashes + 1, all.end());

  // The command is the first word that is no option; -q and -f may come before it.
  const auto first = std::find_if(argv.begin(), argv.end(), [](const std::string& arg) {
    // An empty word and a lone "-" count as the command too, and are then refused as unknown. No
    // option before the command may take a value: in "-j 4 scan" the command word would be 4.
    return arg.empty() || arg[0] != '-' || arg == "-";
  });
  // --help and --version win wherever they stand; after a command, --help asks for
  // that command's part of the usage.
  for (const std::string& arg : argv) {
    if (arg == "-h" || arg == "--help") {
      a.Command = TCommand::Help;
      // An unknown word leaves HelpFor empty, and help is still given instead of an error.
      if (first != argv.end()) a.HelpFor = CommandName(*first);
      return r;
    }
    if (arg == "-V" || arg == "--version") {
      a.Command = TCommand::Version;
      return r;
    }
  }
  if (first == argv.end()) {
    r.Error = "no command given";
    return r;
  }
  const auto named = std::find_if(std::begin(Commands), std::end(Commands), [&](const auto& c) {
    // As in CommandName, the alias is compared only when there is one, since the command word can
    // be empty.
    return *first == c.Name || (c.Alias[0] != '\0' && *first == c.Alias);
  });
  if (named == std::end(Commands)) {
    r.Error = "unknown command " + *first;
    return r;
  }

  CLI::App app{"ruvo"};
  // Called without a name, this removes the help flag CLI11 adds by itself.
  app.set_help_flag();
  // Words that fit nowhere are collected instead of thrown as errors, so that the messages about
  // them can be written here.
  app.allow_extras();
  // Options start with "-" everywhere: "/dev/zero" or "/q" is a file name on Windows too.
  app.allow_windows_style_options(false);
  app.add_flag("-q,--quiet", a.Quiet);
  app.add_flag("-f,--force", a.Force);

  // Sizes and counts are taken as text first, so a bad one is reported in our own words. An empty
  // string stands for an option not given.
  std::string maxPlain, minPlain, jobs;
  std::vector<TSizeOption> sizes;
  // Only the command in use is registered, so an option of another command ends up among the
  // unknown ones.
  CLI::App* sub = app.add_subcommand(named->Name);
  // The command word reaches CLI11 as it was typed, so the short form has to be known to it as
  // well.
  if (named->Alias[0] != '\0') sub->alias(named->Alias);
  // Passes options the command does not know up to the app, which is what lets -q and -f stand
  // after the command.
  sub->fallthrough();
  sub->allow_extras();
  // Stays null for commands without -s; every use of it has to allow for that.
  CLI::Option* startOption = nullptr;
  auto addStart = [&] {
    // When -s is repeated the last one counts. Extract does not use this helper, as it collects
    // all its addresses.
    startOption = sub->add_option("-s,--start", a.Start)
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  auto addMaxPlain = [&] { sub->add_option("--max-plain", maxPlain); };
  auto addScanOptions = [&] {
    sub->add_option("--manifest", a.Manifest);
    sub->add_option("--from", a.From);
    // Here --to is the end of the scanned range and goes to To. In insert the same option names
    // the new place of the block and goes to MoveTo.
    sub->add_option("--to", a.To);
    sub->add_option("--min-plain", minPlain);
    sub->add_flag("--all", a.All);
    sub->add_option("-j,--jobs", jobs);
    addMaxPlain();
  };
  const TCommand command = named->Command;
  // CLI11 keeps references to these and writes to them during parse, so they have to live in this
  // scope and not in the switch.
  std::string room, pad, fill, maxSize, byte, minRun;
  std::vector<std::string> pointers;
  auto addWriteOptions = [&] {
    sub->add_option("-o,--output", a.Out);
    sub->add_flag("--in-place", a.InPlace);
    sub->add_flag("--dry-run", a.DryRun);
    sub->add_option("--patch", a.Patch);
    sub->add_option("--patch-from", a.PatchFrom);
    sub->add_flag("--overwrite-blocks", a.OverwriteBlocks);
  };
  // Set by insert alone, where CheckWriteOptions has to tell a --base that was typed from the
  // default.
  CLI::Option* baseOption = nullptr;
  // These two take any number of inputs, in Inputs; the others have one main name, in In or Dir.
  const bool several = command == TCommand::Compress || command == TCommand::Decompress;
  if (command == TCommand::Build)
    sub->add_option("DIR", a.Dir);
  else if (several)
    sub->add_option("IN", a.Inputs);
  else
    sub->add_option("IN", a.In);
  switch (command) {
  case TCommand::Compress:
    sub->add_option("-o,--output", a.Out);
    sub->add_flag("-c,--stdout", a.ToStdout);
    sub->add_flag("--optimal", a.Optimal);
    sub->add_option("--max-size", maxSize);
    sub->add_option("-j,--jobs", jobs);
    sub->add_flag("--synchronous", a.Synchronous);
    break;
  case TCommand::Decompress:
    sub->add_option("-o,--output", a.Out);
    sub->add_flag("-c,--stdout", a.ToStdout);
    sub->add_flag("--synchronous", a.Synchronous);
    addStart();
    addMaxPlain();
    break;
  case TCommand::Scan:
    addScanOptions();
    sub->add_flag("--json", a.Json);
    break;
  case TCommand::Extract:
    addScanOptions();
    sub->add_option("-d,--dir", a.Dir);
    // Bound to the list Starts instead of Start, but kept in startOption too, so StartGiven works
    // the same for every command.
    startOption = sub->add_option("-s,--start", a.Starts);
    break;
  case TCommand::Verify:
    addStart();
    addMaxPlain();
    // Registered after IN, so the first file name is the image and the second the plain file.
    sub->add_option("PLAIN", a.Plain);
    break;
  case TCommand::Info:
    addStart();
    addMaxPlain();
    sub->add_flag("--json", a.Json);
    sub->add_option("--base", a.Base);
    break;
  case TCommand::Insert:
    addStart();
    addMaxPlain();
    addWriteOptions();
    sub->add_option("PLAIN", a.Plain);
    sub->add_option("--room", room);
    sub->add_option("--pad", pad);
    sub->add_option("--to", a.MoveTo);
    sub->add_option("--pointer", pointers);
    baseOption = sub->add_option("--base", a.Base);
    sub->add_option("--fill", fill);
    sub->add_flag("--no-pointers", a.NoPointers);
    break;
  case TCommand::Build:
    addMaxPlain();
    addWriteOptions();
    // Build gets its image from this option, because its unnamed argument is the folder.
    sub->add_option("--image", a.In);
    sub->add_option("--pad", pad);
    break;
  case TCommand::Free:
    sub->add_option("--byte", byte);
    sub->add_option("--min", minRun);
    sub->add_flag("--json", a.Json);
    break;
  default:
    break;
  }

  try {
    // This overload of parse takes its words from the back of the vector, so the first word has to
    // stand last.
    std::vector<std::string> reversed(argv.rbegin(), argv.rend()); // CLI11 takes them so
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    // ArgumentMismatch is a kind of ParseError and has to be caught before it. CLI11 puts the
    // option's name in front of a colon; only that part is kept, as in "option --pad needs a
    // value".
    r.Error = "option " + what.substr(0, what.find(':')) + " needs a value";
    return r;
  } catch (const CLI::ParseError& e) {
    r.Error = e.what();
    return r;
  }
  // An option given an empty value ("--pad ''") is an option without its value, never
  // one left out. (An address read by the command says itself that '' is no number.)
  for (const CLI::App* part :
       {static_cast<const CLI::App*>(&app), static_cast<const CLI::App*>(sub)})
    for (const CLI::Option* option : part->get_options())
      if (option->count() > 0 && option->get_type_size() != 0 && option->nonpositional() &&
          option != startOption && option->get_name() != "--base")
        for (const std::string& value : option->results())
          if (value.empty()) {
            // Flags, with a type size of 0, and file names do not get this far. Without the check
            // an empty "--max-size" would look like one left out in the tests below.
            r.Error = "option " + option->get_name() + " needs a value";
            return r;
          }
  // What CLI11 could not place: an unknown option, or one file too many.
  std::vector<std::string> extras = sub->remaining();
  // Because of the fallthrough a word that fits nowhere may end up with the app instead of the
  // command, so both lists are read.
  const std::vector<std::string> topExtras = app.remaining();
  extras.insert(extras.end(), topExtras.begin(), topExtras.end());
  for (const std::string& extra : extras)
    if (extra.size() > 1 && extra[0] == '-') {
      // A lone "-" is too short for this test and stays a file name. The words after "--" are
      // added only afterwards and so escape it.
      r.Error = "unknown option " + extra + " for " + named->Name;
      return r;
    }
  // The names after "--" fill the places the command has for names, in order.
  extras.insert(extras.end(), names.begin(), names.end());
  if (several) {
    // Names keep their order: those CLI11 placed, then the ones after "--".
    a.Inputs.insert(a.Inputs.end(), extras.begin(), extras.end());
    extras.clear();
    // The first input stands in In as well, for the check for a missing input and for the default
    // output name below.
    if (!a.Inputs.empty()) a.In = a.Inputs.front();
  } else {
    // The places to fill, in the order the names are typed. With "insert a.img -- b.bin" In is
    // already taken, so b.bin goes to Plain.
    std::vector<std::string*> places{command == TCommand::Build ? &a.Dir : &a.In};
    if (command == TCommand::Verify || command == TCommand::Insert) places.push_back(&a.Plain);
    for (std::string* place : places)
      if (place->empty() && !extras.empty()) {
        *place = extras.front();
        extras.erase(extras.begin());
      }
  }
  // Whatever is left found every place taken.
  if (!extras.empty()) {
    r.Error = "more than one input file given";
    return r;
  }
  // Build is judged by its folder alone, as --image is optional. A missing plain file is no error
  // here: verify can do without, and insert is checked in CheckWriteOptions.
  if (command == TCommand::Build ? a.Dir.empty() : a.In.empty()) {
    r.Error = command == TCommand::Build ? "no folder given" : "no input file given";
    return r;
  }
  a.Command = command;
  // Counts how often the option was typed instead of looking at its text, so an explicit "-s 0" is
  // told from the default.
  a.StartGiven = startOption != nullptr && startOption->count() > 0;

  if (!maxPlain.empty()) {
    const auto size = ParseSize(maxPlain);
    if (!size) {
      r.Error =
          "--max-plain '" + maxPlain + "' is no size (bytes, a number with K, M or G, or $hex)";
      return r;
    }
    // Written only when the option was given; otherwise the default in TArgs stays.
    a.MaxPlain = *size;
  }
  if (!minPlain.empty()) {
    const auto size = ParseSize(minPlain);
    if (!size) {
      r.Error =
          "--min-plain '" + minPlain + "' is no size (bytes, a number with K, M or G, or $hex)";
      return r;
    }
    a.MinPlain = *size;
  }
  if (!jobs.empty()) {
    const auto count = ParseDigits(jobs, 10);
    // Decimal digits only, without units or hexadecimal. Zero passes, and the upper limit makes
    // the cast to unsigned lossless.
    if (!count || *count > 1024) {
      r.Error = "-j '" + jobs + "' is no count of threads (0 to 1024)";
      return r;
    }
    a.Jobs = static_cast<unsigned>(*count);
  }
  // Decompress is left out on purpose, as its start defaults to 0; insert makes the same demand in
  // CheckWriteOptions.
  if ((command == TCommand::Verify || command == TCommand::Info) && !a.StartGiven) {
    r.Error = std::string(named->Name) + " needs the block's start address (-s ADDR)";
    return r;
  }
  if (!maxSize.empty()) {
    a.MaxSize = ParseSize(maxSize);
    // Asks whether the optional is set, so a limit of 0 is accepted as a size.
    if (!a.MaxSize) {
      r.Error = "--max-size '" + maxSize + "' is no size (bytes, a number with K, M or G, or $hex)";
      return r;
    }
  }
  if (command == TCommand::Insert || command == TCommand::Build) {
    // Also stores the values of --pad, --room, --fill and --pointer in a, so it has to run even
    // when only its error seems of interest.
    r.Error = CheckWriteOptions(command, a, room, pad, fill, pointers, baseOption);
    if (!r.Error.empty()) return r;
  }
  if (!byte.empty()) {
    a.Byte = ParseByte(byte);
    // Unset means no byte, so "--byte 0" is valid and asks for runs of zeros.
    if (!a.Byte) {
      r.Error = "--byte '" + byte + "' is no byte (0 to 255, or $00 to $FF)";
      return r;
    }
  }
  if (!minRun.empty()) {
    const auto size = ParseSize(minRun);
    // Unlike the other sizes this one may not be 0, since a run has at least one byte.
    if (!size || *size == 0) {
      r.Error = "--min '" + minRun +
                "' is no size of at least 1 (bytes, a number with K, M or G, or $hex)";
      return r;
    }
    a.MinRun = *size;
  }
  if (command == TCommand::Extract && a.Dir.empty()) {
    r.Error = "extract needs a folder (-d DIR)";
    return r;
  }

  if (several) {
    if (a.ToStdout && !a.Out.empty()) {
      r.Error = "-c and -o exclude each other";
      return r;
    }
    // One name cannot serve several inputs: each result would replace the one before.
    if (!a.Out.empty() && a.Inputs.size() > 1) {
      r.Error = "-o names one output; with several inputs each goes to its default name";
      return r;
    }
    // Has to come after StartGiven is set, since the default name may carry the start address. It
    // covers -c too, which gives "-". With several inputs this is the name for the first one only.
    if (a.Out.empty()) a.Out = DefaultOutput(command, a.In, a);
  }
  return r;
}
