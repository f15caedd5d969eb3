#include "db/oracle.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "core/text.h"
#include "db/oci_api.h"
#include "db/oracle_connect.h"
#include "db/oracle_driver.h"

namespace tarnwick::db {
namespace {

using namespace oci;

bool Succeeded(sword status) { return status == kSuccess || status == kSuccessWithInfo; }

// The client's own error text ("ORA-12541: TNS:no listener"), unchanged but
// for the line break the client puts at its end.
std::string ClientError(const Api& api, void* handle, ub4 handleType, sword status) {
  if (status == kInvalidHandle) return "the Oracle client was given an invalid handle";
  if (handle) {
    OraText text[3072] = {};
    sb4 code = 0;
    if (api.OCIErrorGet(handle, 1, nullptr, &code, text, sizeof text - 1, handleType) == kSuccess) {
      // An error stack comes one message a line; the report line has room
      // for one line only.
      std::string message = OneLine(reinterpret_cast<const char*>(text));
      if (!message.empty()) return message;
    }
  }
  return "the Oracle client failed with status " + std::to_string(status);
}

// One logged-in session, shared by the database handle and the rows of its
// running statement, so whichever goes last ends it. It keeps each statement
// it has prepared for the rest of the run: the history statements run once
// per agent, and a prepare is a round trip of its own.
struct Session {
  const Api* api = nullptr;
  OCIEnv* env = nullptr;
  OCIError* err = nullptr;
  OCISvcCtx* svc = nullptr;
  bool statementOpen = false;
  std::map<std::string, OCIStmt*, std::less<>> statements;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    for (auto& [sql, stmt] : statements) api->OCIStmtRelease(stmt, err, nullptr, 0, kDefault);
    if (svc) api->OCILogoff(svc, err);
    if (err) api->OCIHandleFree(err, kHtypeError);
    if (env) api->OCIHandleFree(env, kHtypeEnv);
  }

  std::string Error(sword status) const { return ClientError(*api, err, kHtypeError, status); }
};

struct BoundParam {
  std::string text;
  std::int64_t number = 0;
  sb2 indicator = 0;
};

struct Column {
  std::string name;
  std::vector<char> buffer;
  sb2 indicator = 0;
  ub2 length = 0;
  ub2 code = 0;
};

// Room for a column's value as text. Numbers become at most a few dozen
// characters; text may grow up to four times when converted to UTF-8.
sb4 BufferSize(ub2 describedSize) {
  return static_cast<sb4>(std::clamp(static_cast<int>(describedSize) * 4, 256, 65535));
}

std::optional<std::int64_t> ParseWholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading '-' but no '+', spaces, fraction or exponent.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// One execution of a prepared statement. It owns the buffers that the client
// reads binds from and writes fetched values into; the statement handle
// belongs to the session.
class OracleRows final : public Rows {
 public:
  OracleRows(std::shared_ptr<Session> session, OCIStmt* stmt) : session_(std::move(session)), stmt_(stmt) {
    session_->statementOpen = true;
  }
  ~OracleRows() override { session_->statementOpen = false; }
  OracleRows(const OracleRows&) = delete;
  OracleRows& operator=(const OracleRows&) = delete;

  Result<void> Bind(std::span<const Param> params) {
    params_.resize(params.size());  // sized once: the client keeps the addresses
    for (std::size_t i = 0; i < params.size(); ++i) {
      BoundParam& bound = params_[i];
      const ub4 position = static_cast<ub4>(i + 1);
      void* value = nullptr;
      sb4 size = 0;
      ub2 type = 0;
      if (const auto* text = std::get_if<std::string>(&params[i])) {
        if (text->size() > static_cast<std::size_t>(std::numeric_limits<sb4>::max()))
          return Fail("parameter " + std::to_string(position) + " is too long for the Oracle client");
        bound.text = *text;
        value = bound.text.data();
        size = static_cast<sb4>(bound.text.size());
        type = kSqltChr;
      } else {
        bound.number = std::get<std::int64_t>(params[i]);
        value = &bound.number;
        size = sizeof bound.number;
        type = kSqltInt;
      }
      OCIBind* bind = nullptr;
      sword status = api().OCIBindByPos(stmt_, &bind, session_->err, position, value, size, type, &bound.indicator,
                                        nullptr, nullptr, 0, nullptr, kDefault);
      if (!Succeeded(status)) return Fail(session_->Error(status));
    }
    return {};
  }

  Result<void> Execute() {
    ub2 statementType = 0;
    sword status = api().OCIAttrGet(stmt_, kHtypeStmt, &statementType, nullptr, kAttrStmtType, session_->err);
    if (!Succeeded(status)) return Fail(session_->Error(status));
    const bool query = statementType == kStmtSelect;
    // A query executes without fetching (0 iterations); rows come with Next.
    status = api().OCIStmtExecute(session_->svc, stmt_, session_->err, query ? 0 : 1, 0, nullptr, nullptr, kDefault);
    if (!Succeeded(status)) return Fail(session_->Error(status));
    if (!query) {
      done_ = true;
      return {};
    }
    return DefineColumns();
  }

