// One interactive cloud device session for one test: the device request, the
// worker's socket (with reconnects), steps run one at a time and recorded,
// the task list sent to the live preview and to the test. It prints nothing:
// it reports through four callbacks, all set before Start. It calls the
// service through the families its caller gives.
//
//   interactive::Session s(cfg, families);
//   s.SetOnLog([](const std::string& line) { ... });
//   TAMSO_TRY(s.Start(ctx));
//   auto rec = TAMSO_TRY(s.ExecuteStep(ctx, "instruction", "Tap Sign In"));
//   s.Stop();
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "interactive/step_record.h"

namespace tamso::api {
class DevicesService;
struct Families;
class TestsService;
}  // namespace tamso::api

namespace tamso::interactive {

struct SessionConfig {
  std::string TestID;
  std::string TestName;
  std::string Platform;
  bool IsSimulation = false;
  bool DevMode = false;
  std::string HotReloadURL;
  base::Duration StepTimeout{0};        // 0: 60 s
  base::Duration ConnectionTimeout{0};  // 0: 120 s
};

// The session's pacing; tests shorten it.
struct SessionTimings {
  base::Duration WorkerPoll = std::chrono::seconds(2);
  base::Duration ReconnectBase = std::chrono::seconds(1);  // doubled per attempt
  int ReconnectAttempts = 5;
  base::Duration CancelTimeout = std::chrono::seconds(10);
  base::Duration PingInterval = std::chrono::seconds(25);
};

using SessionState = std::string;
namespace state {
inline constexpr std::string_view Initializing = "initializing", Connecting = "connecting",
                                  Ready = "ready", Executing = "executing",
                                  Reconnecting = "reconnecting", Error = "error",
                                  Stopping = "stopping", Stopped = "stopped";
}

// The families of service operations a session calls.
struct SessionServices {
  const api::DevicesService& devices;  // the device, its worker and its release
  const api::TestsService& tests;      // the test's new versions
};

class Session {
 public:
  // Over the caller's families, which the session keeps alive.
  Session(SessionConfig cfg, std::shared_ptr<const api::Families> families,
          SessionTimings timings = {});
  ~Session();  // stops the message task; does not release the device
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void SetOnStateChange(std::function<void(const SessionState&)> fn);
  void SetOnStepResult(std::function<void(const StepRecord&)> fn);
  void SetOnStepProgress(std::function<void(const api::StepStreamMessage&)> fn);
  void SetOnLog(std::function<void(const std::string&)> fn);

  SessionState State() const;
  std::vector<StepRecord> Steps() const;
  std::string WorkflowRunID() const;
  std::string SessionID() const;
  const std::string& GetTestID() const { return cfg_.TestID; }
  const std::string& GetTestName() const { return cfg_.TestName; }
  const std::string& GetPlatform() const { return cfg_.Platform; }
  const std::string& GetHotReloadURL() const { return cfg_.HotReloadURL; }
  bool IsDeviceReady() const { return deviceReady_.load(); }
  const SessionConfig& Config() const { return cfg_; }

  // Provisions the device and opens the worker's socket.
  base::Status Start(const base::Context& ctx);
  base::Result<StepRecord> ExecuteStep(const base::Context& ctx, const std::string& cmd_type,
                                       const std::string& instruction);
  base::Result<StepRecord> UndoLastStep();
  // Closes the socket and releases the device. A failed release is also
  // returned, naming the session, so that callers can show it.
  base::Status Stop();
  // The live-preview address; empty before the device request succeeded.
  std::string GetFrontendURL() const;

 private:
  void setState(std::string_view s);
  void log(const std::string& line) const;
  base::Result<std::string> waitForWorkerURL(const base::Context& ctx);
  void messageLoop();
  // True when the socket is back.
  bool reconnect();
  base::Status updateTest(const base::Context& ctx);
  base::Status broadcastTasks(const base::Context& ctx);
  void joinMessageTask();

  const SessionConfig cfg_;
  const SessionTimings timings_;
  const std::shared_ptr<const api::Families> families_;
  const SessionServices services_;  // of families_
  std::unique_ptr<api::WorkerWSClient> ws_;

  mutable std::shared_mutex mu_;
  std::string workflowRunID_;
  std::string sessionID_;
  std::string workerWSURL_;
  SessionState state_;
  std::vector<StepRecord> steps_;
  int currentStepIndex_ = 0;
  int64_t testVersion_ = 0;
  std::function<void(const SessionState&)> onStateChange_;
  std::function<void(const StepRecord&)> onStepResult_;
  std::function<void(const api::StepStreamMessage&)> onStepProgress_;
  std::function<void(const std::string&)> onLog_;

  std::optional<base::Context> ctx_;
  base::CancelFunc cancel_;
  std::atomic<bool> deviceReady_{false};
  std::thread messageTask_;
};

// The session for a configuration over the caller's families; never fails.
std::unique_ptr<Session> NewSession(SessionConfig cfg,
                                    std::shared_ptr<const api::Families> families);

}  // namespace tamso::interactive
