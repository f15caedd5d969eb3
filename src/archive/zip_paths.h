#pragma once
// Lexical path joining and the containment test of extraction. Portable, so
// the Windows rules (both slashes separate, backslash joins) are tested
// everywhere.

#include <string>
#include <string_view>

namespace tarnwick::archive {

// Collapses repeated separators, drops "." elements and lets ".." remove the
// element before it (at the root it is dropped). Empty gives ".".
std::string CleanPath(std::string_view path, bool windows);

// base and name joined by one separator, then cleaned.
std::string JoinPath(std::string_view base, std::string_view name, bool windows);

// The target of an entry, or nothing when it would not lie strictly inside
// the destination.
bool IsInside(std::string_view target, std::string_view destination, bool windows);

}  // namespace tarnwick::archive
