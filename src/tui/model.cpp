// The hub model's construction, start-up, its messages' dispatch to the
// shown screen and to the table of screens, and what the screens share: the
// sign-in, the spinner, the window's size and the sign-in gate of the keys.
#include "device/start_request.h"
#include "tui/hub.h"
#include "tui/screens.h"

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

// A sign-in's answer: a failure opens the sign-in screen; a client loads the
// tests and the dashboard's figures.
std::pair<hubModel, Cmd> signedIn(const hubModel& model, const AuthMsg& auth) {
  hubModel m = model;
  if (auth.Err) {
    m.loading = false;
    m.client = nullptr;
    m.apiKey.clear();
    m.signedOutStanding = auth.Standing;
    m.devicesView.deviceOrgID.clear();
    m.authErr = auth.Err;
    m.err.reset();
    m.currentView = viewHelp;
    m.helpScroll.reset();
    m.healthLoading = true;
    m.healthChecks.clear();
    Cmd cmd = runHealthChecksCmd(m.services, m.devMode, nullptr);
    return {std::move(m), std::move(cmd)};
  }
  m.authErr.reset();
  m.err.reset();
  m.apiKey = auth.Token;
  m.client = auth.Client;
  m.signedOutStanding = api::SignInState::kNone;
  m.devicesView.deviceOrgID.clear();
  if (m.returnToDashboardAfterAuth) {
    m.currentView = viewDashboard;
    m.returnToDashboardAfterAuth = false;
  }
  Cmd cmd = platform::term::Batch(
      {fetchTestsCmd(m.services, m.client), fetchDashboardMetricsCmd(m.client)});
  return {std::move(m), std::move(cmd)};
}

}  // namespace

hubModel newHubModel(std::string version, bool devMode,
                     std::shared_ptr<const HubServices> services) {
  hubModel m(newSpinner());
  m.services = services ? std::move(services) : DefaultHubServices();
  m.version = std::move(version);
  m.devMode = devMode;
  m.deviceStarts = std::make_shared<device::StartsUnderWay>();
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
  if (m.services->credentialStamp) m.keyStamp = m.services->credentialStamp();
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

std::optional<std::pair<hubModel, Cmd>> hubModel::followCredentialStore() const {
  if (!services->credentialStamp) return std::nullopt;
  const auth::KeyStamp now = services->credentialStamp();
  const bool rejected = client && client->signIn.State() == api::SignInState::kRejected;
  if (now == keyStamp && !rejected) return std::nullopt;
  hubModel m = *this;
  m.keyStamp = now;
  auto token = services->activeToken();
  // The same key (or still none) changes nothing.
  if (token.ok() && token->key == apiKey) return std::pair<hubModel, Cmd>{std::move(m), Cmd()};
  return signedIn(m, resolveSignIn(*services, devMode));
}

api::SignInState hubModel::signInState() const {
  return client ? client->signIn.State() : signedOutStanding;
}

bool hubModel::interruptStopsRun() const {
  if (currentView == viewExecution) return executionModel != nullptr;
  return currentView == viewWorkflowExecution;
}

std::pair<hubModel, Cmd> hubModel::Update(const term_msg& msg) const {
  // ctrl+c quits from every screen and every mode of one (text inputs,
  // wizards, questions, loads that hang), but where it stops a run.
  const auto* key = std::any_cast<KeyMsg>(&msg);
  if (key && key->key.String() == "ctrl+c" && !interruptStopsRun()) {
    return {*this, platform::term::Quit()};
  }
  // A login or logout elsewhere is followed before the key acts.
  if (key) {
    if (auto followed = followCredentialStore()) {
      auto [next, cmd] = followed->first.dispatch(msg);
      if (!followed->second) return {std::move(next), std::move(cmd)};
      if (!cmd) return {std::move(next), std::move(followed->second)};
      return {std::move(next),
              platform::term::Batch({std::move(followed->second), std::move(cmd)})};
    }
  }
  return dispatch(msg);
}

std::pair<hubModel, Cmd> hubModel::dispatch(const term_msg& msg) const {
  const hubScreen* shown = findScreen(currentView);
  if (shown && shown->ownModel) {
    if (auto handled = shown->ownModel(*this, msg)) return std::move(*handled);
  }
  return updateScreens(msg);
}

std::pair<hubModel, Cmd> hubModel::updateScreens(const term_msg& msg) const {
  if (const auto* auth = std::any_cast<AuthMsg>(&msg)) return signedIn(*this, *auth);
  if (auto handled = screenMessage(*this, msg)) return std::move(*handled);
  if (std::any_cast<SpinnerTickMsg>(&msg)) {
    hubModel m = *this;
    Cmd next = m.spinner.Update(msg);
    // The spinner shows only while loading (a screen keeps it turning while
    // its own work runs); every start of a load starts its ticks again, so an
    // idle hub is not woken ten times a second.
    if (!m.loading) next = nullptr;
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
