#pragma once
// Lexical path joining and the containment test of extraction. Portable, so
// the Windows rules (both slashes separate, backslash joins) are tested
// everywhere.

#include <optional>
#include <string>
#include <string_view>

#include "platform/path_flavor.h"

namespace tarnwick::archive {

// Collapses repeated separators, drops "." elements and lets ".." remove the
// element before it (at the root it is dropped). Empty gives ".".
std::string CleanPath(std::string_view path, PathFlavor flavor);

// base and name joined by one separator, then cleaned.
std::string JoinPath(std::string_view base, std::string_view name, PathFlavor flavor);

// Whether a cleaned target lies strictly inside the destination: the
// containment test that PlaceEntry and EntryTarget apply.
bool IsInside(std::string_view target, std::string_view destination, PathFlavor flavor);

// Where an entry of that name is written: the destination exactly as given,
// a separator, and the entry's cleaned path below it; nothing when the
// cleaned join fails the containment test. The destination keeps its own
// "..", "." and links, so the system resolves it to the very directory that
// was created, not to a lexical stand-in.
std::optional<std::string> EntryTarget(std::string_view destination, std::string_view name, PathFlavor flavor);

// EntryTarget's result with the entry's cleaned path below the destination
// (forward slashes); that path is empty for a name that cleans to the
// destination itself ("./", "a/.."), which EntryTarget refuses.
struct EntryPlace {
  std::string target;
  std::string relative;
};
std::optional<EntryPlace> PlaceEntry(std::string_view destination, std::string_view name, PathFlavor flavor);

}  // namespace tarnwick::archive
