// The create-test wizard: its keys, loads, create request and screen, and the
// hub's side of it (closing, the editor, the refresh of the created test).
#include "tui/create_test.h"

#include <fmt/format.h>

#include <chrono>

#include "api/apps_service.h"
#include "api/families.h"
#include "api/listing_walks.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/project_context.h"
#include "execution/create.h"
#include "tui/hub.h"
#include "tui/load_failure.h"
#include "tui/project_config.h"
#include "tui/styles.h"
#include "tui/wizard_frame.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;
using term::Cmd;
using term::Msg;

namespace {

// Runs the create-test wizard from a name and a platform through the choice of an app to a request
// that creates the test, then offers the editor. createModel::Update is const and returns a
// changed copy with a command; the commands fetch the apps or create the test and answer with
// messages that come back to Update. Both waits share one spinner, which turns while appsLoading
// or creating is set. updateCreate feeds the wizard, and once done is set it drops it and carries
// out doneAction: the app list, or the dashboard with a refresh of the tests.
std::string trimmed(std::string_view s) {
  return base::text::Trimmed(s);
}

}  // namespace

createModel newCreateModel(bool devMode, std::shared_ptr<const api::Families> client,
                           std::shared_ptr<const config::ProjectContext> project, int64_t width,
                           int64_t height) {
  createModel m(newSpinner());
  m.nameInput.placeholder = "my-test-name";
  m.nameInput.char_limit = 128;
  (void)m.nameInput.Focus();
  m.devMode = devMode;
  m.client = std::move(client);
  m.project = std::move(project);
  m.width = width;
  m.height = height;
  return m;
}

base::Result<createModel> newCurrentProjectCreateModel(const HubServices& services, bool devMode,
                                                       std::shared_ptr<const api::Families> client,
                                                       int64_t width, int64_t height) {
  // The project is looked up from the working directory at the time of the call, not taken from
  // the hub.
  auto wd = services.workingDirectory();
  if (!wd.ok()) return base::Error::Wrap("resolve current project", wd.error());
  auto project = config::ResolveProjectContext(*wd, "");
  if (!project.ok()) return actionableProjectConfigError(project.error(), "");
  return newCreateModel(devMode, std::move(client),
                        std::make_shared<const config::ProjectContext>(std::move(*project)), width,
                        height);
}

Cmd createModel::Init() {
  return nameInput.Focus();
}

std::string createModel::selectedPlatform() const {
  if (platformCursor < 0 || platformCursor >= static_cast<int64_t>(platforms.size())) return "";
  return platforms[static_cast<size_t>(platformCursor)];
}

std::optional<api::App> createModel::selectedApp() const {
  // The range check also covers an empty list, where the cursor rests at 0: 0 >= 0 gives nullopt.
  if (appCursor < 0 || appCursor >= static_cast<int64_t>(apps.size())) return std::nullopt;
  return apps[static_cast<size_t>(appCursor)];
}

std::string createModel::editorURL() const {
  if (trimmed(createdID).empty()) return "";
  return execution::OpenTestEditor({.TestNameOrID = createdID, .DevMode = devMode}).test_url;
}

Cmd fetchCreateAppsCmd(std::shared_ptr<const api::Families> client, std::string platform) {
  return [client = std::move(client),
          platform = std::move(platform)](const base::Context& parent) -> Msg {
    // The deadline spans the whole walk over the apps, up to the complete list.
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    auto apps = api::Whole(api::WalkApps(client->apps, ctx, platform, 100));
    cancel();
    if (!apps.ok()) {
      return CreateTestAppsMsg{{}, base::Error::Wrap("failed to fetch apps", apps.error())};
    }
    return CreateTestAppsMsg{std::move(*apps), std::nullopt};
  };
}

Cmd createTestCmd(std::shared_ptr<const api::Families> client, std::string name,
                  std::string platform, std::string appID) {
  return [client = std::move(client), name = std::move(name), platform = std::move(platform),
          appID = std::move(appID)](const base::Context& parent) -> Msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    // The wizard has no step for the content of the test, so the request goes out with AllowEmpty
    // set.
    execution::CreateTestParams params{
        .Name = name, .Platform = platform, .AppID = appID, .AllowEmpty = true};
    auto created =
        execution::CreateTestWithServices(ctx, execution::createTestServicesOf(*client), params);
    cancel();
    if (!created.ok()) return TestCreatedMsg{.Err = created.error()};
    return TestCreatedMsg{.TestID = created->test_id, .TestName = name, .Platform = platform};
  };
}

