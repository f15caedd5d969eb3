// How many round trips and prepares the agent lookup costs through the real
// Oracle driver, counted by the fake client library. Across a WAN each round
// trip is tens of milliseconds, so these counts are what the run's time is
// made of; the test prints the wall time too, for the record only.
#include <chrono>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agents/agent_lookup.h"
#include "db/oracle_driver.h"
#include "fake_oracle.h"

namespace tarnwick::testing {
namespace {

using ::testing::Contains;
using ::testing::SizeIs;

constexpr int kAgents = 10'000;

std::string Schema() {
  const std::string count = std::to_string(kAgents);
  return R"sql(
    CREATE TABLE INSTANCE (INSTANCE_ID NUMBER, NAME VARCHAR2(255), ALIAS_NAME VARCHAR2(255), DELETED NUMBER,
                           APPLICATION_ID NUMBER);
    CREATE TABLE INSTANCE_HISTORY (NAME VARCHAR2(255), APPLICATION_ID NUMBER, REV NUMBER);
    CREATE TABLE REVINFO (REV_ID NUMBER, REV_TIMESTAMP NUMBER);
    CREATE INDEX HISTORY_BY_NAME ON INSTANCE_HISTORY (NAME);
    CREATE INDEX REVINFO_BY_ID ON REVINFO (REV_ID);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )sql" +
         count + R"sql()
      INSERT INTO INSTANCE SELECT i, 'agent-' || i, 'alias-' || i, i % 2, NULL FROM n;
    INSERT INTO INSTANCE_HISTORY SELECT NAME, 7, 2 * INSTANCE_ID FROM INSTANCE;
    INSERT INTO INSTANCE_HISTORY SELECT NAME, NULL, 2 * INSTANCE_ID + 1 FROM INSTANCE;
    INSERT INTO REVINFO SELECT 2 * INSTANCE_ID + 1, 1700000000000 FROM INSTANCE;
  )sql";
}

TEST(OracleRoundTrips, TenThousandAgentsCostFewFetchesAndFourPrepares) {
  FakeOracle oracle(Schema());
  ScopedEnvironment env(oracle.Environment());
  auto database = db::OpenOracleDatabaseWith({"db.example.com", 1521, "ORCL", "reader", "pw"},
                                             (FakeOracle::LibraryDir() / "libclntsh.so").string());
  ASSERT_TRUE(database);

  const auto started = std::chrono::steady_clock::now();
  auto agents = agents::GetUnassignedAndDeletedAgents(**database);
  ASSERT_TRUE(agents) << agents.error().message;
  ASSERT_THAT(*agents, SizeIs(kAgents));
  const std::size_t candidateTrips = oracle.Calls("fetch").size();
  for (agents::AgentDB& agent : *agents) {
    auto found = agents::LookupAgentHistory(**database, agent);
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ(*found, agents::History::Found) << agent.name;
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;

  // The candidates come a thousand rows to a round trip: the execute brings
  // the first thousand, ten fetches the rest and the end of the rows.
  EXPECT_EQ(candidateTrips, 10u);
  // Each history statement finds its one row in the execute's own round trip.
  EXPECT_THAT(oracle.Calls("fetch"), SizeIs(10));
  EXPECT_THAT(oracle.Calls("execute"), SizeIs(1 + 3 * kAgents));
  // Four statements prepared once each, whatever the number of agents.
  EXPECT_THAT(oracle.Calls("prepare"), SizeIs(4));
  EXPECT_THAT(oracle.Calls("attr"), Contains("attr call_timeout=120000"));
  EXPECT_THAT(oracle.Calls("attr"), Contains("attr prefetch_rows=1000"));

  const double perAgentUs =
      std::chrono::duration<double, std::micro>(elapsed).count() / static_cast<double>(kAgents);
  std::printf("[ measured ] %d agents: %zu round trips (%zu executes, %zu fetches), %zu prepares, "
              "%.1f us per agent including the fake's SQLite and call log\n",
              kAgents, oracle.Calls("execute").size() + oracle.Calls("fetch").size(), oracle.Calls("execute").size(),
              oracle.Calls("fetch").size(), oracle.Calls("prepare").size(), perAgentUs);
}

}  // namespace
}  // namespace tarnwick::testing
