// The hub's create-test wizard: its steps, the apps it offers, the create
// request, the editor and the refresh that looks the new test up.
#include "tui/create_test.h"

#include <gtest/gtest.h>

#include "hub_fakes.h"
#include "platform/term/width.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Only the fields the wizard's tests care about are set. `count` lands in `versions_count`, which
// decides whether an app is offered, and an empty `latest` means no version text is shown for it.
api::App WizardApp(std::string id, std::string name, std::string platform, int64_t count,
                   std::string latest = "") {
  api::App app;
  app.id = std::move(id);
  app.name = std::move(name);
  app.platform = std::move(platform);
  app.versions_count = count;
  app.latest_version = std::move(latest);
  return app;
}

std::string WizardScreen(const hubModel& m) {
  return term::StripAnsi(m.View());
}

// Fixture for a hub that can open the wizard: a fake world plus a temporary project. Both are
// members, so the project directory lasts as long as the fixture, and a test must keep the fixture
// alive while it uses the hub.
struct WizardWorld {
  FakeWorld world;
  harness::TempWorktree project{kProjectYAML};
  hubModel Hub() {
    // The wizard opens only inside a project, so the working directory has to point at one before
    // the hub is built.
    world.cwd = project.root();
    // The organisation a new test is created in.
    world.client.account().key.org_id = "org-1";
    world.client.tests();
    hubModel m = SignedIn(world);
    return m;
  }
};

// Feeds a command's messages back into the hub.
hubModel ApplyCreateCmd(hubModel m, const Cmd& cmd) {
  // One round only: `.first` keeps the updated model and drops any command that Update returns, so
  // follow-up requests never run here. Spinner ticks are skipped because they only animate.
  for (const auto& msg : RunCmd(cmd)) {
    if (std::any_cast<term::SpinnerTickMsg>(&msg)) continue;
    m = m.Update(msg).first;
  }
  return m;
}

