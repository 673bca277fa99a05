// How the front ends that start devices end: the MCP server (under the real
// MCP SDK client) and the hot-reload dev loop (on pipes), each ended in every
// way a host, a terminal or a pipeline ends it (standard input closed,
// SIGTERM, SIGINT, SIGHUP, its output closed) in every phase of the device it
// starts (the start still unanswered, its bring-up, serving, a live step on
// it). Each time the process ends by itself, sends a stop request for the
// device it started, and leaves no process behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mcp_device_fixture.h"
#include "support/fake_builds.h"
#include "support/fake_npx.h"
#include "support/fake_relay.h"
#include "support/free_port.h"
#include "support/process_table.h"
#include "support/relay_public_door.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class FrontEnd { kMCP, kDevLoop };
enum class Phase { kStart, kBringUp, kServing, kLiveStep };
enum class End { kInputClosed, kSIGTERM, kSIGINT, kSIGHUP, kOutputClosed };

struct EndCase {
  FrontEnd front;
  Phase phase;
  End end;
};

std::string CaseName(const EndCase& c) {
  const char* fronts[] = {"MCP", "DevLoop"};
  const char* phases[] = {"DuringTheStart", "DuringTheBringUp", "WhileServing", "DuringALiveStep"};
  const char* ends[] = {"InputClosed", "SIGTERM", "SIGINT", "SIGHUP", "OutputClosed"};
  return std::string(fronts[static_cast<int>(c.front)]) + "_" + ends[static_cast<int>(c.end)] +
         "_" + phases[static_cast<int>(c.phase)];
}

// The signal of an end that is one (0 for the others).
int SignalOf(End end) {
  const int signals[] = {0, SIGTERM, SIGINT, SIGHUP, 0};
  return signals[static_cast<int>(end)];
}

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << CaseName(c);
}

// A slow service: each request that reaches Arrive is answered 1.5 s after
// the first one arrived.
class HeldAnswer {
 public:
  static constexpr auto kHold = 1500ms;

  void Arrive() {
    Clock::time_point until;
    {
      std::lock_guard lock(mu_);
      if (!arrived_) arrived_ = Clock::now();
      until = *arrived_ + kHold;
    }
    std::this_thread::sleep_until(until);
  }
  // The first request has been held this long.
  bool HeldFor(Clock::duration d) const {
    std::lock_guard lock(mu_);
    return arrived_ && Clock::now() - *arrived_ >= d;
  }

 private:
  mutable std::mutex mu_;
  std::optional<Clock::time_point> arrived_;
};

// Whether the process catches the signal (its SigCgt in /proc).
bool Catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught >> (sig - 1)) & 1;
  }
  return false;
}

// Ended 0.3 s into the held answer.
constexpr auto kEndInto = 300ms;

std::string expoConfig(const std::string& app_id, const std::string& build) {
  return "project:\n  id: 7d444840-9dc0-11d1-b245-5ffdce74fad2\nbuild:\n  framework: expo\n"
         "  profiles:\n    dev:\n      android:\n        app_id: " +
         app_id + "\n        build_commands:\n          - " + json(build).dump() +
         "\n        output_path: out/app.apk\n";
}

// The rebuild of a live step: a build command that runs until it is ended,
// writing a line that the loop shows every 0.2 s.
constexpr char kEndlessBuild[] =
    "touch building; while :; do echo Compiling App.swift; sleep 0.2; done";

