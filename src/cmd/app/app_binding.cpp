// Bindings of app IDs in the project's build profiles: finding them, writing
// one after `app create` and preparing their removal after `app delete`.
#include "cmd/app/app_binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "analytics/errors.h"
#include "base/gotext.h"
#include "cmd/config_sentences/config_sentences.h"
#include "config/authored_config.h"
#include "config/canonical_config.h"
#include "config/config_error.h"
#include "config/config_write.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Passed to both prompts of offerSaveAppBinding as the way to save the binding without them.
constexpr std::string_view kSaveWithoutAsking =
    "set app_id in the build recipe of .tamso/config.yaml to save it";

// Gives mutable access to a profile's recipe slot. Null means an unknown platform, whereas a
// pointer to an empty optional means that the profile has no recipe for a known one; callers must
// tell the two apart.
std::optional<config::AuthoredBuildRecipe>* recipeOf(config::AuthoredBuildProfile& profile,
                                                     std::string_view platform) {
  if (platform == "ios") return &profile.IOS;
  if (platform == "android") return &profile.Android;
  return nullptr;
}

}  // namespace

std::string projectAppRecipeRef::String() const {
  return Profile + "/" + Platform;
}

base::Result<std::optional<config::ProjectContext>> resolveOptionalAppProject(
    const cli::Command& cmd, const std::string& dir) {
  auto project = config::ResolveProjectContext(dir, "");
  if (project.ok()) return std::optional<config::ProjectContext>(std::move(project).value());
  // The cast gives null when the error is not a ConfigError, hence the test of e before its code
  // is read.
  const config::ConfigError* e = base::As<config::ConfigError>(project.error());
  // These two codes mean that there is no project to keep in step, which is a normal state for the
  // app commands. Other failures are passed on, so a broken configuration isn't mistaken for an
  // absent one.
  if (e && (e->Code == "git_worktree_unavailable" || e->Code == "config_not_found")) {
    return std::optional<config::ProjectContext>();
  }
  return actionableLocalConfigError(cmd, project.error());
}

// An empty app_id lists every recipe of the platform, bound or not; a non-empty one keeps exact
// matches only. With debug/ios bound to a1 and release/ios unbound, "" gives both and "a1" gives
// debug/ios alone. A null or build-less configuration gives an empty list.
std::vector<projectAppRecipeRef> projectAppRecipeRefs(const config::AuthoredConfig* authored,
                                                      std::string_view platform,
                                                      std::string_view app_id) {
  std::vector<projectAppRecipeRef> refs;
  if (!authored || !authored->Build) return refs;
  for (const auto& [name, profile] : authored->Build->Profiles) {
    const std::optional<config::AuthoredBuildRecipe>* recipe = profile.Recipe(platform);
    if (!recipe || !recipe->has_value()) continue;
    if (!app_id.empty() && (!(*recipe)->AppID || *(*recipe)->AppID != app_id)) continue;
    refs.push_back({name, std::string(platform)});
  }
  std::sort(refs.begin(), refs.end(),
            [](const projectAppRecipeRef& a, const projectAppRecipeRef& b) {
              return std::tie(a.Profile, a.Platform) < std::tie(b.Profile, b.Platform);
            });
  return refs;
}

