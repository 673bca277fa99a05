// The hub's starts over the real client: a start whose answer was lost after
// the service acted may have happened, and the hub says so with the command
// that looks, never "failed to start"; a refused one still failed to start.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/client.h"
#include "api/families.h"
#include "device/start_request.h"
#include "hub_fakes.h"
#include "support/fake_service.h"
#include "support/temp_dirs.h"
#include "tui/device_app_screens.h"
#include "tui/execution.h"
#include "tui/workflow_screens.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using harness::Reply;

// One way the hub starts something on the service: the route it posts to, the command to run and
// the texts that must appear when the answer is lost.
struct Start {
  std::string name;
  std::string route;
  // The start's error, from the message its command returns.
  std::function<std::optional<base::Error>(std::shared_ptr<const api::Families>,
                                           std::shared_ptr<const HubServices>)>
      run;
  std::string may_have;
  // The command line the message offers for finding out whether the start took effect.
  std::string look;
};

// Returns the error of the first message of type M and skips messages of other types. The pointer
// form of any_cast yields null on a mismatch instead of throwing. With no such message it records
// a failure and returns nothing, which then stops the caller at its assertion on the error.
template <class M>
std::optional<base::Error> ErrOf(const std::vector<term::Msg>& msgs) {
  for (const term::Msg& m : msgs) {
    if (const auto* got = std::any_cast<M>(&m)) return got->Err;
  }
  ADD_FAILURE() << "no message of the start";
  return std::nullopt;
}

TEST(HubLostStartsTest, AStartWhoseAnswerWasLostMayHaveHappened) {
  const std::vector<Start> starts = {
      {"test run", "/api/v1/execution/api/execute_test_id_async",
       [](auto client, auto services) {
         return ErrOf<ExecutionDoneMsg>(
             RunCmd(startMonitoredExecutionCmd(services, client, "run-a", "t-1", "Login")));
       },
       "the test run may have started", "tamso test history t-1"},
      {"workflow run", "/api/v1/workflow-executions",
       [](auto client, auto) {
         return ErrOf<WorkflowExecStartedMsg>(RunCmd(executeWorkflowCmd(client, "wf-1")));
       },
       "the workflow run may have started", "tamso workflow history wf-1"},
      {"device start", "/api/v1/execution/start_device",
       [](auto client, auto) {
         // Each run gets its own StartsUnderWay, so no start from another round is counted as
         // under way.
         return ErrOf<DeviceStartedMsg>(RunCmd(startDeviceSessionCmd(
             "ios", "", "", {}, "", client, std::make_shared<device::StartsUnderWay>())));
       },
       "the device may have started", "tamso device list"},
  };
  for (const Start& start : starts) {
    // Both outcomes give the hub an error; they differ in whether the service did the work before
    // the caller lost touch.
    for (bool acted : {true, false}) {
      SCOPED_TRACE(start.name + (acted ? ": reset after acting" : ": refused"));
      harness::FakeService svc;
      int seen = 0;
      // The counter tells the outcomes apart: the handler runs when the connection is dropped
      // after acting, and does not run when the scripted 400 answers in its place.
      svc.On("POST", start.route, [&](const harness::RecordedRequest&) {
        ++seen;
        return Reply::Json({{"task_id", "task-1"}, {"workflow_run_id", "run-1"}});
      });
      svc.Script("POST", start.route,
                 {acted ? Reply::DropAfterActing() : Reply::Error(400, "not allowed")});
      harness::TempWorktree project{kProjectYAML};
      FakeWorld world;
      world.cwd = project.root();
      auto client = api::ShareFamilies(api::Client(svc.url(), "k"));
      std::optional<base::Error> err = start.run(client, world.Services());
      ASSERT_TRUE(err);
      // One call for a lost answer also shows that the start was not sent again, which could have
      // started a second run.
      EXPECT_EQ(seen, acted ? 1 : 0);
      if (acted) {
        EXPECT_NE(err->text().find(start.may_have), std::string::npos) << err->text();
        EXPECT_NE(err->text().find(start.look), std::string::npos) << err->text();
        EXPECT_EQ(err->text().find("failed to start"), std::string::npos) << err->text();
      } else {
        // A refusal is a definite answer, so it must carry the service's reason and no doubt about
        // what happened.
        EXPECT_EQ(err->text().find("may have"), std::string::npos) << err->text();
        EXPECT_NE(err->text().find("not allowed"), std::string::npos) << err->text();
      }
    }
  }
}

// Looks at the message itself, where the flag lets the hub tell an unknown outcome from a failed
// one without reading the error's text.
TEST(HubLostStartsTest, ARunWhoseStartWasLostEndsAsAnUnknownOutcome) {
  harness::FakeService svc;
  svc.On("POST", "/api/v1/execution/api/execute_test_id_async",
         [](const harness::RecordedRequest&) {
           return Reply::Json({{"task_id", "task-1"}});
         });
  svc.Script("POST", "/api/v1/execution/api/execute_test_id_async", {Reply::DropAfterActing()});
  harness::TempWorktree project{kProjectYAML};
  FakeWorld world;
  world.cwd = project.root();
  auto client = api::ShareFamilies(api::Client(svc.url(), "k"));
  std::vector<term::Msg> msgs =
      RunCmd(startMonitoredExecutionCmd(world.Services(), client, "run-a", "t-1", "Login"));
  // The start is lost before any progress can be followed, so the command must end with this one
  // message; the access to the first element below relies on it.
  ASSERT_EQ(msgs.size(), 1u);
  const auto* done = std::any_cast<ExecutionDoneMsg>(&msgs[0]);
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->OutcomeUnknown);
}

}  // namespace
}  // namespace tamso::tui
