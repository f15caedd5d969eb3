// A stand-in for Oracle's client library, built as libclntsh.so for tests. It
// exports the OCI functions the driver uses and answers statements from a
// SQLite database, so the real driver code runs without an Oracle server.
//
// Set up through the environment, read at each call:
//   TARNWICK_FAKE_OCI_DB            SQLite file the "server" serves; unset: no listener
//   TARNWICK_FAKE_OCI_LOG           file to append a record of every call to
//   TARNWICK_FAKE_OCI_LOGON_ERROR   logon fails with this text ("ORA-01017: ...")
//   TARNWICK_FAKE_OCI_EXECUTE_ERROR execute fails with this text ...
//   TARNWICK_FAKE_OCI_EXECUTE_ERROR_ON  ... for statements containing this text only
//   TARNWICK_FAKE_OCI_HANG_ON       a statement containing this text never ends on the
//                                   "server": with a call timeout set, execute fails at
//                                   once with ORA-03156 as the real client would after
//                                   the timeout; without one it blocks for good
//
// Round trips are counted as the real client makes them: execute brings the
// first prefetch batch (one row unless OCI_ATTR_PREFETCH_ROWS says more), and
// a fetch goes back to the server only when the rows fetched ahead are used
// up; each such fetch is recorded as "fetch trip".
//
// Oracle SQL is passed to SQLite with two rewrites: ":N" placeholders become
// "?N", and the condition ROWNUM = 1 (or '1') becomes 1 = 1: the caller reads
// the first row only, though which row comes first may differ from Oracle's.
// Built with TARNWICK_FAKE_OCI_WITHOUT_FETCH, OCIStmtFetch2 is left out.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "db/oci_api.h"

using namespace tarnwick::db::oci;

namespace {

enum class Kind { Env, Error, Svc, Stmt, Bind, Define, Param };

// Common base of whatever the library hands out. The virtual destructor lets OCIHandleFree and
// Stmt::owned delete an object through a Handle pointer.
struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  virtual ~Handle() = default;
  Kind kind;
};

struct Env : Handle {
  Env() : Handle(Kind::Env) {}
};

// Keeps the latest failure only: Raise overwrites it and a successful call does not clear it, so
// the text is meaningful just after a call that reported an error.
struct Err : Handle {
  Err() : Handle(Kind::Error) {}
  std::string message;
  sb4 code = 0;
};

// One connection, owning its SQLite database. SQLite refuses to close a database that still has
// unfinalized statements, so statements have to be released before logoff.
struct Svc : Handle {
  Svc() : Handle(Kind::Svc) {}
  ~Svc() override { sqlite3_close(db); }
  sqlite3* db = nullptr;
  ub4 callTimeoutMs = 0;
};

// Points into the caller's memory and copies nothing, so value and indicator must stay valid until
// execute has read them.
struct BindSlot {
  void* value;
  sb4 size;
  ub2 type;
  sb2* indicator;
};

// The caller's output buffers for one column, written anew by each successful fetch. Fetch writes
// through indicator, length and code without testing them, so a define has to supply all three.
struct DefineSlot {
  void* value;
  sb4 size;
  sb2* indicator;
  ub2* length;
  ub2* code;
};

struct Stmt : Handle {
  Stmt() : Handle(Kind::Stmt) {}
  ~Stmt() override { sqlite3_finalize(query); }
  std::string sql;
  sqlite3_stmt* query = nullptr;
  ub4 prefetchRows = 1;
  std::uint64_t fetched = 0;  // rows handed to the caller since execute
  std::uint64_t ahead = 0;    // rows the client holds or has held since execute
  std::map<ub4, BindSlot> binds;
  std::map<ub4, DefineSlot> defines;
  // Binding or defining a position again adds a handle and keeps the old one, so handles given out
  // earlier stay valid until the statement is released.
  std::vector<std::unique_ptr<Handle>> owned;  // bind and define handles
};

struct Param : Handle {
  Param() : Handle(Kind::Param) {}
  std::string name;
  ub2 type = 0;
  ub2 size = 0;
};

