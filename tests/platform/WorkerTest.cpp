// RunOnWorker under the offscreen platform: the work runs on a thread of its own while
// the calling thread keeps taking events (timers fire, widgets repaint) with the busy
// cursor up and the user's input dropped; afterwards the cursor and the input are back,
// and an error of the work is raised again on the calling thread.
//
// The work waits at a gate that only a timer of the calling thread opens, so a work that
// ran in place would find the gate shut until its time limit and the test would fail on
// that, without hanging.
#include "Worker.h"
#include "Application.h"
#include "Errors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits until open is set or the limit passes; true when it was opened.
bool WaitFor(const std::atomic<bool>& open, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!open.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Counts the events of one kind that reach a widget.
class TEventCounter : public QObject {
public:
  TEventCounter(QWidget* widget, QEvent::Type type) : Type(type) {
    widget->installEventFilter(this);
  }
  int Count = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == Type) ++Count;
    return false;
  }

private:
  QEvent::Type Type;
};

class WorkerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    Window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(Window.get());
    Button = new QPushButton("Go", Window.get());
    Line = new QLineEdit(Window.get());
    layout->addWidget(Button);
    layout->addWidget(Line);
    QObject::connect(Button, &QPushButton::clicked, [this]() { ++Clicks; });
    Window->show();
    QApplication::setActiveWindow(Window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
  void TearDown() override {
    Window.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  // Runs fn on the calling thread from a timer, once the work has reached its gate.
  void WhenWorkWaits(const std::atomic<bool>& entered, std::function<void()> fn) {
    auto* timer = new QTimer(Window.get());
    QObject::connect(timer, &QTimer::timeout, [timer, &entered, fn]() {
      if (!entered.load()) return;
      timer->stop();
      fn();
    });
    timer->start(1);
  }

  std::unique_ptr<QWidget> Window;
  QPushButton* Button = nullptr;
  QLineEdit* Line = nullptr;
  int Clicks = 0;
};

TEST_F(WorkerTest, RunsTheWorkOnAThreadOfItsOwnWhileEventsGoOn) {
  const TEventCounter paints(Window.get(), QEvent::Paint);
  std::atomic<bool> entered = false;
  std::atomic<bool> opened = false;
  std::thread::id workThread;
  bool openedInTime = false;
  int paintsBefore = 0;
  Qt::CursorShape cursorMeanwhile = Qt::ArrowCursor;

  // First tick: the work waits; note the cursor and ask for a repaint. Second tick: the
  // repaint has come; open the gate.
  WhenWorkWaits(entered, [&]() {
    const QCursor* cursor = QApplication::overrideCursor();
    cursorMeanwhile = cursor ? cursor->shape() : Qt::ArrowCursor;
    paintsBefore = paints.Count;
    Window->update();
    QTimer::singleShot(50, [&]() { opened = true; });
  });
  RunOnWorker([&]() {
    workThread = std::this_thread::get_id();
    entered = true;
    openedInTime = WaitFor(opened);
  });

  EXPECT_TRUE(openedInTime) << "the calling thread took no events while the work ran";
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_EQ(cursorMeanwhile, Qt::WaitCursor);
  EXPECT_GT(paints.Count, paintsBefore);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WorkerTest, DropsTheUsersInputMeanwhileAndTakesItAfterwards) {
  std::atomic<bool> entered = false;
  std::atomic<bool> opened = false;
  bool openedInTime = false;
  bool closedByTheProgram = false;
  Line->setFocus();
  WhenWorkWaits(entered, [&]() {
    QTest::mouseClick(Button, Qt::LeftButton);
    QTest::keyClicks(Line, "abc");
    Button->setFocus();
    QTest::keyClick(Button, Qt::Key_Space);
    Window->close();                                    // refused: the window stays
    auto* tip = new QWidget(Window.get(), Qt::ToolTip); // a tooltip still goes away
    tip->show();
    closedByTheProgram = tip->close() && !tip->isVisible();
    opened = true;
  });
  RunOnWorker([&]() {
    entered = true;
    openedInTime = WaitFor(opened);
  });
  ASSERT_TRUE(openedInTime);
  EXPECT_EQ(Clicks, 0);
  EXPECT_EQ(Line->text(), QString());
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(closedByTheProgram);

  QTest::mouseClick(Button, Qt::LeftButton);
  QTest::keyClicks(Line, "abc");
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(Line->text(), QString("abc"));
}

TEST_F(WorkerTest, RaisesTheWorksErrorOnTheCallingThread) {
  try {
    RunOnWorker([]() { throw EReadError(); });
    ADD_FAILURE() << "no error raised";
  } catch (const EReadError& error) {
    EXPECT_EQ(error.Message(), "Stream read error");
  }
  EXPECT_THROW(RunOnWorker([]() { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QTest::mouseClick(Button, Qt::LeftButton);
  EXPECT_EQ(Clicks, 1); // the input is back after a failed work
}

TEST_F(WorkerTest, ReturnsAtOnceAfterAShortWork) {
  int runs = 0;
  for (int i = 0; i < 100; ++i)
    RunOnWorker([&]() { ++runs; });
  EXPECT_EQ(runs, 100);
}

} // namespace
