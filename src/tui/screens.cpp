#include "tui/screens.h"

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
using hubResult = std::pair<hubModel, Cmd>;

template <hubResult (*handle)(const hubModel&, const KeyMsg&)>
hubResult withWorkflowSpinner(const hubModel& m, const KeyMsg& key) {
  return workflowsWithSpinner(m, handle(m, key));
}

template <hubResult (*handle)(const hubModel&, const KeyMsg&)>
hubResult withLibrarySpinner(const hubModel& m, const KeyMsg& key) {
  return libraryWithSpinner(m, handle(m, key));
}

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
const std::array<hubScreen, 26> kScreens = {{
    {viewDashboard, handleDashboardKey, renderDashboard},
    {viewTestList, handleTestListKey, renderTestList},
    {viewRunsList, handleUnavailableKey, renderUnavailable},
    {viewCreateTest, handleDashboardKey, renderCreateTestScreen},
    {viewExecution, handleDashboardKey, renderExecutionScreen},
    {viewTestRuns, handleTestRunsKey, renderTestRuns},
    {viewWorkflowRuns, handleWorkflowRunsKey, renderWorkflowRuns},
    {viewAppList, handleAppListKey, renderAppList},
    {viewAppDetail, handleAppDetailKey, renderAppDetail},
    {viewCreateApp, handleDashboardKey, renderCreateAppScreen},
    {viewUploadBuild, handleDashboardKey, renderUploadBuildScreen},
    {viewSettings, handleSettingsKey, renderSettings},
    {viewHelp, handleHelpKey, renderHelp},
    {viewTestDetail, handleTestDetailKey, renderTestDetail},
    {viewWorkflowList, withWorkflowSpinner<handleWorkflowListKey>, renderWorkflowList},
    {viewWorkflowDetail, withWorkflowSpinner<handleWorkflowDetailKey>, renderWorkflowDetail},
    {viewWorkflowCreate, withWorkflowSpinner<handleWorkflowCreateKey>, renderWorkflowCreate},
    {viewWorkflowExecution, withWorkflowSpinner<handleWorkflowExecKey>, renderWorkflowExecution},
    {viewWorkflowSettings, withWorkflowSpinner<handleWorkflowSettingsKey>, renderWorkflowSettings},
    {viewModuleList, withLibrarySpinner<handleModuleListKey>, renderModuleList},
    {viewModuleDetail, withLibrarySpinner<handleModuleDetailKey>, renderModuleDetail},
    {viewTagList, handleTagListKey, renderTagList},
    {viewDeviceList, handleDeviceListKey, renderDeviceList},
    {viewDeviceDetail, handleDeviceDetailKey, renderDeviceDetail},
    {viewLibrary, handleLibraryKey, renderLibrary},
    {viewIntegrations, handleIntegrationsKey, renderIntegrations},
}};

}  // namespace

const hubScreen* findScreen(int id) {
  for (const hubScreen& screen : kScreens) {
    if (screen.id == id) return &screen;
  }
  return nullptr;
}

}  // namespace tamso::tui
