// The help screen's two layouts and keys, the key help line and the action
// numbers.
#include <gtest/gtest.h>

#include <set>

#include "base/shown_command.h"
#include "hub_fakes.h"
#include "platform/term/width.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Draws the help screen from a hub model and compares its text, mostly with the colour codes
// stripped, then checks the key hints and action numbers on their own. A test takes a model from
// SignedIn or SignedOut, sets its view and size, feeds it check rows through Update, and reads
// View or sends a key with Press, which gives back the next model and a command. ProfileFor
// changes the default colour profile for one scope and restores the former one at its end.
class ProfileFor {
 public:
  explicit ProfileFor(term::ColorProfile p) : saved_(term::DefaultColorProfile()) {
    term::SetDefaultColorProfile(p);
  }
  ~ProfileFor() { term::SetDefaultColorProfile(saved_); }

 private:
  // Filled in the initializer list, before the constructor body sets the new profile; otherwise
  // the destructor would restore the wrong one.
  term::ColorProfile saved_;
};

// Sends the rows as a message instead of writing them into the model, so that Update also sets
// what follows from them, such as the guide's selected step and the end of loading.
hubModel WithHelpChecks(hubModel m, std::vector<HealthCheck> rows) {
  HealthCheckMsg msg;
  msg.Checks = std::move(rows);
  msg.ProjectConfigStatus.State = "configured";
  return m.Update(term::Msg(msg)).first;
}

// The fields stand in the order name, status, code, message. There is a single row because without
// credentials only the sign-in check is made.
const std::vector<HealthCheck> kSignedOut = {
    {"Authentication", "error", "",
     "Not authenticated — Enter for browser login, or 'a' for API key login"}};

// Signed in and configured; no app, build or test yet.
std::vector<HealthCheck> AppNotLinked() {
  // With the first three rows ok, the guide selects step 4, "Link or create an app", which the
  // scrolling test looks for.
  return {{"Authentication", "ok", "", "Authenticated"},
          {"API Connection", "ok", "", "Connected"},
          {"Project Config", "ok", "", "Configured"},
          {"Build System", "warning", "", "Not detected"},
          {"App Linked", "warning", "", "No app linked"},
          {"Build Uploaded", "warning", "", "No build"},
          {"Tests Configured", "warning", "", "No tests"}};
}

// With all seven rows ok the guide has nothing left to offer and is expected to disappear.
std::vector<HealthCheck> AllOK() {
  return {{"Authentication", "ok", "", "Authenticated as dev@example.com"},
          {"API Connection", "ok", "", "Connected (latency: 3ms)"},
          {"Project Config", "ok", "", "Configured"},
          {"Build System", "ok", "", "Detected: Flutter"},
          {"App Linked", "ok", "", "App linked"},
          {"Build Uploaded", "ok", "", "Build available"},
          {"Tests Configured", "ok", "", "2 tests configured"}};
}

TEST(HelpScreenTest, SignedOutItIsTheSignInScreen) {
  FakeWorld world;
  hubModel m = SignedOut(world);
  m.currentView = viewHelp;
  m.authErr = base::Error("Sign in required.");
  m = WithHelpChecks(m, kSignedOut);
  std::string screen = term::StripAnsi(m.View());
  auto lines = DrawnLines(screen);
  // The lines are checked at fixed indexes up to 11, empty ones included, so a shorter screen has
  // to end the test before they are read.
  ASSERT_GE(lines.size(), 14u) << screen;
  EXPECT_NE(lines[1].find("TAMSO  Getting Started"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "  SIGN IN TO CONTINUE");
  EXPECT_EQ(lines[6], "  Use browser login for the fastest setup.");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "  ▸ enter Continue with browser login");
  EXPECT_EQ(lines[9], "  ▸ a Use API key login (SSH/headless)");
  EXPECT_EQ(lines[11], "  ⚠ Sign in required.");
  EXPECT_EQ(lines.back(), "  enter browser login  a api key  R refresh  q quit");
  EXPECT_EQ(screen.find("HEALTH CHECKS"), std::string::npos);
  EXPECT_EQ(screen.find("KEYBOARD SHORTCUTS"), std::string::npos);

  // While the checks run, a spinner line takes the place of the choices.
  m.healthLoading = true;
  // The rows of the last run are still in the model; the loading flag alone has to hide the
  // choices.
  screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find(" Checking authentication...\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Continue with browser login"), std::string::npos);
}

