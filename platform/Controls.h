// The form and its controls: thin owners of Qt widgets with the properties and events that
// the program's window sets and handles.
//
// Ownership follows the components' owner: a component created with an owner is deleted by
// it, and a form deletes its components (and with them their widgets) before its own
// window. Positions and sizes are pixels at 96 pixels per inch; a form's bounds are its
// outer bounds, frame included.
//
// Events are std::function members. The layer calls them through
// TApplication::CallHandler, so an error that escapes a handler ends up in the default
// error report and never unwinds through Qt. OnKeyPress sees each typed character as one
// byte (a character outside ASCII arrives as its Windows-1251 byte, or "?"), may set it
// to 0 to swallow it, or to another byte to type that instead. Only typed characters
// reach it: Backspace (8), Enter (13), Escape (27) and keys that produce text; pasting and
// other editing commands change the text without it. OnChange runs after every change of
// an edit's text, whatever its cause, and only when the text really changed. A TButton
// that has the focus is pressed by Space, and by Enter or the keypad's Enter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QLineEdit;
class QLabel;
class QPushButton;
class QToolButton;
class QIcon;

class TObject {
public:
  virtual ~TObject() = default;
};

// Colours: plain RGB values (0x00BBGGRR) or the system colours below.
using TColor = std::uint32_t;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clWindowText = 0x80000008;

// A font wish: the families are tried in order, then the system's sans-serif face.
// Height < 0 is the character height in pixels, as in "-11".
struct TFont {
  std::vector<std::string> Families;
  int Height = -11;
  TColor Color = clWindowText;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* const Owner;

protected:
  // Deletes the owned components now, last-created first.
  void DestroyComponents();

private:
  std::vector<TComponent*> Components; // owned, deleted last-created first
};

class TForm;

// A visible control: a widget inside its owner form.
class TControl : public TComponent {
public:
  ~TControl() override;
  QWidget* Widget() const { return View; }

  void SetBounds(int left, int top, int width, int height);
  void SetFont(const TFont& font);
  void SetHint(const std::string& hint);
  std::string Hint() const;
  // Position in the form's Tab key order; controls without one take no focus by Tab.
  void SetTabOrder(int tabOrder);
  int TabOrder() const { return Order; }

protected:
  TControl(TForm* owner, QWidget* view);
  TForm* Form;
  QWidget* View;
  int Order = -1;
};

// A label sizes itself to its caption; its bounds give its place.
class TLabel : public TControl {
public:
  explicit TLabel(TForm* owner);
  void SetCaption(const std::string& caption);
  std::string Caption() const;

private:
  QLabel* Label;
};

class TEdit : public TControl {
public:
  explicit TEdit(TForm* owner);
  std::string Text() const;
  // Changes the text; runs OnChange only when the text differs from the old one.
  void SetText(const std::string& text);
  // The selection, in bytes of Text(): where it starts and how long it is. Without a
  // selection, the caret's place and 0.
  int SelStart() const;
  int SelLength() const;
  QLineEdit* LineEdit() const { return Line; }

  TNotifyEvent OnChange;
  TKeyPressEvent OnKeyPress;

  // Runs OnKeyPress for the typed byte; returns the byte to type, or 0 to swallow it.
  char FilterKey(char key);

private:
  QLineEdit* Line;
};

class TButton : public TControl {
public:
  explicit TButton(TForm* owner);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  QPushButton* PushButton() const { return Push; }
  TNotifyEvent OnClick;

private:
  QPushButton* Push;
};

// A button that takes no focus; flat, it shows its frame only under the mouse.
class TSpeedButton : public TControl {
public:
  explicit TSpeedButton(TForm* owner);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetFlat(bool flat);
  QToolButton* ToolButton() const { return Tool; }
  TNotifyEvent OnClick;

private:
  QToolButton* Tool;
};

// A top-level window. Derived forms create their controls in their constructor.
class TForm : public TComponent {
public:
  explicit TForm(TComponent* owner);
  ~TForm() override;
  QWidget* Widget() const { return Window; }

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  // Outer bounds, frame included; the window opens there.
  void SetBounds(int left, int top, int width, int height);
  void SetColor(TColor color);
  void SetFont(const TFont& font);
  void SetIcon(const QIcon& icon);
  // Shows the window and gives the focus to the first control in Tab order.
  void Show();

  // Links the controls that have a tab order into the Tab chain, lowest first.
  void UpdateTabOrder();
  void AddControl(TControl* control) { Controls.push_back(control); }
  void RemoveControl(TControl* control);

private:
  QWidget* Window;
  std::vector<TControl*> Controls;
  int OuterWidth = 0;
  int OuterHeight = 0;
};

// The Qt font and colour for a font wish.
void ApplyFont(QWidget* widget, const TFont& font);
