// `tamso build`: its flags and their rules, the choice of profile and
// platform, the cloud or local road, the failure stage and the telemetry
// completion of the "build" domain.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/errors.h"
#include "api/families.h"
#include "api/upload_build.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/build_subcommands.h"
#include "cmd/build/local_build.h"
#include "cmd/build/project_build.h"
#include "cmd/build/remote_build.h"
#include "cmd/build/remote_build_poll.h"
#include "cmd/build_start/build_settings.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/report_cmds.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "config/selection.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

// Runs `tamso build`. newProjectBuildCmd binds the flags to one shared options object, which its
// run function passes to runProjectConfiguredBuild. That picks cloud or local, and
// runProjectBuildSteps then checks flags, API key and configuration in that order before handing
// over to runProjectRemoteBuild or runLocalBuild. The steps share a buildProgress, which holds the
// failure stage, and a JSON object of telemetry properties. Once they return, the outcome becomes
// a domain status, the completion is stored on the command's context, and an error gets its advice
// added.
std::string buildAppListCommand(std::string_view platform) {
  return base::ShellCommandInText(
      base::ShownCommand::Of("tamso", "app", "list", "--platform", platform), '\'');
}

namespace {

constexpr char kConfigDiagnostic[] = "project configuration could not be used";

// Begins with a blank line because it is appended directly to the text of a failed cloud build's
// error.
constexpr char kCloudHint[] =
    "\n\n'tamso build' runs in the cloud by default. To build on this machine instead, use "
    "'tamso build --local' with your local toolchain. Local builds still require "
    "authentication and upload the artifact.";

std::string onlyCloud(std::string_view flag) {
  return fmt::format("{} is only supported for cloud builds; omit --local or --remote=false", flag);
}

// The cloud road: the recipe with the command-line overrides, handed to the
// trigger.
base::Status runProjectRemoteBuild(cli::Command& cmd, const projectBuildOptions& flags,
                                   const projectBuildInvocation& inv_in,
                                   std::shared_ptr<const api::Families> families, bool json,
                                   buildProgress* progress) {
  projectBuildInvocation inv = inv_in;
  markFailureStage(progress, "configuration");
  // The cloud road does not pick or create an app, so a recipe without one ends here with
  // instructions.
  if (inv.AppID.empty()) {
    return base::Error(fmt::format(
        "no app is configured for remote build {0}/{1}. Run {2} to "
        "find an app, or 'tamso app create' to create one. Set its UUID in "
        "'build.profiles.{0}.{1}.app_id' in .tamso/config.yaml, run 'tamso config validate', "
        "then retry",
        inv.Profile, inv.Platform, buildAppListCommand(inv.Platform)));
  }
  // Catches an app name written where the id belongs, before any override is parsed or request
  // sent.
  if (!workflowref::IsUUID(inv.AppID)) {
    return base::Error(
        fmt::format("configured app_id for {0}/{1} must be a UUID; run {2} and "
                    "replace the recipe's app_id with the app's UUID, not its name",
                    inv.Profile, inv.Platform, buildAppListCommand(inv.Platform)));
  }
  auto env = TAMSO_TRY(parseRemoteBuildEnvOverrides(flags.env));
  // Changed is passed along because the flag's default is 0, and the value alone cannot tell an
  // omitted flag from an explicit 0.
  auto timeout = TAMSO_TRY(remoteBuildTimeoutFlagSeconds(flags.timeout, cmd.Changed("timeout")));
  auto effective = TAMSO_TRY(applyRemoteBuildOverrides(inv.Recipe, env, flags.secrets, flags.image,
                                                       timeout, flags.no_cache));
  // The recipe and its definition hash come back as a pair and must be replaced together, or the
  // hash sent with the trigger would describe the recipe without the overrides.
  inv.Recipe = std::move(effective.first);
  inv.BuildDefinitionHash = std::move(effective.second);
  // Derived after the overrides are in place. The environment, secrets and image therefore travel
  // inside the recipe, and the matching fields of the options below stay unset.
  remoteBuildPlatformConfig resolved =
      build::remoteBuildPlatformConfigFromRecipe(inv.Platform, inv.AppID, inv.Recipe);
  resolved.SourceSubdir = inv.Recipe.ExecutionDirectory;

  remoteBuildOptions opts;
  opts.Profile = inv.Profile;
  opts.ProjectRoot = inv.ProjectRoot;
  opts.WorktreeRoot = inv.WorktreeRoot;
  opts.Platform = inv.Platform;
  // Points at a local variable. That holds because the call below is synchronous and returns
  // before resolved goes out of scope.
  opts.Resolved = &resolved;
  opts.Version = flags.version;
  opts.SetCurrent = !flags.no_set_current;
  opts.Clean = flags.no_cache;
  opts.JSON = json;
  opts.Wait = !flags.detach;
  // Uncommitted work is part of the build: the archive road packages the working tree, and the
  // repository road adds a patch of tracked changes.
  opts.IncludeDirty = true;
  opts.TimeoutSeconds = inv.Recipe.TimeoutSeconds;
  opts.BuildDefinitionHash = inv.BuildDefinitionHash;
  // Captures the progress pointer by value, so the later stages of the trigger land in the same
  // record that runProjectConfiguredBuild reads after a failure.
  opts.SetFailureStage = [progress](const std::string& stage) {
    markFailureStage(progress, stage);
  };
  return actionableRemoteBuildAppReferenceError(
      runRemoteBuildWithOptions(cmd, std::move(families), opts), inv);
}

}  // namespace

