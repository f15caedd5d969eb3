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
      if (!ReadConsoleW(handle, units, 1, &read, nullptr))
        return Fail("ReadConsole: " + win32::ErrorText(GetLastError()));
      if (read == 0) return -1;
      if (units[0] >= 0xD800 && units[0] < 0xDC00 && ReadConsoleW(handle, units + 1, 1, &read, nullptr) && read == 1)
        pending_ = win32::Narrow(std::wstring_view(units, 2));
      else
        pending_ = win32::Narrow(std::wstring_view(units, 1));
      if (units[0] == 0x1A) return -1;  // Ctrl+Z ends console input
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
};

}  // namespace

Console& SystemConsole() {
  static Win32Console console;
  return console;
}

}  // namespace tarnwick
