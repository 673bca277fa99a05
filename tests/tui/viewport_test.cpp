// Screens fitted to the terminal's height: the banner and the key help stay,
// the body scrolls to keep the selected row in view.
#include "tui/viewport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hub_fakes.h"
#include "platform/term/width.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StripAnsi;

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\n";
  return out;
}

// A screen of a three-line banner, `body` rows (row `cursor` selected, -1 for
// none), a rule and a key-help line.
std::string Screen(int body, int cursor) {
  std::vector<std::string> lines = {"╭────╮", "│ T  │", "╰────╯"};
  for (int i = 0; i < body; ++i)
    lines.push_back((i == cursor ? "  ▸ row " : "    row ") + std::to_string(i));
  lines.push_back("  ────");
  lines.push_back("  q quit");
  return Join(lines);
}

TEST(FitScreenHeightTest, KeepsBannerKeyHelpAndSelectedRow) {
  struct Case {
    const char* name;
    int body, cursor, height;
    std::vector<std::string> want;  // the lines between banner and rule
  };
  const std::vector<Case> cases = {
      {"fits", 4, 1, 9, {"    row 0", "  ▸ row 1", "    row 2", "    row 3"}},
      {"cursor near the top",
       10,
       1,
       10,
       {"    row 0", "  ▸ row 1", "    row 2", "    row 3", "  ↓ more"}},
      {"cursor in the middle",
       10,
       5,
       10,
       {"  ↑ more", "    row 4", "  ▸ row 5", "    row 6", "  ↓ more"}},
      {"cursor at the end",
       10,
       9,
       10,
       {"  ↑ more", "    row 6", "    row 7", "    row 8", "  ▸ row 9"}},
      {"no cursor shows the top",
       10,
       -1,
       10,
       {"    row 0", "    row 1", "    row 2", "    row 3", "  ↓ more"}},
      {"two rows of body", 10, 6, 7, {"  ▸ row 6", "    row 7"}},
  };
  for (const Case& c : cases) {
    std::string fitted = fitScreenHeight(Screen(c.body, c.cursor), c.height);
    auto lines = DrawnLines(StripAnsi(fitted));
    ASSERT_LE(lines.size(), static_cast<size_t>(c.height)) << c.name;
    ASSERT_GE(lines.size(), 5u) << c.name;
    EXPECT_EQ(lines[0], "╭────╮") << c.name;
    EXPECT_EQ(lines[2], "╰────╯") << c.name;
    EXPECT_EQ(lines[lines.size() - 2], "  ────") << c.name;
    EXPECT_EQ(lines.back(), "  q quit") << c.name;
    std::vector<std::string> body(lines.begin() + 3, lines.end() - 2);
    EXPECT_EQ(body, c.want) << c.name;
  }
}

TEST(FitScreenHeightTest, UnknownSizesAndTinyWindows) {
  std::string screen = Screen(30, 12);
  EXPECT_EQ(fitScreenHeight(screen, 0), screen) << "no size yet";
  EXPECT_EQ(fitScreenHeight(screen, -1), screen);
  EXPECT_EQ(fitScreenHeight(screen, 100), screen);
  // Too short for the banner: the key help and the selected row come first.
  auto lines = DrawnLines(StripAnsi(fitScreenHeight(screen, 4)));
  EXPECT_EQ(lines, (std::vector<std::string>{"  ▸ row 12", "    row 13", "  ────", "  q quit"}));
  lines = DrawnLines(StripAnsi(fitScreenHeight(screen, 1)));
  EXPECT_EQ(lines, std::vector<std::string>{"  q quit"});
  // Empty lines go first, the lowest first, before any row is left out.
  std::string spaced = "╭─╮\n│T│\n╰─╯\n\n  row 0\n\n  ▸ row 1\n\n  ──\n  keys\n";
  EXPECT_EQ(StripAnsi(fitScreenHeight(spaced, 8)),
            "╭─╮\n│T│\n╰─╯\n\n  row 0\n  ▸ row 1\n  ──\n  keys\n");
  EXPECT_EQ(StripAnsi(fitScreenHeight(spaced, 7)),
            "╭─╮\n│T│\n╰─╯\n  row 0\n  ▸ row 1\n  ──\n  keys\n");
  // A screen without a banner scrolls from its first line; one without a
  // closing newline keeps that form.
  std::string bare = "  ▸ a\n  b\n  c\n  d\n  keys";
  EXPECT_EQ(StripAnsi(fitScreenHeight(bare, 4)), "  ▸ a\n  b\n  ↓ more\n  keys");
}

