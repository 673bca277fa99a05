// Deleting a test from the list: the service's test first, then the
// project's local test files that belong to it.
#include "tui/test_delete.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "api/errors.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "tui/hub.h"
#include "util/filename.h"

namespace tamso::tui {

testDeleteLocalResult deleteTestLocalArtifacts(const std::string& testsDir, const std::string& name,
                                               const std::string& id) {
  testDeleteLocalResult result;
  if (name.empty() && id.empty()) return result;
  std::vector<std::string> warnings;
  std::set<std::string> candidates;
  auto local = config::LoadLocalTests(testsDir);
  if (!local.ok()) {
    warnings.push_back("failed to load local tests: " + local.error().text());
  } else if (!id.empty()) {
    for (const auto& [alias, test] : *local) {
      if (test.Meta.RemoteID == id) candidates.insert(alias);
    }
  }
  // A file found only by the row's name goes only when it is this test's:
  // linked to the deleted ID, or unlinked for a row that has no ID.
  if (!name.empty()) {
    std::string alias = util::SanitizeForFilename(name);
    if (!candidates.count(alias) && !base::text::TrimSpace(name).empty()) {
      auto remote = config::GetLocalTestRemoteID(testsDir, alias);
      if (!remote.ok()) {
        warnings.push_back("skipped " + base::Quote(name) + ": " + remote.error().text());
      } else if (*remote == id) {
        candidates.insert(name);
      }
    }
  }
  for (const std::string& alias : candidates) {
    if (base::text::TrimSpace(alias).empty()) continue;
    auto path = util::SafeTestPath(testsDir, alias);
    if (!path.ok()) {
      warnings.push_back("skipped unsafe alias " + base::Quote(alias) + ": " + path.error().text());
      continue;
    }
    if (::unlink(path->c_str()) == 0) {
      result.Deleted = true;
    } else if (errno != ENOENT) {
      warnings.push_back("failed to remove " + *path + ": " + std::strerror(errno));
    }
  }
  result.Warning = base::text::Join(warnings, "; ");
  return result;
}

Cmd deleteTestFromListCmd(std::shared_ptr<const HubServices> services, TestItem target,
                          std::shared_ptr<const api::Families> client) {
  return [services = std::move(services), target = std::move(target),
          client = std::move(client)](const base::Context& parent) -> term_msg {
    TestDeletedMsg msg;
    msg.Name = target.Name;
    msg.ID = target.ID;
    auto wd = services->workingDirectory();
    if (!wd.ok()) {
      msg.Err = base::Error::Wrap("resolve current project", wd.error());
      return msg;
    }
    auto project = config::ResolveProjectContext(*wd, "");
    if (!project.ok()) {
      std::string root =
          services->programArgs ? commandRootFromArgs(services->programArgs(), *wd) : "";
      msg.Err = actionableProjectConfigError(
          base::Error::Wrap("resolve current project", project.error()), root);
      return msg;
    }
    if (!msg.ID.empty()) {
      if (!client) {
        msg.Err = base::Error("failed to delete test " + base::Quote(msg.Name) +
                              " from remote: no authenticated client available");
        return msg;
      }
      auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
      auto deleted = client->tests.DeleteTest(ctx, msg.ID);
      cancel();
      if (deleted.ok()) {
        msg.RemoteDeleted = true;
      } else if (const api::APIError* e = api::AsAPIError(deleted.error());
                 e && e->StatusCode == 404) {
        msg.Warning = "test " + base::Quote(msg.Name) + " was already missing on remote";
      } else {
        msg.Err = base::Error::Wrap(
            "failed to delete test " + base::Quote(msg.Name) + " from remote", deleted.error());
        return msg;
      }
    }
    testDeleteLocalResult local = deleteTestLocalArtifacts(project->TestsDir, msg.Name, msg.ID);
    msg.LocalDeleted = local.Deleted;
    if (!local.Warning.empty()) {
      msg.Warning = msg.Warning.empty() ? local.Warning : msg.Warning + "; " + local.Warning;
    }
    return msg;
  };
}

}  // namespace tamso::tui
