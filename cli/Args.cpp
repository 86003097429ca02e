// Argument parsing for `ruvo`. Options may stand before or after the file name;
// "--" ends the options, and a lone "-" is a file name (standard input or output).
#include "Args.h"

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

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
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

} // namespace

std::optional<std::uint64_t> ParseAddress(const std::string& text) {
  if (text.size() > 1 && text[0] == '$') return ParseDigits(text.substr(1), 16);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseDigits(text.substr(2), 16);
  return ParseDigits(text, 10);
}

std::optional<std::uint64_t> ParseSize(const std::string& text) {
  std::string digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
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
  if (!value || *value > (UINT64_MAX >> shift)) return std::nullopt;
  return *value << shift;
}

std::string SizeText(std::uint64_t bytes) {
  const char* units = "GMK";
  for (unsigned i = 0; i < 3; ++i) {
    const unsigned shift = 30 - 10 * i;
    if (bytes != 0 && bytes % (std::uint64_t(1) << shift) == 0)
      return std::to_string(bytes >> shift) + units[i];
  }
  return std::to_string(bytes);
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  const std::size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > nameStart) return path.substr(0, dot) + ext;
  return path + ext;
}

const char* UsageText() {
  return "usage: ruvo compress IN [--optimal] [-o OUT] [-f] [-q]\n"
         "       ruvo decompress IN [-s ADDR] [--max-plain N] [-o OUT] [-f] [-q]\n"
         "\n"
         "compress     packs the whole of IN into one packed block, proves it by\n"
         "             decoding it, and writes the block alone (default OUT: IN with\n"
         "             its extension replaced by .packed)\n"
         "decompress   decodes the packed block that starts at ADDR in IN and writes\n"
         "             its plain bytes (default OUT: IN with .unpacked appended);\n"
         "             prints: start $XXXXXXXX end $XXXXXXXX packed N plain M\n"
         "\n"
         "  --optimal          compress: the smallest block the format allows (for\n"
         "                     fitting new data into an old block's room); slower\n"
         "  -s, --start ADDR   start address: decimal, $hex or 0xhex (default 0)\n"
         "  --max-plain N      decompress: refuse a block that decodes to more than N\n"
         "                     bytes; K, M, G for KiB, MiB, GiB (default 1G)\n"
         "  -o, --output OUT   output file\n"
         "  -f, --force        overwrite an existing output file\n"
         "  -q, --quiet        no summary line\n"
         "  -h, --help         this text\n"
         "  -V, --version      the version\n"
         "IN or OUT \"-\" means standard input or standard output.\n";
}

TParseResult ParseArgs(const std::vector<std::string>& argv) {
  TParseResult r;
  TArgs& a = r.Args;
  std::vector<std::string> files;
  bool optionsEnded = false;
  bool startGiven = false;
  bool maxPlainGiven = false;

  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argv.size()) {
        r.Error = std::string("option ") + name + " needs a value";
        return std::nullopt;
      }
      return argv[++i];
    };
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      a.Command = TCommand::Help;
      return r;
    } else if (arg == "-V" || arg == "--version") {
      a.Command = TCommand::Version;
      return r;
    } else if (arg == "-f" || arg == "--force") {
      a.Force = true;
    } else if (arg == "-q" || arg == "--quiet") {
      a.Quiet = true;
    } else if (arg == "--optimal") {
      a.Optimal = true;
    } else if (arg == "-o" || arg == "--output") {
      auto v = value(arg.c_str());
      if (!v) return r;
      a.Out = *v;
    } else if (arg == "-s" || arg == "--start") {
      auto v = value(arg.c_str());
      if (!v) return r;
      a.Start = *v;
      startGiven = true;
    } else if (arg == "--max-plain") {
      auto v = value(arg.c_str());
      if (!v) return r;
      const auto size = ParseSize(*v);
      if (!size) {
        r.Error = "--max-plain '" + *v + "' is no size (bytes, or a number with K, M or G)";
        return r;
      }
      a.MaxPlain = *size;
      maxPlainGiven = true;
    } else {
      r.Error = "unknown option " + arg;
      return r;
    }
  }

  if (files.empty()) {
    r.Error = "no command given";
    return r;
  }
  const std::string command = files.front();
  files.erase(files.begin());
  if (command == "compress" || command == "c") {
    a.Command = TCommand::Compress;
  } else if (command == "decompress" || command == "d") {
    a.Command = TCommand::Decompress;
  } else {
    r.Error = "unknown command " + command;
    return r;
  }
  if (files.size() != 1) {
    r.Error = files.empty() ? "no input file given" : "more than one input file given";
    return r;
  }
  a.In = files.front();
  if (a.Command == TCommand::Compress && startGiven) {
    r.Error = "-s is for decompress only";
    return r;
  }
  if (a.Command == TCommand::Compress && maxPlainGiven) {
    r.Error = "--max-plain is for decompress only";
    return r;
  }
  if (a.Command == TCommand::Decompress && a.Optimal) {
    r.Error = "--optimal is for compress only";
    return r;
  }
  if (a.Out.empty()) {
    if (a.In == "-") {
      a.Out = a.In; // standard input goes to standard output
    } else if (a.Command == TCommand::Compress) {
      a.Out = ReplaceExtension(a.In, ".packed");
    } else {
      a.Out = a.In;
      a.Out.append(".unpacked");
    }
  }
  return r;
}