struct Size {
  int64_t width, height;
};
const Size kSizes[] = {{80, 24}, {100, 30}, {120, 40}};

// The screen at a size: at most `height` lines, the whole screen's banner
// first and its key-help line last, and the selected row among them.
void ExpectFits(const hubModel& m, const std::string& context) {
  std::string whole = StripAnsi(m.renderScreen());
  auto all = DrawnLines(whole);
  auto shown = DrawnLines(StripAnsi(m.View()));
  ASSERT_FALSE(all.empty()) << context;
  EXPECT_LE(shown.size(), static_cast<size_t>(m.height)) << context << "\n" << Join(shown);
  EXPECT_EQ(shown.back(), all.back()) << context << ": the key help stays\n" << Join(shown);
  if (static_cast<int64_t>(all.size()) <= m.height) {
    EXPECT_EQ(shown, all) << context << ": a screen that fits is whole";
  }
  if (all[0].starts_with("╭") && m.height >= 10) {
    EXPECT_EQ(shown[0], all[0]) << context << ": the banner stays";
  }
  for (const std::string& line : all) {
    if (line.find("▸") == std::string::npos) continue;
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end())
        << context << ": the selected row " << line << " is shown\n"
        << Join(shown);
    break;
  }
}

hubModel WithChecks(hubModel m, std::vector<HealthCheck> rows) {
  HealthCheckMsg msg;
  msg.Checks = std::move(rows);
  msg.ProjectConfigStatus.State = "configured";
  return m.Update(term::Msg(msg)).first;
}