TEST(CreateWizardTest, TheWizardOffersAppsWithBuildsCreatesTheTestAndOpensTheEditor) {
  WizardWorld ww;
  // One app per filter case for ios: a-0 has the platform but no builds, a-1 qualifies although
  // its platform is written " iOS ", and a-2 has builds but is for android. Only a-1 may be
  // offered.
  ww.world.client.apps().apps = {WizardApp("a-0", "No builds", "ios", 0),
                                 WizardApp("a-1", "Shop", " iOS ", 3, "2.1"),
                                 WizardApp("a-2", "Droid", "android", 5)};
  hubModel m = ww.Hub();
  auto [open, blink] = Press(m, "0");
  ASSERT_EQ(open.currentView, viewCreateTest);
  ASSERT_TRUE(open.createModel);
  EXPECT_NE(WizardScreen(open).find("Test name:"), std::string::npos);

  // A blank name is refused; q types into the name.
  hubModel w = Press(Type(open, "  "), "enter").first;
  EXPECT_NE(WizardScreen(w).find("test name cannot be empty"), std::string::npos);
  // Typing starts again from `open`, not from the refused model, so the two blanks above are not
  // part of this name. The outer spaces are there to be trimmed later.
  w = Type(open, " quick login ");
  EXPECT_EQ(w.currentView, viewCreateTest);
  w = Press(w, "enter").first;
  EXPECT_EQ(w.createModel->step, stepPlatform);
  // Enter alone would pick android, as the next test shows; two presses of j end on ios.
  w = Press(Press(Press(w, "j").first, "j").first, "enter").first;
  EXPECT_EQ(w.createModel->step, stepApp);
  EXPECT_TRUE(w.createModel->appsLoading);

  // The command returned by the last key press was dropped, so the load is still pending. It is
  // run by hand here for the same platform, and must answer with exactly one message.
  auto fetched = RunCmd(fetchCreateAppsCmd(ww.world.client, "ios"));
  ASSERT_EQ(fetched.size(), 1u);
  w = w.Update(fetched[0]).first;
  ASSERT_EQ(w.createModel->apps.size(), 1u);
  EXPECT_EQ(w.createModel->apps[0].id, "a-1");
  std::string screen = WizardScreen(w);
  EXPECT_NE(screen.find("Shop     latest 2.1 • 3 builds"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("No builds"), std::string::npos);
  EXPECT_EQ(screen.find("Droid"), std::string::npos);

  w = Press(w, "enter").first;
  EXPECT_EQ(w.createModel->step, stepConfirm);
  screen = WizardScreen(w);
  EXPECT_NE(screen.find("Name:     quick login"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Platform: ios"), std::string::npos);
  auto [creating, create] = Press(w, "y");
  EXPECT_EQ(creating.createModel->step, stepCreating);
  // While the request is running esc must not leave the wizard, or the answer would come back to a
  // screen that is gone. The press works on a copy, so `creating` can still take that answer.
  EXPECT_EQ(Press(creating, "esc").first.currentView, viewCreateTest);
  hubModel done = ApplyCreateCmd(creating, create);
  // An empty test of the trimmed name, on the chosen app, in the key's
  // organisation.
  EXPECT_EQ(ww.world.client.Calls().back(),
            "CreateTest name=quick login platform=ios app=a-1 org=org-1 tasks=[]");
  ASSERT_TRUE(done.createModel);
  EXPECT_EQ(done.createModel->step, stepDone);
  screen = WizardScreen(done);
  EXPECT_NE(screen.find("✓ Created test: quick login"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ID: new-1"), std::string::npos);
  // The wizard writes no local file, and says so with what writes it.
  EXPECT_NE(screen.find("No local file was written. To save it in .tamso/tests, run:"),
            std::string::npos)
      << screen;
  // The name contains a space, so the suggested command has to quote it to be usable as pasted.
  EXPECT_NE(screen.find("tamso test pull 'quick login'"), std::string::npos) << screen;
  hubModel shown = Press(done, "l").first;
  EXPECT_NE(WizardScreen(shown).find("/tests/execute?testUid=new-1"), std::string::npos);

  // The editor is opened while the key is handled: `opened` already has its entry although
  // `refresh` is never run. The model leaves with the new id pending and `loading` set, and the
  // next test list settles both outcomes below.
  auto [left, refresh] = Press(done, "enter");
  EXPECT_EQ(left.currentView, viewDashboard);
  EXPECT_FALSE(left.createModel);
  ASSERT_EQ(ww.world.opened->size(), 1u);
  EXPECT_NE(ww.world.opened->back().find("/tests/execute?testUid=new-1"), std::string::npos);
  EXPECT_EQ(left.pendingCreatedTestID, "new-1");
  EXPECT_TRUE(left.loading);
  // The refreshed list lacks the new test: the hub says so.
  hubModel refreshed = left.Update(term::Msg(TestListMsg{})).first;
  EXPECT_EQ(refreshed.pendingCreatedTestID, "");
  ASSERT_TRUE(refreshed.err);
  EXPECT_EQ(refreshed.err->text(),
            "test \"quick login\" was created, but could not be refreshed from the remote list");
  // Listed: nothing more to say.
  hubModel found =
      left.Update(term::Msg(TestListMsg{.Tests = {TestItem{.ID = "new-1", .Name = "quick login"}}}))
          .first;
  EXPECT_FALSE(found.err);
}

TEST(CreateWizardTest, TheHubsOwnAnswersReachTheHubBehindTheWizard) {
  WizardWorld ww;
  ww.world.client.apps().apps = {WizardApp("a-1", "Shop", "android", 3)};
  hubModel w = Press(Type(Press(ww.Hub(), "0").first, "t"), "enter").first;
  // Dropping the command leaves `appsLoading` true, so the wizard is still waiting while the hub's
  // own messages arrive.
  w = Press(w, "enter").first;  // android
  ASSERT_TRUE(w.createModel);
  ASSERT_TRUE(w.createModel->appsLoading);
  // The hub's own loads are marked as running by hand, so that the checks below can see each one
  // end.
  w.loading = true;
  w.appsView.appsLoading = true;

  // The app list's answer is the hub's, not the wizard's, whose load goes on.
  hubModel listed =
      w.Update(term::Msg(AppListMsg{{WizardApp("a-9", "Other", "android", 1)}, std::nullopt}))
          .first;
  EXPECT_FALSE(listed.appsView.appsLoading);
  ASSERT_EQ(listed.appsView.apps.size(), 1u);
  EXPECT_EQ(listed.appsView.apps[0].id, "a-9");
  EXPECT_EQ(listed.currentView, viewCreateTest);
  EXPECT_EQ(listed.createModel, w.createModel);

  // So is the dashboard's: its load ends and the runs of its tests are asked for.
  auto [refreshed, runs] =
      listed.Update(term::Msg(TestListMsg{.Tests = {TestItem{.ID = "t-1", .Name = "Login"}}}));
  EXPECT_FALSE(refreshed.loading);
  ASSERT_EQ(refreshed.tests.size(), 1u);
  EXPECT_TRUE(runs);
  EXPECT_EQ(refreshed.currentView, viewCreateTest);
  EXPECT_EQ(refreshed.createModel, w.createModel);

  // The wizard's own load answers the wizard.
  hubModel offered = ApplyCreateCmd(refreshed, fetchCreateAppsCmd(ww.world.client, "android"));
  ASSERT_TRUE(offered.createModel);
  EXPECT_FALSE(offered.createModel->appsLoading);
  ASSERT_EQ(offered.createModel->apps.size(), 1u);
  EXPECT_EQ(offered.createModel->apps[0].id, "a-1");
  EXPECT_EQ(offered.appsView.apps[0].id, "a-9");
}

TEST(CreateWizardTest, NoEligibleAppLeadsToManageAppsAndFailuresStayOnTheirScreen) {
  WizardWorld ww;
  // The platform matches but the build count is 0, so the load succeeds and still leaves nothing
  // to choose.
  ww.world.client.apps().apps = {WizardApp("a-0", "Bare", "android", 0)};
  hubModel w = Press(Type(Press(ww.Hub(), "0").first, "t"), "enter").first;
  w = Press(w, "enter").first;  // android
  w = ApplyCreateCmd(w, fetchCreateAppsCmd(ww.world.client, "android"));
  ASSERT_TRUE(w.createModel);
  EXPECT_TRUE(w.createModel->noEligibleApps);
  std::string screen = WizardScreen(w);
  EXPECT_NE(screen.find("no android apps with uploaded builds are available yet"),
            std::string::npos)
      << screen;
  // With nothing to choose, enter leaves for the app list and discards the wizard. `w` itself is
  // untouched and is used again below.
  auto [apps, load] = Press(w, "enter");
  EXPECT_EQ(apps.currentView, viewAppList);
  EXPECT_FALSE(apps.createModel);
  EXPECT_TRUE(load);

  // A failed create returns to the review with its error.
  ww.world.client.apps().apps = {WizardApp("a-2", "Droid", "android", 1)};
  ww.world.client.tests().fail_create = base::Error("app not found");
  // A second answer to the same step replaces the empty one. Enter must then pick the app instead
  // of leading to the app list, or the create request below would never start.
  w = ApplyCreateCmd(w, fetchCreateAppsCmd(ww.world.client, "android"));
  w = Press(w, "enter").first;
  auto [creating, create] = Press(w, "enter");
  hubModel failed = ApplyCreateCmd(creating, create);
  EXPECT_EQ(failed.createModel->step, stepConfirm);
  EXPECT_NE(WizardScreen(failed).find("failed to create test: app not found"), std::string::npos);
  // esc leaves without a refresh.
  auto [gone, none] = Press(failed, "esc");
  EXPECT_EQ(gone.currentView, viewDashboard);
  EXPECT_FALSE(gone.createModel);
  EXPECT_FALSE(none);
}

TEST(CreateWizardTest, AppDetailsAndRefreshErrors) {
  // With neither a version nor a build count there is nothing to list, so a fixed text stands in.
  // A count of 0 is never written as "0 builds".
  EXPECT_EQ(formatCreateAppDetails(WizardApp("a", "A", "ios", 0)), "build stream available");
  api::App same = WizardApp("a", "A", "ios", 0, "1.0");
  // A current version equal to the latest is not repeated, so one "latest 1.0" is all that is
  // left.
  same.current_version = "1.0";
  EXPECT_EQ(formatCreateAppDetails(same), "latest 1.0");
  EXPECT_EQ(formatCreateAppDetails(WizardApp("a", "A", "ios", 2)), "2 builds");
  // An earlier error comes first, joined by "; ", then the trimmed name in quotes, then the cause
  // after a colon. In the first test, where there was neither an earlier error nor a cause, the
  // sentence stands alone.
  EXPECT_EQ(createdTestRefreshError(base::Error("browser"), " t ", "offline").text(),
            "browser; test \"t\" was created, but could not be refreshed from the remote list: "
            "offline");
}

}  // namespace
}  // namespace tamso::tui
