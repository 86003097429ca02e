// The window tests' driver: what a test body does to the window and reads from it, in
// terms that every side of the platform layer can carry out. One body then checks the
// same behaviour on Qt (QtDriver.cpp: QTest events under the offscreen platform) and on
// Win32 (Win32Driver.cpp: window messages through the program's own message pump, under
// wine's null driver with no screen at all).
//
// Keys and clicks go the way the user's would: through the toolkit's event delivery or
// the program's message loop, to the control that has the focus (keys) or lies under
// the pointer (clicks), so the layer's own filters, the dialog manager and the dropping
// of input during work all take part.
#pragma once

#include "Controls.h"

#include <functional>
#include <string>
#include <vector>

class TListView;

class TWindowDriver {
public:
  virtual ~TWindowDriver() = default;

  enum TKey { Tab, Return, KeypadEnter, Escape, Space, Backspace };
  enum TModifier { NoModifier = 0, Ctrl = 1, Alt = 2, Meta = 4 };
  struct TBounds {
    int Left, Top, Width, Height;
    bool operator==(const TBounds&) const = default;
  };

  // Brings the window system up (once; before the first form is made).
  virtual void Start() = 0;
  // Shows form, activated.
  virtual void Show(TForm* form) = 0;
  // Handles the events that are waiting.
  virtual void ProcessEvents() = 0;

  // Gives control the keyboard focus (its window activated).
  virtual void Focus(TControl* control) = 0;
  // Which of form's controls that take the focus has it, or null.
  virtual TControl* Focused(TForm* form) = 0;
  // Types text (UTF-8), one character at a time, into the control that has the focus.
  virtual void Type(const std::string& text) = 0;
  // Presses and releases key with modifiers (TModifier bits) on the focused control.
  virtual void Key(TKey key, int modifiers = NoModifier) = 0;
  // Presses key, holds it while it repeats once, and releases it.
  virtual void HoldKey(TKey key) = 0;
  // Selects length characters of edit from start; start -1 puts the caret at the end.
  virtual void Select(TEdit* edit, int start, int length) = 0;
  virtual std::string SelectedText(TEdit* edit) = 0;
  // Puts text on the clipboard and pastes it (Ctrl+V) into the focused control.
  virtual void Paste(const std::string& text) = 0;
  // Presses a shortcut as a menu shows it ("Ctrl+O", "Ctrl+Shift+S", "F5", "Esc"...) or an
  // arrow key ("Down") on the focused control.
  virtual void Shortcut(const std::string& keys) = 0;
  // Clicks control with the left mouse button: in its middle, or at x, y of its area.
  virtual void Click(TControl* control) = 0;
  virtual void ClickAt(TControl* control, int x, int y) = 0;
  // Clicks the header of a list view's column.
  virtual void ClickColumn(TListView* list, int column) = 0;
  // What a list view shows: its rows, and the text of a cell.
  virtual int Rows(TListView* list) = 0;
  virtual std::string Cell(TListView* list, int row, int column) = 0;
  // Drops files on a row of a list view, as the system delivers a drag from elsewhere.
  virtual void DropOnRow(TListView* list, int row, const std::vector<std::string>& files) = 0;
  // Asks form's window to close, as its close box does; true when it closed.
  virtual bool Close(TForm* form) = 0;

  // Runs fn on the window's thread from a timer, after ms milliseconds.
  virtual void After(int ms, std::function<void()> fn) = 0;
  // Answers, from a timer, each real modal dialog that comes up: a file dialog with
  // fileName, a message box by its OK button. Each is noted in seen: "file dialog", or
  // "caption | text | error icon" (or "other icon") for a message box. Stops after count.
  virtual void AnswerRealDialogs(const std::string& fileName, std::vector<std::string>& seen,
                                 std::size_t count) = 0;

  // Answers, from a timer, the real folder prompt when it comes up: types folder into its
  // line and presses Enter there, as a user does; sets answered then.
  virtual void AnswerFolderPrompt(const std::string& folder, bool& answered) = 0;

  // A control's place in its form's client area, at 96 pixels per inch.
  virtual TBounds Bounds(TControl* control) = 0;
  virtual bool HasIcon(TForm* form) = 0;
  // The DPI the form's window is laid out for, and its outer size in pixels there.
  virtual int Dpi(TForm* form) = 0;
  virtual TBounds OuterBounds(TForm* form) = 0;
  // Whether the busy cursor shows now.
  virtual bool BusyCursor() = 0;
};

// The driver of the side this test program was built for.
TWindowDriver& Driver();