TEST(HubFitsTheWindowTest, DashboardQuickActionsAndRecentRuns) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  for (int i = 0; i < 5; ++i) {
    m.dashboard.recentRuns.push_back(
        RecentRun{.TestName = "run " + std::to_string(i), .Status = "passed"});
  }
  m.notice = "A notice under the actions";
  for (Size size : kSizes) {
    m.width = size.width;
    m.height = size.height;
    m.dashboard.focus = focusActions;
    for (int64_t i = 0; i < static_cast<int64_t>(quickActions().size()); ++i) {
      m.dashboard.actionCursor = i;
      ExpectFits(m, fmt::format("{}x{} action {}", size.width, size.height, i));
    }
    m.dashboard.focus = focusRecent;
    for (int64_t i = 0; i < 5; ++i) {
      m.dashboard.recentRunCursor = i;
      ExpectFits(m, fmt::format("{}x{} recent run {}", size.width, size.height, i));
    }
  }
  // At 80x24 the dashboard needs more rows than it has: the last action is
  // reached by scrolling, with the rows above marked.
  m.width = 80;
  m.height = 24;
  m.dashboard.focus = focusActions;
  m.dashboard.actionCursor = static_cast<int64_t>(quickActions().size()) - 1;
  std::string shown = StripAnsi(m.View());
  EXPECT_NE(shown.find("  ↑ more\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("▸ [t] Browse tests"), std::string::npos) << shown;
}

TEST(HubFitsTheWindowTest, HelpScreenKeepsItsKeyHelpAndTheSelectedStep) {
  FakeWorld world;
  hubModel m =
      WithChecks(SignedIn(world), {{"Authentication", "ok", "", "Authenticated"},
                                   {"API Connection", "ok", "", "Connected"},
                                   {"Project Config", "warning", "config_not_found", "missing"},
                                   {"Build System", "warning", "", "not detected"},
                                   {"App Linked", "warning", "", "no app"},
                                   {"Build Uploaded", "warning", "", "no build"},
                                   {"Tests Configured", "warning", "", "no tests"}});
  m.currentView = viewHelp;
  ASSERT_FALSE(m.guide.setupSteps.empty());
  for (Size size : kSizes) {
    m.width = size.width;
    m.height = size.height;
    for (size_t step = 0; step < m.guide.setupSteps.size(); ++step) {
      ExpectFits(m, fmt::format("{}x{} step {}", size.width, size.height, m.guide.setupCursor));
      m = Press(m, "j").first;
    }
  }
  // Too low for the whole screen, the key help names the keys that scroll it.
  m.height = 30;
  auto shown = DrawnLines(StripAnsi(m.View()));
  EXPECT_EQ(shown.back(), "  ↑/↓ scroll  R re-run checks  esc back  q quit");
  m.height = 60;
  shown = DrawnLines(StripAnsi(m.View()));
  EXPECT_EQ(shown.back(), "  R re-run checks  esc back  q quit");
}

// A scroll position puts the window where it says: each position past the
// top shows one more line at the bottom, up to the end of the body.
TEST(FitScreenHeightTest, AScrollPositionMovesTheWindowALineAtATime) {
  const std::string screen = Screen(10, 5);
  ASSERT_EQ(screenScrollLimit(screen, 10), 6);
  EXPECT_EQ(screenScrollLimit(screen, 15), 0) << "it fits";
  EXPECT_EQ(screenScrollLimit(screen, 0), 0) << "no size yet";
  struct Case {
    int64_t scroll;
    std::vector<std::string> want;  // the lines between banner and rule
  };
  const std::vector<Case> cases = {
      {-3, {"    row 0", "    row 1", "    row 2", "    row 3", "  ↓ more"}},
      {0, {"    row 0", "    row 1", "    row 2", "    row 3", "  ↓ more"}},
      {1, {"  ↑ more", "    row 2", "    row 3", "    row 4", "  ↓ more"}},
      {3, {"  ↑ more", "    row 4", "  ▸ row 5", "    row 6", "  ↓ more"}},
      {5, {"  ↑ more", "    row 6", "    row 7", "    row 8", "  ↓ more"}},
      {6, {"  ↑ more", "    row 6", "    row 7", "    row 8", "    row 9"}},
      {9, {"  ↑ more", "    row 6", "    row 7", "    row 8", "    row 9"}},
  };
  for (const Case& c : cases) {
    auto lines = DrawnLines(StripAnsi(fitScreenHeight(screen, 10, c.scroll)));
    ASSERT_EQ(lines.size(), 10u) << c.scroll;
    std::vector<std::string> body(lines.begin() + 3, lines.end() - 2);
    EXPECT_EQ(body, c.want) << c.scroll;
    EXPECT_EQ(lines.back(), "  q quit") << c.scroll;
  }
  // Without a position the window holds the selected row, at the position
  // that the screen reports for it.
  for (int cursor : {0, 4, 5, 8, 9}) {
    const std::string selected = Screen(10, cursor);
    int64_t at = screenScrollPosition(selected, 10);
    EXPECT_EQ(fitScreenHeight(selected, 10), fitScreenHeight(selected, 10, at)) << cursor;
    EXPECT_NE(fitScreenHeight(selected, 10).find("▸"), std::string::npos) << cursor;
  }
  EXPECT_EQ(screenScrollPosition(Screen(10, 1), 10), 0);
  EXPECT_EQ(screenScrollPosition(Screen(10, 9), 10), 6);
}

// A key help that wraps onto more lines stays whole under its rule, a status
// line between them included.
TEST(FitScreenHeightTest, AKeyHelpOfSeveralLinesStays) {
  std::vector<std::string> lines = {"╭────╮", "│ T  │", "╰────╯"};
  for (int i = 0; i < 10; ++i)
    lines.push_back((i == 4 ? "  ▸ row " : "    row ") + std::to_string(i));
  lines.push_back("  ────");
  lines.push_back("  link: somewhere");
  lines.push_back("  enter open  r run");
  lines.push_back("  q quit");
  auto fitted = DrawnLines(StripAnsi(fitScreenHeight(Join(lines), 10)));
  EXPECT_EQ(fitted, (std::vector<std::string>{"╭────╮", "│ T  │", "╰────╯", "  ↑ more", "  ▸ row 4",
                                              "  ↓ more", "  ────", "  link: somewhere",
                                              "  enter open  r run", "  q quit"}));
}

TEST(HubFitsTheWindowTest, EveryScreenKeepsItsKeyHelpAt80x24) {
  FakeWorld world;
  hubModel base_model = SignedIn(world);
  base_model.width = 80;
  base_model.height = 24;
  for (int v = viewDashboard; v <= viewIntegrations; ++v) {
    hubModel m = base_model;
    m.currentView = static_cast<view>(v);
    ExpectFits(m, fmt::format("view {}", v));
  }
}

}  // namespace
}  // namespace tamso::tui
