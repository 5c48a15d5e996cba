/*
 * Fills a table of libcurl function pointers from the shared library at run time, so that callers
 * go through the table instead of linking to curl.
 */
#include "CVLCore/Network/CurlLibrary.h"

namespace cvl {

// The chain stops at the first name that cannot be bound and returns false. The global set-up
// comes last because it is called through a pointer bound earlier in the chain; its failure counts
// as a failed load too.
bool CurlLibrary::bindAll(const SharedLibrary& library, CurlLibrary& f) {
  return library.bind(f.global_init, "curl_global_init") && library.bind(f.easy_init, "curl_easy_init") &&
         library.bind(f.easy_cleanup, "curl_easy_cleanup") &&
         library.bind(f.easy_setopt, "curl_easy_setopt") &&
         library.bind(f.easy_getinfo, "curl_easy_getinfo") &&
         library.bind(f.easy_perform, "curl_easy_perform") &&
         library.bind(f.easy_strerror, "curl_easy_strerror") &&
         library.bind(f.slist_append, "curl_slist_append") &&
         library.bind(f.slist_free_all, "curl_slist_free_all") && library.bind(f.url, "curl_url") &&
         library.bind(f.url_cleanup, "curl_url_cleanup") && library.bind(f.url_set, "curl_url_set") &&
         library.bind(f.url_get, "curl_url_get") && library.bind(f.free_string, "curl_free") &&
         f.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

const CurlLibrary* CurlLibrary::load() { return loadedTable<CurlLibrary>(); }

std::string CurlLibrary::missingText() {
  return std::string("Connecting to online services needs ") + soname + ", which is not installed.";
}

}  // namespace cvl
