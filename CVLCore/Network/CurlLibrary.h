#pragma once

#include <curl/curl.h>

#include <string>

#include "CVLBase/System/SharedLibrary.h"

namespace cvl {

// The libcurl functions the HTTPS clients use, from the library opened by the first request:
// the window and most starts need none of it, and it brings some twenty libraries of its own.
struct CurlLibrary {
  static constexpr const char* soname = "libcurl.so.4";

  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free_string = nullptr;

  // The table, loaded once (with curl's global set-up); none when the library or one of its
  // functions is missing.
  static const CurlLibrary* load();
  static bool bindAll(const SharedLibrary& library, CurlLibrary& table);
  // What a request reports when the library is missing.
  static std::string missingText();
};

}  // namespace cvl
