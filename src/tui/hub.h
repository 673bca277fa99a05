// The terminal hub's model: the shown screen, the state of the dashboard and
// the settings screen, the messages of its background work, its key and
// message dispatch (Update) and its rendering (View). Update and View are
// pure: every service call runs in a command that captures what it needs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/credential.h"
#include "api/families.h"
#include "api/forward.h"
#include "api/reports.h"
#include "api/sign_in.h"
#include "api/tests.h"
#include "auth/active_key.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/term/runtime.h"
#include "platform/term/spinner.h"
#include "platform/term/text_input.h"
#include "sse/monitor.h"
#include "tui/apps_state.h"
#include "tui/dashboard_state.h"
#include "tui/devices_state.h"
#include "tui/integrations.h"
#include "tui/library.h"
#include "tui/project_config.h"
#include "tui/run_history.h"
#include "tui/settings_state.h"
#include "tui/setup_guide.h"
#include "tui/tags_state.h"
#include "tui/test_list_state.h"
#include "tui/test_screens.h"
#include "tui/workflows_state.h"

namespace tamso::api {
struct BuildVersion;
struct SimpleTest;
struct CLIEnhancedHistoryResponse;
struct ValidateAPIKeyResponse;
}  // namespace tamso::api
namespace tamso::device {
class StartsUnderWay;
}  // namespace tamso::device
namespace tamso::config {
struct ProjectContext;
struct LocalTest;
}  // namespace tamso::config
namespace tamso::sync {
struct TestSyncStatus;
}  // namespace tamso::sync
namespace tamso::projectpublication {
struct Candidate;
}  // namespace tamso::projectpublication
namespace tamso::execution {
struct CreateTestParams;
struct CreateTestResult;
}  // namespace tamso::execution

