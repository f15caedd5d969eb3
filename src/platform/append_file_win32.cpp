#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "core/text.h"
#include "platform/append_file.h"
#include "platform/wide_win32.h"

namespace tarnwick {
namespace {

Error SystemError(const char* call, const std::string& path, DWORD code) {
  return Error{std::string(call) + "('" + Shown(path) + "'): " + win32::ErrorText(code)};
}

class Win32AppendFile final : public AppendFile {
 public:
  Win32AppendFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32AppendFile() override { ::CloseHandle(handle_); }
  Win32AppendFile(const Win32AppendFile&) = delete;
  Win32AppendFile& operator=(const Win32AppendFile&) = delete;

  Result<void> Append(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr))
        return std::unexpected(SystemError("WriteFile", path_, ::GetLastError()));
      bytes.remove_prefix(written);
    }
    return {};
  }

 private:
  HANDLE handle_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path) {
  // A protected DACL with one entry: full access for the file's owner. It
  // applies only when the file is created; an existing file keeps its own.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    return std::unexpected(SystemError("ConvertStringSecurityDescriptorToSecurityDescriptorW", path, ::GetLastError()));
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  HANDLE handle =
      ::CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &attributes, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(SystemError("CreateFileW", path, error));
  return std::make_unique<Win32AppendFile>(handle, path);
}

}  // namespace tarnwick
