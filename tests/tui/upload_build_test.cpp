// The hub's upload-build wizard: its steps, the path checks, the upload and
// its failure, the done step's choices and the return to the app's builds.
#include "tui/upload_build.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/client.h"
#include "api/upload_build.h"
#include "base/encoding.h"
#include "hub_fakes.h"
#include "platform/term/width.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"
#include "tui/styles.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Colour and style codes are removed, so a check can match text that runs across differently
// styled parts, such as the breadcrumb. Tests about styling read View() directly.
std::string UploadScreen(const hubModel& m) {
  return term::StripAnsi(m.View());
}

// A signed-in hub on the builds of app "app-1" ("Shop"), its working
// directory and home directory in temporary folders.
struct UploadWorld {
  // Its client records the calls made through it, and its cwd field is filled in by Services(),
  // not by the constructor.
  FakeWorld world;
  harness::TempDir cwd;
  harness::TempDir home;
  // Kept apart from the TempDir so that a test can blank it and act out an unknown home directory.
  // A change takes effect with the next Services() call, which Builds() makes.
  std::string home_dir;

  // The wizard uploads through the apps family.
  UploadWorld() : home_dir(home.path()) { world.client.apps(); }

  // The world's services are copied into a new object before homeDirectory is replaced, so the set
  // that the world handed out stays as it was. The working directory is assigned first, ahead of
  // the call that builds the services.
  std::shared_ptr<const HubServices> Services() {
    world.cwd = cwd.path();
    auto s = std::make_shared<HubServices>(*world.Services());
    // The lambda captures this local copy by value. It therefore holds no pointer into
    // UploadWorld, and a later change of home_dir does not reach services that were already made.
    std::string h = home_dir;
    s->homeDirectory = [h] { return h; };
    return s;
  }
  // Reaches the signed-in state through the messages the hub would receive, then sets the view and
  // the selected app by hand. That selection matters because the wizard takes its app id and name
  // from it when "u" is pressed.
  hubModel Builds() {
    hubModel m = newHubModel("v1.2.3", false, Services());
    // Only the model half of the pair is kept here and on the next line. The commands that come
    // with these updates are dropped unrun, so they add no calls to the client's record.
    m = m.Update(term::Msg(AuthMsg{world.client, "key-1", std::nullopt})).first;
    m = m.Update(term::Msg(TestListMsg{})).first;
    m.currentView = viewAppDetail;
    m.appsView.selectedAppID = "app-1";
    m.appsView.selectedAppName = "Shop";
    return m;
  }
  // The wizard open, the path typed and entered.
  hubModel AtVersion(std::string_view path) {
    // Precondition: the file has been written and the path is one the wizard accepts.
    hubModel m = Press(Builds(), "u").first;
    m = Press(Type(m, path), "enter").first;
    // EXPECT is used since gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a model. The streamed text shows the wizard's own error when the path
    // was refused.
    EXPECT_EQ(m.uploadBuildModel->step, uploadStepVersion)
        << (m.uploadBuildModel->err ? m.uploadBuildModel->err->text() : "");
    return m;
  }
};

// The messages of a command fed back into the hub, timer ticks left out.
hubModel UploadApply(hubModel m, const Cmd& cmd) {
  // Runs one round: the command's messages are applied in order, while the commands those updates
  // return are dropped. A flow that needs a second round has to call this again with the next
  // command.
  for (const auto& msg : RunCmd(cmd)) {
    // The pointer form of any_cast gives null for another type instead of throwing, so it serves
    // as a type test. Skipping the ticks keeps a spinner from affecting the resulting model.
    if (std::any_cast<term::SpinnerTickMsg>(&msg)) continue;
    m = m.Update(msg).first;
  }
  return m;
}

