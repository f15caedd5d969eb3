#include "platform/http.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/text.h"

namespace tarnwick::http {
namespace {

constexpr int kMaxRedirects = 10;

Timeouts& ActiveTimeouts() {
  static Timeouts timeouts;
  return timeouts;
}

std::size_t& ActiveBodyLimit() {
  static std::size_t limit = kMaxBodyBytes;
  return limit;
}

std::string SizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// A value from outside (a Location, a header) in double quotes, bounded
// and with its control characters escaped.
std::string QuotedShown(std::string_view outside) { return "\"" + Shown(outside) + "\""; }

std::string Describe(const Request& request, std::string_view cause) {
  return request.method + " " + Quote(RedactUrl(request.url)) + ": " + std::string(cause);
}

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

// The user-info as AuthorityHoldsAt reads it (up to the last '@' before the
// first '/'), or empty.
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

// The header checks happen before anything is sent: libcurl would pass a
// line break in a value straight onto the wire.
std::optional<std::string> CheckHeaders(const std::vector<Header>& headers) {
  for (const Header& header : headers) {
    bool badName = header.name.empty() || header.name.find_first_of(":\r\n \t") != std::string::npos ||
                   header.name.find('\0') != std::string::npos;
    if (badName) return "invalid header name " + Quote(header.name) + "; request not sent";
    if (header.value.find_first_of("\r\n") != std::string::npos || header.value.find('\0') != std::string::npos) {
      return "invalid value for header " + Quote(header.name) +
             ": it contains a line break or NUL character; request not sent";
    }
  }
  return std::nullopt;
}

bool FollowsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void RemoveHeader(std::vector<Header>& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& h) { return EqualsIgnoreAsciiCase(h.name, name); });
}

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

using InterruptCheckFn = bool (*)();

InterruptCheckFn& InterruptCheck() {
  static InterruptCheckFn check = nullptr;
  return check;
}

}  // namespace

void SetInterruptCheck(bool (*interrupted)()) { InterruptCheck() = interrupted; }

bool InterruptRequested() {
  InterruptCheckFn check = InterruptCheck();
  return check && check();
}

bool AuthorityHoldsAt(std::string_view url) {
  size_t start = AuthoritySpan(url).first;
  size_t end = url.find('/', start);
  return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start).find('@') !=
         std::string_view::npos;
}

std::optional<std::string> AmbiguousUserInfo(std::string_view url) {
  if (HasNoUserInfo(url)) return std::nullopt;
  // The user-info as the most generous reader takes it: up to the last '@'.
  // A parser that stops at the first '/', '?', '#' or '@' would take part of
  // it for the host.
  size_t start = AuthoritySpan(url).first;
  size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  if (url.substr(start, at - start).find_first_of("@/?#") == std::string_view::npos) return std::nullopt;
  return std::string(
      "the user name or password in the URL holds an unescaped \"@\", \"/\", \"?\" or \"#\"; percent-encode "
      "it (%40, %2F, %3F, %23)");
}

void SetTimeoutsForTesting(const Timeouts& timeouts) { ActiveTimeouts() = timeouts; }

void SetBodyLimitForTesting(std::size_t bytes) { ActiveBodyLimit() = bytes; }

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

std::optional<std::string> UnacceptedTransferCoding(std::string_view value) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    // A coding may carry parameters after ';'; none of ours do.
    item = item.substr(0, item.find(';'));
    while (!item.empty() && IsSpace(item.front())) item.remove_prefix(1);
    while (!item.empty() && IsSpace(item.back())) item.remove_suffix(1);
    if (item.empty() || EqualsIgnoreAsciiCase(item, "chunked") || EqualsIgnoreAsciiCase(item, "identity")) continue;
    return std::string(item);
  }
  return std::nullopt;
}

std::string TransferCodingRefusal(std::string_view coding) {
  return "the response uses the transfer coding " + QuotedShown(coding) + "; only chunked and identity are read";
}

std::optional<std::string> RedirectRefusal(const Origin& from, const Origin& to, bool withBody) {
  if (from.scheme == "https" && to.scheme == "http") return "it leaves https for plain http";
  // The body may hold the password (the login), and the answer decides an
  // agent's fate (a PUT): neither goes to a server the operator did not name.
  if (withBody && !(from == to)) return "it leads to another origin, and the request's body would go with it";
  return std::nullopt;
}

