// The hub's single-test run monitor: starts one test on the service, follows
// it through the run event monitor and shows the pipeline, the steps and the
// result. Every message of a monitor carries the identity of its run, so a
// late message of an earlier run is told apart and dropped. The run's start,
// its monitor and its cancel go through the families the hub held when the
// run was opened.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/chan.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/term/runtime.h"
#include "platform/term/spinner.h"
#include "sse/monitor.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::tui {

struct HubServices;

enum executionPhase : int {
  phaseStarting = 0,
  phaseQueued = 1,
  phaseRunning = 2,
  phaseCompleted = 3,
};

using executionQueue = base::Chan<sse::TestStatus>;

struct ExecutionStartedMsg {
  std::string RunID;
  std::string TaskID;
  std::string TestID;
  std::string TestName;
  std::optional<base::Error> Err;
};
struct ExecutionProgressMsg {
  std::string RunID;
  std::shared_ptr<const sse::TestStatus> Status;
  platform::term::Cmd NextCmd;
};
struct ExecutionDoneMsg {
  std::string RunID;
  std::shared_ptr<const sse::TestStatus> Status;
  std::string ReportURL;
  std::optional<base::Error> Err;
  // The start's answer or the run's follow was lost: the run may have
  // started, or may still be going.
  bool OutcomeUnknown = false;
};
struct ExecutionCancelledMsg {
  std::string RunID;
  std::optional<base::Error> Err;
};
struct executionTickMsg {
  std::string RunID;
};

struct executionModel {
  std::shared_ptr<const HubServices> services;
  // Tells this run's messages from those of an earlier monitor.
  std::string runID;
  std::string testID;
  std::string testName;
  // The hub's families when the run was opened.
  std::shared_ptr<const api::Families> client;
  bool devMode = false;
  std::string taskID;
  executionPhase phase = phaseStarting;
  std::shared_ptr<const sse::TestStatus> status;
  std::string reportURL;
  bool done = false;
  bool success = false;
  std::string errorMsg;
  base::Time startTime;
  platform::term::Spinner spinner;
  int64_t width = 0;
  int64_t height = 0;
  bool cancelled = false;
  bool outcomeUnknown = false;
  // Cancel asked for before the start reply: the run is cancelled as soon as
  // its task ID is known.
  bool cancelPending = false;

  explicit executionModel(platform::term::Spinner s) : spinner(std::move(s)) {}

  platform::term::Cmd Init() const;
  // Whether msg is the monitor's: a key, a new window size, a tick of its
  // spinner or a message of a run.
  bool Takes(const platform::term::Msg& msg) const;
  std::pair<executionModel, platform::term::Cmd> Update(const platform::term::Msg& msg) const;
  std::pair<executionModel, platform::term::Cmd> handleKey(const platform::term::KeyMsg& key) const;
  std::string View() const;

  std::string phaseIcon() const;
  std::string renderPipeline() const;
  std::string renderSteps() const;
  std::string renderMetadata() const;
  std::string renderResult() const;
  std::string renderHelp() const;
};

executionModel newExecutionModel(std::shared_ptr<const HubServices> services,
                                 std::shared_ptr<const api::Families> client, std::string testID,
                                 std::string testName, bool devMode, int64_t width, int64_t height);

platform::term::Cmd startMonitoredExecutionCmd(std::shared_ptr<const HubServices> services,
                                               std::shared_ptr<const api::Families> client,
                                               std::string runID, std::string testID,
                                               std::string testName);
// Starts the monitor task at once and returns the first wait on its queue.
platform::term::Cmd monitorExecutionCmd(std::shared_ptr<const HubServices> services,
                                        std::shared_ptr<const api::Families> client,
                                        std::string runID, std::string taskID, std::string testID,
                                        bool devMode);
platform::term::Cmd waitForProgressCmd(std::shared_ptr<const HubServices> services,
                                       std::string runID, std::shared_ptr<executionQueue> queue,
                                       std::string taskID, bool devMode);
platform::term::Cmd executionTickCmd(std::string runID);
platform::term::Cmd cancelExecutionCmd(std::shared_ptr<const api::Families> client,
                                       std::string runID, std::string taskID);
// The run's report page: not escaped.
std::string executionReportURL(const HubServices& services, bool devMode, std::string_view taskID);
// The run identity a message of a run monitor carries; nothing for other
// messages.
std::optional<std::string> executionMessageRunID(const platform::term::Msg& msg);

}  // namespace tamso::tui
