#include "commands/theme_rebase.h"

#include "commands/theme_base.h"
#include "commands/theme_release.h"
#include "commands/theme_tree.h"
#include "core/text.h"

namespace tarnwick::commands {

int RunThemeRebase(const ThemeRebaseOptions& options, Console& console) {
  auto refuse = [&console](const std::string& message) {
    console.ReportFailure("Can't rebase the theme: " + message);
    return 1;
  };
  auto tree = ReadThemeDir(options.themeDir);
  if (!tree) return refuse(tree.error().message);
  auto old = ReadThemeBase(options.themeDir);
  if (!old) return refuse(old.error().message);
  // A typo in the directory must not quietly start a new base.
  if (!*old && !options.init)
    return refuse(QuotedPath(options.themeDir) + " has no " + std::string(kThemeBaseFile) +
                  "; give --init to record one for the first time");
  auto theme = DigestThemeTree(*tree, options.themeDir);
  if (!theme) return refuse(theme.error().message);

  console.Out("Unzipping Dunmoor Dedicated .zip file...\n");
  auto release = ReadReleaseFrontend(options.archivePath, console);
  if (!release) {
    console.ReportFailure(release.error());
    return 1;
  }
  ThemeBase base{release->distribution, release->frontend, release->files};
  if (*old) {
    for (const auto& [path, digest] : (*old)->files) {
      auto held = theme->find(path);
      if (held != theme->end() && held->second == digest) base.files[path] = digest;
    }
  }
  if (auto written = WriteThemeBase(options.themeDir, base); !written) return refuse(written.error().message);
  console.Out("✓ Theme base moved to " + SafeText::Shown(base.distribution) + ": " +
              SafeText::Number(base.files.size()) +
              (base.files.size() == 1 ? SafeText(" file.\n") : SafeText(" files.\n")));
  console.Out("Done.\n");
  return 0;
}

}  // namespace tarnwick::commands
