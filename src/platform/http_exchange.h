#pragma once
// One HTTP exchange on the wire, redirects not followed: all of the HTTP
// client that differs between platforms (http_curl.cpp on POSIX,
// http_winhttp.cpp on Windows). The rules around it (header checks,
// redirects, credentials, deadlines, error texts) are http/client.h's.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::http {

struct Header {
  std::string name;
  std::string value;
};

// The longest waits: for a connection, and for the whole exchange (or, in
// a client's settings, the whole call including redirects).
struct Timeouts {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds total{120'000};
};

// What one exchange sends, as the caller's request stands on this hop.
struct WireRequest {
  const std::string& method;
  const std::string& url;
  const std::vector<Header>& headers;      // sent in this order
  const std::optional<std::string>& body;  // sent with a Content-Length
  // false: the answer's body is received and dropped, and nothing it does
  // can fail the exchange.
  bool readBody = true;
};

// The bounds and settings of one exchange.
struct ExchangeBounds {
  Timeouts limits;
  std::size_t maxBody = 0;
  // Trusted instead of the system's certificates (libcurl only); empty:
  // the system's.
  const std::string& caFile;
  // Ends the exchange in progress once it returns true: the operator
  // interrupted the program. Empty: nothing interrupts it.
  const std::function<bool()>& cancelled;
};

// Why an exchange failed. The text is the cause alone; the client adds the
// method and URL, and words the timeouts itself.
struct ExchangeError {
  enum class Kind { Transport, ConnectTimeout, ResponseTimeout, BodyTooLarge, Interrupted };
  Kind kind = Kind::Transport;
  std::string text;
  // Whether any of the request had gone to the server before it failed.
  bool sent = false;
};

struct Exchange {
  int status = 0;
  std::string body;
  // The absolute target of the Location header as the library resolved it
  // (libcurl); nothing when the library leaves that to the client (WinHTTP).
  std::optional<std::string> redirectUrl;
  // The Location header as sent, before any parser read it; nothing when
  // the answer had none.
  std::optional<std::string> location;
  std::string retryAfter;  // the Retry-After header (at most kMaxRetryAfter + 1 bytes), or empty
  // The status line came, but the rest of the answer failed.
  std::optional<ExchangeError> bodyError;
};

// The longest Retry-After value kept; anything longer is no delay we honour.
inline constexpr std::size_t kMaxRetryAfter = 64;

// Fails only when no status line came. After one, what goes wrong is put in
// bodyError: BodyTooLarge once the body would pass maxBody bytes, a
// Transport error naming the coding when the response's Transfer-Encoding
// holds anything but chunked or identity (read only when request.readBody),
// and whatever cut the rest of the answer short.
std::expected<Exchange, ExchangeError> SendOnce(const WireRequest& request, const ExchangeBounds& bounds);

// Whether a Transfer-Encoding value holds only chunked and identity; the
// first other coding otherwise, for the error text.
std::optional<std::string> UnacceptedTransferCoding(std::string_view value);

// The error text for a Transfer-Encoding that SendOnce refuses.
std::string TransferCodingRefusal(std::string_view coding);

// The URL as the platform's HTTP library parses it (libcurl's URL API,
// WinHttpCrackUrl): scheme and host in lower case (brackets kept for IPv6),
// the port, and whether the parse found a user-info; nothing when the
// library refuses the URL or it is not http or https.
struct LibraryUrl {
  std::string scheme;
  std::string host;
  int port = 0;
  bool hasUserInfo = false;
};
std::optional<LibraryUrl> ParseWithLibrary(const std::string& url);

// The proxy settings the platform's HTTP library reads from the
// environment, so their passwords can be hidden in its error texts.
std::vector<std::string> ProxyUrlsFromEnvironment();
// The one proxy setting the library will use for this URL, if any: libcurl
// takes http_proxy (never HTTP_PROXY) for http, https_proxy or HTTPS_PROXY
// for https, and all_proxy or ALL_PROXY when there is none of those.
std::optional<std::string> ProxyUrlUsedFor(std::string_view url);

}  // namespace tarnwick::http
