// RunOnWorker; see Worker.h.
//
// Input is blocked by an event filter on the application object, which sees every event
// of the window's thread before its receiver does and drops the user's ones. A request to
// close a window or a dialog is refused as well, so the window stays open; tooltips and
// popups still close when they go away. The worker ends by waking the window thread's
// event dispatcher, whose wait in processEvents then returns and finds the work done.
#include "Worker.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <exception>
#include <thread>

namespace {

bool IsWindowOrDialog(Qt::WindowType type) {
  return type == Qt::Window || type == Qt::Dialog;
}

bool IsUserInput(const QObject* receiver, const QEvent* event) {
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::InputMethod:
  case QEvent::ContextMenu:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel:
  case QEvent::TabletPress:
  case QEvent::TabletRelease:
  case QEvent::TabletMove:
  case QEvent::NativeGesture:
  case QEvent::Gesture:
    return true;
  case QEvent::Close:
    if (const auto* window = qobject_cast<const QWindow*>(receiver))
      return IsWindowOrDialog(window->type());
    if (const auto* widget = qobject_cast<const QWidget*>(receiver))
      return widget->isWindow() && IsWindowOrDialog(widget->windowType());
    return false;
  default:
    return false;
  }
}

// Drops the user's input for as long as it lives.
class TInputBlock : public QObject {
public:
  TInputBlock() { QCoreApplication::instance()->installEventFilter(this); }
  ~TInputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!IsUserInput(receiver, event)) return false;
    event->ignore();
    return true;
  }
};

// Shows the busy cursor for as long as it lives.
class TBusyCursor {
public:
  TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

void RunOnWorker(const std::function<void()>& work) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    work();
    return;
  }
  std::exception_ptr error;
  {
    const TBusyCursor busy;
    const TInputBlock block;
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    std::atomic<bool> done = false;
    // Declared last, so that it is joined before anything it uses goes.
    std::jthread worker([&]() {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      done.store(true, std::memory_order_release);
      dispatcher->wakeUp();
    });
    while (!done.load(std::memory_order_acquire))
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  if (error) std::rethrow_exception(error);
}
