#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace tarnwick::db {

// A value bound to a positional parameter (":1", ":2", ...). Values are always
// bound, never spliced into the statement text.
using Param = std::variant<std::string, std::int64_t>;

// The rows of one running statement. Columns are numbered from 0.
class Rows {
 public:
  virtual ~Rows() = default;
  // Moves to the next row: true when there is one, false after the last.
  virtual Result<bool> Next() = 0;
  virtual int ColumnCount() const = 0;
  virtual std::string ColumnName(int column) const = 0;
  // The current row's value; nothing for NULL. Int fails when the value is not
  // a whole number within the signed 64-bit range, naming the column.
  virtual Result<std::optional<std::string>> Text(int column) = 0;
  virtual Result<std::optional<std::int64_t>> Int(int column) = 0;
};

// A handle on one database. It may connect lazily: problems with the
// connection target or the login surface at the first Query.
class Database {
 public:
  virtual ~Database() = default;
  // Runs one statement. The previous statement's rows must be gone first:
  // one connection serves one statement at a time.
  virtual Result<std::unique_ptr<Rows>> Query(std::string_view sql, std::span<const Param> params = {}) = 0;
};

struct ConnectParams {
  std::string host;
  std::int64_t port = 1521;
  std::string serviceName;
  std::string user;
  std::string password;
};

}  // namespace tarnwick::db