// Puts the known facts in one line and leaves out blank ones. With latest 1.4, current 1.3 and a
// count of 7 it gives "latest 1.4 • current 1.3 • 7 builds"; if current is also 1.4, that part is
// dropped. With no facts at all a fixed text is returned, so the row is never bare.
std::string formatCreateAppDetails(const api::App& app) {
  std::vector<std::string> parts;
  std::string latest = trimmed(app.latest_version);
  std::string current = trimmed(app.current_version);
  if (!latest.empty()) parts.push_back("latest " + latest);
  if (!current.empty() && current != latest) parts.push_back("current " + current);
  if (app.versions_count > 0) parts.push_back(fmt::format("{} builds", app.versions_count));
  if (parts.empty()) return "build stream available";
  return base::text::Join(parts, " • ");
}

// Adds to an earlier error instead of replacing it. With existing "offline" and reason "timeout"
// the text begins with "offline; test", goes on with the name and ends in "remote list: timeout".
// A blank reason leaves out the colon and what follows it. Only the text of existing goes into the
// new error.
base::Error createdTestRefreshError(const std::optional<base::Error>& existing,
                                    std::string_view testName, std::string_view reason) {
  std::string message =
      fmt::format("test {} was created, but could not be refreshed from the remote list",
                  base::Quote(trimmed(testName)));
  if (!trimmed(reason).empty()) message = fmt::format("{}: {}", message, reason);
  if (existing) return base::Error(fmt::format("{}; {}", existing->text(), message));
  return base::Error(message);
}

bool createModel::Takes(const Msg& msg) const {
  return wizardTerminalMsg(spinner, msg) || std::any_cast<CreateTestAppsMsg>(&msg) ||
         std::any_cast<TestCreatedMsg>(&msg);
}

std::pair<createModel, Cmd> createModel::Update(const Msg& msg) const {
  if (std::any_cast<term::SpinnerTickMsg>(&msg)) {
    // Dropping the tick without asking for the next one is what ends the animation once no wait is
    // left.
    if (!creating && !appsLoading) return {*this, Cmd()};
    createModel m = *this;
    Cmd next = m.spinner.Update(msg);
    return {std::move(m), std::move(next)};
  }
  if (const auto* created = std::any_cast<TestCreatedMsg>(&msg)) {
    createModel m = *this;
    m.creating = false;
    if (created->Err) {
      m.err = created->Err;
      // Back to the confirmation with the name, platform and app kept, so the request can be sent
      // again.
      m.step = stepConfirm;
    } else {
      m.createdID = created->TestID;
      m.step = stepDone;
    }
    return {std::move(m), Cmd()};
  }
  if (const auto* list = std::any_cast<CreateTestAppsMsg>(&msg)) {
    // The user may have gone back while the load ran; its answer is then dropped.
    if (step != stepApp) return {*this, Cmd()};
    createModel m = *this;
    m.appsLoading = false;
    if (list->Err) {
      m.err = list->Err;
      // noEligibleApps is cleared along with the list, so View offers a retry and enter does
      // nothing; an empty list from a load that worked leads to Manage apps instead.
      m.apps.clear();
      m.noEligibleApps = false;
      return {std::move(m), Cmd()};
    }
    std::string platform = m.selectedPlatform();
    // The answer is filtered once more for the platform, so a fetch that worked can still leave no
    // app to choose.
    m.apps = filterCreateApps(list->Apps, platform);
    m.appCursor = 0;
    m.noEligibleApps = m.apps.empty();
    if (m.noEligibleApps) {
      m.err =
          base::Error(fmt::format("no {} apps with uploaded builds are available yet", platform));
      return {std::move(m), Cmd()};
    }
    m.err.reset();
    // The app configured in the project is preselected. If it can't be resolved, is empty or isn't
    // in the list, the cursor stays at 0; with IDs a, b, c and c configured it moves to 2.
    auto preferred = execution::ResolveCanonicalConfiguredAppID(m.project.get(), platform);
    if (preferred.ok() && !preferred->empty()) {
      for (size_t i = 0; i < m.apps.size(); ++i) {
        if (m.apps[i].id == *preferred) {
          m.appCursor = static_cast<int64_t>(i);
          break;
        }
      }
    }
    return {std::move(m), Cmd()};
  }
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return handleKey(*key);
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    createModel m = *this;
    m.width = size->width;
    m.height = size->height;
    return {std::move(m), Cmd()};
  }
  if (step == stepName) {
    createModel m = *this;
    Cmd cmd = m.nameInput.Update(msg);
    return {std::move(m), std::move(cmd)};
  }
  return {*this, Cmd()};
}

