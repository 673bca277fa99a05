// The GitHub integration screen: its keys, its commands, the handling of
// their answers and its rendering.
#include "tui/integrations.h"

#include <fmt/format.h>

#include "api/families.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/projects.h"
#include "base/gotext.h"
#include "base/text.h"
#include "githubapp/githubapp.h"
#include "gitremote/gitremote.h"
#include "projectpublication/candidate.h"
#include "projectpublication/projectpublication.h"
#include "tui/device_app_screens.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/load_failure.h"
#include "tui/sign_in_text.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;

namespace {

// Judges from the last stored answer and makes no call, so a change on the GitHub side shows after
// the next load or poll.
bool connected(const integrationsState& s) {
  return api::IsConnected(s.integrationsRepos.get());
}

}  // namespace

// Row order here is cursor order. The key ties a row to its branch in handleIntegrationsKey and
// its letter in renderIntegrations: a row with an unknown key would show "?" and do nothing on
// enter.
const std::vector<integrationAction>& githubIntegrationActions() {
  static const std::vector<integrationAction> actions = {
      {"connect", "Connect GitHub", "Install the Tamso GitHub App in your browser"},
      {"publish", "Publish config", "Publish the complete project configuration"},
      {"open", "Open dashboard", "Manage GitHub in the web dashboard"},
  };
  return actions;
}

// Starts the screen from a blank state and asks for a fresh status. integrationsPublishing is left
// as it was, so a publish still running from an earlier visit keeps blocking a second one until
// its answer arrives.
std::pair<hubModel, term::Cmd> enterIntegrationsView(const hubModel& model) {
  hubModel m = model;
  integrationsState& s = m.integrations;
  m.currentView = viewIntegrations;
  s.integrationsCursor = 0;
  // Dropping the old answer lets the badge read "checking..." during the load; with a stored
  // answer it would keep showing that one.
  s.integrationsRepos.reset();
  s.integrationsLoadFailed = false;
  s.integrationsStatus.clear();
  s.integrationsStatusErr = false;
  // A poll left over from an earlier visit finds this flag false and is dropped.
  s.integrationsConnecting = false;
  // Set only when a load really starts: without a client no IntegrationsStatusMsg would follow to
  // clear the flag, and "Loading status..." would stay on screen.
  s.integrationsLoading = m.client != nullptr;
  term::Cmd cmd = m.client ? fetchIntegrationsStatusCmd(m.client) : term::Cmd();
  return {std::move(m), std::move(cmd)};
}

// Unlike entering the screen, a refresh keeps integrationsRepos, so the badge and detail go on
// showing the last answer while the new one loads. It does nothing during a publish, whose
// progress text it would otherwise clear.
std::pair<hubModel, term::Cmd> refreshIntegrationsStatus(const hubModel& model) {
  if (!model.client || model.integrations.integrationsPublishing) return {model, term::Cmd()};
  hubModel m = model;
  m.integrations.integrationsLoading = true;
  m.integrations.integrationsStatus.clear();
  m.integrations.integrationsStatusErr = false;
  return {std::move(m), fetchIntegrationsStatusCmd(model.client)};
}

// The sign-in the service's calls of this screen need: none, or credentials
// the service refused or that expired, leads to the sign-in.
std::optional<std::pair<hubModel, term::Cmd>> needSignIn(const hubModel& model,
                                                         std::string_view reason) {
  // The caller's reason is used in this case alone; a lapsed sign-in is explained by signInProblem
  // instead.
  if (!model.client) return model.requireAuthentication(reason);
  if (signInLapsed(model.signInState())) {
    // The sign-in screen offers Enter for the browser and "a" for a key.
    return model.requireAuthentication(
        std::string(signInProblem(model.signInState())) +
        ". Press Enter for browser login, or 'a' for API key login.");
  }
  return std::nullopt;
}