// Turns an opaque pointer back into its object, or gives nullptr when it is null or of another
// kind. The cast is right only because each exported function converts to Handle* before handing a
// pointer out; skipping that step for a new type would break the lookup.
template <class T>
T* As(const void* p, Kind kind) {
  auto* h = static_cast<Handle*>(const_cast<void*>(p));
  return h && h->kind == kind ? static_cast<T*>(h) : nullptr;
}

// A variable set to the empty string counts as unset.
const char* Setting(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Keeps each record on one line of the log, so a statement written over several lines still gives
// a single "prepare" line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Opens and closes the file for each record, so what was logged is already written out if the
// process is later killed while a statement hangs. Does nothing when no log is configured or the
// file can't be opened.
void Record(const std::string& line) {
  const char* path = Setting("TARNWICK_FAKE_OCI_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((Escaped(line) + "\n").c_str(), f);
    std::fclose(f);
  }
}

// Stores the failure for OCIErrorGet and returns kError, so callers can return its result
// directly. The code is read from the text: "ORA-01017: ..." skips four characters and gives 1017,
// while a text that starts with neither the prefix nor a number gives 0.
sword Raise(Err* err, const std::string& text) {
  if (err) {
    err->message = text + "\n";  // the real client ends its texts with a line break
    err->code = std::atoi(text.c_str() + (text.rfind("ORA-", 0) == 0 ? 4 : 0));
  }
  return kError;
}

// Relies on OCIBindByPos having let through only sizes 4 and 8. Copying the bytes avoids any
// demand on the buffer's alignment, and a 4-byte value keeps its sign when widened.
std::int64_t BoundInt(const BindSlot& slot) {
  if (slot.size == 8) {
    std::int64_t v;
    std::memcpy(&v, slot.value, 8);
    return v;
  }
  std::int32_t v;
  std::memcpy(&v, slot.value, 4);
  return v;
}

// Decides whether execute leaves rows to fetch. Leading blanks and opening parentheses are
// skipped, so "(SELECT ..." counts; keywords are matched in all upper or all lower case.
bool IsQuery(const std::string& sql) {
  std::size_t i = sql.find_first_not_of(" \t\r\n(");
  auto starts = [&](const char* word) { return sql.compare(i, std::strlen(word), word) == 0; };
  // The npos test has to come first, because compare throws when its start lies beyond the end of
  // the text.
  return i != std::string::npos && (starts("SELECT") || starts("select") || starts("WITH") || starts("with"));
}

// Rewrites a colon only outside quotes and before a digit: "a = :1 AND t = '10:30'" becomes "a =
// ?1 AND t = '10:30'". A doubled quote inside a literal flips the flag twice and so leaves it as
// it was.
std::string ToSqlite(const std::string& sql) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == ':' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) c = '?';
    out += c;
  }
  // Each pass searches from the start again; this ends because the replacement contains no ROWNUM.
  for (std::string rownum : {"ROWNUM = '1'", "ROWNUM = 1"})
    for (std::size_t at; (at = out.find(rownum)) != std::string::npos;) out.replace(at, rownum.size(), "1 = 1");
  return out;
}

std::string SqliteError(sqlite3* db) {
  std::string text = sqlite3_errmsg(db);
  if (text.rfind("no such table", 0) == 0) return "ORA-00942: table or view does not exist";
  // 16 is the length of the prefix, so "no such column: FOO" names "FOO" in the Oracle text.
  if (text.rfind("no such column: ", 0) == 0) return "ORA-00904: \"" + text.substr(16) + "\": invalid identifier";
  return "ORA-00900: invalid SQL statement (" + text + ")";
}

