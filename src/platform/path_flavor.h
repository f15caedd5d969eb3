#pragma once

namespace tarnwick {

// How a platform spells paths: POSIX separates with '/' only; Windows with
// both '/' and '\\', and has drive letters and UNC names.
enum class PathFlavor { Posix, Windows };

// The one separator test: every module that splits or joins paths asks here.
constexpr bool IsPathSeparator(char c, PathFlavor flavor) {
  return c == '/' || (flavor == PathFlavor::Windows && c == '\\');
}

// The separator a flavour writes between elements.
constexpr char PreferredSeparator(PathFlavor flavor) { return flavor == PathFlavor::Windows ? '\\' : '/'; }

}  // namespace tarnwick
