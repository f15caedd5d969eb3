#include "platform/curl_api.h"

#include "platform/dynlib.h"

namespace tarnwick::curl {
namespace {

Result<void> Fill(const std::string& name, const DynamicLibrary& library, Api& api) {
  auto missing = [&](const char* symbol, const Error& error) {
    return Fail("the HTTP library \"" + name + "\" has no function " + symbol + " (" + error.message + ")");
  };
#define TARNWICK_RESOLVE(field, symbol) \
  if (auto ok = ResolveFunction(library, symbol, api.field); !ok) return missing(symbol, ok.error())
  TARNWICK_RESOLVE(global_init, "curl_global_init");
  TARNWICK_RESOLVE(easy_init, "curl_easy_init");
  TARNWICK_RESOLVE(easy_setopt, "curl_easy_setopt");
  TARNWICK_RESOLVE(easy_perform, "curl_easy_perform");
  TARNWICK_RESOLVE(easy_getinfo, "curl_easy_getinfo");
  TARNWICK_RESOLVE(easy_cleanup, "curl_easy_cleanup");
  TARNWICK_RESOLVE(easy_strerror, "curl_easy_strerror");
  TARNWICK_RESOLVE(slist_append, "curl_slist_append");
  TARNWICK_RESOLVE(slist_free_all, "curl_slist_free_all");
#undef TARNWICK_RESOLVE
  // Once per process, before any handle exists.
  if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return Fail("cannot initialise the HTTP library \"" + name + "\" (" + api.easy_strerror(rc) + ")");
  return {};
}

}  // namespace

Result<const Api*> LoadApi(const std::string& library) {
  return LoadFunctionTable<Api>(
      library,
      [&](const std::string& systemText) {
        return "cannot load the HTTP library \"" + library + "\": install libcurl (Debian: libcurl4) (" + systemText +
               ")";
      },
      [&](const DynamicLibrary& loaded, Api& api) { return Fill(library, loaded, api); });
}

}  // namespace tarnwick::curl
