// The hub's recovery commands on a real terminal 100 columns wide: long lines
// wrap at the pane's edge and every command stays whole on one line.
#include <filesystem>
#include <sstream>

#include "hub_journey.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

namespace fs = std::filesystem;

// The pane's lines, lines the terminal wrapped joined again.
std::vector<std::string> joinedPaneLines(const TmuxHub& hub) {
  std::vector<std::string> lines;
  std::istringstream in(hub.Tmux("capture-pane -p -J -t 0"));
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// True when some line of the pane holds the whole text.
bool onOneLine(const TmuxHub& hub, const std::string& text) {
  for (const std::string& line : joinedPaneLines(hub)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The widest line of the pane in cells (the characters checked here are one
// cell each, except the box drawing and the marks, which are too).
size_t widestLine(const TmuxHub& hub) {
  size_t widest = 0;
  for (const std::string& line : joinedPaneLines(hub)) {
    size_t cells = 0;
    for (unsigned char c : line)
      cells += (c & 0xc0) != 0x80;
    widest = std::max(widest, cells);
  }
  return widest;
}

class HubRecoveryTest : public TamsoTest {
 protected:
  HubRecoveryTest() : org_(ServeSampleOrganisation(svc_)) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  SampleOrganisation org_;
  bool have_tmux_ = false;
};

TEST_F(HubRecoveryTest, OutsideAGitProjectTheGitCommandIsShownWhole) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempDir plain;
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, plain.path());
  ASSERT_TRUE(hub.started());
  ASSERT_EQ(hub.Format("#{pane_width}"), "100");
  ASSERT_TRUE(hub.WaitForPane("NEXT STEPS"));
  ASSERT_TRUE(hub.WaitForPane("new repository\\."));
  EXPECT_TRUE(onOneLine(hub, "git init && tamso init -y.")) << hub.Pane();
  EXPECT_LE(widestLine(hub), 100u) << hub.Pane();

  // The Project Config row of the setup checks names the command whole too.
  hub.Keys("?");
  ASSERT_TRUE(hub.WaitForPane("HEALTH CHECKS"));
  ASSERT_TRUE(hub.WaitForPane("Project Config"));
  EXPECT_LE(widestLine(hub), 100u) << hub.Pane();
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubRecoveryTest, StartedWithAChangeOfDirectoryTheQuotedCommandsStayWhole) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempDir root;
  // Short enough for the commands to fit beside the check names.
  fs::path dir = fs::path(root.path()) / "$(touch PWNED) it's";
  fs::create_directories(dir);
  int code = 0;
  std::string out = Shell("git -C " + ShellQuote(dir.string()) + " init -q", &code);
  ASSERT_EQ(code, 0) << out;
  const std::string quoted_dir = ShellQuote(dir.string());

  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, root.path(), {"-C", dir.string()});
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("NEXT STEPS"));
  ASSERT_TRUE(hub.WaitForPane("R refresh"));
  EXPECT_TRUE(onOneLine(hub, "tamso -C " + quoted_dir + " config pull")) << hub.Pane();
  EXPECT_TRUE(onOneLine(hub, "tamso -C " + quoted_dir + " init")) << hub.Pane();
  // The error line quotes the commands without clashing quotes.
  EXPECT_TRUE(onOneLine(hub, "`tamso -C " + quoted_dir + " config pull`")) << hub.Pane();
  EXPECT_LE(widestLine(hub), 100u) << hub.Pane();

  hub.Keys("?");
  ASSERT_TRUE(hub.WaitForPane("HEALTH CHECKS"));
  ASSERT_TRUE(hub.WaitForPane("Project Config"));
  EXPECT_TRUE(onOneLine(hub, "`tamso -C " + quoted_dir + " config pull`")) << hub.Pane();
  EXPECT_TRUE(onOneLine(hub, "`tamso -C " + quoted_dir + " init`")) << hub.Pane();
  EXPECT_LE(widestLine(hub), 100u) << hub.Pane();
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  EXPECT_FALSE(fs::exists(dir / "PWNED"));
}

}  // namespace
}  // namespace tamso::harness
