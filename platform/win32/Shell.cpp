// The desktop's web-site opener on Win32: the shell's "open" verb; see Native.h.
#include "Native.h"

#include "WinApi.h"

bool NativeOpenUrl(const std::string& url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOW));
  return result > 32;
}