// Saving is optional: no project, no matching recipe, a prompt that fails and a refusal all return
// Ok and leave the file as it was. Only an out-of-range selection or a failed replacement is an
// error.
base::Status offerSaveAppBinding(const config::ProjectContext* project, std::string_view platform,
                                 std::string_view app_id) {
  if (!project) return base::Ok();
  std::vector<projectAppRecipeRef> refs = projectAppRecipeRefs(&project->Authored, platform, "");
  if (refs.empty()) return base::Ok();
  // With a single recipe no choice is asked for and index 0 stands.
  size_t chosen = 0;
  if (refs.size() > 1) {
    std::vector<std::string> labels;
    for (const projectAppRecipeRef& r : refs)
      labels.push_back(r.String());
    auto picked = ui::PromptSelect("Save to which build profile?", labels, kSaveWithoutAsking);
    if (!picked.ok()) return base::Ok();
    // The index is checked for a negative value before the cast, which would turn it into a huge
    // size_t.
    if (*picked < 0 || static_cast<size_t>(*picked) >= refs.size()) {
      return base::Error("invalid build profile selection");
    }
    chosen = static_cast<size_t>(*picked);
  }
  const projectAppRecipeRef& ref = refs[chosen];
  auto confirmed = ui::PromptConfirm(
      fmt::format("Save to .tamso/config.yaml for '{}'?", ref.String()), true, kSaveWithoutAsking);
  if (!confirmed.ok() || !*confirmed) return base::Ok();
  TAMSO_TRY(replaceAppBinding(*project, ref, app_id));
  ui::PrintSuccess("Saved app_id to build.profiles.{}.{}", ref.Profile, ref.Platform);
  return base::Ok();
}

base::Status replaceAppBinding(const config::ProjectContext& project,
                               const projectAppRecipeRef& ref, std::string_view app_id) {
  // Works on a fresh parse of the original bytes, because project is const and its Authored must
  // stay as resolved. The profile and recipe are therefore looked up again and each absence is
  // reported.
  config::AuthoredConfig parsed = TAMSO_TRY(config::ParseAuthoredConfig(project.OriginalBytes));
  if (!parsed.Build) return base::Error("selected build profile is unavailable");
  auto profile = parsed.Build->Profiles.find(ref.Profile);
  if (profile == parsed.Build->Profiles.end()) {
    return base::Error("selected build profile is unavailable");
  }
  std::optional<config::AuthoredBuildRecipe>* recipe = recipeOf(profile->second, ref.Platform);
  if (!recipe)
    return base::Error(fmt::format("unsupported app platform {}", base::Quote(ref.Platform)));
  if (!recipe->has_value()) {
    return base::Error(fmt::format("selected {} build recipe is unavailable", ref.Platform));
  }
  (*recipe)->AppID = std::string(app_id);
  std::string bytes = TAMSO_TRY(config::MarshalCanonicalConfig(parsed));
  // The original bytes go along as the expected content, so an edit made to the file since it was
  // resolved is not overwritten.
  return config::ReplaceConfigAtomically(project.ConfigPath, bytes, project.OriginalBytes);
}

// Writes nothing itself: it returns the places and the finished file text, so that the caller can
// delete the app in between. No project, no build section or no bound recipe gives an empty
// result, which means that there is nothing to replace.
base::Result<appBindingRemoval> prepareAppBindingRemoval(const config::ProjectContext* project,
                                                         std::string_view app_id) {
  appBindingRemoval out;
  if (!project || !project->Authored.Build) return out;
  config::AuthoredConfig parsed = TAMSO_TRY(config::ParseAuthoredConfig(project->OriginalBytes));
  std::vector<projectAppRecipeRef> refs = projectAppRecipeRefs(&parsed, "ios", app_id);
  for (projectAppRecipeRef& r : projectAppRecipeRefs(&parsed, "android", app_id)) {
    refs.push_back(std::move(r));
  }
  // Merges the two platform lists into one order by joined text, so debug/android precedes
  // debug/ios. This can differ from ordering by profile: a-b/ios sorts before a/ios, since '-' is
  // less than '/'.
  std::sort(refs.begin(), refs.end(),
            [](const projectAppRecipeRef& a, const projectAppRecipeRef& b) {
              return a.String() < b.String();
            });
  if (refs.empty()) return out;
  // Each ref was just found in this same parsed object, so the profile key exists, operator[]
  // inserts nothing, and the recipe pointer and its value are present.
  for (const projectAppRecipeRef& r : refs) {
    std::optional<config::AuthoredBuildRecipe>* recipe =
        recipeOf(parsed.Build->Profiles[r.Profile], r.Platform);
    (*recipe)->AppID.reset();
  }
  out.bytes = TAMSO_TRY(config::MarshalCanonicalConfig(parsed));
  out.refs = std::move(refs);
  return out;
}

}  // namespace tamso::cmd
