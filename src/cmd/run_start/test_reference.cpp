// The reference of the commands that change or delete a test, turned into
// the service's test id and name.
#include <fmt/format.h>

#include "api/listing_walks.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/run_start/run_shared.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Finds the one test that a changing or deleting command will act on, trying the reference as an
// id, then as a local alias, then as an organisation test name. testNamedExactly handles the last
// step and refuses a name that several tests share, where resolveTestIDInProject would take the
// first.
constexpr int kNameSearchPageSize = 200;

}  // namespace

base::Result<std::optional<resolvedName>> testNamedExactly(
    const std::vector<api::SimpleTest>& tests, const std::string& reference) {
  // Points into tests, so the matches are valid only while that vector is unchanged; the results
  // copy the strings out.
  std::vector<const api::SimpleTest*> matches;
  for (const api::SimpleTest& t : tests) {
    if (t.name == reference) matches.push_back(&t);
  }
  if (matches.empty()) return std::optional<resolvedName>();
  if (matches.size() == 1) return std::optional(resolvedName{matches[0]->id, matches[0]->name});
  std::string message =
      fmt::format("multiple tests named {} found. Use a test ID:", base::Quote(reference));
  for (const api::SimpleTest* t : matches)
    message += "\n  - " + t->id;
  return base::Error(message);
}

base::Result<resolvedName> resolveTestNameOrID(const cli::Command& cmd,
                                               const api::TestsService& client,
                                               const std::string& reference) {
  const base::Context& ctx = cmd.Context();
  // A UUID that GetTest does not return is not an error yet: it goes on to be tried as an alias
  // and a name.
  if (workflowref::IsUUID(reference)) {
    if (auto test = client.GetTest(ctx, reference); test.ok()) {
      return resolvedName{reference, test->name};
    }
  }
  const std::string wd = TAMSO_TRY(workingDirectory());
  auto project = config::ResolveProjectContext(wd, "");
  // Having no project is fine and skips the alias step; a project that exists but cannot be read
  // stops the command.
  if (!project.ok() && !noProjectCode(project.error())) {
    return actionableLocalConfigError(cmd, project.error());
  }
  if (project.ok()) {
    auto remote = config::GetLocalTestRemoteID(project->TestsDir, reference);
    if (remote.ok() && !remote->empty()) return resolvedName{*remote, reference};
  }
  auto listed = api::Whole(api::WalkOrgTests(client, ctx, kNameSearchPageSize));
  if (!listed.ok()) return base::Error::Wrap("failed to list tests", listed.error());
  // Duplicates return their error from inside TAMSO_TRY; an empty optional falls through to the
  // not-found error.
  if (auto named = TAMSO_TRY(testNamedExactly(*listed, reference))) return *named;
  return base::Error(fmt::format("test \"{}\" not found. Run: tamso test list", reference));
}

}  // namespace tamso::cmd
