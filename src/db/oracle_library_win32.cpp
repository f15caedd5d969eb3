#include "db/oracle_driver.h"

namespace tarnwick::db {

// Instant Client for Windows: oci.dll in the directory added to PATH.
const char* OracleClientLibraryName() { return "oci.dll"; }

}  // namespace tarnwick::db