// A value as Oracle's client renders it for a character define: whole
// numbers in full, fractions without a leading zero (".5").
[[maybe_unused]] std::string Render(sqlite3_stmt* q, int column) {
  switch (sqlite3_column_type(q, column)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(q, column));
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(q, column);
      char text[64];
      // A whole number stored as a float prints without a fraction or exponent: 3.0 gives "3". The
      // limit keeps the digits well within the 64 characters of the buffer.
      if (v == std::floor(v) && std::fabs(v) < 1e36) {
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
      }
      std::snprintf(text, sizeof text, "%.15G", v);
      std::string s = text;
      // 0.5 is printed as "0.5" and becomes ".5"; for -0.5 the zero after the sign goes, giving
      // "-.5".
      if (s.rfind("0.", 0) == 0) s.erase(0, 1);
      if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
      return s;
    }
    // The fetch deals with NULL before it calls Render, so there is a text to read here. Taking
    // the byte count from SQLite keeps any zero bytes within the value.
    default:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(q, column)));
  }
}

// Works from the type declared in the table. An expression such as COUNT(*) has none and is
// described as character data of size 4000, whereas a column declared VARCHAR2(30) gets size 30.
void Describe(sqlite3_stmt* q, int column, Param& p) {
  p.name = sqlite3_column_name(q, column);
  const char* declared = sqlite3_column_decltype(q, column);
  std::string type = declared ? declared : "";
  if (type.rfind("NUMBER", 0) == 0 || type.rfind("INT", 0) == 0) {
    p.type = kSqltNum;
    p.size = 22;
  } else if (type == "DATE") {
    p.type = kSqltDat;
    p.size = 7;
  } else {
    p.type = kSqltChr;
    std::size_t open = type.find('(');
    p.size = open == std::string::npos ? 4000 : static_cast<ub2>(std::atoi(type.c_str() + open + 1));
  }
}

}  // namespace

extern "C" {

sword OCIEnvNlsCreate(OCIEnv** envhpp, ub4 mode, void*, void* (*)(void*, std::size_t),
                      void* (*)(void*, void*, std::size_t), void (*)(void*, void*), std::size_t, void**, ub2 charset,
                      ub2 ncharset) {
  Record("env mode=" + std::to_string(mode) + " charset=" + std::to_string(charset) +
         " ncharset=" + std::to_string(ncharset));
  *envhpp = reinterpret_cast<OCIEnv*>(static_cast<Handle*>(new Env));
  return kSuccess;
}

sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, std::size_t, void**) {
  // Error handles are the one type allocated here; environments, connections and statements come
  // from OCIEnvNlsCreate, OCILogon2 and OCIStmtPrepare2.
  if (!As<Env>(parenth, Kind::Env) || type != kHtypeError) return kInvalidHandle;
  *hndlpp = static_cast<Handle*>(new Err);
  return kSuccess;
}

// The type passed must match the handle's real kind, otherwise nothing is freed. Connections and
// statements end through OCILogoff and OCIStmtRelease instead.
sword OCIHandleFree(void* hndlp, ub4 type) {
  Handle* h = nullptr;
  if (type == kHtypeEnv) h = As<Env>(hndlp, Kind::Env);
  if (type == kHtypeError) h = As<Err>(hndlp, Kind::Error);
  if (!h) return kInvalidHandle;
  delete h;
  return kSuccess;
}

sword OCIErrorGet(void* hndlp, ub4 recordno, OraText*, sb4* errcodep, OraText* bufp, ub4 bufsiz, ub4 type) {
  Err* err = type == kHtypeError ? As<Err>(hndlp, Kind::Error) : nullptr;
  if (!err) return type == kHtypeEnv ? kNoData : kInvalidHandle;
  // There is one record per failure, so a caller that loops over record numbers stops at the
  // second. Ruling out an empty buffer here also keeps bufsiz - 1 from wrapping around.
  if (recordno != 1 || err->message.empty() || bufsiz == 0) return kNoData;
  // Leaves room for the terminating zero: a buffer of 10 receives at most 9 bytes of text.
  std::size_t n = std::min<std::size_t>(err->message.size(), bufsiz - 1);
  std::memcpy(bufp, err->message.data(), n);
  bufp[n] = 0;
  *errcodep = err->code;
  return kSuccess;
}

