// A watchdog for window tests: a test that leaves a modal dialog open, or hangs outright,
// fails instead of blocking the run.
//
// Two guards. In the window's thread a timer closes any modal dialog still open when it
// fires and remembers its title, so the test ends and its cleanup reports the failure.
// Should the window's thread stop taking events altogether, a second thread ends the
// whole process with a message once its longer limit passes.
#pragma once

#include "Guards.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <string>

class TWatchdog {
public:
  TWatchdog(const std::string& testName, std::chrono::seconds dialogLimit,
            std::chrono::seconds processLimit)
      : Process(testName, processLimit) {
    DialogTimer.setSingleShot(true);
    QObject::connect(&DialogTimer, &QTimer::timeout, [this]() { CloseModalDialogs(); });
    DialogTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(dialogLimit));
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

  TProcessWatchdog Process;
  QTimer DialogTimer;
};
