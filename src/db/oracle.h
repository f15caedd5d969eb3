#pragma once

#include <memory>

#include "db/database.h"

namespace tarnwick::db {

// Prepares a handle on the Oracle service. Nothing is loaded or contacted
// here: the client library is loaded, and the connection made, by the first
// statement.
Result<std::unique_ptr<Database>> OpenOracleDatabase(const ConnectParams& params);

}  // namespace tarnwick::db
