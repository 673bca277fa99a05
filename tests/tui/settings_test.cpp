/*
 * Drives the settings screen by key presses on a signed-out hub and checks the timeout it shows,
 * its status line and the project file on disk. Open writes the given YAML into a temporary
 * worktree, points the fake world at it and presses 8 to reach the screen. Each Press returns a
 * new hub, so a test can branch several outcomes from one earlier state. Three values are kept
 * apart throughout: the text in the input, the accepted timeout and the number in the file, which
 * changes on a save. One test bypasses the screen and calls the writer directly with an outdated
 * project.
 */
#include <gtest/gtest.h>

#include "config/project_context.h"
#include "platform/term/width.h"
#include "support/temp_dirs.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StripAnsi;

// Tests compare the file with this text byte for byte to show that nothing was written. Its 900
// differs from the default of 1800, so a value that was read cannot be mistaken for the default.
constexpr char kWithSession[] =
    "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\nsession:\n    idle_timeout_seconds: "
    "900\n";

class SettingsTest : public ::testing::Test {
 protected:
  // May be called several times in one test. Each call replaces project_, and File then reads the
  // newest worktree, so a hub from an earlier call no longer matches what File returns.
  hubModel Open(std::string_view yaml) {
    project_ = std::make_unique<harness::TempWorktree>(yaml);
    world_.cwd = project_->root();
    return Press(SignedOut(world_), "8").first;
  }
  // Reads the disk at each call. Open has to come first, because project_ is null until then.
  std::string File() const { return project_->Read(".tamso/config.yaml"); }

  FakeWorld world_;
  std::unique_ptr<harness::TempWorktree> project_;
};

TEST_F(SettingsTest, OpensWithTheAuthoredTimeoutOrTheDefault) {
  hubModel m = Open(kWithSession);
  EXPECT_EQ(m.currentView, viewSettings);
  EXPECT_EQ(m.settingsView.timeout, 900);
  EXPECT_EQ(m.settingsView.timeoutInput.Value(), "900");
  EXPECT_EQ(m.settingsView.configPath, project_->Path(".tamso/config.yaml"));
  std::string screen = StripAnsi(m.View());
  EXPECT_NE(screen.find("  SETTINGS"), std::string::npos);
  EXPECT_NE(screen.find("TAMSO  Settings"), std::string::npos) << screen;
  EXPECT_NE(screen.find("▸ session.idle_timeout_seconds: 900"), std::string::npos) << screen;
  EXPECT_NE(screen.find("    Save settings"), std::string::npos);
  EXPECT_NE(screen.find("enter edit/save  s save  esc back  q quit"), std::string::npos);

  // This project has no session block, so the default of 1800 seconds applies.
  EXPECT_EQ(Open(kProjectYAML).settingsView.timeout, 1800);
}

TEST_F(SettingsTest, AProjectThatDoesNotResolveShowsTheDefaultsAndTheError) {
  harness::TempDir empty;
  // Bypasses Open, since the directory must hold no project file.
  world_.cwd = empty.path();
  hubModel m = Press(SignedOut(world_), "8").first;
  EXPECT_EQ(m.currentView, viewSettings);
  EXPECT_EQ(m.settingsView.timeout, 1800);
  // With no project root found, the path shown is the relative one, not an absolute path as in the
  // test above.
  EXPECT_EQ(m.settingsView.configPath, ".tamso/config.yaml");
  EXPECT_TRUE(m.settingsView.statusError);
  EXPECT_TRUE(m.settingsView.status.starts_with("Failed to load project config: "))
      << m.settingsView.status;
  EXPECT_NE(StripAnsi(m.View()).find("✗ Failed to load project config: "), std::string::npos);
}

TEST_F(SettingsTest, EditingCommitsOnEnterAndEscRestoresTheAcceptedValue) {
  hubModel m = Open(kWithSession);
  m = Press(m, "enter").first;
  ASSERT_TRUE(m.settingsView.editing);
  ASSERT_TRUE(m.settingsView.timeoutInput.Focused());
  // One backspace for each digit of 900, which works because the cursor stands at the end of the
  // text when editing starts.
  m = Press(Press(Press(m, "backspace").first, "backspace").first, "backspace").first;
  m = Type(m, "42");
  EXPECT_EQ(m.settingsView.timeoutInput.Value(), "42");
  // Only the returned hub is cancelled; m is still editing with 42 in its input and is committed
  // further down.
  hubModel cancelled = Press(m, "esc").first;
  EXPECT_FALSE(cancelled.settingsView.editing);
  EXPECT_EQ(cancelled.settingsView.timeoutInput.Value(), "900");
  EXPECT_EQ(cancelled.settingsView.timeout, 900);

  // A message left from before, planted to show that committing clears it.
  m.settingsView.status = "old";
  hubModel committed = Press(m, "enter").first;
  EXPECT_FALSE(committed.settingsView.editing);
  EXPECT_EQ(committed.settingsView.timeout, 42);
  EXPECT_EQ(committed.settingsView.status, "");
  EXPECT_EQ(File(), kWithSession) << "enter on the row does not save";

  // At most eight characters.
  hubModel nines =
      Type(Press(Press(Open(kWithSession), "enter").first, "ctrl+u").first, "9999999999");
  // ctrl+u has emptied the input of 900 first, so of the ten nines typed the first eight stay and
  // the last two are ignored.
  EXPECT_EQ(nines.settingsView.timeoutInput.Value(), "99999999");
}

