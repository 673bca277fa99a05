// The hub model's construction, start-up, dispatch and the handlers of the
// shell's own messages.
#include <algorithm>

#include "base/shown_command.h"
#include "base/text.h"
#include "tui/create_app.h"
#include "tui/create_test.h"
#include "tui/device_app_screens.h"
#include "tui/execution.h"
#include "tui/hub.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/screens.h"
#include "tui/upload_build.h"
#include "tui/workflow_screens.h"
#include "tui/workflow_settings.h"

namespace tamso::tui {

using platform::term::KeyMsg;
using platform::term::SpinnerTickMsg;
using platform::term::TextInput;
using platform::term::WindowSizeMsg;

namespace {

TextInput MakeInput(std::string placeholder, int limit) {
  TextInput input;
  input.placeholder = std::move(placeholder);
  input.char_limit = limit;
  return input;
}

// The return from the configuration migration: the configuration is read
// again; a configured project reloads the dashboard.
std::pair<hubModel, Cmd> migrationDone(const hubModel& model,
                                       const ProjectConfigMigrationDoneMsg& done) {
  hubModel m = model;
  m.guide.running.erase("migrate_project");
  m.currentView = viewDashboard;
  m.loading = false;
  m.projectConfigStatus = currentProjectConfigStatus(*m.services);
  const projectConfigStatus& status = m.projectConfigStatus;
  if (done.Err) {
    if (status.Err) {
      m.err = base::Error::WithCause("project configuration migration failed (" + done.Err->text() +
                                         "): " + status.Err->text(),
                                     *status.Err);
    } else {
      m.err = base::Error::Wrap(
          "project configuration migration failed; retry with " +
              base::ShellCommandInText(
                  projectConfigCommand(status.CommandRoot, {"config", "migrate"}), '\''),
          *done.Err);
    }
    return {std::move(m), Cmd()};
  }
  if (status.State == "legacy" && status.Err) {
    auto recovery = projectConfigRecoveryForError(status.Err, status.CommandRoot);
    if (recovery) {
      recovery->Summary = "Migration was not applied; local configuration remains unchanged";
      m.err = base::Error::Of(projectConfigRecoveryError{*recovery}, *status.Err);
    } else {
      m.err = status.Err;
    }
    return {std::move(m), Cmd()};
  }
  if (status.State == "configured") {
    m.err.reset();
    m.loading = true;
    std::vector<Cmd> cmds = {m.spinner.Tick()};
    if (m.client) {
      cmds.push_back(fetchTestsCmd(m.services, m.client));
      cmds.push_back(fetchDashboardMetricsCmd(m.client));
    } else {
      cmds.push_back(authenticateCmd(m.services, m.devMode));
    }
    return {std::move(m), platform::term::Batch(std::move(cmds))};
  }
  if (status.Err) {
    m.err = actionableProjectConfigError(*status.Err, status.CommandRoot);
  } else {
    m.err =
        base::Error("project configuration is not ready; run " +
                    base::ShellCommandInText(
                        projectConfigCommand(status.CommandRoot, {"config", "validate"}), '\''));
  }
  return {std::move(m), Cmd()};
}

// The end of a setup step: a sign-in signs in again; a configuration step
// reads the configuration again and checks the setup anew.
std::pair<hubModel, Cmd> setupActionDone(const hubModel& model, const SetupActionMsg& done) {
  hubModel m = model;
  m.guide.running.erase(done.Action);
  if (done.Action == "login") {
    if (done.Err) {
      m.returnToDashboardAfterAuth = false;
      m.authErr = base::Error(
          "authentication canceled or failed; press Enter for browser login or 'a' for API key");
      m.healthLoading = true;
      m.healthChecks.clear();
      Cmd cmd = runHealthChecksCmd(m.services, m.devMode, m.client);
      return {std::move(m), std::move(cmd)};
    }
    m.loading = true;
    m.authErr.reset();
    Cmd cmd = platform::term::Batch({m.spinner.Tick(), authenticateCmd(m.services, m.devMode)});
    return {std::move(m), std::move(cmd)};
  }
  if (done.Err) {
    m.currentView = viewDashboard;
    m.loading = false;
    m.err = actionableProjectConfigError(*done.Err, m.projectConfigStatus.CommandRoot);
    return {std::move(m), Cmd()};
  }
  m.projectConfigStatus = currentProjectConfigStatus(*m.services);
  m.healthLoading = true;
  m.healthChecks.clear();
  Cmd cmd = runHealthChecksCmd(m.services, m.devMode, m.client);
  return {std::move(m), std::move(cmd)};
}

// The first step of Update that applies: the messages of the hub's loads.
std::optional<std::pair<hubModel, Cmd>> updateShellMessage(const hubModel& model,
                                                           const term_msg& msg) {
  if (const auto* auth = std::any_cast<AuthMsg>(&msg)) {
    hubModel m = model;
    if (auth->Err) {
      m.loading = false;
      m.client = nullptr;
      m.apiKey.clear();
      m.devicesView.deviceOrgID.clear();
      m.authErr = auth->Err;
      m.err.reset();
      m.currentView = viewHelp;
      m.helpScroll.reset();
      m.healthLoading = true;
      m.healthChecks.clear();
      Cmd cmd = runHealthChecksCmd(m.services, m.devMode, nullptr);
      return std::pair{std::move(m), std::move(cmd)};
    }
    m.authErr.reset();
    m.err.reset();
    m.apiKey = auth->Token;
    m.client = auth->Client;
    m.devicesView.deviceOrgID.clear();
    if (m.returnToDashboardAfterAuth) {
      m.currentView = viewDashboard;
      m.returnToDashboardAfterAuth = false;
    }
    Cmd cmd = platform::term::Batch(
        {fetchTestsCmd(m.services, m.client), fetchDashboardMetricsCmd(m.client)});
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* list = std::any_cast<TestListMsg>(&msg)) {
    hubModel m = model;
    m.loading = false;
    m.testList.warning = list->Warning;
    if (!std::exchange(m.testScreens.testDeleteStatusKeep, false)) {
      m.testScreens.testDeleteStatus.clear();
      m.testScreens.testDeleteStatusError = false;
    }
    std::string pending_id = std::exchange(m.pendingCreatedTestID, "");
    std::string pending_name = std::exchange(m.pendingCreatedTestName, "");
    m.testList.loadErr = list->Err;
    if (list->Err) {
      m.err = pending_id.empty() ? *list->Err
                                 : createdTestRefreshError(m.err, pending_name, list->Err->text());
      return std::pair{std::move(m), Cmd()};
    }
    if (!pending_id.empty() && testItemIndexByID(list->Tests, pending_id) == -1) {
      m.err = createdTestRefreshError(m.err, pending_name, "");
    }
    m.tests = list->Tests;
    applyFilter(m.testList, m.tests);
    const auto& visible = visibleTests(m.testList, m.tests);
    if (visible.empty()) {
      m.testList.cursor = 0;
    } else if (m.testList.cursor >= static_cast<int64_t>(visible.size())) {
      m.testList.cursor = static_cast<int64_t>(visible.size()) - 1;
    }
    Cmd cmd = m.client ? fetchRecentRunsCmd(m.client, m.tests, 5) : Cmd();
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* data = std::any_cast<DashboardDataMsg>(&msg)) {
    hubModel m = model;
    if (!data->Err && data->Metrics) m.dashboard.metrics = data->Metrics;
    m.dashboard.metricsErr = data->Err ? failureText(*data->Err) : "";
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* health = std::any_cast<HealthCheckMsg>(&msg)) {
    hubModel m = model;
    m.healthLoading = false;
    if (health->Err) return std::pair{std::move(m), Cmd()};
    if (!health->ProjectConfigStatus.State.empty()) {
      m.projectConfigStatus = health->ProjectConfigStatus;
    }
    m.healthChecks = health->Checks;
    for (const HealthCheck& check : m.healthChecks) {
      if (check.Name == "Authentication" && check.Status == "ok") m.authErr.reset();
    }
    m.guide = guideAfterHealthCheck(std::move(m.guide), m.healthChecks);
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* migrated = std::any_cast<ProjectConfigMigrationDoneMsg>(&msg)) {
    return migrationDone(model, *migrated);
  }
  if (const auto* dev = std::any_cast<DevLoopDoneMsg>(&msg)) {
    hubModel m = model;
    m.currentView = viewDashboard;
    m.loading = false;
    if (dev->Err) {
      m.err = dev->ErrDetail.empty() ? base::Error::Wrap("dev loop exited with error", *dev->Err)
                                     : base::Error(dev->ErrDetail);
      return std::pair{std::move(m), Cmd()};
    }
    m.err.reset();
    if (!m.client) return std::pair{std::move(m), Cmd()};
    m.loading = true;
    Cmd cmd = platform::term::Batch(
        {fetchTestsCmd(m.services, m.client), fetchDashboardMetricsCmd(m.client)});
    return std::pair{std::move(m), std::move(cmd)};
  }
  if (const auto* runs = std::any_cast<RecentRunsMsg>(&msg)) {
    hubModel m = model;
    if (!runs->Err) m.dashboard.recentRuns = runs->Runs;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* setup = std::any_cast<SetupActionMsg>(&msg)) {
    return setupActionDone(model, *setup);
  }
  return std::nullopt;
}

}  // namespace

hubModel newHubModel(std::string version, bool devMode,
                     std::shared_ptr<const HubServices> services) {
  hubModel m(newSpinner());
  m.services = services ? std::move(services) : DefaultHubServices();
  m.version = std::move(version);
  m.devMode = devMode;
  m.loading = true;
  m.settingsView.timeout = 1800;
  m.testList.filterInput = MakeInput("filter tests...", 64);
  m.workflowsView.wfFilterInput = MakeInput("filter workflows...", 64);
  m.workflowsView.wfCreateNameInput = MakeInput("workflow name...", 128);
  m.workflowsView.wfCreateTestFilterInput = MakeInput("search tests...", 64);
  m.testScreens.testRenameInput = MakeInput("new test name...", 128);
  m.settingsView.timeoutInput = MakeInput("timeout seconds", 8);
  m.settingsView.timeoutInput.SetValue("1800");
  m.projectConfigStatus = currentProjectConfigStatus(*m.services);
  m.library = newLibraryState();
  m.appsView.reportFilterInput = MakeInput("filter...", 64);
  m.devicesView.deviceStartFilterInput = MakeInput("search apps...", 64);
  m.tagsView.tagNameInput = MakeInput("tag name...", 64);
  return m;
}

Cmd hubModel::Init() const {
  return platform::term::Batch({spinner.Tick(), authenticateCmd(services, devMode)});
}

std::pair<hubModel, Cmd> hubModel::requireAuthentication(std::string_view reason) const {
  hubModel m = *this;
  m.currentView = viewHelp;
  m.helpScroll.reset();
  m.healthLoading = true;
  m.err.reset();
  m.authErr = base::Error(std::string(reason));
  m.healthChecks.clear();
  Cmd cmd = runHealthChecksCmd(m.services, m.devMode, m.client);
  return {std::move(m), std::move(cmd)};
}

bool hubModel::interruptStopsRun() const {
  if (currentView == viewExecution) return executionModel != nullptr;
  return currentView == viewWorkflowExecution;
}

std::pair<hubModel, Cmd> hubModel::Update(const term_msg& msg) const {
  // ctrl+c quits from every screen and every mode of one (text inputs,
  // wizards, questions, loads that hang), but where it stops a run.
  if (const auto* key = std::any_cast<KeyMsg>(&msg);
      key && key->key.String() == "ctrl+c" && !interruptStopsRun()) {
    return {*this, platform::term::Quit()};
  }
  // An open wizard or run monitor takes its own messages. Every other one is
  // the hub's (the answers of its loads above all): the hub applies it behind
  // the wizard, which keeps the screen.
  if (currentView == viewExecution && executionModel) {
    if (executionModel->Takes(msg)) return updateExecution(*this, msg);
  } else if (currentView == viewCreateTest && createModel) {
    if (createModel->Takes(msg)) return updateCreate(*this, msg);
  } else if (currentView == viewUploadBuild && uploadBuildModel) {
    if (uploadBuildModel->Takes(msg)) return updateUploadBuild(*this, msg);
  } else if (currentView == viewCreateApp && createAppModel) {
    if (createAppModel->Takes(msg)) return updateCreateApp(*this, msg);
  } else {
    return updateScreens(msg);
  }
  auto [m, cmd] = updateScreens(msg);
  m.currentView = currentView;
  return {std::move(m), std::move(cmd)};
}

std::pair<hubModel, Cmd> hubModel::updateScreens(const term_msg& msg) const {
  if (auto handled = updateShellMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateAppMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateWorkflowMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateDeviceMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateTestScreens(*this, msg)) return std::move(*handled);
  if (auto handled = updateRunHistoryMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateIntegrationsMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateLibraryMessage(*this, msg)) {
    return libraryWithSpinner(*this, std::move(*handled));
  }
  if (auto handled = updateTagMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateAllRunsMessage(*this, msg)) return std::move(*handled);
  if (auto handled = updateTagSpinner(*this, msg)) return std::move(*handled);

  if (auto handled = updateWorkflowSpinner(*this, msg)) return std::move(*handled);
  if (std::any_cast<SpinnerTickMsg>(&msg)) {
    hubModel m = *this;
    Cmd next = m.spinner.Update(msg);
    // The spinner shows only while loading; every start of a load starts its
    // ticks again, so an idle hub is not woken ten times a second.
    if (!m.loading && !libraryLoading(m)) next = nullptr;
    return {std::move(m), std::move(next)};
  }
  if (const auto* size = std::any_cast<WindowSizeMsg>(&msg)) {
    hubModel m = *this;
    m.width = size->width;
    m.height = size->height;
    return {std::move(m), Cmd()};
  }
  if (const auto* key = std::any_cast<KeyMsg>(&msg)) {
    bool open_screen =
        currentView == viewDashboard || currentView == viewSettings || currentView == viewHelp;
    if (!open_screen && !isAuthenticated()) {
      std::string name = key->key.String();
      if (name == "esc") {
        hubModel m = *this;
        m.currentView = viewDashboard;
        return {std::move(m), Cmd()};
      }
      if (name == "q" || name == "ctrl+c") return {*this, platform::term::Quit()};
      return requireAuthentication(
          "Sign in required. Press Enter on 'Log in' (or 'a' for API key).");
    }
    const hubScreen* screen = findScreen(currentView);
    return screen ? screen->key(*this, *key) : handleDashboardKey(*this, *key);
  }
  if (testList.filterMode) {
    hubModel m = *this;
    Cmd cmd = m.testList.filterInput.Update(msg);
    applyFilter(m.testList, m.tests);
    return {std::move(m), std::move(cmd)};
  }
  return {*this, Cmd()};
}

std::pair<hubModel, Cmd> handleUnavailableKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  if (name == "q" || name == "ctrl+c") return {model, platform::term::Quit()};
  if (name == "esc") {
    hubModel m = model;
    m.currentView = viewDashboard;
    return {std::move(m), Cmd()};
  }
  return {model, Cmd()};
}

}  // namespace tamso::tui
