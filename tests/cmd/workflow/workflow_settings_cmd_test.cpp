// The workflow settings commands reach their workflow through the services'
// setup step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/workflow/workflow_cmd.h"
#include "support/fake_families.h"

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

// The workflows family that the setup step hands out carries each change.
class recordingWorkflows final : public testing::UnfakedWorkflows {
 public:
  base::Status UpdateWorkflowLocationConfig(const base::Context&, std::string_view id,
                                            const base::json::Object* location,
                                            bool enabled) const override {
    calls.push_back("UpdateWorkflowLocationConfig " + std::string(id) +
                    (location ? " location " : " null ") + (enabled ? "on" : "off"));
    return base::Ok();
  }
  base::Status UpdateWorkflowBuildConfig(const base::Context&, std::string_view id,
                                         const base::json::Object* build,
                                         bool enabled) const override {
    calls.push_back("UpdateWorkflowBuildConfig " + std::string(id) +
                    (build ? " build " : " null ") + (enabled ? "on" : "off"));
    return base::Ok();
  }
  mutable std::vector<std::string> calls;
};

TEST(WorkflowSettingsSetup, TheChangesGoThroughTheWorkflowsFamilyOfTheTarget) {
  struct Case {
    std::vector<std::string> args;
    std::string want_call;
  };
  const std::vector<Case> cases = {
      {{"location", "set", "my flow", "--lat", "1.5", "--lng", "-2"},
       "UpdateWorkflowLocationConfig wf-1 location on"},
      {{"location", "clear", "my flow"}, "UpdateWorkflowLocationConfig wf-1 null off"},
      {{"app", "clear", "my flow"}, "UpdateWorkflowBuildConfig wf-1 null off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    recordingWorkflows workflows;
    auto families = std::make_shared<tamso::testing::FakeFamilies>();
    families->Fake(workflows);
    Services s = defaultServices();
    s.wfSettingsSetupClient = [&](cli::Command&,
                                  std::string_view ref) -> base::Result<workflowTarget> {
      return workflowTarget{"wf-1", std::string(ref),
                            tamso::testing::FakeFamilies::Share(families)};
    };
    auto workflow = newWorkflowCmd();
    base::Status st =
        workflow->Execute(c.args, withServices(base::Background(), std::make_shared<Services>(s)))
            .status;
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(workflows.calls, std::vector<std::string>{c.want_call});
  }
}

}  // namespace
}  // namespace tamso::cmd
