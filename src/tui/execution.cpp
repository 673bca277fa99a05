// The single-test run monitor: its commands, its update and its rendering.
#include "tui/execution.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "api/executions.h"
#include "api/outcome.h"
#include "api/runs_service.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/uuid.h"
#include "config/project_context.h"
#include "config/run_report_url.h"
#include "execution/execution.h"
#include "status/status.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/project_config.h"
#include "tui/styles.h"
#include "tui/wizard_frame.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;
using term::Cmd;
using term::Msg;

namespace {

// A copy of the status into the queue without waiting; when full, the oldest
// waiting status makes room once.
void offerProgress(executionQueue& queue, const sse::TestStatus& status) {
  // The monitor thread is the one sender and the reader only takes entries out, so the room made
  // by TryRecv is still there for the second send. What can be lost is the oldest waiting status,
  // not the newest.
  if (queue.TrySend(status)) return;
  (void)queue.TryRecv();
  (void)queue.TrySend(status);
}

// Whole seconds, cut off and not rounded: 61.9 seconds counts as 61. A clock set back during the
// run would give a negative span, which is shown as zero.
std::string elapsedText(base::Duration d) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  if (secs.count() < 0) secs = std::chrono::seconds(0);
  return base::FormatDuration(secs);
}

}  // namespace

std::string executionReportURL(const HubServices& services, bool devMode, std::string_view taskID) {
  return config::RunReportURL(services.appURL(devMode), config::kTestReports, taskID,
                              config::TaskIDText::kVerbatim);
}

executionModel newExecutionModel(std::shared_ptr<const HubServices> services,
                                 std::shared_ptr<const api::Families> client, std::string testID,
                                 std::string testName, bool devMode, int64_t width,
                                 int64_t height) {
  executionModel m(newSpinner());
  // This ID is made locally and exists before the service has named the run. Each message of the
  // monitor carries it, and Update uses it to tell this run from an earlier one; the service's own
  // task ID arrives later.
  m.runID = base::UUID::NewRandom().String();
  // Must come before the next line, which moves the services pointer away and leaves the parameter
  // empty.
  m.startTime = services->now();
  m.services = std::move(services);
  m.testID = std::move(testID);
  m.testName = std::move(testName);
  m.client = std::move(client);
  m.devMode = devMode;
  m.width = width;
  m.height = height;
  return m;
}

// Three things start together: the spinner, the one-second tick and the request that starts the
// test.
Cmd executionModel::Init() const {
  return term::Batch({spinner.Tick(), executionTickCmd(runID),
                      startMonitoredExecutionCmd(services, client, runID, testID, testName)});
}

// Works in order and stops at the first failure: the directory, the project, then the request.
// Nothing is sent to the service until the project resolves. Its failures arrive as
// ExecutionDoneMsg and end the run in the model.
Cmd startMonitoredExecutionCmd(std::shared_ptr<const HubServices> services,
                               std::shared_ptr<const api::Families> client, std::string runID,
                               std::string testID, std::string testName) {
  return [services = std::move(services), client = std::move(client), runID = std::move(runID),
          testID = std::move(testID),
          testName = std::move(testName)](const base::Context& ctx) -> Msg {
    auto wd = services->workingDirectory();
    if (!wd.ok()) {
      return ExecutionDoneMsg{.RunID = runID,
                              .Err = base::Error::Wrap("resolve current project", wd.error())};
    }
    auto project = config::ResolveProjectContext(*wd, "");
    if (!project.ok()) {
      return ExecutionDoneMsg{
          .RunID = runID,
          .Err = actionableProjectConfigError(
              base::Error::Wrap("resolve current project", project.error()), "")};
    }
    api::ExecuteTestRequest req;
    req.test_id = testID;
    req.retries = 1;
    // handleKey counts on this limit: a cancel asked for before the reply waits no longer than the
    // start request does.
    auto [deadline, cancel] = base::WithTimeout(ctx, std::chrono::seconds(30));
    auto answer = client->runs.ExecuteTest(deadline, req);
    cancel();
    // Tested before the plain failure, because an answer that was lost does not prove that no run
    // began. The user is pointed to the test's history instead of being told that the start
    // failed.
    if (!answer.ok() && api::OutcomeUnknown(answer.error())) {
      return ExecutionDoneMsg{.RunID = runID,
                              .Err = api::MayHaveHappenedError(
                                  "the test run may have started", answer.error(),
                                  base::ShownCommand::Of("tamso", "test", "history", testID)),
                              .OutcomeUnknown = true};
    }
    if (!answer.ok()) {
      return ExecutionDoneMsg{.RunID = runID,
                              .Err = base::Error::Wrap("failed to start test", answer.error())};
    }
    return ExecutionStartedMsg{
        .RunID = runID, .TaskID = answer->task_id, .TestID = testID, .TestName = testName};
  };
}

