#pragma once
// Shared helpers of the test suites: scratch directories and running a
// program (usually the tarnwick binary) with captured output.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& contents);
std::string ReadFile(const std::filesystem::path& path);

// Whether two byte strings are equal; on a difference it says how (both sizes,
// the first differing offset, a hash of each) and never prints the bytes, which
// may be a whole archive. EXPECT_TRUE(SameBytes(ReadFile(out), expected)).
::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Variables to set (or, with nullopt, to remove) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdinText;          // fed to the child's standard input, which is then closed
  std::filesystem::path workDir;  // empty: the current directory
};

// Sets (or, with nullopt, removes) environment variables of this process for
// the scope of the object. POSIX suites only: the Windows suites pass
// variables to a child through ProcessOptions instead.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values);
  ScopedEnvironment(const std::string& name, std::optional<std::string> value)
      : ScopedEnvironment(std::map<std::string, std::optional<std::string>>{{name, std::move(value)}}) {}
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Sets the local time zone (TZ) for the scope of the object; the C library
// rereads it on each change. POSIX suites only.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz);

 private:
  struct Reread {
    ~Reread();
  };
  Reread reread_;  // destroyed last, once TZ is back
  ScopedEnvironment tz_;
};

// This process's working directory moved for the scope of the object.
class ScopedWorkDir {
 public:
  explicit ScopedWorkDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkDir() { std::filesystem::current_path(saved_); }
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

 private:
  std::filesystem::path saved_;
};

// This process's environment as NAME=value entries, with the overrides applied.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::optional<std::string>>& overrides);

// Runs the program with the arguments (argv[0] is added) and waits for it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A path from the build (always a Unix path) as the tested program sees it:
// unchanged on POSIX, on the Z: drive with backslashes under Wine.
std::string NativePath(const std::string& buildPath);

// Runs the tarnwick binary built beside the tests.
ProcessResult RunTarnwick(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace tarnwick::testing