sword OCILogon2(OCIEnv* envhp, OCIError* errhp, OCISvcCtx** svchp, const OraText* username, ub4 uname_len,
                const OraText* password, ub4 passwd_len, const OraText* dbname, ub4 dbname_len, ub4) {
  Err* err = As<Err>(errhp, Kind::Error);
  if (!As<Env>(envhp, Kind::Env) || !err) return kInvalidHandle;
  auto str = [](const OraText* p, ub4 n) { return std::string(reinterpret_cast<const char*>(p), n); };
  // Recorded before anything can fail, so refused logons show in the log as well. The strings are
  // taken by length and need no terminating zero.
  Record("logon user=" + str(username, uname_len) + " password=" + str(password, passwd_len) +
         " db=" + str(dbname, dbname_len));
  if (const char* text = Setting("TARNWICK_FAKE_OCI_LOGON_ERROR")) return Raise(err, text);
  const char* path = Setting("TARNWICK_FAKE_OCI_DB");
  if (!path) return Raise(err, "ORA-12541: TNS:no listener");
  auto svc = std::make_unique<Svc>();
  // Read-only mode makes a missing file an error instead of creating it. SQLite usually hands back
  // a connection even when opening fails; the unique_ptr closes it on that path.
  if (sqlite3_open_v2(path, &svc->db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return Raise(err, "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor");
  *svchp = reinterpret_cast<OCISvcCtx*>(static_cast<Handle*>(svc.release()));
  return kSuccess;
}

sword OCILogoff(OCISvcCtx* svchp, OCIError*) {
  Svc* svc = As<Svc>(svchp, Kind::Svc);
  if (!svc) return kInvalidHandle;
  Record("logoff");
  delete svc;
  return kSuccess;
}

sword OCIStmtPrepare2(OCISvcCtx* svchp, OCIStmt** stmthp, OCIError* errhp, const OraText* stmttext, ub4 stmt_len,
                      const OraText*, ub4, ub4 language, ub4) {
  if (!As<Svc>(svchp, Kind::Svc) || !As<Err>(errhp, Kind::Error) || language != kNativeSyntax) return kInvalidHandle;
  auto stmt = std::make_unique<Stmt>();
  // Only copies the text, which the caller may then discard. SQLite first sees it at execute, so a
  // faulty statement is prepared without complaint and fails there.
  stmt->sql.assign(reinterpret_cast<const char*>(stmttext), stmt_len);
  Record("prepare " + stmt->sql);
  *stmthp = reinterpret_cast<OCIStmt*>(static_cast<Handle*>(stmt.release()));
  return kSuccess;
}

sword OCIStmtRelease(OCIStmt* stmthp, OCIError*, const OraText*, ub4, ub4) {
  Stmt* stmt = As<Stmt>(stmthp, Kind::Stmt);
  if (!stmt) return kInvalidHandle;
  Record("release");
  // The destructor finalizes the SQLite statement and frees its bind and define handles, so the
  // caller must not use those afterwards.
  delete stmt;
  return kSuccess;
}

sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz, ub2 dty,
                   void* indp, ub2*, ub2*, ub4, ub4*, ub4) {
  Stmt* stmt = As<Stmt>(stmtp, Kind::Stmt);
  Err* err = As<Err>(errhp, Kind::Error);
  if (!stmt || !err) return kInvalidHandle;
  if (dty != kSqltChr && !(dty == kSqltInt && (value_sz == 4 || value_sz == 8)))
    return Raise(err, "ORA-03115: unsupported network datatype or representation");
  // Binding a position again replaces its slot, so the next execute reads the new buffer.
  stmt->binds[position] = BindSlot{valuep, value_sz, dty, static_cast<sb2*>(indp)};
  stmt->owned.push_back(std::make_unique<Handle>(Kind::Bind));
  *bindpp = reinterpret_cast<OCIBind*>(stmt->owned.back().get());
  return kSuccess;
}

sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4, const OCISnapshot*,
                     OCISnapshot*, ub4) {
  Svc* svc = As<Svc>(svchp, Kind::Svc);
  Stmt* stmt = As<Stmt>(stmtp, Kind::Stmt);
  Err* err = As<Err>(errhp, Kind::Error);
  if (!svc || !stmt || !err) return kInvalidHandle;
  // Bound values are read now, as the real client reads them at execute.
  for (const auto& [position, slot] : stmt->binds) {
    std::string shown;
    // The indicator decides first, so the value buffer of a null bind is not read.
    if (slot.indicator && *slot.indicator == kNullIndicator) {
      shown = "null";
    } else if (slot.type == kSqltInt) {
      shown = "int " + std::to_string(BoundInt(slot));
    } else {
      shown = "text '" + std::string(static_cast<const char*>(slot.value), static_cast<std::size_t>(slot.size)) + "'";
    }
    Record("bind " + std::to_string(position) + " " + shown);
  }
  Record("execute iters=" + std::to_string(iters));
  // Tested after the binds and the execute are logged, so the log shows which statement hung even
  // when the call never returns.
  if (const char* hang = Setting("TARNWICK_FAKE_OCI_HANG_ON"); hang && stmt->sql.find(hang) != std::string::npos) {
    if (svc->callTimeoutMs == 0) {
      // pause returns after a signal handler has run, hence the loop around it.
      for (;;) pause();
    }
    return Raise(err, "ORA-03156: OCI call timed out");
  }
  const char* failure = Setting("TARNWICK_FAKE_OCI_EXECUTE_ERROR");
  const char* failOn = Setting("TARNWICK_FAKE_OCI_EXECUTE_ERROR_ON");
  if (failure && (!failOn || stmt->sql.find(failOn) != std::string::npos)) return Raise(err, failure);
  // Drops the cursor of an earlier execute and starts the counts over, so a prepared statement can
  // run again with new values. Finalizing a null statement does nothing.
  sqlite3_finalize(stmt->query);
  stmt->query = nullptr;
  stmt->fetched = 0;
  // Execute already brings the first batch: with a prefetch of 100, the first 100 fetches need no
  // trip and the next one does.
  stmt->ahead = IsQuery(stmt->sql) ? stmt->prefetchRows : 0;
  if (sqlite3_prepare_v2(svc->db, ToSqlite(stmt->sql).c_str(), -1, &stmt->query, nullptr) != SQLITE_OK)
    return Raise(err, SqliteError(svc->db));
  for (const auto& [position, slot] : stmt->binds) {
    int at = static_cast<int>(position);
    // Oracle reads an empty string as NULL.
    if ((slot.indicator && *slot.indicator == kNullIndicator) || (slot.type == kSqltChr && slot.size == 0)) {
      sqlite3_bind_null(stmt->query, at);
    } else if (slot.type == kSqltInt) {
      sqlite3_bind_int64(stmt->query, at, BoundInt(slot));
    } else {
      // SQLITE_TRANSIENT makes SQLite take its own copy, as the rows are stepped in later calls
      // when the caller's buffer may have changed.
      sqlite3_bind_text(stmt->query, at, static_cast<const char*>(slot.value), slot.size, SQLITE_TRANSIENT);
    }
  }
  // Nothing will fetch from a statement that is not a query, so it is stepped here. A query stays
  // before its first row, and each fetch advances it by one.
  if (!IsQuery(stmt->sql)) {
    while (sqlite3_step(stmt->query) == SQLITE_ROW) {
    }
  }
  return kSuccess;
}

sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype, OCIError* errhp) {
  Err* err = As<Err>(errhp, Kind::Error);
  // Both supported attributes are ub4 values, so any other size is refused before the value is
  // read through that type.
  if (!err || size != sizeof(ub4)) return kInvalidHandle;
  const ub4 value = *static_cast<const ub4*>(attributep);
  if (trghndltyp == kHtypeSvcCtx && attrtype == kAttrCallTimeout) {
    Svc* svc = As<Svc>(trgthndlp, Kind::Svc);
    if (!svc) return kInvalidHandle;
    svc->callTimeoutMs = value;
    Record("attr call_timeout=" + std::to_string(value));
    return kSuccess;
  }
  if (trghndltyp == kHtypeStmt && attrtype == kAttrPrefetchRows) {
    Stmt* stmt = As<Stmt>(trgthndlp, Kind::Stmt);
    if (!stmt) return kInvalidHandle;
    stmt->prefetchRows = value;
    Record("attr prefetch_rows=" + std::to_string(value));
    return kSuccess;
  }
  return Raise(err, "ORA-24315: illegal attribute type");
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype, OCIError* errhp) {
  Err* err = As<Err>(errhp, Kind::Error);
  if (trghndltyp == kHtypeStmt) {
    Stmt* stmt = As<Stmt>(trgthndlp, Kind::Stmt);
    if (!stmt) return kInvalidHandle;
    if (attrtype == kAttrStmtType) {
      *static_cast<ub2*>(attributep) = IsQuery(stmt->sql) ? kStmtSelect : ub2{2};
      return kSuccess;
    }
    // The column count exists only once execute has compiled the statement; asked earlier, this
    // falls through to the error at the end.
    if (attrtype == kAttrParamCount && stmt->query) {
      *static_cast<ub4*>(attributep) = static_cast<ub4>(sqlite3_column_count(stmt->query));
      return kSuccess;
    }
  } else if (trghndltyp == kDtypeParam) {
    Param* p = As<Param>(trgthndlp, Kind::Param);
    if (!p) return kInvalidHandle;
    // The name returned points into the descriptor itself and is valid until OCIDescriptorFree, so
    // a caller that needs it longer has to copy it.
    if (attrtype == kAttrName) {
      *static_cast<const OraText**>(attributep) = reinterpret_cast<const OraText*>(p->name.c_str());
      *sizep = static_cast<ub4>(p->name.size());
      return kSuccess;
    }
    if (attrtype == kAttrDataType || attrtype == kAttrDataSize) {
      *static_cast<ub2*>(attributep) = attrtype == kAttrDataType ? p->type : p->size;
      return kSuccess;
    }
  }
  return Raise(err, "ORA-24315: illegal attribute type");
}

