// Windows-only behaviour of theme update under Wine: jar.exe found through
// JAVA_HOME and PATH, paths with blanks and non-ASCII letters reaching it whole,
// exit statuses in hexadecimal, and the read-only attribute from entry modes.

#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "core/u8path.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

class ThemeUpdateWindows : public ::testing::Test {
 protected:
  ThemeUpdateWindows() {
    fs::create_directories(U8Path(Utf8(dir_.path()) + "/tmp"));
    // A JDK whose path has a blank and a non-ASCII letter, as operators' do.
    jdk_ = dir_.path() / U8Path("Java Home \xc3\xa9");
    fs::create_directories(jdk_ / "bin");
    fs::copy_file(U8Path(NativePath(TEST_FAKE_JAR)), jdk_ / "bin" / "jar.exe");
    fs::path dist = dir_.path() / U8Path("dist \xc3\xbc");
    fs::create_directories(dist);
    zip_ = dist / "dunmoor-dedicated.zip";
    fs::copy_file(U8Path(NativePath(std::string(TEST_FIXTURES) + "/dunmoor-dedicated.zip")), zip_);
  }

  ProcessResult Run(const std::map<std::string, std::optional<std::string>>& env) {
    ProcessOptions options;
    options.env = {
        {"TMP", Utf8(dir_.path() / "tmp")}, {"TEMP", Utf8(dir_.path() / "tmp")}, {"FAKE_JAR_LOG", Utf8(log())}};
    for (const auto& [k, v] : env) options.env[k] = v;
    options.stdinText = "\r\n";
    // Away from the build's own jar.exe: Windows would look in the current
    // directory first (and the search refuses what it finds there).
    options.workDir = dir_.path();
    return RunTarnwick({"theme", "update", "--jar-path", Utf8(zip_)}, options);
  }

  fs::path log() const { return dir_.path() / "jar.log"; }

  TempDir dir_;
  fs::path jdk_, zip_;
};

TEST_F(ThemeUpdateWindows, JarFromJavaHomeGetsWholeArguments) {
  ProcessResult r = Run({{"JAVA_HOME", Utf8(jdk_)}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string output = Utf8(zip_) + ".modified.zip";
  EXPECT_TRUE(r.out.ends_with("Done.\nThe new Dunmoor .zip file has been created at: " + output + "\n")) << r.out;
  EXPECT_TRUE(fs::exists(U8Path(output)));
  // Three calls, each argument one word even with blanks and UTF-8 in it.
  std::string calls = ReadFile(log());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n') - 3 * 6, 0) << calls;  // 5 words + blank line each
  EXPECT_NE(calls.find("uvf\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("uv0f\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\npublic\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\ntemplates\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\nBOOT-INF/lib/dunmoor-frontend-4.2.0.jar\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find(Utf8(dir_.path() / "tmp") + "\\dunmoor-dedicated"), std::string::npos) << calls;
}

TEST_F(ThemeUpdateWindows, JarFoundAlongPath) {
  ProcessResult r = Run({{"JAVA_HOME", std::nullopt}, {"PATH", Utf8(jdk_ / "bin") + ";C:\\windows\\system32"}});
  EXPECT_EQ(r.status, 0) << r.err;
}

// What the early check of the jar tool adds to the search's own failure.
const std::string kJarHint =
    " (the jar tool is taken from JAVA_HOME's bin directory when JAVA_HOME is set, else searched along PATH; "
    "install a JDK, on Debian default-jdk-headless)\n";

// The failure line, without the line after it that names the kept directories.
std::string FirstLine(const std::string& err) { return err.substr(0, err.find('\n') + 1); }

TEST_F(ThemeUpdateWindows, JarInTheCurrentDirectoryIsRefused) {
  fs::copy_file(U8Path(NativePath(TEST_FAKE_JAR)), dir_.path() / "jar.exe");
  ProcessResult r = Run({{"JAVA_HOME", std::nullopt}, {"PATH", Utf8(jdk_ / "bin")}});
  EXPECT_EQ(r.status, 1);
  // Refused before anything is unpacked.
  EXPECT_EQ(r.err,
            "\u2716 Can't find the jar tool: exec: \"jar.exe\": cannot run executable found relative to current "
            "directory" +
                kJarHint);
}

TEST_F(ThemeUpdateWindows, FailuresOfTheJarTool) {
  ProcessResult missing = Run({{"JAVA_HOME", std::nullopt}, {"PATH", "C:\\windows\\system32"}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "\u2716 Can't find the jar tool: exec: \"jar.exe\": executable file not found in %PATH%" + kJarHint);

  ProcessResult crashed = Run({{"JAVA_HOME", Utf8(jdk_)}, {"FAKE_JAR_EXIT", "0xC0000005"}});
  EXPECT_EQ(crashed.status, 1);
  EXPECT_EQ(FirstLine(crashed.err), "\u2716 Error updating the Dunmoor frontend .jar file: exit status 0xc0000005\n");
  EXPECT_TRUE(crashed.err.substr(FirstLine(crashed.err).size()).starts_with("The working directories are kept: "))
      << crashed.err;

  ProcessResult failed = Run({{"JAVA_HOME", Utf8(jdk_)}, {"FAKE_JAR_EXIT", "3"}});
  EXPECT_EQ(FirstLine(failed.err), "\u2716 Error updating the Dunmoor frontend .jar file: exit status 3\n");
}

TEST(ArchiveWindows, ModesWithoutOwnerWriteGiveReadOnlyFiles) {
  TempDir dir;
  auto extracted = archive::UnzipWithMetadata(NativePath(std::string(TEST_FIXTURES) + "/modes.zip"), Utf8(dir.path()));
  ASSERT_TRUE(extracted) << extracted.error().message;
  auto readOnly = [&](const char* name) {
    DWORD attributes = GetFileAttributesW((dir.path() / name).wstring().c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  };
  EXPECT_TRUE(readOnly("unix-readonly.txt"));
  EXPECT_FALSE(readOnly("unix-writable.txt"));
  EXPECT_TRUE(readOnly("dos-readonly.txt"));
  EXPECT_FALSE(readOnly("dir\\dos-writable.txt"));
}

}  // namespace
}  // namespace tarnwick::testing
