// What `test run` and `workflow run` share: their flags and the checks of
// them, name-or-id resolution and the workflow selectors.
#include "cmd/run_start/run_shared.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "analytics/recorder.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/errors.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/kit/cmd.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"
#include "util/filename.h"
#include "workflowref/service_catalog.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

namespace fs = platform::fs;

// Registers and checks the flags common to the two run commands, and turns a typed test or
// workflow name into a service id. A test name is tried against the local project first and the
// organisation's list second: resolveTestID finds the project, resolveTestIDInProject does the
// search, and testNotFoundError words the miss. A missing project travels as an empty optional or
// a null pointer, not as an error, so the later steps must test for it. The workflow selector
// checks stand apart from this path.
constexpr int kTestSearchPageSize = 200;
constexpr char kTestNotFoundHint[] =
    "\n\nHint: Run 'tamso test remote' to see all available tests.";
constexpr int kBuildVersionPageSize = 100;
// Ends the walk even if the service keeps announcing another page; 500 pages of 100 cover 50,000
// versions.
constexpr int kMaxBuildVersionPages = 500;
constexpr size_t kMaxVersionSamples = 5;

}  // namespace

// An error that is no ConfigError gives null and so counts as a real failure. Adding a code to
// this pair makes resolveOptionalProject and resolveTestNameOrID carry on without a project when
// they meet it.
bool noProjectCode(const base::Error& err) {
  const config::ConfigError* e = config::AsConfigError(err);
  return e && (e->Code == "git_worktree_unavailable" || e->Code == "config_not_found");
}

// The flag set is given the addresses of the fields, so flags has to stay in place until the
// command has been parsed and run.
void addRunFlags(cli::Command& cmd, runFlags& flags, const runFlagTexts& texts) {
  cli::FlagSet& f = cmd.Flags();
  f.Int("retries", kMinRetries, "Number of retry attempts (1-5)", &flags.retries).Short('r');
  f.Bool("no-wait", false, fmt::format("Exit after {} starts without waiting", texts.noun),
         &flags.no_wait);
  f.Bool("open", false, "Open report in browser when complete (default in interactive terminals)",
         &flags.open);
  f.Bool("no-open", false, "Do not open report in browser when complete", &flags.no_open);
  f.Int("timeout", kDefaultRunTimeoutSeconds, "Timeout in seconds", &flags.timeout).Short('t');
  f.Bool("json", false, "Output results as JSON", &flags.json);
  f.Bool("github-actions", false, "Format output for GitHub Actions", &flags.github_actions);
  f.Bool("verbose", false, "Show detailed monitoring output", &flags.verbose).Short('v');
  f.Bool("build", false, fmt::format("Build and upload before running {}", texts.noun),
         &flags.build);
  f.String("profile", "", "Named build profile (requires --build)", &flags.profile);
  f.String("platform", "", "Build platform: ios or android (requires --build)", &flags.platform);
  f.String("location", "", std::string(texts.location), &flags.location);
  f.StringArray("launch-env", {}, std::string(texts.launch_env), &flags.launch_env);
  f.StringArray("launch-var", {}, std::string(texts.launch_var), &flags.launch_vars);
  f.StringArray("launch-arg-set", {}, std::string(texts.launch_arg_set), &flags.launch_arg_sets);
  f.StringArray("launch-arg", {}, std::string(texts.launch_arg), &flags.launch_arguments);
  f.Bool("no-inherited-launch-vars", false,
         "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch variables still "
         "apply",
         &flags.disable_inherited_launch_vars);
  f.StringArray("var", {}, std::string(texts.var), &flags.vars);
  // --location, --launch-env, --launch-arg-set and --launch-arg are not in this list. Registering
  // a new flag above does not mark it; it has to be named here as well.
  for (const char* name :
       {"retries", "no-wait", "open", "no-open", "timeout", "json", "github-actions", "verbose",
        "build", "profile", "platform", "launch-var", "no-inherited-launch-vars", "var"}) {
    analytics::MarkFlagValue(cmd, name);
  }
}

bool runMachineOutput(const cli::Command& cmd, const runFlags& flags) {
  return jsonOutput(cmd, flags.json) || flags.github_actions;
}

base::Result<std::string> runWorkingDirectory() {
  std::error_code ec;
  // The error_code overload reports a failure, such as a directory that has been removed, as a
  // value instead of throwing.
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) return base::Error::Wrap("get current directory", base::Error(ec.message()));
  return wd.string();
}

base::Status checkRunRetries(int64_t retries) {
  // Both bounds are inclusive: 1 and 5 pass, 0 and 6 are refused. The value is never clamped.
  if (retries < kMinRetries || retries > kMaxRetries) {
    return base::Error(fmt::format("--retries must be between {} and {} (got {})", kMinRetries,
                                   kMaxRetries, retries));
  }
  return base::Ok();
}

