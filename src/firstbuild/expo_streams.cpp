/*
 * Prepares the recipes of an Expo project for its first build: it supplies default streams,
 * rewrites hand-written EAS commands, checks iOS profiles against eas.json and links each stream
 * to an app. Commands are treated as plain text and matched by substring, so the order of the
 * checks matters. The profile check and the app linking change the caller's recipe map in place.
 * Only the app linking saves those changes itself, through its persist step; the profile check
 * returns the changed keys instead. A missing or failed confirm prompt counts as a refusal.
 */
#include "firstbuild/expo_streams.h"

#include <algorithm>

#include "base/gotext.h"
#include "base/text.h"
#include "build/eas.h"
#include "progress/first_build.h"
#include "projectinit/draft.h"

namespace tamso::firstbuild {

using projectinit::mobilePlatformForBuildKey;

namespace {

namespace text = base::text;

bool expoStreamContains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The search term must not be empty, or the position would never advance. Inserted text is not
// searched again, which matters because a replacement such as "node_modules/.bin/eas build" itself
// contains "eas build".
std::string expoStreamReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t at = s.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(s.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Plain platform names come first here, unlike the dev ranking used to pick a build target. "ios"
// gives 0, "ios-dev" 2, "ios-dev-2" 6 and a key naming neither platform 10.
int expoStreamRank(std::string_view key) {
  std::string k = text::ToLower(text::TrimSpace(key));
  static constexpr std::string_view kExact[] = {"ios",         "android", "ios-dev",
                                                "android-dev", "ios-ci",  "android-ci"};
  // The bound has to match the length of the exact list, and the looser ranks below continue from
  // it at 6.
  for (int i = 0; i < 6; ++i)
    if (k == kExact[i]) return i;
  bool ios = expoStreamContains(k, "ios");
  bool android = expoStreamContains(k, "android");
  bool dev = expoStreamContains(k, "dev");
  if (ios && dev) return 6;
  if (android && dev) return 7;
  if (ios) return 8;
  if (android) return 9;
  return 10;
}

// "<digits> build" right after "eas-cli@": a pinned invocation.
bool expoStreamHasPinnedInvocation(std::string_view command) {
  size_t at = command.find("eas-cli@");
  while (at != std::string_view::npos) {
    // Eight is the length of "eas-cli@". In "npx eas-cli@27 build" the scan takes "27" and finds "
    // build" behind it; "eas-cli@latest build" has no digits and does not count as pinned.
    size_t i = at + 8;
    size_t digits = i;
    while (i < command.size() && ((command[i] >= '0' && command[i] <= '9') || command[i] == '.'))
      ++i;
    if (i > digits && command.substr(i).starts_with(" build")) return true;
    // A command may chain several invocations, so the search goes on after one that does not
    // match.
    at = command.find("eas-cli@", at + 1);
  }
  return false;
}

}  // namespace

std::vector<std::string> orderedExpoPlatformKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> out = keys;
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    int ra = expoStreamRank(a), rb = expoStreamRank(b);
    if (ra != rb) return ra < rb;
    // The byte-order tie-break gives a fixed result, as std::sort does not keep the order of equal
    // elements. "IOS" and "ios" share rank 0, and "IOS" comes first.
    return a < b;
  });
  return out;
}

normalizedCommand normalizeExpoBuildCommand(std::string_view buildSystem, std::string_view command,
                                            const easTool& tool) {
  normalizedCommand unchanged{std::string(command), false};
  if (build::ParseBuildSystem(buildSystem) != build::BuildSystem::SystemExpo) return unchanged;
  std::string_view trimmed = text::TrimSpace(command);
  const std::string wanted = tool.commandLine() + " build";
  // These tests must run before the rewriting: "node_modules/.bin/eas build" contains "eas build"
  // and would otherwise have the tool's path inserted into the middle of its own.
  if (trimmed.empty() || expoStreamContains(trimmed, wanted) ||
      expoStreamContains(trimmed, "node_modules/.bin/eas build") ||
      expoStreamHasPinnedInvocation(trimmed))
    return unchanged;
  // "npx eas build" must be tried before "eas build". The other way round, its "npx" would stay in
  // front of the replacement and the pinned form would read "npx npx --yes eas-cli@27 build".
  for (std::string_view form :
       {"npx --yes eas-cli build", "npx eas-cli build", "npx eas build", "eas build"}) {
    if (expoStreamContains(trimmed, form))
      return {expoStreamReplaceAll(trimmed, form, wanted), true};
  }
  return unchanged;
}

