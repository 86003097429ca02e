// The form and its controls over Qt widgets; see Controls.h.
//
// The edit's key filter sits in a QLineEdit subclass: it turns a key event into the byte
// that the event would type, lets OnKeyPress look at it, and then either drops the event,
// passes it on unchanged, or types the replacement byte. OnKeyPress sees the field as it
// is before the key: its text, and the selection or caret that the key will replace. Keys that type
// nothing (arrows, Delete, Ctrl+V and the other editing commands) go straight to the line edit.
#include "Controls.h"

#include "Application.h"
#include "Routines.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace {

QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}
std::string FromQt(const QString& text) {
  return text.toStdString();
}

// Faces that stand in when the wished family is missing, before the system's sans-serif.
// The first two have the narrow build of the classic dialog face; the others are wider and
// are narrowed by WideFallbackStretch so that texts keep the widths the layout was made for.
const char* const NarrowFallbacks[] = {"Microsoft Sans Serif", "Tahoma"};
const char* const WideFallbacks[] = {"Arial", "Liberation Sans", "DejaVu Sans"};
constexpr int WideFallbackStretch = 85;

// The classic window frame: a 4-pixel border all round and a 19-pixel caption. A form's
// outer bounds less this frame give its client area.
constexpr int FrameWidth = 2 * 4;
constexpr int FrameHeight = 2 * 4 + 19;

QColor ToQColor(TColor color, QPalette::ColorRole systemRole) {
  if (color == clBtnFace) return QApplication::palette().color(QPalette::Button);
  if (color == clWindowText) return QApplication::palette().color(systemRole);
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// The byte that a key event types, or -1 when it types nothing the filter looks at.
int TypedByte(const QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Backspace:
    return 8;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return 13;
  case Qt::Key_Escape:
    return 27;
  default:
    break;
  }
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return -1;
  const QString text = event->text();
  if (text.isEmpty()) return -1;
  const char32_t code = text.toUcs4().value(0);
  if (code < 32 || code == 127) return -1;
  return static_cast<unsigned char>(ToWindows1251(code));
}

class TFilteredLineEdit : public QLineEdit {
public:
  TFilteredLineEdit(TEdit* edit, QWidget* parent) : QLineEdit(parent), Edit(edit) {}

protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int typed = TypedByte(event);
    if (typed < 0) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    const char key = Edit->FilterKey(static_cast<char>(typed));
    if (key == static_cast<char>(typed)) {
      QLineEdit::keyPressEvent(event);
    } else if (key == 8) {
      backspace();
    } else if (static_cast<unsigned char>(key) >= 32) {
      insert(QString::fromStdString(FromWindows1251(std::string(1, key))));
    }
    event->accept();
  }

private:
  TEdit* Edit;
};

// A push button that Enter and the keypad's Enter press while it has the focus, as Space
// does; a held key presses it once.
class TEnterPushButton : public QPushButton {
public:
  using QPushButton::QPushButton;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      if (!event->isAutoRepeat()) click();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// A label that keeps its size fitted to its caption, also when its font arrives or
// changes after the caption.
class TAutoSizeLabel : public QLabel {
public:
  using QLabel::QLabel;

protected:
  bool event(QEvent* event) override {
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::Polish) adjustSize();
    return handled;
  }
};

} // namespace

void ApplyFont(QWidget* widget, const TFont& font) {
  QFont qtFont = QApplication::font();
  QStringList families;
  for (const auto& family : font.Families)
    families << ToQt(family);
  for (const char* family : NarrowFallbacks)
    families << QString::fromLatin1(family);
  for (const char* family : WideFallbacks)
    families << QString::fromLatin1(family);
  qtFont.setFamilies(families);
  qtFont.setStyleHint(QFont::SansSerif);
  if (font.Height < 0)
    qtFont.setPixelSize(-font.Height);
  else if (font.Height > 0)
    qtFont.setPixelSize(font.Height);
  const QString chosen = QFontInfo(qtFont).family();
  if (!families.mid(0, static_cast<int>(font.Families.size()) + 2).contains(chosen))
    qtFont.setStretch(WideFallbackStretch);
  qtFont.setHintingPreference(QFont::PreferVerticalHinting);
  widget->setFont(qtFont);
  if (font.Color != clWindowText) {
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
      palette.setColor(role, ToQColor(font.Color, role));
    widget->setPalette(palette);
  }
}

// ---- TComponent

TComponent::TComponent(TComponent* owner) : Owner(owner) {
  if (owner) owner->Components.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
}

void TComponent::DestroyComponents() {
  while (!Components.empty()) {
    TComponent* last = Components.back();
    Components.pop_back();
    delete last;
  }
}

// ---- TControl

TControl::TControl(TForm* owner, QWidget* view) : TComponent(owner), Form(owner), View(view) {
  Form->AddControl(this);
}

TControl::~TControl() {
  Form->RemoveControl(this);
  delete View;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  View->setGeometry(left, top, width, height);
}

