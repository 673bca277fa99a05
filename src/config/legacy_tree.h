// Small readers of the generic older-layout document shared by the
// migration steps. Private to config.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "config/legacy_changes.h"

namespace tamso::config {

using LegacyTree = base::json::Value;

// The mapping value, or nullptr for anything else (null included).
inline LegacyTree* legacyMapping(LegacyTree* v) {
  return v != nullptr && v->is_object() ? v : nullptr;
}
inline const LegacyTree* legacyMapping(const LegacyTree* v) {
  return v != nullptr && v->is_object() ? v : nullptr;
}

// The value under key of a mapping, or nullptr (also when m is no mapping).
LegacyTree* legacyFind(LegacyTree* m, std::string_view key);
const LegacyTree* legacyFind(const LegacyTree* m, std::string_view key);
// legacyMapping(legacyFind(m, key)).
inline LegacyTree* legacyFindMapping(LegacyTree* m, std::string_view key) {
  return legacyMapping(legacyFind(m, key));
}
inline const LegacyTree* legacyFindMapping(const LegacyTree* m, std::string_view key) {
  return legacyMapping(legacyFind(m, key));
}
bool legacyHas(const LegacyTree* m, std::string_view key);
// Removes the key of a mapping; whether it was there.
bool legacyErase(LegacyTree* m, std::string_view key);

// Text of a value read as text: other kinds are empty text.
std::string legacyText(const LegacyTree* v);
bool legacyIsText(const LegacyTree* v);
// Text with at least one non-white-space character.
bool legacyIsNonBlankText(const LegacyTree* v);
// A mapping with at least one key.
bool legacyIsNonEmptyMapping(const LegacyTree* v);

// The canonical form of a text that parses as a UUID as written.
std::optional<std::string> legacyCanonicalUUID(const LegacyTree* v);

// The path with one more segment.
LegacyPath legacyChild(const LegacyPath& path, std::string_view key);
LegacyPath legacyChild(const LegacyPath& path, size_t index);

}  // namespace tamso::config
