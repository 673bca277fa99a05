/*
 * Carries one rebuild from recipe to device. Pass::Run calls runSteps, which runs the recipe while
 * a second thread watches the session, then compares the artifact's manifest with the cached one
 * to end early, push a delta or go to fullRoute; a delta that fails to install ends in fullRoute
 * too. The steps share the result r_: a failure is reported by setting buildErr or pushErr there
 * and returning. The manifest is kept and saved only after an empty comparison or a successful
 * install. The upload functions below the class need no Pass and zip the artifact first where its
 * form requires it.
 */
#include "devloop/build_push.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/upload_build.h"
#include "base/json/value.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/archive_repacking.h"
#include "build/artifact.h"
#include "build/build_errors.h"
#include "build/manifest.h"
#include "build/metadata.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/worker_records.h"
#include "devloop/dev_context.h"
#include "devloop/progress_durations.h"
#include "devloop/status_file.h"
#include "devpush/devpush.h"
#include "progress/dev_loop.h"
#include "progress/sink.h"

namespace tamso::devloop {

namespace {

// An output path of blanks only comes back empty, so callers need just one test for a missing
// path.
std::string trimmedOutputPath(const BuildPushProject& project) {
  return base::text::Trimmed(project.outputPath);
}

// A temporary zip removed when the owner goes.
struct TempZip {
  // Empty while no zip has been made. Only a zip created here is stored, never the artifact path
  // itself, so the destructor cannot delete the build's own output.
  std::string path;
  ~TempZip() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// One use per object: Run moves the result out at the end. The inputs are held by reference, so
// they must outlive the pass.
class Pass {
 public:
  explicit Pass(const BuildPushInputs& in)
      : in_(in), out_(progress::Or(in.out)), started_(std::chrono::steady_clock::now()) {}

  devRebuildResult Run() {
    runSteps();
    // Taken after runSteps returns, so the time is set on its early returns as well: failed,
    // canceled and skipped passes.
    r_.elapsed = std::chrono::steady_clock::now() - started_;
    return std::move(r_);
  }

 private:
  void log(std::string_view kind, const std::string& message) {
    appendAndPublishDevRebuildLog(&r_, in_.publishLog, kind, message);
  }
  // For failures found before a route is chosen: a missing output path, a missing artifact or an
  // unreadable manifest. Later failures go to pushErr, which lets the caller tell a build that
  // failed from a build that could not be delivered.
  void buildFailed(base::Error err) {
    log("error", err.text());
    r_.buildErr = std::move(err);
  }
  // With logged false the error is stored without a line in the rebuild log.
  void pushFailed(base::Error err, bool logged = true) {
    if (logged) log("error", err.text());
    r_.pushErr = std::move(err);
  }
  // The result of the write is dropped on purpose: a manifest that could not be stored does not
  // turn an installed build into a failed pass.
  void saveManifest(const build::AppManifest& manifest) {
    (void)build::SaveManifest(manifest, in_.manifestPath.trustedRoot,
                              in_.manifestPath.relativePath);
  }
  // The result gets its own shared copy, because the manifest passed in is a local of runSteps and
  // ends with it.
  void keepManifest(const build::AppManifest& manifest) {
    r_.manifest = std::make_shared<const build::AppManifest>(manifest);
    r_.hasManifest = true;
  }

  void runSteps();
  bool runBuild();
  void deltaRoute(const build::AppManifest& manifest, const build::ManifestDiff& diff,
                  const std::string& artifact, int64_t deltaSize);
  void fullRoute(const build::AppManifest& manifest, const build::ManifestDiff& diff,
                 const std::string& artifact);