class FrontEndEnds : public MCPDeviceTools, public ::testing::WithParamInterface<EndCase> {
 protected:
  FrontEndEnds()
      : builds_(svc_),
        relay_(svc_),
        door_(relay_),
        app_(builds_.AddApp("Shop", "android")),
        expo_(expoConfig(
            app_, GetParam().phase == Phase::kLiveStep ? kEndlessBuild : "touch built-android")) {
    builds_.AddVersion(app_, "1.0.0",
                       {{"artifact_metadata",
                         {{"expo_dev_client", {{"scheme", "shop"}, {"use_exp_prefix", false}}}}}});
    builds_.ServeBuildDetail({app_}, "com.example.shop");
    FakeNpx::InstallTools(expo_.root(), {"expo"});
    svc_.On("GET", "/health_check", Reply::Json({{"status", "ok"}}));  // the relay's probe
    // Every stop request of a device, when it came.
    svc_.On("POST", FakeDevices::kCancel, [this](const RecordedRequest& r) {
      recordStop(r.Param("run"));
      return FakeDevices::Confirmed();
    });
    svc_.On("POST", FakeDevices::kSessionStop, [this](const RecordedRequest& r) {
      recordStop(r.Param("id"));
      return FakeDevices::Confirmed();
    });
  }

  struct Stop {
    std::string device;  // the run, or the session
    Clock::time_point at;
  };
  void recordStop(std::string device) {
    std::lock_guard lock(mu_);
    stops_.push_back({std::move(device), Clock::now()});
  }
  std::vector<Stop> stops() const {
    std::lock_guard lock(mu_);
    return stops_;
  }
  // Whether the first device was asked to stop (by its run or its session).
  bool firstDeviceStopped() const {
    for (const Stop& s : stops())
      if (s.device == RunID(1) || s.device == SessionID(1)) return true;
    return false;
  }
  std::optional<Clock::time_point> firstStop() const {
    std::vector<Stop> all = stops();
    if (all.empty()) return std::nullopt;
    return all.front().at;
  }

  ~FrontEndEnds() override {
    // A held answer outlives the front end that asked for it: it is given
    // before the stand-in's pieces go.
    if (GetParam().phase == Phase::kStart) {
      EXPECT_TRUE(svc_.WaitForCount("POST", FakeDevices::kStart, 1));
    } else if (GetParam().phase == Phase::kBringUp && GetParam().front == FrontEnd::kDevLoop) {
      EXPECT_TRUE(
          WaitFor([&] { return worker_.Count("install") > 0; }, "the held install's answer"));
    }
    // What a failed case left would be taken for the next case's.
    for (pid_t pid : LiveChildren())
      ::kill(pid, SIGKILL);
  }

  void RunMCP(const EndCase& c);
  void RunDevLoop(const EndCase& c);

  FakeBuilds builds_;
  FakeRelay relay_;
  RelayPublicDoor door_;
  FakeNpx npx_;
  std::string app_;
  TempWorktree expo_;
  HeldAnswer held_;
  std::atomic<int> workerPolls_{0};
  mutable std::mutex mu_;
  std::vector<Stop> stops_;
};

