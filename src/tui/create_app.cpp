// The create-app wizard: its steps, the create request, its screen, and the
// hub's side of it (opening, esc, and the hand-over once the app exists).
#include "tui/create_app.h"

#include <chrono>

#include "api/apps.h"
#include "api/apps_service.h"
#include "base/trimmed.h"
#include "tui/device_app_screens.h"
#include "tui/hub.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "tui/wizard_frame.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;

namespace {

// Runs the create-app wizard as a value that is replaced as messages arrive:
// createAppModel::Update is const and returns a changed copy with a command to run. Keys move it
// from name to platform to confirmation, where a request is started; its AppCreatedMsg leads to
// the done step or back to the confirmation. updateCreateApp feeds messages to the wizard, keeps
// the new copy in the hub, and on done selects the new app and starts loads or the upload. The
// typed name stays raw in the input and is trimmed where it is used.
std::string createAppTrimmed(std::string_view s) {
  return base::text::Trimmed(s);
}

}  // namespace

// The command from Focus is dropped here; Init focuses the input again and returns the command, so
// the caller has to run Init's result.
createAppModel newCreateAppModel(std::shared_ptr<const api::Families> client, int64_t width,
                                 int64_t height) {
  createAppModel m(newSpinner());
  m.nameInput.placeholder = "my-app-name";
  m.nameInput.char_limit = 128;
  (void)m.nameInput.Focus();
  m.client = std::move(client);
  m.width = width;
  m.height = height;
  return m;
}

// The captured shared_ptr keeps client alive until the command has run. It is dereferenced there,
// so it must not be null; handleConfirmKey checks that first.
Cmd createAppAPICmd(std::shared_ptr<const api::Families> client, std::string name,
                    std::string platform) {
  return [client = std::move(client), name = std::move(name),
          platform = std::move(platform)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    auto created =
        client->apps.CreateApp(ctx, api::CreateAppRequest{.name = name, .platform = platform});
    cancel();
    if (!created.ok()) {
      // AppID and AppName stay empty on failure, so Update looks at Err before it takes them.
      return AppCreatedMsg{.Err = base::Error::Wrap("failed to create app", created.error())};
    }
    return AppCreatedMsg{
        .AppID = created->id, .AppName = created->name, .Platform = created->platform};
  };
}

Cmd createAppModel::Init() {
  return nameInput.Focus();
}

std::string createAppModel::selectedPlatform() const {
  // A negative cursor is ruled out before the cast to size_t, where -1 would become a huge index.
  // With the two platforms, 1 gives "ios" and 2 gives "".
  if (platformCursor < 0 || platformCursor >= static_cast<int64_t>(platforms.size())) return "";
  return platforms[static_cast<size_t>(platformCursor)];
}

bool createAppModel::Takes(const term_msg& msg) const {
  // AppCreatedMsg has to be let through, because it is what ends the creating step.
  return wizardTerminalMsg(spinner, msg) || std::any_cast<AppCreatedMsg>(&msg);
}

std::pair<createAppModel, Cmd> createAppModel::Update(const term_msg& msg) const {
  if (const auto* created = std::any_cast<AppCreatedMsg>(&msg)) {
    createAppModel m = *this;
    m.creating = false;
    if (created->Err) {
      m.err = created->Err;
      // After a failure the user is back at the confirmation, with name and platform kept, and can
      // send the request again.
      m.step = appStepConfirm;
    } else {
      m.createdID = created->AppID;
      m.createdName = created->AppName;
      m.step = appStepDone;
    }
    return {std::move(m), Cmd()};
  }
  if (std::any_cast<term::SpinnerTickMsg>(&msg)) {
    // A tick that arrives after the request has ended is dropped without asking for a next one,
    // which stops the spinner.
    if (!creating) return {*this, Cmd()};
    createAppModel m = *this;
    Cmd next = m.spinner.Update(msg);
    return {std::move(m), std::move(next)};
  }
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    createAppModel m = *this;
    m.width = size->width;
    m.height = size->height;
    return {std::move(m), Cmd()};
  }
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return handleKey(*key);
  if (step == appStepName) {
    createAppModel m = *this;
    Cmd cmd = m.nameInput.Update(msg);
    return {std::move(m), std::move(cmd)};
  }
  return {*this, Cmd()};
}