// The thread starts as soon as this function is called, not when the returned command runs. It
// writes statuses into the queue while the command reads them out, one at a time. Both hold the
// queue through a shared pointer, so either may finish first.
Cmd monitorExecutionCmd(std::shared_ptr<const HubServices> services,
                        std::shared_ptr<const api::Families> client, std::string runID,
                        std::string taskID, std::string testID, bool devMode) {
  auto queue = std::make_shared<executionQueue>(16);
  // The thread is detached and outlives this call, so it takes copies. They are made here, before
  // the return below moves the originals away.
  std::thread([services, client, queue, taskID, testID] {
    // The follow runs under the background context, so leaving the screen does not end it. If
    // nobody reads the queue any more, offerProgress still does not block.
    auto outcome =
        services->monitorTest(base::Background(), client->runs, taskID, testID,
                              [&](const sse::TestStatus& s) { offerProgress(*queue, s); });
    // The final entries make room like progress does: a full queue of
    // intermediate statuses must not lose the run's result.
    if (outcome.status) offerProgress(*queue, *outcome.status);
    // A terminal final status outranks an error of the follow: the run's own result is known, so
    // the error is dropped. Without such a status, an entry made here stands in for the result.
    if (outcome.error &&
        (!outcome.status || !status::IsTerminal(base::text::ToLower(outcome.status->Status)))) {
      sse::TestStatus failed;
      // The follow failed on its own (not its time-out): the run goes on
      // unseen.
      const bool lost = !base::Is(*outcome.error, base::DeadlineExceeded());
      // A time-out is reported as "error". Any other failure of the follow gets the unknown
      // status, which waitForProgressCmd turns into an unknown outcome.
      failed.Status = lost ? std::string(execution::kRunStatusUnknown) : "error";
      failed.ErrorMessage =
          lost ? "lost sight of the run, which may still be going: " + outcome.error->text()
               : outcome.error->text();
      offerProgress(*queue, failed);
    }
    // Comes after the last entry. The reader still gets what is queued, and then an empty value
    // that tells it to finish.
    queue->Close();
  }).detach();
  return waitForProgressCmd(std::move(services), std::move(runID), std::move(queue),
                            std::move(taskID), devMode);
}

