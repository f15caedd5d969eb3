#pragma once
// The HTTP client seam. Send() holds the rules shared by every platform
// (header checks, redirects, deadlines, error texts); one exchange on the
// wire is SendOnce(), implemented per platform (http_curl.cpp on POSIX).

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;      // sent in this order
  std::optional<std::string> body;  // sent with a Content-Length; none for a GET
};

struct Response {
  int status = 0;
  std::string body;
};

// Sends the request and returns the final response, whatever its status.
// Follows at most 10 redirects, over http and https only, never from https
// to plain http, and never carries the Authorization header to another
// origin. A request with a body (a login, a PUT) is never turned into a
// GET: a 301, 302 or 303 answer to it is the final response, and a 307 or
// 308 is followed only within its origin, so the body goes nowhere else.
// Certificates are always verified. The response body is capped (64 MiB)
// and only identity and chunked transfer codings are read; nothing is
// decompressed. A failure reads `METHOD "URL": cause`, with any password in
// a URL shown as "xxxxx".
Result<Response> Send(const Request& request);

// The largest response body that Send reads.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// The longest waits of one Send: for a connection, and for the whole call
// including redirects.
struct Timeouts {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds total{120'000};
};

// Tests shorten the waits and lower the body cap with these; the tool
// itself never calls them.
void SetTimeoutsForTesting(const Timeouts& timeouts);
void SetBodyLimitForTesting(std::size_t bytes);

// The URL with the password of its user-info replaced by "xxxxx". The
// password runs from the first ':' of the user-info to the last '@', so one
// that holds '/', '?', '#' or '@' is hidden whole; a URL with an '@' later
// in its path may lose more than its password, never less.
std::string RedactUrl(std::string_view url);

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

// Why Send does not follow a redirect from one origin to another, or
// nothing when it does. withBody: the request has a body or a method other
// than GET and HEAD.
std::optional<std::string> RedirectRefusal(const Origin& from, const Origin& to, bool withBody);

// The absolute URL that a Location value names, read against the URL of the
// request it answered. A reference with a scheme of its own comes back as
// it is, whatever the scheme: Send decides which ones it follows.
std::string ResolveReference(std::string_view base, std::string_view reference);

// One exchange, redirects not followed. The error text is the cause alone;
// Send adds the method and URL, and words the timeouts itself.
struct Exchange {
  int status = 0;
  std::string body;
  std::string redirectUrl;  // absolute target of a Location header, or empty
};
struct ExchangeError {
  enum class Kind { Transport, ConnectTimeout, ResponseTimeout, BodyTooLarge };
  Kind kind = Kind::Transport;
  std::string text;
};
// Stops with BodyTooLarge once the body would pass maxBody bytes, and with
// a Transport error naming the coding when the response's Transfer-Encoding
// holds anything but chunked or identity.
std::expected<Exchange, ExchangeError> SendOnce(const Request& request, const Timeouts& limits, std::size_t maxBody);

// Whether a Transfer-Encoding value holds only chunked and identity; the
// first other coding otherwise, for the error text.
std::optional<std::string> UnacceptedTransferCoding(std::string_view value);

// The error text for a Transfer-Encoding that SendOnce refuses.
std::string TransferCodingRefusal(std::string_view coding);

// The proxy settings the platform's HTTP library reads from the
// environment, so their passwords can be hidden in its error texts.
std::vector<std::string> ProxyUrlsFromEnvironment();

}  // namespace tarnwick::http
