// One HTTP exchange through WinHTTP, which verifies server certificates
// against the Windows certificate store.

#include "platform/http_exchange.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/wide_win32.h"

namespace tarnwick::http {
namespace {

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct KnownError {
  DWORD code;
  const char* name;
  const char* text;  // used when the system has no text of its own
};

#define TARNWICK_WINHTTP_ERROR(code, text) \
  { code, #code, text }
constexpr KnownError kKnownErrors[] = {
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_TIMEOUT, "the operation timed out"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_INTERNAL_ERROR, "internal error in WinHTTP"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_INVALID_URL, "the URL is invalid"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "the URL scheme is not supported"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_NAME_NOT_RESOLVED, "the server name could not be resolved"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_OPERATION_CANCELLED, "the operation was cancelled"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_CANNOT_CONNECT, "cannot connect to the server"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_CONNECTION_ERROR, "the connection to the server was reset or closed"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
                           "the server certificate has expired or is not yet valid"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "the server certificate does not name this host"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_INVALID_CA,
                           "the server certificate is not signed by a trusted authority"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_CERT_REV_FAILED,
                           "the server certificate's revocation could not be checked"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "the secure channel could not be set up"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_INVALID_CERT, "the server certificate is invalid"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_CERT_REVOKED, "the server certificate has been revoked"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_FAILURE, "the server certificate or the secure channel was refused"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, "the server certificate is not meant for a server"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the server's response could not be read as HTTP"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_INVALID_HEADER, "a request header is invalid"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_HEADER_COUNT_EXCEEDED, "the response has too many headers"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, "the response headers are too large"),
    TARNWICK_WINHTTP_ERROR(ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "the server asks for a client certificate"),
};
#undef TARNWICK_WINHTTP_ERROR

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

// The text of a WinHTTP code from winhttp.dll's message table, followed by
// the code's name. Wine ships no such table, so a text of our own stands in.
std::string WinHttpErrorText(DWORD code) {
  const KnownError* known = nullptr;
  for (const KnownError& entry : kKnownErrors) {
    if (entry.code == code) known = &entry;
  }
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_BASE + 999) return win32::ErrorText(code);
  std::string text;
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n) text = Trimmed(win32::Narrow(std::wstring_view(buffer, n)));
  if (buffer) LocalFree(buffer);
  if (text.empty()) text = known ? known->text : "WinHTTP error";
  return text + " (" + (known ? std::string(known->name) + ", " : std::string()) + "WinHTTP error " +
         std::to_string(code) + ")";
}

// What the certificate check found wrong, as reported to the status
// callback before WinHTTP fails with ERROR_WINHTTP_SECURE_FAILURE.
std::string CertificateProblems(DWORD flags) {
  struct Flag {
    DWORD bit;
    const char* text;
  };
  constexpr Flag kFlags[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "the certificate is not signed by a trusted authority"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "the certificate does not name this host"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "the certificate has expired or is not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "the certificate has been revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "the certificate's revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "the certificate is invalid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "the certificate is not meant for a server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
  };
  std::string out;
  for (const Flag& flag : kFlags) {
    if (flags & flag.bit) out += (out.empty() ? "" : "; ") + std::string(flag.text);
  }
  return out;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The UTF-8 bytes of a user-info part, its %XX escapes decoded.
std::string PercentDecoded(std::wstring_view text) {
  std::string raw = win32::Narrow(text), out;
  for (size_t i = 0; i < raw.size(); ++i) {
    int high = i + 2 < raw.size() ? HexValue(static_cast<wchar_t>(raw[i + 1])) : -1;
    int low = i + 2 < raw.size() ? HexValue(static_cast<wchar_t>(raw[i + 2])) : -1;
    if (raw[i] == '%' && high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned chunk = static_cast<unsigned>(static_cast<unsigned char>(bytes[i]) << 16);
    if (i + 1 < bytes.size()) chunk |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(chunk >> 18) & 63];
    out += kDigits[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
  }
  return out;
}

bool HasAuthorization(const WireRequest& request) {
  return std::ranges::any_of(request.headers,
                             [](const Header& header) { return EqualsIgnoreAsciiCase(header.name, "Authorization"); });
}

// What the status callback learns during one exchange.
struct Progress {
  bool connected = false;
  DWORD certificateFlags = 0;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  // WinHTTP hands back the context it was given as an integer.
  auto* progress = reinterpret_cast<Progress*>(context);  // NOLINT(performance-no-int-to-ptr)
  if (!progress) return;
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) progress->connected = true;
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && info && infoLength >= sizeof(DWORD))
    progress->certificateFlags |= *static_cast<const DWORD*>(info);
}

// The host, the target and the user-info of a URL, as WinHTTP reads them.
struct CrackedUrl {
  std::wstring host;
  std::wstring target;
  INTERNET_PORT port = 0;
  bool secure = false;
  bool hasUserInfo = false;
  std::string userName;  // decoded
  std::string password;  // decoded
};

// The URL's parts, or the error code of WinHTTP's refusal.
std::expected<CrackedUrl, DWORD> Crack(const std::string& text) {
  std::wstring url = win32::Widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = parts.dwSchemeLength = 1;
  parts.dwUserNameLength = parts.dwPasswordLength = 1;
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::unexpected(GetLastError());
  CrackedUrl cracked;
  cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  cracked.target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                   std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment belongs to the client; it is never sent.
  cracked.target = cracked.target.substr(0, cracked.target.find(L'#'));
  if (cracked.target.empty() || cracked.target[0] != L'/') cracked.target.insert(0, L"/");
  cracked.port = parts.nPort;
  cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  cracked.hasUserInfo = parts.dwUserNameLength > 0;
  if (cracked.hasUserInfo) {
    cracked.userName = PercentDecoded({parts.lpszUserName, parts.dwUserNameLength});
    cracked.password = PercentDecoded({parts.lpszPassword, parts.dwPasswordLength});
  }
  return cracked;
}

// The value of a response header, if the response has it.
std::optional<std::wstring> QueryHeader(HINTERNET req, DWORD query) {
  DWORD size = 0;
  if (WinHttpQueryHeaders(req, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(req, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

// One session and one connection per server for the whole run, so that
// WinHTTP reuses its connection (and TLS session) from request to request.
// Never closed: the process ends with them.
struct Shared {
  Handle session;
  Handle connection;
  std::wstring host;
  INTERNET_PORT port = 0;
};

Shared& SharedHandles() {
  static Shared* shared = new Shared;
  return *shared;
}

// One exchange, step by step: open the handles, send the request, read
// the head, read the body. Each step fails with the error text of the
// WinHTTP call that failed.
class WinHttpExchange {
 public:
  using Kind = ExchangeError::Kind;
  using Clock = std::chrono::steady_clock;
  using Failure = std::unexpected<ExchangeError>;

  WinHttpExchange(const WireRequest& request, const ExchangeBounds& bounds)
      : request_(request), limits_(bounds.limits), maxBody_(bounds.maxBody), cancelled_(bounds.cancelled) {}
  WinHttpExchange(const WinHttpExchange&) = delete;  // the status callback holds &progress_
  WinHttpExchange& operator=(const WinHttpExchange&) = delete;

  std::expected<Exchange, ExchangeError> Run() {
    std::expected<CrackedUrl, DWORD> url = Crack(request_.url);
    if (!url) return FailWith(url.error());
    if (auto failed = Open(*url)) return *failed;
    if (auto failed = SendRequest(*url)) return *failed;
    Exchange exchange;
    if (auto failed = ReadHead(exchange)) {
      // Once the status line is in, the answer is the status's, whatever
      // became of the rest of it.
      if (exchange.status < 200) {
        // WinHttpSendRequest succeeded: the request went out.
        failed->error().sent = true;
        return *failed;
      }
      exchange.bodyError = std::move(failed->error());
      return exchange;
    }
    if (auto failed = ReadBody(exchange)) {
      exchange.bodyError = std::move(failed->error());
      exchange.body.clear();
    }
    return exchange;
  }

 private:
  Failure FailWith(DWORD code, Kind kind = Kind::Transport) const {
    if (code == ERROR_WINHTTP_TIMEOUT && kind == Kind::Transport) kind = Kind::ResponseTimeout;
    std::string text = WinHttpErrorText(code);
    if (code == ERROR_WINHTTP_SECURE_FAILURE && progress_.certificateFlags)
      text += ": " + CertificateProblems(progress_.certificateFlags);
    return Failure(ExchangeError{kind, std::move(text)});
  }
  Failure Fail() const { return FailWith(GetLastError()); }

  // WinHTTP bounds each wait on its own; what is left of the call bounds
  // the next one.
  DWORD LeftMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
  }

  std::optional<Failure> Open(const CrackedUrl& url) {
    Shared& shared = SharedHandles();
    if (!shared.session) {
      shared.session.reset(WinHttpOpen(L"tarnwick", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
      if (!shared.session) return Fail();
    }
    const int connectMs = static_cast<int>(limits_.connect.count());
    const int totalMs = static_cast<int>(limits_.total.count());
    if (!WinHttpSetTimeouts(shared.session.get(), connectMs, connectMs, totalMs, totalMs)) return Fail();
    // The connection handle names the server; WinHTTP keeps its sockets
    // alive between the requests made through it.
    if (!shared.connection || shared.host != url.host || shared.port != url.port) {
      shared.connection.reset(WinHttpConnect(shared.session.get(), url.host.c_str(), url.port, 0));
      if (!shared.connection) return Fail();
      shared.host = url.host;
      shared.port = url.port;
    }
    HINTERNET connection = shared.connection.get();
    DWORD flags = url.secure ? WINHTTP_FLAG_SECURE : 0;
    std::wstring method = win32::Widen(request_.method);
    // ESCAPE_DISABLE: the target goes out exactly as the caller wrote it.
    req_.reset(WinHttpOpenRequest(connection, method.c_str(), url.target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, flags | WINHTTP_FLAG_ESCAPE_DISABLE));
    if (!req_) return Fail();
    // Redirects are followed by Send, which keeps credentials to their origin.
    // WinHTTP's cookie jar would send a login's session cookie to any port of
    // the same host, another origin; the Linux build keeps no cookies either.
    DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    if (!WinHttpSetOption(req_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable)) return Fail();
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&progress_);
    WinHttpSetOption(req_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(req_.get(), OnStatus,
                             WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);
    // The wait for the response head has a bound of its own (90 s by default)
    // apart from the receive bound, and Wine already waits for it inside
    // WinHttpSendRequest once the body is out.
    DWORD wait = static_cast<DWORD>(totalMs);
    WinHttpSetOption(req_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    return std::nullopt;
  }

  std::optional<Failure> SendRequest(const CrackedUrl& url) {
    std::vector<Header> headers = request_.headers;
    // A user-info in the URL gives Basic credentials unless the request
    // carries its own, as libcurl does.
    if (url.hasUserInfo && !HasAuthorization(request_))
      headers.insert(headers.begin(), Header{"Authorization", "Basic " + Base64(url.userName + ":" + url.password)});
    for (const Header& header : headers) {
      // Plain ADD: an empty value is still sent, and a repeated name is sent
      // twice, as asked.
      std::wstring line = win32::Widen(header.name + ": " + header.value);
      if (!WinHttpAddRequestHeaders(req_.get(), line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD))
        return Fail();
    }
    const DWORD size = request_.body ? static_cast<DWORD>(request_.body->size()) : 0;
    void* payload = request_.body && size ? const_cast<char*>(request_.body->data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(req_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, payload, size, size, 0)) {
      DWORD code = GetLastError();
      // The connection is made here. A refusal that took the whole connect
      // bound is the bound striking too, as with libcurl.
      bool connectBound = !progress_.connected &&
                          (code == ERROR_WINHTTP_TIMEOUT ||
                           (code == ERROR_WINHTTP_CANNOT_CONNECT && Clock::now() - started_ >= limits_.connect));
      Failure failure = FailWith(code, connectBound ? Kind::ConnectTimeout : Kind::Transport);
      // Once connected, some of the request may be out (a TLS failure
      // comes before any of it, and is not sent).
      failure.error().sent = progress_.connected && code != ERROR_WINHTTP_SECURE_FAILURE;
      return failure;
    }
    return std::nullopt;
  }

  std::optional<Failure> ReadHead(Exchange& exchange) {
    DWORD wait = LeftMs();
    if (wait == 0) return FailWith(ERROR_WINHTTP_TIMEOUT);
    WinHttpSetOption(req_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    WinHttpSetOption(req_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    if (!WinHttpReceiveResponse(req_.get(), nullptr)) {
      // The request went out whole; no status came back.
      Failure failure = Fail();
      failure.error().sent = true;
      return failure;
    }

    DWORD status = 0, statusSize = sizeof status;
    if (!WinHttpQueryHeaders(req_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
      return Fail();
    exchange.status = static_cast<int>(status);
    if (auto retryAfter = QueryHeader(req_.get(), WINHTTP_QUERY_RETRY_AFTER))
      exchange.retryAfter = win32::Narrow(*retryAfter).substr(0, kMaxRetryAfter + 1);
    if (auto location = QueryHeader(req_.get(), WINHTTP_QUERY_LOCATION)) {
      // WinHTTP does not resolve it: the client reads it against the URL.
      exchange.location = win32::Narrow(*location);
    }
    // WinHTTP inflates nothing unless asked (WINHTTP_OPTION_DECOMPRESSION is
    // never set) and reads chunked itself; any other transfer coding is
    // refused before the body is read.
    if (auto coding = request_.readBody ? QueryHeader(req_.get(), WINHTTP_QUERY_TRANSFER_ENCODING) : std::nullopt) {
      if (auto refused = UnacceptedTransferCoding(win32::Narrow(*coding)))
        return Failure(ExchangeError{Kind::Transport, TransferCodingRefusal(*refused)});
    }
    return std::nullopt;
  }

  std::optional<Failure> ReadBody(Exchange& exchange) {
    for (;;) {
      if (cancelled_ && cancelled_()) return Failure(ExchangeError{Kind::Interrupted, "interrupted"});
      DWORD wait = LeftMs();
      if (wait == 0) return FailWith(ERROR_WINHTTP_TIMEOUT);
      WinHttpSetOption(req_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(req_.get(), &available)) return Fail();
      if (available == 0) return std::nullopt;
      if (!request_.readBody) {
        // Received and dropped: only the status counts.
        char sink[16 * 1024];
        DWORD read = 0;
        if (!WinHttpReadData(req_.get(), sink, std::min<DWORD>(available, sizeof sink), &read)) return Fail();
        continue;
      }
      if (available > maxBody_ - exchange.body.size())
        return Failure(ExchangeError{Kind::BodyTooLarge, "the response body is too large"});
      size_t at = exchange.body.size();
      // Powers of two up to the cap, so a body near it never holds more than
      // one and a half times its size while it grows.
      try {
        if (at + available > exchange.body.capacity())
          exchange.body.reserve(std::min(maxBody_, std::bit_ceil(std::max<size_t>(at + available, 64 * 1024))));
        exchange.body.resize(at + available);
      } catch (const std::bad_alloc&) {
        return Failure(ExchangeError{Kind::Transport,
                                     "not enough memory for the response body after " + std::to_string(at) + " bytes"});
      }
      DWORD read = 0;
      if (!WinHttpReadData(req_.get(), exchange.body.data() + at, available, &read)) return Fail();
      exchange.body.resize(at + read);
    }
  }

  const WireRequest& request_;
  const Timeouts limits_;
  const std::size_t maxBody_;
  const std::function<bool()>& cancelled_;
  const Clock::time_point started_ = Clock::now();
  const Clock::time_point deadline_ = started_ + limits_.total;
  Progress progress_;
  Handle req_;
};

}  // namespace

// WinHTTP takes its proxy from the system's settings, not the environment,
// and never repeats it in an error.
std::vector<std::string> ProxyUrlsFromEnvironment() { return {}; }
std::optional<std::string> ProxyUrlUsedFor(std::string_view) { return std::nullopt; }

std::optional<LibraryUrl> ParseWithLibrary(const std::string& text) {
  std::wstring url = win32::Widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwSchemeLength = 1;
  parts.dwUserNameLength = parts.dwPasswordLength = 1;
  parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  LibraryUrl parsed;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
    parsed.scheme = "https";
  } else if (parts.nScheme == INTERNET_SCHEME_HTTP) {
    parsed.scheme = "http";
  } else {
    return std::nullopt;
  }
  parsed.host = AsciiLower(win32::Narrow(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength)));
  if (parsed.host.find(':') != std::string::npos && !parsed.host.starts_with('['))
    parsed.host = "[" + parsed.host + "]";
  parsed.port = parts.nPort;
  parsed.hasUserInfo = parts.dwUserNameLength > 0 || parts.dwPasswordLength > 0;
  return parsed;
}

// WinHTTP trusts the Windows certificate store only: bounds.caFile is not
// read.
std::expected<Exchange, ExchangeError> SendOnce(const WireRequest& request, const ExchangeBounds& bounds) {
  WinHttpExchange exchange(request, bounds);
  return exchange.Run();
}

}  // namespace tarnwick::http