base::Status checkBuildOnlyFlags(bool build, std::string_view profile, std::string_view platform) {
  if (build) return base::Ok();
  // A blank value counts as not given, so an empty --profile passes without --build. With both
  // flags set, only the profile is reported.
  if (!blank(profile)) return base::Error("--profile requires --build");
  if (!blank(platform)) return base::Error("--platform requires --build");
  return base::Ok();
}

const base::Error& errTestNameNotFound() {
  // One shared instance, attached as the cause in testNotFoundError, so that a caller can tell an
  // unknown name from a failed lookup without reading the message.
  static const base::Error err("no test of that name");
  return err;
}

base::Result<resolvedName> resolveTestID(const cli::Command& cmd, std::string_view name_or_id,
                                         const api::TestsService& client) {
  // Tested before the working directory and project are read, so an id works even where the
  // project configuration is broken. The name stays empty because nothing is looked up.
  if (workflowref::IsUUID(name_or_id)) return resolvedName{std::string(name_or_id), ""};
  const std::string wd = TAMSO_TRY(workingDirectory());
  auto project = TAMSO_TRY(resolveRunTestProjectContext(cmd, wd, name_or_id));
  // The pointer refers to the local optional, which outlives this call; it must not be kept beyond
  // it.
  return resolveTestIDInProject(cmd.Context(), name_or_id, client, project ? &*project : nullptr);
}

base::Result<resolvedName> resolveTestIDInProject(const base::Context& ctx,
                                                  std::string_view name_or_id,
                                                  const api::TestsService& client,
                                                  const config::ProjectContext* project) {
  // Repeated from resolveTestID because callers with a project of their own enter here directly.
  if (workflowref::IsUUID(name_or_id)) return resolvedName{std::string(name_or_id), ""};
  if (project) {
    auto remote = config::GetLocalTestRemoteID(project->TestsDir, name_or_id);
    // A failed local lookup or an empty remote id is not reported at this point. The organisation
    // search still gets its chance, and testNotFoundError comes back to the local file only if
    // that search misses too.
    if (remote.ok() && !remote->empty()) return resolvedName{*remote, std::string(name_or_id)};
  }

  ui::StartSpinner("Searching for test...");
  auto tests = client.ListAllOrgTests(ctx, kTestSearchPageSize);
  // Stopped before the result is examined, so that neither the error return nor the success return
  // leaves the spinner running.
  ui::StopSpinner();
  if (!tests.ok()) return base::Error::Wrap("failed to search for test", tests.error());
  for (const api::SimpleTest& t : *tests) {
    if (t.name == name_or_id) return resolvedName{t.id, t.name};
  }
  return testNotFoundError(name_or_id, project, *tests);
}

std::optional<base::Error> refusedLocalTestFile(const std::string& tests_dir,
                                                std::string_view name) {
  auto path = util::SafeTestPath(tests_dir, name);
  // A name that cannot form a path inside the tests directory has no file to blame, so the caller
  // falls back to the ordinary not-found message.
  if (!path.ok()) return std::nullopt;
  auto loaded = config::LoadLocalTest(*path);
  // An absent file is no refusal; only one that exists and fails to load is. The order matters,
  // since error() is read only after ok() has proved false.
  if (loaded.ok() || fs::IsNotExist(loaded.error())) return std::nullopt;
  return base::Error::Wrap(fmt::format("the file of test {} ({}) could not be read", name,
                                       std::filesystem::path(*path).filename().string()),
                           loaded.error());
}

base::Error testNotFoundError(std::string_view name, const config::ProjectContext* project,
                              const std::vector<api::SimpleTest>& tests) {
  // A file of that name that is there but does not load is why the name did
  // not resolve locally.
  if (project) {
    // This error does not carry errTestNameNotFound(): the cause is the load failure, not an
    // unknown name.
    if (auto refused = refusedLocalTestFile(project->TestsDir, name)) return *refused;
  }
  return base::Error::WithCause(testNotFoundMessage(name, project, tests), errTestNameNotFound());
}

std::string testNotFoundMessage(std::string_view name, const config::ProjectContext* project,
                                const std::vector<api::SimpleTest>& tests) {
  std::string message = fmt::format("test '{}' not found", name);
  // Names match letter for letter: one that differs only in case is named.
  for (const api::SimpleTest& t : tests) {
    // EqualFold also accepts an identical name, but resolveTestIDInProject has ruled those out
    // before it asks for the message. Typing 'login' when 'Login' is listed gives "test 'login'
    // not found (did you mean 'Login'?)".
    if (base::text::EqualFold(t.name, name)) {
      message += fmt::format(" (did you mean '{}'?)", t.name);
      break;
    }
  }
  if (project) {
    std::vector<std::string> aliases = config::ListLoadableLocalTestAliases(project->TestsDir);
    if (!aliases.empty()) message += ". Available tests: " + base::FormatList(aliases);
  }
  return message + kTestNotFoundHint;
}

