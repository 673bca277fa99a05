// The hub on small and large terminals under tmux: the selected row and the
// key-help line stay on screen while the cursor moves.
#include <regex>
#include <sstream>

#include "hub_journey.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

constexpr char kFitProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

std::vector<std::string> PaneLines(const std::string& pane) {
  std::vector<std::string> lines;
  std::istringstream in(pane);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
    lines.pop_back();
  return lines;
}

class HubFitJourneyTest : public TamsoTest {
 protected:
  HubFitJourneyTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }

  // Waits until the pane, `rows` high, shows the row selected by `selected`
  // and ends with the key-help line `keys`.
  ::testing::AssertionResult WaitForFit(const TmuxHub& hub, int rows, const std::string& selected,
                                        const std::string& keys) {
    std::regex row(selected);
    std::string pane;
    auto fits = WaitFor(
        [&] {
          pane = hub.Pane();
          auto lines = PaneLines(pane);
          if (lines.empty() || static_cast<int>(lines.size()) > rows) return false;
          if (lines.back().find(keys) == std::string::npos) return false;
          for (const std::string& line : lines) {
            if (line.find("▸") != std::string::npos && std::regex_search(line, row)) return true;
          }
          return false;
        },
        "the pane shows " + selected + " and " + keys);
    if (!fits) return fits << "\n" << pane;
    return fits;
  }

  SampleOrganisation org_;
  TempWorktree project_{kFitProject};
  bool have_tmux_ = false;
};

TEST_F(HubFitJourneyTest, DashboardAndHelpKeepTheSelectedRowAndKeyHelpAtEverySize) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  const std::string dashboard_keys = "enter select  tab section  1-9,0,t jump";
  for (auto size : {std::pair{80, 24}, std::pair{100, 30}, std::pair{120, 40}}) {
    const int width = size.first, height = size.second;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    hub.Resize(width, height);
    ASSERT_TRUE(WaitForFit(hub, height, "\\[1\\] Browse workflows", dashboard_keys));
    // Down through all eleven quick actions and back up to the first; each
    // row shows the key that jumps to it.
    const auto row = [](int action) {
      const std::string key =
          action <= 9 ? std::to_string(action) : (action == 10 ? std::string("0") : "t");
      return "\\[" + key + "\\] ";
    };
    for (int action = 2; action <= 11; ++action) {
      hub.Keys("Down");
      ASSERT_TRUE(WaitForFit(hub, height, row(action), dashboard_keys));
    }
    for (int action = 10; action >= 1; --action) {
      hub.Keys("Up");
      ASSERT_TRUE(WaitForFit(hub, height, row(action), dashboard_keys));
    }

    hub.Keys("?");
    ASSERT_TRUE(hub.WaitForPane("Help & Status"));
    // On a terminal too low for it the key help also names the scroll keys.
    const std::string help_keys = "R re-run checks  esc back  q quit";
    ASSERT_TRUE(hub.WaitForPane("re-run checks"));
    std::regex step("▸ [0-9]+\\. ");
    if (std::regex_search(hub.Pane(), step)) {
      // The guide's cursor moves through its steps; each stays in view.
      for (int i = 0; i < 6; ++i) {
        hub.Keys("j");
        ASSERT_TRUE(WaitForFit(hub, height, "[0-9]+\\. ", help_keys));
      }
    } else {
      ASSERT_TRUE(WaitFor(
          [&] {
            auto lines = PaneLines(hub.Pane());
            return !lines.empty() && static_cast<int>(lines.size()) <= height &&
                   lines.back().find(help_keys) != std::string::npos;
          },
          "the help screen ends with its key help"))
          << hub.Pane();
    }
    hub.Keys("Escape");
    ASSERT_TRUE(WaitForFit(hub, height, "\\[1\\] Browse workflows", dashboard_keys));
  }
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

// On a standard terminal of 80x24: every key help is whole (a long one goes
// on on a second line), the help screen scrolls to its last shortcut, the
// eleventh quick action has a key, and a workflow's last run shows when it
// was.
TEST_F(HubFitJourneyTest, AStandardTerminalShowsEveryKeyAndReachesEveryRow) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  hub.Resize(80, 24);
  ASSERT_TRUE(WaitFor([&] { return hub.Format("#{window_width}x#{window_height}") == "80x24"; },
                      "the pane is 80x24"));
  auto ends_with_line = [&](const std::string& line) {
    auto lines = PaneLines(hub.Pane());
    return !lines.empty() && lines.back() == line;
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        return ends_with_line(
            "  enter select  tab section  1-9,0,t jump  / search  R refresh  ? help  q quit");
      },
      "the dashboard's key help names t"))
      << hub.Pane();

  // t opens the test list; its key help goes on on a second line.
  hub.Keys("t");
  ASSERT_TRUE(hub.WaitForPane("Browse tests"));
  ASSERT_TRUE(hub.WaitForPane(
      "\n  enter detail  r run  x delete  / search  t tags  a app  S refresh  esc back\n"
      "  q quit\n"));
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));

  // The help screen scrolls down to its last shortcut.
  hub.Keys("?");
  ASSERT_TRUE(hub.WaitForPane("Help & Status"));
  ASSERT_TRUE(hub.WaitForPane("↓ more"));
  ASSERT_TRUE(
      WaitFor([&] { return ends_with_line("  ↑/↓ scroll  R re-run checks  esc back  q quit"); },
              "the help screen's key help names the scroll keys"))
      << hub.Pane();
  std::string pane = hub.Pane();
  for (int i = 0; i < 60 && pane.find("  q        Quit\n") == std::string::npos; ++i) {
    hub.Keys("Down");
    std::string before = pane;
    ASSERT_TRUE(WaitFor([&] { return (pane = hub.Pane()) != before; }, "the screen scrolls"))
        << pane;
  }
  EXPECT_NE(pane.find("  q        Quit\n"), std::string::npos) << pane;
  EXPECT_LE(PaneLines(pane).size(), 24u) << pane;
  EXPECT_TRUE(ends_with_line("  ↑/↓ scroll  R re-run checks  esc back  q quit")) << hub.Pane();
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));

  // The device start's key help breaks after a comma.
  hub.Keys("5");
  ASSERT_TRUE(hub.WaitForPane("Device sessions"));
  hub.Keys("n");
  ASSERT_TRUE(hub.WaitForPane("Select platform:"));
  hub.Keys("1");
  ASSERT_TRUE(hub.WaitForPane(
      "\n  enter to continue, / to search, r to refresh, backspace to change platform,\n"
      "  esc to cancel\n"));
  hub.Keys("Escape");
  ASSERT_TRUE(WaitFor([&] { return hub.Pane().find("Choose app:") == std::string::npos; },
                      "the start overlay closes"))
      << hub.Pane();
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));

  // A workflow that ran shows how long ago, not "never".
  hub.Keys("1");
  ASSERT_TRUE(hub.WaitForPane("▸ Smoke +completed +[0-9]+d ago"));
  EXPECT_EQ(hub.Pane().find("never"), std::string::npos) << hub.Pane();
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
