// How the commands that start something on the service end: each ended in
// every way a terminal, a CI runner or a pipeline ends it (SIGINT, SIGTERM,
// SIGHUP, its terminal closed, its output closed and then ctrl+c) while the
// service still holds the answer to the start and after the start, and by
// two ends that arrive together (the two hang-ups of a closed terminal whose
// shell is interactive, a terminate request and a hang-up, two interrupts).
// Each time the cancel or stop request for what that process started
// reaches the stand-in, the process ends by itself and no process is left.
// The idle MCP server, whose host went away without a word, is the last row.
// A second table ends each start in the wait between two of its attempts:
// no attempt goes out after the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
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
  kLocalBuildMetadata,  // the build done, its git questions hanging
  kIdleServer,
};
enum class Phase {
  kDuringTheStart,
  kAfterTheStart,
  kBetweenAttempts,  // the start answered 503, its next attempt not yet sent
};
enum class End {
  kSIGINT,
  kSIGTERM,
  kSIGHUP,
  kTerminalClosed,
  kOutputClosedThenCtrlC,
  kOutputClosed,
  kTwoHangUps,           // 0.3 ms apart, as the kernel's and the shell's
  kTerminateThenHangUp,  // back to back
  kTwoInterrupts,        // back to back
  kShellClosed,          // the terminal of an interactive shell that runs it
};

struct EndCase {
  Road road;
  Phase phase;
  End end;
};

std::string CaseName(const EndCase& c) {
  const char* roads[] = {"TestRun",      "WorkflowRun",        "ExploreRun",  "DeviceStart",
                         "HeadlessOpen", "ShellOpen",          "ShellCreate", "LiveStep",
                         "LocalBuild",   "LocalBuildMetadata", "IdleServer"};
  const char* phases[] = {"DuringTheStart", "AfterTheStart", "BetweenAttempts"};
  const char* ends[] = {"SIGINT",
                        "SIGTERM",
                        "SIGHUP",
                        "TerminalClosed",
                        "OutputClosedThenCtrlC",
                        "OutputClosed",
                        "TwoHangUps",
                        "TerminateThenHangUp",
                        "TwoInterrupts",
                        "InteractiveShellClosed"};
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

// A build command that makes its artifact at once.
constexpr char kQuickBuild[] = "mkdir -p out && echo apk > out/app.apk";

std::string buildConfig(const std::string& app_id, const char* command = kLongBuild) {
  return "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\nbuild:\n  framework: "
         "android\n  profiles:\n    beta:\n      android:\n        app_id: " +
         app_id + "\n        build_commands:\n          - \"" + command +
         "\"\n        output_path: out/app.apk\n";
}

// A git whose `status` hangs (it notes its pid in git-status.pid first) and
// that passes every other question to the real one.
std::string hangingGitStatus(const std::string& real_git) {
  return "#!/bin/sh\nif [ \"$1\" = status ]; then\n  echo $$ > git-status.tmp && mv git-status.tmp "
         "git-status.pid\n  exec sleep 300\nfi\nexec '" +
         real_git + "' \"$@\"\n";
}

std::string realGit() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/git";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "/usr/bin/git";
}

