/*
 * Parses a property list with libplist and copies its top-level entries into a map that owns its
 * strings. The library is loaded on demand, its tree is walked once with an iterator, and the tree
 * is freed before the map is returned.
 */
#include "platform/plist/plist.h"

#include <cstdlib>

#include "platform/plist/plist_library.h"

namespace tamso::platform::plist {

base::Result<std::map<std::string, Value>> DecodeDictionary(std::string_view data) {
  // libplist takes a 32-bit length, so larger input is refused before the cast below could cut it.
  if (data.empty() || data.size() > UINT32_MAX) return base::Error("plist: invalid property list");
  const detail::PlistLibrary& p = *TAMSO_TRY(detail::LoadPlist());
  plist_t root = nullptr;
  p.plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  // A failed parse leaves root null, so the call's own status is not needed.
  if (!root) return base::Error("plist: invalid property list");
  if (p.plist_get_node_type(root) != PLIST_DICT) {
    p.plist_free(root);
    return base::Error("plist: root is not a dictionary");
  }
  std::map<std::string, Value> out;
  plist_dict_iter it = nullptr;
  p.plist_dict_new_iter(root, &it);
  for (;;) {
    char* key = nullptr;
    plist_t val = nullptr;
    p.plist_dict_next_item(root, it, &key, &val);
    // A null key marks the end. Otherwise the key is ours to free, while val still belongs to the
    // tree.
    if (!key) break;
    Value v;
    switch (p.plist_get_node_type(val)) {
      case PLIST_STRING: {
        char* s = nullptr;
        p.plist_get_string_val(val, &s);
        v.kind = Value::Kind::kString;
        if (s) v.str = s;
        std::free(s);
        break;
      }
      case PLIST_BOOLEAN: {
        uint8_t b = 0;
        p.plist_get_bool_val(val, &b);
        v.kind = Value::Kind::kBool;
        v.boolean = b != 0;
        break;
      }
      // Other types keep their key in the map with kind kOther.
      default:
        break;
    }
    out[key] = std::move(v);
    std::free(key);
  }
  std::free(it);
  p.plist_free(root);
  return out;
}

}  // namespace tamso::platform::plist
