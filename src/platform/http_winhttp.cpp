// One HTTP exchange through WinHTTP, which verifies server certificates
// against the Windows certificate store.

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "platform/http.h"
#include "platform/wide_win32.h"

namespace tarnwick::http {
namespace {

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::string WinHttpErrorText(DWORD code) {
  // WinHTTP's own codes live in winhttp.dll's message table.
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? win32::Narrow(std::wstring_view(buffer, n)) : "WinHTTP error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The absolute URL of a Location value, read against the request's URL.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  if (location.starts_with("http://") || location.starts_with("https://") || location.starts_with("HTTP://") ||
      location.starts_with("HTTPS://"))
    return location;
  size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return location;
  if (location.starts_with("//")) return base.substr(0, schemeEnd + 1) + location;
  size_t pathStart = base.find_first_of("/?#", schemeEnd + 3);
  std::string origin = base.substr(0, pathStart);
  if (location.starts_with("/")) return origin + location;
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

}  // namespace

std::expected<Exchange, ExchangeError> SendOnce(const Request& request, const Timeouts& limits) {
  using Kind = ExchangeError::Kind;
  auto fail = [](Kind kind = Kind::Transport) {
    DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_TIMEOUT && kind == Kind::Transport) kind = Kind::ResponseTimeout;
    return std::unexpected(ExchangeError{kind, WinHttpErrorText(code)});
  };

  std::wstring url = win32::Widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = parts.dwSchemeLength = 1;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail();
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  Handle session(WinHttpOpen(L"tarnwick", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail();
  const int connectMs = static_cast<int>(limits.connect.count());
  const int totalMs = static_cast<int>(limits.total.count());
  WinHttpSetTimeouts(session.get(), connectMs, connectMs, totalMs, totalMs);
  Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail();
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  std::wstring method = win32::Widen(request.method);
  Handle req(WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, flags | WINHTTP_FLAG_ESCAPE_DISABLE));
  if (!req) return fail();
  // Redirects are followed by Send, which keeps credentials to their origin.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);

  for (const Header& header : request.headers) {
    std::wstring line = win32::Widen(header.name + ": " + header.value);
    if (!WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return fail();
  }
  const DWORD size = request.body ? static_cast<DWORD>(request.body->size()) : 0;
  void* payload = request.body && size ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
  if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, payload, size, size, 0)) {
    // The connection is made here; a timeout now means no connection.
    return fail(GetLastError() == ERROR_WINHTTP_TIMEOUT ? Kind::ConnectTimeout : Kind::Transport);
  }
  if (!WinHttpReceiveResponse(req.get(), nullptr)) return fail();

  Exchange exchange;
  DWORD status = 0, statusSize = sizeof status;
  if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
    return fail();
  exchange.status = static_cast<int>(status);

  DWORD locationSize = 0;
  WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &locationSize,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && locationSize > 0) {
    std::wstring location(locationSize / sizeof(wchar_t), L'\0');
    if (WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(),
                            &locationSize, WINHTTP_NO_HEADER_INDEX)) {
      location.resize(locationSize / sizeof(wchar_t));
      exchange.redirectUrl = ResolveLocation(request.url, win32::Narrow(location));
    }
  }

  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req.get(), &available)) return fail();
    if (available == 0) break;
    size_t at = exchange.body.size();
    exchange.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(req.get(), exchange.body.data() + at, available, &read)) return fail();
    exchange.body.resize(at + read);
  }
  return exchange;
}

}  // namespace tarnwick::http
