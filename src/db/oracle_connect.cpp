#include "db/oracle_connect.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::db {
namespace {

bool HostChar(unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; }

// An IPv6 literal may carry a zone after '%' (fe80::1%eth0).
bool Ipv6Char(unsigned char c) { return std::isalnum(c) || c == ':' || c == '.' || c == '%'; }

// Characters that delimit the parts of an Easy Connect string or of the
// descriptor it becomes; none of them belongs in a service name.
bool ServiceChar(unsigned char c) {
  return std::isgraph(c) && std::string_view("/?&=()@:,;\"'[]\\").find(static_cast<char>(c)) == std::string_view::npos;
}

template <class Pred>
bool All(std::string_view text, Pred pred) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
}

Result<std::string> HostPart(const std::string& host) {
  if (host.empty()) return Fail("the Oracle host is empty");
  std::string_view inner = host;
  bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) inner = inner.substr(1, inner.size() - 2);
  bool ipv6 = inner.find(':') != std::string_view::npos;
  if (ipv6 ? !All(inner, Ipv6Char) : (bracketed || !All(inner, HostChar)))
    return Fail("the Oracle host \"" + host + "\" is not a host name or IP address");
  if (!ipv6) return host;
  // Appended piecewise: GCC 12 at -O3 warns falsely (-Wrestrict) on "[" + s.
  std::string joined;
  joined.append("[").append(inner).append("]");
  return joined;
}

}  // namespace

Result<std::string> OracleConnectString(const ConnectParams& params) {
  auto host = HostPart(params.host);
  if (!host) return std::unexpected(host.error());
  if (params.port < 1 || params.port > 65535)
    return Fail("the Oracle port " + std::to_string(params.port) + " is not between 1 and 65535");
  if (params.serviceName.empty()) return Fail("the Oracle service name is empty");
  if (!All(params.serviceName, ServiceChar))
    return Fail("the Oracle service name \"" + params.serviceName + "\" holds characters a service name cannot have");
  const std::string timeout = std::to_string(kOracleConnectTimeoutSeconds);
  // The transport timeout bounds the TCP connect; the connect timeout bounds
  // it together with the handshake that follows.
  return *host + ":" + std::to_string(params.port) + "/" + params.serviceName + "?connect_timeout=" + timeout +
         "&transport_connect_timeout=" + timeout;
}

}  // namespace tarnwick::db