// Reads a single entry per run. A status that is not final brings the next wait along in its
// message, so one reader is active at a time and the statuses reach the model in order.
Cmd waitForProgressCmd(std::shared_ptr<const HubServices> services, std::string runID,
                       std::shared_ptr<executionQueue> queue, std::string taskID, bool devMode) {
  return [services = std::move(services), runID = std::move(runID), queue = std::move(queue),
          taskID = std::move(taskID), devMode](const base::Context& ctx) -> Msg {
    auto next = queue->Recv(ctx);
    // The program is stopping.
    if (!next.ok()) return Msg();
    std::string report = executionReportURL(*services, devMode, taskID);
    // The queue was closed and emptied without a final entry, so the message carries neither a
    // status nor an error.
    if (!next->has_value()) return ExecutionDoneMsg{.RunID = runID, .ReportURL = report};
    const sse::TestStatus& entry = **next;
    const bool lost = entry.Status == execution::kRunStatusUnknown;
    // Such an entry is passed on as an error without a status, so the model keeps the last steps
    // it had. An "error" entry with no message goes on to the terminal check below.
    if ((entry.Status == "error" || lost) && !entry.ErrorMessage.empty()) {
      return ExecutionDoneMsg{
          .RunID = runID, .Err = base::Error(entry.ErrorMessage), .OutcomeUnknown = lost};
    }
    // The entry lives inside a local that ends with this call. The shared copy outlasts it, and
    // copies of the model can point to the same status.
    auto held = std::make_shared<const sse::TestStatus>(entry);
    if (!status::IsTerminal(base::text::ToLower(entry.Status))) {
      return ExecutionProgressMsg{
          .RunID = runID,
          .Status = held,
          .NextCmd = waitForProgressCmd(services, runID, queue, taskID, devMode)};
    }
    return ExecutionDoneMsg{.RunID = runID, .Status = held, .ReportURL = report};
  };
}

// Delivers one tick; Update arms the next until the run is done.
Cmd executionTickCmd(std::string runID) {
  return term::Tick(std::chrono::seconds(1),
                    [runID = std::move(runID)] { return Msg(executionTickMsg{runID}); });
}

// Has a limit of 10 seconds of its own, counted from when the cancel is sent and separate from
// that of the start request.
Cmd cancelExecutionCmd(std::shared_ptr<const api::Families> client, std::string runID,
                       std::string taskID) {
  return [client = std::move(client), runID = std::move(runID),
          taskID = std::move(taskID)](const base::Context& ctx) -> Msg {
    auto [deadline, cancel] = base::WithTimeout(ctx, std::chrono::seconds(10));
    auto answer = client->runs.CancelTest(deadline, taskID);
    cancel();
    ExecutionCancelledMsg msg{.RunID = runID};
    if (!answer.ok()) msg.Err = answer.error();
    return msg;
  };
}

// Covers the five messages that belong to one run. A new message of that sort must be added here,
// or Update could not tell that it comes from another run.
std::optional<std::string> executionMessageRunID(const Msg& msg) {
  if (const auto* m = std::any_cast<ExecutionStartedMsg>(&msg)) return m->RunID;
  if (const auto* m = std::any_cast<ExecutionProgressMsg>(&msg)) return m->RunID;
  if (const auto* m = std::any_cast<ExecutionDoneMsg>(&msg)) return m->RunID;
  if (const auto* m = std::any_cast<ExecutionCancelledMsg>(&msg)) return m->RunID;
  if (const auto* m = std::any_cast<executionTickMsg>(&msg)) return m->RunID;
  return std::nullopt;
}

// Accepts the messages of any run, also of one already left; Update is the place where foreign
// ones are dropped.
bool executionModel::Takes(const Msg& msg) const {
  return wizardTerminalMsg(spinner, msg) || executionMessageRunID(msg).has_value();
}

