// The cloud build trigger: the working recipe, the app check, the source
// (a repository with an optional patch, or an uploaded archive), the
// trigger request, and either the queued notice or the wait for the job;
// and the JSON result of a remote build.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "analytics/errors.h"
#include "api/apps.h"
#include "api/client.h"
#include "api/remote_builds.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "cli/command.h"
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/json_output.h"
#include "cmd/build/remote_build.h"
#include "cmd/build/remote_build_poll.h"
#include "cmd/build/remote_build_source.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "platform/signal/signal.h"
#include "ui/ui.h"

namespace tamso::cmd {

std::optional<analytics::CommandCompletion> remoteBuildCompletion(
    const std::string& job_id, const std::optional<api::RemoteBuildStatusResponse>& s);

namespace {

constexpr int64_t kMaxSourceArchiveBytes = 500LL * 1024 * 1024;

// Removes a temporary file when the operation returns.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Stops the spinner on every way out once started.
struct SpinnerGuard {
  bool on = false;
  void Start(std::string_view message) {
    ui::StartSpinner(message);
    on = true;
  }
  void Stop() {
    if (on) ui::StopSpinner();
    on = false;
  }
  ~SpinnerGuard() { Stop(); }
};

base::Duration remoteBuildElapsed(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - t);
}

template <class T>
base::json::OrderedValue encodedTree(const T& record) {
  auto text = base::json::Encode(record);
  if (!text.ok()) return nullptr;
  auto tree = base::json::ParseOrdered(*text, {.exact_numbers = true});
  return tree.ok() ? std::move(*tree) : base::json::OrderedValue();
}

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
  if (auto uuid = base::UUID::Parse(base::text::TrimSpace(app_id))) app = uuid->String();
  return fmt::format("{}/apps/{}/builds/{}#logs", base, app, job_id);
}

void printRemoteBuildStarted(bool dev_mode, const std::string& app_id, const std::string& job_id) {
  ui::PrintSuccess("Build started");
  ui::PrintLink("  View logs", remoteBuildDashboardURL(dev_mode, app_id, job_id));
}

void printRemoteBuildQueuedNextSteps(const std::string& job_id) {
  ui::PrintNextSteps({{"Follow build:", fmt::format("tamso build status {} --follow", job_id)},
                      {"Cancel build:", fmt::format("tamso build cancel {}", job_id)}});
}