std::optional<std::string> confirmNormalizedExpoBuildCommand(
    std::string_view buildSystem, const std::string& key,
    const projectinit::initBuildRecipeDraft& recipe, const easTool& tool, progress::Sink& out,
    const wizardPrompts& prompts) {
  normalizedCommand n = normalizeExpoBuildCommand(buildSystem, recipe.primaryBuildCommand(), tool);
  if (!n.changed) return std::nullopt;
  out.Info("The " + key + " build command can run EAS through " + tool.commandLine() + ":");
  out.Nested(progress::Tone::kDetail, n.command);
  // The proposal has been printed by now, so a run without a prompt still shows which command
  // could be used.
  if (!prompts.confirm) return std::nullopt;
  auto answer = prompts.confirm("Use this build command for " + key + "?", true);
  if (!answer.ok() || !*answer) return std::nullopt;
  return n.command;
}

streamRecipes defaultExpoBuildPlatforms(const std::string& projectDir, const easTool& tool) {
  std::string profile;
  // An unreadable eas.json and an absent one are treated alike here, both ending in "development".
  if (auto config = build::LoadEASConfig(projectDir); config.ok() && config->has_value())
    profile = (*config)->FindDevSimulatorProfile();
  if (profile.empty()) profile = "development";
  const std::string eas = tool.commandLine();
  streamRecipes out;
  // The path after --output and OutputPath have to agree, because the upload step looks for the
  // artifact at OutputPath. The same holds for the Android stream.
  out["ios"] = projectinit::initBuildRecipeDraft{
      .Profile = "development",
      .Platform = "ios",
      .BuildCommands = {eas + " build --platform ios --profile " + profile +
                        " --local --output build/app.tar.gz"},
      .OutputPath = "build/app.tar.gz"};
  out["android"] = projectinit::initBuildRecipeDraft{
      .Profile = "development",
      .Platform = "android",
      .BuildCommands = {eas + " build --platform android --profile development --local --output "
                              "build/app.apk"},
      .OutputPath = "build/app.apk"};
  return out;
}

std::optional<expoStreamDefaults> configureExpoBuildStreams(build::BuildSystem system,
                                                            const streamRecipes& recipes,
                                                            const std::string& projectDir,
                                                            const easTool& tool) {
  if (system != build::BuildSystem::SystemExpo) return std::nullopt;
  // An empty map passes this loop and gets the defaults. One key such as "ios-dev" is enough to
  // leave the whole set alone.
  for (const auto& [key, recipe] : recipes) {
    std::string k = text::ToLower(text::TrimSpace(key));
    if (k != "ios" && k != "android") return std::nullopt;
  }
  expoStreamDefaults out;
  out.Recipes = defaultExpoBuildPlatforms(projectDir, tool);
  // The defaults contain "ios" in every case, so this lookup does not insert an empty recipe.
  out.DefaultCommand = out.Recipes["ios"].primaryBuildCommand();
  out.DefaultOutput = out.Recipes["ios"].OutputPath;
  return out;
}

