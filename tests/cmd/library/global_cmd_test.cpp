// The global-variable and launch-variable commands take their clients from
// the services of the command being executed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/variables_service.h"
#include "base/context.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"

namespace tamso::cmd {
namespace {

// Both client factories are replaced by stubs that fail with their own text, so the error returned
// by Execute tells which of the two a subcommand asked for.
TEST(GlobalCommandClients, EachFamilyUsesItsOwnServiceClient) {
  Services s = defaultServices();
  s.globalVarSetupClient =
      [](const cli::Command&) -> base::Result<std::shared_ptr<const api::VariablesService>> {
    return base::Error("global var client");
  };
  s.launchVarSetupClient =
      [](const cli::Command&) -> base::Result<std::shared_ptr<const api::VariablesService>> {
    return base::Error("launch var client");
  };
  // This copies the services, so both stubs have to be set on s beforehand; a stub assigned after
  // this line would not reach the commands.
  auto carried = std::make_shared<const Services>(s);

  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The arguments have to be complete enough for a subcommand to get as far as asking for its
  // client. A row refused earlier, over a missing argument for instance, would return a different
  // text and fail the comparison.
  for (const Case& c : std::vector<Case>{
           {{"var", "list"}, "global var client"},
           {{"var", "get", "base-url"}, "global var client"},
           {{"var", "set", "base-url=https://example.com"}, "global var client"},
           {{"var", "delete", "base-url"}, "global var client"},
           {{"launch-var", "list"}, "launch var client"},
           {{"launch-var", "get", "API_URL"}, "launch var client"},
           {{"launch-var", "create", "API_URL=https://example.com"}, "launch var client"},
           {{"launch-var", "update", "API_URL", "--value", "x"}, "launch var client"},
           {{"launch-var", "delete", "API_URL", "--force"}, "launch var client"},
       }) {
    // A new command per row keeps flags parsed for one line, such as --value or --force, out of
    // the next.
    auto global = newGlobalCmd();
    base::Status st = global->Execute(c.args, withServices(base::Background(), carried)).status;
    ASSERT_FALSE(st.ok()) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(st.error().text(), c.want) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
}  // namespace tamso::cmd
