// The dashboard's keys, its quick actions and the answers of its loads.
#include <iterator>
#include <optional>

#include "base/text.h"
#include "config/authored_config.h"
#include "config/project_context.h"
#include "config/run_report_url.h"
#include "tui/hub.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"

namespace tamso::tui {

using platform::term::KeyMsg;

// Turns the dashboard's keys and the answers of its loads into a new hub model and the command to
// run next. Each handler copies the model it is given, changes the copy and returns it. While an
// error is set, keys go to the error form, which shares the jump keys and the refresh with the
// normal dashboard. Digits and enter both end in executeQuickAction, which finds its action
// through the action cursor, so a jump key has to set that cursor first. Load answers arrive later
// through updateDashboardMessage.
const std::vector<quickAction>& quickActions() {
  // Order matters: the position of a row decides its key through kQuickActionKeys, so index 9
  // ("create") answers to "0" and index 10 ("tests") to "t". The second column must match a branch
  // of executeQuickAction, or the action does nothing. A new row needs a key and a branch as well.
  static const std::vector<quickAction> actions = {
      {"Browse workflows", "workflows", "Create, run, and manage workflows", true},
      {"Manage apps", "apps", "List, upload, and delete builds", true},
      {"Browse library", "library", "Modules, launch vars, variables, scripts, and files", true},
      {"Browse tags", "tags", "Manage test tags and labels", true},
      {"Device sessions", "devices", "Start, view, and stop cloud devices", true},
      {"Start Dev Loop", "dev_loop", "Start tamso dev: hot reload + rebuild on cloud device", true},
      {"Integrations", "integrations", "Connect GitHub and publish project config", true},
      {"Settings", "settings", "View and edit project defaults", false},
      {"Open dashboard", "dashboard", "Open the web dashboard", false},
      {"Create a test", "create", "Define a new test from YAML", true},
      {"Browse tests", "tests", "View, sync, and manage tests", true},
  };
  return actions;
}

// Without a client there is nothing to fetch with, so the batch signs in instead of loading. The
// loading flag is left to the caller, which has to set it on the model it returns.
Cmd reloadDashboardCmd(const hubModel& m) {
  std::vector<Cmd> cmds = {m.spinner.Tick()};
  if (m.client) {
    cmds.push_back(fetchTestsCmd(m.services, m.client));
    cmds.push_back(fetchDashboardMetricsCmd(m.client));
  } else {
    cmds.push_back(authenticateCmd(m.services, m.devMode));
  }
  return platform::term::Batch(std::move(cmds));
}

// An empty result means the message is not one of the dashboard's and the caller has to look
// further. A model with an empty command means it was handled and nothing needs to follow.
std::optional<std::pair<hubModel, Cmd>> updateDashboardMessage(const hubModel& model,
                                                               const term_msg& msg) {
  if (const auto* data = std::any_cast<DashboardDataMsg>(&msg)) {
    hubModel m = model;
    // A failed load, or an answer without figures, keeps the figures already there. The error text
    // is rewritten either way, so a later success clears it.
    if (!data->Err && data->Metrics) m.dashboard.metrics = data->Metrics;
    m.dashboard.metricsErr = data->Err ? failureText(*data->Err) : "";
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* runs = std::any_cast<RecentRunsMsg>(&msg)) {
    hubModel m = model;
    // A failed load leaves the earlier runs in place and reports nothing.
    if (!runs->Err) m.dashboard.recentRuns = runs->Runs;
    return std::pair{std::move(m), Cmd()};
  }
  if (const auto* dev = std::any_cast<DevLoopDoneMsg>(&msg)) {
    hubModel m = model;
    m.currentView = viewDashboard;
    m.loading = false;
    if (dev->Err) {
      // The child's last line of standard error says more than its exit status, so the status is
      // wrapped only when no line was captured. Setting err also sends the next key to the error
      // form.
      m.err = dev->ErrDetail.empty() ? base::Error::Wrap("dev loop exited with error", *dev->Err)
                                     : base::Error(dev->ErrDetail);
      return std::pair{std::move(m), Cmd()};
    }
    m.err.reset();
    if (!m.client) return std::pair{std::move(m), Cmd()};
    m.loading = true;
    // Built before m is moved into the result, because it reads the services and the client of m.
    Cmd cmd = platform::term::Batch(
        {fetchTestsCmd(m.services, m.client), fetchDashboardMetricsCmd(m.client)});
    return std::pair{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

namespace {

// The keys of the quick actions in the order of the table.
constexpr std::string_view kQuickActionKeys[] = {"1", "2", "3", "4", "5", "6",
                                                 "7", "8", "9", "0", "t"};

}  // namespace

// An index past the keys gives an empty view, so a longer table of actions can still be drawn.
std::string_view quickActionKey(size_t index) {
  return index < std::size(kQuickActionKeys) ? kQuickActionKeys[index] : "";
}

// The first nine keys are written as a range and the rest are appended one by one, up to the
// shorter of the two tables. With eleven actions and eleven keys the result is "1-9,0,t".
std::string quickActionJumpKeys() {
  std::string keys = "1-9";
  for (size_t i = 9; i < quickActions().size() && i < std::size(kQuickActionKeys); ++i)
    keys += "," + std::string(kQuickActionKeys[i]);
  return keys;
}

namespace {

// The refresh of the dashboard and of the error dashboard.
std::pair<hubModel, Cmd> refreshDashboard(const hubModel& model) {
  hubModel m = model;
  m.loading = true;
  // Clearing err is also what leaves the error form, since handleDashboardKey goes there for as
  // long as it is set. The old figures and runs go too, so nothing stale stands beside the new
  // load.
  m.err.reset();
  m.testList.loadErr.reset();
  m.authErr.reset();
  m.dashboard.metrics.reset();
  m.dashboard.metricsErr.clear();
  m.dashboard.recentRuns.clear();
  m.notice.clear();
  Cmd cmd = reloadDashboardCmd(m);
  return {std::move(m), std::move(cmd)};
}

// The help and setup screen with a fresh run of the setup checks.
std::pair<hubModel, Cmd> openHealthChecks(const hubModel& model) {
  hubModel m = model;
  m.currentView = viewHelp;
  m.helpScroll.reset();
  // The old results are dropped along with setting the flag, so they can't be taken for those of
  // the new run. The client may be null here, as this screen opens without signing in.
  m.healthLoading = true;
  m.healthChecks.clear();
  Cmd cmd = runHealthChecksCmd(m.services, m.devMode, m.client);
  return {std::move(m), std::move(cmd)};
}

// Changes m in place and opens the settings screen even when the project can't be read. In that
// case the screen shows fallback values and the reason as an error status.
void openSettings(hubModel& m) {
  auto fail = [&m](std::string status) {
    m.settingsView.configPath = ".tamso/config.yaml";
    m.settingsView.timeout = 1800;
    m.settingsView.status = std::move(status);
    m.settingsView.statusError = true;
  };
  auto wd = m.services->workingDirectory();
  if (!wd.ok()) {
    fail("Failed to resolve project directory: " + wd.error().text());
  } else if (auto project = config::ResolveProjectContext(*wd, ""); !project.ok()) {
    fail("Failed to load project config: " + project.error().text());
  } else {
    m.settingsView.configPath = project->ConfigPath;
    const auto& session = project->Authored.Session;
    // Both the session block and its timeout are optional. A configured 600 is shown as 600; if
    // either is missing the value is 1800 seconds, the same as in the failure case.
    m.settingsView.timeout =
        session && session->IdleTimeoutSeconds ? *session->IdleTimeoutSeconds : 1800;
    m.settingsView.status.clear();
    m.settingsView.statusError = false;
  }
  // Both outcomes meet here. Resetting the editing state drops an unfinished edit from an earlier
  // visit, and the input is filled last because it takes its text from the timeout chosen above.
  m.settingsView.cursor = 0;
  m.settingsView.editing = false;
  m.settingsView.commentsConfirmed = false;
  m.settingsView.timeoutInput.SetValue(std::to_string(m.settingsView.timeout));
  m.settingsView.timeoutInput.Blur();
  m.currentView = viewSettings;
}

// The keys that open another screen, on the dashboard and on its error
// form alike: the quick actions' digits and the test search.
std::optional<std::pair<hubModel, Cmd>> dashboardJumpKey(const hubModel& model,
                                                         const std::string& name) {
  // Compares the key with the table to get the action's index: "0" matches entry 9, so the cursor
  // becomes 9 and the "create" action runs. A key that matches nothing here leads to an empty
  // result, and the caller goes on with its own keys.
  for (size_t i = 0; i < std::size(kQuickActionKeys); ++i) {
    if (name != kQuickActionKeys[i]) continue;
    // A key past the table does nothing.
    if (i >= quickActions().size()) return std::pair{model, Cmd()};
    hubModel m = model;
    // Focus and cursor move to the action first, because executeQuickAction reads the cursor and
    // knows nothing of the key. They also stay there for the way back to the dashboard.
    m.dashboard.focus = focusActions;
    m.dashboard.actionCursor = static_cast<int64_t>(i);
    return executeQuickAction(m);
  }
  if (name == "/") {
    if (!model.isAuthenticated()) {
      return model.requireAuthentication(
          "Sign in required to browse tests. Press Enter on 'Log in' (or 'a' for API key).");
    }
    hubModel m = model;
    m.currentView = viewTestList;
    m.testList.cursor = 0;
    // Unlike the "tests" quick action, the search opens with the filter input active. Earlier
    // text, tags, app and open pickers are cleared, so the search starts on the whole list.
    m.testList.filterMode = true;
    m.testList.filteredTests.reset();
    m.testList.filterInput.Reset();
    Cmd blink = m.testList.filterInput.Focus();
    m.testList.filterTagIDs.clear();
    m.testList.filterAppID.clear();
    m.testList.filterTagPickerOn = false;
    m.testList.filterAppPickerOn = false;
    if (m.client) {
      return std::pair{std::move(m),
                       platform::term::Batch({std::move(blink), fetchFilterTagsCmd(m.client),
                                              fetchFilterAppsCmd(m.client)})};
    }
    return std::pair{std::move(m), std::move(blink)};
  }
  return std::nullopt;
}

}  // namespace

// The order of the checks sets the priority: the error form first, then the jump keys whatever has
// the focus, then the keys that act on the focused list.
std::pair<hubModel, Cmd> handleDashboardKey(const hubModel& model, const KeyMsg& key) {
  if (model.err) return handleErrorDashboardKey(model, key);
  std::string name = key.key.String();
  const auto& actions = quickActions();
  int64_t count = static_cast<int64_t>(actions.size());

  if (auto jumped = dashboardJumpKey(model, name)) return std::move(*jumped);
  if (name == "?") return openHealthChecks(model);
  if (name == "R") return refreshDashboard(model);
  if (name == "q" || name == "esc" || name == "ctrl+c") return {model, platform::term::Quit()};

  hubModel m = model;
  m.notice.clear();
  // This is -1 for an empty list, so neither "down" nor "enter" can reach a run that isn't there.
  int64_t last_run = static_cast<int64_t>(model.dashboard.recentRuns.size()) - 1;
  if (name == "up" || name == "k") {
    if (model.dashboard.focus == focusRecent) {
      if (m.dashboard.recentRunCursor > 0) --m.dashboard.recentRunCursor;
    } else if (m.dashboard.actionCursor > 0) {
      --m.dashboard.actionCursor;
    }
    return {std::move(m), Cmd()};
  }
  if (name == "down" || name == "j") {
    if (model.dashboard.focus == focusRecent) {
      if (m.dashboard.recentRunCursor < last_run) ++m.dashboard.recentRunCursor;
    } else if (m.dashboard.actionCursor < count - 1) {
      ++m.dashboard.actionCursor;
    }
    return {std::move(m), Cmd()};
  }
  if (name == "tab") {
    if (model.dashboard.focus == focusRecent) {
      m.dashboard.focus = focusActions;
    } else if (!model.dashboard.recentRuns.empty()) {
      // The recent runs take the focus only when there are some; otherwise tab leaves it on the
      // actions.
      m.dashboard.focus = focusRecent;
    }
    return {std::move(m), Cmd()};
  }
  if (name == "enter") {
    // The cursor is checked against the list as it is now, because a new answer can replace the
    // runs with fewer without moving the cursor. When the check fails, enter runs the quick action
    // under the action cursor instead.
    if (model.dashboard.focus == focusRecent && !model.dashboard.recentRuns.empty() &&
        model.dashboard.recentRunCursor >= 0 && model.dashboard.recentRunCursor <= last_run) {
      const RecentRun& run =
          model.dashboard.recentRuns[static_cast<size_t>(model.dashboard.recentRunCursor)];
      // A run without a task id has no report to open, so enter does nothing on it.
      if (!run.TaskID.empty()) {
        (void)model.services->openBrowserFn(
            config::RunReportURL(model.services->appURL(model.devMode), config::kTestReports,
                                 run.TaskID, config::TaskIDText::kVerbatim));
      }
      return {model, Cmd()};
    }
    return executeQuickAction(m);
  }
  // An unknown key returns the model as it came, so the notice stays on screen. The movement keys
  // return m, where it is cleared.
  return {model, Cmd()};
}

// Runs the action under the action cursor; a cursor outside the table changes nothing. Sign-in is
// checked before any screen state is touched, so a refused action doesn't leave a half-opened
// screen behind.
std::pair<hubModel, Cmd> executeQuickAction(const hubModel& model) {
  const auto& actions = quickActions();
  if (model.dashboard.actionCursor < 0 ||
      model.dashboard.actionCursor >= static_cast<int64_t>(actions.size())) {
    return {model, Cmd()};
  }
  const quickAction& action = actions[static_cast<size_t>(model.dashboard.actionCursor)];
  if (action.RequiresAuth && !model.isAuthenticated()) {
    return model.requireAuthentication(
        std::string(action.Label) +
        " requires authentication. Press Enter on 'Log in' (or 'a' for API key).");
  }
  hubModel m = model;
  m.notice.clear();
  std::string_view key = action.Key;
  if (key == "workflows") {
    m.currentView = viewWorkflowList;
    m.workflowsView.wfCursor = 0;
    m.workflowsView.wfListLoading = true;
    m.workflowsView.wfFilterMode = false;
    m.workflowsView.wfFilterInput.Reset();
    m.workflowsView.wfListErr.reset();
    if (m.client) {
      Cmd tick = m.spinner.Tick();
      return {std::move(m), platform::term::Batch({fetchWorkflowBrowseListCmd(m.client), tick})};
    }
  } else if (key == "apps") {
    m.currentView = viewAppList;
    m.appsView.appCursor = 0;
    m.appsView.appsLoading = true;
    m.appsView.appsErr.reset();
    if (m.client) return {std::move(m), fetchAppsCmd(m.client)};
  } else if (key == "library") {
    m.currentView = viewLibrary;
    m.library.libraryTabValue = libTabModules;
    m.library.libraryModeValue = libModeList;
    m.library.moduleCursor = 0;
    m.library.moduleLoading = true;
    Cmd fetch =
        m.client ? platform::term::Batch({fetchModulesCmd(m.client), m.spinner.Tick()}) : Cmd();
    return {std::move(m), std::move(fetch)};
  } else if (key == "tags") {
    m.currentView = viewTagList;
    m.tagsView.tagCursor = 0;
    m.tagsView.tagLoading = true;
    return enterTagList(m);
  } else if (key == "devices") {
    m.currentView = viewDeviceList;
    m.devicesView.deviceCursor = 0;
    m.devicesView.devicesLoading = true;
    // The number is raised before the tick command takes it. If it was 4, the new tick carries 5,
    // and a tick left over from an earlier visit no longer matches.
    ++m.devicesView.deviceListPollSeq;
    m.resetDeviceStartOverlay();
    m.devicesView.devicesErr.reset();
    if (m.client) {
      return {std::move(m),
              platform::term::Batch({fetchDeviceSessionsCmd(m.client, m.devicesView.deviceOrgID),
                                     deviceListPollTickCmd(m.devicesView.deviceListPollSeq)})};
    }
  } else if (key == "dev_loop") {
    // Checked before the child starts, so a missing project setup shows as the dashboard's error
    // and not as a failed process.
    if (auto failed = validateDevLoopPrereqs(*model.services)) {
      m.err = *failed;
      return {std::move(m), Cmd()};
    }
    return {std::move(m), runDevLoopProcessCmd(model.services, model.devMode)};
  } else if (key == "create") {
    return openCreateTest(model);
  } else if (key == "integrations") {
    return enterIntegrationsView(m);
  } else if (key == "settings") {
    openSettings(m);
  } else if (key == "dashboard") {
    (void)model.services->openBrowserFn(model.services->appURL(model.devMode));
    // Only the browser opens; the hub stays where it is, and the result of opening is ignored.
    return {model, Cmd()};
  } else if (key == "tests") {
    m.currentView = viewTestList;
    m.testList.cursor = 0;
    m.testList.filteredTests.reset();
    m.testList.filterInput.Reset();
    m.testList.filterTagIDs.clear();
    m.testList.filterAppID.clear();
    m.testList.filterTagPickerOn = false;
    m.testList.filterAppPickerOn = false;
    if (m.client) {
      Cmd cmd = platform::term::Batch({fetchFilterTagsCmd(m.client), fetchFilterAppsCmd(m.client)});
      return {std::move(m), std::move(cmd)};
    }
  }
  // Reached by the settings, which need no command, and by list screens opened without a client.
  return {std::move(m), Cmd()};
}

// Quit keys come first here, then the jump keys, which leave err set. Only the refresh clears it,
// through refreshDashboard.
std::pair<hubModel, Cmd> handleErrorDashboardKey(const hubModel& model, const KeyMsg& key) {
  std::string name = key.key.String();
  if (name == "q" || name == "esc" || name == "ctrl+c") return {model, platform::term::Quit()};
  // The other screens open as from the dashboard; the error shows again on
  // the way back.
  if (auto jumped = dashboardJumpKey(model, name)) return std::move(*jumped);
  if (name == "?") return openHealthChecks(model);
  if (name == "R") {
    hubModel m = model;
    // The configuration may have been changed on disk since the error appeared, so its status is
    // read again before the reload.
    m.projectConfigStatus = currentProjectConfigStatus(*model.services);
    return refreshDashboard(m);
  }
  if (name == "m" || name == "M") {
    // The migration starts only when the recovery for this very error is "migrate_project". For
    // other errors the key does nothing.
    auto recovery = projectConfigRecoveryForError(model.err, model.projectConfigStatus.CommandRoot);
    if (recovery && recovery->Action == "migrate_project") {
      return {model, runProjectConfigMigrationCmd(model.services, model.devMode)};
    }
  }
  return {model, Cmd()};
}

}  // namespace tamso::tui
