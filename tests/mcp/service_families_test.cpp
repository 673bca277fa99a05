// The server over fakes of its service families (WithServiceFamilies), no
// stand-in service: a tool called through the protocol layer reaches only the
// family it needs, that family's error reaches the agent in the tool's
// result, and a new key in force asks the factory for a new connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/errors.h"
#include "api/executions.h"
#include "api/families.h"
#include "api/records.h"
#include "api/run_follow.h"
#include "api/sign_in.h"
#include "api/tests.h"
#include "api/workflows.h"
#include "base/chan.h"
#include "mcp/protocol/server.h"
#include "mcp/server.h"
#include "mcp/service_connection.h"
#include "mcp/status_records.h"
#include "mcp_fixture.h"
#include "protocol/pipe_client.h"
#include "support/fake_families.h"
#include "support/temp_dirs.h"
#include "support/unfaked_services.h"
#include "support/wait_for.h"
#include "tui/fakes/call_log.h"
#include "tui/fakes/fake_account.h"
#include "tui/fakes/fake_devices.h"

namespace tamso::mcp::testing {
namespace {

using json = nlohmann::json;
using tui::testing_support::CallLog;

// The families the cases touch, each recording its calls; a failure set
// here is every call's answer.
class FakeTests final : public tamso::testing::UnfakedTests, public CallLog {
 public:
  // ListOrgTests hands back the whole list whatever limit it is given, and takes count from its
  // size. One test under a limit of 2 gives a count of 1.
  std::vector<api::SimpleTest> tests;
  std::optional<base::Error> fail;
  base::Result<api::CLISimpleTestListResponse> ListOrgTests(const base::Context&, int limit,
                                                            int offset) const override {
    Record("ListOrgTests " + std::to_string(limit) + " " + std::to_string(offset));
    // The call is recorded before the failure is looked at, so a failing call still shows in the
    // log.
    if (fail) return *fail;
    api::CLISimpleTestListResponse r;
    r.tests = tests;
    r.count = static_cast<int64_t>(tests.size());
    return r;
  }
};

class FakeWorkflows final : public tamso::testing::UnfakedWorkflows, public CallLog {
 public:
  std::vector<api::SimpleWorkflow> workflows;
  // Only the two listing operations consult this. Creating, deleting and updating succeed even
  // while it is set.
  std::optional<base::Error> fail;
  base::Result<api::CLIWorkflowListResponse> ListWorkflowsPage(const base::Context&, int limit,
                                                               int offset) const override {
    Record("ListWorkflowsPage " + std::to_string(limit) + " " + std::to_string(offset));
    if (fail) return *fail;
    api::CLIWorkflowListResponse r;
    r.data = workflows;
    r.count = static_cast<int64_t>(workflows.size());
    return r;
  }
  base::Result<api::CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context&, const api::CLICreateWorkflowRequest& req) const override {
    Record("CreateWorkflow " + req.name + " " + req.owner);
    api::CLICreateWorkflowResponse r;
    // The id is fixed, so a case can tell that the tool's answer came from this operation.
    r.data.id = "wf-1";
    return r;
  }
  // Called as the whole catalogue is listed (a name being resolved).
  std::function<void()> on_list_all = [] {};
  base::Result<std::vector<api::SimpleWorkflow>> ListAllWorkflows(const base::Context&,
                                                                  int page_size) const override {
    Record("ListAllWorkflows " + std::to_string(page_size));
    // The hook runs after the call is recorded and before its answer goes back. A key change made
    // in it therefore falls between the lookup of a name and the change that follows, which is the
    // moment the one-key case needs to hit.
    on_list_all();
    if (fail) return *fail;
    return workflows;
  }
  base::Result<api::CLIDeleteWorkflowResponse> DeleteWorkflow(
      const base::Context&, std::string_view workflow_id) const override {
    Record("DeleteWorkflow " + std::string(workflow_id));
    return api::CLIDeleteWorkflowResponse{.id = std::string(workflow_id), .message = "deleted"};
  }
  base::Status UpdateWorkflowLocationConfig(const base::Context&, std::string_view workflow_id,
                                            const base::json::Object*, bool) const override {
    // Just the id is recorded; the config object and the flag are dropped. Setting a location and
    // clearing it leave the same entry in the log.
    Record("UpdateWorkflowLocationConfig " + std::string(workflow_id));
    return base::Ok();
  }
  base::Status UpdateWorkflowBuildConfig(const base::Context&, std::string_view workflow_id,
                                         const base::json::Object*, bool) const override {
    Record("UpdateWorkflowBuildConfig " + std::string(workflow_id));
    return base::Ok();
  }
};

class FakeRuns final : public tamso::testing::UnfakedRuns, public CallLog {
 public:
  api::CLITestStatusResponse status;
  // Answers GetTestStatus alone; starting, following and cancelling a run do not look at it.
  std::optional<base::Error> fail;
  // Runs start as "task-<key>"; their event stream says at once that they
  // passed, or, when held, says nothing until its call ends.
  std::string key;
  // Set this before a run starts, for instance in the factory's prepare, because StreamRunEvents
  // reads it once, just after sending the head.
  bool hold_stream = false;
  // Mutable because the const StreamRunEvents fires it. It fires only in the held mode, so waiting
  // on it without hold_stream would run into the deadline.
  mutable base::Event stream_open;

