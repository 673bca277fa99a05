// The projects family as the hub's publication reaches it: the read of the
// project's configuration (absent unless a test sets one) and its
// replacement, which answers `replace_outcome`.
#pragma once

#include <optional>
#include <string>

#include "api/projects.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Lets the publication code run its read and its replacement against canned answers. The two are
// not linked: a replacement leaves `current` alone, so a read after it still gives the earlier
// state until a test changes it.
class FakeProjects : public tamso::testing::UnfakedProjects, public virtual CallLog {
 public:
  // The resource and the state are set separately; a test that supplies a resource sets the state
  // to go with it.
  api::ProjectConfigurationReadResponse current{.resource = std::nullopt, .state = "absent"};
  std::string replace_outcome = "applied";
  std::optional<base::Error> fail_replace;

  base::Result<api::ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context&, std::string_view project_id, std::string_view namespace_,
      std::string_view provider, std::string_view repository_name,
      std::string_view repository_relative_project_root) const override {
    // The provider is logged ahead of the namespace, the reverse of the parameter order: project
    // p1, namespace acme, provider host, repository app and root ios give
    // "ReadProjectConfiguration p1 host:acme/app root=ios".
    Record("ReadProjectConfiguration " + std::string(project_id) + " " + std::string(provider) +
           ":" + std::string(namespace_) + "/" + std::string(repository_name) +
           " root=" + std::string(repository_relative_project_root));
    return current;
  }
  base::Result<api::ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context&, std::string_view project_id,
      const api::ProjectConfigurationReplaceRequest&) const override {
    // The request body is not looked at, so the log tells that a replacement was made but not with
    // what.
    Record("ReplaceProjectConfiguration " + std::string(project_id));
    if (fail_replace) return *fail_replace;
    api::ProjectConfigurationReplaceResponse out;
    out.outcome = replace_outcome;
    return out;
  }
};

}  // namespace tamso::tui::testing_support
