// The device sessions of `mcp serve` over the server's life, through the
// real MCP SDK client against the fake worker: a host that ends the server
// during a live step, or just after cancelling one, still gets the device
// that the server started stopped and dropped from the store, before any
// step cancel; a later server acts on the session it starts rather than on
// an ended one left in the store, and drops an ended one when it meets it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/mcp_device_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class MCPSessionLifetime : public MCPDeviceTools {
 protected:
  static json StartCall() {
    return {{"name", "start_device_session"},
            {"arguments", {{"platform", "android"}, {"no_open", true}}}};
  }
  static json Call(const std::string& tool, json arguments = json::object()) {
    return {{"name", tool}, {"arguments", std::move(arguments)}};
  }

  // Records every cancel of a device on the service.
  void RecordCancels() {
    svc_.On("POST", FakeDevices::kCancel, [this](const RecordedRequest& r) {
      std::lock_guard lock(mu_);
      cancels_.push_back({r.Param("run"), Clock::now()});
      return FakeDevices::Confirmed();
    });
  }
  struct Cancel {
    std::string run;
    Clock::time_point at;
  };
  std::vector<Cancel> Cancels() const {
    std::lock_guard lock(mu_);
    return cancels_;
  }
  std::vector<std::string> CancelledRuns() const {
    std::vector<std::string> runs;
    for (const Cancel& c : Cancels())
      runs.push_back(c.run);
    return runs;
  }

  // The n-th start's device runs a step that never ends: its status is
  // "running" until the device is cancelled, after which the worker, gone
  // with its device, answers 502. GET /check/step-polled answers 200 once
  // the step's status has been asked.
  void DeviceWithEndlessStep(int n, const std::string& step) {
    OfferSession(n, "android");
    RecordCancels();
    worker_.SetStep(step, /*running=*/-1, json::object());
    worker_.Handle("step_status/" + step, [this, step](const RecordedRequest&) {
      if (!Cancels().empty()) return Reply::Status(502);
      return Reply::Json({{"step_id", step}, {"status", "running"}});
    });
    svc_.On("GET", "/check/step-polled", [this, step](const RecordedRequest&) {
      return worker_.Count("step_status/" + step) > 0 ? Reply::Json({{"polled", true}})
                                                      : Reply::Status(404);
    });
  }

  // A first server starts the n-th device and its host crashes, so the
  // session stays in the store; then the service ends that device: its
  // worker connection says "stopped" and its worker answers 502, while the
  // list of active sessions still shows it.
  void LeaveAnEndedSession(int n) {
    OfferSession(n, "android");
    json first = Host({StartCall()}, "kill");
    ASSERT_EQ(StoreFile(repo_)["sessions"].size(), 1u) << first.dump();
    ASSERT_EQ(StoreFile(repo_)["sessions"][0]["workflow_run_id"], RunID(n));
    const std::string ended = RunID(n);
    svc_.On("GET", FakeDevices::kWorker, [ended](const RecordedRequest& r) {
      std::string run = r.Param("run");
      if (run == ended) return Reply::Json({{"status", "stopped"}, {"workflow_run_id", run}});
      return Reply::Json({{"status", "ready"},
                          {"workflow_run_id", run},
                          {"worker_ws_url", "wss://worker.example/ws/" + run}});
    });
    for (const char* action : {"screenshot", "execute_step", "device_state/userdefaults"}) {
      worker_.Handle(action, [ended, action](const RecordedRequest& r) {
        if (r.Param("run") == ended) return Reply::Status(502);
        if (std::string(action) == "screenshot") {
          return Reply::Text(FakeWorker::Png(1080, 1920), 200, "image/png");
        }
        if (std::string(action) == "execute_step") {
          return Reply::Json({{"success", true},
                              {"step_type", "instruction"},
                              {"step_id", "s-1"},
                              {"step_output", {{"status", "passed"}}}});
        }
        return Reply::Json({{"success", true}, {"platform", "android"}, {"value", "x"}});
      });
    }
  }

  // The runs that the worker's requests of these actions went to, in order.
  std::vector<std::string> RunsOf(const std::vector<std::string>& actions) const {
    std::vector<std::string> runs;
    for (const FakeWorker::Call& c : worker_.Calls()) {
      for (const std::string& a : actions) {
        if (c.action == a) runs.push_back(c.run);
      }
    }
    return runs;
  }

  std::vector<json> StoredRuns() const {
    std::vector<json> runs;
    for (const json& s : StoreFile(repo_).value("sessions", json::array()))
      runs.push_back(s.value("workflow_run_id", ""));
    return runs;
  }

  mutable std::mutex mu_;
  std::vector<Cancel> cancels_;
};

