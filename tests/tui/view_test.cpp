/*
 * Draws the hub's screens and their small drawing helpers into strings and checks text, cell
 * widths and colours. Most tests build a model from a FakeWorld, set a few fields by hand and call
 * View() or one render function, with no command run. Text and layout are compared after
 * StripAnsi, while colours are looked for in the raw output. The colour checks need a
 * ColourProfile object alive in the test, because the colour profile is a setting shared by the
 * whole process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/term/style.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StringWidth;
using platform::term::StripAnsi;

// Renders in 24-bit colour for the duration of a test.
class ColourProfile {
 public:
  // The current profile is saved before it is replaced; the initializer runs ahead of the body.
  ColourProfile() : saved_(platform::term::DefaultColorProfile()) {
    platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kTrueColor);
  }
  // Restoring in the destructor also covers a test that an ASSERT ends early, so later tests do
  // not inherit the colours.
  ~ColourProfile() { platform::term::SetDefaultColorProfile(saved_); }

 private:
  platform::term::ColorProfile saved_;
};

// Parameters of the terminal's 24-bit foreground colour sequence: "38;2;" and then red, green and
// blue. They appear in the output only under the true-colour profile.
constexpr char kRed[] = "38;2;239;68;68";
constexpr char kAmber[] = "38;2;245;158;11";
constexpr char kGreen[] = "38;2;34;197;94";
constexpr char kTeal[] = "38;2;20;184;166";

TEST(HubViewTest, ContentWidthFollowsTheTerminal) {
  struct Case {
    int64_t width;
    int inner;
  };
  // The inner width is the terminal's less 4, at most 58: 61 gives 57 and 62 or more gives 58. A
  // width of 0 counts as unknown and gives 58 too. Very small widths are not raised to zero, so 1
  // gives -3.
  for (const Case& c :
       std::vector<Case>{{0, 58}, {62, 58}, {200, 58}, {61, 57}, {40, 36}, {4, 0}, {1, -3}}) {
    EXPECT_EQ(innerW(c.width), c.inner) << c.width;
  }
  // Since the inner width can be zero or negative, the separator has to accept such counts and
  // return nothing.
  EXPECT_EQ(separator(0), "");
  EXPECT_EQ(separator(-3), "");
  EXPECT_EQ(StripAnsi(separator(3)), "───");
}

TEST(HubViewTest, TheHeaderBoxesTheProductAndVersion) {
  std::string header = renderHeader("v1.2.3", 36);
  auto lines = DrawnLines(StripAnsi(header));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("╭─")) << lines[0];
  // The text up to the version takes 15 cells with the left border, so 21 blanks follow; the
  // closing blank and border bring the row to 38, the inner 36 and two borders.
  EXPECT_EQ(lines[1], "│ TAMSO  v1.2.3" + std::string(36 - 15, ' ') + " │");
  EXPECT_EQ(StringWidth(lines[1]), 38);
  EXPECT_TRUE(lines[2].starts_with("╰"));
  EXPECT_EQ(header.back(), '\n');
  // A release number gets its "v" once; a build without one shows its name.
  for (const auto& [version, shown] : std::vector<std::pair<std::string, std::string>>{
           {"1.2.3", "TAMSO  v1.2.3"}, {"dev", "TAMSO  dev"}, {"", "TAMSO  "}}) {
    // The blank after the expected text makes sure that nothing else follows the version.
    EXPECT_NE(StripAnsi(renderHeader(version, 36)).find(shown + " "), std::string::npos) << version;
  }
}

TEST(HubViewTest, StatusIconsAndStyles) {
  // Declared before anything is rendered, as the styles write no 24-bit codes under a lesser
  // profile.
  ColourProfile colour;
  struct Case {
    std::string status;
    std::string icon;
    std::string colour;
  };
  // Case is ignored but blanks are not trimmed: "PASSED" is known, while " passed" gets the
  // neutral dot and grey, like an empty status.
  for (const Case& c : std::vector<Case>{{"passed", "✓", kGreen},
                                         {"PASSED", "✓", kGreen},
                                         {"Completed", "✓", kGreen},
                                         {"success", "✓", kGreen},
                                         {"failed", "✗", kRed},
                                         {"error", "✗", kRed},
                                         {"running", "●", kTeal},
                                         {"active", "●", kTeal},
                                         {"queued", "⏳", kAmber},
                                         {"pending", "⏳", kAmber},
                                         {"cancelled", "⊘", kAmber},
                                         {"timeout", "⊘", kAmber},
                                         {" passed", "·", "38;2;156;163;175"},
                                         {"", "·", "38;2;156;163;175"}}) {
    std::string icon = statusIcon(c.status);
    EXPECT_EQ(StripAnsi(icon), c.icon) << c.status;
    EXPECT_NE(icon.find(c.colour), std::string::npos) << c.status << ": " << icon;
    EXPECT_NE(statusStyle(c.status).Render("x").find(c.colour), std::string::npos) << c.status;
  }
}

TEST(HubViewTest, RelativeTimes) {
  base::Time now = base::Time::FromUnix(1'800'000'000);
  // Takes an age in seconds, so a negative number means a time after now.
  auto ago = [&](int64_t seconds) {
    return relativeTime(now.Add(std::chrono::seconds(-seconds)), now);
  };
  EXPECT_EQ(relativeTime(base::Time{}, now), "");
  EXPECT_EQ(ago(0), "just now");
  EXPECT_EQ(ago(-3600), "just now") << "a time in the future";
  EXPECT_EQ(ago(59), "just now");
  EXPECT_EQ(ago(60), "1m ago");
  EXPECT_EQ(ago(3599), "59m ago");
  EXPECT_EQ(ago(3600), "1h ago");
  // Units are cut off, not rounded: 7259 seconds are "2h ago", and 47 hours are still one day.
  EXPECT_EQ(ago(2 * 3600 + 59), "2h ago");
  EXPECT_EQ(ago(24 * 3600), "1d ago");
  EXPECT_EQ(ago(47 * 3600), "1d ago");
  EXPECT_EQ(ago(49 * 3600), "2d ago");
}

TEST(HubViewTest, WeekOverWeekChangesAndFailureColours) {
  ColourProfile colour;
  // The number is rounded to a whole percent and loses its sign, as the arrow shows the direction:
  // 5.6 gives ↑6% and -3.4 gives ↓3%.
  EXPECT_EQ(StripAnsi(wowDelta(5.6f)), "↑6%");
  EXPECT_NE(wowDelta(5.6f).find(kTeal), std::string::npos);
  EXPECT_EQ(StripAnsi(wowDelta(-3.4f)), "↓3%");
  EXPECT_NE(wowDelta(-3.4f).find(kRed), std::string::npos);
  // A change of zero and an unknown change look the same: no arrow at all.
  EXPECT_EQ(StripAnsi(metricRender("Tests", "3", 0.0f)), "Tests 3");
  EXPECT_EQ(StripAnsi(metricRender("Tests", "3", std::nullopt)), "Tests 3");
  EXPECT_EQ(StripAnsi(metricRender("Tests", "3", 2.0f)), "Tests 3 ↑2%");
  // The colour follows the last argument, not the text: above 20 is red, above 10 up to 20 amber,
  // and 10 or less green. Both "20%" cases print alike but differ in colour.
  EXPECT_NE(metricRenderFail("Fail", "20%", {}, 20.1f).find(kRed), std::string::npos);
  EXPECT_NE(metricRenderFail("Fail", "20%", {}, 20.0f).find(kAmber), std::string::npos);
  EXPECT_NE(metricRenderFail("Fail", "10%", {}, 10.0f).find(kGreen), std::string::npos);
  EXPECT_NE(metricRenderFail("Fail", "11%", {}, 10.5f).find(kAmber), std::string::npos);
}

TEST(HubViewTest, TheStatsLine) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  EXPECT_EQ(StripAnsi(renderStats(m)), "  Loading metrics...");
  api::DashboardMetrics mt;
  mt.total_tests = 12;
  mt.total_tests_wow = 10;
  mt.total_workflows = 3;
  mt.test_runs = 40;
  mt.test_runs_wow = -3.4;
  mt.tests_failing_percent = 12.5;
  m.dashboard.metrics = mt;
  // Workflows have no weekly change set and so show no arrow. The failure rate of 12.5 prints as
  // 12%, the half going to the even number. The average is left out until it is set.
  EXPECT_EQ(StripAnsi(renderStats(m)), "  Tests 12 ↑10%    Workflows 3    Runs 40 ↓3%    Fail 12%");
  mt.avg_test_duration = 61.6;
  m.dashboard.metrics = mt;
  EXPECT_EQ(StripAnsi(renderStats(m)),
            "  Tests 12 ↑10%    Workflows 3    Runs 40 ↓3%    Fail 12%    Avg 62s");
  // The runs, failures, average and changes are all still set in mt, yet none of them may be drawn
  // once the analytics are marked degraded.
  mt.analytics_degraded = true;
  m.dashboard.metrics = mt;
  EXPECT_EQ(StripAnsi(renderStats(m)), "  Tests 12    Workflows 3    analytics unavailable");
}

TEST(HubViewTest, RecentRunRowsCutNamesByCellsAtCharacterBoundaries) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  EXPECT_EQ(StripAnsi(renderRecentRuns(m)), "  No recent runs\n");
  // 32 cells just fit the name column. One more cuts the name to 31 cells and puts the ellipsis in
  // the last.
  std::string exact(32, 'a');
  std::string longer(33, 'b');
  std::string wide = "登录测试登录测试登录测试登录测试登录测试";  // 40 cells
  // Holds a sequence that sets the window title and one that clears the screen; drawn unfiltered,
  // they would act on the user's terminal.
  std::string evil = "name\x1b]0;pwned\x07\x1b[2J";
  m.dashboard.recentRuns = {
      RecentRun{.TestName = exact, .Status = "passed"},
      RecentRun{
          .TestName = longer, .Status = "failed", .Time = world.now.Add(std::chrono::minutes(-5))},
      RecentRun{.TestName = wide, .Status = "running"},
      RecentRun{.TestName = evil, .Status = "queued\x1b[31m"}};
  // Checked before StripAnsi is applied, since stripping here would hide a sequence that the
  // renderer let through.
  std::string raw = renderRecentRuns(m);
  EXPECT_EQ(raw.find("pwned"), std::string::npos) << "controls from the service are stripped";
  EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
  auto rows = DrawnLines(StripAnsi(raw));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "    ✓  " + exact + "  passed        ");
  EXPECT_EQ(rows[1], "    ✗  " + std::string(31, 'b') + "…  failed        5m ago");
  // 31 cells hold 15 wide characters and one blank; the row stays aligned.
  EXPECT_EQ(rows[2], "    ●  登录测试登录测试登录测试登录测…   running       ");
  EXPECT_EQ(StringWidth(rows[2]), StringWidth(rows[0]));
  // The two-cell queued icon keeps the status column in line.
  EXPECT_TRUE(rows[3].starts_with("    ⏳ name")) << rows[3];
  // Compares the cells in front of the status word. Byte offsets would differ, because the icons
  // are of different byte lengths.
  EXPECT_EQ(StringWidth(rows[3].substr(0, rows[3].find("queued"))),
            StringWidth(rows[0].substr(0, rows[0].find("passed"))))
      << rows[3];
  EXPECT_EQ(StringWidth(rows[3]), StringWidth(rows[0]));
  // Short text is filled up with blanks. Cut text keeps its last cell for the ellipsis: in 3 cells
  // "é€" fits before it, but after "a" the two-cell emoji would leave no room, so a blank fills
  // the gap.
  EXPECT_EQ(fitCells("ab", 4), "ab  ");
  EXPECT_EQ(fitCells("é€😀x", 3), "é€…");
  EXPECT_EQ(fitCells("a😀b", 3), "a… ") << "never half of a wide character";

  m.dashboard.focus = focusRecent;
  m.dashboard.recentRunCursor = 1;
  rows = DrawnLines(StripAnsi(renderRecentRuns(m)));
  EXPECT_TRUE(rows[1].starts_with("  ▸ ✗")) << rows[1];
}

TEST(HubViewTest, TheDashboardSections) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  std::string screen = StripAnsi(m.View());
  for (std::string part : {"TAMSO", "  STATS", "  RECENT RUNS", "  QUICK ACTIONS",
                           "  ▸ [1] Browse workflows  Create, run, and manage workflows",
                           // Each row shows the key that jumps to it.
                           "    [9] Open dashboard", "    [0] Create a test",
                           "    [t] Browse tests", "1-9,0,t jump", "enter select", "q quit"}) {
    EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
  }
  EXPECT_EQ(screen.find("login required"), std::string::npos);
  // The last line drawn has to be the key help; its first 13 cells are enough to tell.
  auto lines = DrawnLines(screen);
  EXPECT_EQ(lines.back().substr(0, 13), "  enter selec");

  hubModel out = SignedOut(world);
  out.authErr = base::Error("no key");
  screen = StripAnsi(out.View());
  EXPECT_NE(screen.find("  ⚠ no key  Press ? for setup"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[1] Browse workflows (login required)"), std::string::npos);
  // The description follows the name directly, so Settings has no login mark and stays open to a
  // signed-out user.
  EXPECT_NE(screen.find("[8] Settings  View"), std::string::npos);

  hubModel signed_in_with_old_error = m;
  // An error left from an earlier attempt must not show a warning once the hub is signed in.
  signed_in_with_old_error.authErr = base::Error("no key");
  EXPECT_EQ(StripAnsi(signed_in_with_old_error.View()).find("⚠"), std::string::npos);
}

TEST(HubViewTest, WhileLoadingOnlyTheHeaderAndTheSpinnerShow) {
  FakeWorld world;
  // No message has been handed to this hub yet, so it is still in its loading state.
  hubModel m = newHubModel("v1", false, world.Services());
  auto lines = DrawnLines(StripAnsi(m.View()));
  // Three lines of header box, one empty line and the spinner.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "  ⣾  Loading...");
}

TEST(HubViewTest, TheScreenReflowsToTheTerminalWidth) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.width = 40;
  auto lines = DrawnLines(StripAnsi(m.View()));
  // 40 gives an inner width of 36, plus two borders. At 200 the cap of 58 makes the box 60 wide.
  EXPECT_EQ(StringWidth(lines[0]), 38);
  EXPECT_NE(m.View().find(StripAnsi(separator(36))), std::string::npos);
  m.width = 200;
  EXPECT_EQ(StringWidth(DrawnLines(StripAnsi(m.View()))[0]), 60);
}

TEST(HubViewTest, SectionHeadingsComeAfterOneEmptyLine) {
  FakeWorld world;
  hubModel signed_in = SignedIn(world);
  struct Case {
    // A label for failures, a function that brings the model to the screen, and the starts of the
    // heading lines to look for.
    std::string name;
    std::function<void(hubModel&)> open;
    std::vector<std::string> headings;
  };
  const std::vector<Case> cases = {
      {"dashboard", [](hubModel&) {}, {"  STATS", "  RECENT RUNS", "  QUICK ACTIONS"}},
      {"settings", [](hubModel& m) { m.currentView = viewSettings; }, {"  SETTINGS"}},
      {"help",
       [](hubModel& m) { m.currentView = viewHelp; },
       {"  HEALTH CHECKS", "  KEYBOARD SHORTCUTS"}},
      {"test list", [](hubModel& m) { m.currentView = viewTestList; }, {"  Tests 0"}},
      {"integrations", [](hubModel& m) { m.currentView = viewIntegrations; }, {"  INTEGRATIONS"}},
      {"error dashboard",
       [](hubModel& m) { m.err = base::Error("broken"); },
       {"  STATUS", "  NEXT STEPS"}},
      {"workflow list", [](hubModel& m) { m.currentView = viewWorkflowList; }, {"  Workflows  0"}},
      {"device list", [](hubModel& m) { m.currentView = viewDeviceList; }, {"  Sessions"}},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so an error or view set by one does not reach the next.
    hubModel m = signed_in;
    c.open(m);
    auto lines = DrawnLines(StripAnsi(m.View()));
    for (const std::string& heading : c.headings) {
      auto at = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.starts_with(heading); });
      ASSERT_NE(at, lines.end()) << c.name << ": " << heading;
      // Has to be an ASSERT: the two checks below step back two lines, which would run before the
      // first line otherwise.
      ASSERT_GE(at - lines.begin(), 2) << c.name << ": " << heading;
      EXPECT_EQ(*(at - 1), "") << c.name << ": an empty line, then " << heading;
      EXPECT_NE(*(at - 2), "") << c.name << ": only one empty line above " << heading;
    }
  }
}

TEST(HubLookTest, ReportCommandNameAndTables) {
  // The name is what follows the last slash or backslash, with its case and extension kept and
  // trailing blanks removed. A name without the product's falls back to "tamso", as does an empty
  // path.
  EXPECT_EQ(reportCommandNameFor("C:\\tools\\Tamso.exe"), "Tamso.exe");
  EXPECT_EQ(reportCommandNameFor("/usr/local/bin/tamso"), "tamso");
  EXPECT_EQ(reportCommandNameFor("/opt/tamso-beta "), "tamso-beta");
  EXPECT_EQ(reportCommandNameFor("/usr/bin/other"), "tamso");
  EXPECT_EQ(reportCommandNameFor(""), "tamso");
  EXPECT_EQ(validBuildExts().size(), 4u);
  EXPECT_TRUE(validBuildExts().contains(".ipa"));
  // The set holds lower-case extensions, so a caller has to lower the case of a file's extension
  // before looking it up.
  EXPECT_FALSE(validBuildExts().contains(".IPA"));
  EXPECT_EQ(reservedTUIResourceNames().size(), 18u);
  EXPECT_TRUE(reservedTUIResourceNames().contains("share"));
}

}  // namespace
}  // namespace tamso::tui
