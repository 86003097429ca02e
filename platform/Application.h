// The application object: program start, the main window, the message loop, and the
// default error report.
//
// Every event handler runs through CallHandler. An error that escapes a handler ends the
// handler there and is shown by the default error report; the window then carries on.
// So commands need no error handling of their own beyond releasing what they hold, and
// no exception ever unwinds through the toolkit's event code.
#pragma once

#include "Controls.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  // Names the program on the task bar and captions the default error report.
  std::string Title;
  // The first form created; closing it ends Run.
  TForm* MainForm = nullptr;

  // Brings up the window system (once; one that the caller brought up is kept).
  void Initialize();
  // Creates a form of class T owned by the application and stores it in `reference`.
  template <class T> void CreateForm(T*& reference) {
    reference = new T(this);
    if (!MainForm) MainForm = reference;
  }
  // Shows the main form and runs the message loop until it is closed, then terminates.
  int Run();
  // Deletes the forms, then the window system if Initialize brought it up. Runs at the
  // latest when the application object goes, but before the end of main is safer: the
  // toolkit's own globals may be gone by then.
  void Terminate();

  // Runs handler; returns true when it ended normally, false when it raised an error,
  // which has then been shown by the default error report.
  bool CallHandler(const std::function<void()>& handler);
  // The default error report for the current exception.
  void HandleException(std::exception_ptr error);
  // The default error report: a modal box captioned with Title, with the error icon, the
  // message (a full stop added when its last byte sorts above ".") and one "OK" button.
  void ShowException(const std::string& message);

  // The message as the default error report shows it.
  static std::string ReportText(const std::string& message);
};

extern TApplication* Application;
