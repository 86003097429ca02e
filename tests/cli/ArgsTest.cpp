// Argument parsing, addresses and default output names of `ruvo`.
#include "Args.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Bare digits are decimal, and hex needs "$" or "0x" in front, so "1f00" is refused instead of
// being guessed as hex. The whole word has to parse: a sign, a leading blank or a prefix with no
// digits gives no value. The last two cases sit on either side of the 64-bit limit.
TEST(Args, Addresses) {
  struct TCase {
    const char* Text;
    std::optional<std::uint64_t> Value;
  } cases[] = {{"0", 0},
               {"4096", 4096},
               {"$1000", 0x1000},
               {"$10a0", 0x10A0},
               {"0x10A0", 0x10A0},
               {"0X1f", 0x1F},
               {"", std::nullopt},
               {"$", std::nullopt},
               {"0x", std::nullopt},
               {"12g", std::nullopt},
               {"-1", std::nullopt},
               {"1f00", std::nullopt},
               {" 12", std::nullopt},
               {"18446744073709551615", UINT64_MAX},
               {"18446744073709551616", std::nullopt}};
  for (const TCase& c : cases)
    EXPECT_EQ(ParseAddress(c.Text), c.Value) << "'" << c.Text << "'";
}

// K, M and G in either case multiply a decimal number by 1024, 1024 squared and 1024 cubed. Hex
// numbers take no suffix, so "0x10K" is refused. 17179869183 is 2^34 - 1, and times 2^30 it still
// fits 64 bits; one more makes exactly 2^64, which must be refused and not wrap to 0.
TEST(Args, Sizes) {
  struct TCase {
    const char* Text;
    std::optional<std::uint64_t> Value;
  } cases[] = {{"0", 0},
               {"1500", 1500},
               {"1k", 1024},
               {"2K", 2048},
               {"3M", 3u << 20},
               {"1G", UINT64_C(1) << 30},
               {"5g", UINT64_C(5) << 30},
               {"17179869183G", UINT64_C(17179869183) << 30},
               {"17179869184G", std::nullopt},
               {"18446744073709551615", UINT64_MAX},
               {"", std::nullopt},
               {"G", std::nullopt},
               {"1T", std::nullopt},
               {"1KB", std::nullopt},
               {"-1", std::nullopt},
               {"1.5G", std::nullopt},
               {"0x10", 16},
               {"0X2000", 0x2000},
               {"$10000", 0x10000},
               {"0x", std::nullopt},
               {"$", std::nullopt},
               {"0x10K", std::nullopt},
               {"$FFFFFFFFFFFFFFFF", UINT64_MAX},
               {"$10000000000000000", std::nullopt}};
  for (const TCase& c : cases)
    EXPECT_EQ(ParseSize(c.Text), c.Value) << "'" << c.Text << "'";
  // What SizeText writes has to read back as the same number. 2^30 + 1024 is no whole number of G,
  // so shortening it to "1G" would lose the 1024 and fail here.
  for (const std::uint64_t n : {UINT64_C(0), UINT64_C(1500), UINT64_C(1024), UINT64_C(3) << 20,
                                UINT64_C(1) << 30, (UINT64_C(1) << 30) + 1024, UINT64_MAX})
    EXPECT_EQ(ParseSize(SizeText(n)), n) << SizeText(n);
  EXPECT_EQ(SizeText(DefaultMaxPlain), "1G");
}

