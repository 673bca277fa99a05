/*
 * Null-tolerant access to a generic document tree. Each reader accepts a null pointer or a value
 * of the wrong kind and answers with nullptr, false, empty text or nothing, so look-ups can be
 * chained without checks in between.
 */
#include "config/legacy_tree.h"

#include "base/text.h"
#include "base/uuid.h"

namespace tamso::config {

// A key that holds null yields a pointer to that null value, not nullptr; callers that treat null
// as absent must test for it. legacyHas likewise counts such a key as present.
LegacyTree* legacyFind(LegacyTree* m, std::string_view key) {
  if (m == nullptr || !m->is_object()) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &*it;
}

const LegacyTree* legacyFind(const LegacyTree* m, std::string_view key) {
  if (m == nullptr || !m->is_object()) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &*it;
}

bool legacyHas(const LegacyTree* m, std::string_view key) {
  return legacyFind(m, key) != nullptr;
}

// Ends the life of the removed value, so pointers got from legacyFind for it must not be used
// afterwards.
bool legacyErase(LegacyTree* m, std::string_view key) {
  if (m == nullptr || !m->is_object()) return false;
  auto it = m->find(key);
  if (it == m->end()) return false;
  m->erase(it);
  return true;
}

bool legacyIsText(const LegacyTree* v) {
  return v != nullptr && v->is_string();
}

std::string legacyText(const LegacyTree* v) {
  return legacyIsText(v) ? v->get<std::string>() : std::string();
}

bool legacyIsNonBlankText(const LegacyTree* v) {
  return legacyIsText(v) && !base::text::TrimSpace(v->get_ref<const std::string&>()).empty();
}

bool legacyIsNonEmptyMapping(const LegacyTree* v) {
  return v != nullptr && v->is_object() && !v->empty();
}

std::optional<std::string> legacyCanonicalUUID(const LegacyTree* v) {
  if (!legacyIsText(v)) return std::nullopt;
  return base::CanonicalUUID(v->get_ref<const std::string&>());
}

LegacyPath legacyChild(const LegacyPath& path, std::string_view key) {
  LegacyPath out = path;
  out.emplace_back(key);
  return out;
}

LegacyPath legacyChild(const LegacyPath& path, size_t index) {
  return legacyChild(path, std::to_string(index));
}

}  // namespace tamso::config
