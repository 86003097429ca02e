// The folder dialog, the question and the information box on Win32; see Prompts.h.
//
// The folder dialog is a small dialog of our own, built in memory: a line to type the
// folder into (filled with the folder offered, all of it selected so typing replaces
// it), OK as the default button so Enter takes the line, Cancel (also Escape), and
// Browse... beside the line, which opens the system's folder picker instead. A folder
// still to be made may be typed: the program makes it. The question and the information
// box are the system's message boxes.
#include "Prompts.h"

#include "Win32Platform.h"

#include <shlobj.h>

#include <vector>

namespace {

constexpr WORD FolderEdit = 100;
constexpr WORD BrowseButton = 101;

// A dialog template in memory: the header, then each item on a DWORD boundary.
class TTemplate {
public:
  TTemplate(const std::wstring& caption, short width, short height) {
    Put(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    Put(DWORD(0));
    Count = Words.size();
    Put(WORD(0)); // items, counted as they are added
    Put(WORD(0)), Put(WORD(0)), Put(static_cast<WORD>(width)), Put(static_cast<WORD>(height));
    Put(WORD(0)), Put(WORD(0)); // no menu, the standard class
    Put(caption);
    Put(WORD(8));
    Put(std::wstring(L"MS Shell Dlg"));
  }
  // An item of a system class (0x80 button, 0x81 edit, 0x82 static).
  void Add(WORD windowClass, const std::wstring& text, DWORD style, short x, short y, short cx,
           short cy, WORD id) {
    if (Words.size() % 2) Words.push_back(0);
    Put(WS_CHILD | WS_VISIBLE | style);
    Put(DWORD(0));
    Put(static_cast<WORD>(x)), Put(static_cast<WORD>(y)), Put(static_cast<WORD>(cx)),
        Put(static_cast<WORD>(cy)), Put(id);
    Put(WORD(0xFFFF)), Put(windowClass);
    Put(text);
    Put(WORD(0)); // no creation data
    ++Words[Count];
  }
  const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(Words.data()); }

private:
  void Put(WORD word) { Words.push_back(word); }
  void Put(DWORD value) {
    Words.push_back(LOWORD(value));
    Words.push_back(HIWORD(value));
  }
  void Put(const std::wstring& text) {
    Words.insert(Words.end(), text.begin(), text.end());
    Words.push_back(0);
  }
  std::vector<WORD> Words; // starts DWORD-aligned: a vector's storage is
  std::size_t Count = 0;
};

struct TFolderAnswer {
  std::wstring Caption;
  std::wstring Folder;
};

std::wstring DialogText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Browse(HWND dialog, const std::wstring& caption) {
  wchar_t chosen[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = dialog;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
  if (!list) return;
  if (SHGetPathFromIDListW(list, chosen)) {
    SetDlgItemTextW(dialog, FolderEdit, chosen);
    SendDlgItemMessageW(dialog, FolderEdit, EM_SETSEL, 0, -1);
  }
  ILFree(list);
}

INT_PTR CALLBACK FolderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* answer = reinterpret_cast<TFolderAnswer*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
  case WM_INITDIALOG: {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    answer = reinterpret_cast<TFolderAnswer*>(lParam);
    SetWindowTextW(dialog, answer->Caption.c_str());
    SetDlgItemTextW(dialog, FolderEdit, answer->Folder.c_str());
    HWND edit = GetDlgItem(dialog, FolderEdit);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    return FALSE; // the focus is set
  }
  case WM_COMMAND:
    switch (LOWORD(wParam)) {
    case IDOK:
      answer->Folder = DialogText(dialog, FolderEdit);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case BrowseButton:
      Browse(dialog, answer->Caption);
      return TRUE;
    default:
      break;
    }
    break;
  default:
    break;
  }
  return FALSE;
}

std::wstring Trimmed(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

} // namespace

bool NativeSelectFolder(const TForm* owner, const std::string& caption, std::string& folder) {
  TFolderAnswer answer{Wide(caption), Wide(folder)};
  if (answer.Folder.empty()) {
    answer.Folder.assign(GetCurrentDirectoryW(0, nullptr), L'\0');
    answer.Folder.resize(
        GetCurrentDirectoryW(static_cast<DWORD>(answer.Folder.size()), answer.Folder.data()));
  }
  TTemplate dialog(answer.Caption, 268, 62);
  dialog.Add(0x82, L"Folder:", SS_LEFT | SS_NOPREFIX, 7, 7, 200, 8, 0xFFFF);
  dialog.Add(0x81, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 196, 14, FolderEdit);
  dialog.Add(0x80, L"Browse...", BS_PUSHBUTTON | WS_TABSTOP, 209, 18, 52, 14, BrowseButton);
  dialog.Add(0x80, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 157, 41, 50, 14, IDOK);
  dialog.Add(0x80, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 211, 41, 50, 14, IDCANCEL);
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Data(),
                                                 owner ? Win32Handle(owner) : GetActiveWindow(),
                                                 FolderProc, reinterpret_cast<LPARAM>(&answer));
  const std::wstring typed = Trimmed(answer.Folder);
  if (result != IDOK || typed.empty()) return false;
  folder = Utf8(typed);
  return true;
}

TReply NativeAskQuestion(const std::string& caption, const std::string& message) {
  HWND owner = GetActiveWindow();
  switch (MessageBoxW(owner, Wide(message).c_str(), Wide(caption).c_str(),
                      MB_YESNOCANCEL | MB_ICONQUESTION | (owner ? MB_APPLMODAL : MB_TASKMODAL))) {
  case IDYES:
    return TReply::Yes;
  case IDNO:
    return TReply::No;
  default:
    return TReply::Cancel;
  }
}

void NativeShowInformation(const std::string& caption, const std::string& message) {
  HWND owner = GetActiveWindow();
  MessageBoxW(owner, Wide(message).c_str(), Wide(caption).c_str(),
              MB_OK | MB_ICONINFORMATION | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}