TEST(Args, MaxPlain) {
  EXPECT_EQ(ParseArgs({"decompress", "a"}).Args.MaxPlain, DefaultMaxPlain);
  const TParseResult r = ParseArgs({"decompress", "--max-plain", "64K", "a"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Args.MaxPlain, 65536u);
  // The error quotes the word that failed to parse, so the user sees which argument was taken as
  // the size.
  EXPECT_NE(ParseArgs({"decompress", "a", "--max-plain", "lots"}).Error.find("'lots' is no size"),
            std::string::npos);
}

// Only the last extension of the last path part is replaced, and a name without one gets the new
// extension added. A dot in a folder name does not count: "/old.work/image" keeps its folder as it
// is.
TEST(Args, DefaultOutputNames) {
  EXPECT_EQ(ReplaceExtension("data.bin", ".packed"), "data.packed");
  EXPECT_EQ(ReplaceExtension("/work/image", ".packed"), "/work/image.packed");
  EXPECT_EQ(ReplaceExtension("/old.work/image", ".packed"), "/old.work/image.packed");
  EXPECT_EQ(ReplaceExtension("archive.tar.gz", ".packed"), "archive.tar.packed");
  // A leading dot is part of the name, not an extension.
  EXPECT_EQ(ReplaceExtension(".alpha", ".packed"), ".alpha.packed");
  EXPECT_EQ(ReplaceExtension("dir/.beta", ".packed"), "dir/.beta.packed");
  EXPECT_EQ(ReplaceExtension("dir/.beta.bin", ".packed"), "dir/.beta.packed");
  // With a trailing slash the name part is empty, so the extension alone becomes the name inside
  // that folder.
  EXPECT_EQ(ReplaceExtension("dir.d/", ".packed"), "dir.d/.packed");

  // Compress swaps the extension while decompress adds ".unpacked" to the full name. The "-" for
  // standard streams passes through as the output, and a name given with -o wins over the default.
  auto out = [](std::vector<std::string> argv) { return ParseArgs(argv).Args.Out; };
  EXPECT_EQ(out({"compress", "dir/a.bin"}), "dir/a.packed");
  EXPECT_EQ(out({"decompress", "dir/a.bin"}), "dir/a.bin.unpacked");
  EXPECT_EQ(out({"compress", "-"}), "-");
  EXPECT_EQ(out({"compress", "a.bin", "-o", "b"}), "b");
}

// The third argument picks the path rules, so both sets are tested on whatever system runs this.
// It decides where the name begins, and with that which dot counts: in "C:\\old.roms\\image" the
// Windows rules see the name "image" with no extension, while the Posix rules see one long name
// whose last dot is the one before "roms" and cut there.
TEST(Args, DefaultOutputNamesWithWindowsPaths) {
  struct TCase {
    const char* In;
    const char* Windows; // with "\\" and drives
    const char* Posix;   // where "\\" and ":" are plain name characters
  } cases[] = {
      {"C:\\roms\\level.bin", "C:\\roms\\level.packed", "C:\\roms\\level.packed"},
      {"C:\\old.roms\\image", "C:\\old.roms\\image.packed", "C:\\old.packed"},
      {"old.d\\.beta", "old.d\\.beta.packed", "old.d\\.packed"},
      {"C:.alpha", "C:.alpha.packed", "C:.packed"},
      {"C:level.bin", "C:level.packed", "C:level.packed"},
      {"D:/old.d/image", "D:/old.d/image.packed", "D:/old.d/image.packed"},
      {"mixed.d/sub.d\\image", "mixed.d/sub.d\\image.packed", "mixed.d/sub.packed"},
      {"\\\\server\\share.d\\rom", "\\\\server\\share.d\\rom.packed", "\\\\server\\share.packed"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ReplaceExtension(c.In, ".packed", true), c.Windows) << c.In;
    EXPECT_EQ(ReplaceExtension(c.In, ".packed", false), c.Posix) << c.In;
  }
}

// Options may stand before the command, between names or after them. The start address is kept as
// the text typed, "$10", and not as a number.
TEST(Args, OptionsAnywhere) {
  const TParseResult r = ParseArgs({"-q", "decompress", "-s", "$10", "in", "-f", "--output", "o"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Args.Command, TCommand::Decompress);
  EXPECT_EQ(r.Args.In, "in");
  EXPECT_EQ(r.Args.Start, "$10");
  EXPECT_EQ(r.Args.Out, "o");
  EXPECT_TRUE(r.Args.Force);
  EXPECT_TRUE(r.Args.Quiet);
  EXPECT_EQ(ParseArgs({"compress", "--", "-odd-name"}).Args.In, "-odd-name");
  // A name that starts with "/" is a file on every system, never an option.
  const TParseResult slashes = ParseArgs({"decompress", "/q", "-o", "/f"});
  ASSERT_EQ(slashes.Error, "");
  EXPECT_EQ(slashes.Args.In, "/q");
  EXPECT_FALSE(slashes.Args.Quiet);
  EXPECT_EQ(slashes.Args.Out, "/f");
  EXPECT_EQ(ParseArgs({"decompress", "/dev/zero", "--max-plain", "1M"}).Args.In, "/dev/zero");
  // --help turns the command into Help even when the rest of the line is a complete compress call.
  EXPECT_EQ(ParseArgs({"compress", "x", "--help"}).Args.Command, TCommand::Help);
}

// "--" ends the options: every word after it is a name, in whatever place the command
// has left for names.
TEST(Args, DashesEndTheOptions) {
  // In, Plain and Dir are the places a name can fill, and the command decides which come first:
  // verify and insert take an image and then a plain file, build takes a folder. Out is the
  // default name where the command has one, and stays empty for verify and for the in-place calls.
  struct TCase {
    std::vector<std::string> Argv;
    std::string In, Plain, Dir, Out;
  } cases[] = {
      {{"compress", "--", "-odd-name"}, "-odd-name", "", "", "-odd-name.packed"},
      {{"compress", "-f", "--", "a", "-o", "x"}, "a", "", "", "a.packed"},
      {{"decompress", "-s", "5", "--", "--help"}, "--help", "", "", "--help.00000005.unpacked"},
      {{"verify", "-s", "0", "img", "--", "-p"}, "img", "-p", "", ""},
      {{"insert", "-s", "0", "--in-place", "--", "-img", "-p"}, "-img", "-p", "", ""},
      {{"build", "--in-place", "--", "-dir"}, "", "", "-dir", ""},
  };
  for (const TCase& c : cases) {
    const TParseResult r = ParseArgs(c.Argv);
    ASSERT_EQ(r.Error, "") << c.Argv.back();
    EXPECT_EQ(r.Args.In, c.In);
    EXPECT_EQ(r.Args.Plain, c.Plain);
    EXPECT_EQ(r.Args.Dir, c.Dir);
    EXPECT_EQ(r.Args.Out, c.Out);
  }
  // After "--" the words "-o" and "x" are two more inputs, so the output in the table above is
  // still the default "a.packed".
  EXPECT_EQ(ParseArgs({"compress", "--", "a", "-o", "x"}).Args.Inputs,
            (std::vector<std::string>{"a", "-o", "x"}));
  // Names after the dashes count towards the command's limit like others do.
  EXPECT_EQ(ParseArgs({"scan", "--", "a", "b"}).Error, "more than one input file given");
}

TEST(Args, SeveralInputs) {
  // An option between the names does not end the list of inputs, and their order is kept.
  const TParseResult r = ParseArgs({"compress", "a.bin", "-q", "b.bin", "c"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Args.Inputs, (std::vector<std::string>{"a.bin", "b.bin", "c"}));
  EXPECT_EQ(DefaultOutput(TCommand::Compress, "b.bin", r.Args), "b.packed");
  // One -o name cannot serve two inputs, as both results would go to the same file.
  EXPECT_EQ(ParseArgs({"compress", "a", "b", "-o", "x"}).Error,
            "-o names one output; with several inputs each goes to its default name");
  EXPECT_EQ(ParseArgs({"decompress", "a", "-c", "-o", "x"}).Error, "-c and -o exclude each other");
  // -c sends every output to standard output.
  const TParseResult c = ParseArgs({"decompress", "--stdout", "a", "b"});
  ASSERT_EQ(c.Error, "");
  EXPECT_EQ(c.Args.Out, "-");
  // With -c the default name is overridden for each input, not just for the first one stored in
  // Out.
  EXPECT_EQ(DefaultOutput(TCommand::Decompress, "b", c.Args), "-");
  // A start address given names the output, so two blocks of one file do not collide.
  auto out = [](std::vector<std::string> argv) { return ParseArgs(argv).Args.Out; };
  EXPECT_EQ(out({"decompress", "-s", "$1A00", "game.rom"}), "game.rom.00001A00.unpacked");
  EXPECT_EQ(out({"decompress", "-s", "4096", "game.rom"}), "game.rom.00001000.unpacked");
  // A start of 0 that was typed still adds the address, unlike the last case where none was given.
  // The parser therefore has to tell "0" from absent. The address is written as eight hex digits,
  // so decimal 4096 becomes 00001000.
  EXPECT_EQ(out({"decompress", "-s", "0", "game.rom"}), "game.rom.00000000.unpacked");
  EXPECT_EQ(out({"decompress", "game.rom"}), "game.rom.unpacked");
}

// `ruvo COMMAND --help` is the command's part of the whole usage text: its synopsis
// first, none of another's, and only options the command takes.
TEST(Args, CommandHelp) {
  // The command is Help, and HelpFor carries the name of the command asked about. It holds the
  // full name even if the short form was typed, "c" for compress, and is empty when no command was
  // given.
  const TParseResult r = ParseArgs({"-q", "scan", "--help"});
  EXPECT_EQ(r.Args.Command, TCommand::Help);
  EXPECT_EQ(r.Args.HelpFor, "scan");
  EXPECT_EQ(ParseArgs({"c", "-h"}).Args.HelpFor, "compress");
  EXPECT_EQ(ParseArgs({"--help"}).Args.HelpFor, "");

  const std::string whole = UsageText();
  const char* commands[] = {"compress", "decompress", "scan",   "extract",
                            "verify",   "info",       "insert", "build"};
  for (const char* command : commands) {
    const std::string help = CommandUsage(command);
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(help.rfind(std::string("usage: ruvo ") + command + " ", 0), 0u) << help;
    for (const char* other : commands)
      if (std::string(other) != command) {
        // Another command's synopsis may follow "ruvo " or begin a line of its own, so both forms
        // are searched for. The trailing blank keeps a longer word from matching.
        EXPECT_EQ(help.find(std::string("ruvo ") + other + " "), std::string::npos) << help;
        EXPECT_EQ(help.find(std::string("\n") + other + " "), std::string::npos) << help;
      }
    // Every line comes from the whole text, and every option listed is one the
    // command takes (the parser would call it unknown otherwise).
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      // The first line is put together with "usage: " in front, so it is not looked up in the
      // whole text.
      if (line.rfind("usage: ", 0) != 0) {
        EXPECT_NE(whole.find(line), std::string::npos) << line;
      }
      // Option entries are the lines indented by two blanks and a dash; synopsis and explanation
      // lines are skipped.
      if (line.rfind("  -", 0) != 0) continue;
      std::istringstream words(line);
      std::string option;
      words >> option;
      // Where a short form ends in a comma, the long form follows as the next word and is the one
      // tried.
      if (option.back() == ',') words >> option;
      // --help would turn the call into Help, so trying it shows nothing about the command's own
      // options.
      if (option == "--help") continue;
      // The "1" serves as the value if the option takes one and is otherwise an extra name. Other
      // errors may come from that, such as too many names, so only the "unknown option" text
      // counts as a failure.
      const std::string error = ParseArgs({command, option, "1", "a"}).Error;
      EXPECT_EQ(error.find("unknown option"), std::string::npos) << command << " " << option;
    }
  }
  // Fixed lists back up the loop above, which would also pass if an option were left out of the
  // help altogether.
  const std::string scan = CommandUsage("scan");
  for (const char* option : {"--from ADDR", "--to ADDR", "--min-plain", "--max-plain", "--all",
                             "--json", "--jobs", "--quiet"})
    EXPECT_NE(scan.find(option), std::string::npos) << option;
  for (const char* option : {"--optimal", "--room", "--output", "--dir", "--in-place"})
    EXPECT_EQ(scan.find(option), std::string::npos) << option;
  // Sections of the usage text headed with the names of other commands must be left out, while
  // those headed with this command and one of its options must stay.
  EXPECT_EQ(CommandUsage("insert").find("scan, extract:"), std::string::npos);
  EXPECT_NE(CommandUsage("insert").find("insert --to:"), std::string::npos);
}

TEST(Args, UsageErrors) {
  // Each line breaks one rule: no command, an unknown one, no input or too many names, options
  // that clash, an option the command does not take, or a value that is absent or no size. Options
  // are checked per command, so "-s" fails for compress though decompress takes it.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"squash", "a"},
      {"compress"},
      {"verify", "a", "b", "c"},
      {"compress", "a", "b", "-o", "c"},
      {"compress", "a", "-o", "c", "-c"},
      {"compress", "a", "-x"},
      {"decompress", "a", "-s"},
      {"compress", "a", "-s", "5"},
      {"decompress", "a", "--optimal"},
      {"decompress", "a", "--max-plain"},
      {"decompress", "a", "--max-plain", "1T"},
      {"compress", "a", "--max-plain", "5"},
  };
  // Only the presence of an error is checked here, so the wording can change without touching this
  // test.
  for (const auto& argv : bad)
    EXPECT_NE(ParseArgs(argv).Error, "") << argv.size();
}

} // namespace