struct HostEnd {
  const char* name;
  bool cancel_step_first;  // the client cancels the step, then ends the server
  const char* close;       // how the host ends the server (call_tools.mjs)
};

void PrintTo(const HostEnd& c, std::ostream* os) {
  *os << c.name;
}

class MCPHostEnd : public MCPSessionLifetime, public ::testing::WithParamInterface<HostEnd> {};

TEST_P(MCPHostEnd, StopsTheDeviceItStartedAndDropsItFromTheStore) {
  const HostEnd& c = GetParam();
  DeviceWithEndlessStep(1, "s-1");
  json step = Call("device_instruction", {{"description", "wait for the feed"}});
  step[c.cancel_step_first ? "cancel_when" : "leave_running_when"] =
      svc_.url() + "/check/step-polled";
  json out = Host({StartCall(), step}, c.close);
  ASSERT_EQ(out.value("results", json::array()).size(), 2u) << out.dump();
  ASSERT_EQ(out["results"][0]["result"]["structuredContent"]["success"], true) << out.dump();

  // The server ended by itself, not by SIGKILL.
  EXPECT_EQ(out["exit"], json({{"code", 0}, {"signal", nullptr}})) << out.dump();
  EXPECT_EQ(CancelledRuns(), std::vector<std::string>{RunID(1)});
  // The stop went out within the 2 seconds that hosts wait before they
  // signal the server.
  std::vector<Cancel> stops = Cancels();
  if (!stops.empty()) {
    Clock::time_point ending{std::chrono::nanoseconds(std::stoll(out.value("ending_at_ns", "0")))};
    EXPECT_GT(stops[0].at, ending);
    EXPECT_LT(stops[0].at - ending, std::chrono::seconds(2));
  }
  EXPECT_EQ(StoreFile(repo_)["sessions"], json::array()) << StoreFile(repo_).dump();
  if (!c.cancel_step_first) {
    // The step cancel of the end of serving comes after the device's stop.
    std::vector<Cancel> cancels = Cancels();
    ASSERT_FALSE(cancels.empty());
    for (const FakeWorker::Call& w : worker_.Calls()) {
      if (w.action == "step_cancel/s-1") EXPECT_GT(w.started, cancels[0].at);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, MCPHostEnd,
                         ::testing::Values(HostEnd{"ClosedDuringTheStep", false, "sdk"},
                                           HostEnd{"ClosedJustAfterCancellingTheStep", true, "sdk"},
                                           HostEnd{"SIGTERMDuringTheStep", false, "SIGTERM"},
                                           HostEnd{"SIGINTDuringTheStep", false, "SIGINT"}),
                         [](const ::testing::TestParamInfo<HostEnd>& info) {
                           return std::string(info.param.name);
                         });

// A start whose call the client cancels has the grace of every other end for
// the service's answer: a device that comes up 2 s after the cancel is
// stopped while the server still serves, not left to its idle time-out.
TEST_F(MCPSessionLifetime, ADeviceThatComesUpAfterItsStartWasCancelledIsStopped) {
  OfferSession(1, "android");
  RecordCancels();
  std::mutex mu;
  std::optional<Clock::time_point> cancelled_at;  // when the client was told to cancel
  bool arrived = false;
  devices_.Gate(FakeDevices::kStart, [&] {
    {
      std::lock_guard lock(mu);
      arrived = true;
    }
    // The device comes up 2 s after the client's cancel.
    (void)WaitFor(
        [&] {
          std::lock_guard lock(mu);
          return cancelled_at && Clock::now() - *cancelled_at >= std::chrono::seconds(2);
        },
        "2 s after the cancel of the start");
  });
  svc_.On("GET", "/check/start-held", [&](const RecordedRequest&) {
    std::lock_guard lock(mu);
    if (!arrived) return Reply::Status(404);
    if (!cancelled_at) cancelled_at = Clock::now();
    return Reply::Json({{"held", true}});
  });
  svc_.On("GET", "/check/device-cancelled", [this](const RecordedRequest&) {
    return Cancels().empty() ? Reply::Status(404) : Reply::Json({{"cancelled", true}});
  });
  json start = StartCall();
  start["cancel_when"] = svc_.url() + "/check/start-held";
  // The next call waits for the device's stop, which must come from the
  // cancelled call while the server still serves, not from its end.
  json after = Call("list_device_sessions");
  after["wait_for"] = svc_.url() + "/check/device-cancelled";
  json out = Host({start, after}, "input");
  json results = out.value("results", json::array());
  ASSERT_EQ(results.size(), 2u) << out.dump();
  EXPECT_EQ(results[0].value("cancelled", false), true) << results[0].dump();
  EXPECT_EQ(CancelledRuns(), std::vector<std::string>{RunID(1)});
}

TEST_F(MCPSessionLifetime, ALaterServerActsOnTheSessionItStartsNotOnAnEndedOne) {
  LeaveAnEndedSession(1);
  if (HasFatalFailure()) return;
  OfferSession(2, "android");
  RecordCancels();
  json out = Host(
      {StartCall(), Call("screenshot"),
       Call("device_state_query",
            {{"target", "userdefaults"}, {"plist_path", "Library/Preferences/a.plist"}}),
       Call("device_instruction", {{"description", "open the cart"}}), Call("stop_device_session")},
      "input");
  json results = out.value("results", json::array());
  ASSERT_EQ(results.size(), 5u) << out.dump();
  EXPECT_EQ(Out(results, 0)["success"], true) << results[0].dump();
  EXPECT_EQ(Out(results, 1)["success"], true) << results[1].dump();
  EXPECT_EQ(Out(results, 2)["success"], true) << results[2].dump();
  EXPECT_EQ(Out(results, 3)["success"], true) << results[3].dump();
  EXPECT_EQ(Out(results, 4)["success"], true) << results[4].dump();
  EXPECT_EQ(RunsOf({"screenshot", "device_state/userdefaults", "execute_step"}),
            std::vector<std::string>(3, RunID(2)));
  EXPECT_EQ(CancelledRuns(), std::vector<std::string>{RunID(2)});
  EXPECT_THAT(StoredRuns(), ::testing::Not(::testing::Contains(RunID(2))));
}

TEST_F(MCPSessionLifetime, AnEndedSessionLeftInTheStoreIsDroppedWhenUsed) {
  LeaveAnEndedSession(1);
  if (HasFatalFailure()) return;
  json out = Host({Call("screenshot"), Call("screenshot")}, "input");
  json results = out.value("results", json::array());
  ASSERT_EQ(results.size(), 2u) << out.dump();
  // The first use learns from the service that the device has ended; the
  // session is then no longer there to be used.
  EXPECT_THAT(results[0].dump(), HasSubstr("session was stopped externally"));
  EXPECT_THAT(results[1].dump(), HasSubstr("no active device sessions"));
  EXPECT_THAT(RunsOf({"screenshot"}), ::testing::Each(RunID(1)));
  EXPECT_EQ(StoreFile(repo_)["sessions"], json::array()) << StoreFile(repo_).dump();
  EXPECT_EQ(StoreFile(repo_)["active"], -1);
}

}  // namespace
}  // namespace tamso::harness
