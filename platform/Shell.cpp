// The desktop shell stand-in; see Shell.h.
#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstring>

std::function<bool(const QUrl&)> UrlOpener = [](const QUrl& url) {
  return QDesktopServices::openUrl(url);
};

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
  QUrl url;
  url.setScheme("https");
  url.setHost(QString::fromLatin1(file));
  url.setPath("/");
  if (!url.isValid() || !UrlOpener || !UrlOpener(url)) return NoAssociation;
  return 42;
}
