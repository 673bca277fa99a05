/*
 * Cleans an older-layout document in place, so that bad values are dropped or repaired one by one
 * instead of failing the whole migration. sanitizeLegacyMigrationDocument drives it section by
 * section: it checks that a section is a mapping, drops unknown keys, then hands the remaining
 * fields to helpers chosen by expected type. The helpers share one LegacyChanges list and return
 * no errors, so that list is how a caller learns what was lost. The type helpers leave absent and
 * null fields alone. Parents are checked before children because the child helpers work through
 * pointers into the same tree.
 */
#include "config/legacy_sanitize.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "config/authored_config.h"
#include "config/contracts.h"

namespace tamso::config {

namespace {

// The value under key, or nullptr when the mapping or the key is absent.
LegacyTree* field(LegacyTree* values, std::string_view key) {
  return legacyFind(values, key);
}

// Erases one key and records why. The erased value is destroyed, so callers must not touch a
// pointer they got from field() for that key afterwards. path is only used for the record and has
// to name the same key.
void removeWith(LegacyTree* values, std::string_view key, const LegacyPath& path,
                LegacyChanges& changes, std::string_view code,
                std::string_view message = kLegacyNotRepresentable) {
  legacyErase(values, key);
  addLegacyMigrationChange(changes, code, path, message);
}

// A text list's surviving items; records for the others.
LegacyTree keepNonBlankTexts(const LegacyTree& list, const LegacyPath& path,
                             LegacyChanges& changes) {
  LegacyTree kept = LegacyTree::array();
  for (size_t i = 0; i < list.size(); ++i) {
    if (legacyIsNonBlankText(&list[i])) {
      kept.push_back(list[i]);
    } else {
      // The recorded index is the position in the original list, not among the survivors: ["a",
      // "", "b"] keeps "a" and "b" and reports index 1.
      addLegacyMigrationChange(changes, "legacy_list_item_invalid", legacyChild(path, i),
                               kLegacyNotRepresentable);
    }
  }
  return kept;
}

// Removes entries whose value is not a string, null included, with one record for each.
void applyStringMap(LegacyTree& map, const LegacyPath& path, LegacyChanges& changes) {
  // Keys are gathered first and erased in a second loop, because erasing while iterating would
  // invalidate the iterator in use.
  std::vector<std::string> bad;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!it.value().is_string()) bad.push_back(it.key());
  }
  for (const std::string& key : bad) {
    map.erase(key);
    addLegacyMigrationChange(changes, "legacy_map_value_invalid", legacyChild(path, key),
                             kLegacyNotRepresentable);
  }
}

// A cache item rebuilt to exactly `key` and `paths`, or nothing.
std::optional<LegacyTree> validCacheItem(const LegacyTree& item, const LegacyPath& path) {
  if (!item.is_object()) return std::nullopt;
  const LegacyTree* key = legacyFind(&item, "key");
  const LegacyTree* paths = legacyFind(&item, "paths");
  if (!legacyIsText(key) || paths == nullptr || !paths->is_array()) return std::nullopt;
  BuildCache cache;
  cache.Key = key->get<std::string>();
  for (const LegacyTree& p : *paths) {
    // One path that is not a string rejects the whole cache item; the item is not kept with fewer
    // paths.
    if (!p.is_string()) return std::nullopt;
    cache.Paths.push_back(p.get<std::string>());
  }
  // Each item is validated as a list of one, so a single bad cache cannot take its neighbours down
  // with it. Only the outcome is used, and the caller writes the record.
  if (!validateCaches(joinLegacyPath(path), {cache}).ok()) return std::nullopt;
  LegacyTree out = LegacyTree::object();
  out["key"] = cache.Key;
  out["paths"] = cache.Paths;
  return out;
}

}  // namespace

// Keeps just the keys in allowed, compared exactly and with case. Anything but a mapping, a null
// pointer included, is left as it is, so callers need no check of their own.
void dropUnsupportedLegacyKeys(LegacyTree* values, const LegacyPath& path, LegacyChanges& changes,
                               LegacyKeys allowed) {
  if (legacyMapping(values) == nullptr) return;
  std::vector<std::string> unsupported;
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
      unsupported.push_back(it.key());
    }
  }
  for (const std::string& key : unsupported) {
    values->erase(key);
    addLegacyMigrationChange(changes, "legacy_unsupported_field", legacyChild(path, key),
                             "the unsupported legacy field was omitted");
  }
}

// Gives the nested mapping for further cleaning, or nullptr when there is nothing to descend into.
// Absent and null are not recorded; a scalar or list is erased and recorded. The returned pointer
// refers into values and lasts only while that entry stays in place.
LegacyTree* sanitizeLegacyMapping(LegacyTree* values, std::string_view key, const LegacyPath& path,
                                  LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null()) return nullptr;
  if (v->is_object()) return v;
  removeWith(values, key, path, changes, "legacy_container_invalid");
  return nullptr;
}

