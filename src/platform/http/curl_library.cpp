#include "platform/http/curl_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace tamso::platform::http::detail {
namespace {

struct Loaded {
  CurlLibrary library;
  std::string error;  // empty when loaded
};

Loaded Load() {
  Loaded out;
  void* handle = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = std::string("cannot load ") + kCurlLibrary + " (needed for HTTP): " +
                (why ? why : "unknown error");
    return out;
  }
#define TAMSO_CURL_RESOLVE(name)                                                              \
  if (out.error.empty()) {                                                                    \
    out.library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));             \
    if (!out.library.name) {                                                                  \
      out.error = std::string(kCurlLibrary) + " lacks " #name ""; \
    }                                                                                         \
  }
  TAMSO_CURL_FUNCTIONS(TAMSO_CURL_RESOLVE)
#undef TAMSO_CURL_RESOLVE
  if (out.error.empty() && out.library.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    out.error = std::string(kCurlLibrary) + " failed to initialise";
  }
  // The handle stays open for the process: transfers may run until exit.
  return out;
}

const Loaded& Once() {
  static const Loaded* loaded = new Loaded(Load());  // lives for the process
  return *loaded;
}

}  // namespace

base::Result<const CurlLibrary*> LoadCurl() {
  const Loaded& l = Once();
  if (!l.error.empty()) return base::Error(l.error);
  return &l.library;
}

const CurlLibrary& Curl() {
  const Loaded& l = Once();
  if (!l.error.empty()) std::abort();  // callers check LoadCurl first
  return l.library;
}

}  // namespace tamso::platform::http::detail
