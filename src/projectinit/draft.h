// The in-memory configuration draft of one `init` run: project identity,
// framework and per-stream build recipes, and the hot reload providers the
// wizard found. Every section edits the draft; only its conversion to the
// authored configuration (canonicalAuthoredConfig) reaches the file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "build/detect.h"
#include "config/authored_config.h"

namespace tamso::projectinit {

// Build-wide and per-recipe settings are the configuration's own types.
using config::BuildCache;

struct initProjectDraft {
  std::string ID;
  std::string Name;   // display name; never written
  std::string OrgID;  // organisation of the signed-in identity; never written
};

struct initBuildRecipeDraft {
  std::string Profile;   // empty: derived from the key
  std::string Platform;  // empty: derived from the key
  std::string AppID;
  std::vector<std::string> SetupCommands;
  std::vector<std::string> BuildCommands;
  bool IncompleteDetectorPlaceholder = false;
  std::string OutputPath;
  std::string Image;
  int64_t TimeoutSeconds = 0;
  std::map<std::string, std::string> Env;
  std::vector<std::string> Secrets;
  std::vector<BuildCache> Caches;
  // Reaches the file only through the build command text.
  std::string Scheme;

  // The first build command that is non-blank after trimming, trimmed.
  std::string primaryBuildCommand() const;
  // Replaces the primary command (or sets the only one); a changed command
  // clears the placeholder mark.
  void setPrimaryBuildCommand(std::string_view command);
};

struct initBuildDraft {
  std::string Framework;
  build::BuildSystem DetectedSystem = build::BuildSystem::SystemUnknown;
  std::string DefaultCommand;
  std::string DefaultOutput;
  std::map<std::string, std::string> Env;
  std::vector<std::string> Secrets;
  std::vector<BuildCache> Caches;
  std::map<std::string, initBuildRecipeDraft> Recipes;
};

struct initProviderDraft {
  int Port = 0;
  std::string AppScheme;
  std::map<std::string, std::string> PlatformKeys;  // runtime platform to recipe key
  bool UseExpPrefix = false;
  std::string BundleID;
  std::string InjectionPath;
  std::string ProjectPath;
  std::string PackageName;
};

struct initHotReloadDraft {
  std::string Default;
  std::string Transport;
  std::map<std::string, initProviderDraft> Providers;

  bool isConfigured() const { return !Providers.empty(); }
  const initProviderDraft* provider(std::string_view name) const;
};

struct initConfigDraft {
  initProjectDraft Project;
  initBuildDraft Build;
  initHotReloadDraft HotReload;
  int64_t IdleTimeoutSeconds = 0;

  // Converts the draft into the authored configuration; fails on two
  // recipes of one profile and platform, an unsupported platform, or a
  // result that breaks the configuration's contract.
  base::Result<config::AuthoredConfig> canonicalAuthoredConfig() const;
};

// The idle timeout project setup gives every draft, and the one written for
// a draft whose timeout is unset.
inline constexpr int64_t kInitIdleTimeoutSeconds = 1800;

// A recipe is runnable with a primary build command and a non-blank output.
bool isRunnableInitBuildRecipe(const initBuildRecipeDraft& recipe);
bool hasRunnableInitBuild(const initConfigDraft* draft);
std::vector<std::string> buildableInitRecipeKeys(const initBuildDraft& build);
std::vector<std::string> platformKeys(const initConfigDraft* draft);
bool hasOnlyPlaceholderInitBuildPlatforms(const initConfigDraft* draft);

// The lines trimmed, blank ones dropped, order kept.
std::vector<std::string> nonblankInitCommands(const std::vector<std::string>& commands);

// "ios", "android" or "" (a key naming both or neither).
std::string initRuntimePlatform(std::string_view key);
// The key's fields other than the platform, joined by "-"; "development"
// when none remain.
std::string initProfileName(std::string_view key, std::string_view platform);
// The best runnable recipe key for a runtime platform: development streams
// first, then the bare platform, then "<platform>-..." keys; "" for none.
std::string pickBestInitRecipeKey(std::string_view runtime_platform, const initBuildDraft& build);

// "ios" when the trimmed, lower-cased key contains "ios", else "android"
// when it contains "android", else "".
std::string mobilePlatformForBuildKey(std::string_view key);
// True for a key that holds "dev" (so also "development"), ignoring case
// and surrounding blanks.
bool isDevBuildPlatformKey(std::string_view key);
// Distinct mobile platforms of all recipes, "ios" before "android".
std::vector<std::string> selectableRuntimePlatforms(const initConfigDraft* draft);
// The same for the recipes linked to an app.
std::vector<std::string> linkedRuntimePlatforms(const initConfigDraft* draft);
// The app id a test or session for the runtime platform uses; "" for none.
std::string resolveAppIDForRuntimePlatform(const initConfigDraft* draft, std::string_view platform);

// The recipe's profile and platform as the conversion derives them; the
// platform is "" when the recipe is left out.
struct initRecipeTarget {
  std::string profile;
  std::string platform;
};
initRecipeTarget initRecipeTargetOf(std::string_view key, const initBuildRecipeDraft& recipe);

// The framework word written for a detected build system ("" for the
// systems without one).
std::string initFrameworkForBuildSystem(build::BuildSystem system);

// A stream that detection could only give a placeholder.
struct incompleteDetectedPlatform {
  std::string key;
  std::string reason;
};

// The draft project setup makes of a detection: the project's identity and
// name, framework, default command and output, one recipe per detected
// stream or the single fallback recipe, and the idle timeout.
struct initDraftFromDetection {
  initConfigDraft draft;
  std::vector<incompleteDetectedPlatform> incomplete;
};
initDraftFromDetection newInitDraftFromDetection(const build::DetectedBuild& detected,
                                                 const std::string& project_id,
                                                 const std::string& effective_directory);

// True for a Bazel or Kotlin Multiplatform detection whose streams span both
// platforms (the configuration then gets no build section).
bool initOmitsUnsupportedMixedNativeBuild(const build::DetectedBuild* detected);

// Turns every recipe into a placeholder and clears the default command and
// output; the recipe keys in byte order and whether anything was cleared.
struct skippedBuildSetup {
  std::vector<std::string> keys;
  bool changed = false;
};
skippedBuildSetup skipBuildSetupForNow(initConfigDraft* draft);

}  // namespace tamso::projectinit
