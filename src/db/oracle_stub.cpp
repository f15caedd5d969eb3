// Placeholder until the Oracle driver lands: a handle whose statements fail.
#include "db/oracle.h"

namespace tarnwick::db {
namespace {
class Unavailable final : public Database {
 public:
  Result<std::unique_ptr<Rows>> Query(std::string_view, std::span<const Param>) override {
    return Fail("the Oracle driver is not built yet");
  }
};
}  // namespace

Result<std::unique_ptr<Database>> OpenOracleDatabase(const ConnectParams&) {
  return std::make_unique<Unavailable>();
}
}  // namespace tarnwick::db