namespace {

// The origin of a URL that Send may request, or why it may not.
std::expected<Origin, std::string> TargetOrigin(std::string_view url) {
  using Refusal = std::unexpected<std::string>;
  if (HasControlCharacter(url)) return Refusal("invalid control character in URL");
  if (std::optional<Origin> origin = ParseOrigin(url)) return *origin;
  std::string_view scheme = SchemeOf(url);
  if (scheme.empty()) return Refusal("the URL does not start with http:// or https://");
  if (EqualsIgnoreAsciiCase(scheme, "http") || EqualsIgnoreAsciiCase(scheme, "https"))
    return Refusal("the URL has no valid host and port");
  return Refusal("unsupported protocol scheme " + Quote(scheme));
}

std::string TotalBoundPassed(const Timeouts& limits) {
  return "no complete response within " + std::to_string(limits.total.count()) + " ms";
}

// The cause of a failed exchange. hop: the bounds the exchange had; limits:
// those of the whole call.
std::string ExchangeFailure(const Request& current, const ExchangeError& error, const Timeouts& hop,
                            const Timeouts& limits, std::size_t maxBody) {
  using Kind = ExchangeError::Kind;
  // A connection cut short by what is left of the whole call counts
  // against the whole call.
  if (error.kind == Kind::ConnectTimeout && hop.connect == limits.connect)
    return "no connection within " + std::to_string(limits.connect.count()) + " ms";
  if (error.kind == Kind::BodyTooLarge)
    return "the response body is larger than " + SizeText(maxBody) + "; not read further";
  if (error.kind == Kind::Interrupted) return "interrupted; the answer was not awaited";
  if (error.kind != Kind::Transport) return TotalBoundPassed(limits);
  // The HTTP library may repeat a URL it was given, the proxy's
  // included, password and all.
  std::vector<std::string> known = ProxyUrlsFromEnvironment();
  known.push_back(current.url);
  return Shown(RedactUrlsIn(error.text, known));
}

SendFailure::Kind FailureKind(const ExchangeError& error) {
  using Kind = ExchangeError::Kind;
  switch (error.kind) {
    case Kind::BodyTooLarge:
      return SendFailure::Kind::BodyTooLarge;
    case Kind::Interrupted:
      return SendFailure::Kind::Interrupted;
    default:
      // Sent and unanswered: the server may have acted on it.
      return error.sent ? SendFailure::Kind::Unanswered : SendFailure::Kind::Transport;
  }
}

bool HasBody(const Request& request) {
  return request.body.has_value() || (request.method != "GET" && request.method != "HEAD");
}

bool TurnsIntoGet(int status) { return status == 301 || status == 302 || status == 303; }

// Whether the answer is the response itself rather than a redirect to
// follow. A PUT is never turned into a GET: a 301, 302 or 303 that would do
// so is the answer itself, so an undelete answered that way fails instead of
// reporting the 200 of some page. A login (POST) is, as HTTP clients
// commonly do; Send keeps it within its origin.
bool IsFinalAnswer(const Request& current, const Exchange& exchange) {
  if (!FollowsRedirect(exchange.status) || exchange.redirectUrl.empty()) return true;
  return HasBody(current) && TurnsIntoGet(exchange.status) && current.method != "POST";
}

// The origin the HTTP library will connect to: its own reading of the URL,
// or ours when it has none (the exchange then fails in the library).
Origin ConnectedOrigin(const std::string& url, const Origin& ours) {
  if (std::optional<LibraryUrl> library = ParseWithLibrary(url)) return library->origin;
  return ours;
}

// Why the redirect to the given URL is not followed, or nothing when it is.
// redirects: how many the call has followed so far.
std::optional<std::string> RedirectNotFollowed(const Request& current, const Origin& from, const Exchange& exchange,
                                               bool withBody, int redirects) {
  const std::string& to = exchange.redirectUrl;
  if (redirects == kMaxRedirects) return "stopped after " + std::to_string(kMaxRedirects) + " redirects";
  auto refused = [&](std::string_view why) {
    return "refused to follow the redirect to " + QuotedShown(RedactUrl(to)) + ": " + std::string(why);
  };
  // Parsers disagree on where such an authority ends: one may send the
  // token to the host named after the '@'. A user-info the request already
  // had (the operator's, in --dunmoor-url) is no such '@': the library
  // carries it into the URL of a relative Location.
  // The header as sent counts, not only the library's tidied reading of it.
  auto newAt = [&](std::string_view target) {
    return AuthorityHoldsAt(target) && UserInfoText(target) != UserInfoText(current.url);
  };
  if (newAt(to) || (!exchange.location.empty() && newAt(ResolveReference(current.url, exchange.location))))
    return refused("its authority holds an \"@\"");
  std::optional<Origin> next = ParseOrigin(to);
  if (!next) return std::nullopt;
  std::optional<LibraryUrl> library = ParseWithLibrary(to);
  if (library && library->hasUserInfo && UserInfoText(to) != UserInfoText(current.url))
    return refused("its authority holds an \"@\"");
  std::optional<std::string> refusal = RedirectRefusal(from, library ? library->origin : *next, withBody);
  if (!refusal) return std::nullopt;
  return refused(*refusal);
}

// Why the request's URL, or a proxy setting the library will use, cannot be
// used as it is written.
std::optional<std::string> UnsafeUrl(const Request& request) {
  if (auto problem = AmbiguousUserInfo(request.url)) return *problem;
  // Only the setting the library will use for this URL: a variable it
  // ignores (HTTP_PROXY for http) cannot send anything anywhere.
  if (std::optional<std::string> proxy = ProxyUrlUsedFor(request.url)) {
    if (auto problem = AmbiguousUserInfo(*proxy)) {
      std::string text = *problem;
      text.replace(text.find("in the URL"), 10, "in the proxy setting " + QuotedShown(RedactUrl(*proxy)));
      return text;
    }
  }
  return std::nullopt;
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

}  // namespace

Result<Response> Send(const Request& request) {
  std::expected<Response, SendFailure> response = SendClassified(request);
  if (!response) return std::unexpected(std::move(response.error().error));
  if (response->bodyFailure) return std::unexpected(std::move(response->bodyFailure->error));
  return std::move(*response);
}

namespace {

// The request of one hop: the caller's own until a redirect changes it,
// then a copy of it, whose body (a login's password) is wiped when it is
// dropped or the call ends.
class HopRequest {
 public:
  explicit HopRequest(const Request& original) : original_(original) {}
  ~HopRequest() { DropBody(); }
  HopRequest(const HopRequest&) = delete;
  HopRequest& operator=(const HopRequest&) = delete;

