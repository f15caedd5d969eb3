#include "platform/interrupt.h"

#include <atomic>

#include <windows.h>

#include "platform/wide_win32.h"

namespace tarnwick {

namespace {

std::wstring widePath;
std::atomic<const wchar_t*> removeOnControl{nullptr};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The writer's handle allows deletion; the file goes when the process
      // ends and closes it.
      if (const wchar_t* path = removeOnControl.load()) DeleteFileW(path);
      break;
    default:
      break;
  }
  // Not handled: the next handler, in the end the system's own, ends the
  // process as it would have without us.
  return FALSE;
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(std::string path) : path_(std::move(path)) {
  widePath = win32::Widen(path_);
  removeOnControl.store(widePath.c_str());
  SetConsoleCtrlHandler(OnControl, TRUE);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  removeOnControl.store(nullptr);
}

}  // namespace tarnwick
