#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/version.h"
#include "platform/curl_api.h"
#include "platform/http_exchange.h"

namespace tarnwick::http {
namespace {

// What the callbacks of one exchange share: the body so far, its cap, and
// why the transfer was stopped, if it was.
struct Reception {
  const curl::Api* curl = nullptr;
  CURL* easy = nullptr;
  std::string body;
  std::size_t maxBody = 0;
  bool tooLarge = false;
  bool outOfMemory = false;
  bool interrupted = false;
  const std::function<bool()>* cancelled = nullptr;
  bool readBody = true;
  // The blank line that ends the head has come: later header lines are
  // trailers.
  bool headDone = false;
  std::string refusedCoding;
  std::string retryAfter;
  std::optional<std::string> location;
};

// Room for the body: its declared length when it has one, otherwise the
// next power of two, so a body near the cap never holds more than one and a
// half times its size while it grows.
std::size_t RoomFor(const Reception& reception, std::size_t needed) {
  curl_off_t declared = -1;
  reception.curl->easy_getinfo(reception.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared > 0 && static_cast<std::uint64_t>(declared) >= needed &&
      static_cast<std::uint64_t>(declared) <= reception.maxBody)
    return static_cast<std::size_t>(declared);
  return std::min(reception.maxBody, std::bit_ceil(std::max<std::size_t>(needed, 64 * 1024)));
}

size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* reception = static_cast<Reception*>(target);
  const size_t n = size * count;
  if (!reception->readBody) return n;
  std::string& body = reception->body;
  if (n > reception->maxBody - body.size()) {
    reception->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // A limit on the address space (ulimit -v) may refuse even a body within
  // the cap; that ends the exchange with a message, not the process.
  try {
    if (body.size() + n > body.capacity()) body.reserve(RoomFor(*reception, body.size() + n));
    body.append(data, n);
  } catch (const std::bad_alloc&) {
    reception->outOfMemory = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// The value of a header line of that name (lower case, with its colon),
// without the blanks and line end around it.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (!EqualsIgnoreAsciiCase(line.substr(0, name.size()), name)) return std::nullopt;
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  return value;
}

// Refuses a transfer coding other than chunked or identity before any of
// the body arrives: a compressed body would be inflated without bound.
size_t InspectHeader(char* data, size_t size, size_t count, void* target) {
  auto* reception = static_cast<Reception*>(target);
  const size_t n = size * count;
  std::string_view line(data, n);
  // A new status line (after a 1xx) starts another head.
  if (line.starts_with("HTTP/")) reception->headDone = false;
  if (line == "\r\n" || line == "\n") reception->headDone = true;
  // A transfer coding matters only where it shapes a body we read; in a
  // trailer it shapes nothing.
  constexpr std::string_view kName = "transfer-encoding:";
  if (reception->readBody && !reception->headDone && EqualsIgnoreAsciiCase(line.substr(0, kName.size()), kName)) {
    if (auto coding = UnacceptedTransferCoding(line.substr(kName.size()))) {
      reception->refusedCoding = *coding;
      return 0;
    }
  }
  if (auto value = HeaderValue(line, "location:")) reception->location = std::string(*value);
  if (auto value = HeaderValue(line, "retry-after:"))
    reception->retryAfter = std::string(value->substr(0, kMaxRetryAfter + 1));
  return n;
}

// Ends the transfer once the operator has interrupted the program; libcurl
// asks at least once a second, and more often while data flows.
int CheckInterrupt(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* reception = static_cast<Reception*>(target);
  if (!*reception->cancelled || !(*reception->cancelled)()) return 0;
  reception->interrupted = true;
  return 1;
}

bool HasHeader(const WireRequest& request, std::string_view name) {
  return std::ranges::any_of(request.headers, [&](const Header& h) { return EqualsIgnoreAsciiCase(h.name, name); });
}

// One handle for the whole run, its options reset before each exchange: it
// keeps its connections open between requests (one TCP and TLS handshake
// for a whole run against one server) and the CA store it loaded. It is
// never cleaned up; the process ends with it.
CURL* SharedHandle(const curl::Api& api) {
  static CURL* handle = nullptr;
  if (handle) {
    api.easy_reset(handle);
  } else {
    handle = api.easy_init();
  }
  return handle;
}

struct UrlDeleter {
  const curl::Api* curl;
  void operator()(CURLU* url) const { curl->url_cleanup(url); }
};

// One part of a URL as libcurl reads it, or nothing.
std::optional<std::string> UrlPart(const curl::Api& api, CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (api.url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  api.free(text);
  return out;
}
struct ListDeleter {
  const curl::Api* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The request's headers as libcurl takes them; false when memory ran out.
bool ListHeaders(const curl::Api& api, const WireRequest& request, HeaderList& headers) {
  auto add = [&](const std::string& line) {
    curl_slist* next = api.slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  bool listed = true;
  for (const Header& header : request.headers) {
    // "Name:" would tell libcurl to drop the header; "Name;" sends it empty.
    listed = listed && add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  if (request.body) {
    // Keep libcurl's own additions off the wire: a form content type and
    // the 100-continue handshake for larger bodies.
    if (!HasHeader(request, "Content-Type")) listed = listed && add("Content-Type:");
    listed = listed && add("Expect:");
  }
  return listed;
}

// Where the request goes, its bounds, its headers, and how the answer is
// received.
void SetTransfer(const curl::Api& api, CURL* h, const WireRequest& request, const ExchangeBounds& bounds,
                 curl_slist* headers, Reception& reception) {
  const Timeouts& limits = bounds.limits;
  api.easy_setopt(h, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  // libcurl copies the text.
  api.easy_setopt(h, CURLOPT_USERAGENT, UserAgent().c_str());
  api.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &reception);
  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, InspectHeader);
  api.easy_setopt(h, CURLOPT_HEADERDATA, &reception);
  // A declared length past the cap fails before the body is read.
  if (reception.readBody) api.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(reception.maxBody));
  // Content codings stay as sent: no Accept-Encoding, no inflating.
  api.easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  api.easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  // libcurl copies the path.
  if (!bounds.caFile.empty()) {
    api.easy_setopt(h, CURLOPT_CAINFO, bounds.caFile.c_str());
    api.easy_setopt(h, CURLOPT_PROXY_CAINFO, bounds.caFile.c_str());
  }
  api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CheckInterrupt);
  api.easy_setopt(h, CURLOPT_XFERINFODATA, &reception);
}

void SetMethodAndBody(const curl::Api& api, CURL* h, const WireRequest& request) {
  if (request.method == "GET" && !request.body) {
    api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (request.method != "POST") api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // libcurl does not copy the body; the request outlives the perform.
  const char* payload = request.body ? request.body->data() : "";
  curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
  api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
  api.easy_setopt(h, CURLOPT_POSTFIELDS, payload);
}

// Why the perform failed, its kind sorted out of libcurl's code.
// connectBoundPassed: the perform took at least the connect bound.
ExchangeError PerformFailure(const curl::Api& api, CURL* h, CURLcode code, const Reception& reception,
                             const char* errorText, bool connectBoundPassed) {
  using Kind = ExchangeError::Kind;
  // The transfer phase begins with the request going out: from there on the
  // server may have some or all of it.
  curl_off_t pretransfer = 0;
  api.easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  // The bytes of the request issued so far say it more surely: on a reused
  // connection the transfer can begin within the microsecond the timer
  // started in, and then reads 0 although the request went out.
  long issued = 0;
  api.easy_getinfo(h, CURLINFO_REQUEST_SIZE, &issued);
  const bool sent = pretransfer > 0 || issued > 0;
  if (reception.interrupted) return {Kind::Interrupted, "interrupted", sent};
  if (reception.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return {Kind::BodyTooLarge, errorText};
  if (!reception.refusedCoding.empty()) return {Kind::Transport, TransferCodingRefusal(reception.refusedCoding)};
  if (reception.outOfMemory)
    return {Kind::Transport,
            "not enough memory for the response body after " + std::to_string(reception.body.size()) + " bytes"};
  // libcurl words a timeout differently depending on where it struck;
  // Send gives each bound one text.
  if (!sent && (code == CURLE_OPERATION_TIMEDOUT || (code == CURLE_COULDNT_CONNECT && connectBoundPassed)))
    return {Kind::ConnectTimeout, errorText};
  if (code == CURLE_OPERATION_TIMEDOUT) return {Kind::ResponseTimeout, errorText, true};
  return {Kind::Transport, errorText[0] ? std::string(errorText) : std::string(api.easy_strerror(code)), sent};
}

Exchange Received(const curl::Api& api, CURL* h, Reception& reception) {
  Exchange exchange;
  long status = 0;
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  exchange.status = static_cast<int>(status);
  exchange.body = std::move(reception.body);
  exchange.retryAfter = std::move(reception.retryAfter);
  exchange.location = std::move(reception.location);
  // Origins are judged on libcurl's own reading of the Location.
  char* location = nullptr;
  exchange.redirectUrl.emplace();
  if (api.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) *exchange.redirectUrl = location;
  return exchange;
}

}  // namespace

std::vector<std::string> ProxyUrlsFromEnvironment() {
  std::vector<std::string> urls;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) urls.emplace_back(value);
  }
  return urls;
}

std::optional<std::string> ProxyUrlUsedFor(std::string_view url) {
  auto variable = [](const char* name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name); value && *value) return std::string(value);
    return std::nullopt;
  };
  const std::string scheme = AsciiLower(url.substr(0, url.find("://")));
  // libcurl reads the upper-case form of a scheme's variable for any scheme
  // but http, where a CGI program would find the request's Proxy header in
  // HTTP_PROXY.
  if (scheme == "http") {
    if (auto value = variable("http_proxy")) return value;
  } else if (scheme == "https") {
    if (auto value = variable("https_proxy")) return value;
    if (auto value = variable("HTTPS_PROXY")) return value;
  }
  if (auto value = variable("all_proxy")) return value;
  return variable("ALL_PROXY");
}

std::optional<LibraryUrl> ParseWithLibrary(const std::string& text) {
  auto loaded = curl::LoadApi();
  if (!loaded) return std::nullopt;
  const curl::Api& api = **loaded;
  std::unique_ptr<CURLU, UrlDeleter> url(api.url(), UrlDeleter{&api});
  if (!url || api.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::optional<std::string> scheme = UrlPart(api, url.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = UrlPart(api, url.get(), CURLUPART_HOST);
  std::optional<std::string> port = UrlPart(api, url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  LibraryUrl parsed;
  parsed.scheme = AsciiLower(*scheme);
  if (parsed.scheme != "http" && parsed.scheme != "https") return std::nullopt;
  parsed.host = AsciiLower(*host);
  if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  parsed.port = std::stoi(*port);
  parsed.hasUserInfo =
      UrlPart(api, url.get(), CURLUPART_USER).has_value() || UrlPart(api, url.get(), CURLUPART_PASSWORD).has_value();
  return parsed;
}

bool ExchangeTrustsCaFile() { return true; }

std::expected<Exchange, ExchangeError> SendOnce(const WireRequest& request, const ExchangeBounds& bounds) {
  const Timeouts& limits = bounds.limits;
  auto fail = [](std::string text) {
    return std::unexpected(ExchangeError{ExchangeError::Kind::Transport, std::move(text)});
  };
  // libcurl is loaded on the first request, not at start-up: help,
  // completion and theme update never need it.
  auto loaded = curl::LoadApi();
  if (!loaded) return fail(loaded.error().message);
  const curl::Api& api = **loaded;
  CURL* h = SharedHandle(api);
  if (!h) return fail("cannot create an HTTP client handle");
  HeaderList headers(nullptr, ListDeleter{&api});
  if (!ListHeaders(api, request, headers)) return fail("out of memory while preparing headers");

  Reception reception;
  reception.maxBody = bounds.maxBody;
  reception.cancelled = &bounds.cancelled;
  reception.readBody = request.readBody;
  reception.curl = &api;
  reception.easy = h;
  char errorText[CURL_ERROR_SIZE] = {};
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  SetTransfer(api, h, request, bounds, headers.get(), reception);
  SetMethodAndBody(api, h, request);
  const auto started = std::chrono::steady_clock::now();
  if (CURLcode code = api.easy_perform(h); code != CURLE_OK) {
    ExchangeError error = PerformFailure(api, h, code, reception, errorText,
                                         std::chrono::steady_clock::now() - started >= limits.connect);
    // Once the status line is in, the answer is the status's, whatever
    // became of the rest of it.
    long status = 0;
    api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return std::unexpected(std::move(error));
    Exchange exchange = Received(api, h, reception);
    exchange.bodyError = std::move(error);
    return exchange;
  }
  return Received(api, h, reception);
}

}  // namespace tarnwick::http