// A word for sh, between single quotes.
std::string shellWord(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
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

// The program on pipes, on a terminal for the end that closes it, or as a
// job of an interactive shell (`bash -i`, the session leader of its
// terminal) for the end that closes that terminal.
class Program {
 public:
  Program(const RunOptions& options, End end) {
    if (end == End::kShellClosed) {
      RunOptions o = options;
      o.args = {"--norc", "--noprofile", "-i"};
      o.pty = true;
      o.cols = 160;
      terminal_ = std::make_unique<PtySession>("bash", o);
      shell_ = true;
      std::string line = shellWord(TamsoBinary());
      for (const std::string& a : options.args)
        line += " " + shellWord(a);
      terminal_->Send(line + "\r");
    } else if (end == End::kTerminalClosed) {
      RunOptions o = options;
      o.pty = true;
      o.cols = 160;
      terminal_ = std::make_unique<PtySession>(TamsoBinary(), o);
    } else {
      pipes_ = std::make_unique<PipeSession>(TamsoBinary(), options);
    }
  }
  // The program's process (under the shell: its job, once started; 0 before).
  pid_t pid() {
    if (!shell_) return terminal_ ? terminal_->pid() : pipes_->pid();
    if (job_ == 0) job_ = shellJob();
    return job_;
  }
  bool exited() {
    if (!shell_) return terminal_ ? terminal_->exited() : pipes_->exited();
    const pid_t job = pid();
    if (job == 0) return false;
    std::optional<ProcStat> st = ProcessStat(job);
    return !st || st->state == 'Z';
  }
  // Whether Wait tells how the program ended (a shell's job is the shell's
  // to reap while the shell lives).
  bool statusKnown() const { return !shell_; }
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
      case End::kShellClosed:
        terminal_->Hangup();
        break;
      case End::kOutputClosedThenCtrlC:
        pipes_->CloseOutput();
        ::kill(pid(), SIGINT);
        break;
      case End::kOutputClosed:
        pipes_->CloseOutput();
        break;
      case End::kTwoHangUps: {
        const pid_t p = pid();
        ::kill(p, SIGHUP);
        // The gap of the shell's resend after the kernel's hang-up: the
        // scenario itself, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ::kill(p, SIGHUP);
        break;
      }
      case End::kTerminateThenHangUp:
        ::kill(pid(), SIGTERM);
        ::kill(pid(), SIGHUP);
        break;
      case End::kTwoInterrupts:
        ::kill(pid(), SIGINT);
        ::kill(pid(), SIGINT);
        break;
    }
  }
  RunResult Wait() {
    if (shell_) {
      RunResult r;
      r.timed_out = !WaitFor([&] { return exited(); }, "the shell's job to end");
      RunResult shell = terminal_->Wait(WaitDeadline());
      r.out = shell.out;
      r.screen = shell.screen;
      return r;
    }
    return terminal_ ? terminal_->Wait(WaitDeadline()) : pipes_->Wait(WaitDeadline());
  }

 private:
  // The shell's child that runs the program.
  pid_t shellJob() const {
    const std::string binary = std::filesystem::canonical(TamsoBinary()).string();
    for (const ProcStat& st : ProcessTable()) {
      if (st.ppid != terminal_->pid() || st.state == 'Z') continue;
      std::error_code ec;
      const auto exe =
          std::filesystem::read_symlink("/proc/" + std::to_string(st.pid) + "/exe", ec);
      if (!ec && exe == binary) return st.pid;
    }
    return 0;
  }

  std::unique_ptr<PtySession> terminal_;
  std::unique_ptr<PipeSession> pipes_;
  bool shell_ = false;
  pid_t job_ = 0;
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
    case Road::kLocalBuildMetadata:
      org_ = ServeSampleOrganisation(svc_);
      builds_ = std::make_unique<FakeBuilds>(svc_);
      app_ = builds_->AddApp("Shop", "android");
      extra_.env = {{"TAMSO_API_KEY", org_->api_key}};
      if (c.road == Road::kLocalBuild) {
        repo_.Write(".tamso/config.yaml", buildConfig(app_));
      } else {
        repo_.Write(".tamso/config.yaml", buildConfig(app_, kQuickBuild));
        repo_.Write("fake-git/git", hangingGitStatus(realGit()));
        std::filesystem::permissions(repo_.Path("fake-git/git"), std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        extra_.env["PATH"] = repo_.Path("fake-git") + ":" + (path ? path : "/usr/bin:/bin");
      }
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
  if (c.road == Road::kLocalBuildMetadata) {
    return WaitFor([&] { return repo_.Exists("git-status.pid") || p.exited(); },
                   "the build's git status");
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
    case Road::kLocalBuild:
    case Road::kLocalBuildMetadata: {
      std::ifstream in(repo_.Path(c.road == Road::kLocalBuild ? "group.pid" : "git-status.pid"));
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
  Program p(runOptions(args, extra_), c.end);
  ASSERT_TRUE(InPhase(c, p)) << p.Text() << svc_.Describe();
  ASSERT_FALSE(p.exited()) << p.Text() << svc_.Describe();
  p.Take(c.end);
  if (c.phase == Phase::kDuringTheStart) {
    // Where the command says that it took the end, the answer comes after.
    const std::string taken = TakenText(c.road);
    if (!taken.empty() && c.end != End::kTerminalClosed && c.end != End::kShellClosed &&
        c.end != End::kOutputClosedThenCtrlC) {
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
  } else if (p.statusKnown()) {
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

// An end in the wait between two attempts of a request, after the service
// answered the first with 503 (and would take the next): the command ends
// at once and no attempt goes out after the end. For a run or a device it
// is the start, so nothing is started; an exploration's launch and a live
// step's start are sent once, so theirs is the first poll of what they
// started, which is then cancelled.
class AttemptEnds : public CommandEnds {
 protected:
  // Whether the request whose attempts are counted comes after a start.
  static bool AfterAStart(Road road) {
    return road == Road::kExploreRun || road == Road::kLiveStep;
  }

  // The attempts of the request answered 503 first, before any stop request.
  size_t Attempts(Road road) const {
    switch (road) {
      case Road::kTestRun:
        return svc_.Count("POST", kExecuteTest);
      case Road::kWorkflowRun:
        return svc_.Count("POST", kExecuteWorkflow);
      case Road::kExploreRun: {
        uint64_t cancel = UINT64_MAX;
        for (const RecordedRequest& r : svc_.Requests("POST", FakeExplorations::kCancelRoute))
          cancel = std::min(cancel, r.seq);
        size_t fetches = 0;
        for (const RecordedRequest& r : svc_.Requests("GET", FakeExplorations::kReportRoute))
          fetches += r.seq < cancel ? 1 : 0;
        return fetches;
      }
      case Road::kDeviceStart:
        return svc_.Count("POST", FakeDevices::kStart);
      default: {
        // The polls of the step before its cancel; those after it belong
        // to the cancel.
        size_t polls = 0;
        for (const FakeWorker::Call& call : worker_.Calls()) {
          if (call.action == std::string("step_cancel/") + kStep) break;
          if (call.action == std::string("step_status/") + kStep) ++polls;
        }
        return polls;
      }
    }
  }
  void AnswerFirstAttemptBusy(Road road) {
    const Reply busy = Reply::Error(503, "busy");
    switch (road) {
      case Road::kTestRun:
        svc_.Script("POST", kExecuteTest, {busy});
        break;
      case Road::kWorkflowRun:
        svc_.Script("POST", kExecuteWorkflow, {busy});
        break;
      case Road::kExploreRun:
        svc_.Script("GET", FakeExplorations::kReportRoute, {busy});
        break;
      case Road::kDeviceStart:
        svc_.Script("POST", FakeDevices::kStart, {busy});
        break;
      default:
        worker_.Script(std::string("step_status/") + kStep, {Reply::Status(503)});
        break;
    }
  }
};

TEST_P(AttemptEnds, NoAttemptGoesOutAfterTheEnd) {
  const EndCase& c = GetParam();
  std::vector<std::string> args = Serve(c);
  AnswerFirstAttemptBusy(c.road);
  Program p(runOptions(args, extra_), c.end);
  ASSERT_TRUE(WaitFor([&] { return Attempts(c.road) > 0 || p.exited(); }, "the first attempt"))
      << p.Text() << svc_.Describe();
  ASSERT_FALSE(p.exited()) << p.Text() << svc_.Describe();
  p.Take(c.end);
  RunResult r = p.Wait();
  EXPECT_FALSE(r.timed_out) << r.Describe();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(Attempts(c.road), 1u) << r.Describe() << svc_.Describe();
  if (AfterAStart(c.road)) {
    EXPECT_TRUE(WaitFor([&] { return Stopped(c); }, "the stop of what was started"))
        << svc_.Describe();
  } else {
    // Nothing was started, so nothing is cancelled.
    EXPECT_EQ(svc_.Count("POST", kCancelTest) + svc_.Count("POST", kCancelWorkflow) +
                  svc_.Count("POST", FakeDevices::kCancel),
              0u)
        << svc_.Describe();
  }
  EXPECT_TRUE(WaitForNoLiveChild());
}

std::vector<EndCase> EveryEndBetweenAttempts() {
  std::vector<EndCase> all;
  for (Road road : {Road::kTestRun, Road::kWorkflowRun, Road::kDeviceStart, Road::kExploreRun,
                    Road::kLiveStep}) {
    for (End end : {End::kSIGINT, End::kSIGTERM, End::kSIGHUP})
      all.push_back({road, Phase::kBetweenAttempts, end});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(, AttemptEnds, ::testing::ValuesIn(EveryEndBetweenAttempts()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return CaseName(info.param);
                         });

// A start that the service answers only after the grace that follows an
// end: the command does not wait longer, and says that what it started may
// be running, with where to look, instead of calling it cancelled (exit 1).
class UnansweredStart : public CommandEnds {};

TEST_P(UnansweredStart, SaysTheRunMayHaveStarted) {
  const EndCase& c = GetParam();
  std::vector<std::string> args = Serve(c);
  Program p(runOptions(args, extra_), c.end);
  ASSERT_TRUE(InPhase(c, p)) << p.Text() << svc_.Describe();
  p.Take(c.end);
  // Held past the grace of 15 s: the command ends first.
  RunResult r = p.Wait();
  held_.Release();
  EXPECT_FALSE(r.timed_out) << r.Describe();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  std::string said;
  switch (c.road) {
    case Road::kTestRun:
      said =
          "The service did not answer the test start within 15s of its cancellation; the "
          "test may have started (see 'tamso test history " +
          org_->login_test_id + "')";
      break;
    case Road::kWorkflowRun:
      said =
          "The service did not answer the workflow start within 15s of its cancellation; the "
          "workflow may have started (see 'tamso workflow history " +
          org_->workflow_id + "')";
      break;
    default:
      said =
          "The service did not answer the exploration start within 15s of its cancellation; "
          "the exploration may have started (it ends by itself within its --max-duration of "
          "30m0s)";
      break;
  }
  EXPECT_THAT(r.err, ::testing::HasSubstr(said)) << r.Describe();
  EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("cancelled by user"))) << r.Describe();
  EXPECT_TRUE(WaitForNoLiveChild());
}

INSTANTIATE_TEST_SUITE_P(
    , UnansweredStart,
    ::testing::Values(EndCase{Road::kTestRun, Phase::kDuringTheStart, End::kSIGINT},
                      EndCase{Road::kWorkflowRun, Phase::kDuringTheStart, End::kSIGTERM},
                      EndCase{Road::kExploreRun, Phase::kDuringTheStart, End::kSIGHUP}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return CaseName(info.param); });

// A start the service carries out after the end, whose answer is then lost:
// the run may have started, so the command says so, with where to look,
// instead of calling it cancelled (exit 1); nothing is sent again.
class LostStartAfterTheEnd : public CommandEnds {};

TEST_P(LostStartAfterTheEnd, SaysTheRunMayHaveStarted) {
  const EndCase& c = GetParam();
  std::vector<std::string> args = Serve(c);
  const bool test = c.road == Road::kTestRun;
  const char* route = test ? kExecuteTest : kExecuteWorkflow;
  svc_.Script("POST", route, {Reply::DropAfterActing()});
  Program p(runOptions(args, extra_), c.end);
  ASSERT_TRUE(InPhase(c, p)) << p.Text() << svc_.Describe();
  p.Take(c.end);
  // The end is taken before the service carries the start out.
  ASSERT_TRUE(
      WaitFor([&] { return p.Text().find("Cancelling") != std::string::npos; }, "the end taken"))
      << p.Text();
  held_.Release();
  RunResult r = p.Wait();
  EXPECT_FALSE(r.timed_out) << r.Describe();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  const std::string said =
      test ? "The answer to the test start was lost; the test may have started (see 'tamso "
             "test history " +
                 org_->login_test_id + "')"
           : "The answer to the workflow start was lost; the workflow may have started (see "
             "'tamso workflow history " +
                 org_->workflow_id + "')";
  EXPECT_THAT(r.err, ::testing::HasSubstr(said)) << r.Describe();
  EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("cancelled by user"))) << r.Describe();
  EXPECT_EQ(svc_.Count("POST", route), 1u) << svc_.Describe();
  EXPECT_TRUE(WaitForNoLiveChild());
}

INSTANTIATE_TEST_SUITE_P(
    , LostStartAfterTheEnd,
    ::testing::Values(EndCase{Road::kTestRun, Phase::kDuringTheStart, End::kSIGINT},
                      EndCase{Road::kWorkflowRun, Phase::kDuringTheStart, End::kSIGHUP}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return CaseName(info.param); });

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

// Whether a run's start is still unanswered in the phase: two interrupts
// then ask to exit at once, and there is no cancel request yet to wait for
// (the start's answer names what to cancel).
bool startUnanswered(Road road, Phase phase) {
  return phase == Phase::kDuringTheStart &&
         (road == Road::kTestRun || road == Road::kWorkflowRun || road == Road::kLiveStep);
}

std::vector<EndCase> EveryEnd() {
  std::vector<EndCase> all;
  for (Road road : {Road::kTestRun, Road::kWorkflowRun, Road::kExploreRun, Road::kDeviceStart,
                    Road::kHeadlessOpen, Road::kShellOpen, Road::kShellCreate, Road::kLiveStep,
                    Road::kLocalBuild, Road::kLocalBuildMetadata}) {
    for (Phase phase : {Phase::kDuringTheStart, Phase::kAfterTheStart}) {
      // A local build starts its command at once: it has no answer to wait for.
      const bool build = road == Road::kLocalBuild || road == Road::kLocalBuildMetadata;
      if (build && phase == Phase::kAfterTheStart) continue;
      for (End end : {End::kSIGINT, End::kSIGTERM, End::kSIGHUP, End::kTerminalClosed,
                      End::kOutputClosedThenCtrlC}) {
        all.push_back({road, phase, end});
      }
      // Two ends together, for every shape of handler: the run wait, the
      // exploration's monitor, the device start, the live steps and the
      // local build's interruptible work.
      const bool shell =
          road == Road::kHeadlessOpen || road == Road::kShellOpen || road == Road::kShellCreate;
      if (shell) continue;
      for (End end :
           {End::kTwoHangUps, End::kTerminateThenHangUp, End::kTwoInterrupts, End::kShellClosed}) {
        if (end == End::kTwoInterrupts && startUnanswered(road, phase)) continue;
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
