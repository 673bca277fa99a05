// The test run history on a narrow terminal against the stand-in: the report
// command is wrapped on whole words and no line is wider than the pane.
#include <nlohmann/json.hpp>

#include "hub_journey.h"
#include "support/fake_reports.h"
#include "support/fake_tests.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

// Opens the run history of one linked test in tmux, after narrowing the window to 40 columns, and
// copies its report command. The fixture supplies the service and the test library, and the test
// adds a linked file and one run before the hub starts. The captured pane is then split into lines
// and measured in cells, which shows text the hub left too wide.
constexpr char kWrapProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// Builds a test file whose remote id ties it to a test in the library, so the hub can find that
// test's runs.
std::string wrapLinkedFile(const std::string& id, const std::string& name) {
  return "_meta:\n    remote_id: " + id + "\n    remote_version: 1\n    local_version: 1" +
         "\ntest:\n    metadata:\n        name: " + name + "\n        platform: ios\n";
}

// The pane's lines, trailing blanks removed (every character here takes one
// cell).
std::vector<std::string> wrapPaneLines(const std::string& pane) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < pane.size()) {
    size_t nl = pane.find('\n', start);
    // A last line without a newline ends at the end of the text: "a \nb" gives "a" and "b". An
    // empty pane gives no lines.
    if (nl == std::string::npos) nl = pane.size();
    std::string line = pane.substr(start, nl - start);
    // Padding up to the pane's edge is not content and must not count towards the width.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

class HubWrapTest : public TamsoTest {
 protected:
  HubWrapTest() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree project_{kWrapProject};
  bool have_tmux_ = false;
};

TEST_F(HubWrapTest, TheReportCommandWrapsOnWholeWordsAtFortyColumns) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  FakeReports reports(svc_, org_.api_key);
  std::string id = lib_.AddTest({{"name", "login"}, {"platform", "ios"}});
  project_.WriteTestFile("login", wrapLinkedFile(id, "login"));
  reports.AddTestExecution(id, "task-2026-history-wrap");

  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  ASSERT_TRUE(hub.WaitForPane("Tests [0-9]"));
  hub.Tmux("resize-window -t 0 -x 40 -y 30");
  // The new width has to be in force before the hub draws the screens that are measured.
  ASSERT_TRUE(WaitFor([&] { return hub.Format("#{pane_width}") == "40"; }, "the pane is narrow"));
  hub.Keys("/");
  ASSERT_TRUE(hub.WaitForPane("Browse tests"));
  hub.Keys("-l login");
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Tests 1/"));
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  hub.Keys("h");
  ASSERT_TRUE(hub.WaitForPane("Runs 1"));
  hub.Keys("y");
  ASSERT_TRUE(hub.WaitForPane("Copied report command"));
  ASSERT_TRUE(
      hub.WaitForPane("\n  json: tamso test report *\n        task-2026-history-wrap --json"));
  // Lines the terminal had to wrap come back joined.
  for (const std::string& line : wrapPaneLines(hub.Tmux("capture-pane -p -J -t 0"))) {
    size_t cells = 0;
    // Counts characters, not bytes, by passing over UTF-8 continuation bytes: "▸" takes three
    // bytes but adds 1.
    for (char c : line)
      cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(cells, 40u) << line;
  }
  hub.Keys("q");
  hub.WaitForExit();
}

}  // namespace
}  // namespace tamso::harness
