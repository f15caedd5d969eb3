#include "commands/theme_apply.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "commands/theme_base.h"
#include "commands/theme_plan.h"
#include "commands/theme_release.h"
#include "commands/theme_run.h"
#include "commands/theme_tree.h"
#include "core/text.h"

namespace tarnwick::commands {
namespace {

// One path a line, the action first in a column of its own, so that the
// listing reads in a terminal and diffs in a script.
SafeText PlanLine(const PlannedPath& planned) {
  std::string word(ActionWord(planned.action));
  word.resize(std::max<std::size_t>(word.size() + 1, 10), ' ');
  SafeText line = SafeText::Own(word) + SafeText::ShownWhole(planned.path);
  if (planned.conflict != ConflictKind::None) line += " (" + SafeText::Own(ConflictText(planned.conflict)) + ")";
  return line + "\n";
}

// Without a base every file of the theme goes over the release's, as it
// always did: applied where the release has the file, added where not.
std::vector<PlannedPath> PlanWithoutBase(const FileDigests& theme, const FileDigests& release) {
  std::vector<PlannedPath> plan;
  for (const auto& [path, digest] : theme)
    plan.push_back({path, release.contains(path) ? PathAction::Applied : PathAction::Added, ConflictKind::None});
  return plan;
}

void WriteNoBaseLine(const std::string& themeDir, Console& console) {
  console.Out("The theme has no base (" + SafeText::Own(kThemeBaseFile) +
              "), so every file of it replaces the release's own and the vendor's changes to them cannot be "
              "protected; to record one: tarnwick theme rebase --init --jar-path <the release it was taken from> " +
              SafeText::ShownWhole(themeDir) + "\n");
}

int CountOf(const std::vector<PlannedPath>& plan, PathAction action) {
  return static_cast<int>(std::ranges::count(plan, action, &PlannedPath::action));
}

std::string ConflictFailure(int conflicts) {
  return "Can't apply the theme: " + std::to_string(conflicts) + (conflicts == 1 ? " file was" : " files were") +
         " changed both in the theme and by the release; merge the release's version into the theme and run theme "
         "rebase, or give --force to apply the theme's version";
}

// The theme laid over the frontend files where the operator would edit them.
class ApplyTheme final : public FrontendEdit {
 public:
  ApplyTheme(const ThemeApplyOptions& options, ThemeTree tree, std::optional<ThemeBase> base, FileDigests theme)
      : options_(options), tree_(std::move(tree)), base_(std::move(base)), theme_(std::move(theme)) {}

  std::expected<void, EditFailure> Edit(const std::string& frontendDir, Console& console) override {
    auto fail = [](std::string message, bool discard = false) {
      return std::unexpected(EditFailure{Error{std::move(message)}, discard});
    };
    if (!base_) {
      WriteNoBaseLine(options_.themeDir, console);
      auto counts = OverlayTheme(tree_, options_.themeDir, frontendDir);
      if (!counts) return fail("Error applying the theme: " + counts.error().message);
      SafeText line = "✓ Theme applied to the frontend files: " + SafeText::Number(counts->replaced) + " replaced, " +
                      SafeText::Number(counts->added) + " added";
      console.Out(WithHidden(std::move(line)) + ".\n");
      return {};
    }
    auto release = DigestThemeFolders(frontendDir);
    if (!release) return fail("Error applying the theme: " + release.error().message);
    const std::vector<PlannedPath> plan = PlanThemeApply(base_->files, theme_, *release, options_.force);
    // Every conflict is named before the run stops, so that one look shows
    // all there is to merge.
    if (const int conflicts = CountOf(plan, PathAction::Conflict); conflicts > 0) {
      for (const PlannedPath& planned : plan)
        if (planned.action == PathAction::Conflict) console.Out(PlanLine(planned));
      return fail(ConflictFailure(conflicts), true);
    }
    for (const PlannedPath& planned : plan) {
      if (!CopiesThemeFile(planned.action)) continue;
      if (auto copied = CopyThemeFile(options_.themeDir, frontendDir, planned.path); !copied)
        return fail("Error applying the theme: " + copied.error().message);
    }
    SafeText line = "✓ Theme applied to the frontend files: " + SafeText::Number(CountOf(plan, PathAction::Applied)) +
                    " applied, " + SafeText::Number(CountOf(plan, PathAction::Added)) + " added, " +
                    SafeText::Number(CountOf(plan, PathAction::Kept)) + " kept from the release, " +
                    SafeText::Number(CountOf(plan, PathAction::Forced)) + " forced";
    console.Out(WithHidden(std::move(line)) + ".\n");
    return {};
  }

 private:
  SafeText WithHidden(SafeText line) const {
    if (tree_.hidden > 0) line += ", " + SafeText::Number(tree_.hidden) + " hidden left out";
    return line;
  }

  const ThemeApplyOptions& options_;
  ThemeTree tree_;
  std::optional<ThemeBase> base_;
  FileDigests theme_;
};

// The listing of what the apply would do, from a look at the release that
// leaves nothing behind.
int DryRun(const ThemeApplyOptions& options, const std::optional<ThemeBase>& base, const FileDigests& theme,
           Console& console) {
  console.Out("Unzipping Dunmoor Dedicated .zip file...\n");
  auto release = ReadReleaseFrontend(options.archivePath, console);
  if (!release) {
    console.ReportFailure(release.error());
    return 1;
  }
  if (!base) WriteNoBaseLine(options.themeDir, console);
  const std::vector<PlannedPath> plan =
      base ? PlanThemeApply(base->files, theme, release->files, options.force) : PlanWithoutBase(theme, release->files);
  for (const PlannedPath& planned : plan) console.Out(PlanLine(planned));
  if (const int conflicts = CountOf(plan, PathAction::Conflict); conflicts > 0) {
    console.ReportFailure(ConflictFailure(conflicts));
    return 1;
  }
  console.Out("✓ Nothing was written: " + SafeText::Number(CountOf(plan, PathAction::Applied)) + " applied, " +
              SafeText::Number(CountOf(plan, PathAction::Added)) + " added, " +
              SafeText::Number(CountOf(plan, PathAction::Kept)) + " kept from the release, " +
              SafeText::Number(CountOf(plan, PathAction::Forced)) + " forced.\n");
  return 0;
}

}  // namespace

int RunThemeApply(const ThemeApplyOptions& options, Console& console) {
  auto refuse = [&console](const std::string& message) {
    console.ReportFailure("Can't apply the theme: " + message);
    return 1;
  };
  auto tree = ReadThemeDir(options.themeDir);
  if (!tree) return refuse(tree.error().message);
  auto base = ReadThemeBase(options.themeDir);
  if (!base) return refuse(base.error().message);
  auto theme = DigestThemeTree(*tree, options.themeDir);
  if (!theme) return refuse(theme.error().message);
  if (options.dryRun) return DryRun(options, *base, *theme, console);

  ApplyTheme apply(options, std::move(*tree), std::move(*base), std::move(*theme));
  ThemeUpdateOutcome outcome = RunThemeUpdate(options.archivePath, console, apply);
  // After a failure nothing is undone, and the run has named what it kept.
  if (outcome.status != 0) return outcome.status;
  // The output holds everything of them that the operator asked for.
  RemoveReporting(outcome.workDirs, "working directory", console);
  WriteThemeUpdateDone(outcome.outputPath, console);
  return 0;
}

}  // namespace tarnwick::commands