std::pair<executionModel, Cmd> executionModel::Update(const Msg& msg) const {
  // Dropping a stale message also ends its chain: the wait inside an old progress message is not
  // run, and an old tick is not armed again.
  if (auto id = executionMessageRunID(msg); id && *id != runID) return {*this, Cmd()};
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    executionModel m = *this;
    m.width = size->width;
    m.height = size->height;
    return {std::move(m), Cmd()};
  }
  if (std::any_cast<executionTickMsg>(&msg)) {
    // The model does not change. The tick is there to have the screen drawn again, since View
    // reads the clock itself for the elapsed time.
    return {*this, done ? Cmd() : executionTickCmd(runID)};
  }
  if (std::any_cast<term::SpinnerTickMsg>(&msg)) {
    executionModel m = *this;
    Cmd next = m.spinner.Update(msg);
    return {std::move(m), std::move(next)};
  }
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return handleKey(*key);
  if (const auto* started = std::any_cast<ExecutionStartedMsg>(&msg)) {
    executionModel m = *this;
    if (started->Err) {
      m.done = true;
      m.errorMsg = started->Err->text();
      m.phase = phaseCompleted;
      return {std::move(m), Cmd()};
    }
    m.taskID = started->TaskID;
    m.phase = phaseQueued;
    // Set as soon as the task ID is known, so the report can be opened while the test is still
    // running.
    m.reportURL = executionReportURL(*services, devMode, m.taskID);
    Cmd monitor =
        monitorExecutionCmd(services, client, runID, started->TaskID, started->TestID, devMode);
    // If ctrl+c was pressed at second 2 and the reply came at second 5, the cancel goes out now.
    // The monitor is started all the same, and the flag is cleared so that the request is sent
    // once.
    if (m.cancelPending) {
      m.cancelPending = false;
      return {std::move(m), term::Batch({std::move(monitor),
                                         cancelExecutionCmd(client, runID, started->TaskID)})};
    }
    return {std::move(m), std::move(monitor)};
  }
  if (const auto* progress = std::any_cast<ExecutionProgressMsg>(&msg)) {
    executionModel m = *this;
    m.status = progress->Status;
    // Only an active status moves the pipeline on; with any other the phase stays, for instance at
    // waiting for a device.
    if (progress->Status && status::IsActive(base::text::ToLower(progress->Status->Status))) {
      m.phase = phaseRunning;
    }
    return {std::move(m), progress->NextCmd};
  }
  if (const auto* finished = std::any_cast<ExecutionDoneMsg>(&msg)) {
    executionModel m = *this;
    m.done = true;
    m.phase = phaseCompleted;
    // The status and report address already held are kept on an error, so the steps reached and
    // the link stay on screen.
    if (finished->Err) {
      m.errorMsg = finished->Err->text();
      m.outcomeUnknown = finished->OutcomeUnknown;
    } else if (finished->Status) {
      m.status = finished->Status;
      m.reportURL = finished->ReportURL;
      m.success = status::IsSuccess(finished->Status->Status, finished->Status->Success,
                                    finished->Status->ErrorMessage);
      // Stored even for a run that passed; renderResult looks at success first and then does not
      // print it.
      if (!finished->Status->ErrorMessage.empty()) m.errorMsg = finished->Status->ErrorMessage;
    }
    return {std::move(m), Cmd()};
  }
  if (std::any_cast<ExecutionCancelledMsg>(&msg)) {
    executionModel m = *this;
    m.done = true;
    m.cancelled = true;
    m.phase = phaseCompleted;
    return {std::move(m), Cmd()};
  }
  return {*this, Cmd()};
}

std::pair<executionModel, Cmd> executionModel::handleKey(const term::KeyMsg& key) const {
  std::string k = key.key.String();
  // Ignored until the run is done; before that, ctrl+c is the way out.
  if (k == "q") return {*this, done ? term::Quit() : Cmd()};
  if (k == "r") {
    if (!reportURL.empty()) (void)services->openBrowserFn(reportURL);
    return {*this, Cmd()};
  }
  if (k == "ctrl+c") {
    // The first ctrl+c asks for the cancel; a second one quits without waiting for its answer.
    if (done || cancelled) return {*this, term::Quit()};
    executionModel m = *this;
    // Only cancelled is set, not done, so the spinner and the ticks go on until a final message
    // arrives.
    m.cancelled = true;
    // Before the start reply the cancel waits for the task ID (the start
    // request gives up after 30 seconds), so no run is left going.
    if (taskID.empty()) {
      m.cancelPending = true;
      return {std::move(m), Cmd()};
    }
    return {std::move(m), cancelExecutionCmd(client, runID, taskID)};
  }
  return {*this, Cmd()};
}

// --- Rendering ---

