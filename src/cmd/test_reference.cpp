/*
 * Turns what the user typed into a test id and name by trying the service by UUID, then the
 * project's local aliases, then the organisation's test list. The first match wins, so a local
 * alias hides a listed test of the same name.
 */
#include "cmd/test_reference.h"

#include <fmt/format.h>

#include <filesystem>

#include "cmd/config_sentences.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

constexpr int kNameSearchLimit = 100;

}  // namespace

base::Result<testReference> resolveTestNameOrID(const base::Context& ctx,
                                                const api::Client& client, std::string_view ref) {
  if (workflowref::IsUUID(ref)) {
    auto test = client.GetTest(ctx, ref);
    if (test.ok()) return testReference{std::string(ref), test->name};
  }

  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (!ec) {
    auto project = config::ResolveProjectContext(cwd.string(), "");
    if (project.ok()) {
      auto remote = config::GetLocalTestRemoteID(project->TestsDir, ref);
      if (remote.ok() && !remote->empty()) return testReference{*remote, std::string(ref)};
    } else {
      // Having no project or no git worktree just means there are no aliases to try. Any other
      // configuration error stops the lookup, so that a broken project is reported and not skipped
      // in favour of a listed test.
      const config::ConfigError* e = config::AsConfigError(project.error());
      if (!e || (e->Code != "git_worktree_unavailable" && e->Code != "config_not_found")) {
        return actionableLocalConfigError(project.error());
      }
    }
  }

  auto tests = client.ListOrgTests(ctx, kNameSearchLimit, 0);
  if (!tests.ok()) return base::Error::Wrap("failed to list tests", tests.error());
  for (const api::SimpleTest& t : tests->tests) {
    if (t.name == ref) return testReference{t.id, t.name};
  }
  return base::Error(fmt::format("test \"{}\" not found. Run: tamso test list", ref));
}

}  // namespace tamso::cmd