// Does no conversion: the string "true" and the number 1 are both removed.
void sanitizeLegacyBoolean(LegacyTree* values, std::string_view key, const LegacyPath& path,
                           LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null() || v->is_boolean()) return;
  removeWith(values, key, path, changes, "legacy_boolean_invalid",
             "the invalid legacy boolean was omitted and the canonical default is used");
}

// Accepts whole numbers from 1 to kMaxSeconds inclusive. Zero, negatives, fractions and numeric
// strings are removed rather than clamped.
void sanitizeLegacyPositiveInteger(LegacyTree* values, std::string_view key, const LegacyPath& path,
                                   LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null()) return;
  bool valid = false;
  // The unsigned test comes first because is_number_integer also holds for unsigned values; this
  // way a very large one is compared without being narrowed to a signed type.
  if (v->is_number_unsigned()) {
    uint64_t n = v->get<uint64_t>();
    valid = n >= 1 && n <= static_cast<uint64_t>(kMaxSeconds);
  } else if (v->is_number_integer()) {
    int64_t n = v->get<int64_t>();
    valid = n >= 1 && n <= kMaxSeconds;
  }
  if (valid) return;
  removeWith(values, key, path, changes, "legacy_integer_invalid",
             "the invalid legacy duration was omitted and the canonical default is used");
}

// Removes blank strings as well as values of other types. Text that passes is kept as written, not
// trimmed.
void sanitizeLegacyOptionalString(LegacyTree* values, std::string_view key, const LegacyPath& path,
                                  LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null() || legacyIsNonBlankText(v)) return;
  removeWith(values, key, path, changes, "legacy_value_invalid");
}

void sanitizeLegacyUUID(LegacyTree* values, std::string_view key, const LegacyPath& path,
                        LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null()) return;
  // A valid ID is overwritten with its canonical spelling, and no change is recorded for that.
  if (auto id = legacyCanonicalUUID(v)) {
    *v = *id;
    return;
  }
  removeWith(values, key, path, changes, "legacy_uuid_invalid");
}

// Leaves the judgement to validateOutputPath and keeps an accepted path unchanged. The is_string
// test has to come first, as get would throw on another type.
void sanitizeLegacyOutputPath(LegacyTree* values, std::string_view key, const LegacyPath& path,
                              LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null()) return;
  if (v->is_string() && validateOutputPath(joinLegacyPath(path), v->get<std::string>()).ok()) {
    return;
  }
  removeWith(values, key, path, changes, "legacy_output_path_invalid");
}

// A value that is not a list is erased whole, while a list loses only its bad items. If none
// survive, the key remains with an empty list.
void sanitizeLegacyStringList(LegacyTree* values, std::string_view key, const LegacyPath& path,
                              LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_array()) {
    removeWith(values, key, path, changes, "legacy_container_invalid");
    return;
  }
  *v = keepNonBlankTexts(*v, path, changes);
}

void sanitizeLegacyStringMap(LegacyTree* values, std::string_view key, const LegacyPath& path,
                             LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_object()) {
    removeWith(values, key, path, changes, "legacy_container_invalid");
    return;
  }
  applyStringMap(*v, path, changes);
}

// Review builds may write env as a mapping or as a list, and both must survive here: managedRecipe
// copies a mapping to env but merges a list into secrets. Only other shapes are removed.
void sanitizeLegacyReviewEnv(LegacyTree* values, const LegacyPath& path, LegacyChanges& changes) {
  LegacyTree* v = field(values, "env");
  if (v == nullptr || v->is_null()) return;
  if (v->is_object()) {
    applyStringMap(*v, path, changes);
  } else if (v->is_array()) {
    *v = keepNonBlankTexts(*v, path, changes);
  } else {
    removeWith(values, "env", path, changes, "legacy_container_invalid");
  }
}

// Accepted items are replaced by the rebuilt form from validCacheItem, so extra keys inside a
// cache vanish without a record of their own. Rejected items are recorded at their original index.
void sanitizeLegacyCaches(LegacyTree* values, std::string_view key, const LegacyPath& path,
                          LegacyChanges& changes) {
  LegacyTree* v = field(values, key);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_array()) {
    removeWith(values, key, path, changes, "legacy_container_invalid");
    return;
  }
  LegacyTree kept = LegacyTree::array();
  for (size_t i = 0; i < v->size(); ++i) {
    LegacyPath item_path = legacyChild(path, i);
    if (auto item = validCacheItem((*v)[i], item_path)) {
      kept.push_back(std::move(*item));
    } else {
      addLegacyMigrationChange(changes, "legacy_cache_invalid", item_path, kLegacyNotRepresentable);
    }
  }
  *v = std::move(kept);
}

