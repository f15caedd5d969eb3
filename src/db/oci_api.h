#pragma once
// The part of Oracle's C client interface (OCI) that the driver uses, declared
// from Oracle's public OCI documentation, and its loading at run time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace tarnwick::db::oci {

using ub1 = std::uint8_t;
using ub2 = std::uint16_t;
using ub4 = std::uint32_t;
using sb2 = std::int16_t;
using sb4 = std::int32_t;
using sword = int;
using OraText = unsigned char;

// Handles are opaque: the library allocates them and the driver passes them back.
struct OCIEnv;
struct OCIError;
struct OCISvcCtx;
struct OCIStmt;
struct OCIBind;
struct OCIDefine;
struct OCISnapshot;

// Return codes.
inline constexpr sword kSuccess = 0;
inline constexpr sword kSuccessWithInfo = 1;
inline constexpr sword kNoData = 100;
inline constexpr sword kError = -1;
inline constexpr sword kInvalidHandle = -2;

// Modes and options.
inline constexpr ub4 kDefault = 0;
inline constexpr ub4 kNativeSyntax = 1;  // OCI_NTV_SYNTAX
inline constexpr ub2 kFetchNext = 2;     // OCI_FETCH_NEXT

// Handle and descriptor types.
inline constexpr ub4 kHtypeEnv = 1;
inline constexpr ub4 kHtypeError = 2;
inline constexpr ub4 kHtypeSvcCtx = 3;
inline constexpr ub4 kHtypeStmt = 4;
inline constexpr ub4 kDtypeParam = 53;

// Attributes.
inline constexpr ub4 kAttrDataSize = 1;       // ub2, of a column
inline constexpr ub4 kAttrDataType = 2;       // ub2, of a column
inline constexpr ub4 kAttrName = 4;           // text and length, of a column
inline constexpr ub4 kAttrParamCount = 18;    // ub4, columns of an executed query
inline constexpr ub4 kAttrStmtType = 24;      // ub2, of a prepared statement
inline constexpr ub4 kAttrPrefetchRows = 11;  // ub4, of a statement: rows fetched ahead per round trip
inline constexpr ub4 kAttrCallTimeout = 531;  // ub4 milliseconds, of a service context: bound of each round trip
inline constexpr ub2 kStmtSelect = 1;

// External data types (SQLT codes).
inline constexpr ub2 kSqltChr = 1;  // VARCHAR2: bytes with an explicit length
inline constexpr ub2 kSqltNum = 2;  // NUMBER, as columns describe themselves
inline constexpr ub2 kSqltInt = 3;  // signed native integer of the bound size
inline constexpr ub2 kSqltDat = 12;

// The character set ID of AL32UTF8, Oracle's name for UTF-8.
inline constexpr ub2 kAl32Utf8 = 873;

// Indicator of a NULL value, and the column return code of a truncated value.
inline constexpr sb2 kNullIndicator = -1;
inline constexpr ub2 kTruncated = 1406;

// The functions the driver calls, resolved once from the loaded library.
struct Api {
  sword (*OCIEnvNlsCreate)(OCIEnv** envhpp, ub4 mode, void* ctxp, void* (*malocfp)(void*, std::size_t),
                           void* (*ralocfp)(void*, void*, std::size_t), void (*mfreefp)(void*, void*),
                           std::size_t xtramemsz, void** usrmempp, ub2 charset, ub2 ncharset);
  sword (*OCIHandleAlloc)(const void* parenth, void** hndlpp, ub4 type, std::size_t xtramem_sz, void** usrmempp);
  sword (*OCIHandleFree)(void* hndlp, ub4 type);
  sword (*OCIErrorGet)(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp, ub4 bufsiz,
                       ub4 type);
  sword (*OCILogon2)(OCIEnv* envhp, OCIError* errhp, OCISvcCtx** svchp, const OraText* username, ub4 uname_len,
                     const OraText* password, ub4 passwd_len, const OraText* dbname, ub4 dbname_len, ub4 mode);
  sword (*OCILogoff)(OCISvcCtx* svchp, OCIError* errhp);
  sword (*OCIStmtPrepare2)(OCISvcCtx* svchp, OCIStmt** stmthp, OCIError* errhp, const OraText* stmttext, ub4 stmt_len,
                           const OraText* key, ub4 keylen, ub4 language, ub4 mode);
  sword (*OCIStmtRelease)(OCIStmt* stmthp, OCIError* errhp, const OraText* key, ub4 keylen, ub4 mode);
  sword (*OCIBindByPos)(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz,
                        ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode);
  sword (*OCIStmtExecute)(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                          const OCISnapshot* snap_in, OCISnapshot* snap_out, ub4 mode);
  sword (*OCIAttrSet)(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype, OCIError* errhp);
  sword (*OCIAttrGet)(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                      OCIError* errhp);
  sword (*OCIParamGet)(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos);
  sword (*OCIDescriptorFree)(void* descp, ub4 type);
  sword (*OCIDefineByPos)(OCIStmt* stmtp, OCIDefine** defnpp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz,
                          ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 mode);
  sword (*OCIStmtFetch2)(OCIStmt* stmthp, OCIError* errhp, ub4 nrows, ub2 orientation, sb4 fetchOffset, ub4 mode);
};

// Loads the client library and resolves every function of Api. A library is
// loaded once per process and stays loaded: the client may keep threads and
// exit handlers of its own. The error tells the operator what to install.
Result<const Api*> LoadApi(const std::string& library);

}  // namespace tarnwick::db::oci
