#include "http/url.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace tarnwick::http {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the authority of the URL starts and ends; a URL without "://" is
// read as starting with its authority, so a mistyped one is still redacted.
std::pair<size_t, size_t> AuthoritySpan(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  return {start, end};
}

// Whether the text is a host with an optional port as every parser reads
// it: a name or address free of the characters that end or split an
// authority (or an IPv6 literal in brackets), then ':' and at most five
// digits.
bool IsHostPort(std::string_view text) {
  std::string_view port;
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host) {
      auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte == 0x7f || c == '@' || c == '[' || c == ']' || c == '\\') return false;
    }
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  return port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the URL has no user-info for any parser: its authority, up to
// the first '/', '?' or '#', is a host and port alone. An '@' later in the
// URL is then in its path, query or fragment ("/tenants/ops@example.com").
// An authority that holds an '@' is not so plain: a generous parser may
// read a user-info from it that runs on to a later '@'.
bool HasNoUserInfo(std::string_view url) {
  auto [start, end] = AuthoritySpan(url);
  std::string_view authority = url.substr(start, end - start);
  return authority.find('@') == std::string_view::npos && IsHostPort(authority);
}

}  // namespace

std::string_view UserInfoText(std::string_view url) {
  size_t start = AuthoritySpan(url).first;
  size_t slash = url.find('/', start);
  std::string_view authority = url.substr(start, slash == std::string_view::npos ? slash : slash - start);
  size_t at = authority.rfind('@');
  return at == std::string_view::npos ? std::string_view{} : authority.substr(0, at);
}

std::string_view SchemeOf(std::string_view url) {
  size_t colon = url.find("://");
  return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

namespace {

bool HasScheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(url[0])) return false;
  for (char c : url.substr(0, colon)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Drops "." and ".." segments the way a browser reads a relative reference.
std::string RemoveDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./") || path.starts_with("/./")) {
      // "./x" loses "./"; "/./x" keeps its slash: "/x".
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      size_t next = path.find('/', 1);
      out += path.substr(0, next);
      path = next == std::string_view::npos ? std::string_view{} : path.substr(next);
    }
  }
  return out;
}

}  // namespace

bool AuthorityHoldsAt(std::string_view url) {
  size_t start = AuthoritySpan(url).first;
  size_t end = url.find('/', start);
  return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start).find('@') !=
         std::string_view::npos;
}

std::optional<std::string> AmbiguousUserInfo(std::string_view url, std::string_view where) {
  if (HasNoUserInfo(url)) return std::nullopt;
  // The user-info as the most generous reader takes it: up to the last '@'.
  // A parser that stops at the first '/', '?', '#' or '@' would take part of
  // it for the host.
  size_t start = AuthoritySpan(url).first;
  size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  if (url.substr(start, at - start).find_first_of("@/?#") == std::string_view::npos) return std::nullopt;
  return "the user name or password in " + std::string(where) +
         " holds an unescaped \"@\", \"/\", \"?\" or \"#\"; percent-encode it (%40, %2F, %3F, %23)";
}

std::string RedactUrl(std::string_view url) {
  // The user name ends at the first ':' and holds none of "/?#@"; the
  // password then runs to the last '@' of the whole URL. A parser would
  // stop earlier, but a password with an unescaped '/', '?', '#' or '@' must
  // be hidden whole, and hiding too much is the safe side. A URL whose
  // authority is a host and port alone has no password: its ':' is the
  // port's, and an '@' in its path ends nothing.
  if (HasNoUserInfo(url)) return std::string(url);
  size_t start = AuthoritySpan(url).first;
  size_t colon = url.find_first_of(":/?#@", start);
  if (colon == std::string_view::npos || url[colon] != ':') return std::string(url);
  size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < colon) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

std::string WithoutUserInfo(std::string_view url) {
  if (HasNoUserInfo(url)) return std::string(url);
  const size_t start = AuthoritySpan(url).first;
  const size_t length = UserInfoText(url).size();
  if (url.substr(start + length, 1) != "@") return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + length + 1));
}

