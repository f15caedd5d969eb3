// Stands in for the JDK's jar.exe: appends its arguments, one a line, and an
// empty line to the file named by FAKE_JAR_LOG, then ends with the status in
// FAKE_JAR_EXIT (0 when unset). With FAKE_JAR_COPY set it also copies what
// "-C <dir> <entry>" names into that directory, so a test sees the files as
// the real tool would have read them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void copyEntry(int argc, wchar_t** argv) {
  wchar_t target[MAX_PATH];
  if (argc < 6 || std::wstring(argv[3]) != L"-C" || !GetEnvironmentVariableW(L"FAKE_JAR_COPY", target, MAX_PATH))
    return;
  namespace fs = std::filesystem;
  const fs::path from = fs::path(argv[4]) / argv[5];
  const fs::path to = fs::path(target) / argv[5];
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t log[MAX_PATH];
  if (GetEnvironmentVariableW(L"FAKE_JAR_LOG", log, MAX_PATH)) {
    FILE* f = _wfopen(log, L"ab");
    if (f) {
      for (int i = 1; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
        std::fprintf(f, "%s\n", arg.c_str());
      }
      std::fprintf(f, "\n");
      std::fclose(f);
    }
  }
  copyEntry(argc, argv);
  wchar_t status[32];
  if (GetEnvironmentVariableW(L"FAKE_JAR_EXIT", status, 32)) return static_cast<int>(std::wcstoul(status, nullptr, 0));
  return 0;
}