  Result<bool> Next() override {
    onRow_ = false;
    if (done_) return false;
    sword status = api().OCIStmtFetch2(stmt_, session_->err, 1, kFetchNext, 0, kDefault);
    if (status == kNoData) {
      done_ = true;
      return false;
    }
    // With info: a value did not fit; its column says so when it is read.
    if (!Succeeded(status)) {
      done_ = true;
      return Fail(session_->Error(status));
    }
    onRow_ = true;
    return true;
  }

  int ColumnCount() const override { return static_cast<int>(columns_.size()); }

  std::string ColumnName(int column) const override {
    return column >= 0 && column < ColumnCount() ? columns_[static_cast<std::size_t>(column)].name : std::string();
  }

  Result<std::optional<std::string>> Text(int column) override {
    if (column < 0 || column >= ColumnCount())
      return Fail("column " + std::to_string(column) + " does not exist; the statement has " +
                  std::to_string(ColumnCount()) + " columns");
    if (!onRow_) return Fail("there is no current row to read " + Describe(column) + " from");
    const Column& c = columns_[static_cast<std::size_t>(column)];
    if (c.indicator == kNullIndicator) return std::optional<std::string>();
    if (c.indicator != 0 || c.code == kTruncated)
      return Fail(Describe(column) + ": the value is longer than " + std::to_string(c.buffer.size()) + " bytes");
    if (c.code != 0) return Fail(Describe(column) + ": the Oracle client returned code " + std::to_string(c.code));
    return std::optional<std::string>(std::in_place, c.buffer.data(), c.length);
  }

  Result<std::optional<std::int64_t>> Int(int column) override {
    auto text = Text(column);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<std::int64_t>();
    auto value = ParseWholeNumber(**text);
    if (!value) {
      std::string shown = text->value().size() > 48 ? text->value().substr(0, 48) + "..." : text->value();
      return Fail(Describe(column) + ": \"" + shown + "\" is not a whole number within the signed 64-bit range");
    }
    return std::optional<std::int64_t>(*value);
  }

 private:
  const Api& api() const { return *session_->api; }

  // Numbered from 0, as callers number columns in their own messages.
  std::string Describe(int column) const {
    return "column " + std::to_string(column) + " (" + columns_[static_cast<std::size_t>(column)].name + ")";
  }

  Result<void> DefineColumns() {
    ub4 count = 0;
    sword status = api().OCIAttrGet(stmt_, kHtypeStmt, &count, nullptr, kAttrParamCount, session_->err);
    if (!Succeeded(status)) return Fail(session_->Error(status));
    columns_.resize(count);  // sized once: the client keeps the addresses
    for (ub4 position = 1; position <= count; ++position) {
      Column& c = columns_[position - 1];
      void* param = nullptr;
      status = api().OCIParamGet(stmt_, kHtypeStmt, session_->err, &param, position);
      if (!Succeeded(status)) return Fail(session_->Error(status));
      OraText* name = nullptr;
      ub4 nameLength = 0;
      ub2 size = 0;
      status = api().OCIAttrGet(param, kDtypeParam, &name, &nameLength, kAttrName, session_->err);
      if (Succeeded(status))
        status = api().OCIAttrGet(param, kDtypeParam, &size, nullptr, kAttrDataSize, session_->err);
      if (Succeeded(status) && name) c.name.assign(reinterpret_cast<const char*>(name), nameLength);
      api().OCIDescriptorFree(param, kDtypeParam);
      if (!Succeeded(status)) return Fail(session_->Error(status));
      // Every column is fetched as text; the client converts numbers, and
      // Int parses the text, so a fraction or a huge value cannot be cut short.
      c.buffer.resize(static_cast<std::size_t>(BufferSize(size)));
      OCIDefine* define = nullptr;
      status =
          api().OCIDefineByPos(stmt_, &define, session_->err, position, c.buffer.data(),
                               static_cast<sb4>(c.buffer.size()), kSqltChr, &c.indicator, &c.length, &c.code, kDefault);
      if (!Succeeded(status)) return Fail(session_->Error(status));
    }
    return {};
  }

  std::shared_ptr<Session> session_;
  OCIStmt* stmt_;
  std::vector<BoundParam> params_;
  std::vector<Column> columns_;
  bool done_ = false;
  bool onRow_ = false;
};

class OracleDatabase final : public Database {
 public:
  // The password is copied out of params and wiped there: from here on the
  // handle's copy is the only one, until the logon wipes it too.
  OracleDatabase(ConnectParams& params, std::string library)
      : params_{params.host, params.port, params.serviceName, params.user, {}},
        password_(params.password),
        library_(std::move(library)) {
    Wipe(params.password);
  }
  ~OracleDatabase() override { Wipe(password_); }
  OracleDatabase(const OracleDatabase&) = delete;
  OracleDatabase& operator=(const OracleDatabase&) = delete;