std::pair<createModel, Cmd> createModel::handleKey(const term::KeyMsg& key) const {
  std::string k = key.key.String();
  createModel m = *this;
  // This moves m out, so the caller has to return its result at once and not touch m again.
  const auto notAuthenticated = [&] {
    m.err = base::Error("not authenticated");
    return std::pair{std::move(m), Cmd()};
  };
  switch (step) {
    case stepName: {
      if (k == "enter") {
        // The check is on the trimmed value, but the input keeps what was typed; the name is
        // trimmed again for the request and on screen.
        if (trimmed(m.nameInput.Value()).empty()) {
          m.err = base::Error("test name cannot be empty");
          return {std::move(m), Cmd()};
        }
        m.err.reset();
        m.nameInput.Blur();
        m.step = stepPlatform;
        return {std::move(m), Cmd()};
      }
      m.err.reset();
      Cmd cmd = m.nameInput.Update(Msg(key));
      return {std::move(m), std::move(cmd)};
    }
    case stepPlatform:
      if (k == "j" || k == "down") {
        if (m.platformCursor < static_cast<int64_t>(m.platforms.size()) - 1) ++m.platformCursor;
      } else if (k == "k" || k == "up") {
        if (m.platformCursor > 0) --m.platformCursor;
      } else if (k == "enter") {
        if (!m.client) return notAuthenticated();
        m.step = stepApp;
        m.appCursor = 0;
        // Apps from an earlier visit may belong to another platform, so the list is emptied before
        // the new load.
        m.apps.clear();
        m.appsLoading = true;
        m.noEligibleApps = false;
        m.err.reset();
        Cmd cmd =
            term::Batch({m.spinner.Tick(), fetchCreateAppsCmd(m.client, m.selectedPlatform())});
        return {std::move(m), std::move(cmd)};
      } else if (k == "backspace") {
        m.step = stepName;
        Cmd blink = m.nameInput.Focus();
        return {std::move(m), std::move(blink)};
      }
      return {std::move(m), Cmd()};
    case stepApp:
      // The cursor is held still during a load, since an answer with apps sets it anew.
      if ((k == "j" || k == "down") && !m.appsLoading) {
        if (m.appCursor < static_cast<int64_t>(m.apps.size()) - 1) ++m.appCursor;
      } else if ((k == "k" || k == "up") && !m.appsLoading) {
        if (m.appCursor > 0) --m.appCursor;
      } else if (k == "r") {
        if (!m.client) return notAuthenticated();
        // A reload keeps the old apps in m, which is why enter below and View test appsLoading
        // before they use the list.
        m.appsLoading = true;
        m.err.reset();
        m.noEligibleApps = false;
        Cmd cmd =
            term::Batch({m.spinner.Tick(), fetchCreateAppsCmd(m.client, m.selectedPlatform())});
        return {std::move(m), std::move(cmd)};
      } else if (k == "enter") {
        if (m.noEligibleApps) {
          // With no app to choose, enter ends the wizard and updateCreate opens the app list.
          m.done = true;
          m.doneAction = createDoneManageApps;
        } else if (!m.appsLoading && !m.apps.empty()) {
          m.step = stepConfirm;
        }
      } else if (k == "backspace") {
        m.step = stepPlatform;
        // Clearing appsLoading stops the spinner; an answer that arrives while the wizard is at
        // another step is dropped in Update.
        m.appsLoading = false;
        m.apps.clear();
        m.noEligibleApps = false;
        m.err.reset();
      }
      return {std::move(m), Cmd()};
    case stepConfirm:
      if (k == "y" || k == "enter") {
        if (!m.client) return notAuthenticated();
        m.creating = true;
        m.err.reset();
        m.step = stepCreating;
        auto app = m.selectedApp();
        if (!app) {
          // Without an app the changes above are taken back, because a true creating would keep
          // esc from closing the wizard, with no answer on its way to clear it.
          m.creating = false;
          m.step = stepApp;
          m.err = base::Error("select an app before creating the test");
          return {std::move(m), Cmd()};
        }
        Cmd cmd =
            term::Batch({m.spinner.Tick(), createTestCmd(m.client, trimmed(m.nameInput.Value()),
                                                         m.selectedPlatform(), app->id)});
        return {std::move(m), std::move(cmd)};
      }
      if (k == "n" || k == "backspace") {
        // The loaded apps and the cursor are kept, so the list is there again without a load.
        m.step = stepApp;
        m.err.reset();
      }
      return {std::move(m), Cmd()};
    case stepCreating:
      return {*this, Cmd()};
    case stepDone:
      if (k == "k" || k == "up") {
        if (m.doneCursor > 0) --m.doneCursor;
      } else if (k == "j" || k == "down") {
        // doneCursor stays within 0 and 1, the two rows that View draws.
        if (m.doneCursor < 1) ++m.doneCursor;
      } else if (k == "l" || k == "L") {
        m.showEditorURL = !m.showEditorURL;
      } else if (k == "enter") {
        m.done = true;
        m.doneAction = m.doneCursor == 0 ? createDoneOpenEditor : createDoneBackToDashboard;
      }
      return {std::move(m), Cmd()};
  }
  return {*this, Cmd()};
}

