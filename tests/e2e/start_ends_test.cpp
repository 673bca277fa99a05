// How the other front ends that start devices end while the service still
// holds its answer to the start: the hub's start-device overlay on a real
// terminal (quit with q or ctrl+c, or its pane closed) and the interactive
// authoring shell (`test open --interactive`, its command loop on a terminal
// and its headless wait) ended by a signal or its closed input. Each time the
// device the late answer names is cancelled and no process is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/fake_devices.h"
#include "support/fake_interactive_worker.h"
#include "support/fake_tests.h"
#include "support/fake_variables.h"
#include "support/process_table.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

constexpr char kStartEndsProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
// The run of the stand-in's first start.
constexpr char kFirstRun[] = "00000000-0000-4000-8000-000000000001";

enum class StartRoad { kHub, kShell, kHeadless };
enum class StartEnd { kQ, kCtrlC, kPaneClosed, kSIGINT, kSIGTERM, kInputClosed };

struct StartEndCase {
  StartRoad road;
  StartEnd end;
};

std::string StartEndName(const StartEndCase& c) {
  const char* roads[] = {"Hub", "Shell", "Headless"};
  const char* ends[] = {"Q", "CtrlC", "PaneClosed", "SIGINT", "SIGTERM", "InputClosed"};
  return std::string(roads[static_cast<int>(c.road)]) + "_" + ends[static_cast<int>(c.end)];
}

void PrintTo(const StartEndCase& c, std::ostream* os) {
  *os << StartEndName(c);
}

class StartEnds : public TamsoTest, public ::testing::WithParamInterface<StartEndCase> {
 protected:
  StartEnds() {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  ~StartEnds() override {
    held_.Release();
    // What a failed case left would be taken for the next case's.
    for (pid_t pid : LiveChildren())
      ::kill(pid, SIGKILL);
  }

  // Whether the first start's run was cancelled.
  bool runCancelled() const {
    for (const RecordedRequest& r : svc_.Requests("POST", FakeDevices::kCancel))
      if (r.Param("run") == kFirstRun) return true;
    return false;
  }
  ::testing::AssertionResult waitForCancel() const {
    return WaitFor([&] { return runCancelled(); }, "the cancel of the late answer's run");
  }

  void RunHub(StartEnd end);
  void RunShell(StartRoad road, StartEnd end);

  HeldAnswers held_;
  bool have_tmux_ = false;
};

void StartEnds::RunHub(StartEnd end) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  FakeVariables variables(svc_, org);
  FakeDevices devices(svc_, "org-1");
  devices.Gate(FakeDevices::kStart, held_.Gate());
  TempWorktree project(kStartEndsProject);
  // A closed pane takes the hub's terminal with it: what the hub then says
  // is read from a file.
  const bool closed = end == StartEnd::kPaneClosed;
  auto hub = std::make_unique<TmuxHub>(
      svc_, std::map<std::string, std::string>{{"TAMSO_API_KEY", org.api_key}}, project.root(),
      std::vector<std::string>{}, "", closed);
  ASSERT_TRUE(hub->started());
  ASSERT_TRUE(hub->WaitForPane("QUICK ACTIONS"));
  const pid_t pid = hub->Pid();
  hub->Keys("5");
  ASSERT_TRUE(hub->WaitForPane("No active device sessions"));
  hub->Keys("n");
  ASSERT_TRUE(hub->WaitForPane("Select platform:"));
  hub->Keys("1");
  ASSERT_TRUE(hub->WaitForPane("No app"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Select device:"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Attach launch vars:"));
  hub->Keys("Enter");
  ASSERT_TRUE(held_.WaitForArrived(1)) << hub->Pane();
  ASSERT_TRUE(hub->WaitForPane("Starting device"));
  switch (end) {
    case StartEnd::kQ:
      hub->Keys("q");
      break;
    case StartEnd::kCtrlC:
      hub->Keys("C-c");
      break;
    default:
      hub->Tmux("kill-pane -t 0");
      break;
  }
  // The hub has left its screen and says that it cancels the start before
  // the answer comes.
  constexpr char kCancelling[] = "Cancelling device provisioning...";
  ASSERT_TRUE(WaitFor(
      [&] {
        if (closed) return hub->Stderr().find(kCancelling) != std::string::npos;
        std::string pane = hub->Pane();
        return pane.find("Starting device") == std::string::npos &&
               pane.find(kCancelling) != std::string::npos;
      },
      "the hub to leave its screen saying that it cancels"))
      << (closed ? hub->Stderr() : hub->Pane());
  held_.Release();
  EXPECT_TRUE(waitForCancel()) << svc_.Describe();
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const ProcStat& p : ProcessTable())
          if (p.pid == pid && p.state != 'Z') return false;
        return true;
      },
      "the hub to end"));
  if (!closed) {
    std::optional<int> code = hub->WaitForExit();
    EXPECT_EQ(code, 0) << hub->Pane();
  }
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 1u);
  hub.reset();
  EXPECT_TRUE(WaitForNoLiveChild());
}

