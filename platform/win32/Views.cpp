// The list and picture controls over Win32 windows; see Views.h and Win32Native.h.
//
// The list view is the system's ListView in report style with owner data
// (LVS_OWNERDATA): it keeps no texts and asks for each cell it paints (LVN_GETDISPINFO),
// which the control answers from OnGetCell. Full rows are selected, several at once; a
// header click is a column click; the layer's own changes of the selection run OnSelect
// once, as the user's do. Files dropped on it come as WM_DROPFILES to its own window
// (a subclass), with the row under the drop found by a hit test; its context menu shows
// at the mouse, or at the focused row when asked for by the keyboard.
//
// The progress bar, the status bar (one simple part) and the read-only text view (a
// multi-line EDIT that leaves Tab and Escape to the form) are the system's controls.
// The paint box is a window class of our own that paints through a memory bitmap, so a
// repaint does not flicker; its canvas draws with GDI, grey pictures with StretchDIBits.
//
// Menus are the system's: a menu bar set on the form, sub-menus and pop-up menus, each
// item with an id of its own through which WM_COMMAND finds it. Shortcuts are the layer's
// own key dispatch: PumpMessage offers each key pressed to RunShortcut, which runs the
// enabled item of the form's menus whose shortcut it is (an edit keeps its own editing
// keys); the shortcut's text stands beside the caption, after a tab. The menu bar sits in
// the window's frame, above the client area, so it takes no height from the layout.
//
// Timers are thread timers (SetTimer without a window), found again by their ids. A
// form's window events come through a hook on the form's window procedure: WM_SIZE,
// WM_CLOSE (the close query) and WM_DROPFILES.
#include "Views.h"
#include "Application.h"
#include "Win32Native.h"

#include <algorithm>
#include <map>

struct TNativeCanvas {
  HDC Dc;
};

namespace {

const wchar_t* const PaintBoxClass = L"RuvoPaintBox";

int To96(int length, UINT dpi) {
  return MulDiv(length, 96, static_cast<int>(dpi));
}

// LF line ends as Windows shows them: CR LF.
std::wstring WithCrLf(const std::string& text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  return Wide(crlf);
}

std::vector<std::string> DroppedFiles(HDROP drop) {
  std::vector<std::string> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    files.push_back(Utf8(name));
  }
  return files;
}

} // namespace

// ---- Menus

struct TNativeMenu {
  HMENU Menu = nullptr;   // the items of a menu: a sub-menu, a pop-up menu or the bar
  HMENU Parent = nullptr; // the menu that holds this item
  UINT Position = 0;      // its place there
  UINT Id = 0;
  HWND Window = nullptr; // the form whose shortcuts these are (none for pop-up menus)
  std::string Caption, ShortCut;
  bool Owned = false; // Menu belongs to this item (a pop-up menu)
};

namespace {

std::map<UINT, TMenuItem*> MenuItems; // by id
UINT NextMenuId = 1000;

std::wstring MenuText(const TNativeMenu* menu) {
  return Wide(menu->ShortCut.empty() ? menu->Caption : menu->Caption + "\t" + menu->ShortCut);
}

void Redraw(const TNativeMenu* menu) {
  if (menu->Window && GetMenu(menu->Window) == menu->Parent) DrawMenuBar(menu->Window);
}

UINT MenuState(const TNativeMenu* menu) {
  return GetMenuState(menu->Parent, menu->Position, MF_BYPOSITION);
}

// A new item in parent's menu: a command, a separator or (with items) a sub-menu.
TNativeMenu* NewItem(const TNativeMenu* parent, const std::string& caption,
                     const std::string& shortCut, HMENU items) {
  auto* native = new TNativeMenu;
  native->Parent = parent->Menu;
  native->Position = static_cast<UINT>(GetMenuItemCount(parent->Menu));
  native->Id = NextMenuId++;
  native->Window = parent->Window;
  native->Caption = caption;
  native->ShortCut = shortCut;
  native->Menu = items;
  const std::wstring text = MenuText(native);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask =
      MIIM_ID | MIIM_FTYPE | (caption == "-" ? 0 : MIIM_STRING) | (items ? MIIM_SUBMENU : 0);
  info.fType = caption == "-" ? MFT_SEPARATOR : MFT_STRING;
  info.wID = native->Id;
  info.hSubMenu = items;
  info.dwTypeData = const_cast<wchar_t*>(text.c_str());
  InsertMenuItemW(parent->Menu, native->Position, TRUE, &info);
  Redraw(native);
  return native;
}

void RunMenuItem(TMenuItem* item) {
  const TNativeMenu* native = item->NativeMenu();
  if (!(MenuState(native) & (MF_GRAYED | MF_DISABLED))) item->Click();
}

// Shows popup at screen point at over window and runs the item chosen.
void ShowPopup(TPopupMenu* popup, HWND window, POINT at) {
  const UINT id = static_cast<UINT>(TrackPopupMenu(popup->NativeMenu()->Menu,
                                                   TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                   at.x, at.y, 0, window, nullptr));
  const auto found = MenuItems.find(id);
  if (id != 0 && found != MenuItems.end()) RunMenuItem(found->second);
}

bool Held(int key) {
  return GetKeyState(key) < 0;
}

// True when an edit control has the focus and the key is one of its editing commands.
bool EditKeepsKey(HWND focus, UINT key, bool ctrl, bool shift, bool alt) {
  wchar_t name[16] = {};
  if (!focus || !GetClassNameW(focus, name, 16) || lstrcmpiW(name, L"Edit") != 0) return false;
  if (!ctrl || shift || alt) return false;
  return key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Z' || key == 'Y';
}

} // namespace