std::pair<createAppModel, Cmd> createAppModel::handleKey(const term::KeyMsg& key) const {
  std::string k = key.key.String();
  // The hub takes esc before the wizard sees it.
  if (k == "esc" && !creating) return {*this, Cmd()};
  switch (step) {
    case appStepName:
      return handleNameKey(key);
    case appStepPlatform:
      return handlePlatformKey(key);
    case appStepConfirm:
      return handleConfirmKey(key);
    // While the request runs no key has an effect, so it can't be sent twice.
    case appStepCreating:
      return {*this, Cmd()};
    case appStepDone: {
      createAppModel m = *this;
      if (k == "down" || k == "j") {
        if (m.doneCursor == 0) m.doneCursor = 1;
      } else if (k == "up" || k == "k") {
        if (m.doneCursor == 1) m.doneCursor = 0;
      } else if (k == "enter") {
        m.done = true;
        // doneCursor 0 is the upload row and 1 is "Maybe later"; updateCreateApp acts on the
        // choice once done is set.
        m.uploadNow = m.doneCursor == 0;
      }
      return {std::move(m), Cmd()};
    }
  }
  return {*this, Cmd()};
}

std::pair<createAppModel, Cmd> createAppModel::handleNameKey(const term::KeyMsg& key) const {
  createAppModel m = *this;
  if (key.key.String() == "enter") {
    // A name of spaces alone is refused, but the input is left as typed: "  demo " passes and is
    // trimmed to "demo" for the request.
    if (createAppTrimmed(m.nameInput.Value()).empty()) {
      m.err = base::Error("app name cannot be empty");
      return {std::move(m), Cmd()};
    }
    m.err.reset();
    m.step = appStepPlatform;
    m.nameInput.Blur();
    return {std::move(m), Cmd()};
  }
  m.err.reset();
  Cmd cmd = m.nameInput.Update(term_msg(key));
  return {std::move(m), std::move(cmd)};
}

std::pair<createAppModel, Cmd> createAppModel::handlePlatformKey(const term::KeyMsg& key) const {
  std::string k = key.key.String();
  createAppModel m = *this;
  if (k == "down" || k == "j") {
    if (m.platformCursor < static_cast<int64_t>(m.platforms.size()) - 1) ++m.platformCursor;
  } else if (k == "up" || k == "k") {
    if (m.platformCursor > 0) --m.platformCursor;
  } else if (k == "enter") {
    m.step = appStepConfirm;
  } else if (k == "backspace") {
    m.step = appStepName;
    // Leaving the name step blurred the input, so going back has to focus it again.
    Cmd blink = m.nameInput.Focus();
    return {std::move(m), std::move(blink)};
  }
  return {std::move(m), Cmd()};
}

std::pair<createAppModel, Cmd> createAppModel::handleConfirmKey(const term::KeyMsg& key) const {
  std::string k = key.key.String();
  createAppModel m = *this;
  if (k == "y" || k == "enter") {
    // The client is checked before the step changes, so the error shows on the confirm step.
    if (!m.client) {
      m.err = base::Error("not authenticated");
      return {std::move(m), Cmd()};
    }
    // creating keeps the spinner's ticks going and stops updateCreateApp from closing the wizard
    // on esc; it has to be set before the first tick arrives.
    m.creating = true;
    m.err.reset();
    m.step = appStepCreating;
    Cmd cmd = term::Batch(
        {m.spinner.Tick(),
         createAppAPICmd(m.client, createAppTrimmed(m.nameInput.Value()), m.selectedPlatform())});
    return {std::move(m), std::move(cmd)};
  }
  if (k == "n" || k == "backspace") {
    m.step = appStepPlatform;
    m.err.reset();
  }
  return {std::move(m), Cmd()};
}

