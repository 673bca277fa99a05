// The subcommands of `test` beside cancel: their records, options and the
// handlers that other commands of the tree share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "cmd/report_print/report_cmds.h"
#include "config/project_context.h"

namespace tamso::api {
struct APIError;
struct Families;
class TestsService;
}  // namespace tamso::api

namespace tamso::cmd {

// --- Options ---

struct testsListOptions {
  bool json = false;
};
struct testsPushOptions {
  bool force = false;
  bool dry_run = false;
};
struct testsPullOptions {
  bool force = false;
  bool dry_run = false;
  bool all = false;
};
struct testsRemoteOptions {
  int64_t limit = 50;
  std::string platform;
  std::string tag;
  bool json = false;
};
struct createTestOptions {
  std::string platform;
  std::string app_id;
  bool no_open = false;
  bool force = false;
  bool dry_run = false;
  std::string from_file;
  std::string from_session;
  int64_t compile_timeout = 120;
  bool interactive = false;
  std::vector<std::string> modules;
  std::vector<std::string> tags;
};

// --- Handlers ---

base::Status runTestsPush(cli::Command& cmd, const std::vector<std::string>& args,
                          const testsPushOptions& opts);

// An empty line, then url in the browser, or with no_open only its line.
void openTestEditor(const std::string& url, bool no_open);

// Validates the files in order with the service's validator; fails when any
// file is invalid ("YAML validation failed"). An empty list does nothing.
base::Status validateYAMLFilesWithBackend(cli::Command& cmd, const api::TestsService& tests,
                                          const std::vector<std::string>& files);

// --- Records ---

std::unique_ptr<cli::Command> newTestRunCmd();
std::unique_ptr<cli::Command> newTestsListCmd();
std::unique_ptr<cli::Command> newTestsRemoteCmd();
std::unique_ptr<cli::Command> newTestsPushCmd();
std::unique_ptr<cli::Command> newTestsPullCmd();
std::unique_ptr<cli::Command> newTestsDiffCmd();
std::unique_ptr<cli::Command> newTestValidateCmd();
std::unique_ptr<cli::Command> newTestStatusCmd();
std::unique_ptr<cli::Command> newTestHistoryCmd();
// The rest of the tree, in its order after cancel.
void addTestTreeCommands(cli::Command& test);
std::unique_ptr<cli::Command> newTestSyncCmd();
std::unique_ptr<cli::Command> newTestCreateCmd();
std::unique_ptr<cli::Command> newTestDeleteCmd();

// --- Reports and shares ---

// A UUID is first a test id (its latest execution), else the task id
// itself; a name is a test whose latest execution is the answer.
base::Result<resolvedExecution> resolveToTaskID(const cli::Command& cmd,
                                                std::string_view name_or_id,
                                                const api::Families& families);
shareTarget testShareTarget();
// A 404 of a service without the report-context route: no detail object
// and a detail of "Not Found" in any letter case.
bool isReportContextRouteMissing(const api::APIError& err);
std::unique_ptr<cli::Command> newTestReportCmd();
std::unique_ptr<cli::Command> newTestShareCmd();

// The argument rule of `test create`.
base::Status testCreateArgs(const std::string& from_file, const std::string& from_session,
                            size_t arg_count);

}  // namespace tamso::cmd
