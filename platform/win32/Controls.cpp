// The form and its controls over Win32 windows; see Controls.h and Win32Platform.h.
//
// A form is a top-level window of our own class; labels, edits and buttons are the
// system's STATIC, EDIT and BUTTON controls, and the flat link button is a small window
// class of our own that draws its caption and shows a frame only under the mouse. Each
// window carries its native view as a window property, through which the form's window
// procedure finds the control that a notification is about.
//
// What Qt did by itself is done here: positions, sizes and fonts are given at 96 pixels
// per inch and scaled to the window's DPI (again when it moves to a screen of another
// DPI); a label sizes itself to its caption; the focused control is saved when the form
// goes inactive and given back when it is activated again; OnChange runs only when the
// text really changed; Enter on a focused button presses it (PumpMessage), once while
// held and not with Ctrl, Alt or the Windows key. The edit's key filter sits in a
// subclass of the EDIT control: WM_CHAR turns into the typed byte (Windows-1251), which
// OnKeyPress may pass, change or swallow; control characters other than Backspace, Enter
// and Escape (Ctrl+V, Ctrl+C...) are editing commands and go straight to the control.
// Enter and Escape reach the filter because the edit asks for them in WM_GETDLGCODE;
// when the filter lets them through they do nothing (a one-line edit would only beep).
//
// Font handles belong to the view that made them and go after its window; the form's
// font, which its controls share, goes after the form's window, and so after them all.
// No exception leaves a window procedure: each reports it through the application.
#include "Application.h"
#include "Routines.h"
#include "Win32Native.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const wchar_t* const ViewProperty = L"RuvoNativeView";
const wchar_t* const FormClass = L"RuvoForm";
const wchar_t* const SpeedButtonClass = L"RuvoSpeedButton";

} // namespace

TNativeView::~TNativeView() {
  if (Tooltip && IsWindow(Tooltip)) DestroyWindow(Tooltip);
  if (Handle && IsWindow(Handle)) DestroyWindow(Handle);
  if (FontHandle) DeleteObject(FontHandle);
  if (OwnBrush) DeleteObject(OwnBrush);
  if (BigIcon) DestroyIcon(BigIcon);
  if (SmallIcon) DestroyIcon(SmallIcon);
}

TNativeView* ViewOf(HWND handle) {
  return handle ? static_cast<TNativeView*>(GetPropW(handle, ViewProperty)) : nullptr;
}

namespace {
void Attach(TNativeView* view, HWND handle) {
  view->Handle = handle;
  SetPropW(handle, ViewProperty, view);
}
} // namespace

UINT DpiOf(HWND handle) {
  const UINT dpi = handle ? GetDpiForWindow(handle) : 0;
  return dpi ? dpi : 96;
}

COLORREF ToColorRef(TColor color) {
  if (color == clBtnFace) return GetSysColor(COLOR_BTNFACE);
  if (color == clWindowText) return GetSysColor(COLOR_WINDOWTEXT);
  return static_cast<COLORREF>(color & 0x00FFFFFF);
}

namespace {

bool FontInstalled(const std::wstring& face) {
  LOGFONTW wish{};
  wish.lfCharSet = DEFAULT_CHARSET;
  face.copy(wish.lfFaceName, LF_FACESIZE - 1);
  HDC screen = GetDC(nullptr);
  const int missing = EnumFontFamiliesExW(
      screen, &wish, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) -> int { return 0; }, 0,
      0);
  ReleaseDC(nullptr, screen);
  return missing == 0;
}

// The font of a wish: the first of its families that is installed (the first when none
// is, or when it names only one), of fixed pitch when the wish is for a monospaced face.
HFONT MakeFont(const TFont& font, UINT dpi) {
  const int height =
      font.Height < 0 ? -ScaleToDpi(-font.Height, dpi) : ScaleToDpi(font.Height, dpi);
  std::wstring face = font.Families.empty() ? L"MS Shell Dlg" : Wide(font.Families.front());
  bool fixed = false;
  for (const std::string& family : font.Families)
    fixed = fixed || family.find("Mono") != std::string::npos ||
            family.find("Courier") != std::string::npos;
  if (font.Families.size() > 1)
    for (const std::string& family : font.Families)
      if (FontInstalled(Wide(family))) {
        face = Wide(family);
        break;
      }
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     fixed ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_SWISS,
                     face.substr(0, LF_FACESIZE - 1).c_str());
}