std::string createModel::View() const {
  const auto& s = styles();
  int64_t w = width == 0 ? 80 : width;
  // A width of 0 is treated as 80, then capped: the separator is at most 60 wide, while the help
  // lines get the raw width.
  if (w > 60) w = 60;
  const int window = failureWindow(width);
  std::string out =
      s.titleStyle.Render(" TAMSO") + "  " + s.dimStyle.Render("Create a test") + "\n";
  out += separator(w) + "\n\n";
  out += wizardCrumbs({"Name", "Platform", "App", "Confirm", "Create"}, step, step == stepDone) +
         "\n\n";
  switch (step) {
    case stepName:
      out += "  " + s.normalStyle.Render("Test name:") + "\n";
      out += "  " + nameInput.View() + "\n";
      if (err) out += errorLines(err->text(), window);
      out += wizardHelpLine("enter to continue, esc to cancel", width);
      break;
    case stepPlatform:
      out += "  " + s.normalStyle.Render("Select platform:") + "\n\n";
      for (size_t i = 0; i < platforms.size(); ++i)
        out += wizardChoiceRow(static_cast<int64_t>(i) == platformCursor, platforms[i]);
      out += wizardHelpLine("enter to continue, backspace to go back", width);
      break;
    case stepApp:
      out += "  " + s.normalStyle.Render("Select app/build stream:") + "\n\n";
      // The order matters: a reload leaves old apps in place, so loading comes first, and the
      // no-apps case also sets err, so it has to come before the plain error with its retry hint.
      if (appsLoading) {
        out += "  " + spinner.View() + " Loading apps...\n";
      } else if (noEligibleApps) {
        out += errorLines(err ? err->text() : "", window) + "\n";
        out += "  " +
               s.dimStyle.Render("Upload a build or link an app before creating a runnable test.") +
               "\n";
        out += "  " + s.dimStyle.Render("Press enter to open Manage apps.") + "\n";
        out += wizardHelpLine("enter to manage apps, backspace to go back", width);
      } else if (err) {
        out += errorLines(err->text(), window);
        out += wizardHelpLine("r to retry, backspace to go back", width);
      } else {
        for (size_t i = 0; i < apps.size(); ++i) {
          // Name and details come from the fetched list, so they are reduced to one line to keep
          // the app on one row.
          std::string label =
              ui::StripToOneLine(apps[i].name) + "     " +
              s.dimStyle.Render(ui::StripToOneLine(formatCreateAppDetails(apps[i])));
          out += wizardChoiceRow(static_cast<int64_t>(i) == appCursor, label);
        }
        out += wizardHelpLine("enter to continue, backspace to go back", width);
      }
      break;
    case stepConfirm: {
      out += "  " + s.normalStyle.Render("Review:") + "\n\n";
      out += "  " + s.dimStyle.Render("Name:     ") +
             s.normalStyle.Render(trimmed(nameInput.Value())) + "\n";
      out +=
          "  " + s.dimStyle.Render("Platform: ") + s.normalStyle.Render(selectedPlatform()) + "\n";
      if (auto app = selectedApp()) {
        out += "  " + s.dimStyle.Render("App:      ") +
               s.normalStyle.Render(ui::StripToOneLine(app->name)) + "\n";
      }
      if (err) out += "\n" + errorLines(err->text(), window);
      out += wizardHelpLine("enter/y to create, backspace/n to go back, esc to cancel", width);
      break;
    }
    case stepCreating:
      out += "  " + spinner.View() + " Creating test...\n";
      break;
    case stepDone: {
      out += "  " + s.successStyle.Render("✓ Created test: " + trimmed(nameInput.Value())) + "\n";
      out += "  " + s.dimStyle.Render("ID: " + createdID) + "\n";
      // The wizard writes no local file; it says so, and what writes it.
      out += "  " +
             s.dimStyle.Render("No local file was written. To save it in .tamso/tests, run:") +
             "\n";
      out +=
          "    " +
          s.normalStyle.Render(
              base::ShownCommand::Of("tamso", "test", "pull", trimmed(nameInput.Value())).Shown()) +
          "\n\n";
      out += "  " + s.normalStyle.Render("What next?") + "\n\n";
      out += wizardChoiceRow(doneCursor == 0, "Open editor");
      out += wizardChoiceRow(doneCursor == 1, "Back to dashboard");
      if (showEditorURL) {
        std::string url = editorURL();
        if (!url.empty()) {
          out += "\n  " + s.dimStyle.Render("Editor: ") + s.linkStyle.Render(url) + "\n";
        }
      } else {
        out += "\n  " +
               s.dimStyle.Render("Press l to reveal the editor link for headless sessions.") + "\n";
      }
      out += wizardHelpLine("enter to select, l to show/hide editor link", width);
      break;
    }
  }
  return out;
}

