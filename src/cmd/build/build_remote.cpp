// The cloud build trigger: the working recipe, the app check, the source
// (a repository with an optional patch, or an uploaded archive), the
// trigger request, and either the queued notice or the wait for the job;
// and the JSON result of a remote build.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "analytics/errors.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "api/transfers_service.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "base/uuid_parse_error.h"
#include "build/remote_build_source.h"
#include "cli/command.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/remote_build.h"
#include "cmd/build/remote_build_poll.h"
#include "cmd/build_start/build_settings.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Starts a cloud build and reports on it. runRemoteBuildWithOptions settles the recipe, confirms
// the app, stages the source as a repository reference or an uploaded archive, sends the trigger,
// and then either reports the queued job or waits for it. The steps share a remoteBuildRun, which
// holds the options, service families, output mode, spinner and temporary file, and whose
// destruction cleans up on every return. Each step names its failure stage before the work it
// covers. The JSON builders and completedRemoteBuildError turn the polled status into output and
// telemetry.
constexpr int64_t kMaxSourceArchiveBytes = 500LL * 1024 * 1024;

// Removes a temporary file when the operation returns.
struct RemoveOnExit {
  // Empty means there is nothing to remove. It is filled in as soon as the file exists, so later
  // errors are covered.
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Stops the spinner on every way out once started.
struct SpinnerGuard {
  // True between Start and Stop; it makes a second Stop harmless.
  bool on = false;
  void Start(std::string_view message) {
    ui::StartSpinner(message);
    on = true;
  }
  // Can be called when nothing is running, which lets the steps stop the spinner unconditionally
  // before they print, and lets the destructor do so again.
  void Stop() {
    if (on) ui::StopSpinner();
    on = false;
  }
  ~SpinnerGuard() { Stop(); }
};

// Measured on the steady clock, so a change of the system time during an upload does not distort
// the result.
base::Duration remoteBuildElapsed(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - t);
}

// The first alias in the order the listing returns, or an empty string when the project has no
// tests.
std::string firstTestAlias(const std::string& project_root) {
  std::string root(base::text::TrimSpace(project_root));
  std::vector<std::string> aliases = config::ListLocalTestAliases(root + "/.tamso/tests");
  return aliases.empty() ? std::string() : aliases.front();
}

}  // namespace

std::string remoteBuildDashboardURL(bool dev_mode, const std::string& app_id,
                                    const std::string& job_id) {
  std::string base = config::GetAppURL(dev_mode);
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  std::string app = app_id;
  // Puts an id that parses as a UUID into its standard form; an id that does not is used in the
  // link as given.
  if (auto uuid = base::UUID::Parse(base::text::TrimSpace(app_id))) app = uuid->String();
  return fmt::format("{}/apps/{}/builds/{}#logs", base, app, job_id);
}

void printRemoteBuildStarted(bool dev_mode, const std::string& app_id, const std::string& job_id) {
  ui::PrintSuccess("Build started");
  ui::PrintLink("  View logs", remoteBuildDashboardURL(dev_mode, app_id, job_id));
}

void printRemoteBuildQueuedNextSteps(const std::string& job_id) {
  ui::PrintNextSteps(
      {{"Follow build:", base::ShownCommand::Of("tamso", "build", "status", job_id, "--follow")},
       {"Cancel build:", base::ShownCommand::Of("tamso", "build", "cancel", job_id)}});
}

// Starts from what the recipe implies and lets the job's status refine it. With no status at all,
// the record still names the platform, job, app and a presumed artifact type.
remoteBuildJSONResult remoteBuildSuccessJSON(const std::string& job_id,
                                             const std::optional<api::RemoteBuildStatusResponse>& s,
                                             const remoteBuildPlatformConfig& recipe) {
  remoteBuildJSONResult r;
  r.status = "success";
  r.platform = recipe.Platform;
  r.build_job_id = job_id;
  // A presumption until the status says otherwise: "apk" for android, "app" for any other
  // platform.
  r.artifact_type = recipe.Platform == "android" ? "apk" : "app";
  r.app_id = recipe.AppID;
  if (s) {
    // Replaces a value only when the status has a non-blank one. An android job that reports a
    // blank artifact_type keeps "apk", and one that reports "aab" gets "aab".
    auto take = [](std::string& into, const std::optional<std::string>& v) {
      if (std::string t = base::text::Trimmed(v.value_or("")); !t.empty()) into = t;
    };
    take(r.build_version_id, s->version_id);
    take(r.version, s->version);
    take(r.artifact_type, s->artifact_type);
    take(r.package_id, s->package_id);
    take(r.app_id, s->app_id);
    if (s->phase_timings) r.phase_timings = *s->phase_timings;
  }
  return r;
}