std::wstring WindowText(HWND handle) {
  const int length = GetWindowTextLengthW(handle);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(handle, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// The font a control shows: its own, else its form's.
HFONT FontOf(const TNativeView* view) {
  if (view->FontHandle) return view->FontHandle;
  return view->Form ? view->Form->NativeView()->FontHandle : nullptr;
}

// Puts a control at its bounds for the form's DPI; a label takes its caption's size.
void Place(TNativeView* view) {
  const UINT dpi = DpiOf(GetParent(view->Handle));
  int width = ScaleToDpi(view->Width, dpi);
  int height = ScaleToDpi(view->Height, dpi);
  if (view->Kind == TKind::Label) {
    const std::wstring caption = WindowText(view->Handle);
    HDC dc = GetDC(view->Handle);
    HGDIOBJ old = SelectObject(dc, FontOf(view));
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc, caption.empty() ? L" " : caption.c_str(), -1, &extent,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(view->Handle, dc);
    width = caption.empty() ? 0 : extent.right - extent.left;
    height = extent.bottom - extent.top;
  }
  SetWindowPos(view->Handle, nullptr, ScaleToDpi(view->Left, dpi), ScaleToDpi(view->Top, dpi),
               width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the view's font for the DPI of its window (its own wish, if any) and hands the
// font each control shows to it.
void ApplyFonts(TNativeView* formView) {
  const UINT dpi = DpiOf(formView->Handle);
  auto remake = [dpi](TNativeView* view) {
    if (!view->OwnFont) return;
    HFONT old = view->FontHandle;
    view->FontHandle = MakeFont(view->Font, dpi);
    SendMessageW(view->Handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(view)), TRUE);
    if (old) DeleteObject(old);
  };
  // The controls first take their new fonts, then the form's old one goes.
  HFONT oldFormFont = formView->FontHandle;
  if (formView->OwnFont) formView->FontHandle = MakeFont(formView->Font, dpi);
  for (TControl* control : formView->Controls) {
    TNativeView* view = control->NativeView();
    if (view->OwnFont)
      remake(view);
    else
      SendMessageW(view->Handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(view)), TRUE);
    Place(view);
  }
  if (oldFormFont && oldFormFont != formView->FontHandle) DeleteObject(oldFormFont);
}

void CheckChange(TNativeView* view) {
  const std::wstring text = WindowText(view->Handle);
  if (text == view->LastText) return;
  view->LastText = text;
  static_cast<TEdit*>(view->Control)->Changed();
}

// ---- The edit's key filter

LRESULT EditMessage(TNativeView* view, HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK EditProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data) {
  return Guarded([&] {
    return EditMessage(reinterpret_cast<TNativeView*>(data), handle, message, wParam, lParam);
  });
}

LRESULT EditMessage(TNativeView* view, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_GETDLGCODE: {
    LRESULT code = DefSubclassProc(handle, message, wParam, lParam);
    const auto* pending = reinterpret_cast<const MSG*>(lParam);
    if (pending && pending->message == WM_KEYDOWN &&
        (pending->wParam == VK_RETURN || pending->wParam == VK_ESCAPE))
      code |= DLGC_WANTMESSAGE;
    return code;
  }
  case WM_CHAR: {
    const auto unit = static_cast<wchar_t>(wParam);
    if (unit >= 0xD800 && unit < 0xDC00) {
      view->HighSurrogate = unit;
      return 0;
    }
    char32_t code = unit;
    std::wstring typedText(1, unit);
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (!view->HighSurrogate) return 0;
      code = 0x10000 + ((static_cast<char32_t>(view->HighSurrogate) - 0xD800) << 10) +
             (static_cast<char32_t>(unit) - 0xDC00);
      typedText = std::wstring{view->HighSurrogate, unit};
      view->HighSurrogate = 0;
    }
    int typed;
    if (code == 8 || code == 13 || code == 27)
      typed = static_cast<int>(code);
    else if (code < 32 || code == 127)
      return DefSubclassProc(handle, message, wParam, lParam); // an editing command
    else
      typed = static_cast<unsigned char>(ToWindows1251(code));
    auto* edit = static_cast<TEdit*>(view->Control);
    const char key = edit->FilterKey(static_cast<char>(typed));
    if (key == 0 || key == 13 || key == 27) return 0;
    if (key == static_cast<char>(typed) && typed != 13 && typed != 27) {
      if (typedText.size() == 1) return DefSubclassProc(handle, message, wParam, lParam);
      SendMessageW(handle, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typedText.c_str()));
      return 0;
    }
    if (key == 8) return DefSubclassProc(handle, WM_CHAR, 8, lParam);
    if (static_cast<unsigned char>(key) >= 32) {
      const std::wstring replacement = Wide(FromWindows1251(std::string(1, key)));
      SendMessageW(handle, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(replacement.c_str()));
    }
    return 0;
  }
  case WM_NCDESTROY:
    RemoveWindowSubclass(handle, EditProc, 1);
    break;
  default:
    break;
  }
  return DefSubclassProc(handle, message, wParam, lParam);
}

