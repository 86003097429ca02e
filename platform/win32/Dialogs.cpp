// The system's file dialogs and message box on Win32; see Native.h.
//
// The file dialogs keep the system's defaults apart from the read-only box (hidden) and
// the sizing (allowed): any name is accepted, an existing file is chosen without a
// question, and the program's current folder is left alone.
#include "Native.h"

#include "Win32Platform.h"

#include <vector>

bool NativeFileDialog(const TForm* owner, bool save, std::string& fileName) {
  std::vector<wchar_t> buffer(32768, L'\0');
  const std::wstring offered = Wide(fileName);
  if (offered.size() < buffer.size()) std::copy(offered.begin(), offered.end(), buffer.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner ? Win32Handle(owner) : nullptr;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!chosen) return false;
  fileName = Utf8(buffer.data());
  return true;
}

void NativeMessageBox(const std::string& caption, const std::string& message) {
  HWND owner = GetActiveWindow();
  MessageBoxW(owner, Wide(message).c_str(), Wide(caption).c_str(),
              MB_OK | MB_ICONERROR | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}
