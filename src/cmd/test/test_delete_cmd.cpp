// `test delete` and the rule that turns a test reference into the service's
// test id and name.
#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "api/client.h"
#include "api/errors.h"
#include "api/tests.h"
#include "base/gotext.h"
#include "base/json/writer.h"
#include "cmd/cmd.h"
#include "cmd/config_sentences.h"
#include "cmd/helpers.h"
#include "cmd/run/run_cmd.h"
#include "cmd/run/run_interrupt.h"
#include "cmd/test/test_cmds.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "ui/ui.h"
#include "util/filename.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

constexpr int kNameSearchLimit = 100;
constexpr auto kRemoteDeleteTimeout = std::chrono::seconds(30);

bool isNoProject(const base::Error& err) {
  const config::ConfigError* e = base::As<config::ConfigError>(err);
  return e && (e->Code == "git_worktree_unavailable" || e->Code == "config_not_found");
}

}  // namespace

base::Result<resolvedName> resolveTestNameOrID(const base::Context& ctx, const api::Client& client,
                                               const std::string& reference) {
  if (workflowref::IsUUID(reference)) {
    if (auto test = client.GetTest(ctx, reference); test.ok()) {
      return resolvedName{reference, test->name};
    }
  }
  const std::string wd = TAMSO_TRY(workingDirectory());
  auto project = config::ResolveProjectContext(wd, "");
  if (!project.ok() && !isNoProject(project.error())) {
    return actionableLocalConfigError(project.error());
  }
  if (project.ok()) {
    auto remote = config::GetLocalTestRemoteID(project->TestsDir, reference);
    if (remote.ok() && !remote->empty()) return resolvedName{*remote, reference};
  }
  auto listed = client.ListOrgTests(ctx, kNameSearchLimit, 0);
  if (!listed.ok()) return base::Error::Wrap("failed to list tests", listed.error());
  std::vector<const api::SimpleTest*> matches;
  for (const api::SimpleTest& t : listed->tests) {
    if (t.name == reference) matches.push_back(&t);
  }
  if (matches.size() == 1) return resolvedName{matches[0]->id, matches[0]->name};
  if (matches.size() > 1) {
    // Acting on whichever the service listed first could change the wrong test.
    std::string message =
        fmt::format("multiple tests named {} found. Use a test ID:", base::Quote(reference));
    for (const api::SimpleTest* t : matches) message += "\n  - " + t->id;
    return base::Error(message);
  }
  return base::Error(fmt::format("test \"{}\" not found. Run: tamso test list", reference));
}

base::Status runDeleteTest(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& reference = args.at(0);
  const bool json = rootFlags().json;
  const std::string api_key = TAMSO_TRY(getAPIKey());
  api::Client client = api::NewClientWithDevMode(api_key, boolFlag(cmd, "dev"));
  const std::string wd = TAMSO_TRY(workingDirectory());

  std::optional<config::ProjectContext> project;
  if (!deleteRemoteOnly) {
    auto resolved = config::ResolveProjectContext(wd, "");
    if (!resolved.ok()) return actionableLocalConfigError(resolved.error());
    project = std::move(*resolved);
  }

  resolvedName target{"", reference};
  if (!deleteLocalOnly) target = TAMSO_TRY(resolveTestNameOrID(cmd.Context(), client, reference));

  std::string path;
  bool present = false;
  if (!deleteRemoteOnly) {
    auto safe = util::SafeTestPath(project->TestsDir, target.name);
    if (!safe.ok()) return base::Error::Wrap("invalid test name", safe.error());
    path = *safe;
    std::error_code ec;
    present = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
              !ec;
  }

  // Nothing to remove is no deletion.
  if (deleteLocalOnly && !present) {
    return base::Error(
        fmt::format("local test file for {} not found: {}", base::Quote(target.name), path));
  }

  if (!deleteForce) {
    ui::Println();
    ui::PrintInfo("Delete test \"{}\"?", target.name);
    if (!deleteLocalOnly && !target.id.empty()) ui::PrintDim("  - Remote: will be deleted from Tamso");
    if (!deleteRemoteOnly && present) ui::PrintDim("  - Local:  {}", path);
    ui::Println();
    auto yes = ui::PromptConfirm(fmt::format("Delete test {}?", base::Quote(target.name)), false);
    if (!yes.ok()) {
      // Without an answer nothing may be deleted, and silence is no success.
      return base::Error::Wrap("cannot ask for confirmation (use --force to delete without asking)",
                               yes.error());
    }
    if (!*yes) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }

  bool removed = false;
  std::string not_removed;
  if (!deleteLocalOnly && !target.id.empty()) {
    auto [ctx, cancel] =
        base::WithTimeout(base::WithoutCancel(cmd.Context()), kRemoteDeleteTimeout);
    auto deleted = client.DeleteTest(ctx, target.id);
    cancel();
    if (deleted.ok()) {
      removed = true;
      if (!json) ui::PrintSuccess("Deleted from Tamso");
    } else if (const api::APIError* e = api::AsAPIError(deleted.error()); e && e->StatusCode == 404) {
      not_removed = "not found on remote";
      if (!json) ui::PrintWarning("Test not found on remote (may already be deleted)");
    } else if (e && e->StatusCode == 403) {
      ui::PrintError("Permission denied");
      return base::Error("not authorized to delete this test");
    } else {
      return base::Error::Wrap("failed to delete test", deleted.error());
    }
  }

  if (!deleteRemoteOnly && present) {
    std::error_code ec;
    if (!std::filesystem::remove(path, ec) || ec) {
      const std::string why = ec ? ec.message() : "not removed";
      if (!json) ui::PrintWarning("Failed to remove local file: {}", why);
      not_removed = "failed to remove local file: " + why;
    } else {
      removed = true;
      if (!json) ui::PrintSuccess("Removed {}", path);
    }
  }
  if (!removed) {
    if (not_removed.empty()) not_removed = "nothing found to delete";
    return base::Error(
        fmt::format("test {} not deleted: {}", base::Quote(target.name), not_removed));
  }

  if (json) {
    base::json::OrderedValue doc;
    doc["local_only"] = deleteLocalOnly;
    doc["remote_only"] = deleteRemoteOnly;
    doc["success"] = true;
    doc["test_id"] = target.id;
    doc["test_name"] = target.name;
    auto text = base::json::Write(doc, base::json::kIndented);
    if (!text.ok()) return base::Error::Wrap("failed to marshal JSON output", text.error());
    std::cout << *text << std::flush;
    return base::Ok();
  }
  ui::Println();
  ui::PrintSuccess("Test \"{}\" deleted successfully.", target.name);
  ui::PrintNextSteps({{"List tests:", "tamso test list"},
                      {"Create a test:", "tamso test create <name>"}});
  return base::Ok();
}

}  // namespace tamso::cmd
