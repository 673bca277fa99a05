// libzip, loaded on first use (private to api): only the local check of .zip
// build artifacts reads archives with it, so no other command loads it.
#pragma once

#include <zip.h>

#include "base/error.h"
#include "platform/dynlib/dynlib.h"

namespace tamso::api::detail {

// The shared object loaded, by its run-time name.
inline constexpr const char* kZipLibrary = "libzip.so.4";

struct ZipLibrary {
// clang-format off
#define TAMSO_ZIP_FUNCTIONS(X) \
  X(zip_fdopen) \
  X(zip_discard) \
  X(zip_get_num_entries) \
  X(zip_get_name) \
  X(zip_error_init_with_code) \
  X(zip_error_strerror) \
  X(zip_error_fini)
  // clang-format on
  TAMSO_ZIP_FUNCTIONS(TAMSO_DYNLIB_MEMBER)
};

// Loads the library once per process; fails, every time, with an error that
// names it when it cannot be loaded or lacks a function.
base::Result<const ZipLibrary*> LoadZip();

}  // namespace tamso::api::detail