// Unlike the success record, this one presumes no artifact type, because a failed job may have
// produced none. The app id stays the recipe's.
remoteBuildJSONResult remoteBuildFailureJSON(const std::string& job_id,
                                             const std::optional<api::RemoteBuildStatusResponse>& s,
                                             const base::Error& err,
                                             const remoteBuildPlatformConfig& recipe) {
  remoteBuildJSONResult r;
  r.status = "failed";
  r.platform = recipe.Platform;
  r.build_job_id = job_id;
  r.app_id = recipe.AppID;
  r.error = err.text();
  if (s) {
    // These two endings are passed on by name. Any other status, including one where the job was
    // still running when the wait broke off, is reported as "failed".
    if (s->status == "cancelled" || s->status == "timeout") r.status = s->status;
    // The job's own message says more than the polling error, so it takes its place unless blank.
    if (std::string t = base::text::Trimmed(s->error.value_or("")); !t.empty()) r.error = t;
    r.phase = base::text::Trimmed(s->phase.value_or(""));
    r.suggested_fix = base::text::Trimmed(s->suggested_fix.value_or(""));
    r.artifact_type = base::text::Trimmed(s->artifact_type.value_or(""));
    r.package_id = base::text::Trimmed(s->package_id.value_or(""));
    r.build_version_id = base::text::Trimmed(s->version_id.value_or(""));
    r.version = base::text::Trimmed(s->version.value_or(""));
    if (s->candidate_artifacts) r.candidate_artifacts = *s->candidate_artifacts;
    if (s->phase_timings) r.phase_timings = *s->phase_timings;
  }
  return r;
}