  base::Result<api::CLITestStatusResponse> GetTestStatus(const base::Context&,
                                                         std::string_view task_id) const override {
    Record("GetTestStatus " + std::string(task_id));
    if (fail) return *fail;
    return status;
  }
  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context&, const api::ExecuteTestRequest& req) const override {
    Record("ExecuteTest " + req.test_id);
    return api::ExecuteTestResponse{.task_id = "task-" + key};
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context&, const api::ExecuteWorkflowRequest& req) const override {
    Record("ExecuteWorkflow " + req.workflow_id);
    api::ExecuteWorkflowResponse r;
    r.task_id = "task-" + key;
    return r;
  }
  // One stream serves both kinds of run: it carries a finished test event and a finished workflow
  // event for the same task, so run_test and run_workflow each find the one they look for.
  base::Status StreamRunEvents(const base::Context& ctx,
                               const api::RunEventsHandler& handler) const override {
    Record("StreamRunEvents");
    // The head goes first, as a real response's status would, and an error from the handler ends
    // the stream before any data is sent.
    TAMSO_TRY(handler.on_head(200));
    if (hold_stream) {
      // Firing before the sleep tells the waiting test that the run has been started and is being
      // followed. The hour is only an upper bound; the sleep takes the call's context so that
      // cancelling the call can end it sooner.
      stream_open.Fire();
      return base::Sleep(ctx, std::chrono::hours(1));
    }
    const std::string task = "task-" + key;
    json test = {{"test", {{"task_id", task}, {"status", "completed"}, {"test_name", "Login"}}}};
    // The counts agree with each other, one test in total, completed and passed, so the run reads
    // as a full success.
    json workflow = {{"workflow",
                      {{"workflow_name", "Smoke"},
                       {"task",
                        {{"id", task},
                         {"status", "completed"},
                         {"total_tests", 1},
                         {"completed_tests", 1},
                         {"passed_tests", 1}}}}}};
    // Both events go out in a single chunk, each closed by the blank line that ends a server-sent
    // event. Without the last blank line the workflow event would stay incomplete.
    return handler.on_data("event: test_completed\ndata: " + test.dump() +
                           "\n\nevent: workflow_completed\ndata: " + workflow.dump() + "\n\n");
  }
  base::Result<api::CLIUnifiedWorkflowReportResponse> GetWorkflowUnifiedReport(
      const base::Context&, std::string_view task_id) const override {
    Record("GetWorkflowUnifiedReport " + std::string(task_id));
    // The report fails on purpose of the run's own outcome: the case that runs a workflow still
    // expects success to be true after this call.
    return base::Error("no report yet");
  }
  base::Result<api::CancelTestResponse> CancelTest(const base::Context&,
                                                   std::string_view task_id) const override {
    Record("CancelTest " + std::string(task_id));
    api::CancelTestResponse r;
    r.success = true;
    return r;
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(
      const base::Context&, std::string_view task_id) const override {
    Record("CancelWorkflow " + std::string(task_id));
    api::WorkflowCancelResponse r;
    r.success = true;
    return r;
  }
};

// One connection of the fake factory: the recording fakes above, and every
// other family failing each operation it is asked.
class FakeConnection final : public ServiceConnection {
 public:
  // The key is moved into key_, so the body reads key_ and not the emptied credential. For
  // "key-one" the runs of this connection start as "task-key-one", which lets a case tell from a
  // task id which connection started it.
  explicit FakeConnection(api::Credential credential)
      : key_(std::move(credential.key)), origin_(credential.origin) {
    runs.key = key_;
  }

  const api::Families& families() const override { return families_; }
  std::string apiKey() const override { return key_; }
  api::KeyOrigin keyOrigin() const override { return origin_; }
  std::string baseURL() const override { return {}; }  // the fakes reach no address
  // Where the key stands; a test reports what the real client would.
  api::SignIn& standing() { return fakes_.Standing(); }

  // The calls of every recording family, family by family.
  std::map<std::string, std::vector<std::string>> Calls() const {
    // Families with no calls are listed with an empty vector. A comparison of the whole map
    // therefore also fails on a call to a family the case did not expect.
    return {{"account", account.Calls()},
            {"devices", devices.Calls()},
            {"runs", runs.Calls()},
            {"tests", tests.Calls()},
            {"workflows", workflows.Calls()}};
  }

  // The recording fakes are public so that cases can set answers and read logs at any time, also
  // after the server has taken the connection.
  tui::testing_support::FakeAccount account;
  tui::testing_support::FakeDevices devices;
  FakeRuns runs;
  FakeTests tests;
  FakeWorkflows workflows;