namespace tamso::tui {

struct executionModel;
struct createModel;
struct uploadBuildModel;
struct createAppModel;

using term_msg = platform::term::Msg;
using Cmd = platform::term::Cmd;

enum view : int {
  viewDashboard = 0,
  viewTestList = 1,
  viewRunsList = 2,
  viewCreateTest = 3,
  viewExecution = 4,
  viewTestRuns = 5,
  viewWorkflowRuns = 6,
  viewAppList = 7,
  viewAppDetail = 8,
  viewCreateApp = 9,
  viewUploadBuild = 10,
  viewSettings = 11,
  viewHelp = 12,
  viewTestDetail = 13,
  viewWorkflowList = 14,
  viewWorkflowDetail = 15,
  viewWorkflowCreate = 16,
  viewWorkflowExecution = 17,
  viewWorkflowSettings = 18,
  viewModuleList = 19,
  viewModuleDetail = 20,
  viewTagList = 21,
  viewDeviceList = 22,
  viewDeviceDetail = 23,
  viewLibrary = 24,
  viewIntegrations = 25,
};

// Credentials resolved afresh: where they stand before the service is asked
// (none, expired or unchecked) and their e-mail address ("" when none).
struct storedSignIn {
  api::SignInState standing = api::SignInState::kNone;
  std::string email;
  // Without a key: what to do about a TAMSO_API_KEY set but blank ("" when
  // it is not).
  std::string blankKeyVariable;
};

// The outside world as the hub reaches it; tests build their own.
struct HubServices {
  // The active key and its origin (an empty key when signed out).
  std::function<base::Result<api::Credential>()> activeToken;
  std::function<std::shared_ptr<const api::Families>(const api::Credential& token, bool dev_mode)>
      newClient;
  // Opens http and https addresses in the browser, refuses others.
  std::function<base::Status(std::string_view address)> openBrowserFn;
  std::function<base::Result<std::string>()> workingDirectory;
  // The web app's base address for the dev-mode flag.
  std::function<std::string(bool dev_mode)> appURL;
  std::function<base::Time()> now;
  // The program's name in copy-pasteable report commands.
  std::function<std::string()> currentReportCommandName;
  // The arguments the program was started with, its name left out.
  std::function<std::vector<std::string>()> programArgs;
  // The path of the running executable ("" when it cannot be read).
  std::function<std::string()> selfExecutable;
  // The credentials resolved afresh (none when they cannot be read).
  std::function<storedSignIn()> storedCredentials;
  // The stamp of the credential store's files; a change (a login or logout
  // elsewhere) makes the hub resolve its key again at the next key. Unset:
  // the store is never looked at again.
  std::function<auth::KeyStamp()> credentialStamp;
  // The service's base address for the dev-mode flag.
  std::function<std::string(bool dev_mode)> backendURL;
  // The user's home directory ("" when unknown).
  std::function<std::string()> homeDirectory;
  // Follows one test run to its end (the event stream, polling as fallback)
  // through the runs family of the hub's client.
  std::function<sse::TestOutcome(const base::Context& ctx, const api::RunsService& runs,
                                 const std::string& taskID, const std::string& testID,
                                 const std::function<void(const sse::TestStatus&)>& onProgress)>
      monitorTest;
  // Puts text on the system clipboard.
  std::function<base::Status(std::string_view text)> writeClipboardText;
};

// The program name for report commands from the path it was started by: its
// trimmed base name when that begins with "tamso" in any case, else "tamso".
std::string reportCommandNameFor(std::string_view argv0);

// The build-file extensions the upload wizard accepts, and the words a
// resource named in the hub may not take.
const std::set<std::string, std::less<>>& validBuildExts();
const std::set<std::string, std::less<>>& reservedTUIResourceNames();

// The services of the program: the credential store, the service client,
// the system browser, the process's working directory and clock.
std::shared_ptr<const HubServices> DefaultHubServices();

struct HealthCheck {
  std::string Name;
  // "ok", "warning" or "error".
  std::string Status;
  // Set only on a failing project-configuration check.
  std::string Code;
  std::string Message;
};

struct quickAction {
  std::string_view Label;
  std::string_view Key;
  std::string_view Desc;
  bool RequiresAuth = false;
};
// The dashboard's eleven quick actions, in their order.
const std::vector<quickAction>& quickActions();
// The keys that run the quick actions, as the key help names them: the
// first nine have their number, the tenth "0", the eleventh ("Browse tests")
// "t"; "1-9", "1-9,0" with ten actions, "1-9,0,t" with eleven.
std::string quickActionJumpKeys();
// The key that jumps to the quick action at index, as its row shows it.
std::string_view quickActionKey(size_t index);

// Messages of the hub's background work.
struct AuthMsg {
  std::shared_ptr<const api::Families> Client;
  std::string Token;
  std::optional<base::Error> Err;
  // Without a client: what the sign-in found (none, or an expired token).
  api::SignInState Standing = api::SignInState::kNone;
};
struct TestListMsg {
  std::vector<TestItem> Tests;
  std::string Warning;
  std::optional<base::Error> Err;
};
struct DashboardDataMsg {
  std::optional<api::DashboardMetrics> Metrics;
  std::optional<base::Error> Err;
};
struct RecentRunsMsg {
  std::vector<RecentRun> Runs;
  std::optional<base::Error> Err;
};
struct AllRunsMsg {
  std::vector<RecentRun> Runs;
  std::optional<base::Error> Err;
};
// The organisation's runs of view 2.
struct allRunsState {
  std::vector<RecentRun> allRuns;
  int64_t allRunsCursor = 0;
  // An all-runs load has answered, also with an error.
  bool allRunsLoaded = false;
};
struct HealthCheckMsg {
  std::vector<HealthCheck> Checks;
  projectConfigStatus ProjectConfigStatus;
  std::optional<base::Error> Err;
};
struct ProjectConfigMigrationDoneMsg {
  std::optional<base::Error> Err;
};
struct DevLoopDoneMsg {
  // The child could not start or ended with a non-zero status.
  std::optional<base::Error> Err;
  // The last non-blank line of the child's standard error, trimmed.
  std::string ErrDetail;
};

// The end of a setup step of the help screen ("login", or a step that
// changes the project's configuration).
struct SetupActionMsg {
  std::string Action;
  std::optional<base::Error> Err;
};

inline constexpr size_t maxStderrCapture = 1024;

// The last maxStderrCapture bytes written to it, as a ring.
class stderrCapture {
 public:
  size_t Write(std::string_view chunk);
  std::string String() const;

 private:
  char buf_[maxStderrCapture] = {};
  int64_t n_ = 0;
};

// The dev-loop child: its command line and the capture of its standard
// error, written while it runs and read once it has ended.
struct devLoopExec {
  platform::term::ExecSpec cmd;
  std::shared_ptr<stderrCapture> capture = std::make_shared<stderrCapture>();
  std::string lastStderrLine() const;
};

struct hubModel {
  std::shared_ptr<const HubServices> services;