std::string executionModel::phaseIcon() const {
  const auto& s = styles();
  // The order decides: an unfinished run shows the spinner even after a cancel was asked for, and
  // a cancelled one shows its own sign whatever result came in later.
  if (!done) return spinner.View();
  if (cancelled) return s.warningStyle.Render("⊘");
  if (success) return s.successStyle.Render("✓");
  if (outcomeUnknown) return s.warningStyle.Render("⚠");
  return s.errorStyle.Render("✗");
}

std::string executionModel::renderPipeline() const {
  const auto& s = styles();
  struct stage {
    const char* label;
    bool is_done;
    bool active;
  };
  // The comparisons rely on the phases being ordered from starting to completed. In phaseQueued
  // the first stage is done, the second active and the third still waiting.
  const stage stages[] = {
      {"Starting execution", phase >= phaseQueued, phase == phaseStarting},
      {"Waiting for device", phase >= phaseRunning, phase == phaseQueued},
      {"Running test", phase == phaseCompleted, phase == phaseRunning && !done},
  };
  std::string out;
  for (const stage& st : stages) {
    if (st.is_done) {
      out += s.successStyle.Render("  ✓  ") + s.normalStyle.Render(st.label);
    } else if (st.active) {
      out += "  " + spinner.View() + " " + s.runningStyle.Render(st.label);
    } else {
      out += s.dimStyle.Render("  ⏳ ") + s.dimStyle.Render(st.label);
    }
    out += "\n";
  }
  return out;
}

// Needs a status with more than zero total steps, which View checks before calling: the percentage
// divides by that total.
std::string executionModel::renderSteps() const {
  const auto& s = styles();
  int64_t c = status->CompletedSteps;
  int64_t t = status->TotalSteps;
  std::string out;
  for (int64_t i = 1; i <= t; ++i) {
    std::string icon;
    std::string label = fmt::format("Step {}", i);
    // With 2 of 5 steps completed, rows 1 and 2 are ticked, row 3 has the spinner and the current
    // step's name, and rows 4 and 5 wait. The last line then reads 2/5 steps and 40%.
    if (i <= c) {
      icon = s.successStyle.Render("✓");
      label = s.normalStyle.Render(label);
    } else if (i == c + 1) {
      icon = spinner.View();
      // The name comes from outside and is reduced to one line so that it cannot break the row;
      // without a name the label stays "Step 3".
      if (!status->CurrentStep.empty()) label = ui::StripToOneLine(status->CurrentStep);
      label = s.runningStyle.Render(label);
    } else {
      icon = s.dimStyle.Render("⏳");
      label = s.dimStyle.Render(label);
    }
    // The icons take one or two cells: the number column starts in the same
    // cell on every row.
    out += fmt::format("   {}{}  {}\n", iconColumn(icon, 2),
                       s.dimStyle.Render(fmt::format("{:2}.", i)), label);
  }
  // Integer division drops the fraction: 1 of 3 gives 33%.
  out += "\n" + s.dimStyle.Render(fmt::format("  {}/{} steps  {}%", c, t, c * 100 / t)) + "\n";
  return out;
}

std::string executionModel::renderMetadata() const {
  const auto& s = styles();
  std::vector<std::string> parts;
  if (status && !status->Duration.empty()) {
    parts.push_back(s.dimStyle.Render("duration: ") + ui::StripToOneLine(status->Duration));
  }
  if (!reportURL.empty()) {
    parts.push_back(s.dimStyle.Render("report: ") + s.linkStyle.Render(reportURL));
  }
  // Nothing at all is returned here, so no indented blank row appears.
  if (parts.empty()) return "";
  return "  " + base::text::Join(parts, "  ") + "\n";
}

std::string executionModel::renderResult() const {
  const auto& s = styles();
  // Cancelled is tested first, because a result may still arrive after the cancel was asked for.
  // Unknown comes before failed, so a run that was lost from sight is not called a failure.
  if (cancelled) return s.warningStyle.Render("  ⊘ Execution cancelled") + "\n";
  if (success) return s.successStyle.Render("  ✓ Test passed") + "\n";
  if (outcomeUnknown) {
    std::string text = "  ⚠ Outcome unknown";
    if (!errorMsg.empty()) text += "\n  " + s.dimStyle.Render(errorMsg);
    return s.warningStyle.Render(text) + "\n";
  }
  std::string text = "  ✗ Test failed";
  if (!errorMsg.empty()) text += "\n  " + s.dimStyle.Render(errorMsg);
  return s.errorStyle.Render(text) + "\n";
}

