// The stand-in for the desktop shell: ShellExecuteA opens a web site in the desktop's
// browser.
//
// Only the verb "open" with a bare host name (letters, digits, "-" and ".") is carried
// out; it becomes "https://host/" (the host in lower case) and goes to the URL opener.
// The call never runs a command line and never reports to the user; its result says
// only whether the opener took the address. Tests replace UrlOpener so that no browser
// starts.
#pragma once

#include <functional>
#include <string>

constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNORMAL = 1;

// Opens a web address ("https://host/"); true when the desktop took it. Defaults to the
// side's opener.
extern std::function<bool(const std::string& url)> UrlOpener;

// Asks the desktop to open `file` (a host name) with `verb`; parent, parameters,
// directory and showCommand are accepted for the caller's sake and have no effect here.
// Returns a value above 32 when the opener took the address, 2 for an address it refused
// to form, 31 when the opener failed.
long ShellExecuteA(void* parent, const char* verb, const char* file, const char* parameters,
                   const char* directory, int showCommand);
