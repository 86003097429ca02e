// One command's part of the usage text (`ruvo scan --help`), cut from the whole text so
// that the two cannot drift apart. The whole text has four parts, read by their shape:
// - synopsis lines, "usage: ruvo NAME ..." or "       ruvo NAME ...", each continued by
//   lines indented further;
// - a paragraph per command, opening with its name at the start of the line, continued
//   by indented lines;
// - option lines, "  -x, --long ARG   text", continued by lines indented further;
// - closing lines after the options (standard input, exit codes), kept for every
//   command.
// An option belongs to a command when its text opens with a list of commands that names
// it ("scan, extract: ..." or "insert --to: ..."), or, when its text opens with no such
// list, when the command's synopsis names the option; -h and -V belong to all.
#include "Args.h"

#include <sstream>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::size_t Indent(const std::string& line) {
  const std::size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The option names ("-s", "--start") at the start of an option line.
std::vector<std::string> OptionNames(const std::string& line) {
  std::vector<std::string> names;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word.empty() || word[0] != '-') break;
    if (word.back() == ',') word.pop_back();
    names.push_back(word);
  }
  return names;
}

// The commands an option's text opens with ("scan, info: JSON ..." gives scan and info);
// none when it opens with anything else.
std::vector<std::string> OptionCommands(const std::string& line) {
  // The text starts after the names and their argument, at the first gap of two spaces.
  const std::size_t gap = line.find("  ", Indent(line));
  if (gap == std::string::npos) return {};
  const std::string text = line.substr(line.find_first_not_of(' ', gap));
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return {};
  std::vector<std::string> commands;
  std::istringstream in(text.substr(0, colon));
  for (std::string word; in >> word;) {
    if (word.back() == ',') word.pop_back();
    if (StartsWith(word, "--") && !commands.empty()) continue; // "insert --to:"
    if (CommandName(word) != word) return {};
    commands.push_back(word);
  }
  return commands;
}

// Whether a synopsis names the option as a word of its own ("-s", "[-s", "--to").
bool Names(const std::string& synopsis, const std::string& option) {
  for (std::size_t at = synopsis.find(option); at != std::string::npos;
       at = synopsis.find(option, at + 1)) {
    const char before = at == 0 ? ' ' : synopsis[at - 1];
    const std::size_t end = at + option.size();
    const char after = end < synopsis.size() ? synopsis[end] : ' ';
    if ((before == ' ' || before == '[' || before == '(' || before == '|') &&
        (after == ' ' || after == ']' || after == ')' || after == '|'))
      return true;
  }
  return false;
}

} // namespace

std::string CommandUsage(const std::string& command) {
  const std::vector<std::string> lines = Lines(UsageText());
  std::string synopsis, paragraph, options, closing;
  std::string synopsisWords; // the command's synopsis on one line, for Names
  enum { None, Synopsis, Paragraph, Option } part = None;
  bool mine = false;
  for (const std::string& line : lines) {
    const std::size_t indent = Indent(line);
    if (line.empty()) {
      part = None;
      continue;
    }
    if (StartsWith(line, "usage: ruvo ") ||
        (indent > 0 && StartsWith(line.substr(indent), "ruvo ") &&
         (part == None || part == Synopsis))) {
      std::istringstream words(line.substr(line.find("ruvo ") + 5));
      std::string name;
      words >> name;
      part = Synopsis;
      mine = name == command;
      if (mine) {
        const std::string rest = line.substr(line.find("ruvo "));
        synopsis.append(synopsis.empty() ? "usage: " : "       ").append(rest).append("\n");
        synopsisWords.append(" ").append(rest).append(" ");
      }
    } else if (part == Synopsis && indent > 0) {
      // "ruvo" stands where it stood in the whole text, so continuations keep their place.
      if (mine) {
        synopsis.append(line).append("\n");
        synopsisWords.append(" ").append(line.substr(indent)).append(" ");
      }
    } else if (indent == 0 && !CommandName(line.substr(0, line.find(' '))).empty() &&
               line.find(' ') != std::string::npos) {
      part = Paragraph;
      mine = line.substr(0, line.find(' ')) == command;
      if (mine) paragraph += line + "\n";
    } else if (part == Paragraph && indent > 0) {
      if (mine) paragraph += line + "\n";
    } else if (indent > 0 && line[indent] == '-') {
      part = Option;
      const std::vector<std::string> names = OptionNames(line);
      const std::vector<std::string> commands = OptionCommands(line);
      mine = false;
      if (!commands.empty()) {
        for (const std::string& c : commands)
          mine = mine || c == command;
      } else {
        for (const std::string& name : names)
          mine = mine || name == "-h" || name == "-V" || Names(synopsisWords, name);
      }
      if (mine) options += line + "\n";
    } else if (part == Option && indent > 0) {
      if (mine) options += line + "\n";
    } else if (indent == 0 && !options.empty()) {
      part = None;
      closing += line + "\n";
    }
  }
  return synopsis + "\n" + paragraph + "\n" + options + closing;
}
