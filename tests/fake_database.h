#pragma once
// An in-process stand-in for the database seam. It answers statements from
// tables the test supplies, records every statement with its bound values,
// and refuses a statement while another one's rows are still open, as a
// single connection would.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace tarnwick::testing {

// A value as the database would hand it over: numbers as their text,
// nothing for NULL.
using Cell = std::optional<std::string>;

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
  // When set, reading past this many rows fails with failText.
  std::optional<size_t> failAfterRows;
  std::string failText;
};

struct RecordedQuery {
  std::string sql;
  std::vector<db::Param> params;
};

class FakeDatabase final : public db::Database {
 public:
  using Handler = std::function<Result<Table>(const RecordedQuery&)>;
  explicit FakeDatabase(Handler handler);

  Result<std::unique_ptr<db::Rows>> Query(std::string_view sql, std::span<const db::Param> params) override;

  const std::vector<RecordedQuery>& Queries() const { return queries_; }
  // Statements started while an earlier statement's rows were still open.
  int Overlaps() const { return overlaps_; }

 private:
  Handler handler_;
  std::vector<RecordedQuery> queries_;
  std::shared_ptr<int> openRows_ = std::make_shared<int>(0);
  int overlaps_ = 0;
};

// The three tables that the agent lookup reads, answered with Oracle's
// meaning of the statements: an agent's history rows are kept in the
// order given, which is the order in which a plain scan yields them.
struct AgentSchema {
  struct Instance {
    Cell id, name, alias, deleted;
  };
  struct HistoryRow {
    std::string name;
    Cell applicationId;  // NULL while the instance had no application
    Cell rev;
  };
  std::vector<Instance> instances;
  std::vector<HistoryRow> history;
  std::vector<std::pair<std::int64_t, Cell>> revinfo;  // REV_ID, REV_TIMESTAMP

  // Answers the four statements that the lookup sends; anything else fails.
  Result<Table> Answer(const RecordedQuery& query) const;
};

}  // namespace tarnwick::testing
