// The workflow settings commands reach their workflow through the services'
// setup step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/services.h"
#include "cmd/workflow/workflow_cmd.h"

namespace tamso::cmd {
namespace {

TEST(WorkflowSettingsSetup, EveryHandlerStartsWithTheServicesStep) {
  const std::vector<std::vector<std::string>> commands = {
      {"location", "set", "my flow", "--lat", "1.5", "--lng", "-2"},
      {"location", "clear", "my flow"},
      {"location", "show", "my flow"},
      {"app", "set", "my flow", "--ios", "app-1"},
      {"app", "clear", "my flow"},
      {"app", "show", "my flow"},
      {"config", "show", "my flow"},
      {"config", "set", "my flow", "--parallel", "2"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> refs;
    Services s = defaultServices();
    s.wfSettingsSetupClient = [&refs](cli::Command&,
                                      std::string_view ref) -> base::Result<workflowTarget> {
      refs.emplace_back(ref);
      return base::Error("setup refused");
    };
    auto workflow = newWorkflowCmd();
    base::Status st =
        workflow->Execute(args, withServices(base::Background(), std::make_shared<Services>(s)))
            .status;
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "setup refused");
    EXPECT_EQ(refs, std::vector<std::string>{"my flow"});
  }
}

}  // namespace
}  // namespace tamso::cmd
