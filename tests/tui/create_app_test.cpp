// The hub's create-app wizard: its steps and their keys, validation, the
// create request and its failures, its screen, and the hub's side (opening
// from the app list, esc, and the hand-over once the app exists).
#include "tui/create_app.h"

#include <gtest/gtest.h>

#include <chrono>

#include "hub_fakes.h"
#include "platform/term/width.h"
#include "tui/styles.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Styling is stripped so that a text can be found even where colour codes would split it. Checks
// of the colours themselves need the raw View() instead.
std::string CreateAppScreen(const hubModel& m) {
  return term::StripAnsi(m.View());
}

bool CreateAppShows(const hubModel& m, std::string_view text) {
  return CreateAppScreen(m).find(text) != std::string::npos;
}

// A signed-in hub on the app list with two apps, the second one marked; the
// apps family faked.
hubModel CreateAppOnList(FakeWorld& world) {
  // The result is dropped; the call is made for its effect on the fake client, before the hub is
  // signed in.
  world.client.apps();
  api::App shop;
  shop.id = "a1";
  shop.name = "Shop";
  shop.platform = "ios";
  api::App maps;
  maps.id = "a2";
  maps.name = "Maps";
  maps.platform = "android";
  hubModel m = SignedIn(world);
  // The view and its list are set by hand, so no app list request is recorded before a test
  // begins. The cursor is put on the second row so that a kept cursor can be told from one reset
  // to 0.
  m.currentView = viewAppList;
  m.appsView.apps = {shop, maps};
  m.appsView.appCursor = 1;
  return m;
}

// The wizard opened with c and walked to the review of name and platform
// ("down" presses on the platform step).
hubModel CreateAppAtReview(const hubModel& list, std::string_view name, int downs) {
  // Press gives back a new model and a command, and the commands are dropped here. The first enter
  // accepts the name and the last one the platform: with downs 0 that is android, with 1 it is
  // ios.
  hubModel m = Type(Press(list, "c").first, name);
  m = Press(m, "enter").first;
  for (int i = 0; i < downs; ++i)
    m = Press(m, "j").first;
  return Press(m, "enter").first;
}

// Runs the wizard's command and feeds its answers (not the spinner's
// ticks) back into the hub.
hubModel CreateAppApply(hubModel m, const Cmd& cmd) {
  // This is a single round: commands that Update returns for these messages are dropped, so any
  // work they would start does not run. Ticks are left out because they would just ask for further
  // ticks.
  for (const term::Msg& msg : RunCmd(cmd)) {
    if (std::any_cast<term::SpinnerTickMsg>(&msg)) continue;
    m = m.Update(msg).first;
  }
  return m;
}

