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
  // The largest body read from the answer; 0 for the common cap. A login
  // lowers it to the longest token it accepts.
  std::size_t maxBody = 0;
  // false: only the answer's status counts (an instance call); its body is
  // received and dropped, and nothing the body does can fail the call.
  bool readBody = true;
};

// Why Send failed, sorted for a caller that reacts to the kind: a request
// that never reached a server (Transport), one that was sent, wholly or in
// part, and got no status line (Unanswered: a timeout or a connection cut
// after sending, so the server may have acted on it), an answer over the
// body cap, a call given up because the operator interrupted the program
// (sent says whether the request had left by then), or anything else (a
// refused URL or redirect).
struct SendFailure {
  enum class Kind { Refused, Transport, Unanswered, BodyTooLarge, Interrupted };
  Kind kind = Kind::Refused;
  Error error;
  bool sent = false;
};

struct Response {
  int status = 0;
  std::string body;
  std::string retryAfter;  // the Retry-After header as sent (bounded), or empty
  // Set when the status line came but the body could not be read whole (cut
  // short, a refused transfer coding, past the cap, a header too large). The
  // status still stands: a caller that needs the body fails on this, one
  // that does not (readBody false) never sees it.
  std::optional<SendFailure> bodyFailure;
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
//
// A login (a POST) answered 301, 302 or 303 within its origin is followed
// as a GET without its body, the common default of HTTP clients; to
// another origin it is refused. A Location whose authority holds an '@' is
// never followed, and origins are judged on the URL as the platform's HTTP
// library itself reads it. A URL whose user-info holds an unescaped '@',
// '/', '?' or '#', or such a proxy setting, is refused before anything is
// sent.
Result<Response> Send(const Request& request);
std::expected<Response, SendFailure> SendClassified(const Request& request);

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
// Trusts the certificates in the PEM file instead of the system's (libcurl
// only; empty: the system's again).
void SetCaFileForTesting(const std::string& path);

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

// The origin of the URL as the platform's HTTP library parses it (libcurl's
// URL API, WinHttpCrackUrl), and whether that parse found a user-info;
// nothing when the library refuses the URL or it is not http or https.
struct LibraryUrl {
  Origin origin;
  bool hasUserInfo = false;
};
std::optional<LibraryUrl> ParseWithLibrary(const std::string& url);

// Why the user-info of the URL cannot be read the same way by everyone: it
// holds an unescaped '@', '/', '?' or '#', so a parser may take part of the
// password for the host. Nothing when the URL has no such user-info. The
// text shows no part of the URL.
std::optional<std::string> AmbiguousUserInfo(std::string_view url);

// Whether the authority of a Location, read up to the first '/' after the
// scheme (as some parsers do, past '?' and '#'), holds an '@'.
bool AuthorityHoldsAt(std::string_view url);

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
  std::string redirectUrl;  // absolute target of a Location header, or empty
  std::string location;     // the Location header as sent, before any parser read it
  std::string retryAfter;   // the Retry-After header, or empty
  // The status line came, but the rest of the answer failed (see Response).
  std::optional<ExchangeError> bodyError;
};
// Fails only when no status line came. After one, what goes wrong is put in
// bodyError: BodyTooLarge once the body would pass maxBody bytes, a
// Transport error naming the coding when the response's Transfer-Encoding
// holds anything but chunked or identity (read only when request.readBody),
// and whatever cut the rest of the answer short.
std::expected<Exchange, ExchangeError> SendOnce(const Request& request, const Timeouts& limits, std::size_t maxBody);

// Whether a Transfer-Encoding value holds only chunked and identity; the
// first other coding otherwise, for the error text.
std::optional<std::string> UnacceptedTransferCoding(std::string_view value);

// The error text for a Transfer-Encoding that SendOnce refuses.
std::string TransferCodingRefusal(std::string_view coding);

// The proxy settings the platform's HTTP library reads from the
// environment, so their passwords can be hidden in its error texts.
std::vector<std::string> ProxyUrlsFromEnvironment();
// The one proxy setting the library will use for this URL, if any: libcurl
// takes http_proxy (never HTTP_PROXY) for http, https_proxy or HTTPS_PROXY
// for https, and all_proxy or ALL_PROXY when there is none of those.
std::optional<std::string> ProxyUrlUsedFor(std::string_view url);

// Ends the exchange in progress, and keeps SendOnce from starting another,
// once this returns true: the operator interrupted the program. Set by the
// run that owns the interruption; none by default.
void SetInterruptCheck(bool (*interrupted)());
bool InterruptRequested();

// The longest Retry-After value kept; anything longer is no delay we honour.
inline constexpr std::size_t kMaxRetryAfter = 64;

}  // namespace tarnwick::http