void sanitizeLegacyReviewPathFilters(LegacyTree* review, LegacyChanges& changes) {
  const LegacyPath path = {"pr_review", "path_filters"};
  LegacyTree* v = field(review, "path_filters");
  if (v == nullptr || v->is_null()) return;
  if (!v->is_array()) {
    removeWith(review, "path_filters", path, changes, "legacy_container_invalid");
    return;
  }
  LegacyTree kept = LegacyTree::array();
  for (size_t i = 0; i < v->size(); ++i) {
    // item refers into *v, so the list is replaced only once the loop is done.
    const LegacyTree& item = (*v)[i];
    if (item.is_string() && validateReviewPathFilter(item.get<std::string>()).ok()) {
      kept.push_back(item);
    } else {
      addLegacyMigrationChange(changes, "legacy_review_path_filter_invalid", legacyChild(path, i),
                               kLegacyNotRepresentable);
    }
  }
  *v = std::move(kept);
}

// Applies the same rules as normalizeLegacyLabelFilters but records every difference. For [" bug
// ", "bug", "!"] the result is ["bug"], with index 0 reported as trimmed, 1 as a duplicate and 2
// as invalid.
void sanitizeLegacyLabelFilters(LegacyTree* review, LegacyChanges& changes) {
  const LegacyPath path = {"pr_review", "label_filters"};
  LegacyTree* v = field(review, "label_filters");
  if (v == nullptr || v->is_null()) return;
  if (!v->is_array()) {
    removeWith(review, "label_filters", path, changes, "legacy_container_invalid");
    return;
  }
  LegacyTree kept = LegacyTree::array();
  std::set<std::string> seen;
  for (size_t i = 0; i < v->size(); ++i) {
    const LegacyTree& item = (*v)[i];
    LegacyPath item_path = legacyChild(path, i);
    std::string label =
        item.is_string() ? base::text::Trimmed(item.get<std::string>()) : std::string();
    if (!item.is_string() || label.empty() || label == "!") {
      addLegacyMigrationChange(changes, "legacy_list_item_invalid", item_path,
                               kLegacyNotRepresentable);
      continue;
    }
    // Duplicates are judged on the trimmed text. Testing this before the trim check means a repeat
    // that also has stray spaces gets one record, not two.
    if (!seen.insert(label).second) {
      addLegacyMigrationChange(changes, "legacy_label_filter_normalized", item_path,
                               "the duplicate legacy label filter was removed");
      continue;
    }
    if (label != item.get<std::string>()) {
      addLegacyMigrationChange(changes, "legacy_label_filter_normalized", item_path,
                               "the legacy label filter was trimmed");
    }
    kept.push_back(label);
  }
  *v = std::move(kept);
}

// Cleans one platform recipe. Unknown keys go first, so the calls below deal only with names from
// kLegacyRecipeKeys; the order among those calls affects just the order of the records.
void sanitizeLegacyRecipe(LegacyTree* recipe, const LegacyPath& path, LegacyChanges& changes) {
  dropUnsupportedLegacyKeys(recipe, path, changes, kLegacyRecipeKeys);
  auto at = [&](std::string_view key) { return legacyChild(path, key); };
  sanitizeLegacyOptionalString(recipe, "command", at("command"), changes);
  sanitizeLegacyStringList(recipe, "commands", at("commands"), changes);
  sanitizeLegacyOutputPath(recipe, "output", at("output"), changes);
  sanitizeLegacyOptionalString(recipe, "image", at("image"), changes);
  sanitizeLegacyOptionalString(recipe, "scheme", at("scheme"), changes);
  sanitizeLegacyOptionalString(recipe, "setup", at("setup"), changes);
  sanitizeLegacyUUID(recipe, "app_id", at("app_id"), changes);
  sanitizeLegacyPositiveInteger(recipe, "timeout", at("timeout"), changes);
  sanitizeLegacyStringMap(recipe, "env", at("env"), changes);
  sanitizeLegacyStringList(recipe, "secrets", at("secrets"), changes);
  sanitizeLegacyCaches(recipe, "caches", at("caches"), changes);
}

