/*
 * Turns an older-layout configuration, or one that mixes both layouts, into canonical bytes and a
 * list of change records. The driver at the end loads one generic tree, which the steps edit in
 * place while appending to a shared change list, so their order matters. Retired keys go first,
 * then app names become IDs, values are sanitised, external references are resolved and the
 * project ID is settled before translation starts. Names that still need a lookup table end the
 * run with an error, while a value that cannot be translated costs its key or section and leaves a
 * record.
 */
#include "config/legacy_migration.h"

#include <set>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "base/uuid.h"
#include "config/canonical_config.h"
#include "config/config_error.h"
#include "config/document_classification.h"
#include "config/legacy_migration_steps.h"
#include "config/legacy_review.h"
#include "config/legacy_sanitize.h"
#include "config/legacy_translation.h"
#include "config/legacy_tree.h"
#include "config/normalize.h"
#include "config/yaml_document.h"
#include "platform/yaml/emitter.h"

namespace tamso::config {

namespace {

using AppTable = std::map<std::string, std::map<std::string, std::string>>;

// Upper bound on translation passes over the build part; each pass after the first follows the
// removal of a key or section.
constexpr int kMaxBuildTranslationAttempts = 16;
// The result loop can drop three sections (session, build, pr_review), one per failed attempt, so
// the fourth attempt covers the tree with none of them left.
constexpr int kMaxResultAttempts = 4;
constexpr char kRootOwned[] = "the selected config directory is the canonical project root";

base::Error translationFailed() {
  return legacyTranslationError("translation_failed", {});
}

base::Result<std::string> writeTree(const LegacyTree& tree) {
  return platform::yaml::Emit(NodeFromGenericDocument(tree));
}

// legacyBool of the driver's app pass: only false turns a review off.
bool reviewOn(const LegacyTree* values) {
  const LegacyTree* v = legacyFind(values, "enabled");
  return !(v != nullptr && v->is_boolean() && !v->get<bool>());
}

// An absent key leaves no record. With remove false the key is recorded but stays in the tree for
// a later step to handle.
void retire(LegacyTree* values, std::string_view key, const LegacyPath& path, std::string_view code,
            std::string_view message, bool remove, LegacyChanges& changes) {
  if (!legacyHas(values, key)) return;
  addLegacyMigrationChange(changes, code, path, message);
  if (remove) legacyErase(values, key);
}

}  // namespace

LegacyChanges applySafeLegacyMigrationOmissions(LegacyTree& doc) {
  LegacyChanges changes;
  LegacyTree* root = &doc;
  LegacyTree* project = legacyFindMapping(root, "project");
  retire(project, "name", {"project", "name"}, "retired_project_metadata",
         "project display metadata is server-owned", true, changes);
  retire(project, "org_id", {"project", "org_id"}, "retired_project_metadata",
         "organization identity is verified by connected project operations", true, changes);
  retire(legacyFindMapping(root, "defaults"), "open_browser", {"defaults", "open_browser"},
         "retired_browser_preference",
         "browser auto-open is invocation-owned; use --no-open when starting a session", true,
         changes);
  LegacyTree* auth = legacyFindMapping(root, "auth_bypass");
  for (std::string_view key : {"refresh_command", "refresh_interval"}) {
    retire(auth, key, {"auth_bypass", std::string(key)}, "retired_auth_refresh",
           "legacy auth refresh fields had no implemented runtime lifecycle", true, changes);
  }
  LegacyTree* build = legacyFindMapping(root, "build");
  retire(build, "no_build", {"build", "no_build"}, "retired_no_build_preference",
         "use --no-build for each invocation", true, changes);
  // The message is chosen while the key still exists: arguments are evaluated before retire runs
  // and erases it.
  retire(build, "source", {"build", "source"}, "retired_source_configuration",
         legacyIsNonEmptyMapping(legacyFind(build, "source"))
             ? "legacy source configuration is not represented; the selected local project root "
               "is used"
             : "empty legacy source configuration is not represented",
         true, changes);
  retire(build, "root", {"build", "root"}, "canonical_project_root", kRootOwned, true, changes);
  LegacyTree* platforms = legacyFindMapping(build, "platforms");
  // With at least one platform recipe, the top-level command and output are only recorded, not
  // erased. An empty platforms mapping shadows nothing and gives no record.
  if (legacyIsNonEmptyMapping(platforms)) {
    retire(build, "command", {"build", "command"}, "shadowed_top_level_build_field",
           "platform recipes already owned executable build commands", false, changes);
    retire(build, "output", {"build", "output"}, "shadowed_top_level_build_field",
           "platform recipes already owned build outputs", false, changes);
  }
  if (platforms != nullptr) {
    // Only the inside of a recipe changes here, never the platforms mapping itself, so the
    // iterator stays valid across the erase.
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      retire(legacyMapping(&it.value()), "keep_derived_data",
             {"build", "platforms", it.key(), "keep_derived_data"}, "retired_keep_derived_data",
             "the baseline CLI had no functioning derived-data retention behavior", true, changes);
    }
  }
  retire(root, "hotreload", {"hotreload"}, "retired_hotreload_configuration",
         legacyIsNonEmptyMapping(legacyFind(root, "hotreload"))
             ? "legacy hot-reload configuration is runtime-detected and is not represented"
             : "empty legacy hot-reload configuration is not represented",
         true, changes);
  // Looked up after hotreload has been erased from the root, so this pointer is not held across a
  // change to the root's own keys.
  LegacyTree* review = legacyFindMapping(root, "pr_review");
  LegacyTree* actions = legacyFindMapping(review, "actions");
  retire(actions, "preview_link", {"pr_review", "actions", "preview_link"}, "retired_preview_link",
         "canonical PR publication has no per-project preview-link toggle", true, changes);
  retire(actions, "project_root", {"pr_review", "actions", "project_root"},
         "canonical_project_root", kRootOwned, true, changes);
  LegacyTree* builds = legacyFindMapping(review, "builds");
  for (std::string platform : {"ios", "android"}) {
    retire(legacyFindMapping(builds, platform), "root_dir",
           {"pr_review", "builds", platform, "root_dir"}, "canonical_project_root", kRootOwned,
           true, changes);
  }
  retire(root, "last_synced_at", {"last_synced_at"}, "retired_sync_metadata",
         "test files now own synchronization metadata", false, changes);
  // Stays in the tree for now; prepareLegacyMigrationExternalStateBestEffort erases a workflows
  // section that is still there and adds its own record.
  retire(root, "workflows", {"workflows"}, "retired_workflow_alias_cache",
         "workflow references are resolved to canonical IDs", false, changes);
  return changes;
}