 private:
  std::string key_;
  api::KeyOrigin origin_;
  tamso::testing::FakeFamilies fakes_;
  // Built from the fakes above, so it must stay declared after them and after fakes_: members are
  // initialised in the order of their declaration.
  api::Families families_ =
      fakes_.Fake(account).Fake(devices).Fake(runs).Fake(tests).Fake(workflows).Families();
};

// The factory the server is given: it records what it was asked and keeps
// the connections it made, each prepared by `prepare`.
class FakeFactory {
 public:
  // Runs once for each connection, before the server gets it. Setting it later has no effect on
  // connections already made.
  std::function<void(FakeConnection&)> prepare = [](FakeConnection&) {};

  // The returned function keeps a pointer to this object, so the FakeFactory must outlive whatever
  // holds the function and must not move.
  ServiceFactory factory() {
    return [this](const api::Credential& credential, bool dev_mode) {
      auto made = std::make_shared<FakeConnection>(credential);
      // Preparation comes before the lock is taken and before the connection is listed, so made()
      // never shows one that is half set up, and a prepare that calls asked() or made() does not
      // block on the mutex.
      prepare(*made);
      std::lock_guard lock(mu_);
      // Both lists grow under the same lock, so entry i of asked() is the key of made(i). In dev
      // mode the entry would read "key-one dev", so a case that expects plain "key-one" also
      // checks that the flag was off.
      asked_.push_back(credential.key + (dev_mode ? " dev" : ""));
      made_.push_back(made);
      // The factory keeps its own share of the connection, so a test can still read the logs after
      // the server has let go of it.
      return std::shared_ptr<const ServiceConnection>(made);
    };
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }
  // Past the end the answer is null and not an error. The cases use that to check that a
  // connection was made, and to end a loop over all of them.
  std::shared_ptr<FakeConnection> made(size_t i) const {
    std::lock_guard lock(mu_);
    return i < made_.size() ? made_[i] : nullptr;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> asked_;
  std::vector<std::shared_ptr<FakeConnection>> made_;
};

// Each case sets fakes_.prepare, calls Start, then drives the server either through the protocol
// with CallOverTheWire or by calling its handlers directly, and at the end reads the logs of the
// connections made.
class ServiceFamiliesTest : public ::testing::Test {
 protected:
  // A server in flat mode over the fake factory, in a worktree with a
  // project; the service's address is a closed loopback port, so a call that
  // escaped the fakes fails instead of reaching anything.
  void Start(const std::string& key = "key-one") {
    // The environment comes first, so the server is built with the key and the project directory
    // already in place.
    env_ = std::make_unique<ScopedEnv>(std::map<std::string, std::optional<std::string>>{
        {"HOME", home_.path()},
        {"TAMSO_API_KEY", key},
        {"TAMSO_PROJECT_DIR", wt_.root()},
        {"TAMSO_BACKEND_URL", "http://127.0.0.1:9"},
        {"TAMSO_APP_URL", "http://127.0.0.1:9"},
        {"TAMSO_MCP_EXECUTABLE", std::nullopt},
        {"TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS", std::nullopt},
    });
    auto server = NewServer("1.2.3", false, {WithServiceFamilies(fakes_.factory())});
    ASSERT_TRUE(server.ok()) << server.error().text();
    server_ = std::move(*server);
  }

  // One tools/call through the protocol layer, after the handshake: the
  // call's result.
  json CallOverTheWire(const std::string& tool, const json& args) {
    // Each call opens a client of its own and repeats the handshake, so the request ids 1 and 2
    // can stay fixed however often a case calls this.
    protocol::testing::PipeClient client(server_->mcpServer());
    client.Request(1, "initialize",
                   R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                   R"("clientInfo":{"name":"families-test","version":"1"}})");
    // The answer to the handshake is read before anything else is sent. Left unread, it would be
    // taken for the tool's answer below.
    json init = client.ReadMessage();
    EXPECT_TRUE(init.contains("result")) << init.dump();
    client.Notify("notifications/initialized");
    client.Request(2, "tools/call", json{{"name", tool}, {"arguments", args}}.dump());
    json answer = client.ReadMessage();
    // The next message is taken as the answer, so anything else the server sent first shows up
    // here as a wrong id.
    EXPECT_EQ(answer["id"], 2) << answer.dump();
    // An answer without a result, such as a protocol error, gives a null value here. Calling
    // value() on that null throws, so such a case fails and does not pass by default.
    return answer["result"];
  }

