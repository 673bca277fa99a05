// The upload-build wizard (view 10) and its side of the hub: opening it,
// routing its messages to it while it shows, and the return to the builds.
#include "tui/upload_build.h"

#include <fmt/format.h>

#include <chrono>

#include "api/apps_service.h"
#include "api/upload_build.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/fs/fs.h"
#include "tui/hub.h"
#include "tui/styles.h"
#include "tui/wizard_frame.h"
#include "ui/output.h"
#include "ui/terminal_text.h"
#include "util/file_paths.h"

namespace tamso::tui {

namespace term = platform::term;
using term::KeyMsg;

namespace {

platform::term::TextInput uploadWizardInput(std::string placeholder, int limit) {
  platform::term::TextInput input;
  input.placeholder = std::move(placeholder);
  input.char_limit = limit;
  return input;
}

// The typed path made absolute: "~/" names the home directory (when it is
// known), a relative path the working directory; the result is cleaned.
std::string uploadWizardAbsolutePath(const HubServices* services, std::string path) {
  // When the home directory is unknown or empty, "~/a.apk" stays as typed and is then treated as
  // an ordinary relative path. With home "/h" it becomes "/h/a.apk"; substr(2) drops the "~/".
  if (path.starts_with("~/") && services && services->homeDirectory) {
    std::string home = services->homeDirectory();
    if (!home.empty()) path = util::paths::Join({home, std::string_view(path).substr(2)});
  }
  if (util::paths::IsAbs(path)) return util::paths::Clean(path);
  if (services && services->workingDirectory) {
    if (auto wd = services->workingDirectory(); wd.ok()) return util::paths::Join({*wd, path});
  }
  return util::paths::Clean(path);
}

// The last element's extension from its last dot, lower-cased ("" without a dot).
std::string uploadWizardExtension(std::string_view path) {
  // Only the last element is searched, so a dot in a directory name does not count.
  // "out.d/App.ZIP" gives ".zip" and "out.d/build" gives an empty string.
  std::string name = util::paths::Base(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  return base::text::ToLower(std::string_view(name).substr(dot));
}

// Error text as body lines: two blanks before each line, controls removed.
std::string uploadWizardErrorLines(const base::Error& err) {
  const auto& s = styles();
  std::string text = ui::StripTerminalControls(err.text());
  std::string out;
  size_t start = 0;
  // Runs once more after the last newline, so an empty text still gives one line and "a\nb" gives
  // two. Tabs become single blanks.
  while (true) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    for (char& c : line) {
      if (c == '\t') c = ' ';
    }
    out += "  " + s.errorStyle.Render(line) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

// Builds a wizard for one app with empty inputs. Only the path input is focused, matching the
// first step; later steps move the focus as they change.
uploadBuildModel newUploadBuildModel(std::shared_ptr<const HubServices> services,
                                     std::shared_ptr<const api::Families> client, std::string appID,
                                     std::string appName, int64_t width, int64_t height) {
  uploadBuildModel m(newSpinner());
  m.services = std::move(services);
  m.client = std::move(client);
  m.appID = std::move(appID);
  m.appName = std::move(appName);
  m.width = width;
  m.height = height;
  m.filePathInput = uploadWizardInput("/path/to/build.apk", 512);
  m.filePathInput.width = 50;
  m.versionInput = uploadWizardInput("(auto-generated if empty)", 128);
  m.filePathInput.Focus();
  return m;
}

Cmd uploadBuildModel::Init() const {
  // Init is const, so it focuses a copy just to obtain the command that Focus returns. The stored
  // input already has the focus from newUploadBuildModel.
  platform::term::TextInput input = filePathInput;
  return input.Focus();
}

// Besides the terminal messages common to wizards, the wizard claims the result of its own upload.
bool uploadBuildModel::Takes(const term_msg& msg) const {
  return wizardTerminalMsg(spinner, msg) || std::any_cast<BuildUploadedMsg>(&msg);
}

// Never changes the wizard it is called on: it returns the next state together with the command to
// run, and the hub stores that state. Messages are told apart by type, and the first match
// returns.
std::pair<uploadBuildModel, Cmd> uploadBuildModel::Update(const term_msg& msg) const {
  if (std::any_cast<term::SpinnerTickMsg>(&msg)) {
    // Only an upload keeps the wizard's spinner turning.
    if (!uploading) return {*this, Cmd()};
    uploadBuildModel m = *this;
    Cmd next = m.spinner.Update(msg);
    return {std::move(m), std::move(next)};
  }
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    uploadBuildModel m = *this;
    m.width = size->width;
    m.height = size->height;
    return {std::move(m), Cmd()};
  }
  if (const auto* uploaded = std::any_cast<BuildUploadedMsg>(&msg)) {
    uploadBuildModel m = *this;
    m.uploading = false;
    if (uploaded->Err) {
      m.err = uploaded->Err;
      // A failed upload goes back to the confirmation with its error. The path and the version
      // input are still filled in, so "y" or enter there tries again.
      m.step = uploadStepConfirm;
    } else {
      m.uploadedVersionID = uploaded->VersionID;
      m.uploadedVersion = uploaded->Version;
      m.step = uploadStepDone;
    }
    return {std::move(m), Cmd()};
  }
  if (const auto* key = std::any_cast<KeyMsg>(&msg)) return handleKey(*key);
  // Anything else reaches only the input being edited.
  uploadBuildModel m = *this;
  Cmd cmd;
  if (step == uploadStepFile) {
    cmd = m.filePathInput.Update(msg);
  } else if (step == uploadStepVersion) {
    cmd = m.versionInput.Update(msg);
  } else {
    return {*this, Cmd()};
  }
  return {std::move(m), std::move(cmd)};
}

// Sends the key to the handler of the current step; the done step is small enough to be handled in
// place.
std::pair<uploadBuildModel, Cmd> uploadBuildModel::handleKey(const KeyMsg& key) const {
  std::string k = key.key.String();
  // The hub leaves the wizard on esc.
  if (k == "esc" && !uploading) return {*this, Cmd()};
  switch (step) {
    case uploadStepFile:
      return handleFilePathKey(key);
    case uploadStepVersion:
      return handleVersionKey(key);
    case uploadStepConfirm:
      return handleConfirmKey(key);
    case uploadStepUploading:
      // Keys are swallowed while the upload runs, esc included, so only a BuildUploadedMsg moves
      // the wizard on.
      return {*this, Cmd()};
    case uploadStepDone: {
      uploadBuildModel m = *this;
      if (k == "j" || k == "down") {
        // Two choices, 0 and 1; the bounds and the meaning of 0 must match the two rows that View
        // draws.
        if (m.doneCursor < 1) ++m.doneCursor;
      } else if (k == "k" || k == "up") {
        if (m.doneCursor > 0) --m.doneCursor;
      } else if (k == "enter") {
        // The wizard cannot replace or close itself. These flags tell updateUploadBuild which of
        // the two to do.
        m.done = true;
        m.uploadMore = m.doneCursor == 0;
      }
      return {std::move(m), Cmd()};
    }
  }
  return {*this, Cmd()};
}

// Any key but enter edits the path and clears the old error. Enter checks in order for an empty
// path, a file that cannot be read by Stat, a directory and a wrong extension. Each refusal stays
// on this step with its error, and the resolved path and size change only once all checks pass.
std::pair<uploadBuildModel, Cmd> uploadBuildModel::handleFilePathKey(const KeyMsg& key) const {
  uploadBuildModel m = *this;
  if (key.key.String() != "enter") {
    Cmd cmd = m.filePathInput.Update(term_msg(key));
    m.err.reset();
    return {std::move(m), std::move(cmd)};
  }
  std::string typed(base::text::TrimSpace(filePathInput.Value()));
  if (typed.empty()) {
    m.err = base::Error("file path cannot be empty");
    return {std::move(m), Cmd()};
  }
  std::string path = uploadWizardAbsolutePath(services.get(), typed);
  auto info = platform::fs::Stat(path);
  if (!info.ok()) {
    // Every Stat failure is worded this way. The path shown is the resolved one, which tells the
    // user where a relative path was looked for.
    m.err = base::Error("file not found: " + path);
    return {std::move(m), Cmd()};
  }
  if (info->IsDir()) {
    m.err = base::Error("path is a directory, not a file");
    return {std::move(m), Cmd()};
  }
  std::string ext = uploadWizardExtension(path);
  if (!validBuildExts().contains(ext)) {
    m.err =
        base::Error(fmt::format("invalid file type '{}': must be .apk, .ipa, .zip, or .app", ext));
    return {std::move(m), Cmd()};
  }
  // The upload and the review use this stored path, so a later change of working directory does
  // not alter which file is meant.
  m.resolvedPath = path;
  m.fileSize = info->size;
  m.err.reset();
  m.step = uploadStepVersion;
  // One input loses the focus as the other gains it, because Update sends messages to the input of
  // the current step.
  m.filePathInput.Blur();
  Cmd blink = m.versionInput.Focus();
  return {std::move(m), std::move(blink)};
}

// The version may stay empty: enter moves on without checking it, and handleConfirmKey supplies a
// value.
std::pair<uploadBuildModel, Cmd> uploadBuildModel::handleVersionKey(const KeyMsg& key) const {
  uploadBuildModel m = *this;
  std::string k = key.key.String();
  if (k == "enter") {
    m.err.reset();
    m.step = uploadStepConfirm;
    m.versionInput.Blur();
    return {std::move(m), Cmd()};
  }
  // Tested before the input sees the key. With "1" typed, the first backspace deletes it and the
  // second goes back to the file step.
  if (k == "backspace" && m.versionInput.Value().empty()) {
    m.step = uploadStepFile;
    m.versionInput.Blur();
    Cmd blink = m.filePathInput.Focus();
    return {std::move(m), std::move(blink)};
  }
  Cmd cmd = m.versionInput.Update(term_msg(key));
  if (k != "backspace") m.err.reset();
  return {std::move(m), std::move(cmd)};
}

std::pair<uploadBuildModel, Cmd> uploadBuildModel::handleConfirmKey(const KeyMsg& key) const {
  std::string k = key.key.String();
  uploadBuildModel m = *this;
  if (k == "y" || k == "enter") {
    // uploadBuildCmd dereferences the client, so a missing one has to stop here; the step does not
    // change and the error shows under the review.
    if (!client) {
      m.err = base::Error("not authenticated");
      return {std::move(m), Cmd()};
    }
    m.uploading = true;
    m.err.reset();
    m.step = uploadStepUploading;
    // An empty version is fixed now, at the confirmation.
    std::string version(base::text::TrimSpace(versionInput.Value()));
    // Blanks count as empty after the trim. A clock reading of 1700000000 seconds gives
    // "tui-1700000000". The input itself is not filled in, so a retry after a failure takes a new
    // reading.
    if (version.empty()) {
      base::Time now = services && services->now ? services->now() : base::Time::Now();
      version = fmt::format("tui-{}", now.unix_seconds);
    }
    // The tick must go out with the upload, since the spinner has been idle until now.
    Cmd cmd = term::Batch(
        {m.spinner.Tick(), uploadBuildCmd(client, appID, std::move(version), resolvedPath)});
    return {std::move(m), std::move(cmd)};
  }
  if (k == "n" || k == "backspace") {
    m.step = uploadStepVersion;
    m.err.reset();
    Cmd blink = m.versionInput.Focus();
    return {std::move(m), std::move(blink)};
  }
  return {*this, Cmd()};
}

// Runs the upload with its own copies of all it needs, so the wizard may be replaced meanwhile.
// The time limit of 600 seconds covers the whole call, within whatever limit the parent context
// has.
Cmd uploadBuildCmd(std::shared_ptr<const api::Families> client, std::string appID,
                   std::string version, std::string filePath) {
  return [client = std::move(client), appID = std::move(appID), version = std::move(version),
          filePath = std::move(filePath)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(600));
    api::UploadBuildRequest req;
    req.AppID = appID;
    req.Version = version;
    req.FilePath = filePath;
    req.Warn = &ui::PrintPlainError;  // the hub keeps what reaches standard error
    // The upload places the app id in its request paths as given.
    req.AppID = base::url::PathEscape(req.AppID);
    auto uploaded = client->apps.UploadBuild(ctx, req);
    cancel();
    if (!uploaded.ok()) {
      // Err decides the outcome in Update: this message leaves the version fields empty, and the
      // one for success leaves Err unset.
      return BuildUploadedMsg{.Err = base::Error::Wrap("upload failed", uploaded.error())};
    }
    return BuildUploadedMsg{.VersionID = uploaded->VersionID, .Version = uploaded->Version};
  };
}

// Picks the largest unit that the size reaches, with 1024 as the step: 1023 gives "1023 B", 1536
// gives "1.5 KB" and 1048576 gives "1.0 MB". The unit is chosen before rounding, so 1048575 reads
// "1024.0 KB".
std::string formatFileSize(int64_t size) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = kKB * 1024;
  constexpr int64_t kGB = kMB * 1024;
  if (size >= kGB) return fmt::format("{:.1f} GB", static_cast<double>(size) / kGB);
  if (size >= kMB) return fmt::format("{:.1f} MB", static_cast<double>(size) / kMB);
  if (size < kKB) return fmt::format("{} B", size);
  return fmt::format("{:.1f} KB", static_cast<double>(size) / kKB);
}

// Draws the title, the step trail and the body of the current step. It reads state only; errors
// appear on the three steps that can hold one.
std::string uploadBuildModel::View() const {
  const auto& s = styles();
  // A width of 0 is taken as 80 and then capped, so the separator is 60 wide. The help lines
  // receive the raw width instead.
  int64_t w = width == 0 ? 80 : width;
  if (w > 60) w = 60;
  std::string out = s.titleStyle.Render(" TAMSO") + "  " +
                    s.dimStyle.Render("Upload build → " + ui::StripToOneLine(appName)) + "\n";
  out += separator(w) + "\n\n";
  // The four names stand for the steps before the done step, which has no name of its own and is
  // passed as a flag.
  out +=
      wizardCrumbs({"File", "Version", "Confirm", "Upload"}, step, step == uploadStepDone) + "\n\n";
  switch (step) {
    case uploadStepFile:
      out += "  " + s.normalStyle.Render("Build file path:") + "\n";
      out += "  " + filePathInput.View() + "\n";
      out += "  " + s.dimStyle.Render("Accepted: .apk, .ipa, .zip, .app") + "\n";
      if (err) out += uploadWizardErrorLines(*err);
      out += wizardHelpLine("enter to continue, esc to cancel", width);
      break;
    case uploadStepVersion:
      out += "  " + s.normalStyle.Render("Version string:") + " " +
             s.dimStyle.Render("(optional)") + "\n";
      out += "  " + versionInput.View() + "\n";
      out += "  " + s.dimStyle.Render("Leave empty for auto-generated version") + "\n";
      if (err) out += uploadWizardErrorLines(*err);
      out += wizardHelpLine("enter to continue, backspace (empty) to go back", width);
      break;
    case uploadStepConfirm: {
      // Trimmed as in handleConfirmKey, so the review shows the version that will be sent. A
      // generated one has no value yet, as it is fixed only on confirmation.
      std::string version(base::text::TrimSpace(versionInput.Value()));
      out += "  " + s.normalStyle.Render("Review:") + "\n\n";
      auto review = [&](std::string_view label, const std::string& value) {
        return "  " + s.dimStyle.Render(std::string(label)) + s.normalStyle.Render(value) + "\n";
      };
      out += review("App:      ", ui::StripToOneLine(appName));
      out += review("File:     ", util::paths::Base(resolvedPath));
      out += review("Size:     ", formatFileSize(fileSize));
      out += review("Version:  ", version.empty() ? "(auto-generated)" : version);
      if (err) out += "\n" + uploadWizardErrorLines(*err);
      out += wizardHelpLine("enter/y to upload, backspace/n to go back, esc to cancel", width);
      break;
    }
    case uploadStepUploading:
      out += "  " + spinner.View() + " Uploading build...\n";
      out += "  " + s.dimStyle.Render("This may take a while for large files") + "\n";
      break;
    case uploadStepDone:
      out += "  " + s.successStyle.Render("✓ Build uploaded successfully") + "\n";
      out += "  " + s.dimStyle.Render("Version: " + ui::StripToOneLine(uploadedVersion)) + "\n";
      out += "  " + s.dimStyle.Render("ID: " + ui::StripToOneLine(uploadedVersionID)) + "\n\n";
      out += "  " + s.normalStyle.Render("What next?") + "\n\n";
      out += wizardChoiceRow(doneCursor == 0, "Upload another build");
      out += wizardChoiceRow(doneCursor == 1, "Back to builds");
      out += wizardHelpLine("enter to select", width);
      break;
  }
  return out;
}

// --- The hub's side ---

std::pair<hubModel, Cmd> openUploadBuild(const hubModel& model, std::string appID,
                                         std::string appName) {
  hubModel m = model;
  // The hub holds the wizard through a pointer to const, so copies of the hub model share it. A
  // new state is stored by replacing the pointer, never by editing the wizard in place.
  auto wizard = std::make_shared<const tui::uploadBuildModel>(
      newUploadBuildModel(model.services, model.client, std::move(appID), std::move(appName),
                          model.width, model.height));
  Cmd blink = wizard->Init();
  m.uploadBuildModel = std::move(wizard);
  m.currentView = viewUploadBuild;
  return {std::move(m), std::move(blink)};
}

// Puts the hub back on the detail of the app the wizard was opened for. An empty id or name in the
// wizard does not overwrite the hub's selection.
std::pair<hubModel, Cmd> returnFromUploadBuild(const hubModel& model) {
  hubModel m = model;
  appsState& a = m.appsView;
  if (model.uploadBuildModel) {
    if (!model.uploadBuildModel->appID.empty()) a.selectedAppID = model.uploadBuildModel->appID;
    if (!model.uploadBuildModel->appName.empty())
      a.selectedAppName = model.uploadBuildModel->appName;
  }
  m.uploadBuildModel.reset();
  m.appsView.appsLoading = true;
  a.appBuilds.clear();
  a.buildsErr.reset();
  m.currentView = viewAppDetail;
  if (!m.client || a.selectedAppID.empty()) return {std::move(m), Cmd()};
  // The app's builds and the app list are both fetched anew, since an upload may have changed
  // either.
  Cmd cmd = term::Batch({fetchAppBuildsCmd(m.client, a.selectedAppID), fetchAppsCmd(m.client)});
  return {std::move(m), std::move(cmd)};
}

// Passes a message to the wizard and then acts on what it reports: keep going, start over for
// another build, or return to the builds. Without a wizard the message changes nothing.
std::pair<hubModel, Cmd> updateUploadBuild(const hubModel& model, const term_msg& msg) {
  if (!model.uploadBuildModel) return {model, Cmd()};
  if (const auto* key = std::any_cast<KeyMsg>(&msg)) {
    // Caught before the wizard's Update, which does nothing with esc. During an upload the key
    // goes through and the wizard swallows it.
    if (key->key.String() == "esc" && !model.uploadBuildModel->uploading)
      return returnFromUploadBuild(model);
  }
  hubModel m = model;
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    // The hub keeps the size as well, because a wizard created below is built from the hub's width
    // and height.
    m.width = size->width;
    m.height = size->height;
  }
  auto [wizard, cmd] = model.uploadBuildModel->Update(msg);
  if (wizard.done && wizard.uploadMore) {
    // Starting over means a new wizard for the same app, so the path, version, result and done
    // flag all begin fresh.
    auto next = std::make_shared<const tui::uploadBuildModel>(
        newUploadBuildModel(m.services, m.client, wizard.appID, wizard.appName, m.width, m.height));
    Cmd blink = next->Init();
    m.uploadBuildModel = std::move(next);
    return {std::move(m), std::move(blink)};
  }
  m.uploadBuildModel = std::make_shared<const tui::uploadBuildModel>(std::move(wizard));
  // Read through the stored pointer because the local wizard has been moved from.
  // returnFromUploadBuild gets m so that it finds the finished wizard's app in it.
  if (m.uploadBuildModel->done) return returnFromUploadBuild(m);
  return {std::move(m), std::move(cmd)};
}

}  // namespace tamso::tui
