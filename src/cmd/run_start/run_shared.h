// The run commands `test run` and `workflow run`: the flags they share and
// the checks of them; the resolution of a test or workflow named on the
// command line. The wait, the lines and the results of a run are execution's
// (execution/run_follow.h, execution/run_result.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "cmd/run_start/run_options.h"
#include "config/project_context.h"
#include "execution/execution.h"
#include "ui/ui.h"

namespace tamso::api {
class AppsService;
struct SimpleTest;
class TestsService;
class WorkflowsService;
}  // namespace tamso::api

namespace tamso::cmd {

// --- Flags ---

inline constexpr int64_t kMinRetries = 1;
inline constexpr int64_t kMaxRetries = 5;
inline constexpr int64_t kDefaultRunTimeoutSeconds = 3600;

// The flags that `test run` and `workflow run` share.
struct runFlags {
  int64_t retries = kMinRetries;
  bool no_wait = false;
  bool open = false;
  bool no_open = false;
  int64_t timeout = kDefaultRunTimeoutSeconds;
  bool json = false;
  bool github_actions = false;
  bool verbose = false;
  bool build = false;
  std::string profile;
  std::string platform;
  std::string location;
  std::vector<std::string> launch_env;
  std::vector<std::string> launch_vars;
  std::vector<std::string> launch_arg_sets;
  std::vector<std::string> launch_arguments;
  bool disable_inherited_launch_vars = false;
  std::vector<std::string> vars;
};

// The usage texts in which the shared flags of the two commands differ.
struct runFlagTexts {
  std::string_view noun;  // "test", "workflow"
  std::string_view location;
  std::string_view launch_env;
  std::string_view launch_var;
  std::string_view launch_arg_set;
  std::string_view launch_arg;
  std::string_view var;
};

// Binds the shared flags to flags and marks those whose values telemetry
// records.
void addRunFlags(cli::Command& cmd, runFlags& flags, const runFlagTexts& texts);

// JSON (the command's --json or the root's) or --github-actions.
bool runMachineOutput(const cli::Command& cmd, const runFlags& flags);

// --location into the run's parameters, with its line under the label
// ("Location", "Location Override").
template <class Params>
base::Status applyRunLocation(Params& params, std::string_view location, std::string_view label) {
  if (location.empty()) return base::Ok();
  Location parsed = TAMSO_TRY(parseLocation(location));
  params.Latitude = parsed.latitude;
  params.Longitude = parsed.longitude;
  params.HasLocation = true;
  ui::PrintInfo("{}: {:.6f}, {:.6f}", label, parsed.latitude, parsed.longitude);
  return base::Ok();
}

// The working directory of a run's project lookups and builds.
base::Result<std::string> runWorkingDirectory();

// --- Flag checks ---

// "--retries must be between 1 and 5 (got N)".
base::Status checkRunRetries(int64_t retries);
// "--profile requires --build", then "--platform requires --build".
base::Status checkBuildOnlyFlags(bool build, std::string_view profile, std::string_view platform);

// --- Name-or-id resolution ---

struct resolvedName {
  std::string id;
  std::string name;
};
const base::Error& errTestNameNotFound();
// A canonical UUID as typed (no lookup), else a local test alias of the
// project, else the first organisation test of exactly that name.
base::Result<resolvedName> resolveTestID(const cli::Command& cmd, std::string_view name_or_id,
                                         const api::TestsService& client);
// The same with the project the caller already resolved (null: none).
// When the lookup succeeded and no test has the name, testNotFoundError; a
// failed lookup gives its own error.
base::Result<resolvedName> resolveTestIDInProject(const base::Context& ctx,
                                                  std::string_view name_or_id,
                                                  const api::TestsService& client,
                                                  const config::ProjectContext* project);
// "test '<name>' not found", with the organisation's test of that name in
// another letter case (of tests) and the aliases of the project's local
// tests that load.
std::string testNotFoundMessage(std::string_view name, const config::ProjectContext* project,
                                const std::vector<api::SimpleTest>& tests);
// Why the project's local file of test name does not load ("the file of test
// NAME (FILE.yaml) could not be read: %w"); nothing when there is no such
// file or it loads.
std::optional<base::Error> refusedLocalTestFile(const std::string& tests_dir,
                                                std::string_view name);
// The error of a name that neither the project nor the organisation has: the
// refused local file of that name when there is one, else
// testNotFoundMessage wrapping errTestNameNotFound().
base::Error testNotFoundError(std::string_view name, const config::ProjectContext* project,
                              const std::vector<api::SimpleTest>& tests);
// The one test of tests named exactly reference, or none; several fail with
// "multiple tests named "X" found. Use a test ID:" and each id on a line of
// its own, since acting on whichever came first could change the wrong test.
base::Result<std::optional<resolvedName>> testNamedExactly(
    const std::vector<api::SimpleTest>& tests, const std::string& reference);
// The reference of the commands that change or delete a test: a UUID the
// service knows, else a local alias, else the one organisation test of
// exactly that name among the first 100 (several fail with their ids).
base::Result<resolvedName> resolveTestNameOrID(const cli::Command& cmd,
                                               const api::TestsService& client,
                                               const std::string& reference);
// workflowref::Resolve behind the "Searching for workflow..." spinner.
base::Result<resolvedName> resolveWorkflowID(const base::Context& ctx, std::string_view name_or_id,
                                             const api::WorkflowsService& client);
// Whether err says there is no project at all: no git worktree, or no
// project configuration in it.
bool noProjectCode(const base::Error& err);
// The project of dir; nothing when there is no project; other failures as
// the actionable configuration sentence.
base::Result<std::optional<config::ProjectContext>> resolveOptionalProject(const cli::Command& cmd,
                                                                           const std::string& dir);
// The project for a non-UUID argument (resolveOptionalProject); nothing for
// a UUID.
base::Result<std::optional<config::ProjectContext>> resolveRunTestProjectContext(
    const cli::Command& cmd, const std::string& dir, std::string_view arg);

// --- Workflow build and app selectors ---

// "--build for ios cannot be combined with --ios-app or --ios-build".
base::Status validateWorkflowBuildSelectorConflicts(std::string_view platform,
                                                    std::string_view ios_app,
                                                    std::string_view android_app,
                                                    std::string_view ios_build,
                                                    std::string_view android_build);
// The version string among the app's build versions (at most 500 pages of 100).
base::Status validateWorkflowBuildVersion(const base::Context& ctx, const api::AppsService& client,
                                          std::string_view app_id, std::string_view version,
                                          std::string_view label);

// --- The execution layer as the run commands see it ---

using execution::RunTestParams;
using execution::RunTestResult;
using execution::RunWorkflowParams;
using execution::RunWorkflowResult;
using execution::WorkflowTestResult;

}  // namespace tamso::cmd
