// The log file's protection on Windows: a new file grants its owner alone.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/append_file.h"
#include "test_util.h"

namespace tarnwick {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The file's DACL in SDDL form.
std::wstring DaclText(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return L"(unreadable)";
  LPWSTR text = nullptr;
  std::wstring result = L"(unconvertible)";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

TEST(AppendFileWindows, ANewFileGrantsItsOwnerAloneAndAnOldOneIsAppendedTo) {
  TempDir dir;
  const std::filesystem::path fresh = dir / "fresh.log";
  {
    Result<std::unique_ptr<AppendFile>> file = OpenAppendFile(fresh.string());
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE((*file)->Append("one\n"));
    ASSERT_TRUE((*file)->Append("two\n"));
  }
  EXPECT_EQ(ReadFile(fresh), "one\ntwo\n");
  // Protected: nothing inherited from the folder; one entry, full access
  // for the owner. Wine keeps no security descriptor of its own for a file
  // (it reports a made-up one), so there only the writes are checked.
  const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) {
    const std::wstring dacl = DaclText(fresh);
    const std::string shown(dacl.begin(), dacl.end());
    EXPECT_TRUE(dacl.starts_with(L"D:P")) << shown;
    EXPECT_EQ(dacl.find(L"(A;", dacl.find(L"(A;") + 1), std::wstring::npos) << shown;
  }

  const std::filesystem::path old = dir / "old.log";
  WriteFile(old, "before\n");
  {
    Result<std::unique_ptr<AppendFile>> file = OpenAppendFile(old.string());
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE((*file)->Append("after\n"));
  }
  EXPECT_EQ(ReadFile(old), "before\nafter\n");
}

TEST(AppendFileWindows, AFolderIsRefusedWithTheSystemsText) {
  TempDir dir;
  Result<std::unique_ptr<AppendFile>> file = OpenAppendFile(dir.path().string());
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().message.starts_with("CreateFileW('")) << file.error().message;
}

}  // namespace
}  // namespace tarnwick
