#pragma once

#include <memory>
#include <string>

#include "db/database.h"

namespace tarnwick::db {

// The file name of Oracle's client library on this platform ("libclntsh.so",
// "oci.dll"), found along the system's library search path.
const char* OracleClientLibraryName();

// The longest wait for one round trip to the server once logged in.
inline constexpr unsigned kOracleCallTimeoutMilliseconds = 120'000;

// Rows the client fetches ahead in one round trip.
inline constexpr unsigned kOraclePrefetchRows = 1'000;

// OpenOracleDatabase with the client library named explicitly: a file name to
// search for, or a path. Tests load a fake client this way. Takes the
// password as OpenOracleDatabase does.
Result<std::unique_ptr<Database>> OpenOracleDatabaseWith(ConnectParams&& params, std::string library);

}  // namespace tarnwick::db
