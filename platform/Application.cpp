// The application object's parts that need no toolkit: the handler call and the default
// error report's text; see Application.h. Each side implements the start, the message
// loop and the end (Initialize, Run, Terminate) and holds the one application object.
//
// Errors are caught at the edge of each handler: platform errors and any standard
// exception show their message, a refused allocation shows "Out of memory".
#include "Application.h"

#include "Dialogs.h"
#include "Errors.h"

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