bool ParseShortCut(const std::string& text, UINT& key, bool& ctrl, bool& shift, bool& alt) {
  ctrl = shift = alt = false;
  key = 0;
  std::string rest = text;
  for (;;) {
    const auto plus = rest.find('+', 1); // "Ctrl++" would end in the key "+"
    if (plus == std::string::npos) break;
    const std::string part = rest.substr(0, plus);
    if (part == "Ctrl")
      ctrl = true;
    else if (part == "Shift")
      shift = true;
    else if (part == "Alt")
      alt = true;
    else
      return false;
    rest = rest.substr(plus + 1);
  }
  static const std::map<std::string, UINT> named = {
      {"Esc", VK_ESCAPE},  {"Escape", VK_ESCAPE},  {"Return", VK_RETURN}, {"Enter", VK_RETURN},
      {"Tab", VK_TAB},     {"Space", VK_SPACE},    {"Del", VK_DELETE},    {"Delete", VK_DELETE},
      {"Ins", VK_INSERT},  {"Home", VK_HOME},      {"End", VK_END},       {"PgUp", VK_PRIOR},
      {"PgDown", VK_NEXT}, {"Up", VK_UP},          {"Down", VK_DOWN},     {"Left", VK_LEFT},
      {"Right", VK_RIGHT}, {"Backspace", VK_BACK}, {"[", VK_OEM_4},       {"]", VK_OEM_6},
      {"-", VK_OEM_MINUS}, {"=", VK_OEM_PLUS},     {",", VK_OEM_COMMA},   {".", VK_OEM_PERIOD},
      {"/", VK_OEM_2},     {";", VK_OEM_1},        {"+", VK_OEM_PLUS}};
  if (rest.size() == 1 &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= '0' && rest[0] <= '9')))
    key = static_cast<UINT>(rest[0]);
  else if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == 'F' && rest[1] >= '1' &&
           rest[1] <= '9') {
    const int n = std::atoi(rest.c_str() + 1);
    if (n >= 1 && n <= 24) key = static_cast<UINT>(VK_F1 + n - 1);
  } else if (const auto found = named.find(rest); found != named.end())
    key = found->second;
  return key != 0;
}

bool RunShortcut(const MSG& message) {
  const HWND top = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (!top) return false;
  const auto key = static_cast<UINT>(message.wParam);
  const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT), alt = Held(VK_MENU);
  if (EditKeepsKey(GetFocus(), key, ctrl, shift, alt)) return false;
  for (const auto& [id, item] : MenuItems) {
    const TNativeMenu* native = item->NativeMenu();
    if (native->Window != top || native->ShortCut.empty()) continue;
    UINT itemKey;
    bool itemCtrl, itemShift, itemAlt;
    if (!ParseShortCut(native->ShortCut, itemKey, itemCtrl, itemShift, itemAlt)) continue;
    if (itemKey != key || itemCtrl != ctrl || itemShift != shift || itemAlt != alt) continue;
    RunMenuItem(item);
    return true;
  }
  return false;
}

