// The Win32 side's inner parts, shared by its own sources only (Controls.cpp for the form
// and its basic controls, Views.cpp for the list and picture controls): the native view
// behind each form and control, and the calls that make and find them.
//
// A form's window procedure hands a message first to the hooks that components set on
// the form (menus, window events), then the notifications that come from a control's
// window (WM_NOTIFY, WM_CONTEXTMENU) to that control's Notify; what none of them takes it
// handles itself.
#pragma once

#include "Application.h"
#include "Win32Platform.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class TKind { Form, Label, Edit, Button, SpeedButton, View };

// Handles a message, or not: true when it did, with the window procedure's result in
// result.
using TMessageHook =
    std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

struct TNativeView {
  TKind Kind;
  TForm* Form = nullptr;       // the form itself, or the control's form
  TControl* Control = nullptr; // null for a form
  HWND Handle = nullptr;
  // Bounds at 96 pixels per inch, as the program gave them.
  int Left = 0, Top = 0, Width = 0, Height = 0;
  // The font wish of this window, when it has one of its own; the handle made for it.
  bool OwnFont = false;
  TFont Font;
  HFONT FontHandle = nullptr;
  std::wstring Hint;
  HWND Tooltip = nullptr;
  // Edit: the text as last reported to OnChange; a high surrogate waiting for its pair.
  std::wstring LastText;
  wchar_t HighSurrogate = 0;
  // Link button.
  bool Flat = false, Hot = false, Pressed = false;
  // Form.
  HWND SavedFocus = nullptr;
  TColor Color = clBtnFace;
  HBRUSH OwnBrush = nullptr;
  HICON BigIcon = nullptr, SmallIcon = nullptr;
  std::vector<TControl*> Controls;
  std::vector<std::pair<const void*, TMessageHook>> Hooks; // by the key of their setter
  // A list or picture control: the notifications from its window, and what it keeps.
  TMessageHook Notify;
  std::shared_ptr<void> Data;

  TNativeView(TKind kind, TForm* form, TControl* control)
      : Kind(kind), Form(form), Control(control) {}
  TNativeView(const TNativeView&) = delete;
  TNativeView& operator=(const TNativeView&) = delete;
  ~TNativeView();
};

// Runs a window procedure's work. No exception may unwind through the system's code: one
// that escapes is reported through the application, and the message answered with 0.
template <typename TWork> LRESULT Guarded(TWork work) noexcept {
  try {
    return work();
  } catch (...) {
    Application->HandleException(std::current_exception());
    return 0;
  }
}

// The view of a window of the layer, or null.
TNativeView* ViewOf(HWND handle);
UINT DpiOf(HWND handle);
COLORREF ToColorRef(TColor color);
// Creates a control's window of windowClass inside its form and wires its view to it.
TNativeView* MakeControl(TKind kind, TForm* form, const wchar_t* windowClass, DWORD style,
                         DWORD extendedStyle = 0);
// Sets, or with an empty hook removes, the form's hook under key.
void SetFormHook(TForm* form, const void* key, TMessageHook hook);

// Runs the menu item of a WM_COMMAND's id; false when no item has it.
bool RunMenuCommand(UINT id);

// Tried by PumpMessage for each key pressed, before the dialog manager sees it: the
// shortcuts of the form's menus (Views.cpp). True when the key ran a command.
bool RunShortcut(const MSG& message);
