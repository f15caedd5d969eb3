// A kept theme on Windows under Wine: `theme export` and `theme update
// --apply` with the stand-in jar.exe, which copies what it is given so the
// test sees the frontend files as the real tool would read them.

#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/u8path.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// The demo's entries carry 2024-03-14 09:26:52 as their MS-DOS time, read as UTC.
constexpr std::int64_t kDemoTime = 1710408412;

// File times count 100-nanosecond ticks from 1601, so they are cut to whole seconds and moved by
// the 11644473600 seconds up to 1970. For kDemoTime that is 133548820120000000 ticks, 13354882012
// seconds, then 1710408412. A file that can't be read gives -1, which matches no expected time.
std::int64_t ModifiedSeconds(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return -1;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
}

class ThemeKeepWindows : public ::testing::Test {
 protected:
  ThemeKeepWindows() {
    fs::create_directories(tmp());
    fs::path jdk = dir_.path() / "jdk";
    fs::create_directories(jdk / "bin");
    // The tool has to lie at bin/jar.exe below the folder that JAVA_HOME names, as in a real JDK.
    fs::copy_file(U8Path(NativePath(TEST_FAKE_JAR)), jdk / "bin" / "jar.exe");
    // Both temporary variables point to the same folder, so TempDirs counts the right place
    // whichever one is consulted. Paths pass through Utf8 because the environment is held in
    // narrow strings.
    env_ = {{"TMP", Utf8(tmp())}, {"TEMP", Utf8(tmp())}, {"JAVA_HOME", Utf8(jdk)}, {"FAKE_JAR_COPY", Utf8(seen())}};
  }

  fs::path tmp() const { return dir_.path() / "tmp"; }
  fs::path seen() const { return dir_.path() / "seen"; }
  std::string Fixture(const std::string& name) const { return NativePath(std::string(TEST_FIXTURES) + "/" + name); }

  ProcessResult Run(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.env = env_;
    options.workDir = dir_.path();
    return RunTarnwick(args, options);
  }

  size_t TempDirs() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp()), fs::directory_iterator()));
  }

  TempDir dir_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(ThemeKeepWindows, ExportThenApplyToANewerRelease) {
  // A theme folder with a blank and a non-ASCII letter, as operators' have.
  const fs::path theme = dir_.path() / U8Path("ACME th\xc3\xa8me");
  auto exported = Run({"theme", "export", "--jar-path", Fixture("dunmoor-dedicated.zip"), "--to", Utf8(theme)});
  ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
  EXPECT_EQ(exported.out,
            "Unzipping Dunmoor Dedicated .zip file...\n\u2713 Theme exported: 6 files.\nDone.\n"
            "The theme has been exported to: " +
                Utf8(theme) + "\n");
  EXPECT_EQ(TempDirs(), 0u);
  const std::string appJs = ReadFile(theme / "public" / "js" / "app.js");
  EXPECT_NE(appJs.find("DOMContentLoaded"), std::string::npos);
  EXPECT_EQ(ModifiedSeconds(theme / "templates" / "layout.html"), kDemoTime);

  WriteFile(theme / "public" / "css" / "theme.css", ":root { --brand-primary: #8b1e3f; }\n");
  fs::create_directories(theme / "templates" / "partials");
  WriteFile(theme / "templates" / "partials" / "banner.html", "<div>ACME</div>\n");
  const fs::path release = dir_.path() / "dunmoor-dedicated-4.3.0.zip";
  fs::copy_file(U8Path(Fixture("dunmoor-dedicated-4.3.0.zip")), release);
  auto applied = Run({"theme", "update", "--jar-path", Utf8(release), "--apply", Utf8(theme)});
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  EXPECT_NE(applied.out.find(
                "\u2713 Theme applied to the frontend files: 1 applied, 1 added, 5 kept from the release, 0 forced.\n"),
            std::string::npos)
      << applied.out;
  EXPECT_EQ(TempDirs(), 0u) << "the working directories are removed after a finished run";
  // What the jar tool was given for the frontend jar.
  EXPECT_EQ(ReadFile(seen() / "public" / "css" / "theme.css"), ":root { --brand-primary: #8b1e3f; }\n");
  EXPECT_EQ(ReadFile(seen() / "templates" / "partials" / "banner.html"), "<div>ACME</div>\n");
  EXPECT_EQ(ReadFile(seen() / "public" / "js" / "app.js"), appJs);
  EXPECT_TRUE(fs::exists(U8Path(Utf8(release) + ".modified.zip")));
}

// Windows cannot move a folder over another, so the empty folder given is
// removed just before the finished export takes its place.
TEST_F(ThemeKeepWindows, AnExportTakesThePlaceOfAnEmptyFolder) {
  const fs::path theme = dir_.path() / "given";
  fs::create_directory(theme);
  // A bare name: the folder is put together in the current directory.
  auto exported = Run({"theme", "export", "--jar-path", Fixture("dunmoor-dedicated.zip"), "--to", "given"});
  ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(theme)) files += e.is_regular_file();
  EXPECT_EQ(files, 7);  // and theme-base.json
  // Nothing of the work is left beside it.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// Names are compared byte for byte although the file system folds case.
TEST_F(ThemeKeepWindows, RefusedBeforeAnythingIsUnpacked) {
  const fs::path capital = dir_.path() / "capital";
  // On a file system that folds case, looking up "public" would find this folder. The refusal
  // therefore depends on comparing the name as it is listed, and the message has to show that
  // spelling.
  fs::create_directories(capital / "Public");
  const fs::path full = dir_.path() / "full";
  WriteFile(full / "x", "\n");
  // One refusal for each command; the expected text includes the final line break.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"theme", "update", "--jar-path", Fixture("dunmoor-dedicated.zip"), "--apply", Utf8(capital)},
       "\u2716 Can't apply the theme: '" + Utf8(capital / "Public") +
           "' is neither public nor templates, the only folders a theme directory may hold\n"},
      {{"theme", "export", "--jar-path", Fixture("dunmoor-dedicated.zip"), "--to", Utf8(full)},
       "\u2716 Can't export the theme: '" + Utf8(full) + "' is not empty\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    // Not even the "Unzipping" line was printed, so the directory was checked first.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(TempDirs(), 0u);
  }
}

}  // namespace
}  // namespace tarnwick::testing