// Begins the connect sequence: the command fetches the install address and opens the browser,
// updateIntegrationsConnectStarted starts the polling, and updateIntegrationsConnectCheck ends it
// on success or timeout.
std::pair<hubModel, term::Cmd> startGithubConnect(const hubModel& model) {
  if (auto sign_in = needSignIn(model, "Connecting GitHub requires authentication.")) {
    return std::move(*sign_in);
  }
  const integrationsState& s = model.integrations;
  // A second press of c while one install is pending would otherwise open another browser page.
  if (s.integrationsConnecting || s.integrationsPublishing) return {model, term::Cmd()};
  hubModel m = model;
  if (connected(s)) {
    m.integrations.integrationsStatus = "GitHub is already connected.";
    m.integrations.integrationsStatusErr = false;
    return {std::move(m), term::Cmd()};
  }
  // Must be set before the polling begins: both poll handlers drop their message when this flag is
  // false.
  m.integrations.integrationsConnecting = true;
  m.integrations.integrationsStatus = "Opening the GitHub App install page in your browser ...";
  m.integrations.integrationsStatusErr = false;
  return {std::move(m), startIntegrationsConnectCmd(model.client, model.services->openBrowserFn)};
}

// Checks the sign-in first, then that nothing else is running, then the directory. The upload
// itself runs in the command, and updateIntegrationsPublishDone clears the flag set here.
std::pair<hubModel, term::Cmd> startProjectConfigurationPublish(const hubModel& model) {
  if (auto sign_in =
          needSignIn(model, "Publishing project configuration requires authentication.")) {
    return std::move(*sign_in);
  }
  const integrationsState& s = model.integrations;
  // A running status load blocks a publish too, though it does not block a connect.
  if (s.integrationsLoading || s.integrationsConnecting || s.integrationsPublishing) {
    return {model, term::Cmd()};
  }
  hubModel m = model;
  // Resolved before integrationsPublishing is set, so a failure here returns with no busy flag
  // left behind to block later attempts.
  auto wd = model.services->workingDirectory();
  if (!wd.ok()) {
    m.integrations.integrationsStatus = "Could not resolve project directory: " + wd.error().text();
    m.integrations.integrationsStatusErr = true;
    return {std::move(m), term::Cmd()};
  }
  m.integrations.integrationsPublishing = true;
  m.integrations.integrationsStatus = "Publishing the complete project configuration ...";
  m.integrations.integrationsStatusErr = false;
  return {std::move(m), publishProjectConfigurationCmd(model.client, *wd)};
}

// Needs no client and makes no sign-in check, unlike connecting and publishing. The model's
// devMode goes into the choice of the base address.
std::pair<hubModel, term::Cmd> openIntegrationsDashboard(const hubModel& model) {
  hubModel m = model;
  (void)model.services->openBrowserFn(model.services->appURL(model.devMode) +
                                      "/integrations/github");
  m.integrations.integrationsStatus = "Opened the dashboard in your browser.";
  m.integrations.integrationsStatusErr = false;
  return {std::move(m), term::Cmd()};
}

integrationsUpdate handleIntegrationsKey(const hubModel& model, const term::KeyMsg& key) {
  std::string name = key.key.String();
  const auto& actions = githubIntegrationActions();
  // Signed, to compare with the int64_t cursor. With three actions last is 2: down on row 2 stays
  // there and up on row 0 stays there, so the cursor does not wrap.
  auto last = static_cast<int64_t>(actions.size()) - 1;
  if (name == "k" || name == "up" || name == "j" || name == "down") {
    hubModel m = model;
    int64_t& cursor = m.integrations.integrationsCursor;
    if ((name == "k" || name == "up") && cursor > 0) --cursor;
    if ((name == "j" || name == "down") && cursor < last) ++cursor;
    return {std::move(m), term::Cmd()};
  }
  if (name == "enter") {
    int64_t cursor = model.integrations.integrationsCursor;
    if (cursor < 0 || cursor > last) return {model, term::Cmd()};
    // Dispatches on the row's key rather than its position, so reordering the table cannot make
    // enter run the wrong action.
    std::string_view action = actions[static_cast<size_t>(cursor)].key;
    if (action == "connect") return startGithubConnect(model);
    if (action == "publish") return startProjectConfigurationPublish(model);
    if (action == "open") return openIntegrationsDashboard(model);
    return {model, term::Cmd()};
  }
  if (name == "c") return startGithubConnect(model);
  if (name == "p") return startProjectConfigurationPublish(model);
  if (name == "o") return openIntegrationsDashboard(model);
  if (name == "r" || name == "R") return refreshIntegrationsStatus(model);
  if (name == "esc") {
    hubModel m = model;
    // Retires the poll loop. If it runs with number 4, this makes the current number 5, and a tick
    // or check that still carries 4 is then ignored. A publish is not cancelled by leaving.
    ++m.integrations.integrationsPollSeq;
    m.integrations.integrationsConnecting = false;
    m.currentView = viewDashboard;
    return {std::move(m), term::Cmd()};
  }
  if (name == "q" || name == "ctrl+c") return {model, term::Quit()};
  return {model, term::Cmd()};
}