// A review or build switched off with false is skipped, so its app name needs no lookup. Without a
// table both platforms are still visited before failing, so one error carries every name the
// caller has to look up.
base::Status prepareLegacyMigrationAppReferencesBestEffort(LegacyTree& doc,
                                                           const std::optional<AppTable>& apps,
                                                           LegacyChanges& changes) {
  LegacyTree* review = legacyFindMapping(&doc, "pr_review");
  if (review == nullptr || !reviewOn(review)) return base::Ok();
  LegacyTree* builds = legacyFindMapping(review, "builds");
  std::vector<LegacyAppLookup> lookups;
  for (std::string platform : {"ios", "android"}) {
    LegacyTree* entry = legacyFindMapping(builds, platform);
    if (entry == nullptr || !reviewOn(entry)) continue;
    LegacyTree* app = legacyFind(entry, "app");
    if (!legacyIsText(app)) continue;
    std::string name(base::text::TrimSpace(app->get<std::string>()));
    // Blank or non-text values are left as they stand, without a record, for the sanitising that
    // the driver runs next.
    if (name.empty()) continue;
    // A value that is already a UUID is rewritten in canonical form without a change record, and
    // needs no table.
    if (auto id = base::CanonicalUUID(name)) {
      *app = *id;
      continue;
    }
    LegacyPath path = {"pr_review", "builds", platform, "app"};
    // Absent and empty tables differ here: an absent one queues the name for the caller, while an
    // empty one goes on to the search below, finds nothing and costs the build.
    if (!apps) {
      lookups.push_back(LegacyAppLookup{platform, name, path});
      continue;
    }
    std::optional<std::string> id;
    if (auto p = apps->find(platform); p != apps->end()) {
      if (auto n = p->second.find(name); n != p->second.end()) {
        // The ID in the table is checked too, so a name mapped to text that is not a UUID counts
        // as unresolved.
        id = base::CanonicalUUID(base::text::TrimSpace(n->second));
      }
    }
    if (id) {
      *app = *id;
      addLegacyMigrationChange(changes, "legacy_app_reference_resolved", path,
                               "the legacy app name was resolved to its canonical ID");
    } else {
      // Removes the whole platform entry, not just its app, because an enabled review build is not
      // kept without an app ID. Both entry and app point into it and must not be used afterwards.
      legacyErase(builds, platform);
      addLegacyMigrationChange(
          changes, "legacy_app_reference_unresolved", path,
          "the legacy app name could not be resolved and the review build was omitted");
    }
  }
  if (!lookups.empty()) return legacyAppLookupsRequiredError(std::move(lookups));
  return base::Ok();
}

