// The hub's recovery commands on a real terminal 100 columns wide: long lines
// wrap at the pane's edge, every command that fits stays whole on one line,
// and one longer than a row goes on rows of its own, broken only between its
// words.
#include <filesystem>
#include <sstream>

#include "hub_journey.h"
#include "shown_command_reading.h"
#include "support/paste_shells.h"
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

// True when some line of the pane ends with the whole text.
bool endsALine(const TmuxHub& hub, const std::string& text) {
  for (const std::string& line : joinedPaneLines(hub)) {
    if (line.ends_with(text)) return true;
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
  // The command ends its row: copied, the row's last word is the command's.
  EXPECT_TRUE(endsALine(hub, "git init && tamso init -y")) << hub.Pane();
  EXPECT_FALSE(onOneLine(hub, "init -y.")) << hub.Pane();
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
  // In single quotes, its own single quote in double quotes beside them,
  // which all four shells read alike.
  const std::string quoted_dir = "'" + root.path() + "/$(touch PWNED) it'\"'\"'s'";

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

// At 100×30 in a deep folder outside a Git project, "git -C <dir> init &&
// tamso -C <dir> init -y" is longer than a row: it goes on rows of its own,
// each ending in " \\" but its last, no row ends before the folder that
// follows -C, and the rows as a user copies them run the two commands in every
// shell.
TEST_F(HubRecoveryTest, ACommandLongerThanARowBreaksOnlyBetweenItsWords) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  TempDir root;
  // 69 characters where the temporary folder allows: a row of the error line
  // (96 cells) then holds "`git -C '<dir>' init && tamso -C" exactly, the
  // place where a break at any blank left the folder for the next row.
  std::string deep = "/src/acme/mobile monorepo/apps/";
  if (root.path().size() + deep.size() + 12 < 69)
    deep += std::string(69 - root.path().size() - deep.size() - 12, 'x') + "/";
  fs::path dir = root.path() + deep + "checkout-ios";
  fs::create_directories(dir);
  const std::string d = dir.string();
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, root.path(), {"-C", d});
  ASSERT_TRUE(hub.started());
  hub.Resize(100, 30);
  ASSERT_TRUE(hub.WaitForPane("NEXT STEPS"));
  ASSERT_TRUE(hub.WaitForPane("R refresh"));
  EXPECT_LE(widestLine(hub), 100u) << hub.Pane();

  std::vector<std::string> rows = paneRows(hub.Pane());
  for (const std::string& row : rows) {
    EXPECT_FALSE(row.ends_with(" -C")) << "a row ends before the folder of -C:\n" << hub.Pane();
  }
  std::vector<std::string> error_rows;
  for (const std::string& row : rows) {
    if (row.find("STATUS") != std::string::npos) break;
    error_rows.push_back(row);
  }
  std::vector<shownCommand> commands = hubCommands(error_rows);
  ASSERT_EQ(commands.size(), 1u) << hub.Pane();
  const std::string& command = commands[0].command;
  EXPECT_NE(command.find(" \\\n"), std::string::npos) << "not on rows of its own:\n" << hub.Pane();
  PasteBench bench;
  const std::string want =
      PasteBench::Log({{"git", "-C", d, "init"}, {"tamso", "-C", d, "init", "-y"}});
  for (const auto& shell : PasteShells()) {
    EXPECT_EQ(bench.Paste(shell, command), want) << shell.name << " <- " << command;
    EXPECT_FALSE(bench.Pwned());
  }
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
