/*
 * Drives the hub's app and device session screens without a terminal: a key or message goes into
 * the model, and the next model and its command come out. The tests run such a command by hand and
 * feed its messages back, so loading states can be checked before the answer arrives. Answers come
 * from the fakes in FakeWorld, which also record the calls made; they have to be set up before the
 * command that reads them is run. Models are passed by value, so one state can be the start of
 * several branches. Rendered text is compared with its escape sequences stripped.
 */
#include "tui/device_app_screens.h"

#include <gtest/gtest.h>

#include "api/devices.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StripAnsi;

// Leaves latest_version at its default; the start overlay test fills it in where a row describes
// it.
api::App MakeApp(std::string id, std::string name, std::string platform, int64_t versions) {
  api::App app;
  app.id = std::move(id);
  app.name = std::move(name);
  app.platform = std::move(platform);
  app.versions_count = versions;
  return app;
}

// The upload time is passed as plain text, which lets a test give one that cannot be parsed.
api::BuildVersion MakeBuild(std::string id, std::string version, std::string uploaded,
                            bool current = false) {
  api::BuildVersion b;
  b.id = std::move(id);
  b.version = std::move(version);
  b.uploaded_at = std::move(uploaded);
  b.is_current = current;
  return b;
}

// Feeds every message of the command back into the model, following the
// commands they start (used only where no poll timer is started).
hubModel ApplyDeviceAppCmd(hubModel m, const Cmd& cmd, int depth = 0) {
  // Depths 0 to 3 are followed, so a chain of at most four commands runs. Anything deeper is
  // dropped without a failure, which keeps commands that start each other from recursing without
  // end.
  if (!cmd || depth > 3) return m;
  for (const term::Msg& msg : RunCmd(cmd)) {
    if (std::any_cast<term::SpinnerTickMsg>(&msg)) continue;
    auto [next, follow] = m.Update(msg);
    // The follow-up command is worked off before the next message of the same batch, so later
    // messages meet a model that has already settled.
    m = ApplyDeviceAppCmd(std::move(next), follow, depth + 1);
  }
  return m;
}

// Three apps with the cursor on the first: two for ios, one for android, and one without versions.
// They come in through the real fetch command, so its call is recorded too, ahead of those a test
// makes.
hubModel OnAppList(FakeWorld& world) {
  world.client.apps().apps = {MakeApp("a1", "Shop", "ios", 3), MakeApp("a2", "Maps", "android", 1),
                              MakeApp("a3", "Chat", "ios", 0)};
  hubModel m = SignedIn(world);
  m.currentView = viewAppList;
  // Set by hand because the screen is entered without its key; the arriving list has to clear it,
  // or the loading text would be shown instead of the rows.
  m.appsView.appsLoading = true;
  return ApplyDeviceAppCmd(m, fetchAppsCmd(m.client));
}

