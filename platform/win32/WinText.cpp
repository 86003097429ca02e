// Text between the layer (UTF-8) and Windows (UTF-16), and the reasons of Windows errors;
// see WinApi.h.
#include "WinApi.h"

// Measures first, then converts: the call without a buffer returns the number of UTF-16 units, and
// the second call fills a string of just that size. "é", two bytes in UTF-8, gives n = 1.
std::wstring Wide(const std::string& text) {
  // The API rejects a length of 0 as an error, so empty text must not reach it.
  if (text.empty()) return std::wstring();
  // The explicit length keeps embedded nulls and leaves the terminator out of n; with flags 0,
  // malformed bytes become U+FFFD instead of failing the call.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Works as Wide does, in the other direction; an unpaired surrogate comes out as U+FFFD.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

std::string ErrorReason(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
    return "No such file or directory";
  case ERROR_ACCESS_DENIED:
    return "Permission denied";
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return "Device or resource busy";
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return "No space left on device";
  case ERROR_FILENAME_EXCED_RANGE:
    return "File name too long";
  case ERROR_INVALID_NAME:
    return "Invalid argument";
  default:
    break;
  }
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast;
  // IGNORE_INSERTS leaves marks such as %1 alone, since no arguments are passed.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n > 0 ? Utf8(std::wstring(text, n)) : std::string();
  if (text) LocalFree(text);
  // System messages usually end in ".\r\n"; trimming from the back lets the reason stand inside a
  // longer line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  // A code the system has no text for leaves n at 0, so 99999 would read "Windows error 99999".
  return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}