// ---- The flat link button

LRESULT SpeedButtonMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  TNativeView* view = ViewOf(handle);
  if (!view) return DefWindowProcW(handle, message, wParam, lParam);
  switch (message) {
  case WM_PAINT: {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle, &paint);
    RECT area;
    GetClientRect(handle, &area);
    const TNativeView* formView = view->Form->NativeView();
    HBRUSH background = formView->OwnBrush ? formView->OwnBrush : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &area, background);
    if (!view->Flat || view->Hot || view->Pressed)
      DrawEdge(dc, &area, view->Pressed && view->Hot ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    const std::wstring caption = WindowText(handle);
    HGDIOBJ old = SelectObject(dc, FontOf(view));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(view->OwnFont ? view->Font.Color : clWindowText));
    if (view->Pressed && view->Hot) OffsetRect(&area, 1, 1);
    DrawTextW(dc, caption.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(handle, &paint);
    return 0;
  }
  case WM_MOUSEMOVE:
    if (!view->Hot) {
      view->Hot = true;
      TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, handle, 0};
      TrackMouseEvent(&track);
      InvalidateRect(handle, nullptr, TRUE);
    }
    return 0;
  case WM_MOUSELEAVE:
    view->Hot = false;
    InvalidateRect(handle, nullptr, TRUE);
    return 0;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
    view->Pressed = true;
    view->Hot = true;
    SetCapture(handle);
    InvalidateRect(handle, nullptr, TRUE);
    return 0;
  case WM_LBUTTONUP: {
    if (!view->Pressed) return 0;
    view->Pressed = false;
    ReleaseCapture();
    RECT area;
    GetClientRect(handle, &area);
    const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    InvalidateRect(handle, nullptr, TRUE);
    if (PtInRect(&area, at)) static_cast<TSpeedButton*>(view->Control)->Click();
    return 0;
  }
  case WM_CAPTURECHANGED:
    view->Pressed = false;
    InvalidateRect(handle, nullptr, TRUE);
    return 0;
  case WM_SETTEXT: {
    const LRESULT result = DefWindowProcW(handle, message, wParam, lParam);
    InvalidateRect(handle, nullptr, TRUE);
    return result;
  }
  default:
    return DefWindowProcW(handle, message, wParam, lParam);
  }
}

LRESULT CALLBACK SpeedButtonProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return Guarded([&] { return SpeedButtonMessage(handle, message, wParam, lParam); });
}

// ---- The form's window

