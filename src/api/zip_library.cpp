/*
 * Fills a table of libzip function pointers, with LoadZip as the way in and BindZip as the step
 * handed to LoadOnce.
 */
#include "api/zip_library.h"

namespace tamso::api::detail {
namespace {

base::Status BindZip(const platform::dynlib::Library& library, ZipLibrary& table) {
  TAMSO_ZIP_FUNCTIONS(TAMSO_DYNLIB_BIND)
  return base::Ok();
}

}  // namespace

base::Result<const ZipLibrary*> LoadZip() {
  return platform::dynlib::LoadOnce<ZipLibrary>(kZipLibrary, "reading .zip artifacts", BindZip);
}

}  // namespace tamso::api::detail
