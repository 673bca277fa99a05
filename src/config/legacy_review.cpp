/*
 * Prepares the pr_review section and the document's outside references for translation. One entry
 * point sanitises the review in place, removing values that cannot be represented and adding a
 * change record for what it drops. The other takes the test aliases out of the document and turns
 * workflow names and the smoke preset into canonical IDs with the caller's table. Names met
 * without a table are gathered and returned together as one error.
 */
#include "config/legacy_review.h"

#include <string_view>
#include <utility>

#include "base/text.h"
#include "base/uuid.h"
#include "config/contracts.h"
#include "config/legacy_sanitize.h"

namespace tamso::config {

namespace {

// The kind decides what happens to the model ID: a missing kind is handled like "cursor" and may
// keep it, "tamso" loses it, and any other text removes the whole harness.
void sanitizeProofHarness(LegacyTree* actions, LegacyChanges& changes) {
  const LegacyPath path = {"pr_review", "actions", "proof_harness"};
  LegacyTree* harness = sanitizeLegacyMapping(actions, "proof_harness", path, changes);
  if (harness == nullptr) return;
  dropUnsupportedLegacyKeys(harness, path, changes, kLegacyProofHarnessKeys);
  const LegacyPath kind_path = legacyChild(path, "kind");
  const LegacyPath model_path = legacyChild(path, "model_id");
  sanitizeLegacyOptionalString(harness, "kind", kind_path, changes);
  sanitizeLegacyOptionalString(harness, "model_id", model_path, changes);
  const LegacyTree* kind = legacyFind(harness, "kind");
  std::optional<std::string> kind_text;
  if (legacyIsText(kind)) kind_text = kind->get<std::string>();
  if (!kind_text || *kind_text == "cursor") {
    const LegacyTree* model = legacyFind(harness, "model_id");
    if (legacyIsText(model) &&
        base::text::RuneCount(model->get_ref<const std::string&>()) > kMaxModelIDChars) {
      legacyErase(harness, "model_id");
      addLegacyMigrationChange(changes, "legacy_value_invalid", model_path,
                               kLegacyNotRepresentable);
    }
  } else if (*kind_text == "tamso") {
    // Recorded only if there was a model ID to erase.
    if (legacyErase(harness, "model_id")) {
      addLegacyMigrationChange(changes, "legacy_unsupported_field", model_path,
                               "the cursor-only model ID was omitted from the Tamso proof harness");
    }
  } else {
    // Erased from the parent, which ends the life of the mapping harness points to; nothing may
    // use harness after this.
    legacyErase(actions, "proof_harness");
    addLegacyMigrationChange(changes, "legacy_unsupported_field", path,
                             "the unsupported proof harness was omitted");
  }
}

// Values are sanitised one by one first, and the check for an app comes last, because sanitising
// may itself remove the app.
void sanitizeReviewBuild(LegacyTree* builds, std::string_view platform, LegacyChanges& changes) {
  const LegacyPath path = {"pr_review", "builds", std::string(platform)};
  LegacyTree* entry = sanitizeLegacyMapping(builds, platform, path, changes);
  if (entry == nullptr) return;
  auto at = [&](std::string_view key) { return legacyChild(path, key); };
  dropUnsupportedLegacyKeys(entry, path, changes, kLegacyReviewBuildKeys);
  sanitizeLegacyBoolean(entry, "enabled", at("enabled"), changes);
  sanitizeLegacyBoolean(entry, "use_existing_ci", at("use_existing_ci"), changes);
  sanitizeLegacyOptionalString(entry, "framework", at("framework"), changes);
  sanitizeLegacyOptionalString(entry, "image", at("image"), changes);
  sanitizeLegacyOptionalString(entry, "build_command", at("build_command"), changes);
  sanitizeLegacyOutputPath(entry, "artifact_path", at("artifact_path"), changes);
  sanitizeLegacyUUID(entry, "app", at("app"), changes);
  sanitizeLegacyReviewEnv(entry, at("env"), changes);
  sanitizeLegacyStringList(entry, "secrets", at("secrets"), changes);
  sanitizeLegacyCaches(entry, "caches", at("caches"), changes);
  const LegacyTree* enabled = legacyFind(entry, "enabled");
  // A missing flag means enabled. A build with enabled set to false may stay without an app ID.
  bool on = enabled == nullptr || (enabled->is_boolean() && enabled->get<bool>());
  if (on && !legacyHas(entry, "app")) {
    // The record names the app path although the whole platform entry goes, so it points at the
    // cause.
    legacyErase(builds, platform);
    addLegacyMigrationChange(changes, "legacy_server_lookup_required", at("app"),
                             "the review build lacked a usable app ID and was omitted");
  }
}

}  // namespace

// Anything but a mapping is left untouched and unrecorded here.
void sanitizeLegacyReview(LegacyTree* review, LegacyChanges& changes) {
  if (legacyMapping(review) == nullptr) return;
  const LegacyPath path = {"pr_review"};
  auto at = [&](std::string_view key) { return legacyChild(path, key); };
  dropUnsupportedLegacyKeys(review, path, changes, kLegacyReviewKeys);
  sanitizeLegacyBoolean(review, "enabled", at("enabled"), changes);
  sanitizeLegacyBoolean(review, "skip_drafts", at("skip_drafts"), changes);
  sanitizeLegacyReviewPathFilters(review, changes);
  sanitizeLegacyLabelFilters(review, changes);
  if (const LegacyTree* preset = legacyFind(review, "preset")) {
    std::string text = legacyText(preset);
    // Empty text is accepted. The type is tested separately so that a number or list is rejected
    // whatever text legacyText gives for it.
    bool valid = preset->is_string() && (text.empty() || text == "preview_only" ||
                                         text == "adaptive_report" || text == "smoke_every_pr");
    if (!valid) {
      legacyErase(review, "preset");
      addLegacyMigrationChange(changes, "legacy_unsupported_field", at("preset"),
                               "the unsupported legacy review preset was omitted");
    }
  }
  if (LegacyTree* actions = sanitizeLegacyMapping(review, "actions", at("actions"), changes)) {
    const LegacyPath apath = at("actions");
    auto aat = [&](std::string_view key) { return legacyChild(apath, key); };
    dropUnsupportedLegacyKeys(actions, apath, changes, kLegacyReviewActionKeys);
    sanitizeLegacyBoolean(actions, "strict_build_checks", aat("strict_build_checks"), changes);
    sanitizeLegacyBoolean(actions, "proof_of_changes", aat("proof_of_changes"), changes);
    sanitizeLegacyStringList(actions, "checks", aat("checks"), changes);
    sanitizeLegacyOptionalString(actions, "system_prompt", aat("system_prompt"), changes);
    sanitizeLegacyStringList(actions, "workflows", aat("workflows"), changes);
    sanitizeProofHarness(actions, changes);
  }
  if (LegacyTree* builds = sanitizeLegacyMapping(review, "builds", at("builds"), changes)) {
    dropUnsupportedLegacyKeys(builds, at("builds"), changes, kLegacyReviewBuildsKeys);
    sanitizeReviewBuild(builds, "ios", changes);
    sanitizeReviewBuild(builds, "android", changes);
  }
}

namespace {

// Moves the valid aliases out and removes the tests section in each case where it exists, even
// when it is not a mapping. A bad entry costs only itself.
std::vector<LegacyTestAlias> takeTestAliases(LegacyTree& document, LegacyChanges& changes) {
  std::vector<LegacyTestAlias> aliases;
  LegacyTree* tests = legacyFind(&document, "tests");
  if (tests == nullptr) return aliases;
  if (!tests->is_object()) {
    addLegacyMigrationChange(changes, "legacy_container_invalid", {"tests"},
                             kLegacyNotRepresentable);
  } else {
    for (auto it = tests->begin(); it != tests->end(); ++it) {
      LegacyPath path = {"tests", it.key()};
      // The alias is checked before the ID, so an entry with both wrong gives one record, not two.
      if (!validatePortableLegacyTestAlias(it.key()).ok()) {
        addLegacyMigrationChange(changes, "legacy_test_alias_invalid", path,
                                 "the invalid legacy test alias was omitted");
        continue;
      }
      auto id = legacyCanonicalUUID(&it.value());
      if (!id) {
        addLegacyMigrationChange(changes, "legacy_test_id_invalid", path,
                                 "the legacy test alias had an invalid remote ID and was omitted");
        continue;
      }
      aliases.push_back(LegacyTestAlias{it.key(), *id});
    }
  }
  // Waits until the loop is done, since the iterator and keys belong to this section.
  legacyErase(&document, "tests");
  return aliases;
}

// Gives no ID for an absent table, an unknown name or an entry that is not a UUID. Callers that
// must tell an absent table from a failed search test the table themselves.
std::optional<std::string> tableID(const std::optional<LegacyWorkflowTable>& table,
                                   const std::string& name) {
  if (!table) return std::nullopt;
  auto it = table->find(name);
  if (it == table->end()) return std::nullopt;
  return base::CanonicalUUID(it->second);
}

}  // namespace

// Goes through all references before failing. By then the workflow list may have lost its pending
// names, so a retry must start from a freshly loaded document, as the driver does by loading the
// bytes on each call.
base::Result<std::vector<LegacyTestAlias>> prepareLegacyMigrationExternalStateBestEffort(
    LegacyTree& document, const std::optional<LegacyWorkflowTable>& workflows,
    LegacyChanges& changes) {
  std::vector<LegacyTestAlias> aliases = takeTestAliases(document, changes);

  if (legacyErase(&document, "workflows")) {
    addLegacyMigrationChange(changes, "retired_workflow_alias_cache", {"workflows"},
                             "the legacy workflow alias cache was omitted");
  }

  std::vector<LegacyWorkflowLookup> pending;
  LegacyTree* review = legacyFindMapping(&document, "pr_review");
  LegacyTree* actions = legacyFindMapping(review, "actions");
  LegacyTree* refs = legacyFind(actions, "workflows");
  bool all_text = refs != nullptr && refs->is_array();
  if (all_text) {
    // One entry that is not text leaves the whole list unchanged; an empty list passes and stays
    // empty.
    for (const LegacyTree& item : *refs)
      all_text = all_text && item.is_string();
  }
  if (all_text) {
    LegacyTree kept = LegacyTree::array();
    for (size_t i = 0; i < refs->size(); ++i) {
      // The index is the position in the original list. If the first of three names is omitted, a
      // record for the third still ends in 2.
      LegacyPath path = {"pr_review", "actions", "workflows", std::to_string(i)};
      std::string name(base::text::TrimSpace((*refs)[i].get<std::string>()));
      if (auto id = base::CanonicalUUID(name)) {
        kept.push_back(*id);
      } else if (auto resolved = tableID(workflows, name)) {
        kept.push_back(*resolved);
        addLegacyMigrationChange(changes, "legacy_workflow_reference_resolved", path,
                                 "the legacy workflow name was resolved to its canonical ID");
      } else if (workflows) {
        addLegacyMigrationChange(changes, "legacy_workflow_reference_unresolved", path,
                                 "the unresolved legacy workflow reference was omitted");
      } else {
        pending.push_back(LegacyWorkflowLookup{name, path});
      }
    }
    *refs = std::move(kept);
  }

  const LegacyTree* preset = legacyFind(review, "preset");
  if (legacyIsText(preset) && preset->get<std::string>() == "smoke_every_pr") {
    const LegacyPath path = {"pr_review", "preset"};
    LegacyTree* actions_value = legacyFind(review, "actions");
    // An existing workflows key wins over the preset, even if its list is empty; the preset is
    // then erased without a record.
    if (!legacyHas(legacyMapping(actions_value), "workflows")) {
      if (!workflows) {
        pending.push_back(LegacyWorkflowLookup{"smoke", path});
      } else if (auto id = tableID(workflows, "smoke");
                 id && (actions_value == nullptr || actions_value->is_null() ||
                        actions_value->is_object())) {
        if (actions_value == nullptr || actions_value->is_null()) {
          (*review)["actions"] = LegacyTree::object();
          // Fetched again because the earlier pointer may be null, and adding a key to review may
          // move its values.
          actions_value = legacyFind(review, "actions");
        }
        (*actions_value)["workflows"] = LegacyTree::array({*id});
        addLegacyMigrationChange(changes, "legacy_workflow_reference_resolved", path,
                                 "the smoke workflow preset was resolved to its canonical ID");
      } else {
        addLegacyMigrationChange(changes, "legacy_workflow_reference_unresolved", path,
                                 "the smoke workflow preset could not be resolved and was omitted");
      }
    }
    // Reached on each path for this preset, including the one still waiting for a lookup. Other
    // presets stay in the review.
    legacyErase(review, "preset");
  }

  if (!pending.empty()) return legacyWorkflowLookupsRequiredError(std::move(pending));
  return aliases;
}

}  // namespace tamso::config