TEST_F(SettingsTest, InvalidTimeoutsAreRefusedAndNothingIsWritten) {
  for (std::string text : {"0", "-5", "abc", "", " ", "12x"}) {
    hubModel m = Open(kWithSession);
    // Puts the text in directly, without typing, so that saving is what has to judge it.
    m.settingsView.timeoutInput.SetValue(text);
    hubModel saved = Press(m, "s").first;
    EXPECT_EQ(saved.settingsView.status, "Timeout must be a positive integer (seconds).") << text;
    EXPECT_TRUE(saved.settingsView.statusError);
    EXPECT_EQ(saved.settingsView.timeout, 900);
    EXPECT_EQ(File(), kWithSession) << text;
    // Uses m from before the refused save, this time in editing mode: enter must refuse the same
    // text and leave the row open for correction.
    m.settingsView.editing = true;
    hubModel still = Press(m, "enter").first;
    EXPECT_TRUE(still.settingsView.editing) << text;
  }
}

TEST_F(SettingsTest, SavingWritesTheCanonicalFile) {
  hubModel m = Open(kWithSession);
  // Spaces around the number are trimmed, so this saves 1200, while the single space in the test
  // above counts as no number.
  m.settingsView.timeoutInput.SetValue("  1200 ");
  hubModel saved = Press(m, "s").first;
  EXPECT_EQ(saved.settingsView.status, "Settings saved.");
  EXPECT_FALSE(saved.settingsView.statusError);
  EXPECT_EQ(saved.settingsView.timeout, 1200);
  // Reads the file back through the resolver, which shows that it still parses and that the
  // project id survived the rewrite.
  auto project = config::ResolveProjectContext(project_->root(), "");
  ASSERT_TRUE(project.ok()) << project.error().text();
  ASSERT_TRUE(project->Authored.Session);
  EXPECT_EQ(project->Authored.Session->IdleTimeoutSeconds, 1200);
  EXPECT_EQ(project->Authored.Project.ID, "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01");
  EXPECT_NE(StripAnsi(saved.View()).find("✓ Settings saved."), std::string::npos);

  // Enter on "Save settings" saves as well; a file without a session gains one.
  hubModel bare = Press(Open(kProjectYAML), "down").first;
  // The screen has two rows, so down from row 1 stays at 1 and does not wrap round to 0.
  EXPECT_EQ(Press(bare, "down").first.settingsView.cursor, 1);
  bare.settingsView.timeoutInput.SetValue("600");
  EXPECT_EQ(Press(bare, "enter").first.settingsView.status, "Settings saved.");
  EXPECT_NE(File().find("session:\n    idle_timeout_seconds: 600"), std::string::npos) << File();
  EXPECT_EQ(Press(bare, "up").first.settingsView.cursor, 0);
  EXPECT_EQ(Press(Press(bare, "up").first, "k").first.settingsView.cursor, 0);
}

TEST_F(SettingsTest, ASaveThatWouldDropCommentsAsksFirst) {
  std::string commented = std::string("# our project\n") + kWithSession;
  hubModel m = Open(commented);
  m.settingsView.timeoutInput.SetValue("300");
  // The user's agreement lives in the returned hub: s on warned goes ahead and writes, whereas s
  // on m would ask once more.
  hubModel warned = Press(m, "s").first;
  EXPECT_TRUE(warned.settingsView.statusError);
  EXPECT_NE(warned.settingsView.status.find("comments"), std::string::npos)
      << warned.settingsView.status;
  EXPECT_EQ(File(), commented) << "nothing is written before the user agrees";
  hubModel saved = Press(warned, "s").first;
  EXPECT_EQ(saved.settingsView.status, "Settings saved.");
  EXPECT_EQ(File().find("# our project"), std::string::npos);
  // Opening the screen again asks again.
  project_->Write(".tamso/config.yaml", commented);
  // The file has its comment back, and leaving with esc and reopening with 8 must have cleared the
  // earlier agreement, so s warns again.
  hubModel again = Press(Press(Press(saved, "esc").first, "8").first, "s").first;
  EXPECT_NE(again.settingsView.status.find("comments"), std::string::npos);
}

TEST_F(SettingsTest, TheWriteRefusesAFileChangedSinceItWasRead) {
  Open(kWithSession);
  // Holds the project as it was read, before the file changes below.
  auto project = config::ResolveProjectContext(project_->root(), "");
  ASSERT_TRUE(project.ok());
  // The timeout is 900 before and after this edit, so the refusal cannot depend on the timeout
  // itself having changed.
  std::string changed = std::string(kWithSession) + "# edited meanwhile\n";
  project_->Write(".tamso/config.yaml", changed);
  base::Status st = writeCanonicalSettingsTimeout(*project, 60);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("config_changed_before_write"), std::string::npos)
      << st.error().text();
  EXPECT_EQ(File(), changed);
}

TEST_F(SettingsTest, KeysOutsideEditing) {
  hubModel m = Open(kWithSession);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second));
  hubModel back = Press(m, "esc").first;
  EXPECT_EQ(back.currentView, viewDashboard);
  // A key without a meaning here leaves the drawing exactly as it was.
  EXPECT_EQ(Press(m, "x").first.View(), m.View());
}

}  // namespace
}  // namespace tamso::tui