std::vector<std::string> validateAndFixEASProfiles(build::BuildSystem system,
                                                   streamRecipes& recipes,
                                                   const std::string& projectDir,
                                                   progress::Sink& out,
                                                   const wizardPrompts& prompts) {
  std::vector<std::string> changed;
  if (system != build::BuildSystem::SystemExpo) return changed;
  auto loaded = build::LoadEASConfig(projectDir);
  // An unreadable file is worth a warning, an absent one is passed over silently; both leave the
  // recipes untouched.
  if (!loaded.ok()) {
    out.Warning("Could not read eas.json: " + loaded.error().text() +
                " (skipping profile validation)");
    return changed;
  }
  if (!loaded->has_value()) return changed;
  const build::EASConfig& config = **loaded;

  for (auto& [key, recipe] : recipes) {
    if (!build::IsIOSPlatformKey(key)) continue;
    std::string command = recipe.primaryBuildCommand();
    build::SimulatorValidationResult v = build::ValidateEASSimulatorProfile(config, command);
    if (v.Valid) continue;
    out.Planned({.kind = progress::FirstBuildPlan::Kind::kNotSimulatorProfile,
                 .key = key,
                 .profile = v.ProfileName,
                 .alternative = !v.Alternatives.empty()});
    if (!v.Alternatives.empty()) {
      // Only the first alternative is offered. Declining keeps the command, and the key is not
      // reported as changed.
      const std::string& alt = v.Alternatives.front();
      bool yes = false;
      if (prompts.confirm) {
        auto answer = prompts.confirm("Switch to " + base::Quote(alt) + "?", true);
        yes = answer.ok() && *answer;
      }
      if (!yes) continue;
      recipe.setPrimaryBuildCommand(build::ReplaceProfileInCommand(command, alt));
      changed.push_back(key);
      out.Success("Updated " + key + " to use profile " + base::Quote(alt));
      continue;
    }
    out.Info("Adding \"tamso-build\" simulator profile to eas.json...");
    // The profile is written to eas.json before the recipe names it, so a failed write cannot
    // leave a command pointing at a profile that was not added.
    if (auto st = build::AddTamsoBuildProfile(projectDir, v.ProfileName); !st.ok()) {
      out.Warning("Could not update eas.json: " + st.error().text());
      continue;
    }
    recipe.setPrimaryBuildCommand(
        build::ReplaceProfileInCommand(command, build::kTamsoBuildProfile));
    changed.push_back(key);
    out.Success("Added \"tamso-build\" to eas.json and updated " + key);
  }
  return changed;
}

// Works in two phases: it first collects every stream without an app, then asks once for the whole
// list before creating anything.
void wizardCreateExpoAppStreams(streamRecipes& recipes, const std::string& projectName,
                                progress::Sink& out, const wizardPrompts& prompts,
                                const expoAppSteps& steps) {
  std::vector<std::string> keys;
  for (const auto& [key, recipe] : recipes)
    keys.push_back(key);
  keys = orderedExpoPlatformKeys(keys);
  if (keys.empty()) {
    out.Detail("No Expo build platforms detected — skipping app creation");
    return;
  }
  std::vector<pendingApp> pending;
  for (const auto& key : keys) {
    // The keys were taken from this map, so indexing finds an existing recipe and adds none.
    std::string_view app = text::TrimSpace(recipes[key].AppID);
    if (!app.empty()) {
      out.Detail("Platform " + key + " already linked to app " + std::string(app));
      continue;
    }
    std::string platform = mobilePlatformForBuildKey(key);
    if (platform.empty()) {
      out.Warning("Skipping " + key + ": could not infer platform (ios/android)");
      continue;
    }
    // For project "shop" and key "ios" the app is named "shop-ios".
    pending.push_back({key, platform, projectName + "-" + key});
  }
  if (pending.empty()) return;
  std::vector<progress::PlannedApp> planned;
  for (const pendingApp& p : pending)
    planned.push_back({.name = p.appName, .platform = p.platform});
  out.Planned({.kind = progress::FirstBuildPlan::Kind::kAppsToCreate, .apps = &planned});
  bool yes = false;
  if (prompts.confirm) {
    auto a = prompts.confirm("Create these apps?", true);
    yes = a.ok() && *a;
  }
  if (!yes) {
    out.Detail("Skipped app creation. You can create apps later with: tamso build");
    return;
  }
  for (const auto& p : pending) {
    // A missing step is turned into an error, so it takes the same path as a failed creation.
    auto id = steps.ensureNamedApp ? steps.ensureNamedApp(p.appName, p.platform)
                                   : base::Result<std::string>(base::Error("not available"));
    if (!id.ok()) {
      out.Warning("Failed to link/create app for " + p.key + ": " + id.error().text());
      // One failed app does not stop the remaining ones.
      continue;
    }
    recipes[p.key].AppID = *id;
    // Saving after each link keeps the ids already obtained if a later app fails or the run is
    // interrupted. A failed write stops the loop before more apps are created.
    if (steps.persist) {
      if (auto st = steps.persist(); !st.ok()) {
        out.Warning("Could not persist app link: " + st.error().text());
        return;
      }
    }
    out.Success("Linked " + p.key + " -> " + p.appName + " (" + *id + ")");
  }
}

}  // namespace tamso::firstbuild
