// The review phase of the older-layout translation.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "config/legacy_translation.h"

namespace tamso::config {

namespace {

// The build.profiles key that the managed path of translateLegacyReview writes its recipes to, and
// that the review's own build entry then points at.
constexpr char kReviewProfile[] = "pr-review";

struct legacyReviewBuildDefaults {
  std::string_view buildCommand;
  std::string_view outputPath;
};

// Fallback commands and artifact paths, keyed by lowercase framework name, so a caller must
// lowercase before the lookup. The views point at string literals, which live for the whole
// program, so copying a row out is cheap and leaves nothing dangling.
const std::map<std::string_view, legacyReviewBuildDefaults>&
legacyReviewBuildDefaultsByFramework() {
  static constexpr std::string_view workspace_build =
      "xcodebuild -workspace ios/App.xcworkspace -scheme App -configuration Debug -sdk "
      "iphonesimulator -derivedDataPath build";
  static constexpr std::string_view simulator_app =
      "build/Build/Products/Debug-iphonesimulator/*.app";
  static const std::map<std::string_view, legacyReviewBuildDefaults> table = {
      {"expo_ios",
       {"bun install\nbunx expo prebuild --platform ios --non-interactive\ncd ios && pod "
        "install\nxcodebuild -workspace ios/App.xcworkspace -scheme App -configuration Debug "
        "-sdk iphonesimulator -derivedDataPath build",
        simulator_app}},
      {"expo_android",
       {"bun install\ncd android && ./gradlew assembleDebug",
        "android/app/build/outputs/apk/debug/*.apk"}},
      {"react_native_ios", {workspace_build, simulator_app}},
      {"react_native_android",
       {"cd android && ./gradlew assembleDebug", "android/app/build/outputs/apk/debug/*.apk"}},
      {"native_ios",
       {"xcodebuild -scheme App -configuration Debug -sdk iphonesimulator -derivedDataPath build",
        simulator_app}},
      {"native_android", {"./gradlew assembleDebug", "app/build/outputs/apk/debug/*.apk"}},
  };
  return table;
}

// legacyBool: absent gives the default, a boolean its value, anything else
// "legacy_boolean_invalid" at the key's path.
base::Result<bool> reviewBool(const LegacyTree* values, std::string_view key, bool fallback,
                              const LegacyPath& path) {
  const LegacyTree* v = legacyFind(values, key);
  if (v == nullptr) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  return legacyTranslationError("legacy_boolean_invalid", path);
}

// Copies the list, or gives [] for an absent, null or wrongly typed value. Callers can then write
// an array without a check, but a scalar in place of a list disappears without an error.
LegacyTree listOrEmpty(const LegacyTree* v) {
  return v != nullptr && v->is_array() ? *v : LegacyTree::array();
}

// One enabled platform entry. entry borrows from the review tree passed to translateLegacyReview,
// so it must not outlive that tree.
struct EnabledBuild {
  std::string platform;
  const LegacyTree* entry;
};

LegacyPath buildPath(const EnabledBuild& b, std::string_view key) {
  return {"pr_review", "builds", b.platform, std::string(key)};
}

// Needed when the platforms' declared frameworks translate to different values. It looks at the
// build_command texts as written, so an entry that relies on a default command contributes only
// what legacyText gives for the missing key.
std::string inferLegacyReviewFramework(const std::vector<EnabledBuild>& builds) {
  std::vector<std::string> commands;
  for (const EnabledBuild& b : builds)
    commands.push_back(legacyText(legacyFind(b.entry, "build_command")));
  return inferLegacyFrameworkFromCommands(commands);
}

// Turns a multi-line script into one command per line, trimmed and without blank lines. For
// example, "bun install\n\n  cd ios" gives ["bun install", "cd ios"].
std::vector<std::string> splitCommandLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound is inclusive, yet the loop still ends: the last line sets end to text.size(), so
  // start becomes size + 1. Empty text makes one pass and adds nothing.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = base::text::TrimSpace(text.substr(start, end - start));
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// Builds the recipe for one platform and, as a side effect, adds its translated framework to the
// caller's set, which is how translateLegacyReview learns whether the platforms agree. A bad app
// ID or framework ends the translation with an error.
base::Result<LegacyTree> managedRecipe(const EnabledBuild& b, std::set<std::string>& frameworks) {
  LegacyTree recipe = LegacyTree::object();
  recipe["app_id"] = TAMSO_TRY(requireLegacyUUID(legacyFind(b.entry, "app"), buildPath(b, "app")));
  std::string name = legacyText(legacyFind(b.entry, "framework"));
  // An entry without a framework counts as Expo, so ios becomes "expo_ios" and picks up that row's
  // defaults.
  if (name.empty()) name = "expo_" + b.platform;
  legacyReviewBuildDefaults defaults;
  // A name without a row leaves both default views empty. The entry's own command and artifact
  // path then have to supply the values: without a command build_commands is empty, and without a
  // path output_path is left out.
  auto row = legacyReviewBuildDefaultsByFramework().find(base::text::ToLower(name));
  if (row != legacyReviewBuildDefaultsByFramework().end()) defaults = row->second;
  std::string command = legacyText(legacyFind(b.entry, "build_command"));
  if (base::text::TrimSpace(command).empty()) command = std::string(defaults.buildCommand);
  recipe["build_commands"] = splitCommandLines(command);
  for (std::string_view key : {"image", "secrets", "caches"}) {
    const LegacyTree* v = legacyFind(b.entry, key);
    // Null and empty-string values are skipped so that the key stays absent from the recipe; other
    // values are copied unchanged.
    if (v == nullptr || v->is_null() || (v->is_string() && v->get<std::string>().empty())) continue;
    recipe[std::string(key)] = *v;
  }
  std::string output = legacyText(legacyFind(b.entry, "artifact_path"));
  if (base::text::TrimSpace(output).empty()) output = std::string(defaults.outputPath);
  if (!output.empty()) recipe["output_path"] = output;
  if (const LegacyTree* env = legacyFind(b.entry, "env")) {
    // A list-shaped env is folded into secrets, while other shapes stay under env. Existing
    // secrets come first and repeated strings are dropped: secrets [A, B] with env [B, C] gives
    // [A, B, C]. Items that are not strings are appended without a duplicate check.
    if (env->is_array()) {
      LegacyTree secrets = listOrEmpty(legacyFind(&recipe, "secrets"));
      std::set<std::string> seen;
      for (const LegacyTree& s : secrets)
        if (s.is_string()) seen.insert(s.get<std::string>());
      for (const LegacyTree& item : *env) {
        if (item.is_string() && !seen.insert(item.get<std::string>()).second) continue;
        secrets.push_back(item);
      }
      recipe["secrets"] = std::move(secrets);
    } else {
      recipe["env"] = *env;
    }
  }
  frameworks.insert(TAMSO_TRY(translateLegacyFramework(name)));
  return recipe;
}

}  // namespace

// Trims labels and drops blanks, a lone "!", non-strings and repeats, keeping the order of first
// appearance. [" bug ", "bug", "!", 3, "!wip"] becomes ["bug", "!wip"].
LegacyTree normalizeLegacyLabelFilters(const LegacyTree& labels) {
  LegacyTree out = LegacyTree::array();
  std::set<std::string> seen;
  if (!labels.is_array()) return out;
  for (const LegacyTree& item : labels) {
    if (!item.is_string()) continue;
    std::string label(base::text::TrimSpace(item.get<std::string>()));
    if (label.empty() || label == "!" || !seen.insert(label).second) continue;
    out.push_back(label);
  }
  return out;
}

// Collects the section in out and stores it in result only on success, so an error leaves
// pr_review unwritten. The build part takes one of three routes: no enabled builds reuses the sole
// existing profile, builds on existing CI record app IDs, and the rest become managed recipes.
base::Status translateLegacyReview(const LegacyTree& review, LegacyTree& result) {
  const LegacyPath root = {"pr_review"};
  std::string preset = legacyText(legacyFind(&review, "preset"));
  if (preset == "smoke_every_pr") {
    return legacyTranslationError("legacy_server_lookup_required", {"pr_review", "preset"});
  }
  bool enabled = TAMSO_TRY(reviewBool(&review, "enabled", true, {"pr_review", "enabled"}));
  bool skip_drafts =
      TAMSO_TRY(reviewBool(&review, "skip_drafts", true, {"pr_review", "skip_drafts"}));
  LegacyTree out = LegacyTree::object();
  out["enabled"] = enabled;
  // The sense of the draft flag flips here: skip_drafts true, the default, is stored as drafts
  // false.
  out["review_triggers"] = LegacyTree::object(
      {{"paths", listOrEmpty(legacyFind(&review, "path_filters"))},
       {"labels", normalizeLegacyLabelFilters(listOrEmpty(legacyFind(&review, "label_filters")))},
       {"drafts", !skip_drafts}});

  const LegacyTree* actions = legacyFindMapping(&review, "actions");
  // The adaptive_report preset opens this block even without an actions mapping, so actions may be
  // null inside it. An explicit proof_of_changes overrides the preset; without either, non-empty
  // actions give enabled false.
  if ((actions != nullptr && !actions->empty()) || preset == "adaptive_report") {
    bool proof = preset == "adaptive_report";
    if (legacyHas(actions, "proof_of_changes")) {
      proof = TAMSO_TRY(reviewBool(actions, "proof_of_changes", proof,
                                   {"pr_review", "actions", "proof_of_changes"}));
    }
    LegacyTree poc = LegacyTree::object();
    poc["enabled"] = proof;
    poc["always_verify"] = listOrEmpty(legacyFind(actions, "checks"));
    if (std::string prompt = legacyText(legacyFind(actions, "system_prompt")); !prompt.empty()) {
      poc["system_prompt"] = prompt;
    }
    if (const LegacyTree* harness = legacyFind(actions, "proof_harness")) poc["harness"] = *harness;
    out["proof_of_changes"] = std::move(poc);
    out["workflow_ids"] = listOrEmpty(legacyFind(actions, "workflows"));
  }
  // Read outside the block above so that the build check is written, as true by default, even when
  // there are no actions.
  bool strict = TAMSO_TRY(reviewBool(actions, "strict_build_checks", true,
                                     {"pr_review", "actions", "strict_build_checks"}));
  out["strict_ci_check"] = LegacyTree::object({{"build", strict}});

  std::vector<EnabledBuild> builds;
  const LegacyTree* builds_map = legacyFindMapping(&review, "builds");
  for (std::string platform : {"ios", "android"}) {
    const LegacyTree* entry = legacyFindMapping(builds_map, platform);
    if (entry == nullptr) continue;
    bool on =
        TAMSO_TRY(reviewBool(entry, "enabled", true, {"pr_review", "builds", platform, "enabled"}));
    if (on) builds.push_back(EnabledBuild{platform, entry});
  }
  const LegacyPath builds_path = {"pr_review", "builds"};

  // Relies on result already holding the translated build section. With exactly one profile the
  // choice is clear; none or several is an error, since nothing in the review section says which
  // to use.
  if (builds.empty()) {
    std::vector<std::string> names;
    if (const LegacyTree* profiles = legacyFindMapping(legacyFind(&result, "build"), "profiles")) {
      for (auto it = profiles->begin(); it != profiles->end(); ++it)
        names.push_back(it.key());
    }
    if (names.empty()) return legacyTranslationError("legacy_review_build_missing", builds_path);
    if (names.size() > 1) {
      return legacyTranslationError("legacy_review_profile_ambiguous", builds_path);
    }
    out["build"] = LegacyTree::object({{"kind", "tamso"}, {"profile", names.front()}});
    result["pr_review"] = std::move(out);
    return base::Ok();
  }

  // Empty until the first build sets it, which separates "not seen yet" from false. All enabled
  // builds must agree: ios with use_existing_ci true and android without the key (false) is
  // ambiguous.
  std::optional<bool> ci;
  for (const EnabledBuild& b : builds) {
    bool mode =
        TAMSO_TRY(reviewBool(b.entry, "use_existing_ci", false, buildPath(b, "use_existing_ci")));
    if (ci && *ci != mode)
      return legacyTranslationError("legacy_review_mode_ambiguous", builds_path);
    ci = mode;
  }
  if (*ci) {
    LegacyTree app_ids = LegacyTree::object();
    for (const EnabledBuild& b : builds) {
      app_ids[b.platform] =
          TAMSO_TRY(requireLegacyUUID(legacyFind(b.entry, "app"), buildPath(b, "app")));
    }
    out["build"] = LegacyTree::object({{"kind", "ci_upload_to_tamso"}, {"app_ids", app_ids}});
    result["pr_review"] = std::move(out);
    return base::Ok();
  }

  LegacyTree profile = LegacyTree::object();
  std::set<std::string> frameworks;
  for (const EnabledBuild& b : builds)
    profile[b.platform] = TAMSO_TRY(managedRecipe(b, frameworks));
  // The set removes repeats, so two platforms that translate to the same framework leave one entry
  // and need no inference.
  std::string framework =
      frameworks.size() == 1 ? *frameworks.begin() : inferLegacyReviewFramework(builds);
  if (framework.empty()) return legacyTranslationError("legacy_framework_ambiguous", builds_path);
  LegacyTree* build = legacyFindMapping(&result, "build");
  // One framework covers the whole build section, so the review recipes can join an existing
  // section only if theirs matches it.
  if (build != nullptr) {
    if (legacyText(legacyFind(build, "framework")) != framework) {
      return legacyTranslationError("legacy_framework_ambiguous", builds_path);
    }
  } else {
    result["build"] =
        LegacyTree::object({{"framework", framework}, {"profiles", LegacyTree::object()}});
    build = legacyFindMapping(&result, "build");
  }
  LegacyTree& profiles = (*build)["profiles"];
  if (!profiles.is_object()) profiles = LegacyTree::object();
  // An identical profile already under this name is accepted, so only differing content collides.
  // The comparison has to come before profile is moved from.
  if (const LegacyTree* existing = legacyFind(&profiles, kReviewProfile);
      existing != nullptr && *existing != profile) {
    return legacyTranslationError("legacy_review_profile_collision", builds_path);
  }
  profiles[kReviewProfile] = std::move(profile);
  out["build"] = LegacyTree::object({{"kind", "tamso"}, {"profile", kReviewProfile}});
  result["pr_review"] = std::move(out);
  return base::Ok();
}

}  // namespace tamso::config