// Checks that each key can be turned into a platform and a profile name before cleaning its
// recipe. Entries that fail are removed whole, so their fields produce no records.
void sanitizeLegacyPlatforms(LegacyTree* platforms, LegacyChanges& changes) {
  if (legacyMapping(platforms) == nullptr) return;
  const LegacyPath base_path = {"build", "platforms"};
  // A snapshot of the keys, since the loop below erases entries from platforms. Each key is erased
  // at most in its own turn, which is why the lookup there can be dereferenced without a null
  // check.
  std::vector<std::string> keys;
  for (auto it = platforms->begin(); it != platforms->end(); ++it)
    keys.push_back(it.key());
  // Pairs already claimed. Two platforms may share a profile name, but two keys that reduce to the
  // same profile and platform conflict; the first in iteration order wins.
  std::set<std::pair<std::string, std::string>> taken;
  for (const std::string& key : keys) {
    LegacyPath path = legacyChild(base_path, key);
    LegacyTree* recipe = legacyFind(platforms, key);
    if (!recipe->is_object()) {
      removeWith(platforms, key, path, changes, "legacy_container_invalid");
      continue;
    }
    std::string platform = legacyPlatformOfKey(key);
    if (platform.empty()) {
      removeWith(platforms, key, path, changes, "legacy_platform_ambiguous",
                 "the ambiguous legacy platform recipe was omitted");
      continue;
    }
    std::string profile = legacyProfileName(key, platform);
    if (!validateProfileName("build.profiles", profile).ok()) {
      removeWith(platforms, key, path, changes, "legacy_profile_ambiguous",
                 "the legacy profile name could not be represented and was omitted");
      continue;
    }
    if (!taken.emplace(profile, platform).second) {
      removeWith(platforms, key, path, changes, "legacy_profile_ambiguous",
                 "a conflicting legacy profile recipe was omitted");
      continue;
    }
    sanitizeLegacyRecipe(recipe, path, changes);
  }
}

// Entry point. Each section is handled only if sanitizeLegacyMapping returns a mapping, so an
// absent, null or malformed one skips its block and the next section still runs.
void sanitizeLegacyMigrationDocument(LegacyTree& document, LegacyChanges& changes) {
  LegacyTree* root = &document;
  dropUnsupportedLegacyKeys(root, {}, changes, kLegacyTopLevelKeys);

  if (LegacyTree* project = sanitizeLegacyMapping(root, "project", {"project"}, changes)) {
    dropUnsupportedLegacyKeys(project, {"project"}, changes, kLegacyProjectKeys);
    // Stricter than sanitizeLegacyUUID: a null ID is removed and recorded too. A valid one may
    // have surrounding spaces and is left exactly as written.
    if (const LegacyTree* id = legacyFind(project, "id")) {
      bool valid = id->is_string() &&
                   base::CanonicalUUID(base::text::TrimSpace(id->get<std::string>())).has_value();
      if (!valid) {
        removeWith(project, "id", {"project", "id"}, changes, "legacy_project_id_invalid",
                   "the invalid legacy project ID was replaced");
      }
    }
  }

  if (LegacyTree* defaults = sanitizeLegacyMapping(root, "defaults", {"defaults"}, changes)) {
    dropUnsupportedLegacyKeys(defaults, {"defaults"}, changes, kLegacyDefaultsKeys);
    sanitizeLegacyPositiveInteger(defaults, "timeout", {"defaults", "timeout"}, changes);
  }

  if (LegacyTree* before =
          sanitizeLegacyMapping(root, "before_session", {"before_session"}, changes)) {
    dropUnsupportedLegacyKeys(before, {"before_session"}, changes, kLegacyBeforeSessionKeys);
    sanitizeLegacyOptionalString(before, "script", {"before_session", "script"}, changes);
    sanitizeLegacyPositiveInteger(before, "timeout_seconds", {"before_session", "timeout_seconds"},
                                  changes);
  }

  if (LegacyTree* auth = sanitizeLegacyMapping(root, "auth_bypass", {"auth_bypass"}, changes)) {
    dropUnsupportedLegacyKeys(auth, {"auth_bypass"}, changes, kLegacyAuthBypassKeys);
    sanitizeLegacyStringList(auth, "launch_vars", {"auth_bypass", "launch_vars"}, changes);
    sanitizeLegacyOptionalString(auth, "deep_link", {"auth_bypass", "deep_link"}, changes);
  }

  if (LegacyTree* build = sanitizeLegacyMapping(root, "build", {"build"}, changes)) {
    dropUnsupportedLegacyKeys(build, {"build"}, changes, kLegacyBuildKeys);
    sanitizeLegacyOptionalString(build, "system", {"build", "system"}, changes);
    sanitizeLegacyOptionalString(build, "command", {"build", "command"}, changes);
    sanitizeLegacyOutputPath(build, "output", {"build", "output"}, changes);
    sanitizeLegacyCaches(build, "caches", {"build", "caches"}, changes);
    LegacyTree* platforms =
        sanitizeLegacyMapping(build, "platforms", {"build", "platforms"}, changes);
    // platforms may be null here; sanitizeLegacyPlatforms returns at once in that case.
    sanitizeLegacyPlatforms(platforms, changes);
  }

  sanitizeLegacyReview(sanitizeLegacyMapping(root, "pr_review", {"pr_review"}, changes), changes);
}

}  // namespace tamso::config
