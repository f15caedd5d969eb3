#pragma once
// `theme rebase`: moves a kept theme's base to another release, once the
// operator has merged that release's changes into the theme by hand.

#include <string>

#include "platform/console.h"

namespace tarnwick::commands {

struct ThemeRebaseOptions {
  std::string archivePath;
  std::string themeDir;
  bool init = false;  // record a base for a theme that has none
};

// Writes only the theme's base file, in one step. Each file the theme changed
// (or added) gets the release's version as its base; a file the theme holds
// as it was taken keeps its base, so the release's own version of it still
// wins at the next apply. A theme without a base is refused unless init is
// given. Returns the exit status.
int RunThemeRebase(const ThemeRebaseOptions& options, Console& console);

}  // namespace tarnwick::commands