std::string RedactUrlsIn(std::string_view text, const std::vector<std::string>& knownUrls) {
  std::string out(text);
  for (const std::string& url : knownUrls) {
    if (url.empty()) continue;
    const std::string shown = RedactUrl(url);
    if (shown == url) continue;
    for (size_t at = out.find(url); at != std::string::npos; at = out.find(url, at + shown.size()))
      out.replace(at, url.size(), shown);
  }
  // Anything else that reads scheme://..., up to a space or a quotation mark.
  std::string result;
  size_t copied = 0;
  for (size_t mark = out.find("://"); mark != std::string::npos; mark = out.find("://", mark + 3)) {
    size_t begin = mark;
    while (begin > copied && IsSchemeChar(out[begin - 1])) --begin;
    if (begin == mark) continue;
    size_t end = mark + 3;
    while (end < out.size() && !IsSpace(out[end]) && out[end] != '\'' && out[end] != '"') ++end;
    result += out.substr(copied, begin - copied);
    result += RedactUrl(std::string_view(out).substr(begin, end - begin));
    copied = end;
    mark = end - 3 < mark ? mark : end - 3;
  }
  result += out.substr(copied);
  return result;
}

std::optional<Origin> ParseOrigin(std::string_view url) {
  Origin origin;
  origin.scheme = AsciiLower(SchemeOf(url));
  if (origin.scheme == "http") {
    origin.port = 80;
  } else if (origin.scheme == "https") {
    origin.port = 443;
  } else {
    return std::nullopt;
  }
  auto [start, end] = AuthoritySpan(url);
  std::string_view hostPort = url.substr(start, end - start);
  if (size_t at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);
  std::string_view portText;
  if (hostPort.starts_with('[')) {
    size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    origin.host = AsciiLower(hostPort.substr(0, close + 1));
    std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      portText = rest.substr(1);
    }
  } else {
    size_t colon = hostPort.find(':');
    origin.host = AsciiLower(hostPort.substr(0, colon));
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
  }
  if (origin.host.empty() || origin.host == "[]") return std::nullopt;
  if (!portText.empty()) {
    if (portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    origin.port = std::stoi(std::string(portText));
    if (origin.port > 65535) return std::nullopt;
  }
  return origin;
}

std::string ResolveReference(std::string_view baseUrl, std::string_view reference) {
  const std::string base(baseUrl);
  std::string location(reference);
  if (HasScheme(location)) return location;
  size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return location;
  if (location.starts_with("//")) return base.substr(0, schemeEnd + 1) + location;
  size_t pathStart = base.find_first_of("/?#", schemeEnd + 3);
  std::string origin = base.substr(0, pathStart);
  std::string rest = pathStart == std::string::npos ? std::string() : base.substr(pathStart);
  std::string path = rest.substr(0, rest.find_first_of("?#"));
  std::string query = rest.substr(path.size());
  query = query.substr(0, query.find('#'));
  if (location.empty()) return origin + path + query;
  if (location.starts_with("#")) return origin + path + query + location;
  if (location.starts_with("?")) return origin + path + location;
  size_t end = location.find_first_of("?#");
  std::string target = location.substr(0, end);
  std::string suffix = end == std::string::npos ? std::string() : location.substr(end);
  if (!target.starts_with("/")) target = (path.empty() ? "/" : path.substr(0, path.rfind('/') + 1)) + target;
  return origin + RemoveDotSegments(target) + suffix;
}

// The URL with an ambiguous user-info hidden. Where such a user-info ends is
// anyone's guess: all of it is hidden.
std::string HideAmbiguousUserInfo(std::string_view url) {
  if (!AmbiguousUserInfo(url)) return std::string(url);
  const size_t start = AuthoritySpan(url).first;
  const size_t at = url.rfind('@');
  // The user name stays when it is plainly one: up to a ':', free of the
  // characters in doubt.
  std::string_view user = url.substr(start, at - start);
  user = user.substr(0, user.find(':'));
  const bool plainUser = user.size() < at - start && user.find_first_of("@/?#") == std::string_view::npos;
  return std::string(url.substr(0, start)) + (plainUser ? std::string(user) + ":" : std::string()) + "xxxxx" +
         std::string(url.substr(at));
}

}  // namespace tarnwick::http
