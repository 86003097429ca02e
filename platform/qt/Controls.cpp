// The form and its controls over Qt widgets; see Controls.h and QtPlatform.h.
//
// Each control's native view owns its widget; the widget's signals call the control's
// shared event calls (Click, Changed), which run the handlers through the application.
//
// The edit's key filter sits in a QLineEdit subclass: it turns a key event into the byte
// that the event would type, lets OnKeyPress look at it, and then either drops the event,
// passes it on unchanged, or types the replacement byte. OnKeyPress sees the field as it
// is before the key: its text, and the selection or caret that the key will replace. Keys that type
// nothing (arrows, Delete, Ctrl+V and the other editing commands) go straight to the line edit.
#include "QtPlatform.h"

#include "Routines.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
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

TNativeView::~TNativeView() {
  delete Widget;
}

QWidget* QtWidget(const TForm* form) {
  return form->NativeView()->Widget;
}
QWidget* QtWidget(const TControl* control) {
  return control->NativeView()->Widget;
}
QLineEdit* QtLineEdit(const TEdit* edit) {
  return static_cast<QLineEdit*>(edit->NativeView()->Widget);
}
QPushButton* QtPushButton(const TButton* button) {
  return static_cast<QPushButton*>(button->NativeView()->Widget);
}
QToolButton* QtToolButton(const TSpeedButton* button) {
  return static_cast<QToolButton*>(button->NativeView()->Widget);
}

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

// ---- TControl

TControl::TControl(TForm* owner, TNativeView* view) : TComponent(owner), Form(owner), View(view) {
  Form->AddControl(this);
}

TControl::~TControl() {
  Form->RemoveControl(this);
  delete View;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  View->Widget->setGeometry(left, top, width, height);
}

void TControl::SetFont(const TFont& font) {
  ApplyFont(View->Widget, font);
}

void TControl::SetHint(const std::string& hint) {
  View->Widget->setToolTip(ToQt(hint));
}

std::string TControl::Hint() const {
  return FromQt(View->Widget->toolTip());
}

void TControl::SetEnabled(bool enabled) {
  View->Widget->setEnabled(enabled); // Qt moves the focus on from a widget it disables
}

bool TControl::Enabled() const {
  return View->Widget->isEnabled();
}

void TControl::SetTabOrder(int tabOrder) {
  Order = tabOrder;
  View->Widget->setFocusPolicy(tabOrder >= 0 ? Qt::StrongFocus : Qt::NoFocus);
  Form->UpdateTabOrder();
}

// ---- TLabel

namespace {
QLabel* QtLabel(const TLabel* label) {
  return static_cast<QLabel*>(label->NativeView()->Widget);
}
} // namespace

TLabel::TLabel(TForm* owner)
    : TControl(owner, new TNativeView(new TAutoSizeLabel(QtWidget(owner)))) {}

void TLabel::SetCaption(const std::string& caption) {
  QtLabel(this)->setText(ToQt(caption));
}

std::string TLabel::Caption() const {
  return FromQt(QtLabel(this)->text());
}

// ---- TEdit

TEdit::TEdit(TForm* owner)
    : TControl(owner, new TNativeView(new TFilteredLineEdit(this, QtWidget(owner)))) {
  QObject::connect(QtLineEdit(this), &QLineEdit::textChanged, [this]() { Changed(); });
}

std::string TEdit::Text() const {
  return FromQt(QtLineEdit(this)->text());
}

void TEdit::SetText(const std::string& text) {
  if (text != Text()) QtLineEdit(this)->setText(ToQt(text));
}

int TEdit::SelStart() const {
  const int start = QtLineEdit(this)->hasSelectedText() ? QtLineEdit(this)->selectionStart()
                                                        : QtLineEdit(this)->cursorPosition();
  return static_cast<int>(QtLineEdit(this)->text().left(start).toUtf8().size());
}

int TEdit::SelLength() const {
  return static_cast<int>(QtLineEdit(this)->selectedText().toUtf8().size());
}

// ---- TButton

TButton::TButton(TForm* owner)
    : TControl(owner, new TNativeView(new TEnterPushButton(QtWidget(owner)))) {
  QtPushButton(this)->setAutoDefault(false);
  QObject::connect(QtPushButton(this), &QPushButton::clicked, [this]() { Click(); });
}

void TButton::SetCaption(const std::string& caption) {
  QtPushButton(this)->setText(ToQt(caption));
}

std::string TButton::Caption() const {
  return FromQt(QtPushButton(this)->text());
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(TForm* owner)
    : TControl(owner, new TNativeView(new QToolButton(QtWidget(owner)))) {
  QtToolButton(this)->setFocusPolicy(Qt::NoFocus);
  QtToolButton(this)->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QObject::connect(QtToolButton(this), &QToolButton::clicked, [this]() { Click(); });
}

void TSpeedButton::SetCaption(const std::string& caption) {
  QtToolButton(this)->setText(ToQt(caption));
}

std::string TSpeedButton::Caption() const {
  return FromQt(QtToolButton(this)->text());
}

void TSpeedButton::SetFlat(bool flat) {
  QtToolButton(this)->setAutoRaise(flat);
}

bool TSpeedButton::Flat() const {
  return QtToolButton(this)->autoRaise();
}

// ---- TForm

TForm::TForm(TComponent* owner) : TComponent(owner), Window(new TNativeView(new QWidget)) {
  Window->Widget->setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() {
  DestroyComponents();
  delete Window;
}

void TForm::SetCaption(const std::string& caption) {
  Window->Widget->setWindowTitle(ToQt(caption));
}

std::string TForm::Caption() const {
  return FromQt(Window->Widget->windowTitle());
}

void TForm::SetBounds(int left, int top, int width, int height) {
  Window->Widget->move(left, top);
  Window->Widget->resize(std::max(width - FrameWidth, 1), std::max(height - FrameHeight, 1));
}

void TForm::SetColor(TColor color) {
  QPalette palette = Window->Widget->palette();
  palette.setColor(QPalette::Window, ToQColor(color, QPalette::Window));
  Window->Widget->setPalette(palette);
  Window->Widget->setAutoFillBackground(true);
}

void TForm::SetFont(const TFont& font) {
  ApplyFont(Window->Widget, font);
}

void TForm::SetIcon(const TIcon& icon) {
  QIcon qtIcon;
  for (const TIconImage& image : icon.Images) {
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() != static_cast<std::size_t>(image.Width) * image.Height)
      continue;
    QImage picture(image.Width, image.Height, QImage::Format_ARGB32);
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x)
        picture.setPixel(x, y, image.Pixels[static_cast<std::size_t>(y) * image.Width + x]);
    qtIcon.addPixmap(QPixmap::fromImage(picture));
  }
  Window->Widget->setWindowIcon(qtIcon);
}

void TForm::Show() {
  Window->Widget->show();
  Window->Widget->activateWindow();
  const std::vector<TControl*> chain = TabChain();
  if (!chain.empty()) QtWidget(chain.front())->setFocus(Qt::OtherFocusReason);
}

void TForm::UpdateTabOrder() {
  const std::vector<TControl*> chain = TabChain();
  for (std::size_t i = 1; i < chain.size(); ++i)
    QWidget::setTabOrder(QtWidget(chain[i - 1]), QtWidget(chain[i]));
}
