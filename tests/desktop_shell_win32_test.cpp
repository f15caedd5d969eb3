// A start from the desktop shell is told apart by the parent's executable name.

#include <gtest/gtest.h>

#include "test_util.h"

namespace tarnwick::testing {
namespace {

TEST(DesktopShell, ExplorerParentGetsTheConsoleHintAndStatusOne) {
  ProcessResult r = RunProcess(NativePath(TEST_EXPLORER), {NativePath(TARNWICK_BINARY), "--help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
}

TEST(DesktopShell, AnyOtherParentRunsNormally) {
  ProcessResult r = RunProcess(NativePath(TEST_OTHER_SHELL), {NativePath(TARNWICK_BINARY), "theme"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("Manage visual theme for Dunmoor Dedicated.")) << r.out;
}

TEST(WindowsConsole, GlyphsReachAPipeAsUtf8) {
  ProcessResult r = RunTarnwick({"restore-agents"});
  // The glyph has to arrive as the bytes E2 9C 96; a conversion to a console code page would make
  // find return npos.
  EXPECT_NE(r.err.find("\u2716 Error running the command: required flag(s)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarnwick::testing
