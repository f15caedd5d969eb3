#include <atomic>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/console.h"
#include "platform/wide_win32.h"

namespace tarnwick {
namespace {

// A console gets UTF-16 through WriteConsoleW so the glyphs show whatever the
// code page; a pipe or file gets the UTF-8 bytes unchanged.
void WriteAll(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || text.empty()) return;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = win32::Widen(text);
    const wchar_t* data = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
      data += written;
      left -= written;
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

// Ctrl-C at a console makes ReadConsoleW return with nothing read while the
// system's handler thread ends the process: that read must not count as the
// end of input, and the process must end by the run's own choice, not in the
// middle of its next step. So while a read waits, and from an interrupted
// read on, Ctrl-C is taken here; elsewhere the system's handling stays.
std::atomic<bool> consoleReading{false};
std::atomic<bool> consoleInterrupted{false};

BOOL WINAPI OnControlAtRead(DWORD event) {
  if (event != CTRL_C_EVENT || !(consoleReading.load() || consoleInterrupted.load())) return FALSE;
  consoleInterrupted.store(true);
  return TRUE;
}

class Win32Console final : public Console {
 public:
  Result<int> ReadChar() override {
    if (next_ < pending_.size()) return static_cast<unsigned char>(pending_[next_++]);
    pending_.clear();
    next_ = 0;
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) {
      // One UTF-16 unit at a time, handed out as its UTF-8 bytes; a pair of
      // surrogates is read whole so it converts.
      wchar_t units[2];
      DWORD read = 0;
      if (!watching_) watching_ = SetConsoleCtrlHandler(OnControlAtRead, TRUE) != 0;
      consoleReading.store(true);
      const BOOL ok = ReadConsoleW(handle, units, 1, &read, nullptr);
      const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
      // Nothing read is Ctrl-C (end of input is Ctrl+Z, a character).
      if ((!ok && code == ERROR_OPERATION_ABORTED) || (ok && read == 0)) consoleInterrupted.store(true);
      consoleReading.store(false);
      if (consoleInterrupted.load()) return kInterrupted;
      if (!ok) return Fail("ReadConsole: " + win32::ErrorText(code));
      if (units[0] >= 0xD800 && units[0] < 0xDC00 && ReadConsoleW(handle, units + 1, 1, &read, nullptr) && read == 1)
        pending_ = win32::Narrow(std::wstring_view(units, 2));
      else
        pending_ = win32::Narrow(std::wstring_view(units, 1));
      if (units[0] == 0x1A) return kEndOfInput;  // Ctrl+Z ends console input
    } else {
      char c;
      DWORD read = 0;
      if (!ReadFile(handle, &c, 1, &read, nullptr)) {
        DWORD code = GetLastError();
        // A pipe whose writer has gone is the end of input.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return -1;
        return Fail("ReadFile(standard input): " + win32::ErrorText(code));
      }
      if (read == 0) return -1;
      pending_.assign(1, c);
    }
    return pending_.empty() ? -1 : static_cast<unsigned char>(pending_[next_++]);
  }

 protected:
  void Write(Stream stream, std::string_view bytes) override {
    WriteAll(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, bytes);
  }

 private:
  std::string pending_;
  size_t next_ = 0;
  bool watching_ = false;  // OnControlAtRead is installed, for the rest of the process
};

}  // namespace

Console& SystemConsole() {
  static Win32Console console;
  return console;
}

}  // namespace tarnwick
