/*
 * Finds an executable along a PATH value and builds Windows command lines, using only text rules
 * and the callbacks in ExecSearchHost. LookPath splits the list, joins each directory with the
 * name and asks the host whether the result is executable; the first hit settles the search,
 * either as the answer or as a refusal. Quoting is separate: WindowsCommandLine joins arguments
 * that QuoteWindowsArgument has escaped one by one.
 */
#include "platform/exec_search.h"

#include <vector>

namespace tarnwick {
namespace {

// On Windows "C:bin" is not absolute, since its third character is no separator: it depends on the
// current directory of drive C.
bool IsAbsolute(std::string_view dir, PathFlavor flavor) {
  if (flavor == PathFlavor::Posix) return !dir.empty() && dir[0] == '/';
  // A network path, or a drive letter followed by a separator.
  if (dir.size() >= 2 && IsPathSeparator(dir[0], flavor) && IsPathSeparator(dir[1], flavor)) return true;
  return dir.size() >= 3 && dir[1] == ':' && IsPathSeparator(dir[2], flavor);
}

std::vector<std::string> SplitList(std::string_view list, PathFlavor flavor) {
  char sep = flavor == PathFlavor::Windows ? ';' : ':';
  std::vector<std::string> parts;
  if (flavor == PathFlavor::Posix) {
    size_t start = 0;
    for (;;) {
      size_t end = list.find(sep, start);
      // For the last entry end is npos, and substr cuts the oversized count at the end of the
      // list. ":/a::/b:" gives "", "/a", "", "/b", "", and an empty list gives one empty entry.
      parts.emplace_back(list.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return parts;
  }
  // Windows entries may be quoted to hold a semicolon.
  std::string current;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      // The quotes themselves are dropped, so "C:\a;b";D:\x yields C:\a;b and D:\x.
      quoted = !quoted;
    } else if (c == sep && !quoted) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  return parts;
}

std::string Join(std::string_view dir, std::string_view name, PathFlavor flavor) {
  std::string joined(dir);
  if (!joined.empty() && !IsPathSeparator(joined.back(), flavor)) joined += PreferredSeparator(flavor);
  joined += name;
  return joined;
}

Error SearchError(const std::string& name, std::string_view why) {
  return Error{"exec: \"" + name + "\": " + std::string(why)};
}

constexpr std::string_view kRelative = "cannot run executable found relative to current directory";

}  // namespace

bool HasPathSeparator(std::string_view name, PathFlavor flavor) {
  for (char c : name)
    if (IsPathSeparator(c, flavor) || (flavor == PathFlavor::Windows && c == ':')) return true;
  return false;
}

Result<std::string> LookPath(const std::string& name, const ExecSearchHost& host) {
  const PathFlavor flavor = host.flavor;
  // Windows looks in the current directory first; a hit there is only
  // remembered, since running it silently is what the refusal guards against.
  bool inCurrentDir = false;
  std::string dotPath;
  if (flavor == PathFlavor::Windows && !host.noDefaultCurrentDirectory) {
    dotPath = Join(".", name, flavor);
    inCurrentDir = host.isExecutable(dotPath);
  }
  for (const auto& dir : SplitList(host.path, flavor)) {
    if (dir.empty()) continue;
    std::string candidate = Join(dir, name, flavor);
    if (!host.isExecutable(candidate)) continue;
    // Without a sameFile callback the two hits count as different files, so the search refuses.
    if (inCurrentDir && !(host.sameFile && host.sameFile(dotPath, candidate)))
      return std::unexpected(SearchError(name, kRelative));
    if (!IsAbsolute(dir, flavor)) return std::unexpected(SearchError(name, kRelative));
    return candidate;
  }
  // PATH held no hit, but the current directory did: the error says so instead of reporting the
  // name as not found.
  if (inCurrentDir) return std::unexpected(SearchError(name, kRelative));
  return std::unexpected(SearchError(name, flavor == PathFlavor::Windows ? "executable file not found in %PATH%"
                                                                         : "executable file not found in $PATH"));
}

std::string QuoteWindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only in front of a quote: double them there and
    // escape the quote itself.
    if (c == '"') {
      // For a\"b one backslash is pending, so three are written before the quote: two stand for
      // the backslash and one escapes the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string WindowsCommandLine(std::span<const std::string> argv) {
  std::string line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    line += QuoteWindowsArgument(arg);
  }
  return line;
}

}  // namespace tarnwick