base::Result<resolvedName> resolveWorkflowID(const base::Context& ctx, std::string_view name_or_id,
                                             const api::WorkflowsService& client) {
  workflowref::ServiceCatalog catalog(client);
  ui::StartSpinner("Searching for workflow...");
  auto resolution = workflowref::Resolve(ctx, &catalog, name_or_id);
  ui::StopSpinner();
  // Passed on without a prefix, so the user reads the resolver's own wording.
  if (!resolution.ok()) return resolution.error();
  return resolvedName{resolution->ID, resolution->Name};
}

// There are three outcomes: a project, success with an empty optional, and an error. Callers have
// to check the Result first and the optional second.
base::Result<std::optional<config::ProjectContext>> resolveOptionalProject(const cli::Command& cmd,
                                                                           const std::string& dir) {
  auto project = config::ResolveProjectContext(dir, "");
  if (project.ok()) return std::optional<config::ProjectContext>(std::move(*project));
  if (noProjectCode(project.error())) return std::optional<config::ProjectContext>();
  return actionableLocalConfigError(cmd, project.error());
}

base::Result<std::optional<config::ProjectContext>> resolveRunTestProjectContext(
    const cli::Command& cmd, const std::string& dir, std::string_view arg) {
  // Keeps a configuration problem from stopping a run that needs no project. resolveTestID has
  // already dealt with UUIDs when it calls this, so the test serves callers that have not.
  if (workflowref::IsUUID(arg)) return std::optional<config::ProjectContext>();
  return resolveOptionalProject(cmd, dir);
}

base::Status validateWorkflowBuildSelectorConflicts(std::string_view platform,
                                                    std::string_view ios_app,
                                                    std::string_view android_app,
                                                    std::string_view ios_build,
                                                    std::string_view android_build) {
  std::vector<std::string> conflicts;
  // Only selectors of the platform being built conflict, as both would name the app for the same
  // platform. A build for ios together with --android-build passes.
  if (platform == "ios") {
    if (!ios_app.empty()) conflicts.push_back("--ios-app");
    if (!ios_build.empty()) conflicts.push_back("--ios-build");
  } else if (platform == "android") {
    if (!android_app.empty()) conflicts.push_back("--android-app");
    if (!android_build.empty()) conflicts.push_back("--android-build");
  } else {
    // The comparison is exact, so "iOS" or an empty platform also ends here.
    return base::Error(
        fmt::format("configured build returned unsupported platform {}", base::Quote(platform)));
  }
  if (conflicts.empty()) return base::Ok();
  return base::Error(fmt::format("--build for {} cannot be combined with {}", platform,
                                 fmt::join(conflicts, " or ")));
}

base::Status validateWorkflowBuildVersion(const base::Context& ctx, const api::AppsService& client,
                                          std::string_view app_id, std::string_view version,
                                          std::string_view label) {
  ui::StartSpinner(fmt::format("Validating {} build version...", label));
  std::vector<std::string> samples;
  bool found = false;
  for (int page = 1; page <= kMaxBuildVersionPages && !found; ++page) {
    auto listed = client.ListBuildVersionsPage(ctx, app_id, page, kBuildVersionPageSize);
    if (!listed.ok()) {
      // The early return skips the stop after the loop, so the spinner has to be stopped here too.
      ui::StopSpinner();
      return base::Error::Wrap(fmt::format("failed to look up {} builds for app {}", label, app_id),
                               listed.error());
    }
    for (const api::BuildVersion& b : listed->items) {
      if (b.version == version) {
        found = true;
        break;
      }
      // Keeps the first five versions in the order the service lists them, for the error message
      // only.
      if (samples.size() < kMaxVersionSamples) samples.push_back(b.version);
    }
    // An empty page ends the walk even if the service claims that more follow.
    if (found || listed->items.empty()) break;
    // Either sign of a further page is enough. With total_pages 3 and has_next unset, page 2
    // continues and page 3 stops; a total of 0 is taken as unknown and leaves the decision to
    // has_next.
    bool more = listed->has_next || (listed->total_pages > 0 && page < listed->total_pages);
    if (!more) break;
  }
  ui::StopSpinner();
  if (found) return base::Ok();
  // Every version that does not match is sampled until there are five, so an empty list after a
  // miss means that no build was listed at all.
  if (samples.empty()) {
    ui::PrintError("{} build version {} not found for app {} (app has no builds)", label,
                   base::Quote(version), app_id);
  } else {
    ui::PrintError("{} build version {} not found for app {} (recent versions: {})", label,
                   base::Quote(version), app_id, fmt::join(samples, ", "));
  }
  // The details are already printed above, so the returned error stays short. The label is
  // lower-cased to form the flag name: "iOS" gives "--ios-build".
  return base::Error(fmt::format("invalid --{}-build version", base::text::ToLower(label)));
}

}  // namespace tamso::cmd
