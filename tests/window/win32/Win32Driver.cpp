// The window driver on Win32 (see Driver.h): window messages posted to the focused
// control or the control under a click, then taken from the queue by the program's own
// message pump (PumpMessage), as the message loop takes the user's; so the dialog
// manager, the Enter handling, the key filter and the dropping of input during work all
// see them. Held modifier keys are set in the thread's keyboard state, where the layer
// and the system controls look for them. Runs under wine's null graphics driver: no
// screen is needed.
#include "Driver.h"

#include "Application.h"
#include "Views.h"
#include "Win32Platform.h"

#include <dlgs.h>
#include <shlobj.h>

#include <map>
#include <memory>

namespace {

// Callbacks waiting to run, keyed by the id SetTimer returned. After fills it and OnTimer empties
// it; these timers have no window, so the id is the only link from a tick to its function.
std::map<UINT_PTR, std::function<void()>> Timers;

// Makes a repeating Win32 timer fire once by killing it first. The function is moved out and its
// entry erased before the call, because it may call After again, which changes the map and may be
// given the same id; erasing afterwards could drop the new entry.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  const auto found = Timers.find(id);
  if (found == Timers.end()) return;
  const std::function<void()> fn = std::move(found->second);
  Timers.erase(found);
  fn();
}

std::wstring ClassName(HWND handle) {
  wchar_t name[64] = {};
  GetClassNameW(handle, name, 64);
  return name;
}

