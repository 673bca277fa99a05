// How the commands that start something on the service end: each ended in
// every way a terminal, a CI runner or a pipeline ends it (SIGINT, SIGTERM,
// SIGHUP, its terminal closed, its output closed and then ctrl+c) while the
// service still holds the answer to the start and after the start. Each time
// the cancel or stop request for what that process started reaches the
// stand-in, the process ends by itself and no process is left. The idle MCP
// server, whose host went away without a word, is the last row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/mcp_device_fixture.h"
#include "support/fake_builds.h"
#include "support/fake_explorations.h"
#include "support/fake_interactive_worker.h"
#include "support/fake_launch_vars.h"
#include "support/fake_tests.h"
#include "support/process_table.h"
#include "support/sample_org.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace command_ends {
namespace {

using json = nlohmann::json;

enum class Road {
  kTestRun,
  kWorkflowRun,
  kExploreRun,
  kDeviceStart,
  kHeadlessOpen,
  kShellOpen,
  kShellCreate,
  kLiveStep,
  kLocalBuild,
  kIdleServer,
};
enum class Phase { kDuringTheStart, kAfterTheStart };
enum class End {
  kSIGINT,
  kSIGTERM,
  kSIGHUP,
  kTerminalClosed,
  kOutputClosedThenCtrlC,
  kOutputClosed
};

struct EndCase {
  Road road;
  Phase phase;
  End end;
};

std::string CaseName(const EndCase& c) {
  const char* roads[] = {"TestRun",   "WorkflowRun", "ExploreRun", "DeviceStart", "HeadlessOpen",
                         "ShellOpen", "ShellCreate", "LiveStep",   "LocalBuild",  "IdleServer"};
  const char* phases[] = {"DuringTheStart", "AfterTheStart"};
  const char* ends[] = {
      "SIGINT", "SIGTERM", "SIGHUP", "TerminalClosed", "OutputClosedThenCtrlC", "OutputClosed"};
  return std::string(roads[static_cast<int>(c.road)]) + "_" + ends[static_cast<int>(c.end)] + "_" +
         phases[static_cast<int>(c.phase)];
}

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << CaseName(c);
}

