#pragma once
// Read-only lookup of agent instances without an application and of their
// history, in the management server's database.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/database.h"

namespace tarnwick::agents {

struct AgentDB {
  std::string name;
  std::string aliasName;
  std::int64_t agentInstanceID = 0;
  bool isDeleted = false;
  // Filled by LookupAgentHistory.
  std::int64_t lastKnownApplicationID = 0;
  std::int64_t lastKnownApplicationIDRev = 0;
  std::int64_t revOfUnassignement = 0;
  std::int64_t timestampMsOfLastKnownApp = 0;
};

inline constexpr std::string_view kUnassignedAgentsSql =
    "SELECT INSTANCE_ID, NAME, ALIAS_NAME, DELETED FROM INSTANCE WHERE APPLICATION_ID IS NULL";
// ROWNUM is applied before ORDER BY, so the ordering sits in a subquery:
// the newest history row with an application, then the first revision
// after it (the one that took the application away).
inline constexpr std::string_view kLastApplicationSql =
    "SELECT APPLICATION_ID, REV FROM (SELECT APPLICATION_ID, REV FROM INSTANCE_HISTORY WHERE NAME = :1 AND "
    "APPLICATION_ID IS NOT NULL ORDER BY REV DESC) WHERE ROWNUM = 1";
inline constexpr std::string_view kUnassignmentRevSql =
    "SELECT REV FROM (SELECT REV FROM INSTANCE_HISTORY WHERE NAME = :1 AND REV > :2 ORDER BY REV) WHERE ROWNUM = 1";
inline constexpr std::string_view kRevisionTimeSql = "SELECT REV_TIMESTAMP FROM REVINFO WHERE REV_ID = :1";

enum class LookupFault {
  Query,  // the statement could not run, or reading its rows broke off
  Row,    // a row did not fit its record (NULL, or not a whole number)
};
using LookupFailure = Failure<LookupFault>;

// Every instance without an application, in the database's order. All rows
// are read, and the result set closed, before this returns.
std::expected<std::vector<AgentDB>, LookupFailure> GetUnassignedAndDeletedAgents(db::Database& database);

enum class History {
  Found,    // the four history fields are filled
  Missing,  // a statement found no row: the agent cannot be restored
};

// Fills the history fields, stopping at the first statement that finds no
// row or fails; the fields of later statements stay untouched.
std::expected<History, LookupFailure> LookupAgentHistory(db::Database& database, AgentDB& agent);

// Whether the agent lost its application less than hours × 3600 s before
// now. The instant is the revision's time truncated to whole seconds; the
// comparison is exact for every hours value.
bool WasUnassignedWithinHours(const AgentDB& agent, std::int64_t hours,
                              std::chrono::sys_time<std::chrono::nanoseconds> now);

}  // namespace tarnwick::agents
