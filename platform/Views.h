// Controls for windows that show lists and pictures, beside the form's basic controls in
// Controls.h: a list view with columns, a progress bar, a paint box and its canvas, a
// read-only text view, a status bar, the main menu and pop-up menus with their items and
// shortcuts, a timer, and the events a form's window gives (its size, a wish to close,
// files dropped on it).
//
// The classes are the same on every system; each side implements them over its native
// views, as for Controls.h, and calls the shared event calls (Click, Select, ...) that run
// the handlers through the application, so an error in a handler ends in the default
// error report.
//
// The list view holds no texts of its own: it asks OnGetCell for each cell it shows, so a
// list of many rows costs nothing until it is seen; SetRowCount says the rows changed
// (the selection is then emptied). Rows are numbered as shown.
#pragma once

#include "Controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TNativeMenu;
struct TNativeTimer;
struct TNativeCanvas;

class TPopupMenu;

class TListView : public TControl {
public:
  explicit TListView(TForm* owner);
  // The columns: titles and widths in pixels.
  void SetColumns(const std::vector<std::string>& titles, const std::vector<int>& widths);
  void SetRowCount(std::size_t rows);
  std::size_t RowCount() const;
  // Shows the texts of every row again (after they changed, the count not).
  void Refresh();
  // The rows selected, in order; the row with the focus (or -1).
  std::vector<std::size_t> Selected() const;
  void SetSelected(const std::vector<std::size_t>& rows);
  int ItemIndex() const;
  void SetItemIndex(int row); // selects the row alone, gives it the focus and shows it
  void SelectAll();
  // Shows the sort arrow on a column (-1: none).
  void SetSortColumn(int column, bool descending);
  void SetPopupMenu(TPopupMenu* menu) { Popup = menu; }
  TPopupMenu* PopupMenu() const { return Popup; }
  // Files may be dropped on rows; OnDropFiles gets the row under them (-1: none).
  void SetAcceptFiles(bool accept);

  std::function<std::string(std::size_t row, int column)> OnGetCell;
  TNotifyEvent OnSelect;
  std::function<void(TObject* sender, int column)> OnColumnClick;
  std::function<void(TObject* sender, int row, const std::vector<std::string>& files)> OnDropFiles;

  void Select();
  void ColumnClick(int column);
  void DropFiles(int row, const std::vector<std::string>& files);

private:
  TPopupMenu* Popup = nullptr;
};

class TProgressBar : public TControl {
public:
  explicit TProgressBar(TForm* owner);
  void SetMax(int max);
  void SetPosition(int position);
  int Position() const;
};

// A read-only text view, which scrolls; the caret moves and text can be selected and copied.
class TTextView : public TControl {
public:
  explicit TTextView(TForm* owner);
  void SetText(const std::string& text);
  std::string Text() const;
};

// A line of text at the form's bottom.
class TStatusBar : public TControl {
public:
  explicit TStatusBar(TForm* owner);
  void SetText(const std::string& text);
  std::string Text() const;
};

// Where a paint box draws, for the length of its OnPaint.
class TCanvas {
public:
  explicit TCanvas(TNativeCanvas* canvas) : Native(canvas) {}
  void FillRect(int left, int top, int width, int height, TColor color);
  void FrameRect(int left, int top, int width, int height, TColor color);
  void TextOut(int left, int top, const std::string& text, TColor color);
  // Grey pixels (one byte each, rows top down), each drawn as a square of scale pixels.
  void DrawGreys(int left, int top, int width, int height, const std::vector<std::uint8_t>& pixels,
                 int scale);

private:
  TNativeCanvas* Native;
};

class TPaintBox : public TControl {
public:
  explicit TPaintBox(TForm* owner);
  int Width() const;
  int Height() const;
  // Asks for a paint soon.
  void Invalidate();

  std::function<void(TObject* sender, TCanvas& canvas)> OnPaint;
  std::function<void(TObject* sender, int x, int y)> OnMouseDown;

  void Paint(TCanvas& canvas);
  void MouseDown(int x, int y);
};

// A menu item: a command (caption, shortcut such as "Ctrl+O", OnClick) or a menu of items.
// "&" in a caption marks the letter that Alt chooses it by.
class TMenuItem : public TComponent {
public:
  TMenuItem(TComponent* owner, TNativeMenu* menu);
  ~TMenuItem() override;
  // Adds a command, or a sub-menu (no shortcut, no handler), or a separator ("-").
  TMenuItem* Add(const std::string& caption, const std::string& shortCut = {},
                 TNotifyEvent onClick = {});
  TMenuItem* AddMenu(const std::string& caption);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  void SetCaption(const std::string& caption);
  void SetChecked(bool checked); // shows a check mark (the item becomes checkable)
  bool Checked() const;
  std::string Caption() const;
  std::string ShortCut() const;
  // The items added, in order (separators included).
  const std::vector<TMenuItem*>& Items() const { return Children; }
  TNativeMenu* NativeMenu() const { return Menu; }

  TNotifyEvent OnClick;
  void Click();

private:
  TNativeMenu* Menu;
  std::vector<TMenuItem*> Children;
};

// The menu bar at the top of a form; its commands' shortcuts work anywhere in the form.
class TMainMenu : public TComponent {
public:
  explicit TMainMenu(TForm* owner);
  TMenuItem* AddMenu(const std::string& caption);
  int Height() const; // of the bar, in pixels
  const std::vector<TMenuItem*>& Items() const { return Menus; }

private:
  TForm* Form;
  std::vector<TMenuItem*> Menus;
};

// A menu that shows at the mouse (a control's context menu).
class TPopupMenu : public TMenuItem {
public:
  explicit TPopupMenu(TComponent* owner);
};

// Calls OnTimer every Interval milliseconds while enabled, on the window's thread.
class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  void SetInterval(int milliseconds);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  TNotifyEvent OnTimer;
  void Timer();

private:
  TNativeTimer* Native;
};

// The events of a form's window: its client area resized, a wish to close it (the handler
// may refuse by clearing canClose), and files dropped on it.
class TWindowEvents : public TComponent {
public:
  explicit TWindowEvents(TForm* form);
  ~TWindowEvents() override;
  int ClientWidth() const;
  int ClientHeight() const;
  // Asks the window to close, as its close box does (OnCloseQuery may refuse).
  void Close();

  std::function<void(TObject* sender, int width, int height)> OnResize;
  std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;
  std::function<void(TObject* sender, const std::vector<std::string>& files)> OnDropFiles;

  void Resize(int width, int height);
  bool CloseQuery();
  void DropFiles(const std::vector<std::string>& files);

private:
  TForm* Form;
  struct TNativeHook* Hook;
};

// Puts text on the system's clipboard.
void SetClipboardText(const std::string& text);