std::string executionModel::renderHelp() const {
  std::vector<keyHint> hints;
  // The hints follow what the keys do: esc, handled in updateExecution, and q work only once the
  // run is done.
  if (done) {
    hints.push_back({"esc", "back"});
    if (!reportURL.empty()) hints.push_back({"r", "open report"});
    hints.push_back({"q", "quit"});
  } else {
    hints.push_back({"ctrl+c", "cancel"});
    if (!reportURL.empty()) hints.push_back({"r", "open report"});
  }
  return keyHelp(hints, width);
}

std::string executionModel::View() const {
  const auto& s = styles();
  // A width of 0 means the size is not known yet and is read as 80, which gives a separator of 56.
  // The lower bound matters in tiny windows: a width of 2 would otherwise give -2.
  int64_t w = width == 0 ? 80 : width;
  int64_t sep = std::max<int64_t>(0, std::min<int64_t>(w - 4, 56));
  std::string out;
  out += s.titleStyle.Render(" TAMSO") + "  " +
         s.selectedStyle.Render(ui::StripToOneLine(testName)) + "  " + phaseIcon() + "  " +
         s.dimStyle.Render(elapsedText(services->now().Sub(startTime))) + "\n";
  out += separator(std::min<int64_t>(w, 60)) + "\n";
  out += s.sectionStyle.Render("  Pipeline") + "\n";
  out += renderPipeline();
  if (status && status->TotalSteps > 0) {
    out += s.sectionStyle.Render("  Steps") + "\n";
    out += "  " + separator(sep) + "\n";
    out += renderSteps();
  }
  // The address may be known before the first status, so either of them is enough for this row.
  if (status || !reportURL.empty()) out += "\n" + renderMetadata();
  if (done) out += "\n" + renderResult();
  out += "\n  " + separator(sep) + "\n";
  out += renderHelp();
  return out;
}

// --- The hub's side ---

std::pair<hubModel, Cmd> openExecution(const hubModel& model, std::string testID,
                                       std::string testName) {
  hubModel m = model;
  auto monitor = newExecutionModel(model.services, model.client, std::move(testID),
                                   std::move(testName), model.devMode, model.width, model.height);
  // Taken before the monitor is moved into the shared pointer below. The commands carry its run
  // ID, so they must come from the same monitor that is stored.
  Cmd init = monitor.Init();
  m.executionModel = std::make_shared<const tui::executionModel>(std::move(monitor));
  m.currentView = viewExecution;
  return {std::move(m), std::move(init)};
}

// Expects an execution model to be set. That model is held as const and shared between copies of
// the hub, so each update stores a new one instead of changing it.
std::pair<hubModel, Cmd> updateExecution(const hubModel& model, const term_msg& msg) {
  hubModel m = model;
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    // While the run is going, esc falls through to the monitor, which does nothing with it.
    if (key->key.String() == "esc" && model.executionModel->done) {
      m.currentView = viewDashboard;
      m.executionModel.reset();
      // The dashboard's list of recent runs is loaded again, as it was read before this run ended.
      Cmd cmd = m.client ? fetchRecentRunsCmd(m.client, m.tests, 5) : Cmd();
      return {std::move(m), std::move(cmd)};
    }
  }
  // Does not return here: the monitor needs the new size too, for its own layout.
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    m.width = size->width;
    m.height = size->height;
  }
  auto [next, cmd] = model.executionModel->Update(msg);
  m.executionModel = std::make_shared<const tui::executionModel>(std::move(next));
  return {std::move(m), std::move(cmd)};
}

}  // namespace tamso::tui
