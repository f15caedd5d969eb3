#include <curl/curl.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/http.h"

namespace tarnwick::http {
namespace {

// libcurl is set up on the first request, not at start-up: theme update
// never needs it.
CURLcode GlobalInit() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// What the callbacks of one exchange share: the body so far, its cap, and
// why the transfer was stopped, if it was.
struct Reception {
  CURL* easy = nullptr;
  std::string body;
  std::size_t maxBody = 0;
  bool tooLarge = false;
  bool outOfMemory = false;
  std::string refusedCoding;
};

// Room for the body: its declared length when it has one, otherwise the
// next power of two, so a body near the cap never holds more than one and a
// half times its size while it grows.
std::size_t RoomFor(const Reception& reception, std::size_t needed) {
  curl_off_t declared = -1;
  curl_easy_getinfo(reception.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared > 0 && static_cast<std::uint64_t>(declared) >= needed &&
      static_cast<std::uint64_t>(declared) <= reception.maxBody)
    return static_cast<std::size_t>(declared);
  return std::min(reception.maxBody, std::bit_ceil(std::max<std::size_t>(needed, 64 * 1024)));
}

size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* reception = static_cast<Reception*>(target);
  const size_t n = size * count;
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

// Refuses a transfer coding other than chunked or identity before any of
// the body arrives: a compressed body would be inflated without bound.
size_t InspectHeader(char* data, size_t size, size_t count, void* target) {
  auto* reception = static_cast<Reception*>(target);
  const size_t n = size * count;
  std::string_view line(data, n);
  constexpr std::string_view kName = "transfer-encoding:";
  if (line.size() >= kName.size()) {
    bool match = true;
    for (size_t i = 0; i < kName.size() && match; ++i) match = (line[i] | 0x20) == kName[i];
    if (match) {
      if (auto coding = UnacceptedTransferCoding(line.substr(kName.size()))) {
        reception->refusedCoding = *coding;
        return 0;
      }
    }
  }
  return n;
}

bool HasHeader(const Request& request, std::string_view name) {
  for (const Header& h : request.headers) {
    if (h.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = (h.name[i] | 0x20) == (name[i] | 0x20);
    if (same) return true;
  }
  return false;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::vector<std::string> ProxyUrlsFromEnvironment() {
  std::vector<std::string> urls;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) urls.emplace_back(value);
  }
  return urls;
}

std::expected<Exchange, ExchangeError> SendOnce(const Request& request, const Timeouts& limits, std::size_t maxBody) {
  using Kind = ExchangeError::Kind;
  auto fail = [](std::string text, Kind kind = Kind::Transport) {
    return std::unexpected(ExchangeError{kind, std::move(text)});
  };
  if (CURLcode code = GlobalInit(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("cannot create an HTTP client handle");
  CURL* h = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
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
  if (!listed) return fail("out of memory while preparing headers");

  Reception reception;
  reception.maxBody = maxBody;
  reception.easy = h;
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "tarnwick");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reception);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, InspectHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reception);
  // A declared length past the cap fails before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody));
  // Content codings stay as sent: no Accept-Encoding, no inflating.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // libcurl does not copy the body; the request outlives the perform.
    const char* payload = request.body ? request.body->data() : "";
    curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload);
  }
  const auto started = std::chrono::steady_clock::now();
  if (CURLcode code = curl_easy_perform(h); code != CURLE_OK) {
    if (reception.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return fail(errorText, Kind::BodyTooLarge);
    if (!reception.refusedCoding.empty()) return fail(TransferCodingRefusal(reception.refusedCoding));
    if (reception.outOfMemory)
      return fail("not enough memory for the response body after " + std::to_string(reception.body.size()) + " bytes");
    // libcurl words a timeout differently depending on where it struck;
    // Send gives each bound one text.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    bool connectBoundPassed = std::chrono::steady_clock::now() - started >= limits.connect;
    if (pretransfer == 0 && (code == CURLE_OPERATION_TIMEDOUT || (code == CURLE_COULDNT_CONNECT && connectBoundPassed)))
      return fail(errorText, Kind::ConnectTimeout);
    if (code == CURLE_OPERATION_TIMEDOUT) return fail(errorText, Kind::ResponseTimeout);
    return fail(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));
  }

  Exchange exchange;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  exchange.status = static_cast<int>(status);
  exchange.body = std::move(reception.body);
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) exchange.redirectUrl = location;
  return exchange;
}

}  // namespace tarnwick::http
