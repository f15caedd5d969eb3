#include "commands/theme_apply.h"

#include "commands/theme_run.h"
#include "commands/theme_tree.h"
#include "core/text.h"

namespace tarnwick::commands {
namespace {

// The theme laid over the frontend files where the operator would edit them.
class ApplyTheme final : public FrontendEdit {
 public:
  ApplyTheme(const std::string& themeDir, ThemeTree tree) : themeDir_(themeDir), tree_(std::move(tree)) {}

  Result<void> Edit(const std::string& frontendDir, Console& console) override {
    auto counts = OverlayTheme(tree_, themeDir_, frontendDir);
    if (!counts) return Fail("Error applying the theme: " + counts.error().message);
    SafeText line = "✓ Theme applied to the frontend files: " + SafeText::Number(counts->replaced) + " replaced, " +
                    SafeText::Number(counts->added) + " added";
    if (tree_.hidden > 0) line += ", " + SafeText::Number(tree_.hidden) + " hidden left out";
    console.Out(line + ".\n");
    return {};
  }

 private:
  std::string themeDir_;
  ThemeTree tree_;
};

}  // namespace

int RunThemeApply(const std::string& archivePath, const std::string& themeDir, Console& console) {
  auto tree = ReadThemeDir(themeDir);
  if (!tree) {
    console.ReportFailure("Can't apply the theme: " + tree.error().message);
    return 1;
  }
  ApplyTheme apply(themeDir, std::move(*tree));
  ThemeUpdateOutcome outcome = RunThemeUpdate(archivePath, console, apply);
  // After a failure nothing is undone, and the run has named what it kept.
  if (outcome.status != 0) return outcome.status;
  // The output holds everything of them that the operator asked for.
  RemoveReporting(outcome.workDirs, "working directory", console);
  WriteThemeUpdateDone(outcome.outputPath, console);
  return 0;
}

}  // namespace tarnwick::commands
