#include "db/oci_api.h"

#include <bit>
#include <map>
#include <memory>
#include <mutex>

#include "platform/dynlib.h"

namespace tarnwick::db::oci {
namespace {

struct Loaded {
  std::unique_ptr<DynamicLibrary> library;
  Api api{};
};

template <class Fn>
Result<void> Resolve(const DynamicLibrary& library, const std::string& libraryName, const char* symbol, Fn& slot) {
  auto address = library.Symbol(symbol);
  if (!address) {
    return Fail("the Oracle client library \"" + libraryName + "\" has no function " + symbol +
                ": install Oracle Instant Client 19c or later (" + address.error().message + ")");
  }
  slot = std::bit_cast<Fn>(*address);
  return {};
}

Result<std::unique_ptr<Loaded>> Load(const std::string& name) {
  auto library = LoadDynamicLibrary(name);
  if (!library) {
    return Fail("cannot load the Oracle client library \"" + name +
                "\": install Oracle Instant Client and add its directory to " + LibrarySearchPathVariable() + " (" +
                library.error().message + ")");
  }
  auto loaded = std::make_unique<Loaded>();
  loaded->library = std::move(*library);
  Api& api = loaded->api;
  const DynamicLibrary& lib = *loaded->library;
#define TARNWICK_RESOLVE(fn) \
  if (auto ok = Resolve(lib, name, #fn, api.fn); !ok) return std::unexpected(ok.error())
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
  return loaded;
}

}  // namespace

Result<const Api*> LoadApi(const std::string& library) {
  // Never destroyed, so the library is not unloaded under the client's own
  // exit handlers. A failed load is not remembered: the next call tries again.
  static auto* cache = new std::map<std::string, std::unique_ptr<Loaded>>;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto it = cache->find(library); it != cache->end()) return &it->second->api;
  auto loaded = Load(library);
  if (!loaded) return std::unexpected(loaded.error());
  const Api* api = &(*loaded)->api;
  cache->emplace(library, std::move(*loaded));
  return api;
}

}  // namespace tarnwick::db::oci