LRESULT FormMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  TNativeView* view = ViewOf(handle);
  if (!view) return DefWindowProcW(handle, message, wParam, lParam);
  if (message == WM_CLOSE && WorkerBusy()) return 0; // the window stays while work runs
  LRESULT result = 0;
  // A copy: a hook may set or remove hooks.
  const auto hooks = view->Hooks;
  for (const auto& hook : hooks)
    if (hook.second(message, wParam, lParam, result)) return result;
  switch (message) {
  case WM_NOTIFY: {
    TNativeView* child = ViewOf(reinterpret_cast<const NMHDR*>(lParam)->hwndFrom);
    if (child && child->Notify && child->Notify(message, wParam, lParam, result)) return result;
    break;
  }
  case WM_COMMAND: {
    if (lParam == 0 && HIWORD(wParam) <= 1 && RunMenuCommand(LOWORD(wParam))) return 0;
    TNativeView* child = ViewOf(reinterpret_cast<HWND>(lParam));
    if (child && child->Kind == TKind::Button && HIWORD(wParam) == BN_CLICKED)
      static_cast<TButton*>(child->Control)->Click();
    else if (child && child->Kind == TKind::Edit && HIWORD(wParam) == EN_CHANGE)
      CheckChange(child);
    return 0;
  }
  case WM_CTLCOLORSTATIC: {
    HDC dc = reinterpret_cast<HDC>(wParam);
    TNativeView* child = ViewOf(reinterpret_cast<HWND>(lParam));
    if (child && child->Kind == TKind::View) { // a read-only text view: a page's colours
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, ToColorRef(view->Color));
    if (child && child->OwnFont) SetTextColor(dc, ToColorRef(child->Font.Color));
    return reinterpret_cast<LRESULT>(view->OwnBrush ? view->OwnBrush
                                                    : GetSysColorBrush(COLOR_BTNFACE));
  }
  case WM_ERASEBKGND: {
    RECT area;
    GetClientRect(handle, &area);
    FillRect(reinterpret_cast<HDC>(wParam), &area,
             view->OwnBrush ? view->OwnBrush : GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  case WM_ACTIVATE:
    if (LOWORD(wParam) == WA_INACTIVE) {
      HWND focus = GetFocus();
      if (focus && IsChild(handle, focus)) view->SavedFocus = focus;
    } else if (view->SavedFocus && IsWindow(view->SavedFocus) &&
               IsChild(handle, view->SavedFocus)) {
      SetFocus(view->SavedFocus);
      return 0;
    }
    break;
  case WM_SETCURSOR:
    if (WorkerBusy()) {
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      return TRUE;
    }
    break;
  case WM_DESTROY:
    if (Application->MainForm == view->Form) PostQuitMessage(0);
    break;
  case WM_DPICHANGED: {
    const auto* suggested = reinterpret_cast<const RECT*>(lParam);
    SetWindowPos(handle, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyFonts(view);
    return 0;
  }
  default:
    break;
  }
  return DefWindowProcW(handle, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    Attach(static_cast<TNativeView*>(create->lpCreateParams), handle);
  }
  return Guarded([&] { return FormMessage(handle, message, wParam, lParam); });
}

void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW form{};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = FormProc;
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.lpszClassName = FormClass;
  RegisterClassExW(&form);
  WNDCLASSEXW speed{};
  speed.cbSize = sizeof(speed);
  speed.style = CS_DBLCLKS;
  speed.lpfnWndProc = SpeedButtonProc;
  speed.hInstance = instance;
  speed.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  speed.lpszClassName = SpeedButtonClass;
  RegisterClassExW(&speed);
}

HICON IconFromImage(const TIconImage& image) {
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<std::size_t>(image.Width) * image.Height)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = image.Width;
  header.bV5Height = -image.Height; // top down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  std::copy(image.Pixels.begin(), image.Pixels.end(), static_cast<std::uint32_t*>(bits));
  HBITMAP mask = CreateBitmap(image.Width, image.Height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

// The picture nearest in size to `size` pixels, made into an icon.
HICON IconNear(const TIcon& icon, int size) {
  if (icon.ResourceId)
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                         MAKEINTRESOURCEW(icon.ResourceId), IMAGE_ICON, size, size,
                                         LR_DEFAULTCOLOR));
  const TIconImage* best = nullptr;
  for (const TIconImage& image : icon.Images)
    if (!best || std::abs(image.Width - size) < std::abs(best->Width - size)) best = &image;
  return best ? IconFromImage(*best) : nullptr;
}

} // namespace

// ---- The side's face

TNativeView* MakeControl(TKind kind, TForm* form, const wchar_t* windowClass, DWORD style,
                         DWORD extendedStyle) {
  RegisterClasses();
  auto* view = new TNativeView(kind, form, nullptr);
  HWND handle =
      CreateWindowExW(extendedStyle, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                      Win32Handle(form), nullptr, GetModuleHandleW(nullptr), nullptr);
  Attach(view, handle);
  SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(view)), FALSE);
  return view;
}

void SetFormHook(TForm* form, const void* key, TMessageHook hook) {
  auto& hooks = form->NativeView()->Hooks;
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                             [key](const auto& entry) { return entry.first == key; }),
              hooks.end());
  if (hook) hooks.emplace_back(key, std::move(hook));
}

HWND Win32Handle(const TForm* form) {
  return form->NativeView()->Handle;
}

