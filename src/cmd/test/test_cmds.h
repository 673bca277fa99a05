// The subcommands of `test` beside run and cancel: their records, flag values
// and the handlers the tree registers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "config/project_context.h"

namespace tamso::api {
struct ValidateYAMLResponse;
class Client;
}  // namespace tamso::api

namespace tamso::cmd {

// --- Flag values (one command runs per process) ---

extern bool testsListJSON;
// Shared by push and pull.
extern bool testsForce;
extern bool testsPushDryRun;
extern bool testsPullDryRun;
extern bool testsPullAll;
extern int64_t testsRemoteLimit;
extern std::string testsRemotePlatform;
extern std::string testsRemoteTag;
extern bool testsRemoteJSON;

extern std::string createTestPlatform;
extern std::string createTestAppID;
extern bool createTestNoOpen;
extern bool createTestForce;
extern bool createTestDryRun;
extern std::string createTestFromFile;
extern std::string createTestFromSession;
extern int64_t createTestCompileTimeout;
extern bool createTestInteractive;
extern std::vector<std::string> createTestModules;
extern std::vector<std::string> createTestTags;

extern bool renameNonInteractive;
extern bool renameYes;
extern bool deleteForce;
extern bool deleteRemoteOnly;
extern bool deleteLocalOnly;
extern bool openTestInteractive;
extern bool openTestNoOpen;

// --- Handlers ---

base::Status runTestsList(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestsPush(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestsPull(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestsDiff(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestsRemote(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestsRemoteWithTags(cli::Command& cmd, const api::Client& client, bool json);
base::Status runTestValidate(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDeleteTest(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestStatus(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestHistory(cli::Command& cmd, const std::vector<std::string>& args);

// The project of push and pull (and of sync): the project context of the
// working directory, whose TestsDir holds the tests.
base::Result<config::ProjectContext> resolveSyncProjectFiles(const std::string& working_dir);

// Validates the files in order with the service's validator; fails when any
// file is invalid ("YAML validation failed"). An empty list does nothing.
base::Status validateYAMLFilesWithBackend(cli::Command& cmd, const std::vector<std::string>& files);
void printBackendYAMLDiagnostics(const std::string& path, const api::ValidateYAMLResponse& answer);
struct YAMLDiagnosticPosition {
  int64_t line = 0;
  int64_t line_number = 0;
  int64_t column = 0;
  int64_t column_number = 0;
  std::string field_path;
};
std::string yamlDiagnosticLocation(const std::string& path, const YAMLDiagnosticPosition& at);

// --- Records ---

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

// The argument rule of `test create`.
base::Status testCreateArgs(const std::string& from_file, const std::string& from_session,
                            size_t arg_count);

}  // namespace tamso::cmd
