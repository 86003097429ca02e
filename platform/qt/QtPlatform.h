// The Qt side's own face, beside the classes that every side shares: the widgets behind
// a form and its controls, for the tools and tests that work on Qt widgets directly
// (the screenshot, QTest key clicks), and a font wish made into a Qt font.
#pragma once

#include "Controls.h"

class QWidget;
class QLineEdit;
class QPushButton;
class QToolButton;

// The Qt side's native view: the widget, owned.
struct TNativeView {
  explicit TNativeView(QWidget* widget) : Widget(widget) {}
  ~TNativeView();
  TNativeView(const TNativeView&) = delete;
  TNativeView& operator=(const TNativeView&) = delete;
  QWidget* const Widget;
};

// The widget of a form (its top-level window) or of a control.
QWidget* QtWidget(const TForm* form);
QWidget* QtWidget(const TControl* control);
QLineEdit* QtLineEdit(const TEdit* edit);
QPushButton* QtPushButton(const TButton* button);
QToolButton* QtToolButton(const TSpeedButton* button);

// Gives widget the Qt font and colour for a font wish.
void ApplyFont(QWidget* widget, const TFont& font);
