#include "archive/names/name_pattern.h"

#include "core/text.h"
#include "core/u8path.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace tarnwick::archive {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSyntaxError = "syntax error in pattern";

// Next character of a UTF-8 text as a code point; a byte that does not start
// a valid sequence stands for itself so that odd names still compare byte for
// byte.
char32_t NextChar(std::string_view& s) {
  if (auto decoded = DecodeUtf8(s)) {
    s.remove_prefix(decoded->length);
    return decoded->codePoint;
  }
  auto b0 = static_cast<unsigned char>(s[0]);
  s.remove_prefix(1);
  return 0xDC00 + b0;  // lone surrogates never occur in valid text
}

// One character of a set; ']' and '-' cannot stand for themselves there.
std::optional<char32_t> SetChar(std::string_view& p) {
  if (p.empty() || p[0] == ']' || p[0] == '-') return std::nullopt;
  return NextChar(p);
}

// Matches the bracket expression at the start of p (just after '[') against c
// and moves p past it. Nothing when the expression is malformed.
std::optional<bool> MatchSet(std::string_view& p, std::optional<char32_t> c) {
  bool negated = !p.empty() && p[0] == '^';
  if (negated) p.remove_prefix(1);
  bool hit = false;
  for (int ranges = 0;; ++ranges) {
    if (!p.empty() && p[0] == ']' && ranges > 0) {
      p.remove_prefix(1);
      break;
    }
    auto lo = SetChar(p);
    if (!lo) return std::nullopt;
    char32_t hi = *lo;
    if (!p.empty() && p[0] == '-') {
      p.remove_prefix(1);
      auto h = SetChar(p);
      if (!h) return std::nullopt;
      hi = *h;
    }
    if (c && *lo <= *c && *c <= hi) hit = true;
  }
  return hit != negated;
}

bool WellFormed(std::string_view p) {
  while (!p.empty()) {
    if (p[0] == '[') {
      p.remove_prefix(1);
      if (!MatchSet(p, std::nullopt)) return false;
    } else {
      NextChar(p);
    }
  }
  return true;
}

// Pattern already known to be well formed. Backtracks to the last star only,
// which keeps the work linear in practice.
bool Match(std::string_view p, std::string_view s) {
  std::optional<std::pair<std::string_view, std::string_view>> star;
  for (;;) {
    if (p.empty() && s.empty()) return true;
    if (!p.empty() && p[0] == '*') {
      while (!p.empty() && p[0] == '*') p.remove_prefix(1);
      star = {p, s};
      continue;
    }
    if (!p.empty() && !s.empty()) {
      std::string_view pp = p, ss = s;
      char32_t c = NextChar(ss);
      bool ok;
      if (pp[0] == '?') {
        pp.remove_prefix(1);
        ok = true;
      } else if (pp[0] == '[') {
        pp.remove_prefix(1);
        ok = *MatchSet(pp, c);
      } else {
        ok = NextChar(pp) == c;
      }
      if (ok) {
        p = pp;
        s = ss;
        continue;
      }
    }
    if (!star || star->second.empty()) return false;
    NextChar(star->second);
    p = star->first;
    s = star->second;
  }
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// The names in dir that match the element, in ascending byte order.
std::vector<fs::path> MatchInDirectory(const fs::path& dir, std::string_view element) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return found;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(Utf8(it->path().filename()));
  if (ec) return found;
  std::sort(names.begin(), names.end());
  for (const auto& name : names)
    if (Match(element, name)) found.push_back(dir / U8Path(name));
  return found;
}

std::vector<fs::path> Find(const fs::path& base, std::string_view pattern) {
  if (!HasWildcard(pattern)) {
    std::error_code ec;
    fs::path whole = base / U8Path(pattern);
    if (fs::symlink_status(whole, ec).type() == fs::file_type::not_found || ec) return {};
    return {whole};
  }
  size_t slash = pattern.rfind('/');
  std::string_view last = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  std::vector<fs::path> dirs;
  if (slash == std::string_view::npos) {
    dirs.push_back(base);
  } else {
    std::string_view dirPart = pattern.substr(0, slash);
    if (HasWildcard(dirPart)) {
      dirs = Find(base, dirPart);
    } else {
      dirs.push_back(base / U8Path(dirPart));
    }
  }
  std::vector<fs::path> found;
  for (const auto& dir : dirs) {
    auto more = MatchInDirectory(dir, last);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

}  // namespace

Result<bool> MatchName(std::string_view pattern, std::string_view name) {
  if (!WellFormed(pattern)) return Fail(std::string(kSyntaxError));
  return Match(pattern, name);
}

Result<std::vector<fs::path>> FindByPattern(const fs::path& base, std::string_view pattern) {
  if (!WellFormed(pattern)) return Fail(std::string(kSyntaxError));
  return Find(base, pattern);
}

}  // namespace tarnwick::archive