// --- The hub's side ---

std::pair<hubModel, Cmd> openCreateTest(const hubModel& model) {
  hubModel m = model;
  auto wizard = newCurrentProjectCreateModel(*model.services, model.devMode, model.client,
                                             model.width, model.height);
  if (!wizard.ok()) {
    // If the project can't be resolved the hub keeps its view and only err changes.
    m.err = wizard.error();
    return {std::move(m), Cmd()};
  }
  Cmd blink = wizard->Init();
  m.createModel = std::make_shared<const tui::createModel>(std::move(*wizard));
  m.currentView = viewCreateTest;
  return {std::move(m), std::move(blink)};
}

// Prepares the hub passed in for a reload of the tests after a creation. The trimmed ID and name
// are noted as pending and loading is set before the fetch is returned. Without a client or with a
// blank ID it changes nothing and returns an empty command.
Cmd hubModel::queueCreatedTestRefresh(hubModel& hub, std::string_view testID,
                                      std::string_view testName) {
  if (!hub.client || trimmed(testID).empty()) return Cmd();
  hub.pendingCreatedTestID = trimmed(testID);
  hub.pendingCreatedTestName = trimmed(testName);
  hub.loading = true;
  return fetchTestsCmd(hub.services, hub.client);
}

// Needs a hub that holds a wizard, since createModel is dereferenced throughout. Esc closes it
// unless a request is running; other messages go through the wizard's Update, whose copy replaces
// the stored one until done is set.
std::pair<hubModel, Cmd> updateCreate(const hubModel& model, const term_msg& msg) {
  hubModel m = model;
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    if (key->key.String() == "esc" && !model.createModel->creating) {
      m.createModel.reset();
      m.currentView = viewDashboard;
      return {std::move(m), Cmd()};
    }
  }
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    m.width = size->width;
    m.height = size->height;
  }
  auto [wizard, cmd] = model.createModel->Update(msg);
  if (!wizard.done) {
    m.createModel = std::make_shared<const tui::createModel>(std::move(wizard));
    return {std::move(m), std::move(cmd)};
  }
  m.createModel.reset();
  std::string name = wizard.nameInput.Value();
  switch (wizard.doneAction) {
    // This choice is made before a test exists, so it returns here and skips the refresh at the
    // end.
    case createDoneManageApps:
      m.currentView = viewAppList;
      m.appsView.appCursor = 0;
      m.appsView.appsLoading = true;
      m.appsView.apps.clear();
      if (!m.client) {
        // Without a client no answer will come to clear the flag.
        m.appsView.appsLoading = false;
        return {std::move(m), Cmd()};
      }
      return {std::move(m), fetchAppsCmd(m.client)};
    case createDoneOpenEditor:
      if (!wizard.createdID.empty()) {
        std::string url =
            execution::OpenTestEditor({.TestNameOrID = wizard.createdID, .DevMode = m.devMode})
                .test_url;
        auto opened = m.services->openBrowserFn(url);
        // A browser that fails to open doesn't undo the test: the URL goes into the message to be
        // opened by hand, and the refresh below still runs.
        if (!opened.ok()) {
          m.err = base::Error::WithCause(
              fmt::format("failed to open test editor: {} (open manually: {})",
                          opened.error().text(), url),
              opened.error());
        } else {
          m.err.reset();
        }
      }
      m.currentView = viewDashboard;
      break;
    default:
      m.currentView = viewDashboard;
      break;
  }
  // This writes to m, so it has to run before m is moved into the result.
  Cmd refresh = model.queueCreatedTestRefresh(m, wizard.createdID, name);
  return {std::move(m), std::move(refresh)};
}

}  // namespace tamso::tui
