#pragma once

#include <memory>

#include "db/database.h"

namespace tarnwick::db {

// Prepares a handle on the Oracle service. Nothing is loaded or contacted
// here: the client library is loaded, and the connection made, by the first
// statement. The handle takes the password: the one in params is wiped, and
// the handle's own copy serves the one logon and is wiped after it.
Result<std::unique_ptr<Database>> OpenOracleDatabase(ConnectParams&& params);

}  // namespace tarnwick::db
