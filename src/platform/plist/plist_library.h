// libplist, loaded on first use (private to platform/plist): only commands
// that read an app bundle's property list load it.
#pragma once

#include <plist/plist.h>

#include "base/error.h"
#include "platform/dynlib/dynlib.h"

namespace tamso::platform::plist::detail {

// The shared object loaded, by its run-time name.
inline constexpr const char* kPlistLibrary = "libplist-2.0.so.3";

struct PlistLibrary {
// clang-format off
#define TAMSO_PLIST_FUNCTIONS(X) \
  X(plist_from_memory) \
  X(plist_free) \
  X(plist_get_node_type) \
  X(plist_dict_new_iter) \
  X(plist_dict_next_item) \
  X(plist_get_string_val) \
  X(plist_get_bool_val)
  // clang-format on
  TAMSO_PLIST_FUNCTIONS(TAMSO_DYNLIB_MEMBER)
};

// Loads the library once per process; fails, every time, with an error that
// names it when it cannot be loaded or lacks a function.
base::Result<const PlistLibrary*> LoadPlist();

}  // namespace tamso::platform::plist::detail
