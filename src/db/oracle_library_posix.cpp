#include "db/oracle_driver.h"

namespace tarnwick::db {

// Instant Client ships libclntsh.so as a link to the versioned file.
const char* OracleClientLibraryName() { return "libclntsh.so"; }

}  // namespace tarnwick::db