namespace {

TEST(Args, InsertAndBuildOptions) {
  // Sizes and byte values are turned into numbers while parsing: "2K" gives 2048 and "$FF" gives
  // 255. Addresses such as --to and --base stay as typed. A Fill of 0 is a real value that was
  // given, so it must come through as 0.
  const TParseResult r = ParseArgs(
      {"insert", "img", "plain",  "-s",    "$10",       "--in-place", "--room",    "2K",
       "--pad",  "$FF", "--to",   "0x800", "--pointer", "$20:le16",   "--pointer", "4:be24",
       "--base", "16",  "--fill", "0",     "--patch",   "p.bps",      "--dry-run"});
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Args.Command, TCommand::Insert);
  EXPECT_EQ(r.Args.In, "img");
  EXPECT_EQ(r.Args.Plain, "plain");
  EXPECT_TRUE(r.Args.InPlace);
  EXPECT_TRUE(r.Args.DryRun);
  EXPECT_EQ(r.Args.Room, 2048u);
  EXPECT_EQ(r.Args.Pad, 0xFF);
  EXPECT_EQ(r.Args.Fill, 0);
  EXPECT_EQ(r.Args.MoveTo, "0x800");
  // A repeated --pointer adds to the ones before, joined by a comma in the order given, where a
  // plain overwrite would keep only "4:be24".
  EXPECT_EQ(r.Args.Pointers, "$20:le16,4:be24");
  EXPECT_EQ(r.Args.Base, "16");
  EXPECT_EQ(r.Args.Patch, "p.bps");

  // For build the bare name is the folder, and the image comes from --image and lands in In, the
  // same field insert fills from its first name.
  const TParseResult b = ParseArgs({"build", "dir", "--image", "game.rom", "-o", "new.rom"});
  ASSERT_EQ(b.Error, "");
  EXPECT_EQ(b.Args.Command, TCommand::Build);
  EXPECT_EQ(b.Args.Dir, "dir");
  EXPECT_EQ(b.Args.In, "game.rom");
  EXPECT_EQ(b.Args.Out, "new.rom");
  EXPECT_EQ(ParseArgs({"compress", "a", "--max-size", "6K"}).Args.MaxSize, 6144u);

  // ParseByte takes decimal or "$" hex and refuses 256 instead of cutting it down to 0.
  EXPECT_EQ(ParseByte("255"), 255);
  EXPECT_EQ(ParseByte("$ff"), 255);
  EXPECT_EQ(ParseByte("256"), std::nullopt);
  EXPECT_EQ(ParseByte("x"), std::nullopt);
}

} // namespace
