#include "platform/interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include <windows.h>

#include "platform/wide_win32.h"

namespace tarnwick {

namespace {

std::wstring widePath;
std::atomic<const wchar_t*> removeOnControl{nullptr};
// Held while a guarded file is being made: the handler's thread waits on it,
// so it acts only once the path is known.
std::mutex creating;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      std::lock_guard lock(creating);
      // The writer's handle allows deletion; the file goes when the process
      // ends and closes it.
      if (const wchar_t* path = removeOnControl.load()) DeleteFileW(path);
      break;
    }
    default:
      break;
  }
  // Not handled: the next handler, in the end the system's own, ends the
  // process as it would have without us.
  return FALSE;
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt() { SetConsoleCtrlHandler(OnControl, TRUE); }

void RemoveOnInterrupt::Create(const std::function<std::optional<std::string>()>& create) {
  std::lock_guard lock(creating);
  if (auto path = create()) {
    path_ = std::move(*path);
    widePath = win32::Widen(path_);
    removeOnControl.store(widePath.c_str());
  }
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  removeOnControl.store(nullptr);
}

namespace {

std::atomic<int> received{0};

BOOL WINAPI OnWatchedControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      received.store(kSigint);
      return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      received.store(kSigterm);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

InterruptWatch::InterruptWatch() {
  received.store(0);
  SetConsoleCtrlHandler(OnWatchedControl, TRUE);
}

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(OnWatchedControl, FALSE); }

int InterruptWatch::Received() { return received.load(); }

bool InterruptWatch::Wait(std::chrono::milliseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (Received() == 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    ::Sleep(static_cast<DWORD>(std::min<std::int64_t>(left.count(), 50)));
  }
  return false;
}

}  // namespace tarnwick