base::Status checkLocalBuildSupported(std::string_view host_os) {
  if (host_os == "windows") {
    return base::Error(
        "local builds are not supported on Windows; use `tamso build --remote` or upload an "
        "existing artifact with `tamso build upload --file` or `tamso build upload --url`");
  }
  return base::Ok();
}

// Checks run from the most general to the most specific. The flag conflict and the platform name
// apply to both roads; a cloud build then passes, and a local one must not carry a flag that has
// meaning in the cloud alone. --secret, --version and --no-set-current are accepted on both roads.
base::Status validateBuildFlags(const cli::Command& cmd, const projectBuildOptions& opts,
                                bool remote, std::string_view host_os) {
  // --remote defaults to true, so its value alone would make a plain --local look like a conflict.
  // Changed limits the error to a --remote the user typed, and `--local --remote=false` passes
  // because the two agree.
  if (opts.local && opts.remote && cmd.Changed("remote")) {
    return base::Error(
        "--local and --remote cannot be used together; use --local for this machine or omit "
        "both flags for a cloud build");
  }
  std::string platform(base::text::TrimSpace(opts.platform));
  if (!platform.empty() && platform != "ios" && platform != "android") {
    return base::Error("--platform must be ios or android");
  }
  if (remote) return base::Ok();
  if (!opts.env.empty()) return base::Error(onlyCloud("--env"));
  if (!base::text::TrimSpace(opts.image).empty()) return base::Error(onlyCloud("--image"));
  // Tests whether the flag was given, not its value, so `--timeout 0` is refused for a local build
  // as well.
  if (cmd.Changed("timeout")) return base::Error(onlyCloud("--timeout"));
  if (opts.detach) return base::Error(onlyCloud("--detach"));
  if (opts.no_cache) return base::Error(onlyCloud("--no-cache"));
  // Comes last, so a misused flag is reported before the unsupported host.
  return checkLocalBuildSupported(host_os);
}

// A missing configuration file gets its own advice, built with the -C directory the user passed.
// Other configuration errors, and errors that are not configuration errors, go to
// actionableLocalConfigError.
base::Error actionableBuildConfigError(const cli::Command& cmd, const base::Error& err) {
  const config::ConfigError* ce = config::AsConfigError(err);
  if (ce && ce->Code == "config_not_found") {
    return analytics::WithSafeDiagnostic(
        base::Error(
            "no .tamso/config.yaml applies to the current directory; run this command "
            "from the app root or pass '-C <app-root>'. To configure a new project, run " +
            base::ShellCommandInText(initProjectRecoveryCommand(rootFlags(cmd).chdir), '\'')),
        kConfigDiagnostic);
  }
  return actionableLocalConfigError(cmd, err);
}

// Maps the outcome to the status telemetry records. The order matters, because one error can match
// several tests through its causes: a job's own verdict comes first, then an interrupted wait,
// then deadline and cancellation. Without an error the result is "queued" for a detached cloud
// build and "completed" otherwise.
std::string buildDomainStatus(const std::optional<base::Error>& err, bool detached_remote) {
  if (!err) return detached_remote ? "queued" : "completed";
  if (const auto* done = base::As<analytics::CompletedError>(*err)) {
    const std::string& s = done->completion.DomainStatus;
    // Other job statuses, such as a timeout, are not taken from the completion and fall through to
    // the tests on the error itself.
    if (s == "failed" || s == "cancelled") return s;
  }
  if (base::Is(*err, errRemoteBuildPollingInterrupted())) return "interrupted";
  if (base::Is(*err, base::DeadlineExceeded())) return "timed_out";
  if (base::Is(*err, base::Canceled())) return "cancelled";
  return "failed";
}

