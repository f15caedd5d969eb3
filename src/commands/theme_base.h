#pragma once
// The base of a kept theme: the release its files were taken from and the
// SHA-256 of each file as taken, kept in one small JSON file at the theme
// folder's top, so that an apply can tell the operator's changes from the
// vendor's.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::commands {

// Path below public or templates, with forward slashes -> SHA-256 in
// lowercase hexadecimal.
using FileDigests = std::map<std::string, std::string>;

struct ThemeBase {
  std::string distribution;  // the distribution archive's file name
  std::string frontend;      // the frontend jar's file name
  FileDigests files;
};

// The manifest's text: pretty JSON with sorted keys, one file a line, so that
// a change to it reads well in a diff.
Result<std::string> FormatThemeBase(const ThemeBase& base);

// The manifest's text read back. Refused: text that does not parse, any
// member named twice, a path outside public/ and templates/ (or with empty,
// "." or ".." elements, or a backslash), a digest that is not 64 lowercase
// hexadecimal digits, members missing or of the wrong type. The message
// reads after the manifest's quoted path.
Result<ThemeBase> ParseThemeBase(std::string_view text);

// The manifest of the theme directory; nothing when it has none. A failure
// names the file.
Result<std::optional<ThemeBase>> ReadThemeBase(const std::string& themeDir);

// Writes the manifest into the theme directory in one step: a temporary file
// beside it, renamed over it, so a failure leaves the one before.
Result<void> WriteThemeBase(const std::string& themeDir, const ThemeBase& base);

// The SHA-256 of the regular file (a link is refused, not followed).
Result<std::string> DigestFile(const std::string& path);

struct ThemeTree;

// The digest of every file of a theme directory's tree.
Result<FileDigests> DigestThemeTree(const ThemeTree& tree, const std::string& themeDir);

// The digest of every regular file below the public and templates folders of
// dir, hidden ones included, by path relative to dir.
Result<FileDigests> DigestThemeFolders(const std::string& dir);

}  // namespace tarnwick::commands
