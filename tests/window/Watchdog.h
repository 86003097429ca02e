// A watchdog for window tests: a test that leaves a modal dialog open, or hangs outright,
// fails instead of blocking the run.
//
// Two guards. In the window's thread a timer closes any modal dialog still open when it
// fires and remembers its title, so the test ends and its cleanup reports the failure.
// Should the window's thread stop taking events altogether, a second thread ends the
// whole process with a message once its longer limit passes.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TWatchdog {
public:
  TWatchdog(const std::string& testName, std::chrono::seconds dialogLimit,
            std::chrono::seconds processLimit)
      : TestName(testName) {
    DialogTimer.setSingleShot(true);
    QObject::connect(&DialogTimer, &QTimer::timeout, [this]() { CloseModalDialogs(); });
    DialogTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(dialogLimit));
    Guard = std::thread([this, processLimit]() {
      std::unique_lock<std::mutex> lock(Mutex);
      if (!Stopped.wait_for(lock, processLimit, [this]() { return Done; })) {
        std::fprintf(stderr, "watchdog: %s hung; ending the test run\n", TestName.c_str());
        std::_Exit(3);
      }
    });
  }

  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Done = true;
    }
    Stopped.notify_all();
    Guard.join();
  }

  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

  // The title of a dialog the watchdog had to close, or "" when it closed none.
  std::string LeftOpen;

private:
  void CloseModalDialogs() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
      const std::string title = modal->windowTitle().toStdString();
      LeftOpen += (LeftOpen.empty() ? "" : ", ") + (title.empty() ? "(untitled)" : title);
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
      QApplication::processEvents();
      if (QApplication::activeModalWidget() == modal) break;
    }
    if (LeftOpen.empty()) DialogTimer.start(1000); // keep watching
  }

  std::string TestName;
  QTimer DialogTimer;
  std::thread Guard;
  std::mutex Mutex;
  std::condition_variable Stopped;
  bool Done = false;
};
