// The application object on Win32: the common controls, the main form and the message
// loop; see Application.h.
//
// The loop hands every message to PumpMessage, which the worker's wait uses too, so the
// keys behave the same whether or not work runs. Closing the main form ends the loop
// (its window posts WM_QUIT when it goes).
#include "Application.h"

#include "Win32Platform.h"

namespace {
bool Up = false;
TApplication TheApplication;
} // namespace

TApplication* Application = &TheApplication;

bool WindowSystemUp() {
  return Up;
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  Terminate();
}

void TApplication::Terminate() {
  MainForm = nullptr; // its window going now ends no loop
  DestroyComponents();
}

void TApplication::Initialize() {
  if (Up) return;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  Up = true;
}

int TApplication::Run() {
  Initialize();
  if (!MainForm) return 0;
  MainForm->Show();
  MSG message{};
  int result = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      result = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0) break;
    PumpMessage(message);
  }
  Terminate();
  return result;
}