  // Shell and dashboard.
  std::string version;
  view currentView = viewDashboard;
  dashboardState dashboard;
  // A one-line notice on the dashboard (an action that this version lacks).
  std::string notice;

  // Test list and filters.
  std::vector<TestItem> tests;
  testListState testList;

  // Health checks and setup guide.
  bool healthLoading = false;
  std::vector<HealthCheck> healthChecks;
  // The help screen's scroll position on a terminal too low for it (see
  // screenScrollLimit); none while it follows the guide's selected step.
  std::optional<int64_t> helpScroll;
  tui::projectConfigStatus projectConfigStatus;

  // Shell state.
  bool loading = true;
  platform::term::Spinner spinner;
  std::optional<base::Error> err;
  int64_t width = 0;
  int64_t height = 0;
  std::string apiKey;
  std::shared_ptr<const api::Families> client;
  // The device starts under way, which the hub's end waits for.
  std::shared_ptr<device::StartsUnderWay> deviceStarts;
  bool devMode = false;
  std::optional<base::Error> authErr;
  bool returnToDashboardAfterAuth = false;
  // What the last sign-in found while it gave no client (none, or an expired
  // token).
  api::SignInState signedOutStanding = api::SignInState::kNone;
  // The credential store's stamp when the key was last resolved.
  auth::KeyStamp keyStamp;

  // Settings.
  settingsState settingsView;

  // GitHub integration.
  integrationsState integrations;

  // Getting-started guide.
  setupGuideState guide;

  // The library browser and the two module screens.
  libraryState library;

  // The app, workflow and device-session screens.
  appsState appsView;
  workflowsState workflowsView;
  devicesState devicesView;

  // Test list and test detail screens.
  testScreensState testScreens;

  // The single-test run monitor; absent while its screen is closed.
  std::shared_ptr<const tui::executionModel> executionModel;
  // The create-test wizard; absent while its screen is closed. A created
  // test still to be found in the refreshed list.
  std::shared_ptr<const tui::createModel> createModel;
  std::string pendingCreatedTestID;
  std::string pendingCreatedTestName;
  // A test's run history.
  runHistoryState runHistory;

  explicit hubModel(platform::term::Spinner s) : spinner(std::move(s)) {}

  Cmd Init() const;
  std::pair<hubModel, Cmd> Update(const term_msg& msg) const;
  // Update's work once the credential store was looked at: the shown
  // screen's own model, else updateScreens.
  std::pair<hubModel, Cmd> dispatch(const term_msg& msg) const;
  // A message of the hub's own, whatever screen shows: the sign-in, the
  // answers of the screens' loads and actions (each taken by its screen's
  // row of the table), the spinner's ticks, the window's size and, outside
  // the wizards and the run monitor, the keys.
  std::pair<hubModel, Cmd> updateScreens(const term_msg& msg) const;
  std::string View() const;
  // The current screen's whole text, before it is fitted to the height.
  std::string renderScreen() const;

  bool isAuthenticated() const { return client != nullptr && !apiKey.empty(); }
  // Where the hub's credential stands: its client's standing, which the
  // service's answers report to, else what the last sign-in found.
  api::SignInState signInState() const;
  // Whether ctrl+c belongs to the screen shown: the run monitor and a
  // workflow's run, where it cancels the run (and quits once it has ended).
  bool interruptStopsRun() const;
  std::pair<hubModel, Cmd> requireAuthentication(std::string_view reason) const;
  // The key resolved again when the store's stamp changed or the service
  // rejected the key in force; none when nothing had to be looked at. A new
  // key signs in as a sign-in does, no key signs out.
  std::optional<std::pair<hubModel, Cmd>> followCredentialStore() const;

  // Closes and clears the start-device overlay.
  void resetDeviceStartOverlay();

  // The create-test wizard's refresh that looks the created test up.
  static Cmd queueCreatedTestRefresh(hubModel& hub, std::string_view testID,
                                     std::string_view testName);