  const Request& get() const { return copy_ ? *copy_ : original_; }
  Request& Edit() {
    if (!copy_) copy_ = std::make_unique<Request>(original_);
    return *copy_;
  }
  // The request as a GET: its body goes, and is never copied to go.
  void TurnIntoGet() {
    if (copy_) {
      DropBody();
    } else {
      copy_ = std::make_unique<Request>();
      Request& copy = *copy_;
      copy.method = original_.method;
      copy.url = original_.url;
      copy.headers = original_.headers;
      copy.maxBody = original_.maxBody;
      copy.readBody = original_.readBody;
    }
    copy_->method = "GET";
    RemoveHeader(copy_->headers, "Content-Type");
  }

 private:
  void DropBody() {
    if (copy_ && copy_->body) {
      Wipe(*copy_->body);
      copy_->body.reset();
    }
  }
  const Request& original_;
  std::unique_ptr<Request> copy_;
};

bool HasHeader(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const Header& h) { return EqualsIgnoreAsciiCase(h.name, name); });
}

}  // namespace

std::expected<Response, SendFailure> SendClassified(const Request& request) {
  auto refused = [](const Request& r, std::string_view cause) {
    return std::unexpected(SendFailure{SendFailure::Kind::Refused, Error{Describe(r, cause)}});
  };
  if (auto problem = CheckHeaders(request.headers)) return refused(request, *problem);
  if (auto problem = UnsafeUrl(request)) {
    return std::unexpected(SendFailure{
        SendFailure::Kind::Refused,
        Error{request.method + " " + Quote(RedactUrl(HideAmbiguousUserInfo(request.url))) + ": " + *problem}});
  }

  const Timeouts limits = ActiveTimeouts();
  const std::size_t maxBody = request.maxBody ? std::min(request.maxBody, ActiveBodyLimit()) : ActiveBodyLimit();
  const auto deadline = std::chrono::steady_clock::now() + limits.total;
  // Whether a body (a password, an agent's fate) went with the first
  // request: its redirects then stay within the origin, also after a login
  // has become a GET.
  const bool withBody = HasBody(request);
  HopRequest hop(request);
  std::optional<Origin> firstOrigin;
  if (std::optional<Origin> ours = ParseOrigin(request.url)) firstOrigin = ConnectedOrigin(request.url, *ours);

  for (int redirects = 0;; ++redirects) {
    std::expected<Origin, std::string> parsed = TargetOrigin(hop.get().url);
    if (!parsed) return refused(hop.get(), parsed.error());
    const Origin origin = ConnectedOrigin(hop.get().url, *parsed);
    // Once the call has left the first origin, the token stays behind for
    // good, even if a later redirect comes back.
    if ((!firstOrigin || !(origin == *firstOrigin)) && HasHeader(hop.get(), "Authorization"))
      RemoveHeader(hop.Edit().headers, "Authorization");
    const Request& current = hop.get();

    if (InterruptRequested())
      return std::unexpected(SendFailure{SendFailure::Kind::Interrupted,
                                         Error{Describe(current, "interrupted; the request was not sent")}});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0))
      return std::unexpected(
          SendFailure{SendFailure::Kind::Transport, Error{Describe(current, TotalBoundPassed(limits))}});
    const Timeouts bounds{std::min(limits.connect, left), left};
    std::expected<Exchange, ExchangeError> exchange = SendOnce(current, bounds, maxBody);
    if (!exchange)
      return std::unexpected(
          SendFailure{FailureKind(exchange.error()),
                      Error{Describe(current, ExchangeFailure(current, exchange.error(), bounds, limits, maxBody))},
                      exchange.error().sent});
    if (IsFinalAnswer(current, *exchange)) {
      Response response{exchange->status, std::move(exchange->body), std::move(exchange->retryAfter), std::nullopt};
      if (exchange->bodyError)
        response.bodyFailure = SendFailure{
            FailureKind(*exchange->bodyError),
            Error{Describe(current, ExchangeFailure(current, *exchange->bodyError, bounds, limits, maxBody))}, true};
      return response;
    }
    if (auto refusal = RedirectNotFollowed(current, origin, *exchange, withBody, redirects))
      return refused(current, *refusal);
    if (HasBody(current) && TurnsIntoGet(exchange->status)) hop.TurnIntoGet();
    hop.Edit().url = std::move(exchange->redirectUrl);
  }
}

}  // namespace tarnwick::http