void StartEnds::RunShell(StartRoad road, StartEnd end) {
  FakeTestLibrary lib(svc_);
  FakeDevices devices(svc_);
  FakeInteractiveWorker worker;
  TempWorktree wt(kStartEndsProject);
  devices.SetWorkerURL(kFirstRun, worker.url());
  devices.Gate(FakeDevices::kStart, held_.Gate());
  lib.AddTest({{"name", "Login Flow"}, {"platform", "ios"}, {"tasks", json::array()}});
  std::vector<std::string> args = {"test", "open", "Login Flow", "--interactive"};
  if (road == StartRoad::kHeadless) args.push_back("--no-open");
  RunOptions o = runOptions(args, {.env = {{"TAMSO_API_KEY", "k"}}, .cwd = wt.root()});
  o.pty = true;
  o.cols = 120;
  PtySession term(TamsoBinary(), o);
  ASSERT_TRUE(held_.WaitForArrived(1)) << term.Screen();
  ASSERT_TRUE(term.WaitForText("Starting device...")) << term.Screen();
  switch (end) {
    case StartEnd::kSIGINT:
      ASSERT_EQ(::kill(term.pid(), SIGINT), 0);
      break;
    case StartEnd::kSIGTERM:
      ASSERT_EQ(::kill(term.pid(), SIGTERM), 0);
      break;
    default:
      term.Send("\x04");  // end of input on the terminal
      break;
  }
  // The command loop says it saw the signal before the answer comes.
  if (road == StartRoad::kShell && end != StartEnd::kInputClosed) {
    ASSERT_TRUE(term.WaitForText("shutting down...")) << term.Screen();
  }
  held_.Release();
  RunResult r = term.Wait(WaitDeadline());
  EXPECT_FALSE(r.timed_out) << r.Describe();
  EXPECT_TRUE(waitForCancel()) << r.Describe() << svc_.Describe();
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 1u);
  EXPECT_THAT(r.out, HasSubstr("Starting device..."));
  EXPECT_TRUE(WaitForNoLiveChild());
}

TEST_P(StartEnds, TheDeviceTheLateAnswerNamesIsCancelledAndNoProcessIsLeft) {
  const StartEndCase& c = GetParam();
  if (c.road == StartRoad::kHub) {
    RunHub(c.end);
  } else {
    RunShell(c.road, c.end);
  }
}

std::vector<StartEndCase> EveryStartEnd() {
  std::vector<StartEndCase> all;
  for (StartEnd end : {StartEnd::kQ, StartEnd::kCtrlC, StartEnd::kPaneClosed})
    all.push_back({StartRoad::kHub, end});
  for (StartEnd end : {StartEnd::kSIGINT, StartEnd::kSIGTERM, StartEnd::kInputClosed})
    all.push_back({StartRoad::kShell, end});
  // The headless wait reads no input: only a signal ends it.
  for (StartEnd end : {StartEnd::kSIGINT, StartEnd::kSIGTERM})
    all.push_back({StartRoad::kHeadless, end});
  return all;
}

INSTANTIATE_TEST_SUITE_P(, StartEnds, ::testing::ValuesIn(EveryStartEnd()),
                         [](const ::testing::TestParamInfo<StartEndCase>& info) {
                           return StartEndName(info.param);
                         });

}  // namespace
}  // namespace tamso::harness