std::wstring TextOf(HWND handle) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle)) + 1, L'\0');
  // The reported length can be larger than the real one, so the string is cut to the count
  // actually copied, which also drops the terminating NUL.
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(handle, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The visible dialog-class window of this thread, if one is up.
HWND ModalDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND handle, LPARAM data) -> BOOL {
        // #32770 is the system's window class for dialogs, message boxes included.
        if (IsWindowVisible(handle) && ClassName(handle) == L"#32770") {
          *reinterpret_cast<HWND*>(data) = handle;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A message box's text and whether its icon is the error icon.
void ReadMessageBox(HWND box, std::wstring& text, bool& errorIcon) {
  // The enumeration callback gets a single LPARAM, so both results travel behind one pointer.
  struct TFound {
    std::wstring Text;
    bool ErrorIcon = false;
  } found;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        auto* found = reinterpret_cast<TFound*>(data);
        if (ClassName(child) != L"Static") return TRUE;
        // The mask leaves only the kind of static control; other style bits would spoil the
        // comparison.
        if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
          // System icons loaded with a null instance are shared, so equal handles mean the same
          // icon.
          found->ErrorIcon = icon && icon == LoadIconW(nullptr, IDI_ERROR);
        } else if (found->Text.empty()) {
          found->Text = TextOf(child);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  text = found.Text;
  errorIcon = found.ErrorIcon;
}

// Input is mostly posted and then pumped before the method returns, so a caller can check the
// result at once. Keys and characters go to whatever has the focus, so Focus, or a click that
// moves it, decides who gets them.
class TWin32Driver : public TWindowDriver {
public:
  void Start() override { Application->Initialize(); }

  void Show(TForm* form) override {
    form->Show();
    Pump();
  }

  void ProcessEvents() override { Pump(); }

  void Focus(TControl* control) override {
    HWND top = GetAncestor(Win32Handle(control), GA_ROOT);
    SetForegroundWindow(top);
    SetActiveWindow(top);
    SetFocus(Win32Handle(control));
    Pump();
  }

  // Gives null when the focus is on no control of this form's tab chain, for example in another
  // form.
  TControl* Focused(TForm* form) override {
    const HWND focus = GetFocus();
    for (TControl* control : form->TabChain())
      if (Win32Handle(control) == focus) return control;
    return nullptr;
  }

  // The focus is read again for each unit, so a character that moves the focus sends the rest to
  // the new control. Only WM_CHAR is posted, with no key press or release around it.
  void Type(const std::string& text) override {
    for (const wchar_t unit : Wide(text)) {
      PostMessageW(GetFocus(), WM_CHAR, unit, 1);
      Pump();
    }
  }

  // The modifiers must stay held until both pumps are done, because the key state is looked up
  // while a message is handled, not when it is posted.
  void Key(TKey key, int modifiers) override {
    const UINT down = (modifiers & Alt) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = (modifiers & Alt) ? WM_SYSKEYUP : WM_KEYUP;
    // Return and keypad Enter share one virtual key; bit 24, the extended-key flag, is all that
    // tells them apart.
    const LPARAM extended = key == KeypadEnter ? (1L << 24) : 0;
    HoldModifiers(modifiers);
    HWND target = GetFocus();
    PostMessageW(target, down, VirtualKey(key), 1 | extended);
    Pump();
    // The press may have moved the focus or closed a window, so the release goes to the control
    // focused now. 3L << 30 sets bits 30 and 31: the key was down and is going up.
    PostMessageW(GetFocus(), up, VirtualKey(key), 1 | extended | (3L << 30));
    Pump();
    HoldModifiers(NoModifier);
  }

  // Both presses are queued before the pump, so the repeat is already waiting while the first one
  // is handled, and goes to the same window even if the first moves the focus.
  void HoldKey(TKey key) override {
    HWND target = GetFocus();
    PostMessageW(target, WM_KEYDOWN, VirtualKey(key), 1);
    PostMessageW(target, WM_KEYDOWN, VirtualKey(key), 1 | (1L << 30)); // the repeat
    Pump();
    PostMessageW(GetFocus(), WM_KEYUP, VirtualKey(key), 1 | (3L << 30));
    Pump();
  }

  void Select(TEdit* edit, int start, int length) override {
    HWND handle = Win32Handle(edit);
    // A negative start puts the caret at the end with nothing selected: with five characters of
    // text, -1 becomes the range 5 to 5. Otherwise start 2 and length 3 select 2 to 5.
    if (start < 0) start = length = 0, start = GetWindowTextLengthW(handle);
    SendMessageW(handle, EM_SETSEL, static_cast<WPARAM>(start), start + length);
  }

  std::string SelectedText(TEdit* edit) override {
    DWORD start = 0;
    DWORD end = 0;
    HWND handle = Win32Handle(edit);
    SendMessageW(handle, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    // The end is exclusive: 2 and 5 in "abcdef" give "cde".
    return Utf8(TextOf(handle).substr(start, end - start));
  }

  void Paste(const std::string& text) override {
    const std::wstring wide = Wide(text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    auto* copy = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, copy);
    GlobalUnlock(memory);
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      // Once the clipboard accepts the block the system owns it, so it is not freed here.
      SetClipboardData(CF_UNICODETEXT, memory);
      CloseClipboard();
    }
    HoldModifiers(Ctrl);
    PostMessageW(GetFocus(), WM_KEYDOWN, 'V', 1);
    Pump();
    PostMessageW(GetFocus(), WM_KEYUP, 'V', 1 | (3L << 30));
    Pump();
    HoldModifiers(NoModifier);
  }

  void Shortcut(const std::string& keys) override {
    UINT key = 0;
    bool ctrl = false, shift = false, alt = false;
    // Keys that can't be parsed post nothing.
    if (!ParseShortCut(keys, key, ctrl, shift, alt)) return;
    HoldModifiers((ctrl ? Ctrl : NoModifier) | (alt ? Alt : NoModifier), shift);
    PostMessageW(GetFocus(), alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1);
    Pump();
    PostMessageW(GetFocus(), alt ? WM_SYSKEYUP : WM_KEYUP, key, 1 | (3L << 30));
    Pump();
    HoldModifiers(NoModifier);
  }

  void Click(TControl* control) override {
    RECT area;
    GetClientRect(Win32Handle(control), &area);
    ClickAt(control, area.right / 2, area.bottom / 2);
  }

  void ClickAt(TControl* control, int x, int y) override {
    ClickWindow(Win32Handle(control), x, y);
  }

  void ClickColumn(TListView* list, int column) override {
    // The header is a window of its own inside the list, so the click goes to it, in its own
    // client coordinates.
    const auto header =
        reinterpret_cast<HWND>(SendMessageW(Win32Handle(list), LVM_GETHEADER, 0, 0));
    RECT r{};
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&r));
    ClickWindow(header, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  int Rows(TListView* list) override {
    return static_cast<int>(SendMessageW(Win32Handle(list), LVM_GETITEMCOUNT, 0, 0));
  }

  // Text past 511 characters is cut off.
  std::string Cell(TListView* list, int row, int column) override {
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(Win32Handle(list), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return Utf8(text);
  }

  void DropOnRow(TListView* list, int row, const std::vector<std::string>& files) override {
    HWND handle = Win32Handle(list);
    // On input the left field names which rectangle is wanted; the reply overwrites it with the
    // real edge.
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(handle, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    // The names one after another, each ending in a NUL, and one NUL more.
    std::wstring names;
    for (const std::string& file : files)
      names += Wide(file) + L'\0';
    names += L'\0';
    // One block holds the DROPFILES header and then the names, with pFiles as the offset between
    // them. For files "a" and "b" the names take five units: a, NUL, b, NUL, NUL. Zeroing leaves
    // fNC false, so the drop point counts as client coordinates.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                 sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    drop->fWide = TRUE;
    std::copy(names.begin(), names.end(),
              reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES)));
    GlobalUnlock(memory);
    PostMessageW(handle, WM_DROPFILES, reinterpret_cast<WPARAM>(memory),
                 0); // the receiver frees it
    Pump();
  }

  // True only if the window is destroyed by the time the queue is drained; a form that refuses to
  // close, or just hides, gives false.
  bool Close(TForm* form) override {
    HWND handle = Win32Handle(form);
    PostMessageW(handle, WM_CLOSE, 0, 0);
    Pump();
    return !IsWindow(handle);
  }

  void After(int ms, std::function<void()> fn) override {
    const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(ms), OnTimer);
    // Storing the function after starting the timer is fine: OnTimer runs only when this thread
    // dispatches messages, which can't happen between the two lines.
    Timers[id] = std::move(fn);
  }

  // Looks for a dialog every 20 ms until seen holds count entries, so seen must outlive the
  // polling. The timers are dispatched by the dialog's own message loop, which lets this run while
  // the caller is blocked in it.
  void AnswerRealDialogs(const std::string& fileName, std::vector<std::string>& seen,
                         std::size_t count) override {
    // The driver keeps the answer alive; the answer calls itself again through a plain
    // pointer (a shared pointer to itself would never be freed).
    RealDialogAnswer = std::make_shared<std::function<void()>>();
    std::function<void()>* answer = RealDialogAnswer.get();
    *answer = [this, answer, fileName, &seen, count]() {
      if (HWND dialog = ModalDialog()) {
        // The file name field is a combo box or a plain edit, depending on the dialog style. A
        // dialog with neither is read as a message box.
        HWND name =
            GetDlgItem(dialog, cmb13) ? GetDlgItem(dialog, cmb13) : GetDlgItem(dialog, edt1);
        if (name) {
          seen.push_back("file dialog");
          SetWindowTextW(name, Wide(fileName).c_str());
        } else {
          std::wstring text;
          bool errorIcon = false;
          ReadMessageBox(dialog, text, errorIcon);
          seen.push_back(Utf8(TextOf(dialog)) + " | " + Utf8(text) + " | " +
                         (errorIcon ? "error icon" : "other icon"));
        }
        // Posted rather than sent, so the timer callback returns before the dialog acts on OK.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
      }
      if (seen.size() < count) After(20, *answer);
    };
    After(0, *answer);
  }

  void AnswerFolderPrompt(const std::string& folder, bool& answered) override {
    FolderAnswer = std::make_shared<std::function<void()>>();
    std::function<void()>* answer = FolderAnswer.get();
    *answer = [this, answer, folder, &answered]() {
      HWND dialog = ModalDialog();
      HWND line = dialog ? GetDlgItem(dialog, 100) : nullptr;
      // Tries again every 10 ms until the line exists and has the focus.
      if (!line || GetFocus() != line) {
        After(10, *answer);
        return;
      }
      // Typed and entered through the dialog's own loop, as the keyboard's would be.
      for (const wchar_t unit : Wide(folder))
        PostMessageW(line, WM_CHAR, unit, 1);
      PostMessageW(line, WM_KEYDOWN, VK_RETURN, 1);
      PostMessageW(line, WM_KEYUP, VK_RETURN, 1 | (3L << 30));
      // Set once the keys are queued, before the dialog has handled them; the caller's flag must
      // live until then.
      answered = true;
    };
    After(0, *answer);
  }

  // Position within the parent's client area, scaled to 96 dpi: 150 pixels at 144 dpi become 100.
  // OuterBounds, by contrast, gives raw screen pixels.
  TBounds Bounds(TControl* control) override {
    HWND handle = Win32Handle(control);
    RECT r;
    GetWindowRect(handle, &r);
    // The rectangle is passed as two points, its top left and bottom right corners.
    MapWindowPoints(nullptr, GetParent(handle), reinterpret_cast<POINT*>(&r), 2);
    const int dpi = static_cast<int>(GetDpiForWindow(handle) ? GetDpiForWindow(handle) : 96);
    return {MulDiv(r.left, 96, dpi), MulDiv(r.top, 96, dpi), MulDiv(r.right - r.left, 96, dpi),
            MulDiv(r.bottom - r.top, 96, dpi)};
  }

  bool HasIcon(TForm* form) override {
    return SendMessageW(Win32Handle(form), WM_GETICON, ICON_SMALL, 0) != 0 &&
           SendMessageW(Win32Handle(form), WM_GETICON, ICON_BIG, 0) != 0;
  }

  int Dpi(TForm* form) override { return static_cast<int>(GetDpiForWindow(Win32Handle(form))); }

  TBounds OuterBounds(TForm* form) override {
    RECT r;
    GetWindowRect(Win32Handle(form), &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }

  bool BusyCursor() override {
    // System cursors are shared, so comparing handles is enough.
    return WorkerBusy() && GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
  }

private:
  static void Pump() { PumpWaitingMessages(); }

  static void ClickWindow(HWND handle, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Pump();
    PostMessageW(handle, WM_LBUTTONUP, 0, at);
    Pump();
  }

  static WPARAM VirtualKey(TKey key) {
    switch (key) {
    case Tab:
      return VK_TAB;
    case Return:
    case KeypadEnter:
      return VK_RETURN;
    case Escape:
      return VK_ESCAPE;
    case Space:
      return VK_SPACE;
    case Backspace:
      return VK_BACK;
    }
    return 0;
  }

  // Sets every listed modifier on each call, so passing NoModifier releases them all; other keys
  // keep their state. The high bit, 0x80, means down. Generic and left-hand codes are set
  // together, so code asking for either sees the key held.
  static void HoldModifiers(int modifiers, bool shift = false) {
    BYTE state[256];
    GetKeyboardState(state);
    auto set = [&state](int key, bool held) { state[key] = held ? 0x80 : 0; };
    set(VK_CONTROL, modifiers & Ctrl);
    set(VK_LCONTROL, modifiers & Ctrl);
    set(VK_MENU, modifiers & Alt);
    set(VK_LMENU, modifiers & Alt);
    set(VK_LWIN, modifiers & Meta);
    set(VK_SHIFT, shift);
    set(VK_LSHIFT, shift);
    SetKeyboardState(state);
  }

  // These own the polling functions, which re-arm themselves through plain pointers and so need
  // them alive while a timer is pending.
  std::shared_ptr<std::function<void()>> RealDialogAnswer;
  std::shared_ptr<std::function<void()>> FolderAnswer;
};

} // namespace

// The one driver is built on the first call and lives until the program exits.
TWindowDriver& Driver() {
  static TWin32Driver driver;
  return driver;
}