HWND Win32Handle(const TControl* control) {
  return control->NativeView()->Handle;
}

int ScaleToDpi(int length, UINT dpi) {
  return MulDiv(length, static_cast<int>(dpi), 96);
}

void PumpMessage(MSG& message) {
  const UINT kind = message.message;
  if (WorkerBusy() && ((kind >= WM_KEYFIRST && kind <= WM_KEYLAST) ||
                       (kind >= WM_MOUSEFIRST && kind <= WM_MOUSELAST && kind != WM_MOUSEMOVE)))
    return; // the user's input waits for nothing while work runs: it is dropped
  if (kind == WM_KEYDOWN && message.wParam == VK_RETURN) {
    TNativeView* view = ViewOf(message.hwnd);
    if (view && view->Kind == TKind::Button) {
      const bool modified = GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0 ||
                            GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0;
      const bool held = (message.lParam & (1L << 30)) != 0;
      if (!modified && !held) static_cast<TButton*>(view->Control)->Click();
      return;
    }
  }
  if ((kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN) && RunShortcut(message)) return;
  HWND top = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  TNativeView* topView = ViewOf(top);
  if (topView && topView->Kind == TKind::Form && IsDialogMessageW(top, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

bool PumpWaitingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    PumpMessage(message);
  }
  return true;
}

// ---- TControl

TControl::TControl(TForm* owner, TNativeView* view) : TComponent(owner), Form(owner), View(view) {
  View->Control = this;
  Form->AddControl(this);
  Form->NativeView()->Controls.push_back(this);
}

TControl::~TControl() {
  auto& controls = Form->NativeView()->Controls;
  controls.erase(std::remove(controls.begin(), controls.end(), this), controls.end());
  Form->RemoveControl(this);
  delete View;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  View->Left = left;
  View->Top = top;
  View->Width = width;
  View->Height = height;
  Place(View);
}

void TControl::SetFont(const TFont& font) {
  View->OwnFont = true;
  View->Font = font;
  HFONT old = View->FontHandle;
  View->FontHandle = MakeFont(font, DpiOf(View->Handle));
  SendMessageW(View->Handle, WM_SETFONT, reinterpret_cast<WPARAM>(View->FontHandle), TRUE);
  if (old) DeleteObject(old);
  Place(View);
}

void TControl::SetHint(const std::string& hint) {
  View->Hint = Wide(hint);
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = Win32Handle(Form);
  tool.uId = reinterpret_cast<UINT_PTR>(View->Handle);
  tool.lpszText = View->Hint.data();
  if (!View->Tooltip) {
    View->Tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Win32Handle(Form),
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(View->Tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  } else {
    SendMessageW(View->Tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

std::string TControl::Hint() const {
  return Utf8(View->Hint);
}

void TControl::SetEnabled(bool enabled) {
  // A disabled window keeps the focus it had, where no key reaches anything: it moves on
  // to the next control first.
  if (!enabled && GetFocus() == View->Handle)
    SendMessageW(Win32Handle(Form), WM_NEXTDLGCTL, 0, FALSE);
  EnableWindow(View->Handle, enabled ? TRUE : FALSE);
}

bool TControl::Enabled() const {
  return IsWindowEnabled(View->Handle) != FALSE;
}

void TControl::SetTabOrder(int tabOrder) {
  Order = tabOrder;
  LONG_PTR style = GetWindowLongPtrW(View->Handle, GWL_STYLE);
  style = tabOrder >= 0 ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
  SetWindowLongPtrW(View->Handle, GWL_STYLE, style);
  Form->UpdateTabOrder();
}

// ---- TLabel

TLabel::TLabel(TForm* owner)
    : TControl(owner, MakeControl(TKind::Label, owner, L"STATIC", SS_LEFT | SS_NOPREFIX)) {}

void TLabel::SetCaption(const std::string& caption) {
  SetWindowTextW(View->Handle, Wide(caption).c_str());
  Place(View);
}

std::string TLabel::Caption() const {
  return Utf8(WindowText(View->Handle));
}

// ---- TEdit

TEdit::TEdit(TForm* owner)
    : TControl(owner, MakeControl(TKind::Edit, owner, L"EDIT", ES_AUTOHSCROLL | ES_LEFT,
                                  WS_EX_CLIENTEDGE)) {
  SetWindowSubclass(View->Handle, EditProc, 1, reinterpret_cast<DWORD_PTR>(View));
}

std::string TEdit::Text() const {
  return Utf8(WindowText(View->Handle));
}

void TEdit::SetText(const std::string& text) {
  if (text == Text()) return;
  SetWindowTextW(View->Handle, Wide(text).c_str());
  CheckChange(View); // when the control sent no EN_CHANGE of its own
}

int TEdit::SelStart() const {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(View->Handle, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(Utf8(WindowText(View->Handle).substr(0, start)).size());
}

int TEdit::SelLength() const {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(View->Handle, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  const std::wstring text = WindowText(View->Handle);
  if (end <= start || start >= text.size()) return 0;
  return static_cast<int>(Utf8(text.substr(start, end - start)).size());
}

// ---- TButton

TButton::TButton(TForm* owner)
    : TControl(owner, MakeControl(TKind::Button, owner, L"BUTTON", BS_PUSHBUTTON)) {}

void TButton::SetCaption(const std::string& caption) {
  SetWindowTextW(View->Handle, Wide(caption).c_str());
}

std::string TButton::Caption() const {
  return Utf8(WindowText(View->Handle));
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(TForm* owner)
    : TControl(owner,
               (RegisterClasses(), MakeControl(TKind::SpeedButton, owner, SpeedButtonClass, 0))) {}

void TSpeedButton::SetCaption(const std::string& caption) {
  SetWindowTextW(View->Handle, Wide(caption).c_str());
}

std::string TSpeedButton::Caption() const {
  return Utf8(WindowText(View->Handle));
}

void TSpeedButton::SetFlat(bool flat) {
  View->Flat = flat;
  InvalidateRect(View->Handle, nullptr, TRUE);
}

bool TSpeedButton::Flat() const {
  return View->Flat;
}

// ---- TForm

TForm::TForm(TComponent* owner)
    : TComponent(owner), Window(new TNativeView(TKind::Form, this, nullptr)) {
  RegisterClasses();
  CreateWindowExW(WS_EX_CONTROLPARENT, FormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                  GetModuleHandleW(nullptr), Window);
}

TForm::~TForm() {
  DestroyComponents();
  delete Window;
}

void TForm::SetCaption(const std::string& caption) {
  SetWindowTextW(Window->Handle, Wide(caption).c_str());
}

std::string TForm::Caption() const {
  return Utf8(WindowText(Window->Handle));
}

void TForm::SetBounds(int left, int top, int width, int height) {
  Window->Left = left;
  Window->Top = top;
  Window->Width = width;
  Window->Height = height;
  const UINT dpi = DpiOf(Window->Handle);
  SetWindowPos(Window->Handle, nullptr, ScaleToDpi(left, dpi), ScaleToDpi(top, dpi),
               ScaleToDpi(width, dpi), ScaleToDpi(height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetColor(TColor color) {
  Window->Color = color;
  if (Window->OwnBrush) DeleteObject(Window->OwnBrush);
  Window->OwnBrush = color == clBtnFace ? nullptr : CreateSolidBrush(ToColorRef(color));
  InvalidateRect(Window->Handle, nullptr, TRUE);
}

void TForm::SetFont(const TFont& font) {
  Window->OwnFont = true;
  Window->Font = font;
  ApplyFonts(Window);
}

void TForm::SetIcon(const TIcon& icon) {
  HICON big = IconNear(icon, GetSystemMetrics(SM_CXICON));
  HICON small = IconNear(icon, GetSystemMetrics(SM_CXSMICON));
  SendMessageW(Window->Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(Window->Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (Window->BigIcon) DestroyIcon(Window->BigIcon);
  if (Window->SmallIcon) DestroyIcon(Window->SmallIcon);
  Window->BigIcon = big;
  Window->SmallIcon = small;
}

void TForm::Show() {
  ShowWindow(Window->Handle, SW_SHOW);
  SetForegroundWindow(Window->Handle);
  UpdateWindow(Window->Handle);
  const std::vector<TControl*> chain = TabChain();
  if (!chain.empty()) SetFocus(Win32Handle(chain.front()));
}

void TForm::UpdateTabOrder() {
  // The dialog manager moves through the controls in their Z order.
  const std::vector<TControl*> chain = TabChain();
  HWND after = HWND_TOP;
  for (TControl* control : chain) {
    SetWindowPos(Win32Handle(control), after, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    after = Win32Handle(control);
  }
}
