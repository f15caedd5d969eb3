#pragma once
// The HTTP client: a request, its answer, and Send with the rules shared by
// every platform (header checks, redirects, credentials, deadlines, error
// texts). One exchange on the wire is platform/http_exchange.h's.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "http/url.h"
#include "platform/http_exchange.h"

namespace tarnwick::http {

struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;      // sent in this order
  std::optional<std::string> body;  // sent with a Content-Length; none for a GET
  // The largest body read from the answer; 0 for the client's cap. A login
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
enum class SendKind { Refused, Transport, Unanswered, BodyTooLarge, Interrupted };
struct SendFailure {
  SendKind kind = SendKind::Refused;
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

// The largest response body that Send reads by default.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// What every request of one client shares.
struct ClientSettings {
  // For a connection, and for the whole call including redirects.
  Timeouts timeouts;
  std::size_t maxBody = kMaxBodyBytes;
  // Trusted instead of the system's certificates (libcurl only); empty:
  // the system's.
  std::string caFile;
};

// Sends requests with one set of settings. Once the cancel callback
// returns true (the operator interrupted the program), the exchange in
// progress ends and no other starts.
class Client {
 public:
  explicit Client(ClientSettings settings = {}, std::function<bool()> cancelled = {});

  // Sends the request and returns the final response, whatever its status.
  // Follows at most 10 redirects, over http and https only, never from
  // https to plain http, and never carries the Authorization header to
  // another origin. A request with a body (a login, a PUT) is never turned
  // into a GET: a 301, 302 or 303 answer to it is the final response, and a
  // 307 or 308 is followed only within its origin, so the body goes nowhere
  // else. Certificates are always verified. The response body is capped and
  // only identity and chunked transfer codings are read; nothing is
  // decompressed. A failure reads `METHOD "URL": cause`, with any password
  // in a URL shown as "xxxxx".
  //
  // A login (a POST) answered 301, 302 or 303 within its origin is followed
  // as a GET without its body, the common default of HTTP clients; to
  // another origin it is refused. A Location whose authority holds an '@'
  // is never followed, and origins are judged on the URL as the platform's
  // HTTP library itself reads it. A URL whose user-info holds an unescaped
  // '@', '/', '?' or '#', or such a proxy setting, is refused before
  // anything is sent.
  Result<Response> Send(const Request& request) const;
  // The same, with the failure's kind, and a body that failed after the
  // status line left in the response.
  std::expected<Response, SendFailure> SendClassified(const Request& request) const;

  const ClientSettings& settings() const { return settings_; }

 private:
  ClientSettings settings_;
  std::function<bool()> cancelled_;
};

// Why Send does not follow a redirect from one origin to another, or
// nothing when it does. withBody: the request has a body or a method other
// than GET and HEAD.
std::optional<std::string> RedirectRefusal(const Origin& from, const Origin& to, bool withBody);

}  // namespace tarnwick::http
