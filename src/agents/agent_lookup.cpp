#include "agents/agent_lookup.h"

#include <memory>
#include <optional>
#include <utility>

namespace tarnwick::agents {
namespace {

// __extension__ keeps pedantic builds from warning about the non-standard __int128.
__extension__ typedef __int128 Wide;

std::string ColumnLabel(const db::Rows& rows, int column) {
  return "column " + std::to_string(column) + " (" + rows.ColumnName(column) + ")";
}

// There are two layers to unwrap: the outer one holds a read error, the inner one is empty for SQL
// NULL. Both end as an error here.
Result<std::int64_t> RequireInt(db::Rows& rows, int column) {
  Result<std::optional<std::int64_t>> value = rows.Int(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return Fail(ColumnLabel(rows, column) + ": NULL where a whole number is required");
  return **value;
}

Result<std::string> RequireText(db::Rows& rows, int column) {
  Result<std::optional<std::string>> value = rows.Text(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return Fail(ColumnLabel(rows, column) + ": NULL where text is required");
  return std::move(**value);
}

std::unexpected<LookupFailure> Failed(LookupFault kind, Error error) {
  return std::unexpected(LookupFailure{std::move(error), kind});
}

// The whole numbers of the first row, or nothing when there is no row. The
// result set is gone when this returns, ready for the next statement. A
// value that cannot be read is the row's fault, whatever its words.
std::expected<std::optional<std::vector<std::int64_t>>, LookupFailure> FirstRowInts(db::Database& database,
                                                                                    std::string_view sql,
                                                                                    std::span<const db::Param> params,
                                                                                    int columns) {
  Result<std::unique_ptr<db::Rows>> rows = database.Query(sql, params);
  if (!rows) return Failed(LookupFault::Query, rows.error());
  Result<bool> more = (*rows)->Next();
  if (!more) return Failed(LookupFault::Query, more.error());
  if (!*more) return std::nullopt;
  std::vector<std::int64_t> values;
  for (int column = 0; column < columns; ++column) {
    Result<std::int64_t> value = RequireInt(**rows, column);
    if (!value) return Failed(LookupFault::Row, value.error());
    values.push_back(*value);
  }
  return values;
}

// The indexes follow the column order of kUnassignedAgentsSql, so the two must change together.
// The history fields keep their zeros.
Result<AgentDB> ReadCandidate(db::Rows& rows) {
  AgentDB agent;
  Result<std::int64_t> id = RequireInt(rows, 0);
  if (!id) return std::unexpected(id.error());
  Result<std::string> name = RequireText(rows, 1);
  if (!name) return std::unexpected(name.error());
  Result<std::string> alias = RequireText(rows, 2);
  if (!alias) return std::unexpected(alias.error());
  Result<std::int64_t> deleted = RequireInt(rows, 3);
  if (!deleted) return std::unexpected(deleted.error());
  agent.agentInstanceID = *id;
  agent.name = std::move(*name);
  agent.aliasName = std::move(*alias);
  // Only 1 counts as deleted; 0, 2 and -1 all read as not deleted.
  agent.isDeleted = *deleted == 1;
  return agent;
}

}  // namespace

std::expected<std::vector<AgentDB>, LookupFailure> GetUnassignedAndDeletedAgents(db::Database& database) {
  Result<std::unique_ptr<db::Rows>> rows = database.Query(kUnassignedAgentsSql);
  if (!rows) return Failed(LookupFault::Query, rows.error());
  std::vector<AgentDB> agents;
  for (;;) {
    // A read that breaks off part-way fails the whole call: a shortened
    // list would quietly leave agents out.
    Result<bool> more = (*rows)->Next();
    if (!more) return Failed(LookupFault::Query, more.error());
    if (!*more) break;
    Result<AgentDB> agent = ReadCandidate(**rows);
    if (!agent) return Failed(LookupFault::Row, agent.error());
    agents.push_back(std::move(*agent));
  }
  return agents;
}

std::expected<History, LookupFailure> LookupAgentHistory(db::Database& database, AgentDB& agent) {
  const db::Param byName[] = {agent.name};
  auto last = FirstRowInts(database, kLastApplicationSql, byName, 2);
  if (!last) return std::unexpected(std::move(last.error()));
  if (!*last) return History::Missing;
  agent.lastKnownApplicationID = (**last)[0];
  agent.lastKnownApplicationIDRev = (**last)[1];

  const db::Param byNameAndRev[] = {agent.name, agent.lastKnownApplicationIDRev};
  auto unassigned = FirstRowInts(database, kUnassignmentRevSql, byNameAndRev, 1);
  if (!unassigned) return std::unexpected(std::move(unassigned.error()));
  if (!*unassigned) return History::Missing;
  agent.revOfUnassignement = (**unassigned)[0];

  const db::Param byRev[] = {agent.revOfUnassignement};
  auto time = FirstRowInts(database, kRevisionTimeSql, byRev, 1);
  if (!time) return std::unexpected(std::move(time.error()));
  if (!*time) return History::Missing;
  agent.timestampMsOfLastKnownApp = (**time)[0];
  return History::Found;
}

bool WasUnassignedWithinHours(const AgentDB& agent, std::int64_t hours,
                              std::chrono::sys_time<std::chrono::nanoseconds> now) {
  // 128-bit arithmetic: seconds × 10^9 and hours × 3.6 × 10^12 both leave
  // the 64-bit range for extreme values, and the answer must stay exact.
  const Wide instantNs = Wide{agent.timestampMsOfLastKnownApp / 1000} * 1'000'000'000;
  // Negative when the instant lies after now, which puts a future instant inside a window of 0
  // hours.
  const Wide elapsedNs = Wide{now.time_since_epoch().count()} - instantNs;
  // hours is widened before the multiplication: 3,000,000 hours make 1.08 × 10^19 ns, beyond the
  // signed 64-bit limit of about 9.22 × 10^18.
  const Wide windowNs = Wide{hours} * 3'600'000'000'000;
  // The comparison is strict, so exactly one hour ago is outside a 1-hour window.
  return elapsedNs < windowNs;
}

}  // namespace tarnwick::agents