// Stores the answer of a status load. A failed load keeps the previous integrationsRepos, so a
// known connection stays on display next to the error.
integrationsUpdate updateIntegrationsStatus(const hubModel& model,
                                            const IntegrationsStatusMsg& msg) {
  hubModel m = model;
  integrationsState& s = m.integrations;
  s.integrationsLoading = false;
  s.integrationsLoadFailed = msg.Err.has_value();
  if (msg.Err) {
    s.integrationsStatus = "Failed to load GitHub status: " + failureText(*msg.Err);
    s.integrationsStatusErr = true;
  } else {
    // The status line is left alone on success; the refresh or the entry that began the load has
    // already cleared it.
    s.integrationsRepos = msg.Repos;
  }
  return {std::move(m), term::Cmd()};
}

// Moves from opening the browser to waiting for the install. Only a failure to get the install
// address ends the attempt; a browser that did not open does not.
integrationsUpdate updateIntegrationsConnectStarted(const hubModel& model,
                                                    const IntegrationsConnectStartedMsg& msg) {
  hubModel m = model;
  integrationsState& s = m.integrations;
  if (msg.Err) {
    s.integrationsConnecting = false;
    s.integrationsStatus = "Could not start GitHub install: " + failureText(*msg.Err);
    s.integrationsStatusErr = true;
    return {std::move(m), term::Cmd()};
  }
  // The address is shown so the user can open it by hand, and the polling below starts all the
  // same.
  if (msg.BrowserErr && msg.Install) {
    s.integrationsStatus = "Open this URL to install: " + msg.Install->install_url;
  } else {
    s.integrationsStatus = "Waiting for the install to finish in your browser ...";
  }
  s.integrationsStatusErr = false;
  // A new number for this loop: ticks of an earlier loop no longer match, so two loops cannot both
  // keep running.
  ++s.integrationsPollSeq;
  // The allowance counts from the moment the install address is in hand, not from the key press.
  s.integrationsConnectDeadline = m.services->now().Add(githubapp::githubConnectPollTimeout);
  return {std::move(m), integrationsPollTickCmd(s.integrationsPollSeq)};
}

// Half of the poll loop: a tick asks for a check, and the check's answer schedules the next tick.
// The next wait starts after the answer, so a slow request does not pile up others in the same
// loop.
integrationsUpdate updateIntegrationsPollTick(const hubModel& model,
                                              const IntegrationsPollTickMsg& msg) {
  const integrationsState& s = model.integrations;
  if (msg.Seq != s.integrationsPollSeq || !s.integrationsConnecting) return {model, term::Cmd()};
  // Without a client no check can be made, so the waiting state ends here, with no further tick.
  if (!model.client) {
    hubModel m = model;
    m.integrations.integrationsConnecting = false;
    return {std::move(m), term::Cmd()};
  }
  return {model, integrationsConnectCheckCmd(model.client, msg.Seq)};
}

// Decides whether the poll loop ends. The connection is tested before the deadline, so a check
// that comes back late but connected still counts as success.
integrationsUpdate updateIntegrationsConnectCheck(const hubModel& model,
                                                  const IntegrationsConnectCheckMsg& msg) {
  const integrationsState& current = model.integrations;
  if (msg.Seq != current.integrationsPollSeq || !current.integrationsConnecting) {
    return {model, term::Cmd()};
  }
  hubModel m = model;
  integrationsState& s = m.integrations;
  // A failed check is treated like "not connected yet": one network error does not end the wait,
  // and its text is not shown.
  if (!msg.Err && api::IsConnected(msg.Repos.get())) {
    s.integrationsConnecting = false;
    s.integrationsRepos = msg.Repos;
    s.integrationsStatus = "GitHub connected.";
    s.integrationsStatusErr = false;
    return {std::move(m), term::Cmd()};
  }
  if (m.services->now() > s.integrationsConnectDeadline) {
    s.integrationsConnecting = false;
    s.integrationsStatus =
        "Timed out waiting for the install. Finish it in the browser, then press r to refresh.";
    s.integrationsStatusErr = true;
    return {std::move(m), term::Cmd()};
  }
  // Same number as before, so this tick continues the current loop instead of starting another.
  return {std::move(m), integrationsPollTickCmd(msg.Seq)};
}