  // A reference to the caller's inputs; runBuild also lends parts of them to the hooks and the
  // watcher.
  const BuildPushInputs& in_;
  progress::Sink& out_;
  const std::chrono::steady_clock::time_point started_;
  // Written by the hooks on the runner's reading thread while runRecipe is busy, and by the pass's
  // own thread otherwise. The hooks are never called at the same time nor after runRecipe has
  // returned, which is why there is no lock. The watcher thread must not touch it.
  devRebuildResult r_;
};

// Every return leaves the outcome in r_. The order matters: the manifest can only be built from an
// artifact the recipe has just produced, and the route depends on the comparison.
void Pass::runSteps() {
  const BuildPushProject& project = in_.project;
  out_.Rebuilding(project.platform);
  log("info", fmt::format("Rebuild started for {}", project.platform));
  if (!runBuild()) return;

  // From here on a failure still counts as a build failure, although the recipe itself succeeded:
  // without an artifact there is nothing to push.
  auto artifact = build::ResolveArtifactPath(in_.cwd, trimmedOutputPath(project));
  if (!artifact.ok())
    return buildFailed(base::Error::Wrap("artifact not found after build", artifact.error()));
  out_.Debug("artifact: {}", *artifact);

  auto manifest = build::BuildManifest(*artifact);
  if (!manifest.ok())
    return buildFailed(base::Error::Wrap("failed to build manifest", manifest.error()));
  out_.Debug("manifest: {} files, hash={}", manifest->Files.size(), manifest->Hash);
  if (in_.cachedManifest) {
    out_.Debug("cached:   {} files, hash={}", in_.cachedManifest->Files.size(),
               in_.cachedManifest->Hash);
  } else {
    out_.Debug("cached:   nil (first build)");
  }

  // The cached manifest may be null here, on the first pass. The tests below check the pointer
  // again, so a first build is neither skipped nor sent as a delta.
  build::ManifestDiff diff = build::DiffManifest(in_.cachedManifest, *manifest);
  out_.Debug("diff: {} changed, {} deleted", diff.Changed.size(), diff.Deleted.size());
  for (const std::string& path : diff.Changed)
    out_.Debug("  changed: {}", path);

  // Deletions count as well as changes: a build that only removed a file must still reach the
  // device.
  if (in_.cachedManifest && diff.Changed.empty() && diff.Deleted.empty()) {
    r_.skipped = true;
    keepManifest(*manifest);
    log("info", "No native file changes detected; skipping device push");
    saveManifest(*manifest);
    return;
  }

  // Three conditions must hold for a delta: an earlier manifest to compare with, a delta below
  // kMaxDeltaBytes, and an artifact of more than one file. The limit is exclusive: 20971519 bytes
  // go as a delta, 20971520 take the full route. An artifact whose manifest lists a single file
  // also goes in full, however small it is.
  const int64_t deltaSize = build::DeltaSize(*artifact, diff.Changed);
  if (in_.cachedManifest && deltaSize < kMaxDeltaBytes && manifest->Files.size() > 1) {
    deltaRoute(*manifest, diff, *artifact, deltaSize);
    return;
  }
  fullRoute(*manifest, diff, *artifact);
}

// Steps up to the successful recipe run; false when the pass ends.
bool Pass::runBuild() {
  const BuildPushProject& project = in_.project;
  // The watcher gets a child context of its own, so it can be stopped when the recipe is done
  // without ending the loop's context.
  auto [watchCtx, stopWatch] = base::WithCancel(in_.ctx);
  std::thread watch;
  if (in_.deviceSide) {
    // The lambda owns copies of the context and the cancel function, and so holds no reference to
    // this function's locals.
    watch = std::thread([side = in_.deviceSide, watchCtx = watchCtx, cancel = in_.cancelParent] {
      side->monitorSessionDuringRebuild(watchCtx, cancel);
    });
  }
  // Stops and joins the watcher on every way out. A std::thread destroyed while joinable
  // terminates the program, so even the early return for a missing output path needs this. It is
  // declared after the thread and the cancel function it refers to, and is therefore destroyed
  // before them. The joinable test lets it run twice: once by the explicit call below and once
  // from the destructor.
  struct WatchEnd {
    base::CancelFunc& stop;
    std::thread& watch;
    void operator()() {
      stop();
      if (watch.joinable()) watch.join();
    }
    ~WatchEnd() { (*this)(); }
  } endWatch{stopWatch, watch};

  if (trimmedOutputPath(project).empty()) {
    buildFailed(
        base::Error(fmt::format("output_path is required to execute local development recipe {}/{}",
                                project.profile, project.platform)));
    return false;
  }
  log("info",
      fmt::format("Executing immutable recipe for {}/{}", project.profile, project.platform));
  // The group of the running command is recorded beside the manifest: a
  // loop killed meanwhile leaves it to `dev stop`.
  const privatefs::privateRuntimePath buildProcess = devBuildProcessPath(in_.manifestPath);
  // The hooks refer to this pass and live on this stack frame. That is enough because none of them
  // is called after runRecipe has returned.
  BuildProgressHooks hooks{
      .OnLine = [this](const std::string& line) { log("info", "Build: " + line); },
      .OnQuietPeriod =
          [this](int64_t, base::Duration elapsed, const std::vector<std::string>&) {
            log("info", fmt::format("Build still running ({} elapsed)",
                                    formatBuildProgressDuration(elapsed)));
          },
      .OnCommandStarted = [buildProcess](int pgid) { recordDevBuildProcess(buildProcess, pgid); },
      .OnCommandEnded = [buildProcess] { forgetDevBuildProcess(buildProcess); }};
  // The recipe gets the loop's context, not the watcher's: when the session ends, the watcher
  // cancels the loop, and that is what stops the recipe.
  BuildProgressResult built = in_.steps.runRecipe(in_.ctx, &hooks);
  // Output and duration are stored before the outcome is examined, so a failed or canceled build
  // carries them too.
  r_.buildOutput = built.Output;
  r_.buildDuration = built.Duration;
  const std::string took = formatProgressDuration(built.Duration);
  // The end of the loop's context (a stop request) cuts the recipe short:
  // a cancellation, which is no failure of the build.
  const std::optional<base::Error> canceled = built.Err ? in_.ctx.Err() : std::nullopt;
  // Canceled is tested before the error, since a canceled recipe has both. The error alone means a
  // real failure. A recipe that finished without error is reported as completed here even if the
  // context has ended; the check at the end of the function deals with that.
  if (canceled) {
    out_.Detail(fmt::format("  Build canceled after {}", took));
    log("info", fmt::format("Rebuild canceled: {}", canceled->text()));
  } else if (built.Err) {
    out_.Detail(fmt::format("  Build failed after {}", took));
    log("error", fmt::format("Build failed after {}: {}", took, built.Err->text()));
  } else if (built.LineCount == 0) {
    out_.Detail(fmt::format("  Build completed in {}", took));
    log("success", fmt::format("Build completed in {}", took));
  } else {
    out_.Detail(fmt::format("  Build completed in {} ({} updates)", took, built.LineCount));
    log("success", fmt::format("Build completed in {} ({} updates)", took, built.LineCount));
  }
  // The watcher must be joined before the last context check: up to this point it can still cancel
  // the loop, and after it the answer no longer depends on it.
  endWatch();

  // The errors below are set directly instead of through buildFailed, because the log already has
  // its line from the branches above.
  if (canceled) {
    r_.buildErr = base::Error::Wrap("build canceled", *canceled);
    return false;
  }
  if (built.Err) {
    r_.buildErr = *built.Err;
    // The Gradle parser is tried only when the Xcode parser found nothing in the output. If
    // neither finds anything, the list stays empty and buildErr alone describes the failure.
    r_.buildErrors = build::ParseXcodeBuildErrors(built.Output);
    if (r_.buildErrors.empty()) r_.buildErrors = build::ParseGradleBuildErrors(built.Output);
    return false;
  }
  // The recipe succeeded, but the loop ended in the meantime: nothing must be pushed any more, so
  // the pass stops with the context's error.
  if (std::optional<base::Error> ended = in_.ctx.Err()) {
    r_.buildErr = *ended;
    log("info", fmt::format("Rebuild canceled: {}", ended->text()));
    return false;
  }
  return true;
}

// Only a failed install falls back to fullRoute. If the zip cannot be made or pushed, the pass
// ends with pushErr.
void Pass::deltaRoute(const build::AppManifest& manifest, const build::ManifestDiff& diff,
                      const std::string& artifact, int64_t deltaSize) {
  // Changed and deleted files together: 3 changed and 2 deleted are shown as 5. The size is in
  // units of 1048576 bytes, so 5242880 appears as 5.0 MB.
  const int64_t files = static_cast<int64_t>(diff.Changed.size() + diff.Deleted.size());
  const double mb = static_cast<double>(deltaSize) / 1048576.0;
  out_.Info("Pushing changes to device...");
  out_.Detail(fmt::format("  {} files changed ({:.1f} MB)", files, mb));
  log("info", fmt::format("{} files changed ({:.1f} MB delta)", files, mb));

  auto zip = build::CreateDeltaZip(artifact, diff.Changed);
  if (!zip.ok()) return pushFailed(base::Error::Wrap("failed to create delta zip", zip.error()));

  const auto pushStarted = std::chrono::steady_clock::now();
  out_.StepBegan("Uploading delta to device...");
  log("info", "Uploading delta to device");
  auto ref = in_.transport->PushArtifact(in_.ctx, *in_.session, *zip);
  out_.StepEnded();
  if (!ref.ok()) return pushFailed(base::Error::Wrap("failed to push delta", ref.error()));

  out_.StepBegan("Installing delta on device...");
  log("info", "Installing delta on device");
  // The zip is made from the changed files alone, so the deletions have to travel separately in
  // DeletedFiles, or removed files would stay on the device.
  auto installed = in_.transport->SendInstall(in_.ctx, *in_.session, *ref,
                                              devpush::InstallOpts{.Mode = "delta",
                                                                   .BundleID = in_.bundleID,
                                                                   .Platform = in_.devicePlatform,
                                                                   .DeletedFiles = diff.Deleted});
  out_.StepEnded();
  // Covers push and install, not the making of the zip. After a fallback, a successful full
  // install replaces it with the time fullRoute took by itself.
  r_.pushDuration = std::chrono::steady_clock::now() - pushStarted;
  // A failed call and an answer without Success are merged into one error, so both lead to the
  // same fallback. An answer with no text gets a general message.
  std::optional<base::Error> installErr;
  if (!installed.ok()) {
    installErr = installed.error();
  } else if (!installed->Success) {
    installErr = base::Error(installed->Error.empty() ? "install action failed" : installed->Error);
  }
  if (installErr) {
    out_.Detail(fmt::format("  Delta push failed ({}), falling back to full install...",
                            installErr->text()));
    log("warning",
        fmt::format("Delta install failed; falling back to full install: {}", installErr->text()));
    return fullRoute(manifest, diff, artifact);
  }

  // Set only after the device has confirmed the install, so a pass that fell back does not claim
  // to have used a delta.
  r_.usedDelta = true;
  r_.dataPreserved = installed->DataPreserved;
  r_.newBundleID = installed->BundleID;
  r_.filesChanged = files;
  // Kept before the launch: the device already holds these files, and a launch failure below does
  // not change that.
  keepManifest(manifest);

  // Case and surrounding blanks are ignored, so "iOS" matches as well. Other platforms get no
  // launch here.
  if (base::text::EqualFold(base::text::Trimmed(in_.devicePlatform), "ios")) {
    out_.StepBegan("Launching app...");
    log("info", "Launching app after delta install");
    // Without a device side there is nothing to launch with, and the step counts as successful.
    base::Status launched = in_.deviceSide ? in_.deviceSide->launchIOSAppAfterDeltaInstall(
                                                 in_.ctx, in_.devicePlatform, installed->BundleID,
                                                 in_.bundleID, in_.packagerHost, in_.packagerScheme)
                                           : base::Ok();
    out_.StepEnded();
    if (!launched.ok()) {
      // The result then has usedDelta and pushErr both set: the files arrived, but the app is not
      // running.
      return pushFailed(
          base::Error::Wrap("delta installed but app launch failed", launched.error()));
    }
  }
  log("success", r_.dataPreserved ? "Delta installed; app data preserved" : "Delta installed");
  saveManifest(manifest);
}

// Serves both as the route for large or first builds and as the fallback of deltaRoute, so it must
// not assume that r_ is untouched. The device receives the download URL of the uploaded build
// version, which is why the upload has to come first.
void Pass::fullRoute(const build::AppManifest& manifest, const build::ManifestDiff& diff,
                     const std::string& artifact) {
  const BuildPushProject& project = in_.project;
  out_.Info("Uploading full artifact to cloud...");
  // Starts before the metadata and the upload, so pushDuration covers them along with the install.
  const auto pushStarted = std::chrono::steady_clock::now();
  log("info", "Uploading full artifact to cloud");

  auto metadata = in_.steps.buildMetadata(in_.ctx, r_.buildDuration);
  if (!metadata.ok()) return pushFailed(metadata.error(), /*logged=*/false);

  out_.StepBegan("Uploading full artifact to cloud...");
  auto uploaded = uploadExistingArtifactWithMetadata(
      in_.ctx, *in_.apps, artifact, base::text::Trimmed(project.appID), in_.cwd, *metadata);
  out_.StepEnded();
  if (!uploaded.ok()) {
    return pushFailed(base::Error::Wrap("full artifact upload failed", uploaded.error()));
  }
  // The caller's bundle ID wins; the package name from the upload is used only when the caller
  // gave none.
  std::string bundleID = in_.bundleID;
  if (bundleID.empty() && !uploaded->BundleID.empty()) bundleID = uploaded->BundleID;

  out_.StepBegan("Installing full build on device...");
  log("info", "Installing full build on device");
  // Remembers the last status shown, as an owned copy, since the view passed to the callback may
  // not outlive the call. The statuses "queued", "queued", "installing" give two lines, not three.
  std::string lastStatus;
  device::DeviceInstallRequest req{.app_url = uploaded->DownloadURL,
                                   .bundle_id = bundleID,
                                   .platform = in_.devicePlatform,
                                   .install_mode = "fast"};
  auto answer = in_.deviceMgr->InstallAppForSessionWithProgress(
      in_.ctx, in_.session->Index,
      [&](std::string_view status) {
        if (status.empty() || status == lastStatus) return;
        lastStatus = std::string(status);
        // Ends the running step before the next begins, so begin and end stay paired; the
        // StepEnded after the call closes whichever step came last.
        out_.StepEnded();
        out_.StepBegan(fmt::format("Installing full build on device ({})...", status));
        log("info", fmt::format("Install status: {}", status));
      },
      req);
  out_.StepEnded();
  if (!answer.ok()) return pushFailed(base::Error::Wrap("reinstall failed", answer.error()));
  if (!answer->success) {
    return pushFailed(base::Error(fmt::format(
        "reinstall failed: {}", answer->error.empty() ? "install action failed" : answer->error)));
  }
  r_.pushDuration = std::chrono::steady_clock::now() - pushStarted;
  if (!answer->bundle_id.empty()) r_.newBundleID = answer->bundle_id;
  out_.StepBegan("Launching app...");
  log("info", "Launching app");
  if (in_.deviceSide) {
    // Prefers the bundle ID the device reported over the one requested. The call returns nothing,
    // so a failed launch does not stop the manifest from being kept and saved below.
    in_.deviceSide->tryLaunchInstalledApp(in_.ctx, in_.devicePlatform,
                                          r_.newBundleID.empty() ? bundleID : r_.newBundleID,
                                          in_.packagerHost, in_.packagerScheme);
  }
  out_.StepEnded();
  keepManifest(manifest);
  r_.filesChanged = static_cast<int64_t>(diff.Changed.size() + diff.Deleted.size());
  log("success", "Full build installed; app data may have been reset");
  saveManifest(manifest);
}

}  // namespace

devRebuildResult runBuildPushPass(const BuildPushInputs& in) {
  return Pass(in).Run();
}

base::Result<uploadedArtifact> uploadExistingArtifactWithMetadata(
    const base::Context& ctx, const api::AppsService& apps, const std::string& artifactPath,
    const std::string& appID, const std::string& workDir,
    const std::optional<base::json::Object>& metadata) {
  // Lives until the function returns, so the zip exists throughout the upload and is removed on
  // success and on every error return.
  TempZip temp;
  std::string file = artifactPath;
  // A tar.gz has its app extracted into a zip and an app bundle is zipped; anything else is
  // uploaded from its own path.
  if (build::IsTarGz(artifactPath)) {
    auto zip = build::ExtractAppFromTarGz(artifactPath);
    if (!zip.ok()) return base::Error::Wrap("failed to extract app from archive", zip.error());
    temp.path = file = *zip;
  } else if (build::IsAppBundle(artifactPath)) {
    auto zip = build::ZipAppBundle(artifactPath);
    if (!zip.ok()) return base::Error::Wrap("failed to zip artifact", zip.error());
    temp.path = file = *zip;
  }
  api::UploadBuildRequest req{.AppID = appID,
                              .Version = build::GenerateVersionStringForWorkDir(ctx, workDir),
                              .FilePath = file};
  if (metadata) req.Metadata = *metadata;
  auto uploaded = apps.UploadBuild(ctx, req);
  if (!uploaded.ok()) return base::Error::Wrap("upload failed", uploaded.error());
  const std::string versionID = base::text::Trimmed(uploaded->VersionID);
  // The version ID is the key for the download URL lookup below, so an accepted upload without one
  // is an error. An ID of blanks counts as missing.
  if (versionID.empty()) {
    return base::Error(
        fmt::format("upload succeeded but no build version ID was returned for app {}", appID));
  }
  auto detail = apps.GetBuildVersionDownloadURL(ctx, versionID);
  if (!detail.ok()) return base::Error::Wrap("could not get download URL", detail.error());
  return uploadedArtifact{.DownloadURL = base::text::Trimmed(detail->download_url),
                          .BundleID = base::text::Trimmed(detail->package_name),
                          .VersionID = versionID};
}

base::Result<uploadedArtifact> uploadExistingArtifact(const base::Context& ctx,
                                                      const api::AppsService& apps,
                                                      const std::string& artifactPath,
                                                      const std::string& appID,
                                                      const std::string& workDir) {
  return uploadExistingArtifactWithMetadata(ctx, apps, artifactPath, appID, workDir, std::nullopt);
}

void backgroundUploadBuild(const base::Context& ctx, progress::Sink& out,
                           const api::AppsService& apps, const BuildPushProject& project,
                           const BuildPushSteps& steps, const StatusFileSources& sources,
                           const privatefs::privateRuntimePath& statusPath) {
  using Outcome = progress::LoopUpload::Outcome;
  // Ends the upload as failed in both places at once, the output and the status file.
  auto fail = [&](const base::Error& err) {
    const std::string text = err.text();
    out.BackgroundUploaded({.outcome = Outcome::kFailed, .error = text});
    updateBgUploadStatus(sources, statusPath, "failed");
  };
  const std::string output = trimmedOutputPath(project);
  if (output.empty()) {
    out.BackgroundUploaded({.outcome = Outcome::kNoOutputPath});
    return;
  }
  auto artifact = build::ResolveArtifactPath(project.root, output);
  if (!artifact.ok()) {
    out.BackgroundUploaded({.outcome = Outcome::kNoArtifact});
    return;
  }
  // A cancelled upload (a newer delta rebuild or the end of the loop) is
  // recorded as such, so the status never stays "in_progress".
  auto cancelled = [&] {
    if (!ctx.Done()) return false;
    updateBgUploadStatus(sources, statusPath, "cancelled");
    return true;
  };
  // Asked before the zip is made and again after it, so a canceled upload stops without starting
  // the next long step.
  if (cancelled()) return;
  TempZip temp;
  std::string file = *artifact;
  if (build::IsAppBundle(*artifact)) {
    auto zip = build::ZipAppBundle(*artifact);
    if (!zip.ok()) return fail(zip.error());
    temp.path = file = *zip;
  }
  if (cancelled()) return;
  const std::string appID = base::text::Trimmed(project.appID);
  if (appID.empty()) {
    out.BackgroundUploaded({.outcome = Outcome::kNoApp});
    return;
  }
  const std::string version = build::GenerateVersionStringForWorkDir(ctx, project.root);
  // No build runs here, so the duration passed is zero. The field is erased afterwards, so that
  // the build version does not record a build that took no time.
  auto metadata = steps.buildMetadata(ctx, base::Duration::zero());
  if (!metadata.ok()) return fail(metadata.error());
  metadata->erase("build_duration_seconds");
  auto uploaded = apps.UploadBuild(
      ctx, api::UploadBuildRequest{.AppID = appID,
                                   .Version = version,
                                   .FilePath = file,
                                   .Metadata = *metadata,
                                   .Warn = [&out](std::string_view line) { out.Verbatim(line); }});
  if (!uploaded.ok()) {
    // An upload cut off by cancellation also returns an error; testing for it first records
    // "cancelled" instead of "failed".
    if (cancelled()) return;
    return fail(uploaded.error());
  }
  out.BackgroundUploaded({.outcome = Outcome::kUploaded});
  updateBgUploadStatus(sources, statusPath, "completed");
}

}  // namespace tamso::devloop