// status is the one field written even when empty. The others disappear when they have no value,
// so a consumer must treat them as optional.
TAMSO_JSON_RECORD(remoteBuildJSONResult) {
  field("status", &Self::status);
  field("profile", &Self::profile, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
  field("build_job_id", &Self::build_job_id, kOmitEmpty);
  field("build_version_id", &Self::build_version_id, kOmitEmpty);
  field("version", &Self::version, kOmitEmpty);
  field("artifact_type", &Self::artifact_type, kOmitEmpty);
  field("package_id", &Self::package_id, kOmitEmpty);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("log_events", &Self::log_events, kOmitEmpty);
  field("phase", &Self::phase, kOmitEmpty);
  field("phase_timings", &Self::phase_timings, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
  field("suggested_fix", &Self::suggested_fix, kOmitEmpty);
  field("candidate_artifacts", &Self::candidate_artifacts, kOmitEmpty);
}

base::Status printRemoteBuildJSON(const remoteBuildJSONResult& r) {
  return encodeRecordJSON(r);
}

// Attaches telemetry to a failed wait. Success, and a failure for which no completion can be
// derived, are returned unchanged.
base::Status completedRemoteBuildError(const std::string& job_id,
                                       const std::optional<api::RemoteBuildStatusResponse>& s,
                                       const base::Status& err,
                                       const remoteBuildPlatformConfig& recipe) {
  if (err.ok()) return err;
  auto completion = remoteBuildCompletion(job_id, s);
  if (!completion) return err;
  // Added to the job's completion properties (analytics writes the event).
  if (!recipe.Platform.empty()) completion->Properties["remote_build_platform"] = recipe.Platform;
  // runProjectConfiguredBuild later merges these properties into the event of the whole command.
  if (!recipe.AppID.empty()) completion->Properties["remote_build_app_id"] = recipe.AppID;
  // Keeps the original error as the cause, so buildDomainStatus can still recognize an interrupted
  // wait or a deadline beneath the completion.
  return base::Error::Of(analytics::CompletedError{err.error().text(), *completion}, err.error());
}

// Fills an optional field only when the options or recipe supply a value, leaving the rest unset
// in the request. Fails if the recipe cannot be converted to the request's configuration.
base::Result<api::RemoteBuildRequest> newRemoteBuildTriggerRequest(
    const std::string& source_json, const base::UUID& app_id,
    const remoteBuildPlatformConfig& recipe, const remoteBuildOptions& opts) {
  api::RemoteBuildRequest req;
  if (!opts.BuildDefinitionHash.empty()) req.build_definition_hash = opts.BuildDefinitionHash;
  if (opts.Clean) req.clean_build = true;
  req.config = TAMSO_TRY(remoteBuildConfigFromResolved(app_id, recipe));
  if (!recipe.Image.empty()) req.image = recipe.Image;
  // Set in both cases, so --no-set-current reaches the service as an explicit false.
  req.set_as_current = opts.SetCurrent;
  (void)req.source.UnmarshalJSON(source_json);
  if (!opts.Version.empty()) req.version = opts.Version;
  return req;
}

namespace {

// The placeholder takes the number of changed files. Both source roads use the text when they
// leave local changes out.
constexpr char kDirtyTreeWarning[] =
    "{} file(s) have uncommitted changes and will NOT be included in the remote build.";

// What the steps of one trigger share: the options, the service families, the
// output mode, the spinner and the temporary file to remove at the end.
struct remoteBuildRun {
  // Held by reference, as is the context, so a run must not outlive the call that created it.
  const remoteBuildOptions& opts;
  const base::Context& ctx;
  std::shared_ptr<const api::Families> families;
  bool dev_mode = false;
  bool debug = false;
  // JSON mode (no spinners, no success lines) gives way to debug mode.
  bool json = false;
  // Progress lines and spinners belong to this mode. With both --json and --debug, json and normal
  // are false and debug is true; with neither flag, only normal is true.
  bool normal = false;
  SpinnerGuard spinner;
  RemoveOnExit temp;

  // Does nothing when the caller supplied no callback, so steps may call it freely.
  void stage(const char* name) const {
    if (opts.SetFailureStage) opts.SetFailureStage(name);
  }
};

// Where the runner finds the source: the repository (with the patch of
// tracked changes) or the uploaded archive.
struct remoteBuildSourceRef {
  // Set on the repository road, while source_key is set on the archive road. patch_key accompanies
  // git when local changes were uploaded; an empty key means there is no such upload.
  std::optional<config::BuildSource> git;
  std::string source_key;
  std::string patch_key;
};

// The recipe with the environment, secrets, image and caches of the options.
base::Result<remoteBuildPlatformConfig> remoteBuildWorkingRecipe(const remoteBuildOptions& opts) {
  // Works on a copy, so the caller's recipe keeps its values. Resolved must not be null, which
  // runRemoteBuildWithOptions checks beforehand.
  remoteBuildPlatformConfig recipe = *opts.Resolved;
  const bool recipe_env_empty = !recipe.Env || recipe.Env->empty();
  // An absent environment and an empty one are treated alike: both leave the field unset when the
  // options add nothing.
  if (recipe_env_empty && opts.Env.empty()) {
    recipe.Env.reset();
  } else {
    std::map<std::string, std::string> env =
        recipe.Env.value_or(std::map<std::string, std::string>{});
    // The options win on equal names. A recipe with A=1 and options with A=2 and B=3 give A=2 and
    // B=3.
    for (const auto& [k, v] : opts.Env)
      env[k] = v;
    recipe.Env = std::move(env);
  }
  recipe.Secrets = TAMSO_TRY(mergeBuildSecretRefs(recipe.Secrets, opts.Secrets));
  // Must follow both merges, because a variable from the options can clash with a secret from the
  // recipe, or the reverse.
  TAMSO_TRY(validateBuildEnvSecretCollisions(
      recipe.Env.value_or(std::map<std::string, std::string>{}), recipe.Secrets));
  std::string image(base::text::TrimSpace(opts.Image));
  if (!image.empty()) recipe.Image = image;
  // A clean build drops the recipe's caches here, besides setting clean_build in the request.
  if (opts.Clean) recipe.Caches.clear();
  return recipe;
}

base::Result<base::UUID> remoteBuildAppUUID(const std::string& app_id) {
  if (std::optional<base::UUID> uuid = base::UUID::Parse(base::text::TrimSpace(app_id))) {
    return *uuid;
  }
  return base::Error::Wrap("app id must be a valid UUID",
                           base::Error(base::UUIDParseErrorText(base::text::TrimSpace(app_id))));
}

// The app exists and builds for the recipe's platform.
base::Status checkRemoteBuildApp(const remoteBuildRun& run, const base::UUID& app_uuid,
                                 const std::string& platform) {
  auto app = run.families->apps.GetApp(run.ctx, app_uuid.String());
  if (!app.ok()) return base::Error::Wrap("validate remote build app", app.error());
  const std::string app_platform(base::text::TrimSpace(app->platform));
  // Ignores case and surrounding space, so an app registered as "iOS" accepts an "ios" recipe.
  if (!base::text::EqualFold(app_platform, platform)) {
    return base::Error(fmt::format(
        "app platform {} does not match build platform {}; run {} "
        "and update the recipe's app_id",
        base::Quote(app->platform), base::Quote(platform), buildAppListCommand(platform)));
  }
  return base::Ok();
}

// The repository road: the configured repository, and the tracked changes
// of a dirty tree as an uploaded patch when they are to be included.
base::Result<remoteBuildSourceRef> stageRepoBackedSource(remoteBuildRun& run,
                                                         const config::BuildSource& source,
                                                         const std::string& worktree_root,
                                                         const base::UUID& app_uuid) {
  const remoteBuildOptions& opts = run.opts;
  run.stage("source_archive");
  remoteBuildSourceRef out;
  out.git = normalizeRemoteGitSource(source);
  if (run.debug) {
    ui::PrintInfo("Using repo-backed Git source: {}", out.git->RepoURL);
    if (!out.git->Ref.empty()) ui::PrintInfo("Git ref: {}", out.git->Ref);
    if (!out.git->Subdir.empty()) ui::PrintInfo("Git subdir: {}", out.git->Subdir);
  }
  build::dirtyTreeState dirty = build::checkDirtyTree(run.ctx, worktree_root);
  // An unmodified tree needs no patch: the repository reference is enough.
  if (!dirty.dirty) return out;
  // Leaving changes out is not an error on this road. The user is warned and the build goes on
  // from the repository.
  if (opts.CommittedOnly || !opts.IncludeDirty) {
    ui::PrintWarning(fmt::format(kDirtyTreeWarning, dirty.count));
    return out;
  }
  auto patch = build::createRepoBackedSourcePatch(run.ctx, worktree_root);
  if (!patch.ok()) {
    return base::Error::Wrap("failed to create repo-backed source patch", patch.error());
  }
  // Recorded before the patch is inspected, so the file is also removed when it turns out empty or
  // its upload fails.
  run.temp.path = patch->path;
  // The tree can be dirty without a tracked diff, for instance when it holds nothing but untracked
  // files. The build then continues without a patch.
  if (patch->empty) {
    ui::PrintWarning(
        "Working tree is dirty, but no tracked diff was found for the repo-backed source patch.");
    return out;
  }
  run.stage("source_upload");
  auto uploaded = build::uploadRemoteBuildSourceFile(
      run.ctx, {run.families->remoteBuilds, run.families->transfers}, "source.patch", patch->path,
      app_uuid);
  if (!uploaded.ok()) {
    return base::Error::Wrap("failed to upload repo-backed source patch", uploaded.error());
  }
  out.patch_key = uploaded->source_key;
  if (!run.json) ui::PrintSuccess("Uploaded source patch to Tamso");
  return out;
}

// The archive at path sent to the presigned form post; its source key.
base::Result<std::string> uploadSourceArchive(remoteBuildRun& run, const std::string& path,
                                              int64_t bytes, const base::UUID& app_uuid) {
  // Taken before the upload address is requested, so the time shown covers that request as well as
  // the transfer.
  const auto started = std::chrono::steady_clock::now();
  if (run.debug) {
    ui::PrintInfo("Uploading source to Tamso…");
  } else if (run.normal) {
    run.spinner.Start("Uploading to Tamso");
  }
  run.stage("source_upload");
  // The service needs the exact size up front and answers with the address, the form fields and
  // the key under which the source will be found.
  auto target =
      run.families->remoteBuilds.GetRemoteBuildUploadURL(run.ctx, "source.tar.gz", bytes, app_uuid);
  if (!target.ok()) {
    run.spinner.Stop();
    return base::Error::Wrap("failed to get upload URL", target.error());
  }
  auto posted = run.families->transfers.UploadFileToPresignedPost(
      run.ctx, target->upload_url,
      target->upload_fields.value_or(std::map<std::string, std::string>{}), path);
  // Stopped before the result is examined, so neither an error nor the success line is printed
  // over a running spinner.
  run.spinner.Stop();
  if (!posted.ok()) return base::Error::Wrap("failed to upload source", posted.error());
  if (run.debug) {
    ui::PrintSuccess("Source uploaded");
  } else if (run.normal) {
    ui::PrintSuccess("Uploaded to Tamso {}",
                     formatBuildProgressDuration(remoteBuildElapsed(started)));
  }
  return base::text::Trimmed(target->source_key);
}

// The archive road: the committed tree (or the working tree) packaged and
// uploaded.
base::Result<remoteBuildSourceRef> stageArchiveSource(remoteBuildRun& run,
                                                      const std::string& worktree_root,
                                                      const base::UUID& app_uuid) {
  const remoteBuildOptions& opts = run.opts;
  run.stage("source_archive");
  if (run.debug) ui::PrintInfo("Packaging source code…");
  build::dirtyTreeState dirty = build::checkDirtyTree(run.ctx, worktree_root);
  // Local changes that will be left out bring a warning. With LegacyUpload they also end the
  // build, unless IncludeDirty is set.
  if (dirty.dirty && (opts.CommittedOnly || !opts.IncludeDirty)) {
    ui::PrintWarning(fmt::format(kDirtyTreeWarning, dirty.count));
    if (opts.LegacyUpload) {
      ui::PrintWarning("Commit your changes first, or use --include-dirty to proceed anyway.");
    }
    if (opts.LegacyUpload && !opts.IncludeDirty) {
      return base::Error("uncommitted changes detected; commit or pass --include-dirty");
    }
  }
  const auto started = std::chrono::steady_clock::now();
  if (run.normal) run.spinner.Start("Compressing project files");
  // CommittedOnly outweighs IncludeDirty: with both set the committed tree is packaged. The
  // working tree is used when IncludeDirty is set and CommittedOnly is not.
  const bool committed = !opts.IncludeDirty || opts.CommittedOnly;
  auto archive = committed ? build::createSourceArchive(run.ctx, worktree_root)
                           : build::createSourceArchiveIncludingWorkingTree(run.ctx, worktree_root);
  run.spinner.Stop();
  if (!archive.ok()) return base::Error::Wrap("failed to package source", archive.error());
  // Handed over before the size is read, so every later failure still removes the archive. The
  // file stays on disk until the run ends, which includes the wait for the job.
  run.temp.path = *archive;
  struct stat st {};
  if (::stat(archive->c_str(), &st) != 0) {
    return base::Error::Wrap("failed to stat archive", base::Error(std::strerror(errno)));
  }
  const int64_t bytes = static_cast<int64_t>(st.st_size);
  // Counts 1,048,576 bytes to the megabyte, the same unit as the limit, so 524,288,000 bytes show
  // as 500.0 MB.
  const double mb = static_cast<double>(bytes) / 1048576.0;
  if (run.debug) {
    ui::PrintInfo("Source archive: {:.1f} MB", mb);
  } else if (run.normal) {
    ui::PrintSuccess("Compressed project files {} ({:.1f} MB)",
                     formatBuildProgressDuration(remoteBuildElapsed(started)), mb);
  }
  // Checked before an upload address is requested, so an oversized archive costs no transfer. A
  // size exactly at the limit passes.
  if (bytes > kMaxSourceArchiveBytes) {
    return base::Error(fmt::format("source archive too large ({:.0f} MB). Max 500 MB", mb));
  }
  remoteBuildSourceRef out;
  out.source_key = TAMSO_TRY(uploadSourceArchive(run, *archive, bytes, app_uuid));
  return out;
}

// The trigger request sent; the job's id.
base::Result<std::string> triggerRemoteBuildJob(remoteBuildRun& run,
                                                const remoteBuildSourceRef& source,
                                                const base::UUID& app_uuid,
                                                const remoteBuildPlatformConfig& recipe,
                                                std::optional<int64_t> timeout) {
  if (run.debug) {
    ui::PrintInfo("Triggering remote build…");
  } else if (run.normal) {
    run.spinner.Start("Triggering remote build job");
  }
  // An early return here or at the request below leaves the spinner running; the guard in run
  // stops it when the run is destroyed.
  std::string source_json =
      TAMSO_TRY(build::remoteBuildRequestSource(source.git, source.source_key, source.patch_key));
  // Marked after the source is encoded, so a failure to encode it still counts toward the
  // preceding source stage.
  run.stage("enqueue");
  api::RemoteBuildRequest req =
      TAMSO_TRY(newRemoteBuildTriggerRequest(source_json, app_uuid, recipe, run.opts));
  auto triggered = run.families->remoteBuilds.TriggerRemoteBuild(run.ctx, &req, timeout);
  run.spinner.Stop();
  if (!triggered.ok()) return base::Error::Wrap("failed to trigger build", triggered.error());
  return triggered->build_job_id;
}

// A job left queued: its JSON record, or how to follow and cancel it.
base::Status reportQueuedRemoteBuild(const remoteBuildRun& run, const std::string& job_id,
                                     const remoteBuildPlatformConfig& recipe) {
  // Tests the option and not run.json, because the record is owed to the caller even when debug
  // mode has turned progress lines back on.
  if (run.opts.JSON) {
    remoteBuildJSONResult r;
    // The job has been accepted but not awaited, so the record holds no version or artifact.
    r.status = "pending";
    r.profile = run.opts.Profile;
    r.platform = recipe.Platform;
    r.build_job_id = job_id;
    r.app_id = recipe.AppID;
    return printRemoteBuildJSON(r);
  }
  printRemoteBuildQueuedNextSteps(job_id);
  return base::Ok();
}

// The wait for the job under Ctrl-C, then its JSON record or the next steps.
base::Status waitAndReportRemoteBuild(remoteBuildRun& run, const std::string& job_id,
                                      const remoteBuildPlatformConfig& recipe,
                                      const std::string& project_root) {
  const remoteBuildOptions& opts = run.opts;
  run.stage("poll");
  // Returns the last known status along with the error. The status may be missing, which the JSON
  // builders and completedRemoteBuildError allow for.
  remoteBuildPollResult polled = pollRemoteBuildStatusUntilInterrupted(
      run.ctx, run.families->remoteBuilds, job_id, {.json = opts.JSON, .debug = run.debug});
  if (!polled.err.ok()) {
    if (opts.JSON) {
      remoteBuildJSONResult r =
          remoteBuildFailureJSON(job_id, polled.status, polled.err.error(), recipe);
      r.profile = opts.Profile;
      // Fetched after the wait has ended, and only for JSON output.
      r.log_events = fetchRemoteBuildLogEvents(run.ctx, run.families->remoteBuilds, job_id);
      (void)printRemoteBuildJSON(r);
    }
    // Returned even after the JSON record is printed, so that the command still fails.
    return completedRemoteBuildError(job_id, polled.status, polled.err, recipe);
  }
  if (opts.JSON) {
    remoteBuildJSONResult r = remoteBuildSuccessJSON(job_id, polled.status, recipe);
    r.profile = opts.Profile;
    r.log_events = fetchRemoteBuildLogEvents(run.ctx, run.families->remoteBuilds, job_id);
    return printRemoteBuildJSON(r);
  }
  std::vector<ui::NextStep> steps{
      {"Start a device with this build:",
       base::ShownCommand::Of("tamso", "device", "start", "--platform", recipe.Platform, "--app-id",
                              recipe.AppID)}};
  std::string alias = firstTestAlias(project_root);
  // Without a test to run, the step shows how to create one, since an empty alias would give an
  // unusable command.
  if (!alias.empty()) {
    steps.push_back({"Run a test:", base::ShownCommand::Of("tamso", "test", "run", alias)});
  } else {
    steps.push_back({"Create a test:", "tamso test create <name>"});
  }
  ui::PrintNextSteps(steps);
  return base::Ok();
}

}  // namespace

base::Status runRemoteBuildWithOptions(cli::Command& cmd,
                                       std::shared_ptr<const api::Families> families,
                                       const remoteBuildOptions& opts) {
  const RootFlags root = rootFlags(cmd);
  // The three mode flags are fixed here for the whole run. spinner and temp start out idle and
  // empty.
  remoteBuildRun run{.opts = opts,
                     .ctx = cmd.Context(),
                     .families = std::move(families),
                     .dev_mode = root.dev,
                     .debug = root.debug,
                     .json = opts.JSON && !root.debug,
                     .normal = !root.debug && !opts.JSON};

  // Both roots must be resolved by the caller: the project root locates the tests for the next
  // steps, and the worktree root is what gets packaged or compared.
  const std::string project_root(base::text::TrimSpace(opts.ProjectRoot));
  if (project_root.empty()) return base::Error("remote build requires a resolved project root");
  const std::string worktree_root(base::text::TrimSpace(opts.WorktreeRoot));
  if (worktree_root.empty()) {
    return base::Error("remote build requires a resolved Git worktree root");
  }
  run.stage("configuration");
  // Guards the dereference in remoteBuildWorkingRecipe.
  if (!opts.Resolved) {
    return base::Error("remote build requires a resolved project profile and platform");
  }
  const remoteBuildPlatformConfig recipe = TAMSO_TRY(remoteBuildWorkingRecipe(opts));
  // The options' timeout takes precedence: 900 there and 1800 in the recipe gives 900, and with
  // none in the options 1800 applies. With neither, no timeout is passed.
  const std::optional<int64_t> timeout =
      opts.TimeoutSeconds ? opts.TimeoutSeconds : recipe.TimeoutSeconds;
  const base::UUID app_uuid = TAMSO_TRY(remoteBuildAppUUID(recipe.AppID));
  run.stage("app_resolution");
  // Confirmed before the source is packaged, so a wrong app is reported without the cost of an
  // archive or upload.
  TAMSO_TRY(checkRemoteBuildApp(run, app_uuid, recipe.Platform));

  if (run.debug) {
    ui::PrintInfo("Starting remote {} build for app {}", recipe.Platform, recipe.AppID);
  } else if (run.normal) {
    ui::PrintInfo("Creating remote {} build for app {}", recipe.Platform, recipe.AppID);
    ui::Println();
  }
  remoteBuildSourceRef source;
  // The recipe decides the road: one that names a Git source uses the repository, and any other
  // uploads an archive.
  if (remoteBuildUsesGitSource(recipe.Source)) {
    source = TAMSO_TRY(stageRepoBackedSource(run, recipe.Source, worktree_root, app_uuid));
  } else {
    source = TAMSO_TRY(stageArchiveSource(run, worktree_root, app_uuid));
  }
  const std::string job_id =
      TAMSO_TRY(triggerRemoteBuildJob(run, source, app_uuid, recipe, timeout));

  if (!run.json) {
    if (run.normal) ui::Println();
    // Printed before the wait begins, so the log link is at hand while the job runs and remains
    // visible if the wait is interrupted.
    printRemoteBuildStarted(run.dev_mode, app_uuid.String(), job_id);
    if (run.normal && opts.Wait) ui::Println();
  }
  // Once the trigger succeeds the job exists on its own, so a detached run can end here and leave
  // it queued.
  if (!opts.Wait) return reportQueuedRemoteBuild(run, job_id, recipe);
  return waitAndReportRemoteBuild(run, job_id, recipe, project_root);
}

}  // namespace tamso::cmd
