/*
 * Binds each hub view to its functions through one constant table: a row holds the view's id, its
 * key handler, its message handler, its drawing and, for the wizards and the run monitor, a
 * further handler used while their model is open. findScreen picks a row by view id, while
 * screenMessage offers a message to the rows in table order until one answers. The templates above
 * the table adapt plain handlers to the row's function types, adding the spinner step for workflow
 * and library views. The functions hold no state of their own; they take the model and return a
 * changed one with a command.
 */
#include "tui/screens.h"

#include <algorithm>
#include <array>

#include "tui/create_app.h"
#include "tui/create_test.h"
#include "tui/device_app_screens.h"
#include "tui/execution.h"
#include "tui/hub.h"
#include "tui/library_screens.h"
#include "tui/upload_build.h"
#include "tui/workflow_screens.h"
#include "tui/workflow_settings.h"

namespace tamso::tui {

namespace {

using platform::term::KeyMsg;
using hubResult = hubScreen::result;

// The handler is a template argument rather than a captured value, so each instance is an ordinary
// function whose address can stand in the constexpr table. The spinner step gets the model from
// before the key as well as the handler's result.
template <hubResult (*handle)(const hubModel&, const KeyMsg&)>
hubResult withWorkflowSpinner(const hubModel& m, const KeyMsg& key) {
  return workflowsWithSpinner(m, handle(m, key));
}

template <hubResult (*handle)(const hubModel&, const KeyMsg&)>
hubResult withLibrarySpinner(const hubModel& m, const KeyMsg& key) {
  return libraryWithSpinner(m, handle(m, key));
}

// An empty result must pass through untouched, since it tells screenMessage to try the next row.
// Only a handled message gets the spinner step.
template <std::optional<hubResult> (*handle)(const hubModel&, const term_msg&)>
std::optional<hubResult> workflowMessage(const hubModel& m, const term_msg& msg) {
  auto handled = handle(m, msg);
  if (handled) *handled = workflowsWithSpinner(m, std::move(*handled));
  return handled;
}

// The library counterpart of workflowMessage, with the same rule for messages that were not
// handled.
template <std::optional<hubResult> (*handle)(const hubModel&, const term_msg&)>
std::optional<hubResult> libraryMessage(const hubModel& m, const term_msg& msg) {
  auto handled = handle(m, msg);
  if (handled) *handled = libraryWithSpinner(m, std::move(*handled));
  return handled;
}

// The wizards take their answers in their own models while they show.
std::optional<hubResult> noScreenMessages(const hubModel&, const term_msg&) {
  // The table needs a real function here: screenMessage calls the message handler of each row
  // without a null check, and the assertion below the table rejects an empty one.
  return std::nullopt;
}

// An open wizard or run monitor takes its own messages. Every other one is
// the hub's (the answers of its loads above all): the hub applies it behind
// the wizard, which keeps the screen.
template <auto wizard, hubResult (*update)(const hubModel&, const term_msg&)>
std::optional<hubResult> wizardMessage(const hubModel& m, const term_msg& msg) {
  const auto& own = m.*wizard;
  // With no open model the message is left to others. Past this point a result is always returned,
  // so an open wizard settles every message it is offered.
  if (!own) return std::nullopt;
  if (own->Takes(msg)) return update(m, msg);
  auto [behind, cmd] = m.updateScreens(msg);
  // Applying the message may have switched the view, for instance when a load's answer opens a
  // screen. Restoring it keeps the wizard showing, while the other changes to the model and the
  // command are kept.
  behind.currentView = m.currentView;
  return hubResult{std::move(behind), std::move(cmd)};
}

// The view id and the model are separate fields, so the view can be current while its model is
// absent. The dashboard is drawn then, matching the dashboard key handler in the same row; the
// three wizard renderers below do likewise.
std::string renderExecutionScreen(const hubModel& m) {
  return m.executionModel ? m.executionModel->View() : renderDashboard(m);
}
std::string renderCreateTestScreen(const hubModel& m) {
  return m.createModel ? m.createModel->View() : renderDashboard(m);
}
std::string renderCreateAppScreen(const hubModel& m) {
  return m.createAppModel ? m.createAppModel->View() : renderDashboard(m);
}
std::string renderUploadBuildScreen(const hubModel& m) {
  return m.uploadBuildModel ? m.uploadBuildModel->View() : renderDashboard(m);
}

// The wizards and the run monitor take their keys in their own models; the
// dashboard's keys answer here only once they have closed.
constexpr std::array<hubScreen, 26> kScreens = {{
    {viewDashboard, handleDashboardKey, updateDashboardMessage, renderDashboard},
    {viewTestList, handleTestListKey, updateTestListMessage, renderTestList},
    {viewRunsList, handleUnavailableKey, updateAllRunsMessage, renderUnavailable},
    {viewCreateTest, handleDashboardKey, noScreenMessages, renderCreateTestScreen,
     wizardMessage<&hubModel::createModel, updateCreate>},
    {viewExecution, handleDashboardKey, noScreenMessages, renderExecutionScreen,
     wizardMessage<&hubModel::executionModel, updateExecution>},
    {viewTestRuns, handleTestRunsKey, updateTestRunsMessage, renderTestRuns},
    {viewWorkflowRuns, handleWorkflowRunsKey, updateWorkflowRunsMessage, renderWorkflowRuns},
    {viewAppList, handleAppListKey, updateAppListMessage, renderAppList},
    {viewAppDetail, handleAppDetailKey, updateAppDetailMessage, renderAppDetail},
    {viewCreateApp, handleDashboardKey, noScreenMessages, renderCreateAppScreen,
     wizardMessage<&hubModel::createAppModel, updateCreateApp>},
    {viewUploadBuild, handleDashboardKey, noScreenMessages, renderUploadBuildScreen,
     wizardMessage<&hubModel::uploadBuildModel, updateUploadBuild>},
    {viewSettings, handleSettingsKey, noScreenMessages, renderSettings},
    {viewHelp, handleHelpKey, updateHelpMessage, renderHelp},
    {viewTestDetail, handleTestDetailKey, updateTestDetailMessage, renderTestDetail},
    {viewWorkflowList, withWorkflowSpinner<handleWorkflowListKey>,
     workflowMessage<updateWorkflowListMessage>, renderWorkflowList},
    {viewWorkflowDetail, withWorkflowSpinner<handleWorkflowDetailKey>,
     workflowMessage<updateWorkflowDetailMessage>, renderWorkflowDetail},
    {viewWorkflowCreate, withWorkflowSpinner<handleWorkflowCreateKey>,
     workflowMessage<updateWorkflowCreateMessage>, renderWorkflowCreate},
    {viewWorkflowExecution, withWorkflowSpinner<handleWorkflowExecKey>,
     workflowMessage<updateWorkflowExecMessage>, renderWorkflowExecution},
    {viewWorkflowSettings, withWorkflowSpinner<handleWorkflowSettingsKey>,
     workflowMessage<updateWorkflowSettingsMessage>, renderWorkflowSettings},
    {viewModuleList, withLibrarySpinner<handleModuleListKey>,
     libraryMessage<updateModuleListMessage>, renderModuleList},
    {viewModuleDetail, withLibrarySpinner<handleModuleDetailKey>,
     libraryMessage<updateModuleDetailMessage>, renderModuleDetail},
    {viewTagList, handleTagListKey, updateTagMessage, renderTagList},
    {viewDeviceList, handleDeviceListKey, updateDeviceListMessage, renderDeviceList},
    {viewDeviceDetail, handleDeviceDetailKey, updateDeviceDetailMessage, renderDeviceDetail},
    {viewLibrary, handleLibraryKey, libraryMessage<updateLibraryMessage>, renderLibrary},
    {viewIntegrations, handleIntegrationsKey, updateIntegrationsMessage, renderIntegrations},
}};

// Also catches an array size larger than the number of rows: with 27 declared and 26 written, the
// last row would be zero-filled and fail here at compile time. The optional fifth entry is not
// checked, nor are repeated ids.
static_assert(std::all_of(kScreens.begin(), kScreens.end(),
                          [](const hubScreen& s) { return s.key && s.message && s.render; }),
              "every screen has its keys, its messages and its drawing");

}  // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed. An id without a row gives null, which callers have to handle.
const hubScreen* findScreen(int id) {
  for (const hubScreen& screen : kScreens) {
    if (screen.id == id) return &screen;
  }
  return nullptr;
}

// The current view plays no part, so the answer to a load still reaches its handler after the user
// has moved to another screen. The first row that answers ends the search; if two handlers accept
// the same message, table order decides between them.
std::optional<hubResult> screenMessage(const hubModel& m, const term_msg& msg) {
  for (const hubScreen& screen : kScreens) {
    if (auto handled = screen.message(m, msg)) return handled;
  }
  return std::nullopt;
}

}  // namespace tamso::tui
