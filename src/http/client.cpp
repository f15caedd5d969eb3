#include "http/client.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "core/text.h"

namespace tarnwick::http {
namespace {

constexpr int kMaxRedirects = 10;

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

}  // namespace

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

SendKind FailureKind(const ExchangeError& error) {
  using Kind = ExchangeError::Kind;
  switch (error.kind) {
    case Kind::BodyTooLarge:
      return SendKind::BodyTooLarge;
    case Kind::Interrupted:
      return SendKind::Interrupted;
    default:
      // Sent and unanswered: the server may have acted on it.
      return error.sent ? SendKind::Unanswered : SendKind::Transport;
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
bool IsFinalAnswer(const Request& current, const Exchange& exchange, const std::string& to) {
  if (!FollowsRedirect(exchange.status) || to.empty()) return true;
  return HasBody(current) && TurnsIntoGet(exchange.status) && current.method != "POST";
}

// The origin the HTTP library will connect to: its own reading of the URL,
// or ours when it has none (the exchange then fails in the library).
Origin ConnectedOrigin(const std::string& url, const Origin& ours) {
  if (std::optional<LibraryUrl> library = ParseWithLibrary(url))
    return Origin{std::move(library->scheme), std::move(library->host), library->port};
  return ours;
}

// The absolute URL the answer redirects to, or empty: the library's own
// reading of the Location where it has one, so that origins are judged on
// the URL it would connect to.
std::string RedirectTarget(const Request& current, const Exchange& exchange) {
  if (exchange.redirectUrl) return *exchange.redirectUrl;
  return exchange.location ? ResolveReference(current.url, *exchange.location) : std::string();
}

// Why the redirect to the given URL is not followed, or nothing when it is.
// redirects: how many the call has followed so far.
std::optional<std::string> RedirectNotFollowed(const Request& current, const Origin& from, const Exchange& exchange,
                                               const std::string& to, bool withBody, int redirects) {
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
  const bool locationGiven = exchange.location && !exchange.location->empty();
  if (newAt(to) || (locationGiven && newAt(ResolveReference(current.url, *exchange.location))))
    return refused("its authority holds an \"@\"");
  std::optional<Origin> next = ParseOrigin(to);
  if (!next) return std::nullopt;
  std::optional<LibraryUrl> library = ParseWithLibrary(to);
  if (library && library->hasUserInfo && UserInfoText(to) != UserInfoText(current.url))
    return refused("its authority holds an \"@\"");
  std::optional<std::string> refusal =
      RedirectRefusal(from, library ? Origin{library->scheme, library->host, library->port} : *next, withBody);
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
    if (auto problem = AmbiguousUserInfo(*proxy, "the proxy setting " + QuotedShown(RedactUrl(*proxy))))
      return *problem;
  }
  return std::nullopt;
}

}  // namespace

Client::Client(ClientSettings settings, std::function<bool()> cancelled)
    : settings_(std::move(settings)), cancelled_(std::move(cancelled)) {}

Result<Response> Client::Send(const Request& request) const {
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

std::expected<Response, SendFailure> Client::SendClassified(const Request& request) const {
  auto refused = [](const Request& r, std::string_view cause) {
    return std::unexpected(SendFailure{SendKind::Refused, Error{Describe(r, cause)}});
  };
  if (auto problem = CheckHeaders(request.headers)) return refused(request, *problem);
  if (auto problem = UnsafeUrl(request)) {
    return std::unexpected(SendFailure{
        SendKind::Refused,
        Error{request.method + " " + Quote(RedactUrl(HideAmbiguousUserInfo(request.url))) + ": " + *problem}});
  }

  const Timeouts limits = settings_.timeouts;
  const std::size_t maxBody = request.maxBody ? std::min(request.maxBody, settings_.maxBody) : settings_.maxBody;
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

    if (cancelled_ && cancelled_())
      return std::unexpected(
          SendFailure{SendKind::Interrupted, Error{Describe(current, "interrupted; the request was not sent")}});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0))
      return std::unexpected(SendFailure{SendKind::Transport, Error{Describe(current, TotalBoundPassed(limits))}});
    const Timeouts bounds{std::min(limits.connect, left), left};
    std::expected<Exchange, ExchangeError> exchange =
        SendOnce(WireRequest{current.method, current.url, current.headers, current.body, current.readBody},
                 ExchangeBounds{bounds, maxBody, settings_.caFile, cancelled_});
    if (!exchange)
      return std::unexpected(
          SendFailure{FailureKind(exchange.error()),
                      Error{Describe(current, ExchangeFailure(current, exchange.error(), bounds, limits, maxBody))},
                      exchange.error().sent});
    std::string to = RedirectTarget(current, *exchange);
    if (IsFinalAnswer(current, *exchange, to)) {
      Response response{exchange->status, std::move(exchange->body), std::move(exchange->retryAfter), std::nullopt};
      if (exchange->bodyError)
        response.bodyFailure = SendFailure{
            FailureKind(*exchange->bodyError),
            Error{Describe(current, ExchangeFailure(current, *exchange->bodyError, bounds, limits, maxBody))}, true};
      return response;
    }
    if (auto refusal = RedirectNotFollowed(current, origin, *exchange, to, withBody, redirects))
      return refused(current, *refusal);
    if (HasBody(current) && TurnsIntoGet(exchange->status)) hop.TurnIntoGet();
    hop.Edit().url = std::move(to);
  }
}

}  // namespace tarnwick::http
