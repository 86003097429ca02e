// The application object on Qt: the QApplication, the main form and Qt's event loop; see
// Application.h.
//
// The layer makes its own QApplication only when the caller has none (a test makes its
// own). The application object lives in this file beside the QApplication it may own,
// so that at the end of the program it goes first and takes its forms with it while Qt
// is still there.
#include "Application.h"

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