// The recorded calls include their arguments, so a longer prefix narrows the count, for example to
// one app's builds or to one name and platform.
size_t CreateAppCalls(const FakeWorld& world, std::string_view prefix) {
  auto calls = world.client.Calls();
  return static_cast<size_t>(std::count_if(
      calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

TEST(CreateAppWizardTest, CreatesTheAppAndOpensItsBuildsLater) {
  FakeWorld world;
  // The created app gets an entry with no builds under the id the fake hands out, so that loading
  // its builds at the end of the test succeeds and shows the empty list.
  world.client.apps().builds["app-new"] = {};
  // A search is entered before the wizard opens; without it, the later check that the search is
  // kept would compare two empty texts.
  hubModel list = Type(Press(CreateAppOnList(world), "/").first, "a");
  list = Press(list, "enter").first;
  ASSERT_EQ(list.appsView.reportFilterInput.Value(), "a");

  // c opens the wizard and leaves the list, its cursor and search as they were.
  hubModel open = Press(list, "c").first;
  ASSERT_EQ(open.currentView, viewCreateApp);
  ASSERT_TRUE(open.createAppModel);
  EXPECT_EQ(open.createAppModel->step, appStepName);
  EXPECT_TRUE(open.createAppModel->nameInput.Focused());
  EXPECT_EQ(open.createAppModel->platformCursor, 0);
  EXPECT_EQ(open.appsView.appCursor, 1);
  EXPECT_EQ(open.appsView.apps.size(), 2u);
  EXPECT_EQ(open.appsView.reportFilterInput.Value(), "a");
  std::string screen = CreateAppScreen(open);
  EXPECT_NE(screen.find(" TAMSO  Create an app"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Name → Platform → Confirm → Create"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  App name:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("my-app-name"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  enter to continue, esc to cancel"), std::string::npos) << screen;

  // q is typed into the name; ctrl+c quits.
  hubModel named = Type(open, "  quick shop  ");
  // The quit is tried on the model without keeping the result, so named goes on unchanged.
  EXPECT_TRUE(IsQuit(Press(named, "ctrl+c").second));
  named = Press(named, "enter").first;
  ASSERT_EQ(named.createAppModel->step, appStepPlatform);
  EXPECT_FALSE(named.createAppModel->nameInput.Focused());
  EXPECT_FALSE(named.createAppModel->err);
  screen = CreateAppScreen(named);
  EXPECT_NE(screen.find("  Select platform:\n\n  ▸ android\n    ios\n"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  enter to continue, backspace to go back"), std::string::npos);

  // The cursor stops at both ends.
  hubModel picked = Press(Press(named, "j").first, "down").first;
  EXPECT_EQ(picked.createAppModel->platformCursor, 1);
  // Three presses up from row 1 would reach -2 without the stop at the top.
  EXPECT_EQ(
      Press(Press(Press(picked, "k").first, "up").first, "k").first.createAppModel->platformCursor,
      0);
  EXPECT_NE(CreateAppScreen(picked).find("    android\n  ▸ ios\n"), std::string::npos);
  hubModel review = Press(picked, "enter").first;
  ASSERT_EQ(review.createAppModel->step, appStepConfirm);
  screen = CreateAppScreen(review);
  EXPECT_NE(screen.find("  Review:\n\n  Name:     quick shop\n  Platform: ios\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  enter/y to create, backspace/n to go back, esc to cancel"),
            std::string::npos);

  // y sends the trimmed name and the platform as stored, without a description.
  auto [creating, send] = Press(review, "y");
  ASSERT_EQ(creating.createAppModel->step, appStepCreating);
  EXPECT_TRUE(creating.createAppModel->creating);
  EXPECT_NE(CreateAppScreen(creating).find(" Creating app..."), std::string::npos);
  auto answers = RunCmd(send);
  ASSERT_EQ(answers.size(), 2u) << "the wizard spinner's tick and the answer";
  const auto* created = Find<AppCreatedMsg>(answers);
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->Err);
  EXPECT_EQ(created->AppID, "app-new");
  EXPECT_EQ(created->AppName, "quick shop");
  EXPECT_EQ(created->Platform, "ios");
  EXPECT_EQ(world.client.Calls().back(), "CreateApp name=quick shop platform=ios description=");

  // While the request runs no key but ctrl+c (which quits) has any effect.
  for (const char* key : {"esc", "q", "enter", "y", "backspace", "j"}) {
    // An empty command matters as much as the unchanged step: enter and y start the request on the
    // review, and here they must not send a second one.
    auto [same, none] = Press(creating, key);
    EXPECT_EQ(same.currentView, viewCreateApp) << key;
    EXPECT_EQ(same.createAppModel->step, appStepCreating) << key;
    EXPECT_FALSE(none) << key;
  }
  EXPECT_TRUE(IsQuit(Press(creating, "ctrl+c").second));

  // The answer already taken from the command is fed in by hand. Running send again would create
  // the app a second time and add to the recorded calls.
  hubModel done = creating.Update(term::Msg(*created)).first;
  ASSERT_EQ(done.createAppModel->step, appStepDone);
  EXPECT_FALSE(done.createAppModel->creating);
  EXPECT_EQ(done.createAppModel->createdID, "app-new");
  screen = CreateAppScreen(done);
  EXPECT_NE(screen.find("  ✓ Created app: quick shop\n  ID: app-new\n\n  Upload a build now?\n\n"
                        "  ▸ Upload build now\n    Maybe later\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  enter to select"), std::string::npos);
  hubModel later = Press(done, "j").first;
  EXPECT_EQ(later.createAppModel->doneCursor, 1);
  // There are two choices, so a further j stays at 1, and two presses of k from there stay at 0.
  EXPECT_EQ(Press(later, "j").first.createAppModel->doneCursor, 1);
  EXPECT_EQ(Press(Press(later, "k").first, "k").first.createAppModel->doneCursor, 0);

  // "Maybe later" opens the new app's builds and loads them and the app list.
  size_t lists_before = CreateAppCalls(world, "ListApps");
  // The hub drops the wizard, selects the new app and shows its builds as loading before any
  // answer is in. The command then carries both loads, and applying its answers clears the loading
  // state.
  auto [builds, load] = Press(later, "enter");
  EXPECT_EQ(builds.currentView, viewAppDetail);
  EXPECT_FALSE(builds.createAppModel);
  EXPECT_EQ(builds.appsView.selectedAppID, "app-new");
  EXPECT_EQ(builds.appsView.selectedAppName, "quick shop");
  EXPECT_EQ(builds.appsView.appBuildCursor, 0);
  EXPECT_TRUE(builds.appsView.appBuilds.empty());
  EXPECT_TRUE(builds.appsView.appsLoading);
  EXPECT_NE(CreateAppScreen(builds).find("Loading builds..."), std::string::npos);
  hubModel loaded = CreateAppApply(builds, load);
  EXPECT_EQ(CreateAppCalls(world, "ListBuildVersions app-new"), 1u);
  EXPECT_EQ(CreateAppCalls(world, "ListApps  1 100"), lists_before + 1);
  EXPECT_FALSE(loaded.appsView.appsLoading);
  EXPECT_NE(CreateAppScreen(loaded).find("No builds found"), std::string::npos);
}

TEST(CreateAppWizardTest, NameStepValidatesAndKeepsItsText) {
  FakeWorld world;
  hubModel open = Press(CreateAppOnList(world), "c").first;

  // An empty or blank name is refused; the next key clears the message.
  for (std::string_view blank : {"", "   "}) {
    // Both rounds start from the same untouched wizard, so the message seen in the second cannot
    // be left over from the first.
    hubModel refused = Press(Type(open, blank), "enter").first;
    EXPECT_EQ(refused.createAppModel->step, appStepName);
    ASSERT_TRUE(refused.createAppModel->err);
    EXPECT_EQ(refused.createAppModel->err->text(), "app name cannot be empty");
    EXPECT_NE(CreateAppScreen(refused).find("  app name cannot be empty\n"), std::string::npos);
    // Any typed text would do here: the point is that the message goes with the next key and not
    // with the next enter.
    hubModel typed = Press(refused, "x").first;
    EXPECT_FALSE(typed.createAppModel->err);
    EXPECT_FALSE(CreateAppShows(typed, "app name cannot be empty"));
  }

  // 128 characters are taken, no more.
  std::string longest(128, 'n');
  // 131 characters are typed and the last three are lost. A name of exactly the longest length
  // must still pass the check on enter.
  hubModel full = Type(open, longest + "xyz");
  EXPECT_EQ(full.createAppModel->nameInput.Value(), longest);
  EXPECT_EQ(Press(full, "enter").first.createAppModel->step, appStepPlatform);

  // On the name step backspace deletes; on the platform step it returns to
  // the name with its text kept and the input focused again.
  hubModel named = Press(Type(open, "shopx"), "backspace").first;
  EXPECT_EQ(named.createAppModel->nameInput.Value(), "shop");
  hubModel platform = Press(named, "enter").first;
  hubModel back = Press(platform, "backspace").first;
  EXPECT_EQ(back.createAppModel->step, appStepName);
  EXPECT_EQ(back.createAppModel->nameInput.Value(), "shop");
  EXPECT_TRUE(back.createAppModel->nameInput.Focused());

  // Inner blanks stay; the review shows the name without the outer ones.
  hubModel review = CreateAppAtReview(CreateAppOnList(world), "  my  app ", 0);
  EXPECT_NE(CreateAppScreen(review).find("Name:     my  app\n  Platform: android\n"),
            std::string::npos)
      << CreateAppScreen(review);
}

TEST(CreateAppWizardTest, ReviewAnswersOnlyItsOwnKeys) {
  FakeWorld world;
  // One press down selects ios, so the checks below can tell a platform kept on the way back from
  // one reset to the first row.
  hubModel review = CreateAppAtReview(CreateAppOnList(world), "shop", 1);
  for (const char* back : {"n", "backspace"}) {
    hubModel platform = Press(review, back).first;
    EXPECT_EQ(platform.createAppModel->step, appStepPlatform) << back;
    EXPECT_EQ(platform.createAppModel->platformCursor, 1) << back;
  }
  // Upper-case Y and N and other keys do nothing.
  for (const char* other : {"Y", "N", "q", "j", "x"}) {
    auto [same, none] = Press(review, other);
    EXPECT_EQ(same.createAppModel->step, appStepConfirm) << other;
    EXPECT_FALSE(none) << other;
  }
  // enter does the same as y. The command is checked for being there but is not run, which is why
  // the client has recorded no create call.
  auto [creating, send] = Press(review, "enter");
  EXPECT_EQ(creating.createAppModel->step, appStepCreating);
  EXPECT_TRUE(send);
  EXPECT_EQ(CreateAppCalls(world, "CreateApp"), 0u) << "the request runs only as the command";
}

TEST(CreateAppWizardTest, EscLeavesForTheAppListWithoutARequest) {
  FakeWorld world;
  hubModel list = CreateAppOnList(world);
  hubModel open = Press(list, "c").first;
  // The list covers the name, platform and review steps, and the done step is added below. The
  // creating step is absent because esc has no effect while the request runs.
  std::vector<hubModel> steps = {open, Press(Type(open, "shop"), "enter").first,
                                 CreateAppAtReview(list, "shop", 0)};
  hubModel done = steps.back();
  // The answer is handed to a wizard still on the review, which reaches the done step without a
  // request. This keeps the client's call count free of a create call.
  done = done.Update(term::Msg(AppCreatedMsg{.AppID = "a9", .AppName = "shop"})).first;
  ASSERT_EQ(done.createAppModel->step, appStepDone);
  steps.push_back(done);
  // The count is taken after all the steps are built, so any request caused by esc would show as a
  // difference.
  size_t calls = world.client.Calls().size();
  for (const hubModel& at : steps) {
    auto [left, none] = Press(at, "esc");
    EXPECT_EQ(left.currentView, viewAppList) << at.createAppModel->step;
    EXPECT_FALSE(left.createAppModel);
    EXPECT_FALSE(none);
    EXPECT_EQ(left.appsView.apps.size(), 2u);
    EXPECT_EQ(left.appsView.appCursor, 1);
  }
  EXPECT_EQ(world.client.Calls().size(), calls) << "nothing is created or fetched";

  // Every opening starts afresh.
  hubModel again = Press(Press(steps[2], "esc").first, "c").first;
  EXPECT_EQ(again.createAppModel->step, appStepName);
  EXPECT_EQ(again.createAppModel->nameInput.Value(), "");
  EXPECT_EQ(again.createAppModel->platformCursor, 0);
}

TEST(CreateAppWizardTest, RefusedOrFailedRequestsReturnToTheReview) {
  FakeWorld world;
  world.client.apps().fail_create_app = base::Error("App with this name already exists");
  hubModel review = CreateAppAtReview(CreateAppOnList(world), " Shop ", 0);
  auto [creating, send] = Press(review, "y");
  // The failure travels in the Err of the same message that reports success. It puts the wizard
  // back from creating to the review, where the name and platform are still held for another try.
  hubModel refused = CreateAppApply(creating, send);
  ASSERT_EQ(refused.currentView, viewCreateApp);
  ASSERT_EQ(refused.createAppModel->step, appStepConfirm);
  EXPECT_FALSE(refused.createAppModel->creating);
  ASSERT_TRUE(refused.createAppModel->err);
  // The command puts its own words before the service's text, so the screen says which action
  // failed.
  EXPECT_EQ(refused.createAppModel->err->text(),
            "failed to create app: App with this name already exists");
  std::string screen = CreateAppScreen(refused);
  EXPECT_NE(screen.find("Platform: android\n\n  failed to create app: App with this name already "
                        "exists\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Name:     Shop"), std::string::npos);

  // y sends it again; going back clears the error.
  world.client.apps().fail_create_app.reset();
  // The old error goes as soon as the request is sent again, so it is not on the screen while the
  // second try runs.
  auto [retrying, resend] = Press(refused, "y");
  EXPECT_FALSE(retrying.createAppModel->err);
  hubModel done = CreateAppApply(retrying, resend);
  EXPECT_EQ(done.createAppModel->step, appStepDone);
  // The refused try is recorded too, so the two calls are the failure and the retry, both with the
  // same trimmed name and platform.
  EXPECT_EQ(CreateAppCalls(world, "CreateApp name=Shop platform=android"), 2u);
  // refused still holds its error although it was used for the retry above, since Press works on a
  // copy.
  EXPECT_FALSE(Press(refused, "n").first.createAppModel->err);

  // A service error keeps its text on one line, its lines as sentences,
  // without terminal controls.
  hubModel odd = refused
                     .Update(term::Msg(AppCreatedMsg{
                         .Err = base::Error("failed to create app: bad\x1b[2J name\nhint: try")}))
                     .first;
  screen = CreateAppScreen(odd);
  EXPECT_NE(screen.find("failed to create app: bad name. hint: try"), std::string::npos) << screen;
}

TEST(CreateAppWizardTest, TheRequestHasFifteenSeconds) {
  FakeWorld world;
  world.client.apps();
  auto answers = RunCmd(createAppAPICmd(world.client, "shop", "android"));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(world.client.apps().create_app_remaining);
  // The fake notes how much time the request had left when it arrived. A little has passed by
  // then, so the value is at most 15 seconds, and the lower bound allows one second for a slow
  // run.
  EXPECT_LE(*world.client.apps().create_app_remaining, std::chrono::nanoseconds(15s));
  EXPECT_GT(*world.client.apps().create_app_remaining, std::chrono::nanoseconds(14s));

  // A request whose time runs out fails like any other.
  world.client.apps().create_app_waits = true;
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(50));
  // The command is called directly with a context of 50 milliseconds. A deadline derived from a
  // context cannot outlast it, so the shorter one applies and the test does not wait the full 15
  // seconds.
  term::Msg late = createAppAPICmd(world.client, "shop", "android")(ctx);
  cancel();
  const auto* failed = std::any_cast<AppCreatedMsg>(&late);
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->Err);
  EXPECT_EQ(failed->Err->text(), "failed to create app: context deadline exceeded");
  EXPECT_TRUE(failed->AppID.empty());
}

TEST(CreateAppWizardTest, WithoutAClientTheReviewSaysNotAuthenticated) {
  FakeWorld world;
  hubModel list = CreateAppOnList(world);
  hubModel open = Press(list, "c").first;
  // The open wizard is held as a pointer to const, so it cannot be edited in place; one built
  // without a client is put in its stead.
  open.createAppModel = std::make_shared<const createAppModel>(newCreateAppModel(nullptr, 0, 0));
  hubModel review =
      Press(Press(Press(Type(open, "shop"), "enter").first, "enter").first, "y").first;
  // With no client there is nothing to run, so y leaves the wizard on the review and sets the
  // error in the same key press, with no creating step and no answer to wait for.
  ASSERT_EQ(review.createAppModel->step, appStepConfirm);
  ASSERT_TRUE(review.createAppModel->err);
  EXPECT_EQ(review.createAppModel->err->text(), "not authenticated");
  EXPECT_NE(CreateAppScreen(review).find("  not authenticated\n"), std::string::npos);
  EXPECT_EQ(CreateAppCalls(world, "CreateApp"), 0u);
}

TEST(CreateAppWizardTest, TheHubTakesTheAnswersNameOrElseTheTypedOne) {
  FakeWorld world;
  hubModel review = CreateAppAtReview(CreateAppOnList(world), " shop ", 0);
  hubModel creating = Press(review, "y").first;
  struct Case {
    // The name in the answer wins because the service may have changed it, as with Shop (2). An
    // empty one gives way to the typed name, already trimmed from its blanks to shop.
    std::string answer_name;
    std::string selected;
  } cases[] = {{"Shop (2)", "Shop (2)"}, {"", "shop"}};
  for (const Case& c : cases) {
    // Each case starts from the same creating model, so the selection made in the first does not
    // reach the second.
    hubModel done =
        creating.Update(term::Msg(AppCreatedMsg{.AppID = "a-7", .AppName = c.answer_name})).first;
    // The done step shows the name as typed.
    EXPECT_NE(CreateAppScreen(done).find("✓ Created app: shop\n"), std::string::npos);
    // j moves to the second choice, which opens the builds; enter alone would start an upload.
    hubModel opened = Press(Press(done, "j").first, "enter").first;
    EXPECT_EQ(opened.appsView.selectedAppID, "a-7");
    EXPECT_EQ(opened.appsView.selectedAppName, c.selected) << c.answer_name;
    EXPECT_NE(CreateAppScreen(opened).find("TAMSO  " + c.selected), std::string::npos);
  }
}

TEST(CreateAppWizardTest, UploadNowHandsTheNewAppToTheUploadKey) {
  FakeWorld world;
  hubModel creating = Press(CreateAppAtReview(CreateAppOnList(world), "shop", 1), "y").first;
  hubModel done =
      creating.Update(term::Msg(AppCreatedMsg{.AppID = "a-8", .AppName = "shop"})).first;
  size_t lists_before = CreateAppCalls(world, "ListApps");
  // The cursor of the done step starts on the first choice, so enter alone picks the upload. The
  // new app is selected first, exactly as for the other choice, because the upload view works on
  // the selected app.
  auto [upload, cmd] = Press(done, "enter");
  EXPECT_FALSE(upload.createAppModel);
  EXPECT_EQ(upload.appsView.selectedAppID, "a-8");
  EXPECT_EQ(upload.appsView.selectedAppName, "shop");
  EXPECT_EQ(upload.appsView.appBuildCursor, 0);
  EXPECT_TRUE(upload.appsView.appBuilds.empty());
  EXPECT_TRUE(upload.appsView.appsLoading);
  EXPECT_EQ(upload.currentView, viewUploadBuild);
  ASSERT_TRUE(upload.uploadBuildModel);
  // The resulting model is not needed: running the command is what records the reload of the app
  // list, which still lacks the new app.
  CreateAppApply(upload, cmd);
  EXPECT_EQ(CreateAppCalls(world, "ListApps  1 100"), lists_before + 1);
}

TEST(CreateAppWizardTest, WhileOpenTheWizardTakesItsMessagesAndTheHubTheOthers) {
  FakeWorld world;
  hubModel open = Press(Type(Press(CreateAppOnList(world), "c").first, "sh"), "enter").first;
  // The flag is raised by hand so that the list's answer has something to clear.
  open.appsView.appsLoading = true;

  // The answer of the app list's load reaches the list behind the wizard,
  // which keeps the screen and its state.
  api::App late;
  late.id = "a-late";
  hubModel behind = open.Update(term::Msg(AppListMsg{{late}, std::nullopt})).first;
  ASSERT_EQ(behind.appsView.apps.size(), 1u);
  EXPECT_EQ(behind.appsView.apps[0].id, "a-late");
  EXPECT_FALSE(behind.appsView.appsLoading);
  EXPECT_EQ(behind.currentView, viewCreateApp);
  // This compares pointers, so it proves that the wizard was not replaced at all, which is
  // stronger than finding the same values in it.
  ASSERT_EQ(behind.createAppModel, open.createAppModel);
  EXPECT_EQ(behind.createAppModel->step, appStepPlatform);
  EXPECT_EQ(behind.createAppModel->nameInput.Value(), "sh");
  // An answer that would open another screen changes the hub's state only.
  auto [deleted, reload] = open.Update(term::Msg(WorkflowDeletedMsg{}));
  EXPECT_EQ(deleted.currentView, viewCreateApp);
  EXPECT_EQ(deleted.createAppModel, open.createAppModel);
  EXPECT_TRUE(deleted.workflowsView.wfListLoading);
  EXPECT_TRUE(reload);

  // A new size reaches the hub and the wizard; the separator follows it up
  // to 60 columns.
  hubModel sized = open.Update(term::Msg(term::WindowSizeMsg{40, 20})).first;
  EXPECT_EQ(sized.width, 40);
  EXPECT_EQ(sized.createAppModel->width, 40);
  // The width is taken from the first line character to the end of its line and measured in
  // columns. Each such character is three bytes long in UTF-8, so counting bytes would give 120
  // for a line of 40.
  auto separator_of = [](const hubModel& m) {
    std::string screen = CreateAppScreen(m);
    size_t start = screen.find("─");
    size_t end = screen.find('\n', start);
    return term::StringWidth(screen.substr(start, end - start));
  };
  EXPECT_EQ(separator_of(sized), 40);
  EXPECT_EQ(separator_of(open), 60) << "80 while the width is unknown, at most 60";
  EXPECT_EQ(separator_of(open.Update(term::Msg(term::WindowSizeMsg{120, 40})).first), 60);

  // The hub's own spinner does not turn the wizard's; the wizard's turns
  // only while its request runs.
  auto hub_tick = RunCmd(open.spinner.Tick());
  ASSERT_EQ(hub_tick.size(), 1u);
  // A spinner keeps turning by answering each tick with the command for the next one, so an empty
  // command here means that it stands still.
  EXPECT_FALSE(open.Update(hub_tick[0]).second);
  auto wizard_tick = RunCmd(open.createAppModel->spinner.Tick());
  ASSERT_EQ(wizard_tick.size(), 1u);
  EXPECT_FALSE(open.Update(wizard_tick[0]).second) << "idle before the request";
  hubModel creating = Press(CreateAppAtReview(CreateAppOnList(world), "shop", 0), "y").first;
  auto creating_tick = RunCmd(creating.createAppModel->spinner.Tick());
  EXPECT_TRUE(creating.Update(creating_tick[0]).second);

  // Other messages leave the wizard as it is.
  struct Other {};
  hubModel other = open.Update(term::Msg(Other{})).first;
  EXPECT_EQ(other.currentView, viewCreateApp);
  EXPECT_EQ(other.createAppModel, open.createAppModel);
}

TEST(CreateAppWizardTest, BreadcrumbMarksTheStep) {
  FakeWorld world;
  hubModel open = Press(CreateAppOnList(world), "c").first;
  hubModel review = CreateAppAtReview(CreateAppOnList(world), "shop", 0);
  for (const hubModel& m : {open, review}) {
    EXPECT_NE(CreateAppScreen(m).find("Name → Platform → Confirm → Create\n\n"), std::string::npos);
  }
  // The current step is marked, the passed ones are green, the later dim.
  const auto& s = styles();
  std::string green_style = term::Style().Foreground(term::Color(green)).Render("Platform");
  std::string raw = review.View();
  EXPECT_NE(raw.find(s.selectedStyle.Render("Confirm")), std::string::npos);
  EXPECT_NE(raw.find(green_style), std::string::npos);
  EXPECT_NE(raw.find(s.dimStyle.Render("Create")), std::string::npos);
  // The breadcrumb has no entry of its own for the done step, so Create stays the marked one after
  // the app exists.
  hubModel done = Press(review, "y")
                      .first.Update(term::Msg(AppCreatedMsg{.AppID = "a1", .AppName = "x"}))
                      .first;
  EXPECT_NE(done.View().find(s.selectedStyle.Render("Create")), std::string::npos);
  EXPECT_NE(done.View().find(green_style), std::string::npos);
  // The hub draws the dashboard in view 9 while no wizard is open.
  hubModel bare = CreateAppOnList(world);
  // The view is set without a wizard behind it, so the hub must not rely on the view alone when it
  // draws: with no model to show it falls back to the dashboard.
  bare.currentView = viewCreateApp;
  EXPECT_NE(CreateAppScreen(bare).find("QUICK ACTIONS"), std::string::npos);
}

}  // namespace
}  // namespace tamso::tui
