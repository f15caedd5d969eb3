#pragma once

#include <string>

#include "db/database.h"

namespace tarnwick::db {

// The longest wait for the server to accept a connection; a server that does
// not answer fails the first statement after this time instead of hanging.
inline constexpr int kOracleConnectTimeoutSeconds = 30;

// The Easy Connect string for the service on host and port, with the connect
// time bounded: host:port/service?connect_timeout=30&... An IPv6 host goes in
// square brackets. Parameters that would change the string's meaning (a slash
// in the host, a '?' in the service name) fail instead of being passed on.
// The string never holds the user or password.
Result<std::string> OracleConnectString(const ConnectParams& params);

}  // namespace tarnwick::db