// A write or load failure is reduced to the same general error, without the cause.
base::Result<LegacyTree> cloneLegacyMigrationDocument(const LegacyTree& doc) {
  auto text = writeTree(doc);
  if (!text.ok()) return translationFailed();
  auto loaded = loadYAMLDocument(*text);
  if (!loaded.ok()) return translationFailed();
  return std::move(loaded->document);
}

// The code tells the caller which source supplied the bad ID; the path is project.id for each
// source.
base::Result<std::string> canonicalMigrationProjectID(std::string_view value,
                                                      std::string_view code) {
  if (auto id = base::CanonicalUUID(value)) return *id;
  return legacyTranslationError(code, {"project", "id"});
}

// Precedence is explicit ID, then the document's ID, then the generated one. A malformed explicit
// ID is an error and does not fall back to the document, whereas a malformed document ID is passed
// over and the generated one is used. With nothing left, the error asks the caller to supply a
// generated ID.
base::Result<std::string> resolveLegacyMigrationProjectID(const LegacyTree& doc,
                                                          const std::string& explicit_id,
                                                          const std::string& generated_id) {
  if (!explicit_id.empty())
    return canonicalMigrationProjectID(explicit_id, "explicit_project_id_invalid");
  const LegacyTree* id = legacyFind(legacyFindMapping(&doc, "project"), "id");
  if (legacyCanonicalUUID(id)) return *legacyCanonicalUUID(id);
  if (!generated_id.empty()) {
    return canonicalMigrationProjectID(generated_id, "generated_project_id_invalid");
  }
  return legacyTranslationError("generated_project_id_required", {"project", "id"});
}

// A ConfigError keeps its own code and, when it has one, its own path; any other error gets the
// general code and the fallback path.
void addLegacyTranslationFailure(LegacyChanges& changes, const base::Error& err,
                                 const LegacyPath& fallback) {
  static constexpr char message[] = "the legacy value is not representable and was omitted";
  if (const ConfigError* ce = AsConfigError(err)) {
    addLegacyMigrationChange(changes, ce->Code, ce->Path.empty() ? fallback : ce->Path, message);
    return;
  }
  addLegacyMigrationChange(changes, "legacy_translation_failed", fallback, message);
}

// Returns true only when something was erased, which is what lets the retry loop make progress.
// The record is added first, so a false result for an error with a path still leaves one.
bool dropLegacyTranslationFailure(LegacyTree& doc, const base::Error& err, LegacyChanges& changes) {
  const ConfigError* ce = AsConfigError(err);
  if (ce == nullptr || ce->Path.empty()) return false;
  addLegacyTranslationFailure(changes, err, ce->Path);
  LegacyTree* at = &doc;
  // Stops one segment short to reach the parent mapping: for build, platforms, ios, image it ends
  // at ios, and image is the key to erase.
  for (size_t i = 0; i + 1 < ce->Path.size() && at != nullptr; ++i)
    at = legacyFindMapping(at, ce->Path[i]);
  if (legacyMapping(at) != nullptr && legacyErase(at, ce->Path.back())) return true;
  const std::string& first = ce->Path.front();
  // When the exact key cannot be reached or is already gone, the whole section is given up
  // instead. Other sections have no such fallback.
  if (first == "pr_review" || first == "build") return legacyErase(&doc, first);
  return false;
}