namespace {

// Rewrites a repository error into advice that fits this screen and leaves other errors as they
// are.
std::string publishErrorText(const base::Error& err) {
  const auto* repo = base::As<gitremote::RepoNotResolvedError>(err);
  std::string text = err.text();
  if (repo == nullptr) return text;
  // The hub has no --repo flag: the origin remote is what names the repository.
  std::string advice =
      repo->Remote.empty()
          ? "could not determine the GitHub repo: the project's git repository has no origin "
            "remote; add one (git remote add origin https://github.com/owner/name.git), then "
            "press p to publish again"
          : fmt::format(
                "could not parse a GitHub repo from remote {}; point origin at the GitHub "
                "repository (git remote set-url origin https://github.com/owner/name.git), then "
                "press p to publish again",
                base::Quote(repo->Remote));
  // Swaps just the inner error's text, so context around it survives: "resolve: X" becomes
  // "resolve: " plus the advice. The last occurrence is taken because a wrapping message normally
  // puts its cause at the end.
  size_t at = text.rfind(repo->Text());
  // The wrapping text does not quote the inner error, so there is nothing to replace and the
  // advice stands alone.
  if (at == std::string::npos) return advice;
  return text.replace(at, repo->Text().size(), advice);
}

}  // namespace

integrationsUpdate updateIntegrationsPublishDone(const hubModel& model,
                                                 const IntegrationsPublishDoneMsg& msg) {
  hubModel m = model;
  integrationsState& s = m.integrations;
  // Cleared on success and failure alike; otherwise publish, connect and refresh would stay
  // blocked.
  s.integrationsPublishing = false;
  if (msg.Err) {
    base::Error err = actionableProjectConfigError(*msg.Err, m.projectConfigStatus.CommandRoot);
    s.integrationsStatus = "Publish failed: " + failureText(base::Error(publishErrorText(err)));
    s.integrationsStatusErr = true;
  } else {
    // Any outcome but "unchanged" reads as published. An empty one does not get this far, since
    // publishProjectConfigurationCmd reports it as an error.
    s.integrationsStatus = msg.Outcome == "unchanged"
                               ? "Tamso already has this project configuration."
                               : "Published the complete project configuration.";
    s.integrationsStatusErr = false;
  }
  return {std::move(m), term::Cmd()};
}

// Routes a message by its exact type; the pointer form of any_cast gives null on a mismatch
// instead of throwing. nullopt tells the caller that the message is not one of this screen's,
// which differs from a handled message that changed nothing.
std::optional<integrationsUpdate> updateIntegrationsMessage(const hubModel& model,
                                                            const term::Msg& msg) {
  if (const auto* m = std::any_cast<IntegrationsStatusMsg>(&msg)) {
    return updateIntegrationsStatus(model, *m);
  }
  if (const auto* m = std::any_cast<IntegrationsConnectStartedMsg>(&msg)) {
    return updateIntegrationsConnectStarted(model, *m);
  }
  if (const auto* m = std::any_cast<IntegrationsPollTickMsg>(&msg)) {
    return updateIntegrationsPollTick(model, *m);
  }
  if (const auto* m = std::any_cast<IntegrationsConnectCheckMsg>(&msg)) {
    return updateIntegrationsConnectCheck(model, *m);
  }
  if (const auto* m = std::any_cast<IntegrationsPublishDoneMsg>(&msg)) {
    return updateIntegrationsPublishDone(model, *m);
  }
  return std::nullopt;
}

// Every path returns an IntegrationsStatusMsg, errors included, because that message is what
// clears integrationsLoading. The captured shared_ptr keeps the client alive until the command has
// run.
term::Cmd fetchIntegrationsStatusCmd(std::shared_ptr<const api::Families> client) {
  return [client = std::move(client)](const base::Context& ctx) -> term::Msg {
    IntegrationsStatusMsg msg;
    if (!client) {
      msg.Err = base::Error("not authenticated");
      return msg;
    }
    auto repos = client->integrations.GetGithubRepositories(ctx);
    if (!repos.ok()) {
      msg.Err = repos.error();
    } else {
      // The model is copied on updates; a shared const answer makes those copies share one
      // repository list instead of duplicating it.
      msg.Repos = std::make_shared<const api::GithubRepositoriesResponse>(std::move(*repos));
    }
    return msg;
  };
}

