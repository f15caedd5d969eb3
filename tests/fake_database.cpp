/*
 * Stands in for the Oracle connection in tests: a query is recorded, answered by a handler with a
 * table held in memory, and read back through the row interface. A counter shared between the
 * connection and its row sets exposes code that starts a statement while earlier rows are still
 * held. AgentSchema can serve as the source of answers, recognising the lookup's statements by
 * their exact text and working out results from its own lists.
 */
#include "fake_database.h"

#include <algorithm>
#include <charconv>

#include "agents/agent_lookup.h"

namespace tarnwick::testing {
namespace {

class FakeRows final : public db::Rows {
 public:
  // The counter is co-owned, so rows may outlive the database object. It drops only on
  // destruction: reading to the last row does not free the connection.
  FakeRows(Table table, std::shared_ptr<int> open) : table_(std::move(table)), open_(std::move(open)) { ++*open_; }
  ~FakeRows() override { --*open_; }

  Result<bool> Next() override {
    // Tested before the end of the table, so a value equal to the row count fails where the end
    // would be. With 2, two rows are delivered and the third call fails, as does each later one.
    if (table_.failAfterRows && next_ == *table_.failAfterRows) return Fail(table_.failText);
    if (next_ >= table_.rows.size()) return false;
    current_ = next_++;
    return true;
  }
  int ColumnCount() const override { return static_cast<int>(table_.columns.size()); }
  std::string ColumnName(int column) const override { return table_.columns.at(static_cast<size_t>(column)); }
  Result<std::optional<std::string>> Text(int column) override { return Value(column); }
  Result<std::optional<std::int64_t>> Int(int column) override {
    Cell cell = Value(column);
    if (!cell) return std::optional<std::int64_t>();
    std::int64_t value = 0;
    const char* begin = cell->data();
    const char* end = begin + cell->size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be a number: "12x" stops early, and an empty or too large value sets the
    // error code. NULL has already returned as an empty optional, not as 0.
    if (ec != std::errc() || ptr != end || cell->empty()) {
      // The Oracle driver's wording.
      return Fail("column " + std::to_string(column) + " (" + ColumnName(column) + "): \"" + *cell +
                  "\" is not a whole number within the signed 64-bit range");
    }
    return std::optional<std::int64_t>(value);
  }

 private:
  Cell Value(int column) const { return table_.rows.at(current_).at(static_cast<size_t>(column)); }
  Table table_;
  std::shared_ptr<int> open_;
  size_t next_ = 0, current_ = 0;
};

std::optional<std::int64_t> AsInt(const Cell& cell) {
  if (!cell) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

const std::string& TextParam(const RecordedQuery& query, size_t index) {
  return std::get<std::string>(query.params.at(index));
}
std::int64_t IntParam(const RecordedQuery& query, size_t index) {
  return std::get<std::int64_t>(query.params.at(index));
}

}  // namespace

FakeDatabase::FakeDatabase(Handler handler) : handler_(std::move(handler)) {}

Result<std::unique_ptr<db::Rows>> FakeDatabase::Query(std::string_view sql, std::span<const db::Param> params) {
  // Recorded before the overlap check, so refused queries are in the list too.
  queries_.push_back(RecordedQuery{std::string(sql), std::vector<db::Param>(params.begin(), params.end())});
  if (*openRows_ > 0) {
    ++overlaps_;
    return Fail("a statement's rows are still open on this connection");
  }
  Result<Table> table = handler_(queries_.back());
  if (!table) return std::unexpected(table.error());
  return std::make_unique<FakeRows>(std::move(*table), openRows_);
}

Result<Table> AgentSchema::Answer(const RecordedQuery& query) const {
  const std::string& sql = query.sql;
  if (sql == agents::kUnassignedAgentsSql) {
    Table table{{"INSTANCE_ID", "NAME", "ALIAS_NAME", "DELETED"}, {}, {}, {}};
    for (const Instance& i : instances) table.rows.push_back({i.id, i.name, i.alias, i.deleted});
    return table;
  }
  auto historyOf = [&](const std::string& name) {
    std::vector<HistoryRow> rows;
    for (const HistoryRow& row : history)
      if (row.name == name) rows.push_back(row);
    return rows;
  };
  // Compares as numbers, so "9" comes before "10"; a missing or unreadable revision sorts below
  // every number.
  auto byRev = [](const HistoryRow& a, const HistoryRow& b) { return AsInt(a.rev) < AsInt(b.rev); };
  auto firstOnly = [](Table table) {
    if (table.rows.size() > 1) table.rows.resize(1);
    return table;
  };
  if (sql == agents::kLastApplicationSql) {
    auto rows = historyOf(TextParam(query, 0));
    std::erase_if(rows, [](const HistoryRow& r) { return !r.applicationId; });
    // Arguments are swapped to put the highest revision first.
    std::stable_sort(rows.begin(), rows.end(), [&](auto& a, auto& b) { return byRev(b, a); });
    Table table{{"APPLICATION_ID", "REV"}, {}, {}, {}};
    for (const HistoryRow& r : rows) table.rows.push_back({r.applicationId, r.rev});
    return firstOnly(table);
  }
  if (sql == agents::kUnassignmentRevSql) {
    auto rows = historyOf(TextParam(query, 0));
    std::int64_t after = IntParam(query, 1);
    // Strictly later only: after 5, revisions 5, 9 and 7 give 7.
    std::erase_if(rows, [&](const HistoryRow& r) { return !AsInt(r.rev) || *AsInt(r.rev) <= after; });
    std::stable_sort(rows.begin(), rows.end(), byRev);
    Table table{{"REV"}, {}, {}, {}};
    for (const HistoryRow& r : rows) table.rows.push_back({r.rev});
    return firstOnly(table);
  }
  if (sql == agents::kRevisionTimeSql) {
    Table table{{"REV_TIMESTAMP"}, {}, {}, {}};
    for (const auto& [rev, stamp] : revinfo)
      if (rev == IntParam(query, 0)) table.rows.push_back({stamp});
    return table;
  }
  // A new statement in the lookup needs its own branch above, or it ends here.
  return Fail("ORA-00900: invalid SQL statement");
}

}  // namespace tarnwick::testing
