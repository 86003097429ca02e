// The desktop shell stand-in; see Shell.h. The address is checked and formed here; the
// side's opener (Native.h) hands it to the desktop.
#include "Shell.h"

#include "Native.h"

#include <cstring>

std::function<bool(const std::string&)> UrlOpener = NativeOpenUrl;

namespace {

bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  for (const char c : host) {
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '-' && c != '.') return false;
  }
  return true;
}

} // namespace

long ShellExecuteA(void*, const char* verb, const char* file, const char*, const char*, int) {
  constexpr long FileNotFound = 2;
  constexpr long NoAssociation = 31;
  if (!verb || std::strcmp(verb, "open") != 0 || !file || !IsHostName(file)) return FileNotFound;
  std::string url = "https://";
  for (const char* c = file; *c; ++c)
    url += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
  url += "/";
  if (!UrlOpener || !UrlOpener(url)) return NoAssociation;
  return 42;
}
