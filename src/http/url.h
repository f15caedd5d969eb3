#pragma once
// URLs as the HTTP client reads them: origins, references against a base,
// passwords hidden for display, and user-info that parsers disagree on.
// Plain text rules, the same on every platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::http {

// The URL with the password of its user-info replaced by "xxxxx". The
// password runs from the first ':' of the user-info to the last '@', so one
// that holds '/', '?', '#' or '@' is hidden whole; a URL with an '@' later
// in its path may lose more than its password, never less.
std::string RedactUrl(std::string_view url);

// The URL with its user-info, and the '@' that ends it, left out: the
// server as a record may name it. The user-info is read as UserInfoText
// reads it, up to the last '@' before the first '/'.
std::string WithoutUserInfo(std::string_view url);

// The text with the password of every URL in it replaced by "xxxxx": the
// URLs given, wherever they occur, and anything of the form scheme://...
// up to a space or quotation mark. For transport texts that repeat a URL,
// such as the proxy's.
std::string RedactUrlsIn(std::string_view text, const std::vector<std::string>& knownUrls = {});

// Scheme (lower case), host (lower case, brackets kept for IPv6) and port
// of an absolute http or https URL; nothing for anything else.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> ParseOrigin(std::string_view url);

// The scheme of the URL as written (up to "://"), or empty.
std::string_view SchemeOf(std::string_view url);

// Whether the text holds a C0 control character or DEL.
bool HasControlCharacter(std::string_view text);

// Why the user-info of the URL cannot be read the same way by everyone: it
// holds an unescaped '@', '/', '?' or '#', so a parser may take part of the
// password for the host. Nothing when the URL has no such user-info. The
// text names the URL as `where` says ("the URL" by default) and shows no
// part of it unless `where` does.
std::optional<std::string> AmbiguousUserInfo(std::string_view url, std::string_view where = "the URL");

// The URL with an ambiguous user-info hidden whole (a plain user name
// before it stays); any other URL as it is.
std::string HideAmbiguousUserInfo(std::string_view url);

// Whether the authority of a Location, read up to the first '/' after the
// scheme (as some parsers do, past '?' and '#'), holds an '@'.
bool AuthorityHoldsAt(std::string_view url);

// The user-info as AuthorityHoldsAt reads it (up to the last '@' before the
// first '/'), or empty.
std::string_view UserInfoText(std::string_view url);

// The absolute URL that a Location value names, read against the URL of the
// request it answered. A reference with a scheme of its own comes back as
// it is, whatever the scheme: the client decides which ones it follows.
std::string ResolveReference(std::string_view base, std::string_view reference);

}  // namespace tarnwick::http
