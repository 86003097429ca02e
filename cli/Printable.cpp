// What the file layers of both systems share: text for one-line messages, and the end of
// a bounded read.
#include "Files.h"

#include <cstdio>

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      shown += ch;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

TRead ReadOutcome(bool ok, bool cut, TByteArray& data, std::uint64_t limit, std::string& error) {
  if (!ok) return TRead::Failed;
  if (!cut) return TRead::Ok;
  data.clear();
  data.shrink_to_fit();
  error = "larger than " + std::to_string(limit) + " bytes";
  return TRead::TooLarge;
}
