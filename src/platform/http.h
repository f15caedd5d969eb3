#pragma once
// The HTTP client seam. Send() holds the rules shared by every platform
// (header checks, redirects, deadlines, error texts); one exchange on the
// wire is SendOnce(), implemented per platform (http_curl.cpp on POSIX).

#include <chrono>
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
// Follows at most 10 redirects, over http and https only, and never carries
// the Authorization header to another origin. Certificates are always
// verified. A failure reads `METHOD "URL": cause`, with any password in the
// URL shown as "xxxxx".
Result<Response> Send(const Request& request);

// The longest waits of one Send: for a connection, and for the whole call
// including redirects.
struct Timeouts {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds total{120'000};
};

// Tests shorten the waits with this; the tool itself never calls it.
void SetTimeoutsForTesting(const Timeouts& timeouts);

// The URL with the password of its user-info replaced by "xxxxx".
std::string RedactUrl(std::string_view url);

// Scheme (lower case), host (lower case, brackets kept for IPv6) and port
// of an absolute http or https URL; nothing for anything else.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> ParseOrigin(std::string_view url);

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
  enum class Kind { Transport, ConnectTimeout, ResponseTimeout };
  Kind kind = Kind::Transport;
  std::string text;
};
std::expected<Exchange, ExchangeError> SendOnce(const Request& request, const Timeouts& limits);

}  // namespace tarnwick::http