namespace {

// Requires a project key in doc, since at() throws without one; the driver sets it beforehand. The
// part is a copy, so keys dropped from it during retries remain in doc.
LegacyTree partDocument(const LegacyTree& doc, std::initializer_list<std::string_view> keys) {
  LegacyTree part = LegacyTree::object();
  part["project"] = doc.at("project");
  for (std::string_view key : keys) {
    if (const LegacyTree* v = legacyFind(&doc, key)) part[std::string(key)] = *v;
  }
  return part;
}

void copySections(const LegacyTree& from, LegacyTree& to,
                  std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const LegacyTree* v = legacyFind(&from, key)) to[std::string(key)] = *v;
  }
}

}  // namespace

// Translates two parts separately so that a failure in the session settings does not cost the
// build, or the reverse. The result holds the project ID and whichever sections succeeded.
LegacyTree translateLegacyConfigBestEffort(const LegacyTree& doc, LegacyChanges& changes) {
  LegacyTree translated = LegacyTree::object();
  translated["project"] = LegacyTree::object(
      {{"id", legacyText(legacyFind(legacyFindMapping(&doc, "project"), "id"))}});

  LegacyTree session_part = partDocument(doc, {"defaults", "before_session", "auth_bypass"});
  // This part gets a single attempt: one bad value loses the whole session section, recorded under
  // defaults if the error has no path.
  if (auto t = TranslateLegacyConfig(session_part); t.ok()) {
    copySections(*t, translated, {"session"});
  } else {
    addLegacyTranslationFailure(changes, t.error(), {"defaults"});
  }

  LegacyTree build_part = partDocument(doc, {"build", "pr_review"});
  // Build and review share one call, so a bad key in either blocks both until it is dropped. The
  // loop ends early when nothing more can be dropped.
  for (int attempt = 0; attempt < kMaxBuildTranslationAttempts; ++attempt) {
    auto t = TranslateLegacyConfig(build_part);
    if (t.ok()) {
      copySections(*t, translated, {"build", "pr_review"});
      return translated;
    }
    if (!dropLegacyTranslationFailure(build_part, t.error(), changes)) break;
    // The preparation the driver ran on the full document is repeated, because the drop has
    // changed the part it works on.
    prepareLegacyBuildForCanonicalTranslation(build_part);
  }
  // The review is given up before the build: if the rest translates without it, the build
  // survives.
  if (legacyErase(&build_part, "pr_review")) {
    addLegacyMigrationChange(changes, "legacy_review_unrepresentable", {"pr_review"},
                             "the legacy review policy was omitted");
    if (auto t = TranslateLegacyConfig(build_part); t.ok()) {
      copySections(*t, translated, {"build"});
      return translated;
    }
  }
  // A build that a failed attempt already erased as a whole is not recorded a second time.
  if (legacyHas(&build_part, "build")) {
    addLegacyMigrationChange(changes, "legacy_build_unrepresentable", {"build"},
                             "the legacy build configuration was omitted");
  }
  return translated;
}

// Canonical input and freshly translated text take the same route, so a migrated document must
// parse and normalise like an authored one. CanonicalBytes is marshalled anew in both cases and
// may differ from the given bytes.
base::Result<LegacyConfigMigrationResult> legacyMigrationResult(std::string_view bytes,
                                                                const CompilationContext& context,
                                                                bool already_canonical) {
  AuthoredConfig authored = TAMSO_TRY(ParseAuthoredConfig(bytes));
  NormalizedProjectAggregate aggregate = TAMSO_TRY(NormalizeAuthoredConfig(authored, context));
  std::string canonical = TAMSO_TRY(MarshalCanonicalConfig(authored));
  LegacyConfigMigrationResult result;
  result.AlreadyCanonical = already_canonical;
  // Must be read before the next line moves authored away.
  result.ProjectID = authored.Project.ID;
  result.Authored = std::move(authored);
  result.Aggregate = std::make_shared<const NormalizedProjectAggregate>(std::move(aggregate));
  result.CanonicalBytes = std::move(canonical);
  return result;
}

// Uses the first path segment of each failure to pick the section to drop. An error at build, env
// removes build from translated and tries again; the caller's tree is changed.
base::Result<LegacyConfigMigrationResult> legacyMigrationResultBestEffort(
    LegacyTree& translated, const CompilationContext& context, LegacyChanges& changes) {
  for (int attempt = 0; attempt < kMaxResultAttempts; ++attempt) {
    auto text = writeTree(translated);
    if (!text.ok()) break;
    auto result = legacyMigrationResult(*text, context, false);
    if (result.ok()) return result;
    const ConfigError* ce = AsConfigError(result.error());
    std::string section = ce != nullptr && !ce->Path.empty() ? ce->Path.front() : "";
    bool owned = section == "session" || section == "build" || section == "pr_review";
    // An error outside the three sections, or in one that is already gone, cannot be cured by
    // dropping, so it is returned as it is.
    if (!owned || !legacyHas(&translated, section)) return std::move(result).error();
    legacyErase(&translated, section);
    addLegacyMigrationChange(changes, "legacy_canonical_section_invalid", {section},
                             "the translated section was invalid and was omitted");
  }
  return translationFailed();
}