TEST(UploadBuildWizardTest, OpensFromTheBuildsOfAnAppAtTheFileStep) {
  UploadWorld uw;
  auto [m, cmd] = Press(uw.Builds(), "u");
  ASSERT_EQ(m.currentView, viewUploadBuild);
  ASSERT_TRUE(m.uploadBuildModel);
  const uploadBuildModel& w = *m.uploadBuildModel;
  EXPECT_EQ(w.step, uploadStepFile);
  EXPECT_EQ(w.appID, "app-1");
  EXPECT_EQ(w.appName, "Shop");
  EXPECT_TRUE(w.filePathInput.Focused());
  EXPECT_FALSE(w.versionInput.Focused());
  // The limits are checked on the inputs themselves: 512 characters for the path and 128 for the
  // version. A width of 50 is set for the path, while the version input keeps 0.
  EXPECT_EQ(w.filePathInput.char_limit, 512);
  EXPECT_EQ(w.versionInput.char_limit, 128);
  EXPECT_EQ(w.filePathInput.width, 50);
  EXPECT_EQ(w.versionInput.width, 0);
  std::string screen = UploadScreen(m);
  EXPECT_NE(screen.find(" TAMSO  Upload build → Shop\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("File → Version → Confirm → Upload\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Build file path:\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("/path/to/build.apk"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Accepted: .apk, .ipa, .zip, .app\n\n  enter to continue, esc to cancel"),
            std::string::npos)
      << screen;
}

TEST(UploadBuildWizardTest, TheFileStepChecksThePath) {
  UploadWorld uw;
  // Write() returns the full path of the new file, which is the form the wizard is expected to
  // store in resolvedPath.
  std::string apk = uw.cwd.Write("app.apk", "apk-bytes");
  uw.cwd.Write("upper/APP.APK", std::string(1280, 'x'));
  uw.cwd.Write("notes.txt", "x");
  uw.cwd.Write("README", "x");
  uw.cwd.Write("archive.tar.gz", "x");
  // A directory with an accepted extension: it must be refused as a directory, although its name
  // alone would pass. The regular file flat.app, written next, is accepted with the same
  // extension.
  std::filesystem::create_directories(uw.cwd.Path("Shop.app"));
  uw.cwd.Write("flat.app", "x");
  uw.home.Write("builds/home.apk", "home");
  std::string wd = uw.cwd.path();

  // One typed path with its outcome. Either err or resolved is filled, and an empty err selects
  // the branch that expects the version step.
  struct Case {
    std::string typed;
    std::string err;       // "" when accepted
    std::string resolved;  // when accepted
  };
  // The cases also fix the order of the checks. "~" has no extension but reports a missing file,
  // so existence is tested before the type; "." has none either but reports a directory, so that
  // test comes before the type too. Only a leading "~/" is expanded, which leaves "~" and "~\" as
  // names in the working directory. Surrounding blanks are trimmed, and "./sub/.." is resolved
  // although no folder "sub" was created.
  std::vector<Case> cases = {
      {"", "file path cannot be empty", ""},
      {"   ", "file path cannot be empty", ""},
      {"missing.apk", "file not found: " + wd + "/missing.apk", ""},
      {"~", "file not found: " + wd + "/~", ""},
      {"~\\builds\\home.apk", "file not found: " + wd + "/~\\builds\\home.apk", ""},
      {"Shop.app", "path is a directory, not a file", ""},
      {".", "path is a directory, not a file", ""},
      {"notes.txt", "invalid file type '.txt': must be .apk, .ipa, .zip, or .app", ""},
      {"README", "invalid file type '': must be .apk, .ipa, .zip, or .app", ""},
      {"archive.tar.gz", "invalid file type '.gz': must be .apk, .ipa, .zip, or .app", ""},
      {"app.apk", "", apk},
      {"  ./sub/../app.apk  ", "", apk},
      {apk, "", apk},
      {"upper/APP.APK", "", wd + "/upper/APP.APK"},
      {"flat.app", "", wd + "/flat.app"},
      {"~/builds/home.apk", "", uw.home.path() + "/builds/home.apk"},
      {"~/builds/../builds/home.apk", "", uw.home.path() + "/builds/home.apk"},
  };
  // A fresh hub and wizard for each case, so that no error or text is carried over from the case
  // before.
  for (const Case& c : cases) {
    hubModel m = Press(uw.Builds(), "u").first;
    m = Type(m, c.typed);
    auto [after, cmd] = Press(m, "enter");
    // A reference into the wizard that "after" holds, so "after" has to stay alive while w is
    // read.
    const uploadBuildModel& w = *after.uploadBuildModel;
    EXPECT_EQ(after.currentView, viewUploadBuild) << c.typed;
    if (!c.err.empty()) {
      ASSERT_TRUE(w.err) << c.typed;
      EXPECT_EQ(w.err->text(), c.err) << c.typed;
      EXPECT_EQ(w.step, uploadStepFile) << c.typed;
      EXPECT_EQ(w.filePathInput.Value(), c.typed) << "the input keeps the text as typed";
      std::string screen = UploadScreen(after);
      // The error stands on the line directly below the accepted types, with the same two-cell
      // indent and no empty line between them.
      EXPECT_NE(screen.find("  Accepted: .apk, .ipa, .zip, .app\n  " + c.err + "\n"),
                std::string::npos)
          << screen;
      // The next key typed clears the error.
      hubModel typed = Press(after, "x").first;
      EXPECT_FALSE(typed.uploadBuildModel->err) << c.typed;
      EXPECT_EQ(UploadScreen(typed).find(c.err), std::string::npos);
    } else {
      // gtest evaluates the streamed text only when the check fails, so err is dereferenced only
      // when it holds an error.
      EXPECT_FALSE(w.err) << c.typed << ": " << w.err->text();
      EXPECT_EQ(w.step, uploadStepVersion) << c.typed;
      EXPECT_EQ(w.resolvedPath, c.resolved) << c.typed;
      // file_size() returns an unsigned type; the cast matches the signed fileSize field and
      // avoids a comparison of mixed signs.
      EXPECT_EQ(w.fileSize, static_cast<int64_t>(std::filesystem::file_size(c.resolved)));
      EXPECT_FALSE(w.filePathInput.Focused());
      EXPECT_TRUE(w.versionInput.Focused());
      EXPECT_EQ(w.filePathInput.Value(), c.typed) << "only resolvedPath holds the resolved form";
    }
  }

  // Without a known home directory "~/" stays as typed.
  uw.home_dir = "";
  // Builds() makes new services, so this hub sees the emptied home directory. The text is then an
  // ordinary relative path and is joined to the working directory, "~" included.
  hubModel m = Press(uw.Builds(), "u").first;
  m = Press(Type(m, "~/builds/home.apk"), "enter").first;
  ASSERT_TRUE(m.uploadBuildModel->err);
  EXPECT_EQ(m.uploadBuildModel->err->text(), "file not found: " + wd + "/~/builds/home.apk");
}

TEST(UploadBuildWizardTest, TheVersionStepGoesOnOrBackToTheFile) {
  UploadWorld uw;
  uw.cwd.Write("app.apk", "apk-bytes");
  // The model at an empty version step. The branches below all start from it, so each has to leave
  // it unchanged.
  hubModel m = uw.AtVersion("app.apk");
  std::string screen = UploadScreen(m);
  EXPECT_NE(screen.find("  Version string: (optional)\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("(auto-generated if empty)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Leave empty for auto-generated version\n\n"
                        "  enter to continue, backspace (empty) to go back"),
            std::string::npos)
      << screen;

  // Backspace deletes while there is text, then goes back with the path kept.
  hubModel typed = Type(m, "1.2");
  EXPECT_EQ(typed.uploadBuildModel->versionInput.Value(), "1.2");
  // With "1.2" in the input the key removes one character and leaves "1."; the step changes only
  // when the input was empty before the key.
  hubModel deleted = Press(typed, "backspace").first;
  EXPECT_EQ(deleted.uploadBuildModel->step, uploadStepVersion);
  EXPECT_EQ(deleted.uploadBuildModel->versionInput.Value(), "1.");
  // Pressed on m, whose version is still empty although "typed" was made from it. Hub copies share
  // the wizard by pointer, so a key press has to produce a new wizard; changing the shared one in
  // place would alter m and break these branches.
  hubModel back = Press(m, "backspace").first;
  EXPECT_EQ(back.uploadBuildModel->step, uploadStepFile);
  EXPECT_TRUE(back.uploadBuildModel->filePathInput.Focused());
  EXPECT_FALSE(back.uploadBuildModel->versionInput.Focused());
  EXPECT_EQ(back.uploadBuildModel->filePathInput.Value(), "app.apk");

  // q is text, not a quit.
  auto [q, quit] = Press(m, "q");
  EXPECT_FALSE(IsQuit(quit));
  EXPECT_EQ(q.uploadBuildModel->versionInput.Value(), "q");

  // Continues from "typed", which still holds "1.2". Leaving the step takes the focus from the
  // version input.
  hubModel review = Press(typed, "enter").first;
  EXPECT_EQ(review.uploadBuildModel->step, uploadStepConfirm);
  EXPECT_FALSE(review.uploadBuildModel->versionInput.Focused());
}

TEST(UploadBuildWizardTest, TheReviewUploadsAndTheDoneStepShowsTheNewVersion) {
  UploadWorld uw;
  // 1536 bytes are one and a half times 1024, which the review shows as "1.5 KB".
  std::string apk = uw.cwd.Write("app.apk", std::string(1536, 'a'));
  // The version is typed with blanks around it. The review and the recorded upload both show
  // "2.0.1", so it is trimmed before either uses it.
  hubModel m = Press(Type(uw.AtVersion("app.apk"), "  2.0.1 "), "enter").first;
  std::string screen = UploadScreen(m);
  EXPECT_NE(screen.find("  Review:\n\n"
                        "  App:      Shop\n"
                        "  File:     app.apk\n"
                        "  Size:     1.5 KB\n"
                        "  Version:  2.0.1\n\n"
                        "  enter/y to upload, backspace/n to go back, esc to cancel"),
            std::string::npos)
      << screen;
  // Other keys do nothing; n and backspace go back to the version.
  EXPECT_EQ(Press(m, "x").first.uploadBuildModel->step, uploadStepConfirm);
  // Both keys are tried from the same review model, so the second does not depend on the first.
  for (const char* key : {"n", "backspace"}) {
    hubModel back = Press(m, key).first;
    EXPECT_EQ(back.uploadBuildModel->step, uploadStepVersion) << key;
    EXPECT_TRUE(back.uploadBuildModel->versionInput.Focused()) << key;
  }

  // The fake's answer has to be in place before UploadApply runs the command further down.
  uw.world.client.apps().upload_response = {.VersionID = "ver-9", .Version = "2.0.1"};
  // Press returns the upload command without running it. That holds the wizard in the uploading
  // step, so the screen and the ignored keys can be checked before any answer arrives.
  auto [uploading, cmd] = Press(m, "y");
  const uploadBuildModel& w = *uploading.uploadBuildModel;
  EXPECT_EQ(w.step, uploadStepUploading);
  EXPECT_TRUE(w.uploading);
  screen = UploadScreen(uploading);
  EXPECT_NE(screen.find(" Uploading build...\n  This may take a while for large files\n"),
            std::string::npos)
      << screen;
  // Every key but ctrl+c is ignored during the upload, esc included;
  // ctrl+c quits, as everywhere.
  for (const char* key : {"esc", "q", "enter", "n"}) {
    auto [same, none] = Press(uploading, key);
    EXPECT_EQ(same.currentView, viewUploadBuild) << key;
    EXPECT_EQ(same.uploadBuildModel->step, uploadStepUploading) << key;
    EXPECT_FALSE(none) << key;
  }
  EXPECT_TRUE(IsQuit(Press(uploading, "ctrl+c").second));

  // Now the held command runs and its result message moves the wizard on to the done step.
  hubModel done = UploadApply(uploading, cmd);
  // back() is the latest recorded call. The line ends with the full path of the file, not the
  // short name that was typed.
  EXPECT_EQ(uw.world.client.Calls().back(), "UploadBuild app-1 2.0.1 " + apk)
      << "no metadata, not marked as current";
  ASSERT_EQ(done.currentView, viewUploadBuild);
  EXPECT_EQ(done.uploadBuildModel->step, uploadStepDone);
  EXPECT_FALSE(done.uploadBuildModel->uploading);
  EXPECT_EQ(done.uploadBuildModel->uploadedVersionID, "ver-9");
  EXPECT_EQ(done.uploadBuildModel->uploadedVersion, "2.0.1");
  screen = UploadScreen(done);
  EXPECT_NE(screen.find("  ✓ Build uploaded successfully\n"
                        "  Version: 2.0.1\n"
                        "  ID: ver-9\n\n"
                        "  What next?\n\n"
                        "  ▸ Upload another build\n"
                        "    Back to builds\n\n"
                        "  enter to select"),
            std::string::npos)
      << screen;
  // Two moves down over two choices: the cursor goes from 0 to 1 and then stays at 1. "j" and the
  // arrow key act alike.
  hubModel down = Press(Press(done, "j").first, "down").first;
  EXPECT_EQ(down.uploadBuildModel->doneCursor, 1) << "no wrap";
  EXPECT_NE(UploadScreen(down).find("    Upload another build\n  ▸ Back to builds\n"),
            std::string::npos);
  // The same at the upper end: from 1 to 0, then held at 0.
  EXPECT_EQ(Press(Press(down, "k").first, "up").first.uploadBuildModel->doneCursor, 0);
}

TEST(UploadBuildWizardTest, ABlankVersionIsMadeFromTheClockAtTheConfirmation) {
  UploadWorld uw;
  std::string apk = uw.cwd.Write("app.apk", "a");
  // Three blanks count as no version. The review shows a placeholder, since the real value is not
  // made until the upload is confirmed.
  hubModel m = Press(Type(uw.AtVersion("app.apk"), "   "), "enter").first;
  EXPECT_NE(UploadScreen(m).find("  Version:  (auto-generated)\n"), std::string::npos);
  EXPECT_NE(UploadScreen(m).find("  Size:     1 B\n"), std::string::npos);
  auto [uploading, cmd] = Press(m, "enter");
  // The returned model is not needed; the call has to run so that the client records the generated
  // version.
  UploadApply(uploading, cmd);
  // The version is "tui-" followed by a number. An exact match is possible because the fake
  // world's clock gives a known time.
  EXPECT_EQ(uw.world.client.Calls().back(), "UploadBuild app-1 tui-1800000000 " + apk);
}

TEST(UploadBuildWizardTest, AFailedUploadReturnsToTheReviewWithItsError) {
  UploadWorld uw;
  // The file step accepts the .ipa extension, so the refusal comes later, as an error of the
  // upload itself.
  std::string ipa = uw.cwd.Write("App.ipa", "ipa");
  uw.world.client.apps().fail_upload = base::Error(
      "IPA files are not supported. Please upload a simulator-built .app bundle (zipped). IPAs "
      "are for real devices, not simulators");
  hubModel m = Press(Type(uw.AtVersion("App.ipa"), "3.0"), "enter").first;
  auto [uploading, cmd] = Press(m, "y");
  // The error message leads back to the review instead of the file step, which lets the user retry
  // without typing anything again.
  hubModel failed = UploadApply(uploading, cmd);
  const uploadBuildModel& w = *failed.uploadBuildModel;
  EXPECT_EQ(w.step, uploadStepConfirm);
  EXPECT_FALSE(w.uploading);
  ASSERT_TRUE(w.err);
  EXPECT_EQ(w.err->text(),
            "upload failed: IPA files are not supported. Please upload a simulator-built .app "
            "bundle (zipped). IPAs are for real devices, not simulators");
  // The path and the size, 3 bytes for "ipa", survive the failure. The retry relies on them
  // because the file step is not run again.
  EXPECT_EQ(w.resolvedPath, ipa);
  EXPECT_EQ(w.fileSize, 3);
  std::string screen = UploadScreen(failed);
  // The error takes the place below the version row, after one empty line, with "upload failed: "
  // put before the client's text.
  EXPECT_NE(screen.find("  Version:  3.0\n\n  upload failed: IPA files are not supported."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Confirm"), std::string::npos);

  // y tries again.
  uw.world.client.apps().fail_upload.reset();
  // The retry comes with a command of its own; the first one has already been used up.
  auto [again, retry] = Press(failed, "y");
  EXPECT_EQ(again.uploadBuildModel->step, uploadStepUploading);
  // The old error goes as soon as the retry starts, not when it succeeds.
  EXPECT_FALSE(again.uploadBuildModel->err);
  hubModel done = UploadApply(again, retry);
  EXPECT_EQ(done.uploadBuildModel->step, uploadStepDone);
  auto calls = uw.world.client.Calls();
  // The fake records a call even when it is set to fail, so the failed attempt and the retry make
  // two equal lines: same app, version and path.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "UploadBuild app-1 3.0 " + ipa), 2);
}

TEST(UploadBuildWizardTest, WithoutAClientTheReviewSaysNotAuthenticated) {
  UploadWorld uw;
  uw.cwd.Write("app.apk", "a");
  hubModel m = Press(uw.AtVersion("app.apk"), "enter").first;
  // The wizard keeps the client it was opened with.
  auto wizard = std::make_shared<uploadBuildModel>(*m.uploadBuildModel);
  // The change is made on a copy which then replaces the pointer, because hub models copied from
  // one another share the same wizard.
  wizard->client = nullptr;
  m.uploadBuildModel = wizard;
  auto [after, cmd] = Press(m, "y");
  // No command and no move to the uploading step: the client is checked first, otherwise the
  // wizard would wait for an answer that never comes.
  EXPECT_FALSE(cmd);
  EXPECT_EQ(after.uploadBuildModel->step, uploadStepConfirm);
  ASSERT_TRUE(after.uploadBuildModel->err);
  EXPECT_EQ(after.uploadBuildModel->err->text(), "not authenticated");
  EXPECT_NE(UploadScreen(after).find("\n\n  not authenticated\n"), std::string::npos);
}

TEST(UploadBuildWizardTest, LeavingReturnsToTheBuildsAndLoadsThemAgain) {
  UploadWorld uw;
  uw.cwd.Write("app.apk", "a");
  // One build and one app, so that the reload has something to fill the emptied lists with.
  uw.world.client.apps().builds["app-1"] = {api::BuildVersion{.id = "b-1", .version = "1.0.0"}};
  api::App shop;
  shop.id = "app-1";
  shop.name = "Shop";
  uw.world.client.apps().apps = {shop};

  hubModel file = Press(uw.Builds(), "u").first;
  // Comes from a second hub made by the same world. Both hubs use one client, so all their calls
  // land in one record.
  hubModel version = uw.AtVersion("app.apk");
  hubModel review = Press(version, "enter").first;
  auto [uploading, upload] = Press(review, "y");
  hubModel done = UploadApply(uploading, upload);
  hubModel back_choice = Press(done, "j").first;

  // A wizard state to leave from and the key that leaves it.
  struct Case {
    std::string name;
    hubModel from;
    std::string key;
  };
  std::vector<Case> cases = {{"esc on the file step", file, "esc"},
                             {"esc on the version step", version, "esc"},
                             {"esc on the review", review, "esc"},
                             {"esc on the done step", done, "esc"},
                             {"Back to builds", back_choice, "enter"}};
  for (const Case& c : cases) {
    // The case is const, so the disturbed fields are set on a copy.
    hubModel from = c.from;
    // The hub's selection is moved away behind the wizard. The return has to select the app the
    // wizard was opened for, otherwise the builds of "other" would be loaded.
    from.appsView.selectedAppID = "other";
    from.appsView.appBuildCursor = 3;
    auto [m, cmd] = Press(from, c.key);
    EXPECT_EQ(m.currentView, viewAppDetail) << c.name;
    EXPECT_FALSE(m.uploadBuildModel) << c.name;
    EXPECT_TRUE(m.appsView.appsLoading) << c.name;
    EXPECT_TRUE(m.appsView.appBuilds.empty()) << c.name;
    EXPECT_EQ(m.appsView.selectedAppID, "app-1") << c.name << ": the wizard's app";
    EXPECT_EQ(m.appsView.selectedAppName, "Shop") << c.name;
    EXPECT_EQ(m.appsView.appBuildCursor, 3) << c.name;
    // The record grows over all the cases, so the calls before this one are counted and skipped
    // below.
    size_t before = uw.world.client.Calls().size();
    hubModel loaded = UploadApply(m, cmd);
    // Taken once into a local, so that begin() and end() below belong to the same vector.
    auto calls = uw.world.client.Calls();
    std::vector<std::string> made(calls.begin() + static_cast<int64_t>(before), calls.end());
    // Sorted because the check is about which two loads are made, not which of them comes first.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"ListApps  1 100", "ListBuildVersions app-1"}))
        << c.name;
    EXPECT_FALSE(loaded.appsView.appsLoading) << c.name;
    ASSERT_EQ(loaded.appsView.appBuilds.size(), 1u) << c.name;
    EXPECT_EQ(loaded.appsView.apps.size(), 1u) << c.name;
  }

  // Without a client the return loads nothing.
  hubModel signed_out = file;
  // This clears the hub's client and leaves the wizard's in place. The reload goes through the
  // hub, unlike the upload, which uses the client the wizard holds.
  signed_out.client = nullptr;
  auto [m, cmd] = Press(signed_out, "esc");
  EXPECT_EQ(m.currentView, viewAppDetail);
  EXPECT_FALSE(cmd);
}

TEST(UploadBuildWizardTest, UploadAnotherBuildStartsAFreshWizardForTheSameApp) {
  UploadWorld uw;
  uw.cwd.Write("app.apk", "a");
  hubModel review = Press(Type(uw.AtVersion("app.apk"), "1.0"), "enter").first;
  auto [uploading, upload] = Press(review, "enter");
  hubModel done = UploadApply(uploading, upload);
  auto [again, blink] = Press(done, "enter");
  ASSERT_EQ(again.currentView, viewUploadBuild);
  ASSERT_TRUE(again.uploadBuildModel);
  // "done" still owns the old wizard, so its address cannot have been reused and unequal pointers
  // prove a new object.
  EXPECT_NE(again.uploadBuildModel.get(), done.uploadBuildModel.get());
  const uploadBuildModel& w = *again.uploadBuildModel;
  EXPECT_EQ(w.step, uploadStepFile);
  EXPECT_EQ(w.appID, "app-1");
  EXPECT_EQ(w.appName, "Shop");
  // Nothing of the finished upload is carried over except the app's id and name. A leftover path
  // or version could otherwise be sent a second time by mistake.
  EXPECT_EQ(w.filePathInput.Value(), "");
  EXPECT_EQ(w.versionInput.Value(), "");
  EXPECT_TRUE(w.filePathInput.Focused());
  EXPECT_FALSE(w.done);
  EXPECT_TRUE(w.resolvedPath.empty());
}

TEST(UploadBuildWizardTest, TheWizardTakesItsMessagesWhileItShowsAndTheHubTheOthers) {
  UploadWorld uw;
  hubModel m = Press(uw.Builds(), "u").first;
  // Set by hand so that the list message has a visible effect: handling it must clear the flag.
  m.appsView.appsLoading = true;
  // The answers of the hub's loads reach the hub behind the wizard.
  api::App app;
  app.id = "x";
  hubModel behind = m.Update(term::Msg(AppListMsg{{app}, std::nullopt})).first;
  ASSERT_EQ(behind.appsView.apps.size(), 1u);
  EXPECT_FALSE(behind.appsView.appsLoading);
  EXPECT_EQ(behind.currentView, viewUploadBuild);
  // The pointers are compared, not the contents: a message meant for the hub leaves the very same
  // wizard object in place.
  EXPECT_EQ(behind.uploadBuildModel, m.uploadBuildModel);
  // q is part of the path; ctrl+c quits.
  auto [q, quit] = Press(m, "q");
  EXPECT_FALSE(IsQuit(quit));
  EXPECT_EQ(q.uploadBuildModel->filePathInput.Value(), "q");
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second));
  // The sign-in gate does not apply.
  hubModel no_key = m;
  // Without a key, the letter still has to arrive in the path input instead of being stopped by
  // the hub.
  no_key.apiKey.clear();
  EXPECT_EQ(Press(no_key, "a").first.uploadBuildModel->filePathInput.Value(), "a");
  // The hub's spinner turns behind the wizard only while the hub loads; a
  // size message reaches both.
  auto hub_tick = RunCmd(m.spinner.Tick());
  // Running the hub spinner's own command gives a real tick with that spinner's id, which both
  // updates below then reuse.
  ASSERT_EQ(hub_tick.size(), 1u);
  // The hub is not loading, so no further tick is asked for and the chain ends. Renewing it would
  // redraw the screen for nothing.
  EXPECT_FALSE(m.Update(hub_tick[0]).second);
  hubModel loading = m;
  loading.loading = true;
  auto [ticked, next] = loading.Update(hub_tick[0]);
  EXPECT_TRUE(next);
  EXPECT_EQ(ticked.currentView, viewUploadBuild);
  EXPECT_EQ(ticked.uploadBuildModel, m.uploadBuildModel);
  hubModel sized = m.Update(term::Msg(term::WindowSizeMsg{40, 30})).first;
  EXPECT_EQ(sized.width, 40);
  EXPECT_EQ(sized.height, 30);
  EXPECT_EQ(sized.uploadBuildModel->width, 40);
  EXPECT_EQ(sized.uploadBuildModel->height, 30);
}

TEST(UploadBuildWizardTest, WithoutAWizardView10DrawsTheDashboard) {
  UploadWorld uw;
  hubModel m = uw.Builds();
  // The view is set by hand with no wizard behind it, so View() has to test the pointer before
  // drawing.
  m.currentView = viewUploadBuild;
  EXPECT_NE(UploadScreen(m).find("QUICK ACTIONS"), std::string::npos);
  EXPECT_EQ(UploadScreen(m).find("Upload build →"), std::string::npos);
}

TEST(UploadBuildWizardTest, OnlyAnUploadTurnsTheWizardsSpinner) {
  UploadWorld uw;
  uw.cwd.Write("app.apk", "a");
  hubModel review = Press(uw.AtVersion("app.apk"), "enter").first;
  const uploadBuildModel& idle = *review.uploadBuildModel;
  // Carries the id of the wizard's spinner. The same tick is used after the upload starts, which
  // works because the wizard keeps its spinner from step to step.
  term::Msg tick(term::SpinnerTickMsg{idle.spinner.ID(), 0});
  EXPECT_FALSE(review.Update(tick).second) << "no upload, the tick chain ends";

  // The upload command is dropped, so the wizard stays in the uploading step for the rest of the
  // test.
  hubModel uploading = Press(review, "y").first;
  std::string before = uploading.uploadBuildModel->spinner.View();
  auto [turned, next] = uploading.Update(tick);
  EXPECT_TRUE(next) << "the spinner renews its tick";
  EXPECT_NE(turned.uploadBuildModel->spinner.View(), before);
  // Another spinner's tick does not turn it.
  auto [other, none] = uploading.Update(term::Msg(term::SpinnerTickMsg{uploading.spinner.ID(), 0}));
  // The hub's spinner has a different id. Were ids ignored, two tick chains would turn one spinner
  // at double speed.
  EXPECT_FALSE(none);
  EXPECT_EQ(other.uploadBuildModel->spinner.View(), before);
}

TEST(UploadBuildWizardTest, TheBreadcrumbAndSeparatorFollowTheStepAndWidth) {
  UploadWorld uw;
  uw.cwd.Write("app.apk", "a");
  hubModel review = Press(uw.AtVersion("app.apk"), "enter").first;
  hubModel uploading = Press(review, "y").first;
  const auto& s = styles();
  // The expected pieces are rendered with the same styles as the screen, so the comparison follows
  // whatever colour profile is in effect. A step already passed is green, the current one has the
  // selected style and a later one is dim.
  std::string green_style = term::Style().Foreground(term::Color(green)).Render("File");
  std::string crumb = uploading.View();
  EXPECT_NE(crumb.find(green_style), std::string::npos);
  EXPECT_NE(crumb.find(s.selectedStyle.Render("Upload")), std::string::npos);
  EXPECT_NE(review.View().find(s.selectedStyle.Render("Confirm")), std::string::npos);
  EXPECT_NE(review.View().find(s.dimStyle.Render("Upload")), std::string::npos);

  struct Case {
    int64_t width;
    size_t cells;
  };
  // The line is at most 60 cells. A width of 40 gives 40, 100 is cut to 60, and 0, a size not yet
  // known, gives the full 60.
  for (Case c : std::vector<Case>{{0, 60}, {40, 40}, {100, 60}}) {
    hubModel m = review;
    auto wizard = std::make_shared<uploadBuildModel>(*m.uploadBuildModel);
    wizard->width = c.width;
    m.uploadBuildModel = wizard;
    std::string line;
    // The line character takes several bytes in UTF-8, so it is appended as a string; the
    // std::string(count, char) form cannot hold it.
    for (size_t i = 0; i < c.cells; ++i)
      line += "─";
    std::string screen = UploadScreen(m);
    EXPECT_NE(screen.find("\n" + line + "\n"), std::string::npos) << c.width << "\n" << screen;
    // One more cell must not be found anywhere, which rules out a longer line elsewhere on the
    // screen.
    EXPECT_EQ(screen.find(line + "─"), std::string::npos) << c.width;
  }
}

TEST(UploadBuildWizardTest, FileSizesAreShownInMultiplesOf1024) {
  struct Case {
    int64_t size;
    std::string text;
  };
  // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in KB
  // and rounds up to "1024.0 KB". 1280 / 1024 is 1.25 and prints as "1.2", as 3.25 MB prints as
  // "3.2", since an exact half goes to the even digit. A negative size is below 1024 and is
  // printed in bytes.
  std::vector<Case> cases = {{0, "0 B"},
                             {-5, "-5 B"},
                             {1023, "1023 B"},
                             {1024, "1.0 KB"},
                             {1280, "1.2 KB"},
                             {1536, "1.5 KB"},
                             {1048575, "1024.0 KB"},
                             {1048576, "1.0 MB"},
                             {3 * 1048576 + 1048576 / 4, "3.2 MB"},
                             {1073741824, "1.0 GB"},
                             {int64_t{5} * 1073741824 + 1073741824 / 2, "5.5 GB"}};
  for (const Case& c : cases)
    EXPECT_EQ(formatFileSize(c.size), c.text) << c.size;
}

TEST(UploadBuildWizardTest, TheUploadCommandWrapsTheClientsError) {
  // The command needs just a client and its arguments, so it is run here without a hub or a
  // wizard.
  HubFamilies client;
  client.apps().fail_upload = base::Error("boom");
  auto msgs = RunCmd(uploadBuildCmd(client, "app-7", "9.9", "/tmp/x.apk"));
  const BuildUploadedMsg* msg = Find<BuildUploadedMsg>(msgs);
  ASSERT_TRUE(msg);
  ASSERT_TRUE(msg->Err);
  EXPECT_EQ(msg->Err->text(), "upload failed: boom");
  // The arguments reach the client unchanged and are sent once; the command does not retry by
  // itself.
  EXPECT_EQ(client.Calls(), (std::vector<std::string>{"UploadBuild app-7 9.9 /tmp/x.apk"}));
}

// The hub's client against the stand-in: the file reaches storage as it is,
// the app id is escaped in every path, and an .ipa is refused unsent.
TEST(UploadBuildWizardTest, TheServiceClientUploadsTheFileToStorage) {
  harness::FakeService svc;
  harness::FakeBuilds builds(svc);
  std::string app = builds.AddApp("Shop", "android");
  harness::TempDir dir;
  std::string bytes;
  // 31 and 256 share no factor, so each run of 256 bytes holds every byte value once, zero and
  // those above 127 included. Any text conversion on the way would change the content.
  for (int i = 0; i < 5000; ++i)
    bytes += static_cast<char>(i * 31 % 256);
  std::string apk = dir.Write("app.apk", bytes);
  api::Client api_client(svc.url(), "k");
  // No retries and waits of one millisecond, so a failing request shows at once instead of slowing
  // the test down.
  api_client.SetRetrySettings(0, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  // The client is moved into the shared families, so api_client must not be used after this line.
  auto client = api::ShareFamilies(std::move(api_client));

  auto msgs = RunCmd(uploadBuildCmd(client, app, "4.0", apk));
  const BuildUploadedMsg* msg = Find<BuildUploadedMsg>(msgs);
  ASSERT_TRUE(msg);
  ASSERT_FALSE(msg->Err) << msg->Err->text();
  auto versions = builds.Versions(app);
  ASSERT_EQ(versions.size(), 1u);
  // The id in the message is compared with the one the service stored, which shows that it comes
  // from the service's answer.
  EXPECT_EQ(msg->VersionID, versions[0].id);
  EXPECT_EQ(msg->Version, "4.0");
  EXPECT_FALSE(versions[0].is_current);
  // value() gives the "" default when the key is missing, so a missing source fails the check
  // instead of throwing.
  EXPECT_EQ(versions[0].metadata().value("source", ""), "cli_upload");
  auto stored = svc.storage().Object(versions[0].storage_key);
  ASSERT_TRUE(stored);
  // Digests are compared so that a mismatch prints two short strings and not 5000 bytes of binary
  // data.
  EXPECT_EQ(base::Sha256Hex(*stored), base::Sha256Hex(bytes));

  // An id with a slash stays one path segment.
  RunCmd(uploadBuildCmd(client, "a b/c", "4.1", apk));
  auto sessions = svc.Requests("POST", "/api/v1/apps/{id}/builds/upload-session");
  // One session request for each of the two uploads so far. The result of the second is not looked
  // at, just the path it asked for.
  ASSERT_EQ(sessions.size(), 2u);
  // The blank becomes %20 and the slash %2F. A bare slash would split the id into two segments and
  // address another route.
  EXPECT_EQ(sessions.back().raw_path, "/api/v1/apps/a%20b%2Fc/builds/upload-session");

  std::string ipa = dir.Write("App.ipa", "ipa");
  // Counted before the command so that the last check can show the number of requests did not
  // change.
  size_t sent = svc.Requests().size();
  msgs = RunCmd(uploadBuildCmd(client, app, "4.2", ipa));
  // Assigning msgs has dropped the earlier messages, so the result has to be looked up again.
  msg = Find<BuildUploadedMsg>(msgs);
  ASSERT_TRUE(msg && msg->Err);
  EXPECT_EQ(msg->Err->text(),
            "upload failed: IPA files are not supported. Please upload a simulator-built .app "
            "bundle (zipped). IPAs are for real devices, not simulators");
  EXPECT_EQ(svc.Requests().size(), sent) << "nothing is sent";
}

}  // namespace
}  // namespace tamso::tui
