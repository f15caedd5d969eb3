/*
 * Runs child programs through CreateProcessW with redirected standard streams and provides scratch
 * directories on Windows. That call takes a single command line and a single environment block, so
 * RunProcess first quotes and joins the arguments and packs the merged variables. It then serves
 * the three pipes from separate threads, joins them and reads the exit code. RunTarnwick takes the
 * same route after NativePath has converted the build path.
 */
#include <windows.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/wide_win32.h"
#include "test_util.h"

namespace tarnwick::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("tarnwick-test-" + std::to_string(random()));
    std::error_code ec;
    // create_directory returns false for a name that already exists, so a collision leads to
    // another random name and never to a shared directory.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Windows refuses to delete read-only files, so write permission is added before remove_all.
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

namespace {

// Standard quoting of one argument for CommandLineToArgvW and the C runtime.
std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    // Backslashes are counted first because their meaning depends on whether a quote follows the
    // run.
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Doubling keeps the backslashes literal and one more escapes the quote, so a single
      // backslash before a quote becomes three.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += arg[i];
  }
  return out + L"\"";
}

// Reads until the last write handle of the pipe is closed, when the call fails or returns no
// bytes. The leading :: selects the Win32 function over this namespace's own ReadFile.
std::string Drain(HANDLE pipe) {
  std::string out;
  char buf[65536];
  DWORD n;
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  // The child must not inherit this process's ends. If it held inWrite, its own input would never
  // end.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = QuoteArgument(win32::Widen(program));
  for (const auto& arg : args) commandLine += L" " + QuoteArgument(win32::Widen(arg));

  // The environment block: this process's variables with the overrides.
  std::wstring block;
  {
    std::map<std::wstring, std::wstring> vars;
    wchar_t* env = GetEnvironmentStringsW();
    for (wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose name is
      // "=C:".
      size_t eq = entry.find(L'=', 1);
      if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(env);
    for (const auto& [key, value] : options.env) {
      if (value)
        vars[win32::Widen(key)] = win32::Widen(*value);
      else
        vars.erase(win32::Widen(key));
    }
    // Each entry ends in a null character and one more closes the block, as in A=1\0B=2\0\0.
    for (const auto& [key, value] : vars) block += key + L"=" + value + L'\0';
    block += L'\0';
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  std::wstring workDir = options.workDir.empty() ? L"" : options.workDir.wstring();
  // CreateProcessW may modify the command line, so it gets a writable buffer.
  BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           block.data(), workDir.empty() ? nullptr : workDir.c_str(), &startup, &info);
  // The child has its own copies of these handles. While outWrite or errWrite stayed open here,
  // Drain would never see the end of the output.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!ok) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    throw std::runtime_error("cannot start " + program + ": " + win32::ErrorText(GetLastError()));
  }
  ProcessResult result;
  // Errors and input get their own threads while this one drains the output, so a full pipe cannot
  // leave both processes waiting for each other.
  std::thread errReader([&] { result.err = Drain(errRead); });
  std::thread inWriter([&] {
    DWORD n;
    if (!options.stdinText.empty())
      ::WriteFile(inWrite, options.stdinText.data(), static_cast<DWORD>(options.stdinText.size()), &n, nullptr);
    // Closing the handle signals end of input, also when there was no text to send.
    CloseHandle(inWrite);
  });
  result.out = Drain(outRead);
  errReader.join();
  inWriter.join();
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

std::string NativePath(const std::string& buildPath) {
  // The build runs on Linux; under Wine the Z: drive is the Unix root.
  std::string path = buildPath;
  // "/build/a" becomes "Z:\build\a"; a path without a leading slash is returned unchanged.
  if (path.starts_with("/")) {
    path = "Z:" + path;
    for (char& c : path)
      if (c == '/') c = '\\';
  }
  return path;
}

ProcessResult RunTarnwick(const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunProcess(NativePath(TARNWICK_BINARY), args, options);
}

}  // namespace tarnwick::testing