// Rewrites two API failures into advice on fixing the recipe's app_id and returns everything else
// unchanged. The mismatch that checkRemoteBuildApp finds by itself holds no API error, so it
// passes through with its own advice.
base::Status actionableRemoteBuildAppReferenceError(const base::Status& err,
                                                    const projectBuildInvocation& inv) {
  if (err.ok()) return err;
  const auto* api_err = base::As<api::APIError>(err.error());
  if (!api_err) return err;
  // Lowercased and trimmed so the phrases below match whatever the case: a 404 with the detail
  // "App not found" counts as missing.
  std::string detail = base::text::ToLower(base::text::TrimSpace(api_err->Detail));
  const bool missing =
      api_err->StatusCode == 404 && detail.find("app not found") != std::string::npos;
  // Accepted with any status code, while the missing app also needs a 404, since other resources
  // can be absent too.
  const bool wrong = detail.find("does not match app platform") != std::string::npos;
  if (!missing && !wrong) return err;
  // Keeps the API error as the cause, so callers can still find it by type.
  return base::Error::WithCause(
      fmt::format("configured app reference 'build.profiles.{0}.{1}.app_id' is unavailable or has "
                  "the wrong platform: {2}; run {3}, replace the "
                  "app_id, run 'tamso config validate', then retry",
                  inv.Profile, inv.Platform, err.error().text(), buildAppListCommand(inv.Platform)),
      err.error());
}

namespace {

// The project build itself, recording its stage and what telemetry reports of
// the project in props.
base::Status runProjectBuildSteps(cli::Command& cmd, const projectBuildOptions& opts, bool json,
                                  bool remote, buildProgress& progress, base::json::Object& props) {
  // Each stage is marked before its work begins, so that an early return leaves the name of the
  // step that failed. Flags are checked first, which means a bad flag is reported even to a user
  // who is not logged in.
  progress.markFailureStage("validation");
  TAMSO_TRY(validateBuildFlags(cmd, opts, remote, kBuildHostOS));
  progress.markFailureStage("authentication");
  auto token = getAPIKey();
  if (!token.ok()) {
    return base::Error::WithCause(token.error().text() + "; run 'tamso auth login' to authenticate",
                                  token.error());
  }
  progress.markFailureStage("configuration");
  std::error_code ec;
  // The overload with an error code reports a deleted or unreadable working directory as an error
  // instead of throwing.
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) return base::Error::Wrap("get current directory", base::Error(ec.message()));
  // JSON mode must not prompt, even on a terminal, so an ambiguous profile or platform becomes an
  // error there.
  const bool interactive = ui::CanAsk() && !json;
  std::string profile(base::text::TrimSpace(opts.profile));
  std::string platform(base::text::TrimSpace(opts.platform));
  auto inv =
      resolveBuildInvocation(wd.string(), "", profile, platform, interactive, uiBuildSelect());
  if (!inv.ok()) return actionableBuildConfigError(cmd, inv.error());
  // The completion event's open set of properties (analytics writes the event).
  props["build_platform"] = inv->Platform;
  // Written once the invocation is resolved; an earlier failure leaves these two properties out of
  // the event.
  props["selection_source"] = inv->SelectionSource;
  // The command's one client, for either road.
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(*token, rootFlags(cmd).dev);
  if (remote) {
    return runProjectRemoteBuild(cmd, opts, *inv, families, json, &progress);
  }
  return runLocalBuild(cmd, *inv, *families, json, interactive, !opts.no_set_current,
                       {.secrets = opts.secrets, .version = opts.version}, &progress);
}

// Wraps the steps so that success and failure both leave a telemetry completion behind. The
// returned error is then dressed for display, after the status has been read from the original.
base::Status runProjectConfiguredBuild(cli::Command& cmd, const projectBuildOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  reportQuietScope quiet(json);
  // --local wins over the default of --remote. No flags gives true; --local or --remote=false
  // gives false.
  const bool remote = opts.remote && !opts.local;
  base::json::Object props{{"build_mode", remote ? "remote" : "local"}};
  buildProgress progress;
  base::Status st = runProjectBuildSteps(cmd, opts, json, remote, progress, props);

  std::optional<base::Error> err;
  if (!st.ok()) err = st.error();
  // Only a detached cloud build may end as "queued". A local build with --detach has already
  // failed validation.
  const std::string domain_status = buildDomainStatus(err, remote && opts.detach);
  // Points into err, which must therefore outlive every use of inner below; out is a separate
  // copy.
  const analytics::CompletedError* inner =
      err ? base::As<analytics::CompletedError>(*err) : nullptr;
  // Copied over the properties gathered so far, so on an equal key the job's value replaces the
  // one set here.
  if (inner) {
    for (const auto& [k, v] : inner->completion.Properties)
      props[k] = v;
  }
  // The failed step's own properties join the event's, then the stage that failed.
  if (err && !progress.failureStage.empty()) props["build_failure_stage"] = progress.failureStage;
  analytics::CommandCompletion completion{.ExitCode = err ? 1 : 0,
                                          .Domain = "build",
                                          .DomainStatus = domain_status,
                                          .Properties = props};
  // Runs before the success return, so that a completed or queued build is recorded too.
  analytics::SetCommandCompletion(cmd.Context(), completion);
  if (!err) return base::Ok();
  base::Error out = *err;
  // A job error already carries a completion of its own. It is replaced by the merged one, so the
  // error and the context agree on domain, status and properties.
  if (inner) out = analytics::CompletedWithExitCode(out, completion);
  // The original error stays as the cause, since this changes the text and must not hide the type
  // from callers.
  if (remote) out = base::Error::WithCause(out.text() + kCloudHint, out);
  return analytics::WithSafeDiagnostic(out, "build command failed");
}

