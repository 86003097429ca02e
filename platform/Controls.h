// The form and its controls: thin owners of native windows with the properties and events
// that the program's window sets and handles.
//
// The classes are the same on every system; each side of the layer (qt/ on Qt Widgets,
// win32/ on the Win32 API) implements their operations over a native view of its own,
// TNativeView, which this header leaves opaque. What a side offers beyond these classes
// (the native widget or window handle, for tests and tools) stands in that side's own
// header, so nothing here names a toolkit type.
//
// Ownership follows the components' owner: a component created with an owner is deleted by
// it, and a form deletes its components (and with them their widgets) before its own
// window. Positions and sizes are pixels at 96 pixels per inch; a form's bounds are its
// outer bounds, frame included.
//
// Events are std::function members. The layer calls them through
// TApplication::CallHandler, so an error that escapes a handler ends up in the default
// error report and never unwinds through the toolkit's code. OnKeyPress sees each typed character
// as one byte (a character outside ASCII arrives as its Windows-1251 byte, or "?"), may set it to 0
// to swallow it, or to another byte to type that instead. Only typed characters reach it: Backspace
// (8), Enter (13), Escape (27) and keys that produce text; pasting and other editing commands
// change the text without it. OnChange runs after every change of an edit's text, whatever its
// cause, and only when the text really changed. A TButton that has the focus is pressed by Space,
// and by Enter or the keypad's Enter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A side's native view of a control or a form; defined by each side.
struct TNativeView;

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

// One picture of an icon: Width x Height pixels, rows top down, each pixel 0xAARRGGBB
// (straight, not premultiplied, alpha).
struct TIconImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
};

// An icon: pictures of it at several sizes, from which the system takes the size it shows.
// Where the program carries its icon among its own resources (the Windows build),
// ResourceId names it there instead, and Images may stay empty.
struct TIcon {
  std::vector<TIconImage> Images;
  int ResourceId = 0;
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

// A visible control: a native control inside its owner form.
class TControl : public TComponent {
public:
  ~TControl() override;
  // The side's native view (see the side's header).
  TNativeView* NativeView() const { return View; }

  void SetBounds(int left, int top, int width, int height);
  void SetFont(const TFont& font);
  void SetHint(const std::string& hint);
  std::string Hint() const;
  // A disabled control is greyed and takes no input; the focus leaves it.
  void SetEnabled(bool enabled);
  bool Enabled() const;
  // Position in the form's Tab key order; controls without one take no focus by Tab.
  void SetTabOrder(int tabOrder);
  int TabOrder() const { return Order; }

protected:
  // Takes over view, which the control then deletes with itself.
  TControl(TForm* owner, TNativeView* view);
  TForm* Form;
  TNativeView* View;
  int Order = -1;
};

// A label sizes itself to its caption; its bounds give its place.
class TLabel : public TControl {
public:
  explicit TLabel(TForm* owner);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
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

  TNotifyEvent OnChange;
  TKeyPressEvent OnKeyPress;

  // Runs OnKeyPress for the typed byte; returns the byte to type, or 0 to swallow it.
  char FilterKey(char key);
  // Runs OnChange; the side calls it after every real change of the text.
  void Changed();
};

class TButton : public TControl {
public:
  explicit TButton(TForm* owner);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  TNotifyEvent OnClick;
  // Runs OnClick; the side calls it when the button is pressed.
  void Click();
};

// A button that takes no focus; flat, it shows its frame only under the mouse.
class TSpeedButton : public TControl {
public:
  explicit TSpeedButton(TForm* owner);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetFlat(bool flat);
  bool Flat() const;
  TNotifyEvent OnClick;
  // Runs OnClick; the side calls it when the button is pressed.
  void Click();
};

// A top-level window. Derived forms create their controls in their constructor.
class TForm : public TComponent {
public:
  explicit TForm(TComponent* owner);
  ~TForm() override;
  // The side's native view of the window (see the side's header).
  TNativeView* NativeView() const { return Window; }

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  // Outer bounds, frame included; the window opens there.
  void SetBounds(int left, int top, int width, int height);
  void SetColor(TColor color);
  void SetFont(const TFont& font);
  void SetIcon(const TIcon& icon);
  // Shows the window and gives the focus to the first control in Tab order.
  void Show();

  // Links the controls that have a tab order into the Tab chain, lowest first.
  void UpdateTabOrder();
  // The controls that have a tab order, lowest first (equal orders in creation order).
  std::vector<TControl*> TabChain() const;
  void AddControl(TControl* control) { Controls.push_back(control); }
  void RemoveControl(TControl* control);

private:
  TNativeView* Window;
  std::vector<TControl*> Controls;
};