bool RunMenuCommand(UINT id) {
  const auto found = MenuItems.find(id);
  if (found == MenuItems.end()) return false;
  RunMenuItem(found->second);
  return true;
}

TMenuItem::TMenuItem(TComponent* owner, TNativeMenu* menu) : TComponent(owner), Menu(menu) {
  if (Menu->Id) MenuItems[Menu->Id] = this;
}

TMenuItem::~TMenuItem() {
  DestroyComponents(); // the items of this menu go before it
  if (Menu->Id) MenuItems.erase(Menu->Id);
  if (Menu->Owned) DestroyMenu(Menu->Menu);
  delete Menu;
}

TMenuItem* TMenuItem::Add(const std::string& caption, const std::string& shortCut,
                          TNotifyEvent onClick) {
  auto* item = new TMenuItem(this, NewItem(Menu, caption, caption == "-" ? "" : shortCut, nullptr));
  item->OnClick = std::move(onClick);
  Children.push_back(item);
  return item;
}

TMenuItem* TMenuItem::AddMenu(const std::string& caption) {
  auto* item = new TMenuItem(this, NewItem(Menu, caption, {}, CreatePopupMenu()));
  Children.push_back(item);
  return item;
}

void TMenuItem::SetEnabled(bool enabled) {
  if (!Menu->Parent) return;
  EnableMenuItem(Menu->Parent, Menu->Position, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  Redraw(Menu);
}

bool TMenuItem::Enabled() const {
  return !Menu->Parent || !(MenuState(Menu) & (MF_GRAYED | MF_DISABLED));
}

void TMenuItem::SetChecked(bool checked) {
  if (Menu->Parent)
    CheckMenuItem(Menu->Parent, Menu->Position,
                  MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool TMenuItem::Checked() const {
  return Menu->Parent && (MenuState(Menu) & MF_CHECKED);
}

void TMenuItem::SetCaption(const std::string& caption) {
  Menu->Caption = caption;
  if (!Menu->Parent) return;
  const std::wstring text = MenuText(Menu);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<wchar_t*>(text.c_str());
  SetMenuItemInfoW(Menu->Parent, Menu->Position, TRUE, &info);
  Redraw(Menu);
}

std::string TMenuItem::Caption() const {
  return Menu->Caption;
}

std::string TMenuItem::ShortCut() const {
  return Menu->ShortCut;
}

namespace {
TNativeMenu* PopupNative() {
  auto* native = new TNativeMenu;
  native->Menu = CreatePopupMenu();
  native->Owned = true;
  return native;
}
} // namespace

TPopupMenu::TPopupMenu(TComponent* owner) : TMenuItem(owner, PopupNative()) {}

TMainMenu::TMainMenu(TForm* owner) : TComponent(owner), Form(owner) {}

TMenuItem* TMainMenu::AddMenu(const std::string& caption) {
  const HWND window = Win32Handle(Form);
  TNativeMenu bar;
  bar.Menu = GetMenu(window);
  if (!bar.Menu) {
    bar.Menu = CreateMenu(); // the window destroys its bar with itself
    SetMenu(window, bar.Menu);
  }
  bar.Window = window;
  auto* item = new TMenuItem(this, NewItem(&bar, caption, {}, CreatePopupMenu()));
  Menus.push_back(item);
  DrawMenuBar(window);
  return item;
}

int TMainMenu::Height() const {
  return 0; // the bar lies in the window's frame, above the client area
}

// ---- TListView

namespace {

struct TListData {
  std::size_t Rows = 0;
  int Columns = 0;
  std::wstring Cell;  // the text last handed to the control
  bool Quiet = false; // the layer changes the selection itself
};

TListData& ListData(const TNativeView* view) {
  return *static_cast<TListData*>(view->Data.get());
}

HWND ListHandle(const TListView* view) {
  return view->NativeView()->Handle;
}

void SetRowState(HWND list, int row, UINT state, UINT mask) {
  LVITEMW item{};
  item.stateMask = mask;
  item.state = state;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

LRESULT CALLBACK ListProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data);

LRESULT ListMessage(TListView* list, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_DROPFILES: {
    const auto drop = reinterpret_cast<HDROP>(wParam);
    POINT at{};
    DragQueryPoint(drop, &at);
    const std::vector<std::string> files = DroppedFiles(drop);
    DragFinish(drop);
    LVHITTESTINFO hit{};
    hit.pt = at;
    const int row = static_cast<int>(
        SendMessageW(handle, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (!files.empty()) list->DropFiles(row >= 0 ? row : -1, files);
    return 0;
  }
  case WM_CONTEXTMENU: {
    TPopupMenu* popup = list->PopupMenu();
    if (!popup) break;
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (lParam == -1) { // from the keyboard: at the focused row, else the corner
      RECT row{LVIR_BOUNDS, 0, 0, 0};
      const int focus = list->ItemIndex();
      at = {0, 0};
      if (focus >= 0 && SendMessageW(handle, LVM_GETITEMRECT, static_cast<WPARAM>(focus),
                                     reinterpret_cast<LPARAM>(&row)))
        at = {row.left + 8, row.bottom};
      ClientToScreen(handle, &at);
    }
    ShowPopup(popup, handle, at);
    return 0;
  }
  case WM_NCDESTROY:
    RemoveWindowSubclass(handle, ListProc, 1);
    break;
  default:
    break;
  }
  return DefSubclassProc(handle, message, wParam, lParam);
}

LRESULT CALLBACK ListProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data) {
  return Guarded([&] {
    return ListMessage(reinterpret_cast<TListView*>(data), handle, message, wParam, lParam);
  });
}

bool ListNotify(TListView* list, LPARAM lParam, LRESULT& result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  TListData& data = ListData(list->NativeView());
  switch (header->code) {
  case LVN_GETDISPINFOW: {
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
      const auto row = static_cast<std::size_t>(info->item.iItem);
      data.Cell = row < data.Rows && list->OnGetCell
                      ? Wide(list->OnGetCell(row, info->item.iSubItem))
                      : std::wstring();
      const std::size_t n =
          std::min(data.Cell.size(), static_cast<std::size_t>(info->item.cchTextMax - 1));
      std::copy_n(data.Cell.c_str(), n, info->item.pszText);
      info->item.pszText[n] = L'\0';
    }
    result = 0;
    return true;
  }
  case LVN_ITEMCHANGED: {
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
    if (!data.Quiet && (change->uChanged & LVIF_STATE) &&
        ((change->uOldState ^ change->uNewState) & (LVIS_SELECTED | LVIS_FOCUSED)))
      list->Select();
    result = 0;
    return true;
  }
  case LVN_ODSTATECHANGED:
    if (!data.Quiet) list->Select();
    result = 0;
    return true;
  case LVN_COLUMNCLICK:
    list->ColumnClick(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
    result = 0;
    return true;
  default:
    return false;
  }
}

// Runs change with the control's own notifications held back, then OnSelect once.
template <typename TChange> void ChangeSelection(TListView* list, TChange change) {
  TListData& data = ListData(list->NativeView());
  data.Quiet = true;
  try {
    change(ListHandle(list));
  } catch (...) {
    data.Quiet = false;
    throw;
  }
  data.Quiet = false;
  list->Select();
}

} // namespace

TListView::TListView(TForm* owner)
    : TControl(owner,
               MakeControl(TKind::View, owner, WC_LISTVIEWW,
                           LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE)) {
  View->Data = std::make_shared<TListData>();
  const HWND list = View->Handle;
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  View->Notify = [this](UINT, WPARAM, LPARAM lParam, LRESULT& result) {
    return ListNotify(this, lParam, result);
  };
  SetWindowSubclass(list, ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TListView::SetColumns(const std::vector<std::string>& titles, const std::vector<int>& widths) {
  const HWND list = View->Handle;
  TListData& data = ListData(View);
  while (data.Columns > 0)
    SendMessageW(list, LVM_DELETECOLUMN, static_cast<WPARAM>(--data.Columns), 0);
  const UINT dpi = DpiOf(list);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    std::wstring title = Wide(titles[i]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = LVCFMT_RIGHT;
    column.cx = ScaleToDpi(i < widths.size() ? widths[i] : 80, dpi);
    column.pszText = title.data();
    column.iSubItem = static_cast<int>(i);
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    ++data.Columns;
  }
}

void TListView::SetRowCount(std::size_t rows) {
  TListData& data = ListData(View);
  data.Quiet = true;
  SetRowState(View->Handle, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessageW(View->Handle, LVM_SETSELECTIONMARK, 0, -1);
  data.Rows = rows;
  SendMessageW(View->Handle, LVM_SETITEMCOUNT, rows,
               LVSICF_NOSCROLL); // stays where it was scrolled to
  data.Quiet = false;
}

std::size_t TListView::RowCount() const {
  return ListData(View).Rows;
}

void TListView::Refresh() {
  InvalidateRect(View->Handle, nullptr, FALSE);
}

std::vector<std::size_t> TListView::Selected() const {
  std::vector<std::size_t> rows;
  int row = -1;
  while ((row = static_cast<int>(SendMessageW(View->Handle, LVM_GETNEXTITEM,
                                              static_cast<WPARAM>(row), LVNI_SELECTED))) >= 0)
    rows.push_back(static_cast<std::size_t>(row));
  return rows;
}

void TListView::SetSelected(const std::vector<std::size_t>& rows) {
  const std::size_t count = RowCount();
  ChangeSelection(this, [&rows, count](HWND list) {
    SetRowState(list, -1, 0, LVIS_SELECTED);
    for (const std::size_t row : rows)
      if (row < count) SetRowState(list, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
  });
}

int TListView::ItemIndex() const {
  return static_cast<int>(
      SendMessageW(View->Handle, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

void TListView::SetItemIndex(int row) {
  const bool inside = row >= 0 && static_cast<std::size_t>(row) < RowCount();
  ChangeSelection(this, [row, inside](HWND list) {
    SetRowState(list, -1, 0, inside ? LVIS_SELECTED : LVIS_SELECTED | LVIS_FOCUSED);
    if (!inside) return;
    SetRowState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  });
}

void TListView::SelectAll() {
  ChangeSelection(this, [](HWND list) { SetRowState(list, -1, LVIS_SELECTED, LVIS_SELECTED); });
}

void TListView::SetSortColumn(int column, bool descending) {
  const auto header = reinterpret_cast<HWND>(SendMessageW(View->Handle, LVM_GETHEADER, 0, 0));
  const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == column) item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
}

void TListView::SetAcceptFiles(bool accept) {
  DragAcceptFiles(View->Handle, accept ? TRUE : FALSE);
}

// ---- TProgressBar

TProgressBar::TProgressBar(TForm* owner)
    : TControl(owner, MakeControl(TKind::View, owner, PROGRESS_CLASSW, 0)) {
  SendMessageW(View->Handle, PBM_SETRANGE32, 0, 100);
}

void TProgressBar::SetMax(int max) {
  SendMessageW(View->Handle, PBM_SETRANGE32, 0, std::max(max, 1));
}

void TProgressBar::SetPosition(int position) {
  SendMessageW(View->Handle, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int TProgressBar::Position() const {
  return static_cast<int>(SendMessageW(View->Handle, PBM_GETPOS, 0, 0));
}

// ---- TTextView

namespace {

struct TTextData {
  std::string Text;
};

// The read-only text view leaves Tab and Escape to the form, and takes the focus
// without selecting all of its text.
LRESULT CALLBACK TextProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
  if (message == WM_GETDLGCODE) {
    const LRESULT code = DefSubclassProc(handle, message, wParam, lParam);
    const auto* pending = reinterpret_cast<const MSG*>(lParam);
    const bool leaves = pending && pending->message == WM_KEYDOWN &&
                        (pending->wParam == VK_TAB || pending->wParam == VK_ESCAPE);
    return leaves ? code & ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB | DLGC_HASSETSEL)
                  : code & ~DLGC_HASSETSEL;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(handle, TextProc, 1);
  return DefSubclassProc(handle, message, wParam, lParam);
}

} // namespace

TTextView::TTextView(TForm* owner)
    : TControl(owner, MakeControl(TKind::View, owner, L"EDIT",
                                  ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                                      ES_NOHIDESEL | WS_VSCROLL | WS_HSCROLL,
                                  WS_EX_CLIENTEDGE)) {
  View->Data = std::make_shared<TTextData>();
  SendMessageW(View->Handle, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  SetWindowSubclass(View->Handle, TextProc, 1, 0);
}

void TTextView::SetText(const std::string& text) {
  static_cast<TTextData*>(View->Data.get())->Text = text;
  SetWindowTextW(View->Handle, WithCrLf(text).c_str());
}

std::string TTextView::Text() const {
  return static_cast<const TTextData*>(View->Data.get())->Text;
}

// ---- TStatusBar

namespace {
struct TStatusData {
  std::string Text;
};
} // namespace

TStatusBar::TStatusBar(TForm* owner)
    : TControl(owner, MakeControl(TKind::View, owner, STATUSCLASSNAMEW,
                                  CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER)) {
  View->Data = std::make_shared<TStatusData>();
  SendMessageW(View->Handle, SB_SIMPLE, TRUE, 0);
}

void TStatusBar::SetText(const std::string& text) {
  static_cast<TStatusData*>(View->Data.get())->Text = text;
  const std::wstring wide = Wide(text);
  SendMessageW(View->Handle, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::string TStatusBar::Text() const {
  return static_cast<const TStatusData*>(View->Data.get())->Text;
}

// ---- TCanvas and TPaintBox

void TCanvas::FillRect(int left, int top, int width, int height, TColor color) {
  const RECT area{left, top, left + width, top + height};
  HBRUSH brush = CreateSolidBrush(ToColorRef(color));
  ::FillRect(Native->Dc, &area, brush);
  DeleteObject(brush);
}

void TCanvas::FrameRect(int left, int top, int width, int height, TColor color) {
  const RECT area{left, top, left + width, top + height};
  HBRUSH brush = CreateSolidBrush(ToColorRef(color));
  ::FrameRect(Native->Dc, &area, brush);
  DeleteObject(brush);
}

void TCanvas::TextOut(int left, int top, const std::string& text, TColor color) {
  const std::wstring wide = Wide(text);
  SetBkMode(Native->Dc, TRANSPARENT);
  SetTextColor(Native->Dc, ToColorRef(color));
  TextOutW(Native->Dc, left, top, wide.c_str(), static_cast<int>(wide.size()));
}

void TCanvas::DrawGreys(int left, int top, int width, int height,
                        const std::vector<std::uint8_t>& pixels, int scale) {
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return;
  // An 8-bit picture with a palette of 256 greys; its rows padded to whole words.
  struct {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
  } info{};
  info.Header.biSize = sizeof(info.Header);
  info.Header.biWidth = width;
  info.Header.biHeight = -height; // top down
  info.Header.biPlanes = 1;
  info.Header.biBitCount = 8;
  info.Header.biCompression = BI_RGB;
  info.Header.biClrUsed = 256;
  for (int i = 0; i < 256; ++i) {
    const auto grey = static_cast<BYTE>(i);
    info.Colors[i] = RGBQUAD{grey, grey, grey, 0};
  }
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t(3);
  std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                rows.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y)));
  SetStretchBltMode(Native->Dc, COLORONCOLOR);
  StretchDIBits(Native->Dc, left, top, width * scale, height * scale, 0, 0, width, height,
                rows.data(), reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}

namespace {

LRESULT PaintBoxMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  TNativeView* view = ViewOf(handle);
  if (!view || !view->Control) return DefWindowProcW(handle, message, wParam, lParam);
  auto* box = static_cast<TPaintBox*>(view->Control);
  switch (message) {
  case WM_ERASEBKGND:
    return 1; // the paint covers it all
  case WM_PAINT: {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle, &paint);
    RECT area;
    GetClientRect(handle, &area);
    // Drawn into a bitmap first, then shown at once.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap =
        CreateCompatibleBitmap(dc, std::max<LONG>(area.right, 1), std::max<LONG>(area.bottom, 1));
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HFONT font = view->FontHandle ? view->FontHandle : view->Form->NativeView()->FontHandle;
    HGDIOBJ oldFont = font ? SelectObject(memory, font) : nullptr;
    FillRect(memory, &area, GetSysColorBrush(COLOR_BTNFACE));
    TNativeCanvas native{memory};
    TCanvas canvas(&native);
    box->Paint(canvas);
    BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
    if (oldFont) SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(handle, &paint);
    return 0;
  }
  case WM_LBUTTONDOWN:
    box->MouseDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    return 0;
  default:
    return DefWindowProcW(handle, message, wParam, lParam);
  }
}

LRESULT CALLBACK PaintBoxProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return Guarded([&] { return PaintBoxMessage(handle, message, wParam, lParam); });
}

const wchar_t* RegisterPaintBox() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    WNDCLASSEXW box{};
    box.cbSize = sizeof(box);
    box.style = CS_HREDRAW | CS_VREDRAW;
    box.lpfnWndProc = PaintBoxProc;
    box.hInstance = GetModuleHandleW(nullptr);
    box.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    box.lpszClassName = PaintBoxClass;
    RegisterClassExW(&box);
  }
  return PaintBoxClass;
}

} // namespace

TPaintBox::TPaintBox(TForm* owner)
    : TControl(owner, MakeControl(TKind::View, owner, RegisterPaintBox(), 0)) {}

int TPaintBox::Width() const {
  RECT area;
  GetClientRect(View->Handle, &area);
  return area.right;
}

int TPaintBox::Height() const {
  RECT area;
  GetClientRect(View->Handle, &area);
  return area.bottom;
}

void TPaintBox::Invalidate() {
  InvalidateRect(View->Handle, nullptr, FALSE);
}

// ---- TTimer

struct TNativeTimer {
  UINT_PTR Id = 0;
  UINT Interval = 1000;
};

namespace {

std::map<UINT_PTR, TTimer*> Timers; // the running ones, by id

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  const auto found = Timers.find(id);
  if (found != Timers.end()) found->second->Timer();
}

} // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner), Native(new TNativeTimer) {}

TTimer::~TTimer() {
  SetEnabled(false);
  delete Native;
}

void TTimer::SetInterval(int milliseconds) {
  Native->Interval = static_cast<UINT>(std::max(milliseconds, 1));
  if (Enabled()) SetEnabled(true); // again, at the new interval
}

void TTimer::SetEnabled(bool enabled) {
  if (Native->Id) {
    KillTimer(nullptr, Native->Id);
    Timers.erase(Native->Id);
    Native->Id = 0;
  }
  if (!enabled) return;
  Native->Id = SetTimer(nullptr, 0, Native->Interval, TimerProc);
  if (Native->Id) Timers[Native->Id] = this;
}

bool TTimer::Enabled() const {
  return Native->Id != 0;
}

// ---- TWindowEvents

struct TNativeHook {};

TWindowEvents::TWindowEvents(TForm* form) : TComponent(form), Form(form), Hook(new TNativeHook) {
  const HWND window = Win32Handle(form);
  SetFormHook(form, this, [this](UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    switch (message) {
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) Resize(ClientWidth(), ClientHeight());
      return false;
    case WM_CLOSE:
      result = 0;
      return !CloseQuery(); // refused: the window stays; else it goes as usual
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      const std::vector<std::string> files = DroppedFiles(drop);
      DragFinish(drop);
      if (!files.empty()) DropFiles(files);
      result = 0;
      return true;
    }
    default:
      return false;
    }
  });
  DragAcceptFiles(window, TRUE);
}

TWindowEvents::~TWindowEvents() {
  SetFormHook(Form, this, {});
  if (IsWindow(Win32Handle(Form))) DragAcceptFiles(Win32Handle(Form), FALSE);
  delete Hook;
}

int TWindowEvents::ClientWidth() const {
  RECT area;
  GetClientRect(Win32Handle(Form), &area);
  return To96(area.right, DpiOf(Win32Handle(Form)));
}

int TWindowEvents::ClientHeight() const {
  RECT area;
  GetClientRect(Win32Handle(Form), &area);
  return To96(area.bottom, DpiOf(Win32Handle(Form)));
}

void TWindowEvents::Close() {
  SendMessageW(Win32Handle(Form), WM_CLOSE, 0, 0);
}

void SetClipboardText(const std::string& text) {
  const std::wstring wide = WithCrLf(text);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (!memory) return;
  auto* copy = static_cast<wchar_t*>(GlobalLock(memory));
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, copy);
  GlobalUnlock(memory);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(memory);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory); // else the system's
  CloseClipboard();
}
