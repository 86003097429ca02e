// RunOnWorker on Win32; see Worker.h.
//
// The work runs on a std::thread that signals an event when it ends. Meanwhile the
// window's thread waits for that event or for a message (MsgWaitForMultipleObjectsEx) and
// pumps what arrives through PumpMessage, which drops the user's keys and clicks while
// the work runs; the forms refuse to close and show the busy cursor. A WM_QUIT that
// arrives meanwhile is kept for the loop.
#include "Worker.h"

#include "Win32Platform.h"

#include <exception>
#include <thread>

namespace {
int Busy = 0;
} // namespace

bool WorkerBusy() {
  return Busy > 0;
}

void RunOnWorker(const std::function<void()>& work) {
  if (!WindowSystemUp()) {
    work();
    return;
  }
  std::exception_ptr error;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done) throw std::bad_alloc();
  ++Busy;
  const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  bool quit = false;
  {
    std::thread worker([&]() {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      SetEvent(done);
    });
    for (;;) {
      const DWORD woke =
          MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0) break;
      if (!quit && !PumpWaitingMessages()) {
        quit = true; // put back for the loop; stop taking messages until the work ends
        WaitForSingleObject(done, INFINITE);
        break;
      }
    }
    worker.join();
  }
  --Busy;
  SetCursor(before ? before : LoadCursorW(nullptr, IDC_ARROW));
  CloseHandle(done);
  if (error) std::rethrow_exception(error);
}
