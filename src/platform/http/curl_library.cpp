/*
 * Fills a table of libcurl function pointers through the shared loader, which runs curl's global
 * setup as part of binding.
 */
#include "platform/http/curl_library.h"

#include <cstdlib>

namespace tamso::platform::http::detail {
namespace {

base::Status BindCurl(const dynlib::Library& library, CurlLibrary& table) {
  TAMSO_CURL_FUNCTIONS(TAMSO_DYNLIB_BIND)
  if (table.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return library.Fail("it failed to initialise");
  }
  return base::Ok();
}

}  // namespace

base::Result<const CurlLibrary*> LoadCurl() {
  return dynlib::LoadOnce<CurlLibrary>(kCurlLibrary, "HTTP", BindCurl);
}

const CurlLibrary& Curl() {
  auto loaded = LoadCurl();
  if (!loaded.ok()) std::abort();  // callers check LoadCurl first
  return **loaded;
}

}  // namespace tamso::platform::http::detail
