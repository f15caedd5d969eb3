/*
 * Checks what happens without an Oracle client: opening the database still succeeds, and the first
 * query fails with a message naming the library, the remedy and the search path variable.
 */
#include "db/oracle.h"

#include <gtest/gtest.h>

#include "db/oracle_driver.h"
#include "platform/dynlib.h"

namespace tarnwick::db {
namespace {

TEST(OracleClientLibraryTest, MissingLibraryFailsTheFirstStatementWithInstallAdvice) {
  const std::string library = OracleClientLibraryName();
  if (LoadDynamicLibrary(library)) GTEST_SKIP() << "an Oracle client is installed here";
  auto db = OpenOracleDatabase({"db.example.com", 1521, "ORCL", "scott", "tiger"});
  ASSERT_TRUE(db.has_value()) << "opening loads nothing";
  auto rows = (*db)->Query("SELECT 1 FROM DUAL");
  ASSERT_FALSE(rows.has_value());
  const std::string advice = "cannot load the Oracle client library \"" + library +
                             "\": install Oracle Instant Client and add its directory to " +
                             LibrarySearchPathVariable() + " (" + library + ": ";
  // Only the start and the closing parenthesis are compared; the reason given between them is left
  // open.
  EXPECT_EQ(rows.error().message.substr(0, advice.size()), advice);
  EXPECT_EQ(rows.error().message.back(), ')');
}

}  // namespace
}  // namespace tarnwick::db