void TControl::SetFont(const TFont& font) {
  ApplyFont(View, font);
}

void TControl::SetHint(const std::string& hint) {
  View->setToolTip(ToQt(hint));
}

std::string TControl::Hint() const {
  return FromQt(View->toolTip());
}

void TControl::SetTabOrder(int tabOrder) {
  Order = tabOrder;
  View->setFocusPolicy(tabOrder >= 0 ? Qt::StrongFocus : Qt::NoFocus);
  Form->UpdateTabOrder();
}

// ---- TLabel

TLabel::TLabel(TForm* owner)
    : TControl(owner, new TAutoSizeLabel(owner->Widget())), Label(static_cast<QLabel*>(View)) {}

void TLabel::SetCaption(const std::string& caption) {
  Label->setText(ToQt(caption));
}

std::string TLabel::Caption() const {
  return FromQt(Label->text());
}

// ---- TEdit

TEdit::TEdit(TForm* owner)
    : TControl(owner, new TFilteredLineEdit(this, owner->Widget())),
      Line(static_cast<QLineEdit*>(View)) {
  QObject::connect(Line, &QLineEdit::textChanged, [this]() {
    if (OnChange) Application->CallHandler([this]() { OnChange(this); });
  });
}

std::string TEdit::Text() const {
  return FromQt(Line->text());
}

void TEdit::SetText(const std::string& text) {
  if (text != Text()) Line->setText(ToQt(text));
}

int TEdit::SelStart() const {
  const int start = Line->hasSelectedText() ? Line->selectionStart() : Line->cursorPosition();
  return static_cast<int>(Line->text().left(start).toUtf8().size());
}

int TEdit::SelLength() const {
  return static_cast<int>(Line->selectedText().toUtf8().size());
}

char TEdit::FilterKey(char key) {
  if (OnKeyPress && !Application->CallHandler([this, &key]() { OnKeyPress(this, key); })) return 0;
  return key;
}

// ---- TButton

TButton::TButton(TForm* owner)
    : TControl(owner, new TEnterPushButton(owner->Widget())),
      Push(static_cast<QPushButton*>(View)) {
  Push->setAutoDefault(false);
  QObject::connect(Push, &QPushButton::clicked, [this]() {
    if (OnClick) Application->CallHandler([this]() { OnClick(this); });
  });
}

void TButton::SetCaption(const std::string& caption) {
  Push->setText(ToQt(caption));
}

std::string TButton::Caption() const {
  return FromQt(Push->text());
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(TForm* owner)
    : TControl(owner, new QToolButton(owner->Widget())), Tool(static_cast<QToolButton*>(View)) {
  Tool->setFocusPolicy(Qt::NoFocus);
  Tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QObject::connect(Tool, &QToolButton::clicked, [this]() {
    if (OnClick) Application->CallHandler([this]() { OnClick(this); });
  });
}

void TSpeedButton::SetCaption(const std::string& caption) {
  Tool->setText(ToQt(caption));
}

std::string TSpeedButton::Caption() const {
  return FromQt(Tool->text());
}

void TSpeedButton::SetFlat(bool flat) {
  Tool->setAutoRaise(flat);
}

// ---- TForm

TForm::TForm(TComponent* owner) : TComponent(owner), Window(new QWidget) {
  Window->setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() {
  DestroyComponents();
  delete Window;
}

void TForm::SetCaption(const std::string& caption) {
  Window->setWindowTitle(ToQt(caption));
}

std::string TForm::Caption() const {
  return FromQt(Window->windowTitle());
}

void TForm::SetBounds(int left, int top, int width, int height) {
  Window->move(left, top);
  Window->resize(std::max(width - FrameWidth, 1), std::max(height - FrameHeight, 1));
}

void TForm::SetColor(TColor color) {
  QPalette palette = Window->palette();
  palette.setColor(QPalette::Window, ToQColor(color, QPalette::Window));
  Window->setPalette(palette);
  Window->setAutoFillBackground(true);
}

void TForm::SetFont(const TFont& font) {
  ApplyFont(Window, font);
}

void TForm::SetIcon(const QIcon& icon) {
  Window->setWindowIcon(icon);
}

void TForm::Show() {
  Window->show();
  Window->activateWindow();
  const TControl* first = nullptr;
  for (const TControl* control : Controls)
    if (control->TabOrder() >= 0 && (!first || control->TabOrder() < first->TabOrder()))
      first = control;
  if (first) first->Widget()->setFocus(Qt::OtherFocusReason);
}

void TForm::UpdateTabOrder() {
  std::vector<TControl*> chain;
  for (TControl* control : Controls)
    if (control->TabOrder() >= 0) chain.push_back(control);
  std::stable_sort(chain.begin(), chain.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (std::size_t i = 1; i < chain.size(); ++i)
    QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
}

void TForm::RemoveControl(TControl* control) {
  Controls.erase(std::remove(Controls.begin(), Controls.end(), control), Controls.end());
}