// Without credentials the sign-in check's reason is what the choices say:
// the screen does not repeat it beneath them; any other reason stays.
TEST(HelpScreenTest, SignedOutTheChoicesAreNotRepeatedBeneathThem) {
  FakeWorld world;
  hubModel m = SignedOut(world);
  m.currentView = viewHelp;
  // Uses the hub's own constant, so this case still matches when its wording changes.
  m.authErr = base::Error(std::string(kNotSignedInReason));
  m = WithHelpChecks(m, kSignedOut);
  std::string screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find("  ▸ a Use API key login (SSH/headless)\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("⚠"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("tamso auth login"), std::string::npos) << screen;

  m.authErr = base::Error(
      "authentication canceled or failed; press Enter for browser login or 'a' for API key");
  screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find("  ⚠ authentication canceled or failed"), std::string::npos) << screen;
}

// The shortcuts name the quick actions' keys as every footer does.
TEST(HelpScreenTest, TheJumpKeysAreTheFootersKeys) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.width = 100;
  const std::string footer = term::StripAnsi(m.View());
  // Both places are compared with quickActionJumpKeys(), so they must agree with each other
  // whatever the keys are; the next test spells the keys out.
  EXPECT_NE(footer.find(quickActionJumpKeys() + " jump"), std::string::npos) << footer;
  m.currentView = viewHelp;
  m = WithHelpChecks(m, AllOK());
  const std::string help = term::StripAnsi(m.View());
  EXPECT_NE(help.find("\n  " + quickActionJumpKeys() + "  Jump to quick action\n"),
            std::string::npos)
      << help;
}

