// The per-test settings commands (`test config`, `var`, `launch-var`) and
// `test rename`: their records, the test reference they share, and the pure
// steps their tests exercise.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"
#include "cli/command.h"
#include "cmd/resources/test_client.h"
#include "cmd/test/test_settings_cmds.h"

namespace tamso::config {
struct LocalTest;
}

namespace tamso::cmd {

// --- The test reference of the settings commands ---

struct resolvedName;
// resolveTestID for a command that changes the test: a name that several
// organisation tests carry fails with their ids.
base::Result<resolvedName> resolveTestIDForChange(const cli::Command& cmd,
                                                  const std::string& reference,
                                                  const api::TestsService& client);
// The families of the active credential (--dev) and the test's id from a
// UUID, a local alias or an exact name. A failed resolution prints its text
// as an error line and gives "test not found". The commands reach it as
// services(cmd).resolveTestClient.
base::Result<testClient> resolveTestClientDefault(const cli::Command& cmd,
                                                  const std::string& reference, testAccess access);

// --- test config ---

// Edits the run configuration in place: fail-fast / fail_fast, location,
// orientation.
base::Status applyConfigSet(base::json::Object& run_config, std::string_view field,
                            std::string_view value);
base::Status applyConfigUnset(base::json::Object& run_config, std::string_view field);
base::Error unknownFieldError(std::string_view field);

// --- test launch-var ---

// The current ids, each kept once, then the resolved ids not yet present.
std::vector<std::string> mergeAttachmentIDs(const std::vector<std::string>& current,
                                            const std::vector<std::string>& added);

// --- test create ---

// Links the test's local file (named through SafeTestPath) to the remote id
// and reports what it did; failures are warnings.
void saveLinkedLocalTest(const std::string& tests_dir, const std::string& name,
                         const std::string& remote_id);

// --- test rename ---

using aliasTable = std::map<std::string, std::string>;  // alias -> remote id
using localTestSet = std::map<std::string, config::LocalTest>;

aliasTable renameAliasTable(const localTestSet& tests);
std::vector<std::string> aliasesForRemoteID(const aliasTable& table, std::string_view test_id);
std::vector<std::string> localAliasesForRemoteID(const localTestSet& tests,
                                                 std::string_view test_id);
struct aliasChoice {
  std::string alias;
  bool ambiguous = false;
};
aliasChoice chooseAliasForTestRename(const aliasTable& table, std::string_view old_name_or_id,
                                     std::string_view remote_name, std::string_view test_id);
aliasChoice chooseLocalFileForTestRename(const localTestSet& tests, std::string_view alias,
                                         std::string_view old_name_or_id,
                                         std::string_view remote_name, std::string_view test_id);

}  // namespace tamso::cmd
