// libcurl, loaded on first use (private to platform/http). The program links
// no libcurl: commands that never speak HTTP do not pay for loading it and
// the libraries it pulls in. Every call of this package goes through Curl().
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "base/error.h"
#include "platform/dynlib/dynlib.h"

namespace tamso::platform::http::detail {

// The shared object loaded, by its run-time name.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlLibrary {
// clang-format off
#define TAMSO_CURL_FUNCTIONS(X) \
  X(curl_global_init) \
  X(curl_free) \
  X(curl_url) \
  X(curl_url_cleanup) \
  X(curl_url_get) \
  X(curl_url_set) \
  X(curl_easy_init) \
  X(curl_easy_cleanup) \
  X(curl_easy_setopt) \
  X(curl_easy_getinfo) \
  X(curl_easy_strerror) \
  X(curl_share_init) \
  X(curl_share_setopt) \
  X(curl_multi_init) \
  X(curl_multi_cleanup) \
  X(curl_multi_add_handle) \
  X(curl_multi_remove_handle) \
  X(curl_multi_perform) \
  X(curl_multi_poll) \
  X(curl_multi_wakeup) \
  X(curl_multi_info_read) \
  X(curl_multi_strerror) \
  X(curl_mime_init) \
  X(curl_mime_free) \
  X(curl_mime_addpart) \
  X(curl_mime_name) \
  X(curl_mime_data) \
  X(curl_mime_filename) \
  X(curl_mime_type) \
  X(curl_slist_append) \
  X(curl_slist_free_all)
  // clang-format on
  TAMSO_CURL_FUNCTIONS(TAMSO_DYNLIB_MEMBER)
};

// Loads the library and initialises it, once per process. Fails, every time,
// with an error that names the library when it cannot be loaded, lacks a
// function or does not initialise.
base::Result<const CurlLibrary*> LoadCurl();

// The loaded library; only after LoadCurl succeeded.
const CurlLibrary& Curl();

}  // namespace tamso::platform::http::detail
