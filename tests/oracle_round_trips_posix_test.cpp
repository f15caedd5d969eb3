// How many round trips and prepares the agent lookup costs through the real
// Oracle driver, counted by the fake client library. Across a WAN each round
// trip is tens of milliseconds, so these counts are what the run's time is
// made of; the test prints the wall time too, for the record only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

using Clock = std::chrono::steady_clock;

double MicrosecondsPerAgent(Clock::duration elapsed) {
  return std::chrono::duration<double, std::micro>(elapsed).count() / static_cast<double>(kAgents);
}

TEST(OracleRoundTrips, TenThousandAgentsCostFewFetchesAndFourPrepares) {
  FakeOracle oracle(Schema());
  ScopedEnvironment env(oracle.Environment());
  auto database = db::OpenOracleDatabaseWith({"db.example.com", 1521, "ORCL", "reader", "pw"},
                                             (FakeOracle::LibraryDir() / "libclntsh.so").string());
  ASSERT_TRUE(database);

  const auto started = Clock::now();
  auto agents = agents::GetUnassignedAndDeletedAgents(**database);
  ASSERT_TRUE(agents) << agents.error().message;
  ASSERT_THAT(*agents, SizeIs(kAgents));
  const std::size_t candidateTrips = oracle.Calls("fetch").size();
  for (agents::AgentDB& agent : *agents) {
    auto found = agents::LookupAgentHistory(**database, agent);
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ(*found, agents::History::Found) << agent.name;
  }
  const auto elapsed = Clock::now() - started;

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

  // Timed apart from the counting, without the fake's call log.
  ScopedEnvironment quiet(std::map<std::string, std::optional<std::string>>{{"TARNWICK_FAKE_OCI_LOG", std::nullopt}});
  auto timed = db::OpenOracleDatabaseWith({"db.example.com", 1521, "ORCL", "reader", "pw"},
                                          (FakeOracle::LibraryDir() / "libclntsh.so").string());
  ASSERT_TRUE(timed);
  auto again = agents::GetUnassignedAndDeletedAgents(**timed);
  ASSERT_TRUE(again);
  // The better of three passes, as the machine may be busy. The fake's own
  // work (a SQLite prepare and query per execute) is included, so this is
  // an upper bound of the driver's and the lookup's cost.
  double driverUs = 1e9;
  for (int pass = 0; pass < 3; ++pass) {
    const auto lookupStarted = Clock::now();
    for (agents::AgentDB& agent : *again) ASSERT_TRUE(agents::LookupAgentHistory(**timed, agent));
    driverUs = std::min(driverUs, MicrosecondsPerAgent(Clock::now() - lookupStarted));
  }
  std::printf(
      "[ measured ] %d agents: %zu round trips (%zu executes, %zu fetch trips), %zu prepares; history "
      "lookup at most %.1f us per agent beyond the server's round trips (the fake's SQLite work included); "
      "with the fake's call log the whole lookup took %.1f us per agent\n",
      kAgents, oracle.Calls("execute").size() + oracle.Calls("fetch").size(), oracle.Calls("execute").size(),
      oracle.Calls("fetch").size(), oracle.Calls("prepare").size(), driverUs, MicrosecondsPerAgent(elapsed));
}

}  // namespace
}  // namespace tarnwick::testing