// Binds each flag to a field of opts by address, so opts must stay in place until the command has
// been parsed and run.
void addProjectBuildFlags(cli::FlagSet& f, projectBuildOptions& opts) {
  f.String("profile", "", "Named build profile from .tamso/config.yaml", &opts.profile);
  f.String("platform", "", "Build platform (ios or android)", &opts.platform);
  f.String("image", "", "Remote build image key, e.g. ios-macos-26-xcode-26.2", &opts.image);
  f.Bool("remote", true,
         "Run on Tamso cloud build runners (default; --remote=false selects local execution)",
         &opts.remote);
  f.Bool("local", false,
         "Run the build on this machine and upload the artifact instead of building in the cloud",
         &opts.local);
  f.StringArray("env", {}, "Remote build environment override (repeatable: --env KEY=VALUE)",
                &opts.env);
  f.StringArray("secret", {},
                "Build secret name (repeatable; local builds read the process environment)",
                &opts.secrets);
  f.Int("timeout", 0,
        "Remote build timeout in seconds (overrides the selected recipe timeout_seconds)",
        &opts.timeout);
  f.String("version", "", "Version string for the build (default: auto-generated)", &opts.version);
  f.Bool("detach", false, "Queue remote build and return immediately", &opts.detach);
  f.Bool("no-cache", false, "Run a cold remote build with all caches disabled", &opts.no_cache);
  f.Bool("no-set-current", false, "Do not set this build version as the app's current version",
         &opts.no_set_current);
  f.Bool("json", false, "Output result as JSON", &opts.json);
}

}  // namespace

std::unique_ptr<cli::Command> newProjectBuildCmd() {
  // Shared ownership keeps the fields that the flags write to alive after this function returns,
  // because the run function holds a copy of the pointer.
  auto opts = std::make_shared<projectBuildOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "build [--profile <name>] [--platform ios|android] [--local | --remote] "
             "[--env KEY=VALUE] [--secret NAME] [--timeout <seconds>] [--version <version>] "
             "[--detach] [--no-cache] [--no-set-current] [--json]",
      .short_help = "Build and manage app builds",
      .long_help =
          "Build the app from source and upload the generated artifact to Tamso.\n"
          "\n"
          "By default, this uploads source from the current Git worktree and runs the selected\n"
          ".tamso/config.yaml recipe on Tamso cloud build runners. Cloud builds require a\n"
          "configured app_id and authenticated access; cloud build usage and plan limits "
          "apply.\n"
          "\n"
          "Use --local to run the same recipe on this machine and upload the generated "
          "artifact.\n"
          "Local execution requires the recipe's toolchain and is not supported on Windows.\n"
          "--remote remains supported; --remote=false also selects local execution.\n"
          "\n"
          "Use --profile and --platform to resolve ambiguous choices in CI or --json mode.\n"
          "Cloud failures are reported without falling back to local execution.",
      .args = cli::NoArgs(),
      .run = [opts](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
        return runProjectConfiguredBuild(cmd, *opts);
      },
      .keep_flag_order = true,
  });
  // Must receive the same object the run function captured; with another one, parsed flags would
  // not reach the build.
  addProjectBuildFlags(cmd->Flags(), *opts);

  cmd->AddCommand(newBuildStatusCmd());
  cmd->AddCommand(newBuildListCmd());
  cmd->AddCommand(newBuildCancelCmd());
  cmd->AddCommand(newBuildUploadCmd());
  cmd->AddCommand(newBuildRemoteCmd());
  cmd->AddCommand(newBuildSecretCmd());
  return cmd;
}

}  // namespace tamso::cmd