// Takes one model through its states in turn: no rows, loading, all ok, then mixed results. Each
// step starts from the model the one before it left, so their order matters.
TEST(HelpScreenTest, SignedInItShowsTheChecksTheGuideAndTheShortcuts) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.currentView = viewHelp;
  std::string screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find("TAMSO  Help & Status"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  No checks run yet\n"), std::string::npos) << screen;

  m.healthLoading = true;
  screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find(" Running checks...\n"), std::string::npos) << screen;

  // Every check ok: the rows and no guide.
  m = WithHelpChecks(m, AllOK());
  // The message also ended the loading state set above, so the rows now stand where the spinner
  // line was.
  screen = term::StripAnsi(m.View());
  // Messages start at column 23: two spaces, the icon and a space take 4, and the name is padded
  // to 19. "Authentication" has 14 letters and so gets 5 spaces, "Tests Configured" has 16 and
  // gets 3.
  EXPECT_NE(screen.find("\n  ✓ Authentication     Authenticated as dev@example.com\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("\n  ✓ Tests Configured   2 tests configured\n"), std::string::npos);
  EXPECT_EQ(screen.find("GETTING STARTED"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  KEYBOARD SHORTCUTS\n"), std::string::npos);
  // Descriptions start 9 characters after the start of the key: "enter" gets 4 spaces, "1-9,0,t"
  // gets 2 and "q" gets 8.
  EXPECT_NE(screen.find("\n  enter    Select / drill in / open\n"), std::string::npos) << screen;
  // The keys the footers name for the quick actions.
  EXPECT_NE(screen.find("\n  1-9,0,t  Jump to quick action\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  q        Quit\n"), std::string::npos);
  EXPECT_TRUE(screen.ends_with("\n  R re-run checks  esc back  q quit\n")) << screen;

  // Warnings, errors and unknown statuses have their own icons; the guide
  // follows the rows.
  m = WithHelpChecks(m, {{"Authentication", "ok", "", "Authenticated"},
                         {"API Connection", "error", "", "Connection failed: refused"},
                         {"Project Config", "warning", "config_not_found", "missing"},
                         {"Odd", "unknown", "", "?"}});
  screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find("\n  ✗ API Connection     Connection failed: refused\n"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("\n  ⚠ Project Config     missing\n"), std::string::npos);
  EXPECT_NE(screen.find("\n  · Odd                ?\n"), std::string::npos);
  // A line feed, then the guide, whose heading brings its own empty line.
  EXPECT_NE(screen.find("?\n\n\n  GETTING STARTED"), std::string::npos) << screen;
}

// Long rows and the sign-in warning wrap at the window's edge, the message
// under itself; a quoted command is never broken where it fits, and else only
// between its words.
TEST(HelpScreenTest, LongRowsWrapAtTheWindowAndKeepCommandsWhole) {
  // The spaces, the $(x) and the apostrophe mean something to a shell, so the path has to be
  // quoted, and it holds spaces at which a plain word wrap would break the command.
  const std::string dir = "/home/dev/projects/my app $(x) it's";
  const std::string pull = base::ShownCommand::Of("tamso", "-C", dir, "config", "pull").Line();
  const std::string init = base::ShownCommand::Of("tamso", "-C", dir, "init").Line();
  const std::string message = "Project configuration file is missing — run `" + pull +
                              "` to restore an existing project, or `" + init +
                              "` to create a new one";
  // After the 23 columns before the message, these widths leave it 77, 97 and 57 columns.
  for (int columns : {100, 120, 80}) {
    SCOPED_TRACE(columns);
    FakeWorld world;
    hubModel m = SignedIn(world);
    m.currentView = viewHelp;
    m.width = columns;
    m = WithHelpChecks(m, {{"Authentication", "ok", "", "Authenticated"},
                           {"Project Config", "warning", "config_not_found", message}});
    std::string screen = term::StripAnsi(m.View());
    std::string joined;
    // True while outside the message, false while its lines are collected. The first line without
    // the indent turns it true again, so later text is not added.
    bool first = true;
    for (const std::string& line : DrawnLines(screen)) {
      EXPECT_LE(term::StringWidth(line), columns) << line;
      if (line.starts_with("  ⚠ Project Config     ")) {
        // The cut is counted in bytes. The warning sign is one column but three bytes in UTF-8, so
        // this prefix has 25 bytes for 23 columns; the lines that follow begin with plain spaces,
        // where both counts are 23.
        joined = line.substr(std::string("  ⚠ Project Config     ").size());
        first = false;
      } else if (!first && line.starts_with(std::string(23, ' ')) && line[23] != ' ') {
        // A command broken between its words ends its lines with " \".
        if (joined.ends_with(" \\")) joined.resize(joined.size() - 2);
        // The wrap replaced a space by a line break, so one space is put back. A line ending in
        // "config \" first loses its last two characters, then " pull" makes it "config pull"
        // again.
        joined += " " + line.substr(23);
      } else if (!first) {
        first = true;
      }
    }
    // Equality with the message shows that wrapping neither lost, repeated nor changed a word.
    EXPECT_EQ(joined, message) << screen;
    // The 2 is for the backticks around the command. Even before quoting, pull has 9 + 35 + 12 =
    // 56 characters, so it needs at least 58 columns and cannot fit in the 57 that a width of 80
    // leaves; there only the joined text is checked.
    if (columns - 23 >= static_cast<int>(pull.size()) + 2) {
      EXPECT_NE(screen.find("`" + pull + "`"), std::string::npos) << screen;
      EXPECT_NE(screen.find("`" + init + "`"), std::string::npos) << screen;
    }
  }

  FakeWorld world;
  hubModel out = SignedOut(world);
  out.currentView = viewHelp;
  out.width = 60;
  out.authErr = base::Error(
      "authentication canceled or failed; press Enter for browser login or "
      "'a' for API key");
  out = WithHelpChecks(out, kSignedOut);
  std::string screen = term::StripAnsi(out.View());
  // The first line takes 54 columns, and " browser" would make it 62, over the width of 60. The
  // rest is indented by 4, under the text and not under the sign.
  EXPECT_NE(screen.find("\n  ⚠ authentication canceled or failed; press Enter for\n"
                        "    browser login or 'a' for API key\n"),
            std::string::npos)
      << screen;
}

TEST(HelpScreenTest, TheContentWidthFollowsTheTerminal) {
  FakeWorld world;
  hubModel m = WithHelpChecks(SignedIn(world), AllOK());
  m.currentView = viewHelp;
  // The expected content is four columns narrower than the terminal, 40 giving 36, but no wider
  // than 58, so 200 gives 58. A width of 0 also gets 58, not a negative number.
  for (auto [columns, width] : {std::pair{200, 58}, std::pair{40, 36}, std::pair{0, 58}}) {
    m.width = columns;
    auto lines = DrawnLines(term::StripAnsi(m.View()));
    EXPECT_EQ(term::StringWidth(lines[0]), width + 2) << columns;  // the box's corners
    // The rule's character takes three bytes in UTF-8, so the string is built by appending; the
    // constructor that repeats a single char cannot make it.
    std::string rule;
    for (int i = 0; i < width; ++i)
      rule += "─";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  " + rule), lines.end()) << columns;
  }
}

TEST(HelpScreenTest, Keys) {
  FakeWorld world;
  hubModel m = WithHelpChecks(SignedIn(world), {{"Authentication", "ok", "", ""}});
  m.currentView = viewHelp;
  EXPECT_EQ(Press(m, "esc").first.currentView, viewDashboard);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second));

  // R runs the checks again.
  auto [rerun, cmd] = Press(m, "R");
  EXPECT_TRUE(rerun.healthLoading);
  // The old rows go at once, so results of the last run cannot be taken for those of the new one.
  EXPECT_TRUE(rerun.healthChecks.empty());
  EXPECT_NE(Find<HealthCheckMsg>(RunCmd(cmd)), nullptr);

  // "a" signs in only while the Log in step can run.
  auto [same, none] = Press(m, "a");
  // The sign-in check is ok in this model, so the step cannot run: no command comes back and the
  // flag for returning after sign-in stays unset.
  EXPECT_FALSE(none);
  EXPECT_FALSE(same.returnToDashboardAfterAuth);

  // Other keys do nothing.
  auto [unchanged, nothing] = Press(m, "z");
  EXPECT_FALSE(nothing);
  EXPECT_EQ(unchanged.currentView, viewHelp);

  // With no steps, cursor keys and enter change nothing.
  hubModel empty = SignedIn(world);
  // No check message has reached this model, so the guide has no steps, and the cursor must stay
  // at 0 without wrapping or failing.
  empty.currentView = viewHelp;
  for (const char* key : {"j", "down", "k", "up", "enter"}) {
    auto [after, c] = Press(empty, key);
    EXPECT_EQ(after.guide.setupCursor, 0) << key;
    EXPECT_FALSE(c) << key;
  }

  // j and k move between the steps that can run.
  hubModel guided = WithHelpChecks(SignedIn(world), {{"Authentication", "ok", "", ""},
                                                     {"API Connection", "ok", "", ""},
                                                     {"Project Config", "ok", "", ""},
                                                     {"App Linked", "ok", "", ""}});
  guided.currentView = viewHelp;
  // The four ok rows leave 4 and 5 as the steps that can be selected. From 4, j goes to 5; k finds
  // none above and wraps round to 5. The values below hold only from this start, hence the ASSERT.
  ASSERT_EQ(guided.guide.setupCursor, 4);
  EXPECT_EQ(Press(guided, "j").first.guide.setupCursor, 5);
  // Here the arrows move the cursor just as j and k do; on a screen too low for its content they
  // scroll instead, as the next test shows.
  EXPECT_EQ(Press(guided, "down").first.guide.setupCursor, 5);
  EXPECT_EQ(Press(guided, "k").first.guide.setupCursor, 5) << "up wraps round";
  EXPECT_EQ(Press(Press(guided, "j").first, "up").first.guide.setupCursor, 4);
}

// On a terminal too low for the whole screen the arrows scroll it, to its
// last shortcut and back, and its key help says so; j and k still move
// through the guide, whose selected step then comes back into view.
TEST(HelpScreenTest, TheArrowsScrollAScreenTooLowForIt) {
  FakeWorld world;
  hubModel m = WithHelpChecks(SignedIn(world), AppNotLinked());
  m.currentView = viewHelp;
  m.width = 80;
  m.height = 24;
  // renderScreen gives the screen at full length even with a height of 24, while View gives just
  // the part that fits, so this is the list of lines the scrolling has to reach.
  const std::string whole = term::StripAnsi(m.renderScreen());
  std::string screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find("\n  ↓ more\n"), std::string::npos) << screen;
  EXPECT_TRUE(screen.ends_with("\n  ↑/↓ scroll  R re-run checks  esc back  q quit\n")) << screen;
  const int64_t cursor = m.guide.setupCursor;

  // Down to the end: every line of the screen has come into view.
  std::set<std::string> seen;
  hubModel at = m;
  // The limit of 100 keeps the test from running forever if the end is never reached. Lines are
  // collected before the check for "↓ more", so those of the last window count too.
  for (int i = 0; i < 100; ++i) {
    screen = term::StripAnsi(at.View());
    EXPECT_LE(DrawnLines(screen).size(), 24u) << screen;
    for (const std::string& line : DrawnLines(screen))
      seen.insert(line);
    if (screen.find("↓ more") == std::string::npos) break;
    at = Press(at, "down").first;
  }
  for (const std::string& line : DrawnLines(whole)) {
    // An empty line looks the same wherever it stands, so finding one would prove nothing.
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    EXPECT_TRUE(seen.contains(line)) << "never shown: " << line;
  }
  EXPECT_NE(screen.find("\n  q        Quit\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  ↑ more\n"), std::string::npos) << screen;
  // At the end a further press must leave the window alone, neither running past the last line nor
  // starting again from the top.
  EXPECT_EQ(term::StripAnsi(Press(at, "down").first.View()), screen) << "the end stays";
  EXPECT_EQ(at.guide.setupCursor, cursor) << "scrolling leaves the guide's step";

  // Up to the top.
  for (int i = 0; i < 100 && term::StripAnsi(at.View()).find("↑ more") != std::string::npos; ++i)
    at = Press(at, "up").first;
  screen = term::StripAnsi(at.View());
  EXPECT_NE(screen.find("\n  HEALTH CHECKS\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("↑ more"), std::string::npos) << screen;

  // j puts the window back around the guide's selected step.
  for (int i = 0; i < 100 && term::StripAnsi(at.View()).find("↓ more") != std::string::npos; ++i)
    at = Press(at, "down").first;
  // If the window had not moved away, the next check would pass without j doing anything. The
  // match with m also means that j ends on the step it started from.
  ASSERT_NE(at.View(), m.View());
  EXPECT_EQ(Press(at, "j").first.View(), m.View());
  EXPECT_NE(term::StripAnsi(m.View()).find("▸ 4. Link or create an app"), std::string::npos);
  // Leaving and coming back starts at the selected step again.
  hubModel back = Press(Press(at, "esc").first, "?").first;
  // The rows are given anew after the return, so both screens are drawn from the same results and
  // only the scroll position could differ.
  back = WithHelpChecks(back, AppNotLinked());
  EXPECT_EQ(term::StripAnsi(back.View()), term::StripAnsi(m.View()));

  // A terminal tall enough shows the whole screen, without the scroll keys.
  m.height = 60;
  screen = term::StripAnsi(m.View());
  EXPECT_TRUE(screen.ends_with("\n  R re-run checks  esc back  q quit\n")) << screen;
  // Looks for the bare word, which covers both the upward and the downward mark.
  EXPECT_EQ(screen.find("more"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  q        Quit\n"), std::string::npos) << screen;
}

TEST(HelpScreenTest, ASuccessfulCheckClearsTheSignInReason) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.authErr = base::Error("old reason");
  m.healthLoading = true;
  // Built by hand because WithHelpChecks sets the state to "configured", and this message must
  // come without one for the last check to mean anything.
  HealthCheckMsg msg;
  msg.Checks = {{"Authentication", "ok", "", ""}};
  hubModel after = m.Update(term::Msg(msg)).first;
  EXPECT_FALSE(after.authErr);
  EXPECT_FALSE(after.healthLoading);
  EXPECT_EQ(after.projectConfigStatus.State, m.projectConfigStatus.State)
      << "a message without a state keeps the last one";
}

TEST(KeyHelpTest, HintsAreABoldPurpleKeyAndAGreyDescription) {
  {
    // The inner block restores the former profile before the plain one is set, so each half sees
    // only its own change.
    ProfileFor colour(term::ColorProfile::kTrueColor);
    std::string hint = helpKeyRender("q", "quit");
    EXPECT_EQ(term::StripAnsi(hint), "q quit");
    // In the escape sequence 1 means bold and 38;2 starts a foreground colour given as red, green
    // and blue. The key follows directly after the closing m, so these attributes apply to it.
    EXPECT_NE(hint.find("1;38;2;157;97;255mq"), std::string::npos) << hint;
    EXPECT_NE(hint.find("38;2;107;114;128mquit"), std::string::npos) << hint;
  }
  ProfileFor plain(term::ColorProfile::kAscii);
  // Compared without stripping, so a single escape code left in under this profile would fail it.
  EXPECT_EQ(helpKeyRender("q", "quit"), "q quit");
}

TEST(KeyHelpTest, ActionNumbers) {
  struct Case {
    std::string key;
    int count;
    // An optional keeps index 0, the answer for key "1", apart from no match at all.
    std::optional<int> want;
  };
  // The key counts from 1 and the result from 0, so " 3 " of 9 gives 2. Blanks around the number
  // and a leading plus are accepted; anything after the digits, as in "3a" or "2 2", is not. With
  // a count of 9, 0 and 10 fall just outside the range, and with a count of 0 even "1" does. The
  // long row of nines is too large for a 64-bit integer and must give no match, not a wrapped
  // number.
  const Case cases[] = {
      {" 3 ", 9, 2},
      {"1", 9, 0},
      {"9", 9, 8},
      {"+2", 9, 1},
      {"0", 9, std::nullopt},
      {"10", 9, {}},
      {"x", 9, {}},
      {"", 9, {}},
      {"-1", 9, {}},
      {"1", 0, {}},
      {"3a", 9, {}},
      {"2 2", 9, {}},
      {"99999999999999999999", 9, {}},
      {"\t4\n", 9, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(actionNumberIndex(c.key, c.count), c.want) << "'" << c.key << "' of " << c.count;
  }
}

}  // namespace
}  // namespace tamso::tui