  // The upload-build wizard; absent while its screen is closed.
  std::shared_ptr<const tui::uploadBuildModel> uploadBuildModel;
  // Tag management: view 21 and the test detail's tag picker.
  tagsState tagsView;
  // The organisation's runs (view 2).
  allRunsState allRunsView;
  // The create-app wizard (view 9); absent while its screen is closed.
  std::shared_ptr<const tui::createAppModel> createAppModel;
};

// The dashboard, its error form, the help and setup screen and the screens
// this version lacks: their keys, the answers of their loads and actions
// (nothing when the message is not one of them) and their drawing.
std::pair<hubModel, Cmd> handleDashboardKey(const hubModel& model,
                                            const platform::term::KeyMsg& key);
std::optional<std::pair<hubModel, Cmd>> updateDashboardMessage(const hubModel& model,
                                                               const term_msg& msg);
// The setup checks, the configuration migration and the setup steps.
std::optional<std::pair<hubModel, Cmd>> updateHelpMessage(const hubModel& model,
                                                          const term_msg& msg);
std::pair<hubModel, Cmd> executeQuickAction(const hubModel& model);
std::pair<hubModel, Cmd> handleErrorDashboardKey(const hubModel& model,
                                                 const platform::term::KeyMsg& key);
std::pair<hubModel, Cmd> handleHelpKey(const hubModel& model, const platform::term::KeyMsg& key);
std::pair<hubModel, Cmd> handleUnavailableKey(const hubModel& model,
                                              const platform::term::KeyMsg& key);
std::string renderDashboard(const hubModel& model);
std::string renderStats(const hubModel& model);
std::string renderRecentRuns(const hubModel& model);
std::string renderHelp(const hubModel& model);
std::string renderErrorDashboard(const hubModel& model, std::string_view header, int inner_w);
std::string renderUnavailable(const hubModel& model);

// The wizards and the run monitor, each with its own model: opening them,
// and their messages while they show.
std::pair<hubModel, Cmd> openExecution(const hubModel& model, std::string testID,
                                       std::string testName);
std::pair<hubModel, Cmd> updateExecution(const hubModel& model, const term_msg& msg);
std::pair<hubModel, Cmd> openCreateTest(const hubModel& model);
std::pair<hubModel, Cmd> updateCreate(const hubModel& model, const term_msg& msg);
// The upload wizard opens for an app; its return goes to the app's builds
// (which loads them and the app list again).
std::pair<hubModel, Cmd> openUploadBuild(const hubModel& model, std::string appID,
                                         std::string appName);
std::pair<hubModel, Cmd> updateUploadBuild(const hubModel& model, const term_msg& msg);
std::pair<hubModel, Cmd> returnFromUploadBuild(const hubModel& model);
std::pair<hubModel, Cmd> updateCreateApp(const hubModel& model, const term_msg& msg);

hubModel newHubModel(std::string version, bool devMode,
                     std::shared_ptr<const HubServices> services = nullptr);

// The sign-in check's reason when no credentials are in force; the sign-in
// screen's own choices say what to do, so it does not repeat it.
inline constexpr std::string_view kNotSignedInReason =
    "not authenticated — run 'tamso auth login' first";

// The background commands.
Cmd authenticateCmd(std::shared_ptr<const HubServices> services, bool devMode);
// What authenticateCmd answers, worked out now.
AuthMsg resolveSignIn(const HubServices& services, bool devMode);
Cmd fetchTestsCmd(std::shared_ptr<const HubServices> services,
                  std::shared_ptr<const api::Families> client);
Cmd fetchDashboardMetricsCmd(std::shared_ptr<const api::Families> client);
// The spinner's ticks and the dashboard's loads: the tests and the figures,
// or a sign-in while there is no client.
Cmd reloadDashboardCmd(const hubModel& m);
// The setup checks, in their fixed order; client may be null.
Cmd runHealthChecksCmd(std::shared_ptr<const HubServices> services, bool devMode,
                       std::shared_ptr<const api::Families> client);
// Whether the current project can run a dev loop; the error to show if not.
std::optional<base::Error> validateDevLoopPrereqs(const HubServices& services);
// The program's own "dev" (after "--dev" in dev mode).
platform::term::ExecSpec devLoopExecCmd(const HubServices& services, bool devMode);
// The dev loop in the foreground; answers DevLoopDoneMsg when it ends.
Cmd runDevLoopProcessCmd(std::shared_ptr<const HubServices> services, bool devMode);
// The program's own "config migrate" (after "--dev" in dev mode).
platform::term::ExecSpec configMigrationExecCmd(const HubServices& services, bool devMode);
// Runs the program's own "config migrate" on the terminal.
Cmd runProjectConfigMigrationCmd(std::shared_ptr<const HubServices> services, bool devMode);
// The program's own executable and the arguments before a subcommand: the
// running executable's path (else "tamso") and "--dev" in dev mode.
std::vector<std::string> selfCommand(const HubServices& services, bool devMode);
Cmd fetchRecentRunsCmd(std::shared_ptr<const api::Families> client, std::vector<TestItem> tests,
                       int count);

// The loads of the app, workflow and device-session screens, and the
// handlers of the app and device screens' results (nothing when the message
// is not theirs).
Cmd fetchAppsCmd(std::shared_ptr<const api::Families> client);
Cmd fetchAppBuildsCmd(std::shared_ptr<const api::Families> client, std::string appID);
Cmd fetchWorkflowBrowseListCmd(std::shared_ptr<const api::Families> client);
Cmd fetchWorkflowDetailCmd(std::shared_ptr<const api::Families> client, std::string workflowID);
Cmd pollWorkflowStatusCmd(std::shared_ptr<const api::Families> client, std::string taskID);
Cmd waitForSyncMsg(std::shared_ptr<workflowSyncQueue> ch);
Cmd fetchDeviceSessionsCmd(std::shared_ptr<const api::Families> client, std::string orgID);
Cmd deviceListPollTickCmd(int64_t seq);
Cmd deviceDetailPollTickCmd(int64_t seq);
// The app list's (its apps, an app deleted) and the app detail's (its
// builds, a build deleted).
std::optional<std::pair<hubModel, Cmd>> updateAppListMessage(const hubModel& model,
                                                             const term_msg& msg);
std::optional<std::pair<hubModel, Cmd>> updateAppDetailMessage(const hubModel& model,
                                                               const term_msg& msg);
// The device list's (the sessions, its poll, the start overlay, a stop) and
// the device detail's (its poll).
std::optional<std::pair<hubModel, Cmd>> updateDeviceListMessage(const hubModel& model,
                                                                const term_msg& msg);
std::optional<std::pair<hubModel, Cmd>> updateDeviceDetailMessage(const hubModel& model,
                                                                  const term_msg& msg);
// Whether a session status (trimmed, any case) is on its way to another.
bool isDeviceStatusTransitional(std::string_view status);
// The apps of the platform (trimmed, any case) that have at least one build.
std::vector<api::App> filterCreateApps(const std::vector<api::App>& apps,
                                       std::string_view platform);

// Writes session.idle_timeout_seconds into the project's configuration file
// in canonical form, only while the file holds the bytes the project was
// read from.
base::Status writeCanonicalSettingsTimeout(const config::ProjectContext& project, int64_t timeout);

// Shared renderers of every hub screen.
std::string statusIcon(std::string_view status);
platform::term::Style statusStyle(std::string_view status);
std::string relativeTime(const base::Time& t, const base::Time& now);
std::string separator(int64_t width);
int innerW(int64_t width);
std::string renderHeader(std::string_view version, int inner_w);
std::string helpKeyRender(std::string_view key, std::string_view desc);
// The index of the action that a number key names (1 to count), if any.
std::optional<int> actionNumberIndex(std::string_view key, int count);
std::string metricRender(std::string_view label, std::string_view value,
                         std::optional<float> change);
std::string metricRenderFail(std::string_view label, std::string_view value,
                             std::optional<float> change, float fail_percent);
std::string wowDelta(float change);
// s cut at a character boundary to at most `cells` cells (ending in "…" when
// cut) and padded with blanks to exactly `cells` cells.
std::string fitCells(std::string_view s, int cells);

platform::term::Spinner newSpinner();

// The commands of the test list and test detail screens.
Cmd fetchFilterTagsCmd(std::shared_ptr<const api::Families> client);
Cmd fetchFilterAppsCmd(std::shared_ptr<const api::Families> client);
Cmd fetchTestDetailCmd(std::shared_ptr<const HubServices> services,
                       std::shared_ptr<const api::Families> client, std::string testID,
                       std::string testName, std::string platform);
// action is "push", "pull" or "diff".
Cmd syncTestActionCmd(std::shared_ptr<const HubServices> services,
                      std::shared_ptr<const api::Families> client, std::string action,
                      std::string testName, std::string testID);
Cmd renameTestCmd(std::shared_ptr<const HubServices> services, std::string newName,
                  std::shared_ptr<const api::Families> client, std::string testID,
                  std::string oldName);

// The index of the test with that ID in tests; -1 when none has it.
int testItemIndexByID(const std::vector<TestItem>& tests, std::string_view id);
// The result of the all-runs load; nothing when msg is not it.
std::optional<std::pair<hubModel, Cmd>> updateAllRunsMessage(const hubModel& model,
                                                             const term_msg& msg);

}  // namespace tamso::tui