remoteBuildJSONResult remoteBuildSuccessJSON(const std::string& job_id,
                                             const std::optional<api::RemoteBuildStatusResponse>& s,
                                             const remoteBuildPlatformConfig& recipe) {
  remoteBuildJSONResult r;
  r.status = "success";
  r.platform = recipe.Platform;
  r.build_job_id = job_id;
  r.artifact_type = recipe.Platform == "android" ? "apk" : "app";
  r.app_id = recipe.AppID;
  if (s) {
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
    if (s->status == "cancelled" || s->status == "timeout") r.status = s->status;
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

base::Status printRemoteBuildJSON(const remoteBuildJSONResult& r) {
  base::json::OrderedValue doc = base::json::OrderedValue::object();
  auto put = [&doc](const char* key, const std::string& v) {
    if (!v.empty()) doc[key] = v;
  };
  doc["status"] = r.status;
  put("profile", r.profile);
  put("platform", r.platform);
  put("build_job_id", r.build_job_id);
  put("build_version_id", r.build_version_id);
  put("version", r.version);
  put("artifact_type", r.artifact_type);
  put("package_id", r.package_id);
  put("app_id", r.app_id);
  if (!r.log_events.empty()) {
    base::json::OrderedValue events = base::json::OrderedValue::array();
    for (const auto& e : r.log_events)
      events.push_back(encodedTree(e));
    doc["log_events"] = std::move(events);
  }
  put("phase", r.phase);
  if (!r.phase_timings.empty()) {
    base::json::OrderedValue timings = base::json::OrderedValue::array();
    for (const auto& t : r.phase_timings)
      timings.push_back(encodedTree(t));
    doc["phase_timings"] = std::move(timings);
  }
  put("error", r.error);
  put("suggested_fix", r.suggested_fix);
  if (!r.candidate_artifacts.empty()) doc["candidate_artifacts"] = r.candidate_artifacts;
  return encodeJSON(doc);
}

base::Status completedRemoteBuildError(const std::string& job_id,
                                       const std::optional<api::RemoteBuildStatusResponse>& s,
                                       const base::Status& err,
                                       const remoteBuildPlatformConfig& recipe) {
  if (err.ok()) return err;
  auto completion = remoteBuildCompletion(job_id, s);
  if (!completion) return err;
  if (!recipe.Platform.empty()) completion->Properties["remote_build_platform"] = recipe.Platform;
  if (!recipe.AppID.empty()) completion->Properties["remote_build_app_id"] = recipe.AppID;
  return base::Error::Of(analytics::CompletedError{err.error().text(), *completion}, err.error());
}

base::Result<api::RemoteBuildRequest> newRemoteBuildTriggerRequest(
    const std::string& source_json, const base::UUID& app_id,
    const remoteBuildPlatformConfig& recipe, const remoteBuildOptions& opts) {
  api::RemoteBuildRequest req;
  if (!opts.BuildDefinitionHash.empty()) req.build_definition_hash = opts.BuildDefinitionHash;
  if (opts.Clean) req.clean_build = true;
  req.config = TAMSO_TRY(remoteBuildConfigFromResolved(app_id, recipe));
  if (!recipe.Image.empty()) req.image = recipe.Image;
  req.set_as_current = opts.SetCurrent;
  (void)req.source.UnmarshalJSON(source_json);
  if (!opts.Version.empty()) req.version = opts.Version;
  return req;
}

base::Status runRemoteBuildWithOptions(cli::Command& cmd, const std::string& api_key,
                                       const remoteBuildOptions& opts) {
  const bool dev_mode = boolFlag(cmd, "dev");
  api::Client client = api::NewClientWithDevMode(api_key, dev_mode);
  const base::Context& ctx = cmd.Context();
  const bool debug = rootFlags().debug;
  // JSON mode (no spinners, no success lines) gives way to debug mode.
  const bool json = opts.JSON && !debug;
  const bool normal = !debug && !opts.JSON;
  auto stage = [&opts](const char* name) {
    if (opts.SetFailureStage) opts.SetFailureStage(name);
  };

  const std::string project_root(base::text::TrimSpace(opts.ProjectRoot));
  if (project_root.empty()) return base::Error("remote build requires a resolved project root");
  const std::string worktree_root(base::text::TrimSpace(opts.WorktreeRoot));
  if (worktree_root.empty()) {
    return base::Error("remote build requires a resolved Git worktree root");
  }
  stage("configuration");
  if (!opts.Resolved) {
    return base::Error("remote build requires a resolved project profile and platform");
  }
  remoteBuildPlatformConfig recipe = *opts.Resolved;
  const bool recipe_env_empty = !recipe.Env || recipe.Env->empty();
  if (recipe_env_empty && opts.Env.empty()) {
    recipe.Env.reset();
  } else {
    std::map<std::string, std::string> env =
        recipe.Env.value_or(std::map<std::string, std::string>{});
    for (const auto& [k, v] : opts.Env)
      env[k] = v;
    recipe.Env = std::move(env);
  }
  recipe.Secrets = TAMSO_TRY(mergeBuildSecretRefs(recipe.Secrets, opts.Secrets));
  TAMSO_TRY(validateBuildEnvSecretCollisions(
      recipe.Env.value_or(std::map<std::string, std::string>{}), recipe.Secrets));
  std::optional<int64_t> timeout =
      opts.TimeoutSeconds ? opts.TimeoutSeconds : recipe.TimeoutSeconds;
  std::string image(base::text::TrimSpace(opts.Image));
  if (!image.empty()) recipe.Image = image;
  if (opts.Clean) recipe.Caches.clear();

  std::optional<base::UUID> app_uuid = base::UUID::Parse(base::text::TrimSpace(recipe.AppID));
  if (!app_uuid) {
    const size_t n = base::text::TrimSpace(recipe.AppID).size();
    return base::Error::Wrap("app id must be a valid UUID",
                             base::Error(n == 36 ? std::string("invalid UUID format")
                                                 : "invalid UUID length: " + std::to_string(n)));
  }
  stage("app_resolution");
  auto app = client.GetApp(ctx, app_uuid->String());
  if (!app.ok()) return base::Error::Wrap("validate remote build app", app.error());
  const std::string app_platform(base::text::TrimSpace(app->platform));
  if (!base::text::EqualFold(app_platform, recipe.Platform)) {
    return base::Error(fmt::format(
        "app platform {} does not match build platform {}; run 'tamso app list --platform {}' "
        "and update the recipe's app_id",
        base::Quote(app->platform), base::Quote(recipe.Platform), recipe.Platform));
  }

  if (debug) {
    ui::PrintInfo("Starting remote {} build for app {}", recipe.Platform, recipe.AppID);
  } else if (normal) {
    ui::PrintInfo("Creating remote {} build for app {}", recipe.Platform, recipe.AppID);
    ui::Println();
  }

  SpinnerGuard spinner;
  RemoveOnExit temp;
  std::optional<config::BuildSource> git_source;
  std::string source_key, patch_key;
  const std::string dirty_warning =
      "{} file(s) have uncommitted changes and will NOT be included in the remote build.";
  if (remoteBuildUsesGitSource(recipe.Source)) {
    stage("source_archive");
    git_source = normalizeRemoteGitSource(recipe.Source);
    if (debug) {
      ui::PrintInfo("Using repo-backed Git source: {}", git_source->RepoURL);
      if (!git_source->Ref.empty()) ui::PrintInfo("Git ref: {}", git_source->Ref);
      if (!git_source->Subdir.empty()) ui::PrintInfo("Git subdir: {}", git_source->Subdir);
    }
    dirtyTreeState dirty = checkDirtyTree(ctx, worktree_root);
    if (dirty.dirty) {
      if (opts.CommittedOnly || !opts.IncludeDirty) {
        ui::PrintWarning(fmt::format(fmt::runtime(dirty_warning), dirty.count));
      } else {
        auto patch = createRepoBackedSourcePatch(ctx, worktree_root);
        if (!patch.ok()) {
          return base::Error::Wrap("failed to create repo-backed source patch", patch.error());
        }
        temp.path = patch->path;
        if (patch->empty) {
          ui::PrintWarning(
              "Working tree is dirty, but no tracked diff was found for the repo-backed source "
              "patch.");
        } else {
          stage("source_upload");
          auto uploaded =
              uploadRemoteBuildSourceFile(ctx, client, "source.patch", patch->path, *app_uuid);
          if (!uploaded.ok()) {
            return base::Error::Wrap("failed to upload repo-backed source patch", uploaded.error());
          }
          patch_key = uploaded->source_key;
          if (!json) ui::PrintSuccess("Uploaded source patch to Tamso");
        }
      }
    }
  } else {
    stage("source_archive");
    if (debug) ui::PrintInfo("Packaging source code…");
    dirtyTreeState dirty = checkDirtyTree(ctx, worktree_root);
    if (dirty.dirty && (opts.CommittedOnly || !opts.IncludeDirty)) {
      ui::PrintWarning(fmt::format(fmt::runtime(dirty_warning), dirty.count));
      if (opts.LegacyUpload) {
        ui::PrintWarning("Commit your changes first, or use --include-dirty to proceed anyway.");
      }
      if (opts.LegacyUpload && !opts.IncludeDirty) {
        return base::Error("uncommitted changes detected; commit or pass --include-dirty");
      }
    }
    auto started = std::chrono::steady_clock::now();
    if (normal) spinner.Start("Compressing project files");
    const bool committed = !opts.IncludeDirty || opts.CommittedOnly;
    auto archive = committed ? createSourceArchive(ctx, worktree_root)
                             : createSourceArchiveIncludingWorkingTree(ctx, worktree_root);
    spinner.Stop();
    if (!archive.ok()) return base::Error::Wrap("failed to package source", archive.error());
    temp.path = *archive;
    struct stat st {};
    if (::stat(archive->c_str(), &st) != 0) {
      return base::Error::Wrap("failed to stat archive", base::Error(std::strerror(errno)));
    }
    const int64_t bytes = static_cast<int64_t>(st.st_size);
    const double mb = static_cast<double>(bytes) / 1048576.0;
    if (debug) {
      ui::PrintInfo("Source archive: {:.1f} MB", mb);
    } else if (normal) {
      ui::PrintSuccess("Compressed project files {} ({:.1f} MB)",
                       formatBuildProgressDuration(remoteBuildElapsed(started)), mb);
    }
    if (bytes > kMaxSourceArchiveBytes) {
      return base::Error(fmt::format("source archive too large ({:.0f} MB). Max 500 MB", mb));
    }
    started = std::chrono::steady_clock::now();
    if (debug) {
      ui::PrintInfo("Uploading source to Tamso…");
    } else if (normal) {
      spinner.Start("Uploading to Tamso");
    }
    stage("source_upload");
    auto target = client.GetRemoteBuildUploadURL(ctx, "source.tar.gz", bytes, *app_uuid);
    if (!target.ok()) {
      spinner.Stop();
      return base::Error::Wrap("failed to get upload URL", target.error());
    }
    auto posted = client.UploadFileToPresignedPost(
        ctx, target->upload_url,
        target->upload_fields.value_or(std::map<std::string, std::string>{}), *archive);
    spinner.Stop();
    if (!posted.ok()) return base::Error::Wrap("failed to upload source", posted.error());
    if (debug) {
      ui::PrintSuccess("Source uploaded");
    } else if (normal) {
      ui::PrintSuccess("Uploaded to Tamso {}",
                       formatBuildProgressDuration(remoteBuildElapsed(started)));
    }
    source_key = std::string(base::text::TrimSpace(target->source_key));
  }

  if (debug) {
    ui::PrintInfo("Triggering remote build…");
  } else if (normal) {
    spinner.Start("Triggering remote build job");
  }
  std::string source_json = TAMSO_TRY(remoteBuildRequestSource(git_source, source_key, patch_key));
  stage("enqueue");
  api::RemoteBuildRequest req =
      TAMSO_TRY(newRemoteBuildTriggerRequest(source_json, *app_uuid, recipe, opts));
  auto triggered = client.TriggerRemoteBuild(ctx, &req, timeout);
  spinner.Stop();
  if (!triggered.ok()) return base::Error::Wrap("failed to trigger build", triggered.error());
  const std::string job_id = triggered->build_job_id;

  if (!json) {
    if (normal) ui::Println();
    printRemoteBuildStarted(dev_mode, app_uuid->String(), job_id);
    if (normal && opts.Wait) ui::Println();
  }

  if (!opts.Wait) {
    if (opts.JSON) {
      remoteBuildJSONResult r;
      r.status = "pending";
      r.profile = opts.Profile;
      r.platform = recipe.Platform;
      r.build_job_id = job_id;
      r.app_id = recipe.AppID;
      return printRemoteBuildJSON(r);
    }
    printRemoteBuildQueuedNextSteps(job_id);
    return base::Ok();
  }

  std::pair<base::Context, base::CancelFunc> cancellable = base::WithCancel(ctx);
  const base::Context& wait_ctx = cancellable.first;
  const base::CancelFunc& cancel = cancellable.second;
  base::Chan<int> signals(2);
  platform::signal::Notify(signals, {SIGINT, SIGTERM});
  std::thread watcher([&signals, &wait_ctx, cancel] {
    auto got = signals.Recv(wait_ctx);
    if (got.ok() && *got) cancel();
  });
  stage("poll");
  remoteBuildPollResult polled =
      pollRemoteBuildStatusResultWithProgress(wait_ctx, client, job_id, opts.JSON, opts.JSON, {});
  platform::signal::Stop(signals);
  cancel();
  watcher.join();

  if (!polled.err.ok()) {
    if (opts.JSON) {
      remoteBuildJSONResult r =
          remoteBuildFailureJSON(job_id, polled.status, polled.err.error(), recipe);
      r.profile = opts.Profile;
      r.log_events = fetchRemoteBuildLogEvents(ctx, client, job_id);
      (void)printRemoteBuildJSON(r);
    }
    return completedRemoteBuildError(job_id, polled.status, polled.err, recipe);
  }
  if (opts.JSON) {
    remoteBuildJSONResult r = remoteBuildSuccessJSON(job_id, polled.status, recipe);
    r.profile = opts.Profile;
    r.log_events = fetchRemoteBuildLogEvents(ctx, client, job_id);
    return printRemoteBuildJSON(r);
  }
  std::vector<ui::NextStep> steps{
      {"Start a device with this build:",
       fmt::format("tamso device start --platform {} --app-id {}", recipe.Platform, recipe.AppID)}};
  std::string alias = firstTestAlias(project_root);
  if (!alias.empty()) {
    steps.push_back({"Run a test:", "tamso test run " + alias});
  } else {
    steps.push_back({"Create a test:", "tamso test create <name>"});
  }
  ui::PrintNextSteps(steps);
  return base::Ok();
}

}  // namespace tamso::cmd