void FrontEndEnds::RunMCP(const EndCase& c) {
  json start = {{"name", "start_device_session"},
                {"arguments", {{"platform", "android"}, {"no_open", true}}}};
  std::vector<json> calls;
  switch (c.phase) {
    case Phase::kStart:
      // The start's answer comes 1.5 s after its request; the host ends the
      // server 0.3 s into it.
      OfferSession(1, "android");
      devices_.Gate(FakeDevices::kStart, [this] { held_.Arrive(); });
      svc_.On("GET", "/check/ended-into-start", [this](const RecordedRequest&) {
        return held_.HeldFor(kEndInto) ? Reply::Json({{"held", true}}) : Reply::Status(404);
      });
      start["leave_running_when"] = svc_.url() + "/check/ended-into-start";
      calls = {start};
      break;
    case Phase::kBringUp:
      // Started, but its worker never gets ready.
      devices_.AddActive(ActiveItem(1, "android"));
      devices_.SetWorkerURL(RunID(1), "");
      devices_.Gate(FakeDevices::kWorker, [this] { ++workerPolls_; });
      svc_.On("GET", "/check/waiting-for-the-worker", [this](const RecordedRequest&) {
        return workerPolls_ > 0 ? Reply::Json({{"waiting", true}}) : Reply::Status(404);
      });
      start["leave_running_when"] = svc_.url() + "/check/waiting-for-the-worker";
      calls = {start};
      break;
    case Phase::kServing:
      OfferSession(1, "android");
      calls = {start};
      break;
    case Phase::kLiveStep:
      // A step that runs until the device is stopped, after which the
      // worker, gone with its device, answers 502.
      OfferSession(1, "android");
      worker_.SetStep("s-1", /*running=*/-1, json::object());
      worker_.Handle("step_status/s-1", [this](const RecordedRequest&) {
        if (firstDeviceStopped()) return Reply::Status(502);
        return Reply::Json({{"step_id", "s-1"}, {"status", "running"}});
      });
      svc_.On("GET", "/check/step-polled", [this](const RecordedRequest&) {
        return worker_.Count("step_status/s-1") > 0 ? Reply::Json({{"polled", true}})
                                                    : Reply::Status(404);
      });
      calls = {start,
               {{"name", "device_instruction"},
                {"arguments", {{"description", "wait for the feed"}}},
                {"leave_running_when", svc_.url() + "/check/step-polled"}}};
      break;
  }
  // How the host ends the server; "input": standard input closed, and no
  // signal after it (a host of the SDK would signal 2 s later, and a signal
  // ends the server too), so what ends it is the closed input alone.
  const char* closes[] = {"input", "SIGTERM", "SIGINT", "SIGHUP", "output"};
  json out = Host(calls, closes[static_cast<int>(c.end)]);
  ASSERT_EQ(out.value("results", json::array()).size(), calls.size()) << out.dump();
  // By itself, not by a signal it does not catch.
  EXPECT_EQ(out["exit"]["signal"], nullptr) << out.dump();
  if (c.end != End::kOutputClosed) EXPECT_EQ(out["exit"]["code"], 0) << out.dump();
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 1u);
  EXPECT_TRUE(firstDeviceStopped()) << svc_.Describe();
  if (std::optional<Clock::time_point> stopped = firstStop()) {
    Clock::time_point ending{std::chrono::nanoseconds(std::stoll(out.value("ending_at_ns", "0")))};
    EXPECT_GT(*stopped, ending);
    // Within the server's 15 s budget for stopping its devices.
    EXPECT_LT(*stopped - ending, Scaled(15s));
  }
  for (const json& s : StoreFile(repo_).value("sessions", json::array())) {
    EXPECT_NE(s.value("workflow_run_id", ""), RunID(1)) << "left in the store";
  }
  EXPECT_TRUE(WaitForNoLiveChild());
}

