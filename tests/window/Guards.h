// Guards that keep a window test from hanging, for the tests of every side.
//
// TGate holds a worker inside a command's codec call until the window's thread opens it,
// or until a time limit passes (so a command that ran its codec in place ends, late,
// instead of hanging). TProcessWatchdog ends the whole test program with a message when
// a test outlives its limit (a dialog nobody answers, a loop that never returns), so the
// run fails instead of blocking. NewTestFolder gives each test a folder of its own, and
// TSeamLeftovers tells what a test left in the dialog seam.
#pragma once

#include "Dialogs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

// A new, empty folder for one test in the system's temporary folder, named from prefix.
inline std::filesystem::path NewTestFolder(const std::string& prefix) {
  static int counter = 0;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (prefix + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
       std::to_string(++counter));
  std::filesystem::create_directories(folder);
  return folder;
}

// What a test left in the dialog seam, read before the seam is reset: a dialog shown that
// it did not expect, an answer it queued and no dialog used.
struct TSeamLeftovers {
  bool Unexpected = false;
  bool AnswersLeft = false;
  static TSeamLeftovers Now() {
    TSeamLeftovers left;
    left.AnswersLeft = !TDialogSeam::Answers.empty();
    for (const auto& shown : TDialogSeam::Shown)
      left.Unexpected = left.Unexpected || shown.Unexpected;
    return left;
  }
};

struct TGate {
  std::atomic<bool> Entered = false;
  std::atomic<bool> Opened = false;
  std::atomic<int> Calls = 0;
  std::thread::id Thread;
  bool OpenedInTime = false;

  void Wait() {
    Thread = std::this_thread::get_id();
    ++Calls;
    Entered = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Opened && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    OpenedInTime = Opened;
  }
};

class TProcessWatchdog {
public:
  TProcessWatchdog(const std::string& testName, std::chrono::seconds limit) {
    Guard = std::thread([this, testName, limit]() {
      std::unique_lock<std::mutex> lock(Mutex);
      if (!Stopped.wait_for(lock, limit, [this]() { return Done; })) {
        std::fprintf(stderr, "watchdog: %s hung; ending the test run\n", testName.c_str());
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }

  ~TProcessWatchdog() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Done = true;
    }
    Stopped.notify_all();
    Guard.join();
  }

  TProcessWatchdog(const TProcessWatchdog&) = delete;
  TProcessWatchdog& operator=(const TProcessWatchdog&) = delete;

private:
  std::thread Guard;
  std::mutex Mutex;
  std::condition_variable Stopped;
  bool Done = false;
};
