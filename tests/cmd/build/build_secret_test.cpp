// The build secret commands over the variables family their services hand out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "support/unfaked_services.h"

namespace tamso::cmd {
namespace {

// The organisation's launch variables; a delete answers with the variable.
class launchVariables final : public testing::UnfakedVariables {
 public:
  // The list failure stands for the service being down. Deletes look a name up through this same
  // list, so it also drives the case where the lookup of a delete fails.
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context&) const override {
    if (listFails) return base::Error("service unavailable");
    return api::OrgLaunchVariablesResponse{.result = variables};
  }
  base::Result<api::OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context&, std::string_view id) const override {
    // The id is noted before the failure switch is read, so a refused delete still shows that the
    // right id was sent.
    deleted.emplace_back(id);
    if (deleteFails) return base::Error("refused");
    for (const api::OrgLaunchVariable& v : variables) {
      if (v.id == id) return api::OrgLaunchVariableDeleteResponse{.result = v};
    }
    return base::Error("no such variable");
  }

  std::vector<api::OrgLaunchVariable> variables;
  bool listFails = false;
  bool deleteFails = false;
  // Mutable because the delete is a const method and the command holds the family through a
  // pointer to const.
  mutable std::vector<std::string> deleted;
};

api::OrgLaunchVariable variable(std::string id, std::string key, bool secret) {
  api::OrgLaunchVariable v;
  v.id = std::move(id);
  v.key = std::move(key);
  v.is_secret = secret;
  return v;
}

// Each case runs the whole build command with "secret" as the first argument, so the routing to
// the subcommand is covered as well. The status text is compared in full, including the prefix
// that tells a failed list, lookup and delete apart.
TEST(BuildSecretCommands, FindAndDeleteThroughTheVariablesFamily) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<api::OrgLaunchVariable> variables;
    // Cases that leave out the switches, the variables or the expected deletes get false and empty
    // lists.
    bool listFails = false;
    bool deleteFails = false;
    std::string error;  // empty: the command succeeds
    std::vector<std::string> deleted;
  };
  // Names and ids differ on purpose of the lookup: the command line gives API_TOKEN, while the
  // family has to be asked to delete "v2".
  const std::vector<api::OrgLaunchVariable> org = {variable("v1", "BASE_URL", false),
                                                   variable("v2", "API_TOKEN", true)};
  const std::vector<Case> cases = {
      {.name = "the list fails",
       .args = {"secret", "list"},
       .listFails = true,
       .error = "failed to list build secrets: service unavailable"},
      {.name = "the lookup of a delete fails",
       .args = {"secret", "delete", "API_TOKEN", "--force"},
       .listFails = true,
       .error = "failed to resolve build secret \"API_TOKEN\": service unavailable"},
      {.name = "an unknown name",
       .args = {"secret", "delete", "SIGNING_KEY", "--force"},
       .variables = org,
       .error = "build secret \"SIGNING_KEY\" not found"},
      {.name = "a launch variable that is not secret",
       .args = {"secret", "delete", "BASE_URL", "--force"},
       .variables = org,
       .error = "\"BASE_URL\" exists as a non-secret launch variable; rename it or make it "
                "secret before using it as a build secret"},
      {.name = "the secret deleted by its id",
       .args = {"secret", "delete", "API_TOKEN", "--force"},
       .variables = org,
       .deleted = {"v2"}},
      {.name = "the delete fails",
       .args = {"secret", "delete", "API_TOKEN", "--force"},
       .variables = org,
       .deleteFails = true,
       .error = "failed to delete build secret \"API_TOKEN\": refused",
       .deleted = {"v2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so deleted starts empty and no switch carries over.
    auto variables = std::make_shared<launchVariables>();
    variables->variables = c.variables;
    variables->listFails = c.listFails;
    variables->deleteFails = c.deleteFails;
    Services s = defaultServices();
    // The lambda holds its own shared_ptr, so the fake lives as long as the services that hand it
    // out.
    s.buildSecretSetupClient = [variables](const cli::Command&)
        -> base::Result<std::shared_ptr<const api::VariablesService>> { return variables; };
    auto carried = std::make_shared<const Services>(s);
    auto build = newBuildCmd();
    base::Status st = build->Execute(c.args, withServices(base::Background(), carried)).status;
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), c.error);
    }
    // Compared on success and on failure alike. With a failed lookup, an unknown name or a
    // variable that is not secret, the list stays empty: the command stopped before asking for a
    // delete.
    EXPECT_EQ(variables->deleted, c.deleted);
  }
}

}  // namespace
}  // namespace tamso::cmd
