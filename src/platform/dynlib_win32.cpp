/*
 * Implements run-time library loading with the Win32 loader. LoadDynamicLibrary widens the UTF-8
 * name, loads the module and hands it to a WindowsLibrary, which looks up symbols and frees the
 * module when destroyed. Each failure is turned into UTF-8 text by SystemText and prefixed with
 * the library's name.
 */
#include "platform/dynlib.h"

#include <windows.h>

namespace tarnwick {
namespace {

// The first conversion call only measures and the second fills. The length is passed explicitly,
// so n counts no terminator; empty text returns early because the conversion rejects a zero
// length.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
  // argument, hence the cast of a pointer to a pointer; LocalFree below releases it.
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), size, nullptr, nullptr);
  }
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "system error " + std::to_string(code) : text;
}

class WindowsLibrary final : public DynamicLibrary {
 public:
  WindowsLibrary(HMODULE module, std::string name) : module_(module), name_(std::move(name)) {}
  ~WindowsLibrary() override { ::FreeLibrary(module_); }
  WindowsLibrary(const WindowsLibrary&) = delete;
  WindowsLibrary& operator=(const WindowsLibrary&) = delete;

  Result<void*> Symbol(const std::string& name) const override {
    FARPROC address = ::GetProcAddress(module_, name.c_str());
    if (!address) return Fail(name_ + ": undefined symbol: " + name + " (" + SystemText(::GetLastError()) + ")");
    return reinterpret_cast<void*>(address);
  }

 private:
  // Owned: released exactly once, which is why copying is deleted.
  HMODULE module_;
  std::string name_;
};

}  // namespace

Result<std::unique_ptr<DynamicLibrary>> LoadDynamicLibrary(const std::string& name) {
  // Take the current directory out of the search, so that a library of the
  // same name planted there is never loaded; PATH is still searched.
  static const bool safeSearch = ::SetDllDirectoryW(L"") != 0;
  (void)safeSearch;
  HMODULE module = ::LoadLibraryW(Wide(name).c_str());
  if (!module) return Fail(name + ": " + SystemText(::GetLastError()));
  return std::make_unique<WindowsLibrary>(module, name);
}

const char* LibrarySearchPathVariable() { return "PATH"; }

}  // namespace tarnwick