sword OCIParamGet(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos) {
  Stmt* stmt = htype == kHtypeStmt ? As<Stmt>(hndlp, Kind::Stmt) : nullptr;
  Err* err = As<Err>(errhp, Kind::Error);
  if (!stmt || !err) return kInvalidHandle;
  // Positions count from 1 and SQLite's columns from 0, so position 1 describes column 0. The
  // statement must have been executed first.
  if (!stmt->query || pos < 1 || pos > static_cast<ub4>(sqlite3_column_count(stmt->query)))
    return Raise(err, "ORA-24334: no descriptor for this position");
  // Each call makes a new descriptor that the caller frees with OCIDescriptorFree. It holds copies
  // of the name and type, so it does not depend on the statement afterwards.
  auto* p = new Param;
  Describe(stmt->query, static_cast<int>(pos - 1), *p);
  *parmdpp = static_cast<Handle*>(p);
  return kSuccess;
}

sword OCIDescriptorFree(void* descp, ub4 type) {
  Param* p = type == kDtypeParam ? As<Param>(descp, Kind::Param) : nullptr;
  if (!p) return kInvalidHandle;
  delete p;
  return kSuccess;
}

sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnpp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz,
                     ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4) {
  Stmt* stmt = As<Stmt>(stmtp, Kind::Stmt);
  Err* err = As<Err>(errhp, Kind::Error);
  if (!stmt || !err) return kInvalidHandle;
  // Columns of every type are fetched as text, the form Render produces, so other output types are
  // refused here.
  if (dty != kSqltChr) return Raise(err, "ORA-03115: unsupported network datatype or representation");
  stmt->defines[position] = DefineSlot{valuep, value_sz, static_cast<sb2*>(indp), rlenp, rcodep};
  stmt->owned.push_back(std::make_unique<Handle>(Kind::Define));
  *defnpp = reinterpret_cast<OCIDefine*>(stmt->owned.back().get());
  return kSuccess;
}