TEST(AppListScreenTest, ListsAppsWithPlatformAndVersions) {
  FakeWorld world;
  hubModel m = OnAppList(world);
  std::string screen = StripAnsi(m.View());
  EXPECT_NE(screen.find("TAMSO  Manage apps"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Apps 3"), std::string::npos) << screen;
  // The cursor mark takes the place of two spaces of indent, so names stay aligned with the
  // unmarked rows. The word "versions" is used for a count of one as well.
  EXPECT_NE(screen.find("  ▸ Shop [ios]  3 versions"), std::string::npos) << screen;
  EXPECT_NE(screen.find("    Maps [android]  1 versions"), std::string::npos) << screen;
  EXPECT_NE(screen.find("enter view builds  c create  d delete  / filter  R refresh  esc back"),
            std::string::npos)
      << screen;

  hubModel loading = m;
  loading.appsView.appsLoading = true;
  EXPECT_NE(StripAnsi(loading.View()).find(" Loading apps..."), std::string::npos);
}

TEST(AppListScreenTest, SearchNarrowsByNameOrPlatform) {
  FakeWorld world;
  hubModel m = OnAppList(world);
  // From here on letters go to the search field, so keys that are commands elsewhere on this
  // screen become text.
  m = Press(m, "/").first;
  EXPECT_TRUE(m.appsView.reportFilterMode);
  // q is typed, not a quit.
  auto [typed_q, quit] = Press(m, "q");
  EXPECT_FALSE(IsQuit(quit));
  EXPECT_EQ(typed_q.appsView.reportFilterInput.Value(), "q");

  // Typing starts again from m, whose field is still empty, not from the model that received q.
  // "IOS" matches the platform of Shop and Chat whatever the case; Maps is android and drops out.
  hubModel ios = Type(m, "IOS");
  std::vector<api::App> rows = filteredApps(ios);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a1");
  EXPECT_EQ(rows[1].id, "a3");
  // With a search the heading shows matches and total, here 2 of 3; without one it shows the total
  // alone.
  EXPECT_NE(StripAnsi(ios.View()).find("  Apps 2/3"), std::string::npos);

  // enter keeps the search; esc in search mode clears it.
  hubModel kept = Press(ios, "enter").first;
  EXPECT_FALSE(kept.appsView.reportFilterMode);
  EXPECT_EQ(filteredApps(kept).size(), 2u);
  // This starts from ios and not from kept: esc means clearing only while the search field is
  // open.
  hubModel cleared = Press(ios, "esc").first;
  EXPECT_EQ(filteredApps(cleared).size(), 3u);

  hubModel none = Type(m, "zzz");
  std::string screen = StripAnsi(none.View());
  EXPECT_NE(screen.find("  Apps 0/3"), std::string::npos) << screen;
  EXPECT_NE(screen.find("No apps found"), std::string::npos) << screen;
}

TEST(AppListScreenTest, CursorStopsAtEndsAndEnterOpensBuilds) {
  FakeWorld world;
  // Keyed by app id, so only opening Maps finds these two builds.
  world.client.apps().builds["a2"] = {MakeBuild("b1", "1.0.0", "2027-01-15T07:00:00Z", true),
                                      MakeBuild("b2", "0.9.0", "not a time")};
  hubModel m = OnAppList(world);
  EXPECT_EQ(Press(m, "k").first.appsView.appCursor, 0);
  // Three steps down from row 0 go to 1, then 2, and then stay at 2, since the list has three
  // rows. One step up leaves the cursor on row 1, which is Maps.
  m = Press(Press(Press(m, "j").first, "down").first, "j").first;
  EXPECT_EQ(m.appsView.appCursor, 2);
  m = Press(m, "up").first;
  // The view changes at once with loading set, and the builds follow with the command. Both states
  // are checked, one before and one after it is applied.
  auto [detail, cmd] = Press(m, "enter");
  EXPECT_EQ(detail.currentView, viewAppDetail);
  EXPECT_EQ(detail.appsView.selectedAppID, "a2");
  EXPECT_TRUE(detail.appsView.appsLoading);
  detail = ApplyDeviceAppCmd(detail, cmd);
  EXPECT_FALSE(detail.appsView.appsLoading);
  std::string screen = StripAnsi(detail.View());
  EXPECT_NE(screen.find("TAMSO  Maps"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Build Versions 2"), std::string::npos) << screen;
  // The age after the version is left out of the comparison; only the two spaces before it are
  // required.
  EXPECT_NE(screen.find("  ▸ 1.0.0 (current)  "), std::string::npos) << screen;
  // An unreadable time shows no age.
  EXPECT_NE(screen.find("    0.9.0  \n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("u upload  d delete  R refresh  esc back  q quit"), std::string::npos);
  EXPECT_EQ(Press(detail, "esc").first.currentView, viewAppList);
}

TEST(AppListScreenTest, LateBuildsOfAnotherAppAreDropped) {
  FakeWorld world;
  hubModel m = OnAppList(world);
  m.currentView = viewAppDetail;
  m.appsView.selectedAppID = "a1";
  m.appsView.appsLoading = true;
  // The answer names its app: a2 here, while a1 is selected. It must not end the loading either,
  // because the answer for a1 is still awaited.
  m = m.Update(term::Msg(AppBuildVersionsMsg{"a2", {MakeBuild("x", "9", "")}, std::nullopt})).first;
  EXPECT_TRUE(m.appsView.appBuilds.empty());
  EXPECT_TRUE(m.appsView.appsLoading);
}

TEST(AppListScreenTest, DeleteTakesTheAppOfTheQuestion) {
  FakeWorld world;
  hubModel m = OnAppList(world);
  // The cursor is now on index 1, Maps, and the question is asked about that row.
  m = Press(m, "j").first;
  m = Press(m, "d").first;
  EXPECT_TRUE(m.appsView.confirmDelete);
  EXPECT_NE(StripAnsi(m.View()).find("Delete this app? (y/n)"), std::string::npos);
  // The list changes under the open question: the delete still names Maps.
  m = m.Update(term::Msg(AppListMsg{{MakeApp("a9", "New", "ios", 0), world.client.apps().apps[0],
                                     world.client.apps().apps[1]},
                                    std::nullopt}))
          .first;
  auto [deleting, cmd] = Press(m, "y");
  // Loading is set and the question closed before the call has been made; the call itself happens
  // only when the command is run.
  EXPECT_TRUE(deleting.appsView.appsLoading);
  EXPECT_FALSE(deleting.appsView.confirmDelete);
  auto msgs = RunCmd(cmd);
  ASSERT_NE(Find<AppDeletedMsg>(msgs), nullptr);
  EXPECT_EQ(world.client.Calls().back(), "DeleteApp a2");
  // A successful delete loads the list again.
  auto [after, reload] = deleting.Update(msgs[0]);
  EXPECT_TRUE(after.appsView.appsLoading);
  ASSERT_TRUE(static_cast<bool>(reload));
  RunCmd(reload);
  // Calls are recorded in order, so the last entry is the one the reload made.
  EXPECT_EQ(world.client.Calls().back(), "ListApps  1 100");

  // Any other key cancels.
  hubModel asked = Press(OnAppList(world), "d").first;
  // Checked in two halves: the question closes, and no command comes back, so nothing is deleted.
  hubModel cancelled = Press(asked, "n").first;
  EXPECT_FALSE(cancelled.appsView.confirmDelete);
  EXPECT_FALSE(static_cast<bool>(Press(asked, "n").second));
}

TEST(AppListScreenTest, DeleteBuildAndItsFailure) {
  FakeWorld world;
  // The second id contains a slash, which has to reach the client unchanged; any escaping belongs
  // further down.
  world.client.apps().builds["a1"] = {MakeBuild("b1", "1.0.0", ""), MakeBuild("b/2", "1.1.0", "")};
  hubModel m = OnAppList(world);
  auto [detail, cmd] = Press(m, "enter");
  detail = ApplyDeviceAppCmd(detail, cmd);
  detail = Press(Press(detail, "j").first, "d").first;
  EXPECT_NE(StripAnsi(detail.View()).find("Delete this build? (y/n)"), std::string::npos);
  // The capital letter is accepted as a yes too.
  auto [deleting, del] = Press(detail, "Y");
  // Follows the chain from the delete to its message, and from there to the reload. That is why
  // the delete is searched for among the calls, while the last call is the list of builds.
  hubModel after = ApplyDeviceAppCmd(deleting, del);
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "DeleteBuildVersion b/2"), calls.end());
  EXPECT_EQ(calls.back(), "ListBuildVersions a1");

  world.client.apps().fail_app_delete = base::Error("boom");
  auto [again, del2] = Press(Press(after, "d").first, "y");
  // A failed delete ends the loading and closes the question, so the screen stays usable, and the
  // builds are still listed.
  hubModel failed = ApplyDeviceAppCmd(again, del2);
  EXPECT_FALSE(failed.appsView.appsLoading);
  EXPECT_FALSE(failed.appsView.confirmDelete);
  EXPECT_EQ(failed.appsView.appBuilds.size(), 2u);
}

TEST(AppListScreenTest, WindowFollowsHeightWithMoreMarkers) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.currentView = viewAppList;
  for (int i = 0; i < 20; ++i) {
    m.appsView.apps.push_back(MakeApp("id" + std::to_string(i), "app" + std::to_string(i), "", 0));
  }
  // The other parts of the screen take 12 of the 17 lines. With the cursor at 0 the rows are app0
  // to app4, and only the marker for more below is shown.
  m.height = 17;  // 5 rows
  std::string top = StripAnsi(m.View());
  // The space after the name makes the match cover the whole number, so that a shorter name is not
  // found at the start of a longer one.
  EXPECT_NE(top.find("app4 "), std::string::npos);
  EXPECT_EQ(top.find("app5 "), std::string::npos);
  EXPECT_EQ(top.find("↑ more"), std::string::npos);
  EXPECT_NE(top.find("  ↓ more"), std::string::npos);
  // Only the cursor is changed, with no key pressed, so the window must be worked out from cursor
  // and height while drawing. At 19 it holds app15 to app19.
  m.appsView.appCursor = 19;
  std::string bottom = StripAnsi(m.View());
  EXPECT_NE(bottom.find("  ↑ more"), std::string::npos);
  EXPECT_EQ(bottom.find("↓ more"), std::string::npos);
  EXPECT_NE(bottom.find("app15 "), std::string::npos);
  EXPECT_EQ(bottom.find("app14 "), std::string::npos);
}

// --- Device sessions ---

api::ActiveDeviceSessionItem MakeSession(std::string id, std::string status,
                                         std::optional<std::string> run = std::nullopt) {
  api::ActiveDeviceSessionItem s;
  s.id = std::move(id);
  s.platform = "ios";
  s.status = std::move(status);
  s.workflow_run_id = std::move(run);
  return s;
}

// Signed in on the device list with these sessions; the devices family faked.
hubModel OnDeviceList(FakeWorld& world, std::vector<api::ActiveDeviceSessionItem> sessions) {
  world.client.devices();
  hubModel m = SignedIn(world);
  m.currentView = viewDeviceList;
  m.devicesView.deviceListPollSeq = 1;
  // The sessions arrive as the message a load would send. The command returned with the model is
  // dropped here, so no timer is started.
  m = m.Update(term::Msg(DeviceSessionListMsg{std::move(sessions), "org-1", std::nullopt})).first;
  return m;
}

TEST(DeviceScreensTest, ListShowsRowsAndEmptyState) {
  FakeWorld world;
  auto started = MakeSession("abcdefghijk", "running", "run-1");
  // Reckoned from the fake clock, so the uptime is exactly one hour however long the test takes.
  started.started_at = world.now.Add(-std::chrono::hours(1));
  hubModel m = OnDeviceList(world, {started, MakeSession("s2", "Starting")});
  std::string screen = StripAnsi(m.View());
  EXPECT_NE(screen.find("TAMSO  Device sessions"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Sessions 2"), std::string::npos) << screen;
  // The id of 11 characters is cut to its first 8, while the shorter s2 is shown whole. The status
  // is printed as received, capital letter included.
  EXPECT_NE(screen.find("  ▸ abcdefgh [ios] running  1h 0m"), std::string::npos) << screen;
  // The line break straight after the status shows that a session without a start time gets no
  // age.
  EXPECT_NE(screen.find("    s2 [ios] Starting\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("enter details  n new device  d stop  R refresh  esc back  q quit"),
            std::string::npos);

  hubModel empty = OnDeviceList(world, {});
  std::string none = StripAnsi(empty.View());
  EXPECT_NE(none.find("No active device sessions"), std::string::npos);
  EXPECT_NE(none.find("Press 'n' to start a new device"), std::string::npos);
}

TEST(DeviceScreensTest, UptimeFormats) {
  // Fractions of a second are cut, not rounded: 59,900 ms gives 59s. From one hour on the seconds
  // are left out: 7,380,000 ms is 7,380 s, or 2h 3m. Negative spans become 0s, even one of nearly
  // an hour.
  struct Case {
    int64_t ms;
    const char* want;
  } cases[] = {{59'900, "59s"},   {3'599'000, "59m 59s"}, {3'600'000, "1h 0m"},
               {-3'000, "0s"},    {-3'578'000, "0s"},     {0, "0s"},
               {61'000, "1m 1s"}, {7'380'000, "2h 3m"}};
  for (const Case& c : cases) {
    EXPECT_EQ(formatDeviceUptime(std::chrono::milliseconds(c.ms)), c.want) << c.ms;
  }
}

// A start the service gives ahead of this computer's clock is a session that
// has just started: the list and the detail show 0s, never a negative age.
TEST(DeviceScreensTest, AStartAheadOfTheLocalClockIsNoNegativeAge) {
  FakeWorld world;
  auto ahead = MakeSession("abcdefghijk", "running", "run-1");
  ahead.started_at = world.now.Add(std::chrono::hours(1));
  hubModel m = OnDeviceList(world, {ahead});
  std::string list = StripAnsi(m.View());
  EXPECT_NE(list.find("  ▸ abcdefgh [ios] running  0s\n"), std::string::npos) << list;
  std::string detail = StripAnsi(Press(m, "enter").first.View());
  EXPECT_NE(detail.find("  Uptime        0s\n"), std::string::npos) << detail;

  // The zero time is no start time: no uptime is shown.
  auto unknown = MakeSession("abcdefghijk", "running", "run-1");
  unknown.started_at = base::Time{};
  hubModel none = OnDeviceList(world, {unknown});
  EXPECT_NE(StripAnsi(none.View()).find("  ▸ abcdefgh [ios] running\n"), std::string::npos)
      << StripAnsi(none.View());
  // The detail leaves out the whole line, label included, rather than showing it empty.
  EXPECT_EQ(StripAnsi(Press(none, "enter").first.View()).find("Uptime"), std::string::npos)
      << StripAnsi(Press(none, "enter").first.View());
}

TEST(DeviceScreensTest, DetailShowsFieldsAndOpensPages) {
  FakeWorld world;
  // The space in the id shows the two kinds of escaping: %20 in the path of the viewer address and
  // + in the query of the report address.
  auto s = MakeSession("sess one", "running", "run-1");
  s.device_model = "iPhone 15";
  s.os_version = "17.0";
  s.user_email = "dev@example.com";
  s.screen_width = 390;
  s.screen_height = 844;
  hubModel m = OnDeviceList(world, {s});
  auto [detail, cmd] = Press(m, "enter");
  EXPECT_EQ(detail.currentView, viewDeviceDetail);
  // Not transitional: nothing is polled.
  EXPECT_FALSE(static_cast<bool>(cmd));
  std::string screen = StripAnsi(detail.View());
  EXPECT_NE(screen.find("  Session ID    sess one"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Device        iPhone 15"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Screen        390x844"), std::string::npos) << screen;
  EXPECT_NE(screen.find("viewer: https://app.invalid/sessions/sess%20one"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("report: https://app.invalid/tests/report?sessionId=sess+one"),
            std::string::npos)
      << screen;
  Press(detail, "o");
  Press(detail, "r");
  // The keys o and r each hand one address to the opener, which the fake records instead of
  // starting a browser.
  ASSERT_EQ(world.opened->size(), 2u);
  EXPECT_EQ((*world.opened)[0], "https://app.invalid/sessions/sess%20one");

  hubModel gone = detail;
  // The detail looks its session up by id at each drawing, so a session that has left the list
  // gives a message instead of stale fields.
  gone.devicesView.selectedDeviceID = "other";
  EXPECT_NE(StripAnsi(gone.View()).find("Session not found"), std::string::npos);
  hubModel back = Press(detail, "esc").first;
  EXPECT_EQ(back.currentView, viewDeviceList);
  // Leaving raises the sequence number, which makes a tick still on its way void, so polling does
  // not go on behind the list.
  EXPECT_GT(back.devicesView.deviceDetailPollSeq, detail.devicesView.deviceDetailPollSeq);
}

TEST(DeviceScreensTest, StartingSessionIsPolledUntilRunning) {
  FakeWorld world;
  hubModel m = OnDeviceList(world, {MakeSession("s1", "starting", "run-1")});
  // A starting session is transitional, so opening it begins a load at once, unlike the running
  // session in the test above.
  auto [detail, cmd] = Press(m, "enter");
  EXPECT_TRUE(detail.devicesView.devicesLoading);
  EXPECT_TRUE(static_cast<bool>(cmd));
  int64_t seq = detail.devicesView.deviceDetailPollSeq;
  // Cleared by hand as if the load had finished, so that the tick is seen to set it again.
  detail.devicesView.devicesLoading = false;
  auto [polled, next] = detail.Update(term::Msg(DeviceDetailPollTickMsg{seq}));
  EXPECT_TRUE(polled.devicesView.devicesLoading);
  EXPECT_TRUE(static_cast<bool>(next));
  // A void tick does nothing.
  EXPECT_FALSE(
      static_cast<bool>(detail.Update(term::Msg(DeviceDetailPollTickMsg{seq - 1})).second));
  // The status ends the polling: once the list says running, a further tick starts no load.
  hubModel running =
      polled.Update(term::Msg(DeviceSessionListMsg{{MakeSession("s1", "running")}, "org-1", {}}))
          .first;
  EXPECT_FALSE(static_cast<bool>(running.Update(term::Msg(DeviceDetailPollTickMsg{seq})).second));
}

TEST(DeviceScreensTest, StopAsksThenCancelsTheRun) {
  FakeWorld world;
  // Only the first session has a workflow run id; the second is there to show that d opens no
  // question without one.
  hubModel m =
      OnDeviceList(world, {MakeSession("s1", "running", "run 1"), MakeSession("s2", "running")});
  // No workflow run id: nothing to stop.
  EXPECT_FALSE(Press(Press(m, "j").first, "d").first.devicesView.deviceConfirmStop);
  hubModel asked = Press(m, "d").first;
  EXPECT_NE(StripAnsi(asked.View()).find("Stop this device session? (y/n)"), std::string::npos);
  EXPECT_FALSE(Press(asked, "n").first.devicesView.deviceConfirmStop);
  auto [stopping, cmd] = Press(asked, "y");
  EXPECT_TRUE(stopping.devicesView.devicesLoading);
  auto msgs = RunCmd(cmd);
  // The call carries the run id, "run 1", and not the session id s1: a device is stopped by
  // cancelling the run that holds it.
  EXPECT_EQ(world.client.Calls().back(), "CancelDevice run 1");
  auto [after, reload] = stopping.Update(msgs.at(0));
  EXPECT_TRUE(static_cast<bool>(reload));

  // Accepted without confirmed clean-up: said on the list.
  world.client.devices().fail_stop = base::Error::Of(api::DeviceSessionStopPendingError{});
  auto [pending_stop, cmd2] = Press(asked, "y");
  hubModel pending = ApplyDeviceAppCmd(pending_stop, cmd2);
  std::string screen = StripAnsi(pending.View());
  EXPECT_NE(screen.find("session cleanup is not yet confirmed"), std::string::npos) << screen;

  // A refused stop shows nothing.
  world.client.devices().fail_stop = base::Error("refused");
  auto [refused_stop, cmd3] = Press(asked, "y");
  hubModel refused = ApplyDeviceAppCmd(refused_stop, cmd3);
  EXPECT_EQ(StripAnsi(refused.View()).find("refused"), std::string::npos);
  // Although nothing is said about the refusal, the loading state has to end.
  EXPECT_FALSE(refused.devicesView.devicesLoading);
}

// Walks the overlay through its steps, counted from 0: platform, app, device and launch variables.
// A start that fails comes before one that succeeds, to show that the choices survive for a retry.
TEST(DeviceScreensTest, StartOverlaySendsChosenAppAndLaunchVars) {
  FakeWorld world;
  // Of the three apps only Shop can be offered for ios: Empty has no versions and Droid is for
  // android.
  api::App with_build = MakeApp("app-1", "Shop", "ios", 2);
  // The spaces around the version must be trimmed, as the row below expects "latest 1.2.0" with
  // single spaces.
  with_build.latest_version = " 1.2.0 ";
  world.client.apps().apps = {with_build, MakeApp("app-2", "Empty", "ios", 0),
                              MakeApp("app-3", "Droid", "android", 1)};
  // The app's latest build and where it downloads from.
  world.client.apps().builds["app-1"] = {api::BuildVersion{.id = "bv-2", .version = "1.2.0"}};
  // The address comes in two stages: the app's build list gives the id bv-2, and the detail under
  // that id gives the address and the package for the request.
  world.client.apps().build_details["bv-2"] =
      api::BuildVersionDetail{.id = "bv-2",
                              .app_id = "app-1",
                              .download_url = "https://storage.invalid/shop-1.2.0.zip",
                              .package_name = "com.example.shop"};
  FakeDevices& devices = world.client.devices();
  hubModel m = OnDeviceList(world, {});
  m.library.launchVarItems = {LaunchVarItem{"lv-1", "API_HOST"}, LaunchVarItem{"lv-2", "MODE"}};
  m = Press(m, "n").first;
  EXPECT_TRUE(m.devicesView.deviceStartPicking);
  EXPECT_NE(StripAnsi(m.View()).find("Select platform:"), std::string::npos);
  auto [apps_step, fetch] = Press(m, "1");
  EXPECT_EQ(apps_step.devicesView.deviceStartPlatform, "ios");
  apps_step = ApplyDeviceAppCmd(apps_step, fetch);
  // The bare device row is not an app and is not counted here; it is added when the step is drawn.
  ASSERT_EQ(apps_step.devicesView.deviceStartApps.size(), 1u);
  std::string screen = StripAnsi(apps_step.View());
  EXPECT_NE(screen.find("▸ No app     Start a bare streaming device"), std::string::npos) << screen;
  // An app's row describes its builds as the create-test wizard does.
  EXPECT_NE(screen.find("  Shop     latest 1.2.0 • 2 builds\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("versions"), std::string::npos) << screen;
  // Row 0 is "No app", so one step down lands on Shop.
  hubModel chosen = Press(Press(apps_step, "j").first, "enter").first;
  EXPECT_EQ(chosen.devicesView.deviceStartStep, 2);
  EXPECT_NE(StripAnsi(chosen.View()).find("Auto"), std::string::npos);
  // Enter on Auto leaves the model and the system version open, which is why both are empty in the
  // recorded request.
  hubModel vars = Press(chosen, "enter").first;
  EXPECT_EQ(vars.devicesView.deviceStartStep, 3);
  // The step down moves to MODE and space marks it, so the request holds lv-2 and not lv-1.
  vars = Press(Press(vars, "j").first, "space").first;
  EXPECT_NE(StripAnsi(vars.View()).find("1 selected"), std::string::npos);
  auto [starting, start] = Press(vars, "enter");
  EXPECT_TRUE(starting.devicesView.deviceStarting);
  // Keys but q are ignored while starting.
  EXPECT_TRUE(Press(starting, "esc").first.devicesView.deviceStartPicking);

  // A reply without a usable run id counts as a failed start even though the call went through. It
  // is set before the command runs, because the fake's answer is read then.
  devices.start_response.workflow_run_id = base::UUID{};
  auto failed_msgs = RunCmd(start);
  // The request carries the address and package of the app's latest build.
  EXPECT_EQ(world.client.Calls().back(),
            "StartDevice platform=ios model= os= vars=lv-2 "
            "app_url=https://storage.invalid/shop-1.2.0.zip package=com.example.shop "
            "simulation=true");
  hubModel failed = starting.Update(failed_msgs.at(0)).first;
  EXPECT_NE(StripAnsi(failed.View()).find("failed to start device: no workflow run ID returned"),
            std::string::npos);
  // The overlay stays on its last step, so the start can be tried again without choosing
  // everything anew.
  EXPECT_EQ(failed.devicesView.deviceStartStep, 3);

  auto id = base::UUID::Parse("123e4567-e89b-12d3-a456-426614174000");
  ASSERT_TRUE(id.has_value());
  devices.start_response.workflow_run_id = *id;
  // The key s starts from this step just as enter does.
  auto [retry, start2] = Press(failed, "s");
  auto [done, reload] = retry.Update(RunCmd(start2).at(0));
  // Success closes the overlay and loads the list, where the new session is to appear.
  EXPECT_FALSE(done.devicesView.deviceStartPicking);
  EXPECT_TRUE(done.devicesView.devicesLoading);
  EXPECT_TRUE(static_cast<bool>(reload));
}

TEST(DeviceScreensTest, StartOverlayStepsBackAndCloses) {
  FakeWorld world;
  hubModel m = Press(OnDeviceList(world, {}), "n").first;
  // The fetch for android is never run here; its late answer is played by hand further down.
  auto [android, fetch] = Press(m, "2");
  EXPECT_EQ(android.devicesView.deviceStartPlatform, "android");
  hubModel back = Press(android, "backspace").first;
  EXPECT_EQ(back.devicesView.deviceStartStep, 0);
  hubModel closed = Press(back, "esc").first;
  EXPECT_FALSE(closed.devicesView.deviceStartPicking);
  EXPECT_EQ(closed.currentView, viewDeviceList);
  // An app list for a platform the user left is dropped.
  hubModel ios = Press(back, "1").first;
  hubModel late =
      ios.Update(term::Msg(DeviceStartAppListMsg{"android", {MakeApp("x", "X", "android", 1)}, {}}))
          .first;
  // Still loading: the dropped list must not end the wait for the ios one.
  EXPECT_TRUE(late.devicesView.deviceStartLoading);
}

}  // namespace
}  // namespace tamso::tui
