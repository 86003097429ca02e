// The application object; see Application.h.
//
// The layer makes its own QApplication only when the caller has none (a test makes its
// own). Errors are caught at the edge of each handler: platform errors and any standard
// exception show their message, a refused allocation shows "Out of memory".
#include "Application.h"

#include "Dialogs.h"
#include "Errors.h"

#include <QApplication>

namespace {
int ArgumentCount = 1;
char ProgramName[] = "ruvo-codec";
char* Arguments[] = {ProgramName, nullptr};
std::unique_ptr<QApplication> OwnApplication;
TApplication TheApplication;
} // namespace

TApplication* Application = &TheApplication;

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  Terminate();
}

void TApplication::Terminate() {
  DestroyComponents();
  MainForm = nullptr;
  OwnApplication.reset();
}

void TApplication::Initialize() {
  if (!QApplication::instance())
    OwnApplication = std::make_unique<QApplication>(ArgumentCount, Arguments);
}

int TApplication::Run() {
  Initialize();
  if (!Title.empty()) QApplication::setApplicationName(QString::fromStdString(Title));
  if (!MainForm) return 0;
  MainForm->Show();
  const int result = QApplication::exec();
  Terminate();
  return result;
}

bool TApplication::CallHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void TApplication::HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    ShowException(EOutOfMemory().Message());
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("Unknown error");
  }
}

std::string TApplication::ReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void TApplication::ShowException(const std::string& message) {
  ShowMessageBox(TShownDialog::ErrorReport, Title, ReportText(message));
}
