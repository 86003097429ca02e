// Guards that keep a window test from hanging, for the tests of every side.
//
// TGate holds a worker inside a command's codec call until the window's thread opens it,
// or until a time limit passes (so a command that ran its codec in place ends, late,
// instead of hanging). TProcessWatchdog ends the whole test program with a message when
// a test outlives its limit (a dialog nobody answers, a loop that never returns), so the
// run fails instead of blocking.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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