constexpr char kExecuteTest[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kExecuteWorkflow[] = "/api/v1/workflow-executions";
constexpr char kCancelTest[] = "/api/v1/execution/tests/status/cancel/{id}";
constexpr char kCancelWorkflow[] = "/api/v1/workflows/status/cancel/{id}";
constexpr char kTaskID[] = "7a000000-0000-4000-8000-000000000001";
constexpr char kWorkflowTaskID[] = "7b000000-0000-4000-8000-000000000001";
constexpr char kExploreKey[] = "explore-key";
constexpr char kAppID[] = "a0000000-0000-4000-8000-000000000001";
constexpr char kStep[] = "st-1";

// A build command that leaves a long-lived child in its process group and
// notes the group once both run.
constexpr char kLongBuild[] = "sleep 300 & echo $$ > group.tmp && mv group.tmp group.pid; wait";

std::string buildConfig(const std::string& app_id) {
  return "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\nbuild:\n  framework: "
         "android\n  profiles:\n    beta:\n      android:\n        app_id: " +
         app_id + "\n        build_commands:\n          - \"" + kLongBuild +
         "\"\n        output_path: out/app.apk\n";
}

// Answers held until released; the state outlives the fixture, for the
// service's threads that still hold it.
class Held {
 public:
  ~Held() { Release(); }
  std::function<void()> Gate() const {
    return [state = state_] {
      std::unique_lock lock(state->mu);
      ++state->arrived;
      state->cv.notify_all();
      state->cv.wait_for(lock, WaitDeadline(), [&] { return state->released; });
    };
  }
  void Release() {
    std::lock_guard lock(state_->mu);
    state_->released = true;
    state_->cv.notify_all();
  }
  ::testing::AssertionResult WaitForArrived() const {
    return WaitFor(
        [&] {
          std::lock_guard lock(state_->mu);
          return state_->arrived > 0;
        },
        "the start request held by the service");
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The program on pipes, or on a terminal for the end that closes it.
class Program {
 public:
  Program(const RunOptions& options, bool on_terminal) {
    if (on_terminal) {
      RunOptions o = options;
      o.pty = true;
      o.cols = 160;
      terminal_ = std::make_unique<PtySession>(TamsoBinary(), o);
    } else {
      pipes_ = std::make_unique<PipeSession>(TamsoBinary(), options);
    }
  }
  pid_t pid() const { return terminal_ ? terminal_->pid() : pipes_->pid(); }
  bool exited() { return terminal_ ? terminal_->exited() : pipes_->exited(); }
  std::string Text() const {
    return terminal_ ? terminal_->Output() : pipes_->Out() + pipes_->Err();
  }
  void Take(End end) {
    switch (end) {
      case End::kSIGINT:
        ::kill(pid(), SIGINT);
        break;
      case End::kSIGTERM:
        ::kill(pid(), SIGTERM);
        break;
      case End::kSIGHUP:
        ::kill(pid(), SIGHUP);
        break;
      case End::kTerminalClosed:
        terminal_->Hangup();
        break;
      case End::kOutputClosedThenCtrlC:
        pipes_->CloseOutput();
        ::kill(pid(), SIGINT);
        break;
      case End::kOutputClosed:
        pipes_->CloseOutput();
        break;
    }
  }
  RunResult Wait() {
    return terminal_ ? terminal_->Wait(WaitDeadline()) : pipes_->Wait(WaitDeadline());
  }

 private:
  std::unique_ptr<PtySession> terminal_;
  std::unique_ptr<PipeSession> pipes_;
};

// What a command says on an end while its start is unanswered; empty where
// it says nothing until the answer.
std::string TakenText(Road road) {
  switch (road) {
    case Road::kTestRun:
      return "Cancelling test...";
    case Road::kWorkflowRun:
      return "Cancelling workflow...";
    case Road::kDeviceStart:
      return "Cancelling device provisioning...";
    case Road::kShellOpen:
    case Road::kShellCreate:
      return "shutting down...";
    case Road::kLiveStep:
      return "Cancelling instruction...";
    default:
      return "";
  }
}

class CommandEnds : public MCPDeviceTools, public ::testing::WithParamInterface<EndCase> {
 protected:
  ~CommandEnds() override {
    held_.Release();
    // What a failed case left would be taken for the next case's.
    for (pid_t pid : LiveChildren())
      ::kill(pid, SIGKILL);
  }

  // The stand-in's side of the road, and the command line that takes it.
  std::vector<std::string> Serve(const EndCase& c);
  // The start has been asked for (and is held), or has been answered and
  // the command goes on with what it started.
  ::testing::AssertionResult InPhase(const EndCase& c, Program& p);
  // Whether the cancel or stop request of what the process started came.
  bool Stopped(const EndCase& c) const;

  void RunCommand(const EndCase& c);
  void RunIdleServer(const EndCase& c);

  bool hasRequest(const char* method, const char* route, const char* param,
                  const std::string& value) const {
    for (const RecordedRequest& r : svc_.Requests(method, route))
      if (r.Param(param) == value) return true;
    return false;
  }

  Held held_;
  std::optional<SampleOrganisation> org_;
  std::unique_ptr<FakeBuilds> builds_;
  std::unique_ptr<FakeLaunchVars> vars_;
  std::unique_ptr<FakeExplorations> explorations_;
  std::unique_ptr<FakeTestLibrary> library_;
  std::unique_ptr<FakeInteractiveWorker> shell_worker_;
  std::string app_;
  RunOptions extra_;
};

std::vector<std::string> CommandEnds::Serve(const EndCase& c) {
  const bool held = c.phase == Phase::kDuringTheStart;
  switch (c.road) {
    case Road::kTestRun:
    case Road::kWorkflowRun: {
      org_ = ServeSampleOrganisation(svc_);
      extra_.env = {{"TAMSO_API_KEY", org_->api_key}};
      const bool test = c.road == Road::kTestRun;
      std::function<void()> gate = held ? held_.Gate() : std::function<void()>();
      svc_.On("POST", test ? kExecuteTest : kExecuteWorkflow, [gate, test](const RecordedRequest&) {
        if (gate) gate();
        return Reply::Json({{"task_id", test ? kTaskID : kWorkflowTaskID}, {"status", "queued"}});
      });
      svc_.On("POST", test ? kCancelTest : kCancelWorkflow,
              Reply::Json({{"message", "Cancelled"}, {"success", true}}));
      // The run goes on until it is cancelled.
      if (test) {
        svc_.Events().Push("test_updated", {{"test",
                                             {{"id", kTaskID},
                                              {"task_id", kTaskID},
                                              {"status", "running"},
                                              {"progress", 40},
                                              {"test_name", "Login"}}}});
        return {"test", "run", org_->login_test_id, "--no-open"};
      }
      svc_.Events().Push(
          "workflow_updated",
          {{"workflow",
            {{"task", {{"id", kWorkflowTaskID}, {"status", "running"}, {"total_tests", 1}}}}}});
      return {"workflow", "run", "Smoke", "--no-open"};
    }
    case Road::kExploreRun:
      builds_ = std::make_unique<FakeBuilds>(svc_);
      vars_ = std::make_unique<FakeLaunchVars>(svc_);
      explorations_ = std::make_unique<FakeExplorations>(svc_, kExploreKey);
      builds_->AddApp("Shop", "android");
      explorations_->SetNextReports(
          {{{"execution_status", "running"}, {"completed_children", 1}, {"total_children", 3}}});
      if (held) explorations_->GateLaunch(held_.Gate());
      extra_.env = {{"TAMSO_API_KEY", kExploreKey}};
      return {"explore", "run", "Shop"};
    case Road::kDeviceStart:
      if (held) {
        devices_.Gate(FakeDevices::kStart, held_.Gate());
      } else {
        devices_.SetWorkerURL(RunID(1), "");  // started, but its worker never gets ready
      }
      return {"device", "start", "--open=false", "--platform", "android"};
    case Road::kHeadlessOpen:
    case Road::kShellOpen:
    case Road::kShellCreate:
      library_ = std::make_unique<FakeTestLibrary>(svc_);
      shell_worker_ = std::make_unique<FakeInteractiveWorker>();
      devices_.SetWorkerURL(RunID(1), shell_worker_->url());
      library_->AddApp(kAppID, "Shop", "iOS");
      library_->AddTest({{"name", "Login Flow"}, {"platform", "ios"}, {"tasks", json::array()}});
      if (held) devices_.Gate(FakeDevices::kStart, held_.Gate());
      if (c.road == Road::kShellCreate) {
        return {"test",       "create", "Checkout", "--interactive",
                "--platform", "ios",    "--app",    kAppID};
      }
      if (c.road == Road::kHeadlessOpen) {
        return {"test", "open", "Login Flow", "--interactive", "--no-open"};
      }
      return {"test", "open", "Login Flow", "--interactive"};
    case Road::kLiveStep:
      Start(1);
      // The step runs until it is cancelled.
      worker_.SetStep(kStep, -1, json::object());
      if (held) {
        worker_.Handle("execute_step", [gate = held_.Gate()](const RecordedRequest&) {
          gate();
          return Reply::Json({{"step_id", kStep}, {"status", "accepted"}});
        });
      }
      return {"device", "instruction", "wait", "for", "the", "feed"};
    case Road::kLocalBuild:
      org_ = ServeSampleOrganisation(svc_);
      builds_ = std::make_unique<FakeBuilds>(svc_);
      app_ = builds_->AddApp("Shop", "android");
      extra_.env = {{"TAMSO_API_KEY", org_->api_key}};
      repo_.Write(".tamso/config.yaml", buildConfig(app_));
      return {"build", "--local"};
    case Road::kIdleServer:
      return {};
  }
  return {};
}

::testing::AssertionResult CommandEnds::InPhase(const EndCase& c, Program& p) {
  if (c.road == Road::kLocalBuild) {
    return WaitFor([&] { return repo_.Exists("group.pid") || p.exited(); }, "the build command");
  }
  if (c.phase == Phase::kDuringTheStart) return held_.WaitForArrived();
  auto shows = [&](const std::string& text) {
    return WaitFor([&] { return p.Text().find(text) != std::string::npos || p.exited(); },
                   "\"" + text + "\"");
  };
  switch (c.road) {
    case Road::kTestRun:
      return shows(kTaskID);  // in the report link, once the run's status came
    case Road::kWorkflowRun:
      return shows(kWorkflowTaskID);
    case Road::kExploreRun:
      return shows("explorers 1/3 complete");
    case Road::kDeviceStart:
      return WaitFor([&] { return svc_.Count("GET", FakeDevices::kWorker) > 0 || p.exited(); },
                     "the wait for the device's worker");
    case Road::kHeadlessOpen:
      return shows("Press Ctrl+C to stop the session...");
    case Road::kShellOpen:
    case Road::kShellCreate:
      return shows("tamso>");
    case Road::kLiveStep:
      return WaitFor(
          [&] { return worker_.Count(std::string("step_status/") + kStep) > 0 || p.exited(); },
          "a poll of the step");
    default:
      return ::testing::AssertionSuccess();
  }
}

bool CommandEnds::Stopped(const EndCase& c) const {
  switch (c.road) {
    case Road::kTestRun:
      return hasRequest("POST", kCancelTest, "id", kTaskID);
    case Road::kWorkflowRun:
      return hasRequest("POST", kCancelWorkflow, "id", kWorkflowTaskID);
    case Road::kExploreRun: {
      std::vector<std::string> runs = explorations_->Runs();
      return !runs.empty() && explorations_->Cancelled(runs[0]);
    }
    case Road::kLiveStep:
      return worker_.Count(std::string("step_cancel/") + kStep) > 0;
    case Road::kLocalBuild: {
      std::ifstream in(repo_.Path("group.pid"));
      pid_t group = 0;
      in >> group;
      return group > 1 && LiveGroupMembers(group).empty();
    }
    default:  // a device, by its run or its session
      return hasRequest("POST", FakeDevices::kCancel, "run", RunID(1)) ||
             hasRequest("POST", FakeDevices::kSessionStop, "id", SessionID(1));
  }
}

void CommandEnds::RunCommand(const EndCase& c) {
  std::vector<std::string> args = Serve(c);
  Program p(runOptions(args, extra_), c.end == End::kTerminalClosed);
  ASSERT_TRUE(InPhase(c, p)) << p.Text() << svc_.Describe();
  ASSERT_FALSE(p.exited()) << p.Text() << svc_.Describe();
  p.Take(c.end);
  if (c.phase == Phase::kDuringTheStart) {
    // Where the command says that it took the end, the answer comes after.
    const std::string taken = TakenText(c.road);
    if (!taken.empty() && c.end != End::kTerminalClosed && c.end != End::kOutputClosedThenCtrlC) {
      EXPECT_TRUE(WaitFor([&] { return p.Text().find(taken) != std::string::npos || p.exited(); },
                          "\"" + taken + "\""))
          << p.Text();
    }
    held_.Release();
  }
  RunResult r = p.Wait();
  EXPECT_FALSE(r.timed_out) << r.Describe();
  EXPECT_TRUE(WaitFor([&] { return Stopped(c); }, "the stop of what the command started"))
      << r.Describe() << svc_.Describe();
  // By itself; a command whose output was closed ends as a broken pipe does.
  if (c.end == End::kOutputClosedThenCtrlC) {
    EXPECT_TRUE(r.signal == 0 || r.signal == SIGPIPE) << r.Describe();
  } else {
    EXPECT_EQ(r.signal, 0) << r.Describe();
  }
  EXPECT_TRUE(WaitForNoLiveChild());
}

void CommandEnds::RunIdleServer(const EndCase&) {
  OfferSession(1, "android");
  json out = Host({{{"name", "start_device_session"},
                    {"arguments", {{"platform", "android"}, {"no_open", true}}}}},
                  "output-idle");
  ASSERT_EQ(out.value("results", json::array()).size(), 1u) << out.dump();
  EXPECT_EQ(out["exit"]["signal"], nullptr) << out.dump();
  EXPECT_TRUE(hasRequest("POST", FakeDevices::kCancel, "run", RunID(1)) ||
              hasRequest("POST", FakeDevices::kSessionStop, "id", SessionID(1)))
      << svc_.Describe();
  EXPECT_TRUE(WaitForNoLiveChild());
}

TEST_P(CommandEnds, WhatTheCommandStartedIsStoppedAndNoProcessIsLeft) {
  const EndCase& c = GetParam();
  if (c.road == Road::kIdleServer) {
    RunIdleServer(c);
  } else {
    RunCommand(c);
  }
}

// Started with hang-ups ignored, as nohup starts it: a closed terminal is no
// end, and the run goes on to its own end.
class HangUpIgnoredFromTheStart : public TamsoTest {};

TEST_F(HangUpIgnoredFromTheStart, TheRunGoesOn) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  svc_.On("POST", kExecuteTest, Reply::Json({{"task_id", kTaskID}, {"status", "queued"}}));
  svc_.On("POST", kCancelTest, Reply::Json({{"message", "Cancelled"}, {"success", true}}));
  auto item = [](const std::string& status, int progress) {
    return json{{"test",
                 {{"id", kTaskID},
                  {"task_id", kTaskID},
                  {"status", status},
                  {"progress", progress},
                  {"test_name", "Login"}}}};
  };
  EventStream& events = svc_.Events();
  events.Push("test_updated", item("running", 40));
  PipeSession run("bash", runOptions({"-c", "trap '' HUP; exec \"$0\" test run \"$1\" --no-open",
                                      TamsoBinary(), org.login_test_id},
                                     {.env = {{"TAMSO_API_KEY", org.api_key}}}));
  ASSERT_TRUE(WaitFor([&] { return run.Err().find(kTaskID) != std::string::npos || run.exited(); },
                      "the run's status"))
      << run.Err();
  ASSERT_EQ(::kill(run.pid(), SIGHUP), 0);
  events.Push("test_completed", item("completed", 100));
  RunResult r = run.Wait(WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, ::testing::HasSubstr("Test completed successfully!"));
  EXPECT_EQ(svc_.Count("POST", kCancelTest), 0u) << svc_.Describe();
}

std::vector<EndCase> EveryEnd() {
  std::vector<EndCase> all;
  for (Road road : {Road::kTestRun, Road::kWorkflowRun, Road::kExploreRun, Road::kDeviceStart,
                    Road::kHeadlessOpen, Road::kShellOpen, Road::kShellCreate, Road::kLiveStep,
                    Road::kLocalBuild}) {
    for (Phase phase : {Phase::kDuringTheStart, Phase::kAfterTheStart}) {
      // A local build starts its command at once: it has no answer to wait for.
      if (road == Road::kLocalBuild && phase == Phase::kAfterTheStart) continue;
      for (End end : {End::kSIGINT, End::kSIGTERM, End::kSIGHUP, End::kTerminalClosed,
                      End::kOutputClosedThenCtrlC}) {
        all.push_back({road, phase, end});
      }
    }
  }
  // Its host gone without a word, with nothing to write.
  all.push_back({Road::kIdleServer, Phase::kAfterTheStart, End::kOutputClosed});
  return all;
}

INSTANTIATE_TEST_SUITE_P(, CommandEnds, ::testing::ValuesIn(EveryEnd()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return CaseName(info.param);
                         });

}  // namespace
}  // namespace command_ends
}  // namespace tamso::harness
