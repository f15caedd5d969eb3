#include "platform/curl_api.h"

#include <clocale>
#include <functional>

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
  TARNWICK_RESOLVE(easy_reset, "curl_easy_reset");
  TARNWICK_RESOLVE(url, "curl_url");
  TARNWICK_RESOLVE(url_cleanup, "curl_url_cleanup");
  TARNWICK_RESOLVE(url_set, "curl_url_set");
  TARNWICK_RESOLVE(url_get, "curl_url_get");
  TARNWICK_RESOLVE(free, "curl_free");
#undef TARNWICK_RESOLVE
  // libcurl converts an international host name from the locale's
  // character set; without this it sees the "C" locale and refuses any
  // letter outside ASCII. Only the character type is taken from the
  // environment: numbers and messages keep the "C" forms.
  std::setlocale(LC_CTYPE, "");
  // Once per process, before any handle exists.
  if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return Fail("cannot initialise the HTTP library \"" + name + "\" (" + api.easy_strerror(rc) + ")");
  return {};
}

std::string LoadFailure(const std::string& library, const std::string& systemText) {
  return "cannot load the HTTP library \"" + library + "\": install libcurl (Debian: libcurl4) (" + systemText + ")";
}

}  // namespace

Result<const Api*> LoadApi(const std::string& library) {
  return LoadFunctionTable<Api>(library, std::bind_front(LoadFailure, library), std::bind_front(Fill, library));
}

}  // namespace tarnwick::curl