#ifndef TARNWICK_FAKE_OCI_WITHOUT_FETCH
sword OCIStmtFetch2(OCIStmt* stmthp, OCIError* errhp, ub4 nrows, ub2 orientation, sb4, ub4) {
  Stmt* stmt = As<Stmt>(stmthp, Kind::Stmt);
  Err* err = As<Err>(errhp, Kind::Error);
  if (!stmt || !err) return kInvalidHandle;
  if (!stmt->query || nrows != 1 || orientation != kFetchNext)
    return Raise(err, "ORA-24338: statement handle not executed");
  // Both counts run on from execute. With a prefetch of 2, fetches one and two are served from the
  // first batch; the third finds 2 == 2, records a trip and raises ahead to 4. The max covers a
  // prefetch of 0, where each fetch is its own trip.
  if (stmt->fetched == stmt->ahead) {
    stmt->ahead += std::max<std::uint64_t>(stmt->prefetchRows, nrows);
    Record("fetch trip");
  }
  // Counted before the step, so the call that finds the end counts too: two rows with a prefetch
  // of 2 still cost a trip to learn there is no third.
  ++stmt->fetched;
  int step = sqlite3_step(stmt->query);
  if (step == SQLITE_DONE) return kNoData;
  if (step != SQLITE_ROW) return Raise(err, SqliteError(sqlite3_db_handle(stmt->query)));
  bool truncated = false;
  for (auto& [position, slot] : stmt->defines) {
    int column = static_cast<int>(position) - 1;
    // For NULL only the indicator, length and code are set; the value buffer keeps what the
    // previous row left there.
    if (sqlite3_column_type(stmt->query, column) == SQLITE_NULL) {
      *slot.indicator = kNullIndicator;
      *slot.length = 0;
      *slot.code = 1405;
      continue;
    }
    std::string value = Render(stmt->query, column);
    std::size_t room = static_cast<std::size_t>(slot.size);
    // Copies what fits and adds no terminating zero, so the caller has to go by the length.
    std::size_t n = std::min(value.size(), room);
    std::memcpy(slot.value, value.data(), n);
    *slot.length = static_cast<ub2>(n);
    // The indicator reports the full size: a 10-byte value in a 4-byte buffer gives length 4 and
    // indicator 10. Sizes above 32767 don't fit an sb2 and are reported as -2.
    if (value.size() > room) {
      truncated = true;
      *slot.indicator = value.size() > 32767 ? sb2{-2} : static_cast<sb2>(value.size());
      *slot.code = kTruncated;
    } else {
      *slot.indicator = 0;
      *slot.code = 0;
    }
  }
  // Reported after the loop, so the remaining columns are filled as well. The row counts as
  // fetched and the next call moves on to the following one.
  if (truncated) {
    Raise(err, "ORA-24345: A Truncation or null fetch error occurred");
    return kSuccessWithInfo;
  }
  return kSuccess;
}
#endif

}  // extern "C"

// The exported functions must have exactly the types the driver calls them by.
#define TARNWICK_SAME_TYPE(fn) static_assert(std::is_same_v<decltype(&::fn), decltype(Api::fn)>, #fn)
// C linkage puts no parameter types into a symbol's name, so a mismatch would otherwise go
// unnoticed until a call passed wrong arguments.
TARNWICK_SAME_TYPE(OCIEnvNlsCreate);
TARNWICK_SAME_TYPE(OCIHandleAlloc);
TARNWICK_SAME_TYPE(OCIHandleFree);
TARNWICK_SAME_TYPE(OCIErrorGet);
TARNWICK_SAME_TYPE(OCILogon2);
TARNWICK_SAME_TYPE(OCILogoff);
TARNWICK_SAME_TYPE(OCIStmtPrepare2);
TARNWICK_SAME_TYPE(OCIStmtRelease);
TARNWICK_SAME_TYPE(OCIBindByPos);
TARNWICK_SAME_TYPE(OCIStmtExecute);
TARNWICK_SAME_TYPE(OCIAttrSet);
TARNWICK_SAME_TYPE(OCIAttrGet);
TARNWICK_SAME_TYPE(OCIParamGet);
TARNWICK_SAME_TYPE(OCIDescriptorFree);
TARNWICK_SAME_TYPE(OCIDefineByPos);
#ifndef TARNWICK_FAKE_OCI_WITHOUT_FETCH
// Kept under the same condition as the definition, since the check takes the function's address.
TARNWICK_SAME_TYPE(OCIStmtFetch2);
#endif