  Result<std::unique_ptr<Rows>> Query(std::string_view sql, std::span<const Param> params) override {
    if (!session_) {
      auto session = Connect();
      if (!session) return std::unexpected(session.error());
      session_ = std::move(*session);
    }
    if (session_->statementOpen) return Fail("the rows of the previous statement are still open");
    if (sql.size() > std::numeric_limits<ub4>::max()) return Fail("the statement is too long for the Oracle client");
    auto stmt = Prepared(sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto rows = std::make_unique<OracleRows>(session_, *stmt);
    if (auto bound = rows->Bind(params); !bound) return std::unexpected(bound.error());
    if (auto executed = rows->Execute(); !executed) return std::unexpected(executed.error());
    return rows;
  }

 private:
  // The session's statement for this text, prepared on first use.
  Result<OCIStmt*> Prepared(std::string_view sql) {
    if (auto it = session_->statements.find(sql); it != session_->statements.end()) return it->second;
    const Api& api = *session_->api;
    OCIStmt* stmt = nullptr;
    sword status =
        api.OCIStmtPrepare2(session_->svc, &stmt, session_->err, reinterpret_cast<const OraText*>(sql.data()),
                            static_cast<ub4>(sql.size()), nullptr, 0, kNativeSyntax, kDefault);
    if (!Succeeded(status)) return Fail(session_->Error(status));
    // Rows come a thousand to a round trip instead of one: the candidates
    // may number tens of thousands across a slow link.
    ub4 prefetch = kOraclePrefetchRows;
    status = api.OCIAttrSet(stmt, kHtypeStmt, &prefetch, sizeof prefetch, kAttrPrefetchRows, session_->err);
    if (!Succeeded(status)) {
      std::string text = session_->Error(status);
      api.OCIStmtRelease(stmt, session_->err, nullptr, 0, kDefault);
      return Fail(text);
    }
    session_->statements.emplace(std::string(sql), stmt);
    return stmt;
  }

  // Loads the client, sets up a UTF-8 environment and logs in. Nothing of a
  // failed attempt is kept.
  Result<std::shared_ptr<Session>> Connect() {
    auto api = LoadApi(library_);
    if (!api) return std::unexpected(api.error());
    auto target = OracleConnectString(params_);
    if (!target) return std::unexpected(target.error());
    auto session = std::make_shared<Session>();
    session->api = *api;
    const Api& oci = **api;
    // AL32UTF8 for both character sets, whatever NLS_LANG says: names and
    // statements pass as UTF-8 both ways.
    sword status = oci.OCIEnvNlsCreate(&session->env, kDefault, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                       kAl32Utf8, kAl32Utf8);
    if (!Succeeded(status))
      return Fail("cannot set up the Oracle client: " + ClientError(oci, session->env, kHtypeEnv, status));
    void* err = nullptr;
    status = oci.OCIHandleAlloc(session->env, &err, kHtypeError, 0, nullptr);
    if (!Succeeded(status))
      return Fail("cannot set up the Oracle client: " + ClientError(oci, session->env, kHtypeEnv, status));
    session->err = static_cast<OCIError*>(err);
    const auto text = [](const std::string& s) { return reinterpret_cast<const OraText*>(s.data()); };
    const auto length = [](const std::string& s) { return static_cast<ub4>(s.size()); };
    OCISvcCtx* svc = nullptr;
    status = oci.OCILogon2(session->env, session->err, &svc, text(params_.user), length(params_.user), text(password_),
                           length(password_), text(*target), length(*target), kDefault);
    // One logon is all the password is for; the client's own copies are out
    // of reach.
    Wipe(password_);
    // The client's text never holds the password; ours never adds it.
    if (!Succeeded(status)) return Fail(session->Error(status));
    session->svc = svc;
    // Every later round trip is bounded, so a statement that hangs on the
    // server fails the run instead of holding it forever.
    ub4 timeout = kOracleCallTimeoutMilliseconds;
    status = oci.OCIAttrSet(svc, kHtypeSvcCtx, &timeout, sizeof timeout, kAttrCallTimeout, session->err);
    if (!Succeeded(status))
      return Fail("cannot bound the wait for Oracle calls (Oracle Instant Client 19c or later is required): " +
                  session->Error(status));
    return session;
  }

  ConnectParams params_;  // without the password
  std::string password_;
  std::string library_;
  std::shared_ptr<Session> session_;
};

}  // namespace

Result<std::unique_ptr<Database>> OpenOracleDatabaseWith(ConnectParams&& params, std::string library) {
  return std::make_unique<OracleDatabase>(params, std::move(library));
}

Result<std::unique_ptr<Database>> OpenOracleDatabase(ConnectParams&& params) {
  return OpenOracleDatabaseWith(std::move(params), OracleClientLibraryName());
}

}  // namespace tarnwick::db