// Mappings merge key by key and anything else is replaced whole, lists included. Translated env
// {A: 1, B: 2} with authored env {B: 3} gives {A: 1, B: 3} and one record at env.B. The record is
// added even when both values are equal, but not when the translated one is missing or null.
LegacyTree mergeMixedCanonicalValue(const LegacyTree* translated, const LegacyTree& authored,
                                    const LegacyPath& path, LegacyChanges& changes) {
  if (translated != nullptr && translated->is_object() && authored.is_object()) {
    LegacyTree merged = *translated;
    for (auto it = authored.begin(); it != authored.end(); ++it) {
      // Looks in translated rather than merged, so writing to merged cannot disturb the value
      // being read.
      const LegacyTree* mine = legacyFind(translated, it.key());
      if (mine == nullptr) {
        merged[it.key()] = it.value();
      } else {
        merged[it.key()] =
            mergeMixedCanonicalValue(mine, it.value(), legacyChild(path, it.key()), changes);
      }
    }
    return merged;
  }
  if (translated != nullptr && !translated->is_null()) {
    addLegacyMigrationChange(changes, "mixed_canonical_key_preserved", path,
                             "the authored canonical value took precedence over translated legacy "
                             "meaning");
  }
  return authored;
}

namespace {

// Picks what counts as authored in the canonical layout. Any non-null session is taken whole and
// left to later validation; build and pr_review exist in both layouts, so only the listed keys are
// taken from them.
std::optional<LegacyTree> authoredSection(const LegacyTree& loaded, std::string_view section) {
  const LegacyTree* value = legacyFind(&loaded, section);
  if (section == "session") {
    if (value == nullptr || value->is_null()) return std::nullopt;
    return *value;
  }
  if (value == nullptr || !value->is_object()) return std::nullopt;
  // The key caches belongs to the older build layout as well, so in a mixed document it is treated
  // as authored.
  static const std::initializer_list<std::string_view> build_keys = {"framework", "env", "secrets",
                                                                     "caches", "profiles"};
  static const std::initializer_list<std::string_view> review_keys = {
      "enabled", "review_triggers", "build", "proof_of_changes", "workflow_ids", "strict_ci_check"};
  LegacyTree out = LegacyTree::object();
  copySections(*value, out, section == "build" ? build_keys : review_keys);
  // A section with none of the listed keys has nothing to preserve and stays as translated.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Each section is tried in a small document of its own, so an invalid one costs only itself and
// leaves the translated version in place.
std::set<std::string> preserveMixedCanonicalSections(const LegacyTree& loaded,
                                                     LegacyTree& translated,
                                                     const CompilationContext& context,
                                                     LegacyChanges& changes) {
  std::set<std::string> preserved;
  for (std::string section : {"session", "build", "pr_review"}) {
    std::optional<LegacyTree> authored = authoredSection(loaded, section);
    if (!authored) continue;
    // Key records count only once the section is kept.
    LegacyChanges merge_changes;
    LegacyTree merged = mergeMixedCanonicalValue(legacyFind(&translated, section), *authored,
                                                 {section}, merge_changes);
    LegacyTree candidate = LegacyTree::object();
    candidate["project"] = translated["project"];
    candidate[section] = merged;
    // The review is validated beside the build. This relies on the loop order: an accepted build
    // has already been merged into translated by now.
    if (section == "pr_review") copySections(translated, candidate, {"build"});
    auto text = writeTree(candidate);
    // Runs the full parse, normalise and marshal route purely as a check; the result is discarded.
    bool ok = text.ok() && legacyMigrationResult(*text, context, false).ok();
    if (!ok) {
      addLegacyMigrationChange(changes, "mixed_canonical_section_invalid", {section},
                               "the invalid canonical section in a mixed document was omitted");
      continue;
    }
    changes.insert(changes.end(), merge_changes.begin(), merge_changes.end());
    translated[section] = std::move(merged);
    preserved.insert(section);
    addLegacyMigrationChange(changes, "mixed_canonical_section_preserved", {section},
                             "the valid canonical section in a mixed document was preserved");
  }
  return preserved;
}

// Drops records that the final text disproves: one saying build.framework is unsupported goes away
// if build was preserved and the canonical text holds build.framework. Records with any other code
// are kept.
base::Result<LegacyChanges> removePreservedMixedCanonicalOmissions(
    std::string_view canonical, const std::set<std::string>& preserved,
    const LegacyChanges& changes) {
  LoadedYAMLDocument loaded = TAMSO_TRY(loadYAMLDocument(canonical));
  LegacyChanges kept;
  for (const LegacyConfigOmission& change : changes) {
    bool drop = false;
    if (change.Code == "legacy_unsupported_field" && !change.Path.empty() &&
        preserved.count(change.Path.front()) != 0) {
      const LegacyTree* at = &loaded.document;
      for (const std::string& segment : change.Path) {
        at = legacyFind(at, segment);
        if (at == nullptr) break;
      }
      // Non-null only if each segment of the path was found.
      drop = at != nullptr;
    }
    if (!drop) kept.push_back(change);
  }
  return kept;
}

base::Result<LegacyConfigMigrationResult> MigrateLegacyConfigBytes(
    const LegacyConfigMigrationInput& input) {
  LoadedYAMLDocument loaded = TAMSO_TRY(loadLegacyMigrationYAMLDocument(input.Data));
  LegacyTree doc = std::move(loaded.document);
  bool mixed = false;
  // The classifier reports a mixed document as an error, and that one code lets the migration go
  // on; other errors are returned.
  if (auto layout = ClassifyConfigDocument(doc); !layout.ok()) {
    const ConfigError* ce = AsConfigError(layout.error());
    if (ce == nullptr || ce->Code != "mixed_config_formats") return std::move(layout).error();
    mixed = true;
  } else if (*layout == kLayoutCanonical) {
    return legacyMigrationResult(input.Data, input.Context, true);
  }
  // Taken before the first edit, because the steps below change doc in place and a mixed
  // document's canonical sections are read from this copy.
  LegacyTree loaded_copy = TAMSO_TRY(cloneLegacyMigrationDocument(doc));

  LegacyChanges changes = applySafeLegacyMigrationOmissions(doc);
  // Has to precede the sanitising, which handles a review build's app as a UUID, not a name.
  // Missing app lookups are also reported before missing workflow lookups, so a caller may need
  // two further rounds.
  TAMSO_TRY(prepareLegacyMigrationAppReferencesBestEffort(doc, input.LegacyAppIDsByPlatformAndName,
                                                          changes));
  sanitizeLegacyMigrationDocument(doc, changes);
  std::vector<LegacyTestAlias> aliases = TAMSO_TRY(
      prepareLegacyMigrationExternalStateBestEffort(doc, input.LegacyWorkflowIDsByName, changes));

  std::string id = TAMSO_TRY(
      resolveLegacyMigrationProjectID(doc, input.ExplicitProjectID, input.GeneratedProjectID));
  // A missing or non-mapping project is replaced by an empty mapping so that the next line can set
  // a key in it.
  if (legacyFindMapping(&doc, "project") == nullptr) doc["project"] = LegacyTree::object();
  doc["project"]["id"] = id;

  prepareLegacyBuildForCanonicalTranslation(doc);
  LegacyTree translated = translateLegacyConfigBestEffort(doc, changes);
  std::set<std::string> preserved;
  if (mixed)
    preserved = preserveMixedCanonicalSections(loaded_copy, translated, input.Context, changes);
  LegacyConfigMigrationResult result =
      TAMSO_TRY(legacyMigrationResultBestEffort(translated, input.Context, changes));
  if (mixed) {
    // Checks against the final bytes, so a preserved section that the result step dropped keeps
    // its records.
    changes = TAMSO_TRY(
        removePreservedMixedCanonicalOmissions(result.CanonicalBytes, preserved, changes));
  }
  result.TestAliases = std::move(aliases);
  result.Omissions = sortedLegacyMigrationChanges(changes);
  return result;
}

}  // namespace tamso::config