void FrontEndEnds::RunDevLoop(const EndCase& c) {
  devices_.SetWorkerURL(RunID(1), "wss://worker.invalid/ws/" + RunID(1));
  if (c.phase == Phase::kStart) devices_.Gate(FakeDevices::kStart, [this] { held_.Arrive(); });
  if (c.phase == Phase::kBringUp) {
    worker_.Handle("install", [this](const RecordedRequest&) {
      held_.Arrive();
      return Reply::Json(
          {{"success", true}, {"action", "install"}, {"bundle_id", "com.example.shop"}});
    });
  }
  PipeSession loop(TamsoBinary(),
                   runOptions({"dev", "--no-open", "--port", std::to_string(FreeLoopbackPort())},
                              {.env = {{"PATH", npx_.PathValue()}},
                               .cwd = expo_.root(),
                               .unset = {"CI", "GITHUB_ACTIONS", "TAMSO_DEV_DETACHED",
                                         "TAMSO_READY_TIMEOUT", "TAMSO_PREWARM_TIMEOUT"}}));
  // Ready, and taking the rebuild signal (which would end it before).
  auto ready = [&] {
    return loop.Err().find("Dev loop ready") != std::string::npos && Catches(loop.pid(), SIGUSR1);
  };
  auto described = [&] { return loop.Err() + svc_.Describe(); };

  switch (c.phase) {
    case Phase::kStart:
    case Phase::kBringUp:
      ASSERT_TRUE(WaitFor([&] { return held_.HeldFor(kEndInto) || loop.exited(); },
                          "0.3 s into the held answer"))
          << described();
      ASSERT_FALSE(loop.exited()) << described();
      break;
    case Phase::kServing:
      ASSERT_TRUE(WaitFor([&] { return ready() || loop.exited(); }, "the loop to be ready"))
          << described();
      ASSERT_TRUE(ready()) << described();
      break;
    case Phase::kLiveStep:
      ASSERT_TRUE(WaitFor([&] { return ready() || loop.exited(); }, "the loop to be ready"))
          << described();
      ASSERT_TRUE(ready()) << described();
      ASSERT_EQ(::kill(loop.pid(), SIGUSR1), 0);  // `dev rebuild`
      ASSERT_TRUE(WaitFor([&] { return expo_.Exists("building"); }, "the rebuild's build command"))
          << described();
      break;
  }

  std::optional<Clock::time_point> devStopAt;
  switch (c.end) {
    case End::kInputClosed: {
      // The loop goes on without its input: `dev stop` ends it.
      loop.CloseInput();
      const size_t seen = loop.Err().size();
      ASSERT_TRUE(WaitFor(
          [&] {
            return loop.exited() ||
                   (ready() && (c.phase != Phase::kLiveStep || loop.Err().size() > seen));
          },
          "the loop to go on"))
          << described();
      ASSERT_FALSE(loop.exited()) << described();
      EXPECT_FALSE(firstDeviceStopped());
      devStopAt = Clock::now();
      RunResult stopped = run({"dev", "stop"}, {.cwd = expo_.root()});
      EXPECT_EQ(stopped.exit_code, 0) << stopped.Describe();
      break;
    }
    case End::kSIGTERM:
    case End::kSIGINT:
    case End::kSIGHUP:
      ASSERT_EQ(::kill(loop.pid(), SignalOf(c.end)), 0);
      break;
    case End::kOutputClosed:
      loop.CloseOutput();
      // Nothing shows a lost output but a write: a serving loop writes once
      // asked to rebuild; the other phases write as they go on.
      if (c.phase == Phase::kServing) ASSERT_EQ(::kill(loop.pid(), SIGUSR1), 0);
      break;
  }

  RunResult r = loop.Wait(WaitDeadline());
  EXPECT_FALSE(r.timed_out) << r.Describe();
  EXPECT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 1u);
  EXPECT_TRUE(firstDeviceStopped()) << r.Describe() << svc_.Describe();
  if (devStopAt && firstStop()) EXPECT_GT(*firstStop(), *devStopAt) << "not before `dev stop`";
  EXPECT_EQ(relay_.revoked().size(), relay_.created()) << "every relay revoked";
  EXPECT_FALSE(expo_.Exists(".tamso/dev-sessions/default/dev.pid"));
  EXPECT_THAT(r.err, Not(HasSubstr("Build failed"))) << "a cancellation is no failure";
  EXPECT_TRUE(WaitForNoLiveChild());
}

TEST_P(FrontEndEnds, TheDeviceItStartedIsStoppedAndNoProcessIsLeft) {
  const EndCase& c = GetParam();
  if (c.front == FrontEnd::kMCP) {
    RunMCP(c);
  } else {
    RunDevLoop(c);
  }
}

// Every end in every phase of every front end.
std::vector<EndCase> EveryEnd() {
  std::vector<EndCase> all;
  for (FrontEnd front : {FrontEnd::kMCP, FrontEnd::kDevLoop}) {
    for (Phase phase : {Phase::kStart, Phase::kBringUp, Phase::kServing, Phase::kLiveStep}) {
      for (End end :
           {End::kInputClosed, End::kSIGTERM, End::kSIGINT, End::kSIGHUP, End::kOutputClosed}) {
        all.push_back({front, phase, end});
      }
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(, FrontEndEnds, ::testing::ValuesIn(EveryEnd()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return CaseName(info.param);
                         });

}  // namespace
}  // namespace tamso::harness
