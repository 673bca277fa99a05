/*
 * Builds the init draft from what detection found, answers questions about its recipes and
 * converts it to the authored configuration. newInitDraftFromDetection fills Build.Recipes by key;
 * the edits and queries in between work on that map, and canonicalAuthoredConfig regroups it into
 * profiles with one iOS and one Android slot each. Where a recipe names no platform or profile,
 * both are read from its key, so the key's spelling decides where the recipe lands. A recipe
 * counts as runnable once it has a command and an output path, and the choice of a key for a
 * platform considers runnable ones only.
 */
#include "projectinit/draft.h"

#include <algorithm>

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/contracts.h"
#include "util/filename.h"

namespace tamso::projectinit {

namespace text = base::text;

namespace {

bool draftIsBlank(std::string_view s) {
  return text::TrimSpace(s).empty();
}

bool isAlnumASCIIOrLetter(char32_t r) {
  return text::IsLetter(r) || text::IsDigit(r);
}

// The key split at every rune that is neither a letter nor a digit.
std::vector<std::string> draftKeyFields(std::string_view key) {
  // "ios-dev_client" gives ios, dev and client; separators in a row or at either end add no empty
  // fields.
  std::vector<std::string> fields;
  std::string current;
  size_t i = 0;
  while (i < key.size()) {
    text::DecodedRune d = text::DecodeRune(key.substr(i));
    if (isAlnumASCIIOrLetter(d.rune)) {
      current.append(key.substr(i, d.size));
    } else if (!current.empty()) {
      fields.push_back(std::move(current));
      current.clear();
    }
    i += d.size;
  }
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

// Reads platforms from the keys alone and reports each once, iOS first, whatever order the map
// has. With linked_only a recipe without an app id does not count.
std::vector<std::string> mobilePlatformsOf(const initConfigDraft* draft, bool linked_only) {
  std::vector<std::string> out;
  if (draft == nullptr) return out;
  bool ios = false;
  bool android = false;
  for (const auto& [key, recipe] : draft->Build.Recipes) {
    if (linked_only && draftIsBlank(recipe.AppID)) continue;
    std::string platform = mobilePlatformForBuildKey(key);
    if (platform == "ios") ios = true;
    if (platform == "android") android = true;
  }
  if (ios) out.emplace_back("ios");
  if (android) out.emplace_back("android");
  return out;
}

std::vector<config::BuildStepItem> draftCommandSteps(const std::vector<std::string>& commands) {
  std::vector<config::BuildStepItem> steps;
  steps.reserve(commands.size());
  for (const std::string& command : commands)
    steps.push_back(config::BuildStepItem::Plain(command));
  return steps;
}

}  // namespace

std::string initBuildRecipeDraft::primaryBuildCommand() const {
  for (const std::string& command : BuildCommands) {
    if (!draftIsBlank(command)) return text::Trimmed(command);
  }
  return "";
}

void initBuildRecipeDraft::setPrimaryBuildCommand(std::string_view command) {
  std::string trimmed = text::Trimmed(command);
  // Must run before the entry is overwritten, since it compares with the present primary. Setting
  // the same command again, outer blanks aside, leaves the placeholder mark in place.
  if (trimmed != primaryBuildCommand()) IncompleteDetectorPlaceholder = false;
  // With {"", "make ios"} the second entry is replaced and the blank first one stays. A blank
  // command empties the entry but keeps it in the list.
  if (!BuildCommands.empty()) {
    // The entry that is the primary command now, so that it is not left to
    // run beside its replacement; the first when every entry is blank.
    auto primary = std::find_if(BuildCommands.begin(), BuildCommands.end(),
                                [](const std::string& c) { return !draftIsBlank(c); });
    if (primary == BuildCommands.end()) primary = BuildCommands.begin();
    *primary = trimmed;
  } else if (!trimmed.empty()) {
    BuildCommands = {trimmed};
  }
}

const initProviderDraft* initHotReloadDraft::provider(std::string_view name) const {
  auto it = Providers.find(std::string(name));
  return it == Providers.end() ? nullptr : &it->second;
}

bool isRunnableInitBuildRecipe(const initBuildRecipeDraft& recipe) {
  return !recipe.primaryBuildCommand().empty() && !draftIsBlank(recipe.OutputPath);
}

bool hasRunnableInitBuild(const initConfigDraft* draft) {
  if (draft == nullptr) return false;
  return std::any_of(draft->Build.Recipes.begin(), draft->Build.Recipes.end(),
                     [](const auto& entry) { return isRunnableInitBuildRecipe(entry.second); });
}

std::vector<std::string> buildableInitRecipeKeys(const initBuildDraft& build) {
  std::vector<std::string> keys;
  for (const auto& [key, recipe] : build.Recipes) {
    if (isRunnableInitBuildRecipe(recipe)) keys.push_back(key);
  }
  return keys;  // the map keeps byte order
}

std::vector<std::string> platformKeys(const initConfigDraft* draft) {
  std::vector<std::string> keys;
  if (draft == nullptr) return keys;
  for (const auto& entry : draft->Build.Recipes)
    keys.push_back(entry.first);
  return keys;
}

// False for an empty recipe map, so no recipes at all is told apart from recipes of which none can
// run.
bool hasOnlyPlaceholderInitBuildPlatforms(const initConfigDraft* draft) {
  if (draft == nullptr || draft->Build.Recipes.empty()) return false;
  return !hasRunnableInitBuild(draft);
}

std::vector<std::string> nonblankInitCommands(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const std::string& command : commands) {
    std::string trimmed = text::Trimmed(command);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

std::string initRuntimePlatform(std::string_view key) {
  std::string lower = text::ToLower(key);
  bool ios = lower.find("ios") != std::string::npos;
  bool android = lower.find("android") != std::string::npos;
  // Equal means neither name or both were found; "ios-android" therefore gives no platform, while
  // "ios-dev" gives ios.
  if (ios == android) return "";
  return android ? "android" : "ios";
}

// Drops the fields that equal the platform as a whole, ignoring case, and joins the rest:
// "ios-dev_client" for ios gives dev-client, plain "ios" gives development. With an empty platform
// no field drops out, so the key's fields all remain.
std::string initProfileName(std::string_view key, std::string_view platform) {
  std::vector<std::string> kept;
  for (std::string& field : draftKeyFields(key)) {
    if (!text::EqualFold(field, platform)) kept.push_back(std::move(field));
  }
  if (kept.empty()) return "development";
  return text::Join(kept, "-");
}

namespace {

std::string recipeRuntimePlatform(std::string_view key, const initBuildRecipeDraft& recipe) {
  std::string platform = text::ToLower(text::TrimSpace(recipe.Platform));
  if (platform.empty()) platform = initRuntimePlatform(key);
  return platform;
}

}  // namespace

// runtime_platform must be lower case, as it is compared with lower-cased text. For ios, the
// runnable keys "ios", "ios-dev" and "ios-release" rank 1, 0 and 2, so "ios-dev" wins.
std::string pickBestInitRecipeKey(std::string_view runtime_platform, const initBuildDraft& build) {
  struct Candidate {
    int rank;
    std::string key;
  };
  std::vector<Candidate> candidates;
  for (const auto& [key, recipe] : build.Recipes) {
    if (!isRunnableInitBuildRecipe(recipe)) continue;
    if (recipeRuntimePlatform(key, recipe) != runtime_platform) continue;
    std::string lower = text::ToLower(key);
    int rank = 3;
    if (lower.find("dev") != std::string::npos) {
      rank = 0;
    } else if (lower == runtime_platform) {
      rank = 1;
    } else if (lower.starts_with(std::string(runtime_platform) + "-")) {
      rank = 2;
    }
    candidates.push_back({rank, key});
  }
  if (candidates.empty()) return "";
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.key < b.key;
  });
  return candidates.front().key;
}

bool isDevBuildPlatformKey(std::string_view key) {
  return text::ToLower(text::TrimSpace(key)).find("dev") != std::string::npos;
}

// Tests ios first, so a key naming both gives ios here, where initRuntimePlatform gives none.
std::string mobilePlatformForBuildKey(std::string_view key) {
  std::string lower = text::ToLower(text::TrimSpace(key));
  if (lower.find("ios") != std::string::npos) return "ios";
  if (lower.find("android") != std::string::npos) return "android";
  return "";
}

std::vector<std::string> selectableRuntimePlatforms(const initConfigDraft* draft) {
  return mobilePlatformsOf(draft, false);
}

std::vector<std::string> linkedRuntimePlatforms(const initConfigDraft* draft) {
  return mobilePlatformsOf(draft, true);
}

// Tries three sources in turn: the key the expo provider maps to the platform, the best runnable
// recipe, the recipe whose key is the platform. A blank app id at one moves on to the next.
std::string resolveAppIDForRuntimePlatform(const initConfigDraft* draft,
                                           std::string_view platform_in) {
  if (draft == nullptr || draftIsBlank(platform_in)) return "";
  std::string platform = text::ToLower(text::TrimSpace(platform_in));
  const auto& recipes = draft->Build.Recipes;
  auto appOf = [&](const std::string& key) -> std::string {
    auto it = recipes.find(key);
    return it == recipes.end() ? "" : text::Trimmed(it->second.AppID);
  };
  if (const initProviderDraft* expo = draft->HotReload.provider("expo")) {
    auto it = expo->PlatformKeys.find(platform);
    if (it != expo->PlatformKeys.end()) {
      std::string key = text::Trimmed(it->second);
      if (!key.empty()) {
        std::string app = appOf(key);
        if (!app.empty()) return app;
      }
    }
  }
  std::string best = pickBestInitRecipeKey(platform, draft->Build);
  if (!best.empty()) {
    std::string app = appOf(best);
    if (!app.empty()) return app;
  }
  // Unlike the pick above, this does not ask for a runnable recipe, so an "ios" entry with an app
  // id but no output path still answers. The result is empty when it has none either.
  return appOf(platform);
}

// Values set on the recipe win and are taken as written, without trimming or lower-casing. An
// empty platform in the result tells the caller to leave the recipe out; its profile then stays
// unset.
initRecipeTarget initRecipeTargetOf(std::string_view key, const initBuildRecipeDraft& recipe) {
  initRecipeTarget target;
  target.platform = recipe.Platform.empty() ? initRuntimePlatform(key) : recipe.Platform;
  if (target.platform.empty()) return target;
  target.profile = recipe.Profile.empty() ? initProfileName(key, target.platform) : recipe.Profile;
  return target;
}

base::Result<config::AuthoredConfig> initConfigDraft::canonicalAuthoredConfig() const {
  config::AuthoredConfig out;
  out.Project.ID = text::Trimmed(Project.ID);
  config::AuthoredSession session;
  session.IdleTimeoutSeconds =
      IdleTimeoutSeconds < 1 ? kInitIdleTimeoutSeconds : IdleTimeoutSeconds;
  out.Session = session;

  std::map<std::string, config::AuthoredBuildProfile> profiles;
  bool has_ios = false;
  bool has_android = false;
  for (const auto& [key, recipe] : Build.Recipes) {
    initRecipeTarget target = initRecipeTargetOf(key, recipe);
    if (target.platform.empty()) continue;
    config::AuthoredBuildRecipe authored;
    authored.BuildCommands = draftCommandSteps(recipe.BuildCommands);
    authored.SetupCommands = draftCommandSteps(recipe.SetupCommands);
    if (!recipe.Env.empty()) authored.Env = recipe.Env;
    authored.Secrets = recipe.Secrets;
    authored.Caches = recipe.Caches;
    if (std::string v = text::Trimmed(recipe.OutputPath); !v.empty()) authored.OutputPath = v;
    if (std::string v = text::Trimmed(recipe.Image); !v.empty()) authored.Image = v;
    if (std::string v = text::Trimmed(recipe.AppID); !v.empty()) authored.AppID = v;
    if (recipe.TimeoutSeconds > 0) authored.TimeoutSeconds = recipe.TimeoutSeconds;

    // Creates the profile on first use. "ios-dev" and "android-dev" both map to dev and fill its
    // two slots.
    config::AuthoredBuildProfile& profile = profiles[target.profile];
    if (target.platform == "ios") {
      // "ios-dev" and "dev_ios" both end up as dev on iOS; the clash fails instead of letting the
      // later key replace the earlier.
      if (profile.IOS) {
        return base::Error("detected build entries map more than once to profile " +
                           base::Quote(target.profile) + " iOS");
      }
      profile.IOS = std::move(authored);
      has_ios = true;
    } else if (target.platform == "android") {
      if (profile.Android) {
        return base::Error("detected build entries map more than once to profile " +
                           base::Quote(target.profile) + " Android");
      }
      profile.Android = std::move(authored);
      has_android = true;
    } else {
      // Reached only by a platform set on the recipe itself: one read from the key is ios, android
      // or empty.
      return base::Error("init build recipe " + base::Quote(key) + " has unsupported platform " +
                         base::Quote(target.platform));
    }
  }

  if (!profiles.empty()) {
    std::string framework = Build.Framework;
    // A single platform can name the framework itself. With both and no framework given nothing
    // can be inferred, and the build section is left out.
    if (framework.empty() && has_ios != has_android) framework = has_ios ? "ios" : "android";
    if (!framework.empty()) {
      config::AuthoredBuild build;
      build.Framework = framework;
      if (!Build.Env.empty()) build.Env = Build.Env;
      build.Secrets = Build.Secrets;
      build.Caches = Build.Caches;
      build.Profiles = std::move(profiles);
      out.Build = std::move(build);
    }
  }
  // Comes last, so that callers receive only a configuration that passed the contract check as a
  // whole.
  TAMSO_TRY(config::ValidateContract(out));
  return out;
}

std::string initFrameworkForBuildSystem(build::BuildSystem system) {
  using build::BuildSystem;
  switch (system) {
    case BuildSystem::SystemExpo:
      return "expo";
    case BuildSystem::SystemReactNative:
      return "react_native";
    case BuildSystem::SystemFlutter:
      return "flutter";
    case BuildSystem::SystemXcode:
    case BuildSystem::SystemSwift:
      return "ios";
    case BuildSystem::SystemGradle:
      return "android";
    default:
      // Bazel and KMP, among others, land here; canonicalAuthoredConfig then infers a framework if
      // the recipes cover one platform.
      return "";
  }
}

initDraftFromDetection newInitDraftFromDetection(const build::DetectedBuild& detected,
                                                 const std::string& project_id,
                                                 const std::string& effective_directory) {
  initDraftFromDetection out;
  initConfigDraft& draft = out.draft;
  draft.Project.ID = project_id;
  std::string_view dir = effective_directory;
  // Keeps a lone "/" but strips other trailing slashes, so "/work/shop/" names the project from
  // shop.
  while (dir.size() > 1 && dir.ends_with('/'))
    dir.remove_suffix(1);
  size_t slash = dir.rfind('/');
  std::string_view last = slash == std::string_view::npos ? dir : dir.substr(slash + 1);
  draft.Project.Name = util::SanitizeForFilename(last);
  if (draft.Project.Name.empty()) draft.Project.Name = "my-project";
  draft.Build.Framework = initFrameworkForBuildSystem(detected.System);
  draft.Build.DetectedSystem = detected.System;
  draft.Build.DefaultCommand = detected.Command;
  draft.Build.DefaultOutput = detected.Output;
  draft.IdleTimeoutSeconds = kInitIdleTimeoutSeconds;

  if (detected.Platforms && !detected.Platforms->empty()) {
    for (const auto& [key, platform] : *detected.Platforms) {
      initBuildRecipeDraft recipe;
      // Empty for a key that names both platforms or neither; canonicalAuthoredConfig leaves such
      // a recipe out unless a platform is set later.
      recipe.Platform = initRuntimePlatform(key);
      recipe.Profile = initProfileName(key, recipe.Platform);
      recipe.BuildCommands = nonblankInitCommands({platform.Command});
      // The mark is cleared when setPrimaryBuildCommand stores a different command or
      // skipBuildSetupForNow runs; the reason itself goes to out.incomplete.
      recipe.IncompleteDetectorPlaceholder = !draftIsBlank(platform.IncompleteReason);
      recipe.OutputPath = text::Trimmed(platform.Output);
      draft.Build.Recipes[key] = std::move(recipe);
      if (!draftIsBlank(platform.IncompleteReason)) {
        out.incomplete.push_back({key, platform.IncompleteReason});
      }
    }
  }

  // The single detected command is used only when no platform entries were found, so it does not
  // compete with them.
  if (draft.Build.Recipes.empty() && !draftIsBlank(detected.Command)) {
    std::string runtime = text::ToLower(text::TrimSpace(detected.Platform));
    // Gradle, for one, maps to android, so its command gets a recipe even when detection left the
    // platform blank.
    if (runtime.empty() && (draft.Build.Framework == "ios" || draft.Build.Framework == "android")) {
      runtime = draft.Build.Framework;
    }
    if (runtime == "ios" || runtime == "android") {
      initBuildRecipeDraft recipe;
      recipe.Profile = "development";
      recipe.Platform = runtime;
      recipe.BuildCommands = nonblankInitCommands({detected.Command});
      recipe.OutputPath = text::Trimmed(detected.Output);
      draft.Build.Recipes[runtime] = std::move(recipe);
    }
  }
  return out;
}

bool initOmitsUnsupportedMixedNativeBuild(const build::DetectedBuild* detected) {
  if (detected == nullptr) return false;
  if (detected->System != build::BuildSystem::SystemBazel &&
      detected->System != build::BuildSystem::SystemKMP) {
    return false;
  }
  if (!detected->Platforms) return false;
  // The two names may come from different keys or from one key holding both.
  bool ios = false;
  bool android = false;
  for (const auto& entry : *detected->Platforms) {
    std::string lower = text::ToLower(entry.first);
    if (lower.find("ios") != std::string::npos) ios = true;
    if (lower.find("android") != std::string::npos) android = true;
  }
  return ios && android;
}

skippedBuildSetup skipBuildSetupForNow(initConfigDraft* draft) {
  skippedBuildSetup out;
  if (draft == nullptr) return out;
  // Checked before the clearing below, which would hide what was there. A second call finds
  // nothing left to change.
  if (!draftIsBlank(draft->Build.DefaultCommand) || !draftIsBlank(draft->Build.DefaultOutput)) {
    out.changed = true;
  }
  draft->Build.DefaultCommand.clear();
  draft->Build.DefaultOutput.clear();
  for (auto& [key, recipe] : draft->Build.Recipes) {
    // Listed even when nothing in it gets cleared. The recipe itself stays, with its platform,
    // profile and setup commands, but is no longer runnable.
    out.keys.push_back(key);
    if (!recipe.primaryBuildCommand().empty() || !draftIsBlank(recipe.OutputPath) ||
        !draftIsBlank(recipe.Scheme) || !draftIsBlank(recipe.AppID)) {
      out.changed = true;
    }
    recipe.BuildCommands.clear();
    recipe.IncompleteDetectorPlaceholder = false;
    recipe.OutputPath.clear();
    recipe.Scheme.clear();
    recipe.AppID.clear();
  }
  return out;
}

}  // namespace tamso::projectinit
