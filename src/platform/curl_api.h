#pragma once
// libcurl's functions, resolved once from the library loaded at first use, so
// that starting the program (help, every completion request, theme update)
// does not map libcurl and its many dependencies. Used by http_curl.cpp only.

#include <string>

#include <curl/curl.h>

#include "core/error.h"

namespace tarnwick::curl {

struct Api {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  void (*easy_reset)(CURL* handle);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU* handle);
  CURLUcode (*url_set)(CURLU* handle, CURLUPart what, const char* part, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* handle, CURLUPart what, char** part, unsigned int flags);
  void (*free)(void* pointer);
};

// The library's file name as the system's loader finds it.
inline constexpr const char* kLibraryName = "libcurl.so.4";

// Loads libcurl (once) and initialises it. The error names the library and
// says what to install.
Result<const Api*> LoadApi(const std::string& library = kLibraryName);

}  // namespace tarnwick::curl