// Two failures are kept apart: Err means there is no install address, BrowserErr means there is
// one but the browser did not open.
term::Cmd startIntegrationsConnectCmd(std::shared_ptr<const api::Families> client,
                                      std::function<base::Status(std::string_view)> openBrowserFn) {
  return [client = std::move(client),
          openBrowserFn = std::move(openBrowserFn)](const base::Context& ctx) -> term::Msg {
    IntegrationsConnectStartedMsg msg;
    if (!client) {
      msg.Err = base::Error("not authenticated");
      return msg;
    }
    auto install = client->integrations.GetGithubInstallURL(ctx);
    if (!install.ok()) {
      msg.Err = install.error();
      return msg;
    }
    auto response = std::make_shared<const api::GithubInstallURLResponse>(std::move(*install));
    if (base::Status opened = openBrowserFn(response->install_url); !opened.ok()) {
      msg.BrowserErr = opened.error();
    }
    // Set even when the browser failed, since updateIntegrationsConnectStarted needs the address
    // for its text.
    msg.Install = std::move(response);
    return msg;
  };
}

// Carries the loop's number through the wait, so that the handler can tell a current tick from one
// left over.
term::Cmd integrationsPollTickCmd(int64_t seq) {
  return term::Tick(githubapp::githubConnectPollInterval,
                    [seq]() -> term::Msg { return IntegrationsPollTickMsg{seq}; });
}

term::Cmd integrationsConnectCheckCmd(std::shared_ptr<const api::Families> client, int64_t seq) {
  return [client = std::move(client), seq](const base::Context& ctx) -> term::Msg {
    IntegrationsConnectCheckMsg msg;
    // Filled in before anything can fail: an error answer without its number would look outdated,
    // be dropped, and stop the loop without a timeout message.
    msg.Seq = seq;
    if (!client) {
      msg.Err = base::Error("not authenticated");
      return msg;
    }
    auto repos = client->integrations.GetGithubRepositories(ctx);
    if (!repos.ok()) {
      msg.Err = repos.error();
    } else {
      msg.Repos = std::make_shared<const api::GithubRepositoriesResponse>(std::move(*repos));
    }
    return msg;
  };
}

// Reads the project from dir and sends it in one command; the answer comes back as
// IntegrationsPublishDoneMsg on every path.
term::Cmd publishProjectConfigurationCmd(std::shared_ptr<const api::Families> client,
                                         std::string dir) {
  return
      [client = std::move(client), dir = std::move(dir)](const base::Context& parent) -> term::Msg {
        IntegrationsPublishDoneMsg msg;
        if (!client) {
          msg.Err = base::Error("not authenticated");
          return msg;
        }
        // The 180 seconds start before the candidate is resolved, so a slow read of the project
        // leaves less time for the upload. ResolveCandidate is not given this context, so the
        // limit does not interrupt it. Both exits below call cancel to release the timer.
        auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(180));
        auto candidate = projectpublication::ResolveCandidate(dir);
        if (!candidate.ok()) {
          cancel();
          msg.Err = candidate.error();
          return msg;
        }
        auto answer = projectpublication::Publish(
            ctx, projectpublication::ServiceClient(client->projects), *candidate);
        cancel();
        if (!answer.ok()) {
          // A reply without an outcome counts as a failure, so the screen does not claim a publish
          // the service did not confirm.
          msg.Err = answer.error();
        } else if (answer->outcome.value.empty()) {
          msg.Err = base::Error("server returned no publication result");
        } else {
          msg.Outcome = answer->outcome.value;
        }
        return msg;
      };
}

// The order of the tests matters: a stored answer wins over a running or failed reload, so a
// refresh does not make a connected badge flicker to "checking...".
std::string renderGithubStatusBadge(const hubModel& model) {
  const auto& s = styles();
  if (model.integrations.integrationsLoading && !model.integrations.integrationsRepos) {
    return s.dimStyle.Render("checking...");
  }
  if (connected(model.integrations)) {
    return s.successStyle.Render("connected · PR automation available");
  }
  // A status that did not load says nothing of the connection.
  if (model.integrations.integrationsLoadFailed && !model.integrations.integrationsRepos) {
    return s.warningStyle.Render("status unknown");
  }
  return s.warningStyle.Render("not connected");
}

