/*
 * Takes an Expo project's dev streams from configured recipes to uploaded builds: it filters the
 * given keys down to those with a recipe, an app and an artifact path, offers a menu, then builds
 * or uploads in passes. Ranking the keys yields both the default target and the menu's
 * per-platform entries. Recipes are changed in place, so an agreed command or a newly linked app
 * is what the batch later reads. Each pass records its results and hands only the failed keys to
 * the next. The flow returns false when a configuration write fails or linking aborts; skipped and
 * failed builds still return true.
 */
#include "firstbuild/expo_first_build.h"

#include <algorithm>

#include "base/shown_command.h"
#include "base/text.h"
#include "progress/first_build.h"
#include "projectinit/draft.h"

namespace tamso::firstbuild {

namespace {

namespace text = base::text;

// Lower is better. For "ios": "ios-dev" gives 0, "ios-development" 1, "my-ios-dev" 2, "ios" 3 and
// "ios-ci" 4. Only the key is lowercased here, so the platform must already be lower case.
int expoDevRank(const std::string& key, const std::string& platform) {
  std::string k = text::ToLower(text::TrimSpace(key));
  if (k == platform + "-dev") return 0;
  if (k == platform + "-development") return 1;
  if (k.find(platform) != std::string::npos && k.find("dev") != std::string::npos) return 2;
  if (k == platform) return 3;
  return 4;
}

// Everything but "ios" maps to "ios", an empty string too, so callers check for an empty platform
// first.
std::string otherMobilePlatform(const std::string& platform) {
  return platform == "ios" ? "android" : "ios";
}

// The key is joined straight onto the lead, which therefore has to end in a space.
void expoRetryLater(progress::Sink& out, const std::vector<std::string>& keys,
                    std::string_view lead) {
  for (const auto& k : keys)
    out.Nested(progress::Tone::kDetail, std::string(lead) + k);
}

// "Continue onboarding and fix later" unless the user picks the first option.
bool expoChooseRetry(const firstBuildEnv& env, std::string_view question,
                     std::string_view retryLabel) {
  // A missing or failed prompt counts as "continue"; otherwise the retry loops could spin with
  // nobody there to stop them.
  if (!env.prompts.select) return false;
  auto c = env.prompts.select(question, {{std::string(retryLabel), "retry", ""},
                                         {"Continue onboarding and fix later", "continue", ""}});
  return c.ok() && *c == "retry";
}

}  // namespace

// Returns the key in its original spelling, since callers use it to look up the recipe; trimming
// and lowercasing serve the comparison only.
std::string bestExpoDevPlatformForMobile(const std::vector<std::string>& keys,
                                         std::string_view platform) {
  std::string p = text::ToLower(text::TrimSpace(platform));
  if (p != "ios" && p != "android") return "";
  // Sorting a copy makes the answer independent of the caller's order: on equal rank the strict
  // comparison below keeps the smaller key.
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::string best;
  int bestRank = 0;
  for (const auto& key : sorted) {
    if (projectinit::mobilePlatformForBuildKey(text::ToLower(text::TrimSpace(key))) != p) continue;
    int rank = expoDevRank(key, p);
    // An empty best means no candidate yet. Without that test the starting rank of 0 would shut
    // out every key. With "ios" and "ios-dev", "ios" enters at rank 3 and "ios-dev" replaces it at
    // 0.
    if (best.empty() || rank < bestRank) {
      best = key;
      bestRank = rank;
    }
  }
  return best;
}

std::vector<std::string> defaultExpoDevBuildTargetsForHost(const std::vector<std::string>& keys,
                                                           std::string_view hostOS) {
  // This is the one case with an empty result; for any other input exactly one key comes back,
  // which the front() call in the wizard relies on.
  if (keys.empty()) return {};
  const std::string preferred = text::EqualFold(hostOS, "darwin") ? "ios" : "android";
  std::string key = bestExpoDevPlatformForMobile(keys, preferred);
  // On "darwin" with only "android-dev" the first search finds nothing and this one returns
  // "android-dev".
  if (key.empty()) key = bestExpoDevPlatformForMobile(keys, otherMobilePlatform(preferred));
  if (key.empty()) key = *std::min_element(keys.begin(), keys.end());
  return {key};
}

void printExpoDeferredDevBuildHint(const std::vector<std::string>& eligible,
                                   const std::vector<std::string>& built, progress::Sink& out) {
  if (built.empty()) return;
  std::string platform = projectinit::mobilePlatformForBuildKey(built.front());
  if (platform.empty()) return;
  std::string next = bestExpoDevPlatformForMobile(eligible, otherMobilePlatform(platform));
  // When both platforms were built, the other platform's best key is already in the built list and
  // no hint appears.
  if (next.empty() || std::find(built.begin(), built.end(), next) != built.end()) return;
  out.Planned({.kind = progress::FirstBuildPlan::Kind::kNextBuild, .key = next});
}

bool wizardFirstBuildExpo(const firstBuildEnv& env, streamRecipes& recipes,
                          const std::vector<std::string>& keys, firstBuildOutcome& outcome,
                          const expoFirstBuildSteps& steps) {
  progress::Sink& out = *env.out;
  std::vector<std::string> eligible;
  for (const auto& key : keys) {
    auto it = recipes.find(key);
    if (it == recipes.end()) continue;
    projectinit::initBuildRecipeDraft& recipe = it->second;
    // A user's command is rewritten only after they agreed.
    if (std::optional<std::string> normalized = confirmNormalizedExpoBuildCommand(
            steps.buildSystem, key, recipe, steps.tool, out, env.prompts)) {
      // The recipe is changed before the write because persist takes no arguments and saves the
      // recipes as they stand.
      recipe.setPrimaryBuildCommand(*normalized);
      if (steps.persist) {
        if (base::Status st = steps.persist(); !st.ok()) {
          out.Warning("Could not persist normalized build command: " + st.error().text());
          return false;
        }
      }
      out.Detail("Updated " + key + " build command to use " +
                 (steps.tool.downloads ? std::string("npx eas") : steps.tool.commandLine()));
    }
    if (text::TrimSpace(recipe.AppID).empty()) {
      appLinkResult linked = linkFirstBuildApp(env, key, recipe);
      // Abort ends the whole section, while a skipped link drops only this key.
      if (linked == appLinkResult::kAbort) return false;
      if (linked == appLinkResult::kSkipped) continue;
    }
    if (text::TrimSpace(recipe.OutputPath).empty()) {
      out.Detail("Skipping " + key + " — no artifact path configured in .tamso/config.yaml");
      continue;
    }
    eligible.push_back(key);
  }
  if (eligible.empty()) {
    out.Detail("No Expo dev streams are ready to build yet");
    return true;
  }

  // The steps are const, so the batch options are copied before the dev-client record is added.
  buildBatchOptions batch = steps.batch;
  if (steps.ensureScheme) {
    batch.expoDevClient = steps.ensureScheme();
    if (!batch.expoDevClient) {
      // Without a scheme no stream can be built, so each eligible key is recorded as failed; true
      // lets the onboarding carry on.
      for (const auto& k : eligible)
        outcome.RecordFailure(k);
      return true;
    }
  }

  const std::string target = defaultExpoDevBuildTargetsForHost(eligible, env.hostOS).front();
  const std::string iosTarget = bestExpoDevPlatformForMobile(eligible, "ios");
  const std::string androidTarget = bestExpoDevPlatformForMobile(eligible, "android");
  std::vector<wizardChoice> options{
      {"Build and upload default dev stream (fastest: " + target + ")", "default",
       "Builds one platform so you can start testing quickly"}};
  if (!iosTarget.empty())
    options.push_back({"Build and upload iOS dev stream only (" + iosTarget + ")", "ios",
                       "Builds an iOS simulator app using your development EAS profile"});
  if (!androidTarget.empty())
    options.push_back({"Build and upload Android dev stream only (" + androidTarget + ")",
                       "android", "Builds an Android APK using your development EAS profile"});
  // Offered only for two different keys, so that one stream is not built twice in parallel.
  if (!iosTarget.empty() && !androidTarget.empty() && iosTarget != androidTarget)
    options.push_back({"Build and upload both dev streams (parallel)", "both",
                       "Builds iOS and Android concurrently — takes longer but covers both"});
  options.push_back({"Upload existing artifact(s)", "upload",
                     "Skip building — upload a .app/.apk you already have on disk"});
  options.push_back({"Skip for now", "skip", "Continue without a build; run tamso build later"});

  // Starting from "skip" means that nothing is built or uploaded without an answer.
  std::string choice = "skip";
  if (env.prompts.select) {
    auto c = env.prompts.select("How would you like to handle dev streams?", options);
    if (c.ok()) choice = *c;
  }
  if (choice == "skip") {
    expoRetryLater(out, eligible, "Run later: tamso build --platform ");
    return true;
  }
  std::vector<std::string> selected;
  if (choice == "default") selected = {target};
  if (choice == "ios" && !iosTarget.empty()) selected = {iosTarget};
  if (choice == "android" && !androidTarget.empty()) selected = {androidTarget};
  if (choice == "both") {
    if (!iosTarget.empty()) selected.push_back(iosTarget);
    if (!androidTarget.empty() && androidTarget != iosTarget) selected.push_back(androidTarget);
  }
  // Upload covers every eligible key, even several of one platform, whereas the build choices take
  // at most one per platform.
  if (choice == "upload") selected = eligible;
  if (selected.empty()) {
    out.Detail("No Expo dev streams selected");
    return true;
  }
  const bool uploadOnly = choice == "upload";
  // Pending shrinks to the failures, but selected stays whole because the closing hint needs to
  // know everything this run covered.
  std::vector<std::string> pending = selected;

  while (true) {
    if (!uploadOnly) {
      // The sign-in is checked again on every build pass, and a missing check counts as passed.
      // Giving up here adds nothing to the outcome.
      while (steps.ensureEASAuth && !steps.ensureEASAuth()) {
        if (env.ctx.Done() || !expoChooseRetry(env, "Could not verify EAS login. What next?",
                                               "Retry EAS auth check now")) {
          expoRetryLater(out, pending, "Retry later: tamso build --platform ");
          return true;
        }
      }
    }
    std::vector<wizardBuildResult> results;
    if (uploadOnly) {
      collectedArtifacts collected =
          collectWizardUploadArtifacts(env.workDir, recipes, pending, out, env.prompts);
      std::vector<std::string> ready;
      // Keys without a collected path already have their result in Missing, so only the others go
      // to the batch.
      for (const auto& k : pending)
        if (collected.Paths.count(k)) ready.push_back(k);
      std::vector<wizardBuildResult> built = runWizardBuildBatch(
          env.ctx, *env.apps, recipes, env.workDir, ready, true, &collected.Paths, out, batch);
      results = collected.Missing;
      results.insert(results.end(), built.begin(), built.end());
      // Missing results were put first; this restores the order the user saw.
      results = orderWizardBuildResults(results, pending);
    } else {
      results = runWizardBuildBatch(env.ctx, *env.apps, recipes, env.workDir, pending, false,
                                    nullptr, out, batch);
    }
    std::vector<std::string> failed = printWizardBuildResults(results, out, env.keyFromEnvironment);
    recordBatchOutcome(&outcome, results);
    if (failed.empty()) {
      if (!uploadOnly) printExpoDeferredDevBuildHint(eligible, selected, out);
      return true;
    }
    // Cancellation is tested before the prompt, so an interrupted run asks no further question.
    if (env.ctx.Done() || !expoChooseRetry(env, "Some dev streams failed. What next?",
                                           "Retry failed dev streams now")) {
      expoRetryLater(out, failed, "Retry later: tamso build --platform ");
      return true;
    }
    // If "ios-dev" succeeds and "android-dev" fails, the next pass holds only "android-dev", and
    // its success then clears the recorded failure.
    pending = failed;
  }
}

}  // namespace tamso::firstbuild
