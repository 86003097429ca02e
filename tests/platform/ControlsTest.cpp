// The controls' keys under the offscreen platform: the focused TButton is pressed by
// Space, Enter and the keypad's Enter, through the window as a keyboard would send them,
// and by nothing else.
#include "Application.h"
#include "QtPlatform.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ButtonTest, SpaceEnterAndKeypadEnterPressTheFocusedButton) {
  Application->Initialize();
  const auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 200, 120);
  auto* first = new TButton(form.get());
  auto* second = new TButton(form.get());
  first->SetBounds(10, 10, 75, 25);
  second->SetBounds(10, 50, 75, 25);
  first->SetTabOrder(0);
  second->SetTabOrder(1);
  int firstClicks = 0;
  int secondClicks = 0;
  first->OnClick = [&](TObject*) { ++firstClicks; };
  second->OnClick = [&](TObject*) { ++secondClicks; };
  form->Show();
  QApplication::setActiveWindow(QtWidget(form.get()));
  ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidget(form.get())));
  QWindow* window = QtWidget(form.get())->windowHandle();

  QtWidget(second)->setFocus();
  QTest::keyClick(window, Qt::Key_Return);
  QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_EQ(secondClicks, 3);
  EXPECT_EQ(firstClicks, 0);

  // Not with Ctrl, Alt or Meta held, and a held key presses once.
  for (const auto modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier})
    QTest::keyClick(window, Qt::Key_Return, modifier);
  QTest::keyPress(window, Qt::Key_Return);
  QTest::simulateEvent(window, true, Qt::Key_Return, Qt::NoModifier, QString("\r"), true);
  QTest::keyRelease(window, Qt::Key_Return);
  EXPECT_EQ(secondClicks, 4);

  QtWidget(first)->setFocus();
  QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(firstClicks, 1);
  EXPECT_EQ(secondClicks, 4);
}

} // namespace