  harness::TempDir home_{"tamso-mcp-families-home-"};
  harness::TempWorktree wt_{kProjectConfig};
  // The order of these members matters: they are destroyed from the last to the first, so the
  // server goes while its factory, environment and directories still exist.
  FakeFactory fakes_;
  std::unique_ptr<ScopedEnv> env_;
  std::unique_ptr<Server> server_;
};

using Calls = std::map<std::string, std::vector<std::string>>;

// The expected log when one family alone was called. The family names must match those of
// FakeConnection::Calls(), or the maps differ even with equal calls.
Calls only(const std::string& family, std::vector<std::string> calls) {
  Calls all{{"account", {}}, {"devices", {}}, {"runs", {}}, {"tests", {}}, {"workflows", {}}};
  all[family] = std::move(calls);
  return all;
}

TEST_F(ServiceFamiliesTest, AToolReachesOnlyItsFamily) {
  fakes_.prepare = [](FakeConnection& c) {
    c.tests.tests = {{.id = "t-1", .name = "Login", .platform = "ios"}};
    c.workflows.workflows = {{.id = "w-1", .name = "Smoke"}};
    c.runs.status.status = "running";
    c.runs.status.progress = 40;
    c.runs.status.current_step = "Tap Login";
    c.runs.status.steps_completed = 2;
    c.runs.status.total_steps = 5;
  };
  Start();
  struct Case {
    std::string tool;
    json args;
    Calls calls;
    json structured;
  };
  // The recorded strings pin down the arguments too: "ListOrgTests 2 0" is the limit the agent
  // gave with an offset of 0, and "ListAllWorkflows 200" is the page size the tool chose, as the
  // agent gave none. In the status, steps_completed comes out as completed_steps.
  const Case cases[] = {
      {"list_remote_tests",
       {{"limit", 2}},
       only("tests", {"ListOrgTests 2 0"}),
       {{"tests", {{{"id", "t-1"}, {"name", "Login"}, {"platform", "ios"}}}}, {"total", 1}}},
      {"list_workflows",
       json::object(),
       only("workflows", {"ListAllWorkflows 200"}),
       {{"workflows", {{{"name", "Smoke"}, {"id", "w-1"}}}}, {"total", 1}}},
      {"get_test_status",
       {{"task_id", "task-7"}},
       only("runs", {"GetTestStatus task-7"}),
       {{"status", "running"},
        {"progress", 40},
        {"current_step", "Tap Login"},
        {"completed_steps", 2},
        {"total_steps", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::shared_ptr<FakeConnection> connection = fakes_.made(0);
    // All the cases share one connection and its logs keep growing, so the calls made so far are
    // noted first, including any made while the server started.
    Calls before = connection->Calls();
    json result = CallOverTheWire(c.tool, c.args);
    EXPECT_FALSE(result.value("isError", false)) << result.dump();
    EXPECT_EQ(result["structuredContent"], c.structured) << result.dump();
    Calls after = connection->Calls();
    // Cuts off what was there before the call. If the tests log held one entry before and two
    // after, only the second is left to compare. This relies on the logs being added to at the end
    // only.
    for (auto& [family, calls] : after)
      calls.erase(calls.begin(), calls.begin() + static_cast<long>(before[family].size()));
    EXPECT_EQ(after, c.calls);
  }
  // Three tool calls, each over its own client, still used the one connection.
  EXPECT_EQ(fakes_.asked(), std::vector<std::string>{"key-one"});
}

TEST_F(ServiceFamiliesTest, AFamilysErrorReachesTheAgentInTheToolsResult) {
  fakes_.prepare = [](FakeConnection& c) {
    c.tests.fail = base::Error("tests are down");
    c.workflows.fail = base::Error("workflows are down");
    c.runs.fail = base::Error("runs are down");
  };
  Start();
  struct Case {
    std::string tool;
    json args;
    bool is_error;     // the result is marked as an error
    std::string text;  // the result's text
    json structured;   // its structured content (null: none)
  };
  // The tools report a failure in two ways: list_remote_tests marks the result as an error and
  // puts the cause in its text, while the other two return an ordinary result whose structured
  // content carries the cause. Each message keeps the family's own words after the tool's prefix.
  const Case cases[] = {
      {"list_remote_tests", json::object(), true, "list remote tests: tests are down", nullptr},
      {"list_workflows",
       json::object(),
       false,
       "",
       {{"workflows", json::array()},
        {"total", 0},
        {"error",
         "failed to list workflows: "
         "workflows are down"}}},
      {"get_test_status",
       {{"task_id", "task-7"}},
       false,
       "",
       {{"status", "error"},
        {"progress", 0},
        {"completed_steps", 0},
        {"total_steps", 0},
        {"error_message", "failed to get test status: runs are down"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    json result = CallOverTheWire(c.tool, c.args);
    EXPECT_EQ(result.value("isError", false), c.is_error) << result.dump();
    // Only the part that carries the failure is compared: the text for a marked result, the
    // structured content otherwise.
    if (c.is_error) {
      ASSERT_EQ(result["content"].size(), 1u) << result.dump();
      EXPECT_EQ(result["content"][0]["text"], c.text);
    } else {
      EXPECT_EQ(result["structuredContent"], c.structured) << result.dump();
    }
  }
  // An engine of another package that a tool runs gets the family too: the
  // run's report is asked of the reports family, which these fakes leave out.
  json summary = CallOverTheWire("get_run_summary", {{"task_id", "task-7"}});
  EXPECT_EQ(summary["structuredContent"]["error"],
            "fetch report for task task-7: ReportsService.GetReportContextByExecution is not "
            "faked")
      << summary.dump();
}

TEST_F(ServiceFamiliesTest, ANewKeyInForceAsksTheFactoryForANewConnection) {
  fakes_.prepare = [](FakeConnection& c) {
    // The test is named after the key, so the listing itself tells which connection answered it.
    c.tests.tests = {{.id = "t-" + c.apiKey(), .name = c.apiKey(), .platform = "android"}};
  };
  Start("key-one");
  // The same key again keeps the connection.
  (void)server_->handleSetupStatus(base::Background());
  EXPECT_EQ(fakes_.asked(), std::vector<std::string>{"key-one"});
  EXPECT_EQ(server_->apiKey(), "key-one");

  // Changing the variable is not yet the switch the case checks; the setup status call after it is
  // what brings the new key into force.
  ScopedEnv signed_in_again({{"TAMSO_API_KEY", "key-two"}});
  (void)server_->handleSetupStatus(base::Background());
  EXPECT_EQ(fakes_.asked(), (std::vector<std::string>{"key-one", "key-two"}));
  EXPECT_EQ(server_->apiKey(), "key-two");
  json result = CallOverTheWire("list_remote_tests", json::object());
  EXPECT_EQ(result["structuredContent"]["tests"][0]["name"], "key-two") << result.dump();
  EXPECT_TRUE(fakes_.made(0)->tests.Calls().empty());
  // No limit was given, so the tool's default of 50 shows here. An exact list also proves that the
  // second connection was asked once.
  EXPECT_EQ(fakes_.made(1)->tests.Calls(), std::vector<std::string>{"ListOrgTests 50 0"});

  // Keys that take turns keep one connection each: going back to the first
  // key asks the factory for nothing and reaches the first connection.
  for (int turn = 0; turn < 3; ++turn) {
    {
      // Leaving the inner block puts "key-two" back in the environment, so the setup status call
      // after it switches the server again. Three turns make six switches, and the factory's list
      // must still hold just two keys.
      ScopedEnv back({{"TAMSO_API_KEY", "key-one"}});
      (void)server_->handleSetupStatus(base::Background());
      EXPECT_EQ(server_->apiKey(), "key-one");
    }
    (void)server_->handleSetupStatus(base::Background());
    EXPECT_EQ(server_->apiKey(), "key-two");
  }
  EXPECT_EQ(fakes_.asked(), (std::vector<std::string>{"key-one", "key-two"}));
  ScopedEnv back({{"TAMSO_API_KEY", "key-one"}});
  (void)server_->handleSetupStatus(base::Background());
  result = CallOverTheWire("list_remote_tests", json::object());
  EXPECT_EQ(result["structuredContent"]["tests"][0]["name"], "key-one") << result.dump();
  // This is the first listing the first connection ever served, after all the switching back and
  // forth, so its log holds exactly one entry.
  EXPECT_EQ(fakes_.made(0)->tests.Calls(), std::vector<std::string>{"ListOrgTests 50 0"});
}

// A login elsewhere puts another key in force while create_workflow checks
// the first: the workflow is still created with the first key, the one the
// call validated, and the next call goes out with the new one.
TEST_F(ServiceFamiliesTest, AToolValidatesAndActsUnderTheKeyItsCallStartedWith) {
  // Makes the hook act once. It stays off while the server starts, and exchange() clears it before
  // the key is changed, so a further validation does not change the key again.
  std::atomic<bool> armed{false};
  // Kept outside the hook so that "key-two" stays in the environment after the hook returns; a
  // local there would restore the old key at once.
  std::unique_ptr<ScopedEnv> signed_in_again;
  fakes_.prepare = [&](FakeConnection& c) {
    // The validated user becomes the owner of the new workflow, so the entry "CreateWorkflow Smoke
    // user-of-key-one" shows which key was validated, and the log it is in shows which connection
    // created it.
    c.account.key.user_id = "user-of-" + c.apiKey();
    if (c.apiKey() != "key-one") return;
    c.account.on_validate = [&] {
      if (!armed.exchange(false)) return;
      signed_in_again = std::make_unique<ScopedEnv>(
          std::map<std::string, std::optional<std::string>>{{"TAMSO_API_KEY", "key-two"}});
      (void)server_->handleSetupStatus(base::Background());
    };
  };
  Start("key-one");
  // Armed only after Start, so a validation during startup cannot set off the key change too
  // early.
  armed = true;
  json result = CallOverTheWire("create_workflow", json{{"name", "Smoke"}});
  EXPECT_EQ(result["structuredContent"].value("workflow_id", ""), "wf-1") << result.dump();
  // Confirms that the change really happened during the call. Without it the checks below could
  // pass with the first key in force all along.
  EXPECT_EQ(server_->apiKey(), "key-two");
  EXPECT_EQ(fakes_.made(0)->workflows.Calls(),
            std::vector<std::string>{"CreateWorkflow Smoke user-of-key-one"});
  ASSERT_NE(fakes_.made(1), nullptr);
  EXPECT_TRUE(fakes_.made(1)->workflows.Calls().empty());
}

// A login elsewhere puts another key in force while a workflow tool resolves
// the workflow's name: what it then changes goes out under the key the name
// was resolved with, never under the new one.
TEST_F(ServiceFamiliesTest, AWorkflowIsResolvedAndChangedUnderOneKey) {
  struct Case {
    std::string tool;
    json args;
    // The last call expected on the connection that resolved the name.
    std::string change;
  };
  const Case cases[] = {
      {"delete_workflow", {{"workflow_name_or_id", "Smoke"}}, "DeleteWorkflow wf-1"},
      {"set_workflow_location",
       {{"workflow_name_or_id", "Smoke"}, {"latitude", 1.5}, {"longitude", 2.5}},
       "UpdateWorkflowLocationConfig wf-1"},
      {"clear_workflow_location",
       {{"workflow_name_or_id", "Smoke"}},
       "UpdateWorkflowLocationConfig wf-1"},
      {"clear_workflow_app", {{"workflow_name_or_id", "Smoke"}}, "UpdateWorkflowBuildConfig wf-1"},
  };
  std::atomic<bool> armed{false};
  std::unique_ptr<ScopedEnv> signed_in_again;
  fakes_.prepare = [&](FakeConnection& conn) {
    // Every connection knows the same workflow, so a tool that went over to the new key halfway
    // would succeed there too. Only the logs can tell the difference.
    conn.workflows.workflows = {{.id = "wf-1", .name = "Smoke"}};
    if (conn.apiKey() != "key-one") return;
    conn.workflows.on_list_all = [&] {
      if (!armed.exchange(false)) return;
      signed_in_again = std::make_unique<ScopedEnv>(
          std::map<std::string, std::optional<std::string>>{{"TAMSO_API_KEY", "key-two"}});
      (void)server_->handleSetupStatus(base::Background());
    };
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // The old server goes first and its environment after it. The old ScopedEnv must be gone
    // before Start makes the next one: replaced afterwards, it would restore its saved values over
    // the new ones. In the first round both are empty and nothing happens.
    server_.reset();
    env_.reset();
    Start("key-one");
    // The factory is not reset between cases, so the connection of this round is the last one made
    // so far. With one connection per start and one per key change, the rounds begin at 0, 2, 4
    // and 6.
    const size_t first = fakes_.asked().size() - 1;
    armed = true;
    json result = CallOverTheWire(c.tool, c.args);
    EXPECT_TRUE(result["structuredContent"].value("success", false)) << result.dump();
    EXPECT_EQ(server_->apiKey(), "key-two");
    ASSERT_NE(fakes_.made(first), nullptr);
    const std::vector<std::string> calls = fakes_.made(first)->workflows.Calls();
    ASSERT_FALSE(calls.empty());
    // The lookup of the name is recorded before the change, so the last entry is compared and not
    // the whole log.
    EXPECT_EQ(calls.back(), c.change) << ::testing::PrintToString(calls);
    // Goes over the connections made after this round's first one, until made() gives null. None
    // of them may have seen even a lookup.
    for (size_t i = first + 1; fakes_.made(i) != nullptr; ++i) {
      EXPECT_TRUE(fakes_.made(i)->workflows.Calls().empty())
          << ::testing::PrintToString(fakes_.made(i)->workflows.Calls());
    }
    // The inner change of the environment is undone before the next round resets env_, because
    // nested changes must be taken back in reverse order to end at the original values.
    signed_in_again.reset();
  }
}

TEST_F(ServiceFamiliesTest, TheDeviceSessionManagerFollowsTheKeyInForce) {
  // The organisation is derived from the key, so the recorded device call names the key it was
  // made for.
  fakes_.prepare = [](FakeConnection& c) { c.account.key.org_id = "org-of-" + c.apiKey(); };
  Start("key-one");
  json listed = CallOverTheWire("list_device_sessions", json::object());
  EXPECT_FALSE(listed.value("isError", false)) << listed.dump();
  EXPECT_EQ(fakes_.made(0)->devices.Calls(),
            std::vector<std::string>{"GetActiveDeviceSessions org-of-key-one"});

  ScopedEnv signed_in_again({{"TAMSO_API_KEY", "key-two"}});
  (void)server_->handleSetupStatus(base::Background());
  ASSERT_EQ(server_->apiKey(), "key-two");
  listed = CallOverTheWire("list_device_sessions", json::object());
  EXPECT_FALSE(listed.value("isError", false)) << listed.dump();
  // The count stays at the one call from before the change: the second listing did not go to the
  // old connection.
  EXPECT_EQ(fakes_.made(0)->devices.Calls().size(), 1u);
  EXPECT_EQ(fakes_.made(1)->devices.Calls(),
            std::vector<std::string>{"GetActiveDeviceSessions org-of-key-two"});
  // setup_status asked the service about the new key, and the listing's
  // synchronisation asked for its organisation.
  EXPECT_EQ(fakes_.made(1)->account.Calls(),
            (std::vector<std::string>{"ValidateAPIKey", "ValidateAPIKey"}));
}

TEST_F(ServiceFamiliesTest, AuthStatusChecksTheActiveKeyOnTheConnectionOfThatKey) {
  fakes_.prepare = [](FakeConnection& c) {
    c.account.key.org_id = "org-of-" + c.apiKey();
    c.account.key.org_name = "Org of " + c.apiKey();
  };
  // Written before the server starts, with the same key as the environment, so the stored sign-in
  // and the variable agree.
  home_.Write(".tamso/credentials.json",
              R"({"api_key":"key-one","email":"a@example.com","auth_method":"api_key"})", 0600);
  Start("key-one");
  // The key in force is checked on the server's own connection, whose
  // standing every call with that key reports to.
  fakes_.made(0)->standing().Reset(api::SignInState::kAccepted);
  // The fakes do not report to the standing themselves, which is why the case sets it to accepted
  // first; the status is expected to show it as "accepted".
  AuthStatusOutput out = server_->handleAuthStatus(base::Background());
  EXPECT_TRUE(out.Authenticated);
  EXPECT_EQ(out.SignIn, "accepted");
  EXPECT_EQ(out.OrgName, "Org of key-one");
  EXPECT_EQ(fakes_.asked(), std::vector<std::string>{"key-one"});
  EXPECT_EQ(fakes_.made(0)->account.Calls(), std::vector<std::string>{"ValidateAPIKey"});

  // Right after, the same key's answer stands: the service is not asked again.
  AuthStatusOutput again = server_->handleAuthStatus(base::Background());
  EXPECT_EQ(again.OrgName, "Org of key-one");
  EXPECT_EQ(fakes_.made(0)->account.Calls().size(), 1u);

  // Another active key is checked afresh on a connection kept for it, and the
  // first one after it on its own again.
  {
    ScopedEnv other({{"TAMSO_API_KEY", "key-two"}});
    // The stored sign-in has to follow the variable, so that both name the same key. The setup
    // status is not called, and the last check shows that the server's own key has stayed
    // "key-one".
    home_.Write(".tamso/credentials.json",
                R"({"api_key":"key-two","email":"a@example.com","auth_method":"api_key"})", 0600);
    EXPECT_EQ(server_->handleAuthStatus(base::Background()).OrgName, "Org of key-two");
    EXPECT_EQ(server_->handleAuthStatus(base::Background()).OrgName, "Org of key-two");
  }
  // Leaving the block restores the variable, but the file has to be written back by hand.
  home_.Write(".tamso/credentials.json",
              R"({"api_key":"key-one","email":"a@example.com","auth_method":"api_key"})", 0600);
  EXPECT_EQ(server_->handleAuthStatus(base::Background()).OrgName, "Org of key-one");
  // Five checks were made, with key one, one, two, two and one again, and the factory was asked
  // only once for each key.
  EXPECT_EQ(fakes_.asked(), (std::vector<std::string>{"key-one", "key-two"}));
  EXPECT_EQ(server_->apiKey(), "key-one");
}

TEST_F(ServiceFamiliesTest, AKeyTheServiceRejectedOnAnyCallIsNoSignIn) {
  home_.Write(".tamso/credentials.json",
              R"({"api_key":"key-one","email":"a@example.com","auth_method":"api_key"})", 0600);
  Start("key-one");
  // This first check lets the server learn the identity, so that the later one has a good answer
  // it could wrongly reuse.
  AuthStatusOutput first = server_->handleAuthStatus(base::Background());
  EXPECT_TRUE(first.Authenticated);
  // A tool's call is refused with 401 within the seconds the identity stands:
  // the client reports it to the connection's standing.
  api::APIError unauthorized;
  unauthorized.StatusCode = 401;
  unauthorized.Message = "Unauthorized";
  // The API error is wrapped whole, so its status code travels with it and not just its text.
  fakes_.made(0)->tests.fail = base::Error::Of(unauthorized);
  json listed = CallOverTheWire("list_remote_tests", json::object());
  EXPECT_TRUE(listed.value("isError", false)) << listed.dump();
  // Set by hand, because the failing fake only returns the error. From here the rejected standing
  // must win over the identity learned before.
  fakes_.made(0)->standing().Reset(api::SignInState::kRejected);

  AuthStatusOutput after = server_->handleAuthStatus(base::Background());
  EXPECT_FALSE(after.Authenticated);
  EXPECT_EQ(after.SignIn, "rejected");
  // The key is TAMSO_API_KEY's: its value is what to change.
  EXPECT_EQ(after.Message,
            "The service rejected the key in TAMSO_API_KEY; set it to a valid API key, or unset it "
            "to use a stored sign-in");
  SetupStatusOutput setup = server_->handleSetupStatus(base::Background());
  EXPECT_FALSE(setup.Ready);
  EXPECT_EQ(setup.AuthState, "auth_rejected");
  // Stops the case here if there is no remediation, since the lines below dereference it.
  ASSERT_TRUE(setup.Remediation);
  EXPECT_EQ(setup.Remediation->ActionKind, "restart_session");
  // The key comes from the environment of the running session, so the advice names the variable,
  // asks for a restart and offers no command to run.
  EXPECT_EQ(setup.Remediation->EnvName, "TAMSO_API_KEY");
  EXPECT_TRUE(setup.Remediation->RestartRequired);
  EXPECT_EQ(setup.Remediation->Command, "");
}

// run_test and run_workflow start and follow their run on the connection's
// families: nothing reaches the configured address.
TEST_F(ServiceFamiliesTest, ARunStartsAndIsFollowedOnTheConnectionsRunsFamily) {
  fakes_.prepare = [](FakeConnection& c) {
    c.workflows.workflows = {{.id = "w-1", .name = "Smoke"}};
  };
  Start("key-one");
  // An id can be given in place of a name; it must reach ExecuteTest unchanged.
  const std::string test_id = "c1b2c3d4-0000-4000-8000-000000000001";
  json test = CallOverTheWire("run_test", {{"test_name", test_id}});
  EXPECT_FALSE(test.value("isError", false)) << test.dump();
  EXPECT_EQ(test["structuredContent"]["success"], true) << test.dump();
  EXPECT_EQ(test["structuredContent"]["task_id"], "task-key-one") << test.dump();
  EXPECT_EQ(test["structuredContent"]["status"], "completed") << test.dump();
  EXPECT_EQ(fakes_.made(0)->runs.Calls(),
            (std::vector<std::string>{"ExecuteTest " + test_id, "StreamRunEvents"}));

  // Here the name has to be resolved: "Smoke" becomes "w-1" through the workflows family before
  // the run starts.
  json workflow = CallOverTheWire("run_workflow", {{"workflow_name", "Smoke"}});
  EXPECT_EQ(workflow["structuredContent"]["success"], true) << workflow.dump();
  EXPECT_EQ(workflow["structuredContent"]["task_id"], "task-key-one") << workflow.dump();
  // The log still begins with the two entries of run_test. The report is asked for last and fails,
  // and the run counts as a success all the same.
  EXPECT_EQ(
      fakes_.made(0)->runs.Calls(),
      (std::vector<std::string>{"ExecuteTest " + test_id, "StreamRunEvents", "ExecuteWorkflow w-1",
                                "StreamRunEvents", "GetWorkflowUnifiedReport task-key-one"}));
  EXPECT_EQ(fakes_.asked(), std::vector<std::string>{"key-one"});
}

// A run whose call the agent cancels is cancelled on the connection it
// started on, though another key came into force while it ran.
class CancelledRunTest : public ServiceFamiliesTest {
 protected:
  // Starts the tool, waits until its run is being followed, brings "key-two" into force, then
  // cancels the call. The start and cancel arguments are the entries expected in the first
  // connection's log, before and after the stream's.
  void CancelAfterAKeyChange(const std::string& tool, const json& args, const std::string& start,
                             const std::string& cancel) {
    fakes_.prepare = [](FakeConnection& c) {
      c.workflows.workflows = {{.id = "w-1", .name = "Smoke"}};
      c.runs.hold_stream = true;
    };
    Start("key-one");
    // CallOverTheWire waits for the tool's answer, which a held run does not give, so the requests
    // are sent from here and the call is left open.
    protocol::testing::PipeClient client(server_->mcpServer());
    client.Request(1, "initialize",
                   R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                   R"("clientInfo":{"name":"families-test","version":"1"}})");
    ASSERT_TRUE(client.ReadMessage().contains("result"));
    client.Notify("notifications/initialized");
    client.Request(2, "tools/call", json{{"name", tool}, {"arguments", args}}.dump());
    std::shared_ptr<FakeConnection> first = fakes_.made(0);
    // Without this wait the key change or the cancel could overtake the start of the run, and
    // there would be nothing to cancel yet.
    ASSERT_TRUE(first->runs.stream_open.Wait(base::Background(), harness::WaitDeadline()))
        << "the run is not followed: " << ::testing::PrintToString(first->runs.Calls());

    {
      ScopedEnv signed_in_again({{"TAMSO_API_KEY", "key-two"}});
      (void)server_->handleSetupStatus(base::Background());
      ASSERT_EQ(server_->apiKey(), "key-two");
    }
    // The id must be that of the tools/call request above, as it tells the server which call to
    // stop.
    client.Notify("notifications/cancelled", R"({"requestId":2,"reason":"stopped"})");
    // A notification has no answer to wait for, so the log is polled until the cancel appears.
    ASSERT_TRUE(harness::WaitFor(
        [&] {
          auto calls = first->runs.Calls();
          return std::find(calls.begin(), calls.end(), cancel) != calls.end();
        },
        "the run's cancel"))
        << ::testing::PrintToString(first->runs.Calls());
    // The exact list also rules out a second cancel and a second start up to this point.
    EXPECT_EQ(first->runs.Calls(), (std::vector<std::string>{start, "StreamRunEvents", cancel}));
    ASSERT_NE(fakes_.made(1), nullptr);
    EXPECT_TRUE(fakes_.made(1)->runs.Calls().empty())
        << ::testing::PrintToString(fakes_.made(1)->runs.Calls());
  }
};

// The task to cancel is named after the key the run started with: "task-" and "key-one".
TEST_F(CancelledRunTest, RunTest) {
  CancelAfterAKeyChange("run_test", {{"test_name", "c1b2c3d4-0000-4000-8000-000000000001"}},
                        "ExecuteTest c1b2c3d4-0000-4000-8000-000000000001",
                        "CancelTest task-key-one");
}

// A workflow run has a cancel operation of its own, so CancelWorkflow is expected here and not
// CancelTest.
TEST_F(CancelledRunTest, RunWorkflow) {
  CancelAfterAKeyChange("run_workflow", {{"workflow_name", "Smoke"}}, "ExecuteWorkflow w-1",
                        "CancelWorkflow task-key-one");
}

}  // namespace
}  // namespace tamso::mcp::testing
