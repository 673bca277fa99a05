/*
 * Fills the libplist table from the function list through BindPlist, which LoadPlist hands to the
 * shared loader together with the library's name.
 */
#include "platform/plist/plist_library.h"

namespace tamso::platform::plist::detail {
namespace {

base::Status BindPlist(const dynlib::Library& library, PlistLibrary& table) {
  TAMSO_PLIST_FUNCTIONS(TAMSO_DYNLIB_BIND)
  return base::Ok();
}

}  // namespace

base::Result<const PlistLibrary*> LoadPlist() {
  return dynlib::LoadOnce<PlistLibrary>(kPlistLibrary, "reading property lists", BindPlist);
}

}  // namespace tamso::platform::plist::detail