// The line under the badge, naming the next useful step. It follows the same rule as the badge: a
// failed load matters here only when no earlier answer is stored.
std::string githubStatusDetail(const hubModel& model) {
  const auto& repos = model.integrations.integrationsRepos;
  if (!repos && model.integrations.integrationsLoadFailed) {
    if (signInLapsed(model.signInState())) {
      return std::string(signInProblem(model.signInState())) +
             ". Press esc, then ? to sign in again.";
    }
    return "Press r to load the status again.";
  }
  // No answer and no failure: the load is still running or there was no client to start one.
  if (!repos) return "Connect the Tamso GitHub App to enable PR automation.";
  if (!connected(model.integrations))
    return "Press c to install the Tamso GitHub App in your browser.";
  // One repository gets its own wording; 3 would give "3 repositories accessible".
  if (repos->repositories.size() == 1) {
    return "1 repository accessible · open the dashboard to manage projects";
  }
  return fmt::format("{} repositories accessible · open the dashboard to manage projects",
                     repos->repositories.size());
}

// Builds the whole screen as one string from the model and changes nothing. Below the actions
// comes at most one status block, picked by what is running.
std::string renderIntegrations(const hubModel& model) {
  const auto& s = styles();
  int w = innerW(model.width);
  // A very narrow or unknown terminal width can leave nothing after the margins; the clamp keeps a
  // negative width from the banner and separators.
  if (w < 0) w = 0;
  const integrationsState& st = model.integrations;
  std::string out = screenBanner("Integrations", w);
  out += s.sectionStyle.Render("  INTEGRATIONS") + "\n";
  out += "  " + separator(w) + "\n";
  out += "  " + s.normalStyle.Render("GitHub") + "   " + renderGithubStatusBadge(model) + "\n";
  out += "  " + s.dimStyle.Render(githubStatusDetail(model)) + "\n\n";
  const auto& actions = githubIntegrationActions();
  for (size_t i = 0; i < actions.size(); ++i) {
    const integrationAction& a = actions[i];
    bool on = static_cast<int64_t>(i) == st.integrationsCursor;
    // These letters repeat the shortcuts in handleIntegrationsKey and must change together with
    // them.
    std::string_view letter = a.key == "connect"   ? "c"
                              : a.key == "publish" ? "p"
                              : a.key == "open"    ? "o"
                                                   : "?";
    out += "  ";
    // Marker and blank are both two columns wide, so labels do not shift as the cursor moves.
    out += on ? s.selectedStyle.Render("▸ ") : "  ";
    out += s.dimStyle.Render(fmt::format("[{}] ", letter));
    out += (on ? s.selectedStyle : s.normalStyle).Render(a.label);
    out += s.actionDescStyle.Render("  " + std::string(a.desc));
    out += "\n";
  }
  // Status text can carry service errors or paths; it is reduced to one line first so that stray
  // line breaks cannot disturb the layout, and wrapped again below.
  std::string status = ui::StripToOneLine(st.integrationsStatus);
  // Publishing comes first, so its progress stays visible over a load or a pending connect; a
  // finished outcome shows only when none of the three is running.
  if (st.integrationsPublishing) {
    out += "\n  " + s.runningStyle.Render("● ") + s.normalStyle.Render(status) + "\n";
  } else if (st.integrationsLoading) {
    out += "\n  " + s.dimStyle.Render("Loading status...") + "\n";
  } else if (st.integrationsConnecting) {
    out += "\n  " + s.runningStyle.Render("● ") + s.normalStyle.Render(status) + "\n";
  } else if (!status.empty()) {
    // An outcome can be long (an error with what to do next): on a terminal
    // of known width it wraps inside it, continuation lines under its text.
    const term::Style& style = st.integrationsStatusErr ? s.errorStyle : s.successStyle;
    std::vector<std::string> lines =
        wrapHubText(status, model.width > 0 ? std::max<int>(model.width - 4, 1) : 0);
    // The status is not empty in this branch, so a first line is expected here; the later lines
    // are indented by 4 to sit under its text.
    out += "\n  " + style.Render((st.integrationsStatusErr ? "✗ " : "✓ ") + lines[0]) + "\n";
    for (size_t i = 1; i < lines.size(); ++i)
      out += "    " + style.Render(lines[i]) + "\n";
  }
  out += "\n  " + separator(w) + "\n";
  out += keyHelp({{"↑/↓", "move"},
                  {"enter", "select"},
                  {"c", "connect"},
                  {"p", "publish"},
                  {"o", "open"},
                  {"r", "refresh"},
                  {"esc", "back"}},
                 model.width);
  return out;
}

}  // namespace tamso::tui
