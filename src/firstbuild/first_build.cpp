/*
 * Carries one key at a time from build command to uploaded artifact, and holds the linking, retry
 * and result handling that the first-build flows share. The single-key step builds with retries,
 * finds the artifact, packs it if needed and uploads it; every way out of it records a success or
 * a failure in the outcome. The sequential flow asks what to do for each key. The React Native
 * flow asks once, builds the chosen keys in turn, and hands uploads of existing artifacts to the
 * sequential flow. In both flows a key needs a linked app before it reaches the step.
 */
#include "firstbuild/first_build.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "api/apps_service.h"
#include "api/errors.h"
#include "api/upload_build.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/archive_repacking.h"
#include "build/artifact.h"
#include "build/metadata.h"
#include "build/runner.h"
#include "build/tool_errors.h"
#include "firstbuild/react_native.h"
#include "progress/first_build.h"
#include "projectinit/draft.h"

namespace tamso::firstbuild {

using projectinit::mobilePlatformForBuildKey;

namespace {

namespace text = base::text;
namespace stdfs = std::filesystem;

// Keeps the outcome lists free of duplicates when a key is tried several times, and leaves the
// order of first entry intact.
void firstBuildAddOnce(std::vector<std::string>& list, const std::string& key) {
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

void firstBuildRemove(std::vector<std::string>& list, const std::string& key) {
  // A key that is not in the list leaves it unchanged, so callers need no test beforehand.
  list.erase(std::remove(list.begin(), list.end(), key), list.end());
}

bool firstBuildContains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string firstBuildBaseName(const std::string& path) {
  return stdfs::path(path).filename().string();
}

// Both values are required even if the user would only upload, because the sequential flow tests
// this before it asks. A blank output path counts as missing.
bool firstBuildRunnable(const projectinit::initBuildRecipeDraft& recipe) {
  return !recipe.primaryBuildCommand().empty() && !text::TrimSpace(recipe.OutputPath).empty();
}

// Files made for uploads, removed when their owner ends.
class firstBuildTempFiles {
 public:
  firstBuildTempFiles() = default;
  // With copying allowed, two owners would hold the same paths, and the first to end would delete
  // files the other still needs.
  firstBuildTempFiles(const firstBuildTempFiles&) = delete;
  firstBuildTempFiles& operator=(const firstBuildTempFiles&) = delete;
  ~firstBuildTempFiles() {
    for (const auto& p : paths_) {
      std::error_code ec;
      // The overload with an error code reports failure without throwing, so one file that cannot
      // be removed does not stop the rest or escape the destructor.
      stdfs::remove(p, ec);
    }
  }
  // A path added here is deleted later, so only files made by this code belong in the list, not
  // the user's own artifact.
  void add(std::string path) { paths_.push_back(std::move(path)); }

 private:
  std::vector<std::string> paths_;
};

enum class singleKeyMode { kSequential, kReactNative };

// The single-key step; RN mode differs in its failure texts, keeps archives
// as they are and leaves its zips to the flow's temp files.
void firstBuildSingleKey(const firstBuildEnv& env, const std::string& key,
                         const projectinit::initBuildRecipeDraft& recipe,
                         const std::string& buildCommand, bool skipBuild,
                         firstBuildOutcome& outcome, singleKeyMode mode,
                         firstBuildTempFiles& flowFiles) {
  progress::Sink& out = *env.out;
  const bool rn = mode == singleKeyMode::kReactNative;
  // Stays zero when the build is skipped, and goes into the upload metadata that way. After
  // retries it holds the time of the successful run alone.
  base::Duration duration{0};
  if (skipBuild) {
    out.Info("Skipping build step — uploading existing artifact");
  } else {
    build::Runner runner(env.workDir);
    // Piped, in a process group of its own even on a terminal, so that an
    // interruption ends the command with everything it started.
    runner.Interactive = false;
    runner.FilterOutput = false;
    // The loop is left by a successful build or by returning with a recorded failure, so the code
    // after it can rely on a finished build.
    while (true) {
      out.Building({.command = buildCommand});
      // Taken anew for each attempt, from a clock that changes to the system time do not affect.
      auto started = std::chrono::steady_clock::now();
      auto st = runner.RunContext(
          env.ctx, buildCommand, build::RunOptions{},
          [&out](std::string_view line) { out.Nested(progress::Tone::kDetail, line); });
      auto took =
          std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - started);
      if (st.ok()) {
        duration = took;
        const std::string rounded = roundedBuildDuration(took);
        out.Built({.key = key, .took = rounded});
        break;
      }
      using Help = progress::BuildFailureHelp::Kind;
      if (rn) {
        out.Built({.key = key, .ok = false});
        rnFailureCause cause =
            classifyRNBuildFailure(st.error(), mobilePlatformForBuildKey(key), env.workDir);
        // Without a recognised cause only the failure line is shown.
        if (!cause.cause.empty()) {
          out.BuildHelp(
              {.kind = Help::kLikelyCause, .key = key, .cause = cause.cause, .fix = cause.fix});
        }
      } else {
        const std::string error = st.error().text();
        out.Built({.key = key, .ok = false, .error = error});
        // The cast yields null for any other kind of error, in which case no guidance is printed.
        if (const auto* tool = base::As<build::BuildToolError>(st.error())) {
          out.BuildHelp({.kind = Help::kToolGuidance, .key = key, .guidance = tool->Guidance});
        }
        std::string primary = recipe.primaryBuildCommand();
        // A bare "eas build --platform ios" gets this hint; "npx eas build" does not, as it
        // contains "npx eas".
        if (firstBuildContains(primary, "eas build") && !firstBuildContains(primary, "npx eas")) {
          out.BuildHelp({.kind = Help::kEASWithoutNpx, .key = key});
        }
      }
      // Cancellation is tested first, so an interrupted build does not lead to a retry prompt.
      if (env.ctx.Done() || !offerBuildRetry(env, key)) {
        outcome.RecordFailure(key);
        return;
      }
    }
  }

  // The configured path is resolved even right after a successful build, because a command can
  // succeed and still write its output elsewhere.
  auto resolved = build::ResolveArtifactPath(env.workDir, recipe.OutputPath);
  std::string artifact;
  if (resolved.ok()) {
    artifact = *resolved;
  } else {
    out.Warning((rn ? "Artifact not found at " : "Artifact not found at default location: ") +
                recipe.OutputPath);
    std::string answer;
    if (env.prompts.prompt) {
      auto a = env.prompts.prompt("Enter path to " + key + " artifact (or press Enter to skip):");
      if (a.ok()) answer = text::Trimmed(*a);
    }
    // An empty answer stands for a missing prompt, a failed one or plain Enter. All three count as
    // a failure of this key, not as a neutral skip.
    if (answer.empty()) {
      outcome.RecordFailure(key);
      return;
    }
    // The typed path goes through the same resolution as the configured one, but gets a single
    // try.
    auto again = build::ResolveArtifactPath(env.workDir, answer);
    if (!again.ok()) {
      out.Warning("Artifact not found: " + answer);
      outcome.RecordFailure(key);
      return;
    }
    artifact = *again;
  }

  // Declared outside the branches below so that the zip outlives the upload; in sequential mode it
  // is deleted when this function returns.
  firstBuildTempFiles stepFiles;
  firstBuildTempFiles& keep = rn ? flowFiles : stepFiles;
  // A sequential "build/app.tar.gz" is converted to a zip, while React Native mode skips this
  // branch. A file that matches neither test is uploaded as it is.
  if (!rn && build::IsTarGz(artifact)) {
    out.StepBegan("Extracting .app from archive...");
    auto zip = build::ExtractAppFromTarGz(artifact);
    // The step is closed before the result is looked at, so it does not stay open on the failure
    // path.
    out.StepEnded();
    if (!zip.ok()) {
      out.Warning("Failed to extract .app from archive: " + zip.error().text());
      outcome.RecordFailure(key);
      return;
    }
    // Registered before any later return, so the zip is removed after a failed upload as well.
    keep.add(*zip);
    artifact = *zip;
    out.Success("Converted to: " + firstBuildBaseName(artifact));
  } else if (build::IsAppBundle(artifact)) {
    out.StepBegan("Zipping .app bundle...");
    auto zip = build::ZipAppBundle(artifact);
    out.StepEnded();
    if (!zip.ok()) {
      out.Warning("Failed to zip .app bundle: " + zip.error().text());
      outcome.RecordFailure(key);
      return;
    }
    keep.add(*zip);
    artifact = *zip;
    out.Success("Created: " + firstBuildBaseName(artifact));
  }

  api::UploadBuildRequest req;
  req.AppID = recipe.AppID;
  // The metadata gets the command passed in, even when this run skipped the build and only
  // uploads.
  req.Metadata =
      build::CollectMetadataWithContext(env.ctx, env.workDir, buildCommand, key, duration);
  req.Version = build::GenerateVersionString();
  req.FilePath = artifact;
  req.SetAsCurrent = true;
  // The callback refers to the local sink variable, so it must not be called after this function
  // ends. It passes no lock because this step makes one upload at a time.
  req.Warn = [&out](std::string_view line) { warnOfUpload(out, nullptr, line); };
  const std::string file = firstBuildBaseName(artifact);
  out.Uploading({.file = file, .version = req.Version});
  out.StepBegan("Uploading artifact...");
  auto uploaded = env.apps->UploadBuild(env.ctx, req);
  out.StepEnded();
  if (!uploaded.ok()) {
    out.Warning("Upload failed for " + key + ": " + uploaded.error().text());
    if (!rn) {
      if (const auto* api_err = base::As<api::APIError>(uploaded.error())) {
        // The hint about the variable fits only when the rejected key came from the environment;
        // another 401 shows just the error text.
        if (api_err->StatusCode == 401 && env.keyFromEnvironment) {
          out.Nested(progress::Tone::kDetail,
                     "TAMSO_API_KEY env var is set — it may point to the wrong org or be revoked.");
          out.Nested(progress::Tone::kDetail, "Try: unset TAMSO_API_KEY && tamso auth login");
        } else if (api_err->StatusCode == 404 &&
                   firstBuildContains(api_err->Detail, "App not found")) {
          out.Nested(
              progress::Tone::kDetail,
              "The app_id may belong to a different org. Run 'tamso init --force' to rebind.");
        }
      }
    }
    outcome.RecordFailure(key);
    return;
  }
  // The printed version and id come from the service's reply, not from the request.
  outcome.RecordSuccess(key);
  out.Uploading({.done = true,
                 .app = recipe.AppID,
                 .version = uploaded->Version,
                 .versionID = uploaded->VersionID});
}

}  // namespace

// The latest result wins: if "ios" fails and then succeeds, it stays once in Attempted, moves from
// Failed to Succeeded, and is not counted as both.
void firstBuildOutcome::RecordSuccess(const std::string& key) {
  firstBuildAddOnce(Attempted, key);
  firstBuildAddOnce(Succeeded, key);
  firstBuildRemove(Failed, key);
}

// The mirror case: a later failure takes the key out of Succeeded, so the two lists stay disjoint
// as long as changes go through these two methods.
void firstBuildOutcome::RecordFailure(const std::string& key) {
  firstBuildAddOnce(Attempted, key);
  firstBuildAddOnce(Failed, key);
  firstBuildRemove(Succeeded, key);
}

void recordBatchOutcome(firstBuildOutcome* outcome, const std::vector<wizardBuildResult>& results) {
  // A null outcome is allowed and simply records nothing.
  if (!outcome) return;
  // Results are applied in order, so for a repeated platform the last one decides.
  for (const auto& r : results) {
    if (r.Err)
      outcome->RecordFailure(r.Platform);
    else
      outcome->RecordSuccess(r.Platform);
  }
}

// Results for b, c and a with the order a, b come out as a, b, c: those the order does not name
// follow in key order, so none of those platforms is dropped.
std::vector<wizardBuildResult> orderWizardBuildResults(
    const std::vector<wizardBuildResult>& results, const std::vector<std::string>& order) {
  // With no order to apply, the list is returned as it came, repeated platforms included.
  if (results.empty() || order.empty()) return results;
  std::map<std::string, wizardBuildResult> byKey;
  for (const auto& r : results)
    byKey.insert_or_assign(r.Platform, r);
  std::vector<wizardBuildResult> out;
  for (const auto& key : order) {
    auto it = byKey.find(key);
    if (it == byKey.end()) continue;
    out.push_back(it->second);
    // Erasing keeps a key repeated in the order from being output twice, and leaves just the
    // unnamed results for the loop below.
    byKey.erase(it);
  }
  for (auto& [key, r] : byKey)
    out.push_back(std::move(r));
  return out;
}

// The returned keys keep the order of the results and can serve directly as the next retry pass.
std::vector<std::string> printWizardBuildResults(const std::vector<wizardBuildResult>& results,
                                                 progress::Sink& out, bool keyFromEnvironment) {
  std::vector<std::string> failed;
  out.Planned({.kind = progress::FirstBuildPlan::Kind::kResults});
  for (const auto& r : results) {
    if (!r.Err) {
      // Only the fields that are filled get a line, so a result without version details still
      // prints cleanly.
      out.Success("[" + r.Platform + "] Upload complete");
      if (!r.AppID.empty()) out.Nested(progress::Tone::kInfo, "App: " + r.AppID);
      if (!r.Version.empty()) out.Nested(progress::Tone::kInfo, "Build Version: " + r.Version);
      if (!r.VersionID.empty()) out.Nested(progress::Tone::kInfo, "Build ID: " + r.VersionID);
      continue;
    }
    out.Warning("[" + r.Platform + "] Failed: " + r.Err->text());
    if (const auto* api_err = base::As<api::APIError>(*r.Err)) {
      if (api_err->StatusCode == 401 && keyFromEnvironment) {
        out.Nested(progress::Tone::kDetail,
                   "TAMSO_API_KEY env var is set — it may point to the wrong org or be revoked.");
        out.Nested(progress::Tone::kDetail, "Try: unset TAMSO_API_KEY && tamso auth login");
      } else if (api_err->StatusCode == 404 &&
                 firstBuildContains(api_err->Detail, "App not found")) {
        out.Nested(
            progress::Tone::kDetail,
            "The app_id may belong to a different org than the one you're authenticated to.");
        out.Nested(progress::Tone::kDetail,
                   "Run 'tamso init --force' to rebind apps to the current org.");
      }
    }
    // Tested apart from the service errors above, since a build that failed locally carries
    // guidance instead of a status code.
    if (const auto* tool = base::As<build::BuildToolError>(*r.Err)) {
      out.Nested(progress::Tone::kInfo, "Fix suggestion:");
      // Every piece between line feeds is a line, so empty guidance still
      // prints one (empty) line.
      std::string_view guidance = text::TrimSpace(tool->Guidance);
      for (size_t at = 0; at <= guidance.size();) {
        // The minimum turns "no line feed found" into the end of the text. For "a\nb" the loop
        // prints from 0 to 1, then from 2 to 3, and stops at 4.
        size_t end = std::min(guidance.find('\n', at), guidance.size());
        out.Nested(progress::Tone::kDetail, guidance.substr(at, end - at), 2);
        at = end + 1;
      }
    }
    if (!r.RetryLater.empty()) out.Nested(progress::Tone::kDetail, r.RetryLater);
    failed.push_back(r.Platform);
  }
  return failed;
}

// Linked is returned only when the recipe really holds an app id. Abort can come only from the
// linkApp callback; a refusal, a missing prompt and a missing callback all give skipped.
appLinkResult linkFirstBuildApp(const firstBuildEnv& env, const std::string& key,
                                projectinit::initBuildRecipeDraft& recipe) {
  progress::Sink& out = *env.out;
  // Tested before the question, so the user is not asked to create an app for a key whose platform
  // is unknown.
  if (mobilePlatformForBuildKey(key).empty()) {
    out.Detail("Skipping " + key + " — could not infer platform");
    return appLinkResult::kSkipped;
  }
  out.Warning("No app linked for " + key);
  bool yes = false;
  if (env.prompts.confirm) {
    auto a = env.prompts.confirm("Create an app for " + key + " now?", true);
    yes = a.ok() && *a;
  }
  if (!yes) {
    out.Detail("Skipping " + key + " — run " +
               base::ShownCommand::Of("tamso", "build", "--platform", key).Shown() + " later");
    return appLinkResult::kSkipped;
  }
  if (!env.linkApp) return appLinkResult::kSkipped;
  appLinkResult r = env.linkApp(key, recipe);
  // A callback that reports success without filling in the id is treated as skipped, or the caller
  // would go on to upload with an empty app id.
  if (r == appLinkResult::kLinked && recipe.AppID.empty()) return appLinkResult::kSkipped;
  return r;
}

// True needs an explicit choice of retry. In every other case the command for later is printed
// here, so callers need not show it again.
bool offerBuildRetry(const firstBuildEnv& env, const std::string& key) {
  if (env.prompts.select) {
    auto choice = env.prompts.select(
        "Build failed for " + key + ". What next?",
        {{"Retry build now", "retry", ""}, {"Continue onboarding and fix later", "continue", ""}});
    if (choice.ok() && *choice == "retry") return true;
  }
  env.out->Nested(progress::Tone::kDetail,
                  "You can retry later: " +
                      base::ShownCommand::Of("tamso", "build", "--platform", key).Shown());
  return false;
}

void sequentialBuildAndUpload(const firstBuildEnv& env, const std::string& key,
                              const projectinit::initBuildRecipeDraft& recipe,
                              const std::string& buildCommand, bool skipBuild,
                              firstBuildOutcome& outcome) {
  // Fills the parameter only: sequential mode keeps its zips in the step's own list and adds
  // nothing to this one.
  firstBuildTempFiles none;
  firstBuildSingleKey(env, key, recipe, buildCommand, skipBuild, outcome,
                      singleKeyMode::kSequential, none);
}

// Returns false only when linking aborts. Skipped keys, failed builds and declined prompts let the
// loop go on to the next key.
bool wizardFirstBuildSequential(const firstBuildEnv& env, streamRecipes& recipes,
                                const std::vector<std::string>& keys, firstBuildOutcome& outcome) {
  progress::Sink& out = *env.out;
  for (const auto& key : keys) {
    // Uses find because indexing would insert an empty recipe for an unknown key into the caller's
    // configuration.
    auto it = recipes.find(key);
    if (it == recipes.end() || !firstBuildRunnable(it->second)) {
      out.Detail("Skipping " + key + " — build command/artifact path are not configured yet");
      continue;
    }
    projectinit::initBuildRecipeDraft& recipe = it->second;
    std::string command = recipe.primaryBuildCommand();
    // The id is filled in on the map's own recipe, so the upload below already sees it.
    if (recipe.AppID.empty()) {
      appLinkResult linked = linkFirstBuildApp(env, key, recipe);
      if (linked == appLinkResult::kAbort) return false;
      if (linked == appLinkResult::kSkipped) continue;
    }
    // Without a prompt, or when it fails, the key falls through to the "Run later" line.
    std::string choice = "skip";
    if (env.prompts.select) {
      auto c = env.prompts.select("What would you like to do for " + key + "?",
                                  {{"Build and upload", "build", ""},
                                   {"Upload existing artifact", "upload", ""},
                                   {"Skip", "skip", ""}});
      if (c.ok()) choice = *c;
    }
    if (choice == "build" || choice == "upload") {
      sequentialBuildAndUpload(env, key, recipe, command, choice == "upload", outcome);
    } else {
      out.Nested(
          progress::Tone::kDetail,
          "Run later: " + base::ShownCommand::Of("tamso", "build", "--platform", key).Shown());
    }
  }
  return true;
}

// Eligibility asks only for a recipe and a linked app. All linking is settled before the menu, so
// the entries name just those keys that can be uploaded.
bool wizardFirstBuildReactNative(const firstBuildEnv& env, streamRecipes& recipes,
                                 const std::vector<std::string>& keys, firstBuildOutcome& outcome) {
  progress::Sink& out = *env.out;
  std::vector<std::string> eligible;
  for (const auto& key : keys) {
    auto it = recipes.find(key);
    if (it == recipes.end()) continue;
    if (it->second.AppID.empty()) {
      appLinkResult linked = linkFirstBuildApp(env, key, it->second);
      if (linked == appLinkResult::kAbort) return false;
      if (linked == appLinkResult::kSkipped) continue;
    }
    eligible.push_back(key);
  }
  if (eligible.empty()) {
    out.Detail("No React Native platforms are ready to build yet");
    return true;
  }

  std::string target = defaultRNBuildTargetForHost(eligible, env.hostOS);
  std::string iosTarget, androidTarget;
  // The first eligible key of each platform wins, so the caller's order decides between, say, two
  // iOS keys.
  for (const auto& k : eligible) {
    std::string p = mobilePlatformForBuildKey(k);
    if (p == "ios" && iosTarget.empty()) iosTarget = k;
    if (p == "android" && androidTarget.empty()) androidTarget = k;
  }
  std::vector<wizardChoice> options{{"Build and upload fastest platform (" + target + ")",
                                     "default",
                                     "Builds one platform so you can start testing quickly"}};
  // A platform that is already the default gets no entry of its own; with "ios" as target only the
  // Android one is added.
  if (!iosTarget.empty() && iosTarget != target)
    options.push_back({"Build and upload iOS only (" + iosTarget + ")", "ios",
                       "Builds an iOS simulator .app via xcodebuild"});
  if (!androidTarget.empty() && androidTarget != target)
    options.push_back({"Build and upload Android only (" + androidTarget + ")", "android",
                       "Builds a debug APK via Gradle"});
  if (!iosTarget.empty() && !androidTarget.empty())
    options.push_back({"Build and upload both platforms", "both",
                       "Builds iOS and Android sequentially — takes longer but covers both"});
  options.push_back({"Upload existing artifact(s)", "upload",
                     "Skip building — upload a .app/.apk you already have on disk"});
  options.push_back({"Skip for now", "skip", "Continue without a build; run tamso build later"});

  std::string choice = "skip";
  if (env.prompts.select) {
    auto c = env.prompts.select("How would you like to handle the first build?", options);
    if (c.ok()) choice = *c;
  }
  if (choice == "skip") {
    for (const auto& k : eligible)
      out.Nested(progress::Tone::kDetail,
                 "Run later: " + base::ShownCommand::Of("tamso", "build", "--platform", k).Shown());
    return true;
  }
  // The sequential flow asks again for each key, and that is where the user picks the upload. The
  // keys have their apps by now, so it does not ask about linking again.
  if (choice == "upload") return wizardFirstBuildSequential(env, recipes, eligible, outcome);

  std::vector<std::string> selected;
  // The choice is matched against the targets again, so a value that fits none of them leaves the
  // selection empty and ends the flow below.
  if (choice == "default" && !target.empty()) selected = {target};
  if (choice == "ios" && !iosTarget.empty()) selected = {iosTarget};
  if (choice == "android" && !androidTarget.empty()) selected = {androidTarget};
  if (choice == "both") {
    if (!iosTarget.empty()) selected.push_back(iosTarget);
    if (!androidTarget.empty()) selected.push_back(androidTarget);
  }
  if (selected.empty()) {
    out.Detail("No platforms selected");
    return true;
  }

  // Lives outside the loop, so the zips of all selected keys remain until the whole flow returns.
  firstBuildTempFiles flowFiles;
  for (const auto& key : selected) {
    // Selected keys come from the eligible ones, which were found in this map, so indexing adds
    // nothing.
    const projectinit::initBuildRecipeDraft& recipe = recipes[key];
    offerRNBootstrap(env.ctx, env.workDir, mobilePlatformForBuildKey(key), out, env.prompts);
    // The result goes into the outcome only, so a failed first platform does not keep the second
    // from being built.
    firstBuildSingleKey(env, key, recipe, recipe.primaryBuildCommand(), false, outcome,
                        singleKeyMode::kReactNative, flowFiles);
  }
  // The hint about another platform is limited to a single selected key, and is given whether or
  // not that build succeeded.
  if (selected.size() == 1) printRNDeferredBuildHint(eligible, selected.front(), out);
  return true;
}

// Turns one upload message into a warning line: "warning: slow link\n" becomes "slow link". The
// text stays a view into the caller's line, which must remain valid during the call.
void warnOfUpload(progress::Sink& out, std::mutex* lock, std::string_view line) {
  std::string_view text = line;
  // Nine is the length of "warning: ", so the two have to change together.
  if (text.starts_with("warning: ")) text.remove_prefix(9);
  while (!text.empty() && text.back() == '\n')
    text.remove_suffix(1);
  // An empty lock object owns nothing, which covers callers that pass null. With a mutex it is
  // held until the warning is out, so callers sharing that mutex print one after another.
  std::unique_lock<std::mutex> held;
  if (lock) held = std::unique_lock<std::mutex>(*lock);
  out.Warning(text);
}

}  // namespace tamso::firstbuild
