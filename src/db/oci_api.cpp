/*
 * Turns the name of an Oracle client library into a table of its functions. LoadApi gives
 * LoadFunctionTable two callbacks: LoadFailure words the error for a library that cannot be
 * loaded, and Fill looks up the functions and stores them in an Api. Both need the library name
 * for their messages, so it is bound in front as a copy.
 */
#include "db/oci_api.h"

#include <functional>

#include "platform/dynlib.h"

namespace tarnwick::db::oci {
namespace {

Result<void> Fill(const std::string& name, const DynamicLibrary& library, Api& api) {
  auto missing = [&](const char* symbol, const Error& error) {
    return Fail("the Oracle client library \"" + name + "\" has no function " + symbol +
                ": install Oracle Instant Client 19c or later (" + error.message + ")");
  };
// The one argument serves as both the exported symbol and the Api member, so the two cannot drift
// apart. The first symbol that fails to resolve ends Fill with an error naming it.
#define TARNWICK_RESOLVE(fn) \
  if (auto ok = ResolveFunction(library, #fn, api.fn); !ok) return missing(#fn, ok.error())
  TARNWICK_RESOLVE(OCIEnvNlsCreate);
  TARNWICK_RESOLVE(OCIHandleAlloc);
  TARNWICK_RESOLVE(OCIHandleFree);
  TARNWICK_RESOLVE(OCIErrorGet);
  TARNWICK_RESOLVE(OCILogon2);
  TARNWICK_RESOLVE(OCILogoff);
  TARNWICK_RESOLVE(OCIStmtPrepare2);
  TARNWICK_RESOLVE(OCIStmtRelease);
  TARNWICK_RESOLVE(OCIBindByPos);
  TARNWICK_RESOLVE(OCIStmtExecute);
  TARNWICK_RESOLVE(OCIAttrSet);
  TARNWICK_RESOLVE(OCIAttrGet);
  TARNWICK_RESOLVE(OCIParamGet);
  TARNWICK_RESOLVE(OCIDescriptorFree);
  TARNWICK_RESOLVE(OCIDefineByPos);
  TARNWICK_RESOLVE(OCIStmtFetch2);
#undef TARNWICK_RESOLVE
  return {};
}

std::string LoadFailure(const std::string& library, const std::string& systemText) {
  return "cannot load the Oracle client library \"" + library +
         "\": install Oracle Instant Client and add its directory to " + LibrarySearchPathVariable() + " (" +
         systemText + ")";
}

}  // namespace

Result<const Api*> LoadApi(const std::string& library) {
  return LoadFunctionTable<Api>(library, std::bind_front(LoadFailure, library), std::bind_front(Fill, library));
}

}  // namespace tarnwick::db::oci
