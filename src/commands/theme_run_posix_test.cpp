/*
 * Drives RunThemeUpdate in-process on three unusable archive paths and compares its exit status
 * and both captured streams. A table supplies the path, the expected failure line and whether a
 * working directory must have been left behind. All cases share one temporary root, so the
 * directory named in the last output line can be matched by its full path.
 */
#include "commands/theme_run.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_console.h"
#include "fake_oracle.h"
#include "test_util.h"

namespace tarnwick::commands {
namespace {

using testing::CaptureConsole;
using testing::ScopedEnvironment;
using ::testing::StartsWith;
using testing::TempDir;

// One failure line, and once a working directory was made, one line after it
// that names it.
TEST(ThemeRun, AFailureReturnsOneWithExactlyOneFailureLine) {
  TempDir dir, tmp;
  // Points the run's temporary files at a directory the test knows, since the pattern below
  // expects the kept directory directly under it.
  ScopedEnvironment env({{"TMPDIR", tmp.path().string()}});
  testing::WriteFile(dir / "garbage.zip", "this is not an archive");
  // An empty archive: only the end record.
  testing::WriteFile(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  struct Case {
    std::string name, path, err;
    bool kept;
  };
  const Case cases[] = {
      {"missing archive", (dir / "missing.zip").string(),
       "✖ Can't find specified Dunmoor .jar file: stat('" + (dir / "missing.zip").string() +
           "'): No such file or directory\n",
       false},
      {"not an archive", (dir / "garbage.zip").string(), "✖ Error unzipping zip file: zip: not a valid zip file\n",
       true},
      {"no dunmoor.jar", (dir / "empty.zip").string(),
       "✖ A file dunmoor.jar was not found in the zip file. Is this a correct Dunmoor Dedicated .zip file? <nil>\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureConsole console("\n");
    EXPECT_EQ(RunThemeUpdate(c.path, console), 1);
    EXPECT_EQ(console.out, "Unzipping Dunmoor Dedicated .zip file...\n");
    if (!c.kept) {
      EXPECT_EQ(console.err, c.err);
      continue;
    }
    // Asserted rather than expected: substr below throws when err is shorter than the expected
    // line.
    ASSERT_THAT(console.err, StartsWith(c.err));
    std::string kept = console.err.substr(c.err.size());
    // MatchesRegex has to match the whole remainder, so a second failure line or any trailing text
    // fails here.
    EXPECT_THAT(kept, ::testing::MatchesRegex("The working directories are kept: " + tmp.path().string() +
                                              "/dunmoor-dedicated[0-9]+\n"));
  }
}

}  // namespace
}  // namespace tarnwick::commands