std::string createAppModel::View() const {
  const auto& s = styles();
  // A width of 0 counts as 80 and is then capped, so the separator gets 60; a width of 40 stays
  // 40.
  int64_t w = width == 0 ? 80 : width;
  if (w > 60) w = 60;
  std::string out =
      s.titleStyle.Render(" TAMSO") + "  " + s.dimStyle.Render("Create an app") + "\n";
  out += separator(w) + "\n\n";
  out +=
      wizardCrumbs({"Name", "Platform", "Confirm", "Create"}, step, step == appStepDone) + "\n\n";
  auto error = [&] { return errorLines(err->text(), failureWindow(width)); };
  std::string name = createAppTrimmed(nameInput.Value());
  switch (step) {
    case appStepName:
      out += "  " + s.normalStyle.Render("App name:") + "\n";
      out += "  " + nameInput.View() + "\n";
      if (err) out += error();
      out += wizardHelpLine("enter to continue, esc to cancel", width);
      break;
    case appStepPlatform:
      out += "  " + s.normalStyle.Render("Select platform:") + "\n\n";
      for (size_t i = 0; i < platforms.size(); ++i)
        out += wizardChoiceRow(static_cast<int64_t>(i) == platformCursor, platforms[i]);
      out += wizardHelpLine("enter to continue, backspace to go back", width);
      break;
    case appStepConfirm:
      out += "  " + s.normalStyle.Render("Review:") + "\n\n";
      out += "  " + s.dimStyle.Render("Name:     ") + s.normalStyle.Render(name) + "\n";
      out +=
          "  " + s.dimStyle.Render("Platform: ") + s.normalStyle.Render(selectedPlatform()) + "\n";
      if (err) out += "\n" + error();
      out += wizardHelpLine("enter/y to create, backspace/n to go back, esc to cancel", width);
      break;
    case appStepCreating:
      out += "  " + spinner.View() + " Creating app...\n";
      break;
    case appStepDone:
      out += "  " + s.successStyle.Render("✓ Created app: " + name) + "\n";
      out += "  " + s.dimStyle.Render("ID: " + ui::StripToOneLine(createdID)) + "\n\n";
      out += "  " + s.normalStyle.Render("Upload a build now?") + "\n\n";
      out += wizardChoiceRow(doneCursor == 0, "Upload build now");
      out += wizardChoiceRow(doneCursor == 1, "Maybe later");
      out += wizardHelpLine("enter to select", width);
      break;
  }
  return out;
}

// --- The hub's side ---

std::pair<hubModel, Cmd> openCreateApp(const hubModel& model) {
  hubModel m = model;
  auto wizard =
      std::make_shared<tui::createAppModel>(newCreateAppModel(m.client, m.width, m.height));
  Cmd blink = wizard->Init();
  m.createAppModel = std::move(wizard);
  m.currentView = viewCreateApp;
  return {std::move(m), std::move(blink)};
}

std::pair<hubModel, Cmd> updateCreateApp(const hubModel& model, const term_msg& msg) {
  hubModel m = model;
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    // The flag of the current wizard decides: esc during the request is passed on, and the wizard
    // ignores it.
    if (key->key.String() == "esc" && model.createAppModel && !model.createAppModel->creating) {
      m.createAppModel.reset();
      m.currentView = viewAppList;
      return {std::move(m), Cmd()};
    }
  }
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    m.width = size->width;
    m.height = size->height;
  }
  // Without a wizard, for example after esc closed it, only the window size is taken over.
  if (!model.createAppModel) return {std::move(m), Cmd()};
  auto [wizard, cmd] = model.createAppModel->Update(msg);
  if (!wizard.done) {
    m.createAppModel = std::make_shared<const tui::createAppModel>(std::move(wizard));
    return {std::move(m), std::move(cmd)};
  }

  m.createAppModel.reset();
  // The name in the answer wins; the typed one fills in when the answer held none.
  std::string name = wizard.createdName;
  if (name.empty()) name = createAppTrimmed(wizard.nameInput.Value());
  appsState& a = m.appsView;
  a.selectedAppID = wizard.createdID;
  a.selectedAppName = name;
  a.appBuildCursor = 0;
  // Builds and errors of the app shown before must not appear under the new one.
  a.appBuilds.clear();
  a.buildsErr.reset();
  a.confirmDelete = false;
  a.deleteTarget.clear();
  if (wizard.uploadNow) {
    // The build list's upload key opens the upload wizard for the app.
    m.currentView = viewAppDetail;
    // The key is handled on a model that already has the new app selected and the detail view
    // open.
    auto [uploading, blink] = handleAppDetailKey(m, term::KeyMsg{term::Key{.rune = U'u'}});
    if (!uploading.client) return {std::move(uploading), std::move(blink)};
    uploading.appsView.appsLoading = true;
    Cmd apps = fetchAppsCmd(uploading.client);
    return {std::move(uploading), term::Batch({std::move(blink), std::move(apps)})};
  }
  m.appsView.appsLoading = true;
  m.currentView = viewAppDetail;
  if (!m.client) return {std::move(m), Cmd()};
  // fetchAppBuildsCmd gets the ID just stored in selectedAppID, so updateAppDetailMessage accepts
  // its answer.
  Cmd load = term::Batch({fetchAppBuildsCmd(m.client, wizard.createdID), fetchAppsCmd(m.client)});
  return {std::move(m), std::move(load)};
}

}  // namespace tamso::tui
