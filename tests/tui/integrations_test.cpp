// The GitHub integration screen at model level: its keys, the connect
// attempt's poll chain, the publication and the rendering.
#include "tui/integrations.h"

#include <gtest/gtest.h>

#include "api/integrations.h"
#include "hub_fakes.h"
#include "platform/term/width.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// The repositories are default-constructed entries, so only their number carries meaning.
// Installation and access are both set, and a caller that wants an unconnected answer clears
// has_access afterwards. The count must not be negative, because the cast to size_t would turn it
// into a huge size.
api::GithubRepositoriesResponse Connected(int repositories) {
  api::GithubRepositoriesResponse r;
  r.installation = api::GithubOrgInstallation{};
  r.has_access = true;
  r.repositories.resize(static_cast<size_t>(repositories));
  return r;
}

// Moves the response into a shared, read-only object, which is the form that both the model's
// integrationsRepos and the status and check messages carry.
std::shared_ptr<const api::GithubRepositoriesResponse> Shared(api::GithubRepositoriesResponse r) {
  return std::make_shared<const api::GithubRepositoriesResponse>(std::move(r));
}

// Runs cmd and applies its one message.
std::pair<hubModel, Cmd> ApplyIntegrationsCmd(const hubModel& m, const Cmd& cmd) {
  // The count is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value. A wrong count therefore fails the test but execution goes on, and the guard below
  // keeps front() off an empty vector. Of several messages only the first would be applied.
  auto msgs = RunCmd(cmd);
  EXPECT_EQ(msgs.size(), 1u);
  if (msgs.empty()) return {m, Cmd()};
  return m.Update(msgs.front());
}

// Styling is stripped so that a search can span text drawn in several styles. Most checks below
// also include the newline and the indent, which pins the position of the text on its line.
std::string GithubScreen(const hubModel& m) {
  return term::StripAnsi(m.View());
}

// gtest builds a new fixture for each test, so scripted answers, opened addresses and a changed
// working directory never carry over from one test to the next.
class IntegrationsTest : public ::testing::Test {
 protected:
  IntegrationsTest() {
    world_.client.integrations().github_install =
        api::GithubInstallURLResponse{"st", "https://gh.test/install"};
  }
  // Returns the model after its first status load has been run and applied. That load uses up one
  // scripted repository answer, which a test that scripts a sequence has to count in.
  hubModel Entered() {
    auto [m, cmd] = Press(SignedIn(world_), "7");
    EXPECT_EQ(m.currentView, viewIntegrations);
    return ApplyIntegrationsCmd(m, cmd).first;
  }
  FakeWorld world_;
};

TEST_F(IntegrationsTest, EnteringLoadsTheStatus) {
  // The model returned by the key press is the loading state. The request itself happens only when
  // cmd is run, so both states can be looked at separately.
  auto [m, cmd] = Press(SignedIn(world_), "7");
  EXPECT_TRUE(m.integrations.integrationsLoading);
  std::string screen = GithubScreen(m);
  EXPECT_NE(screen.find("  GitHub   checking...\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  Loading status...\n"), std::string::npos);
  hubModel loaded = ApplyIntegrationsCmd(m, cmd).first;
  EXPECT_FALSE(loaded.integrations.integrationsLoading);
  // A loaded status and a connected one are different things: here the pointer is set while the
  // badge still says "not connected".
  ASSERT_TRUE(loaded.integrations.integrationsRepos);
  screen = GithubScreen(loaded);
  EXPECT_NE(screen.find("  GitHub   not connected\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Press c to install the Tamso GitHub App in your browser.\n"),
            std::string::npos);

  // Without a client: nothing loads and the screen asks to connect.
  hubModel out = SignedOut(world_);
  // Calls the entry function directly, without the key handling that Press goes through.
  auto [entered, none] = enterIntegrationsView(out);
  EXPECT_FALSE(none);
  EXPECT_FALSE(entered.integrations.integrationsLoading);
  screen = GithubScreen(entered);
  EXPECT_NE(screen.find("  GitHub   not connected\n"), std::string::npos) << screen;
  // This advice differs from the signed-in one above, which offers the c key. Without a client
  // there is no loaded status to judge by, yet the badge reads the same.
  EXPECT_NE(screen.find("  Connect the Tamso GitHub App to enable PR automation.\n"),
            std::string::npos);
  EXPECT_EQ(screen.find("Loading status"), std::string::npos);
}

TEST_F(IntegrationsTest, TheScreen) {
  hubModel m = Entered();
  std::string screen = GithubScreen(m);
  // The screen is titled by its name, never by the version.
  EXPECT_NE(screen.find("TAMSO  Integrations"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  INTEGRATIONS\n"), std::string::npos) << screen;
  // The marker takes one column of the indent: the selected row starts with two spaces, the marker
  // and a space, the others with four spaces, so the labels stay aligned as the cursor moves.
  EXPECT_NE(screen.find("\n  ▸ [c] Connect GitHub  Install the Tamso GitHub App in your browser\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("\n    [p] Publish config  Publish the complete project configuration\n"),
            std::string::npos);
  EXPECT_NE(screen.find("\n    [o] Open dashboard  Manage GitHub in the web dashboard\n"),
            std::string::npos);
  // ends_with also checks that nothing is drawn below the key help and that its line is
  // terminated.
  EXPECT_TRUE(screen.ends_with(
      "  ↑/↓ move  enter select  c connect  p publish  o open  r refresh  esc back\n"))
      << screen;

  struct Case {
    int repositories;
    bool connected;
    std::string badge, detail;
  };
  // One repository takes the singular word, while zero takes the plural and still counts as
  // connected. The last row has two repositories but no access, which shows that the count does
  // not decide the badge.
  const Case cases[] = {
      {3, true, "connected · PR automation available",
       "3 repositories accessible · open the dashboard to manage projects"},
      {1, true, "connected · PR automation available",
       "1 repository accessible · open the dashboard to manage projects"},
      {0, true, "connected · PR automation available",
       "0 repositories accessible · open the dashboard to manage projects"},
      {2, false, "not connected", "Press c to install the Tamso GitHub App in your browser."},
  };
  for (const Case& c : cases) {
    api::GithubRepositoriesResponse r = Connected(c.repositories);
    // Only has_access is cleared; the installation set by Connected stays. An installation without
    // access must therefore read as "not connected".
    if (!c.connected) r.has_access = false;
    m.integrations.integrationsRepos = Shared(r);
    EXPECT_EQ(term::StripAnsi(renderGithubStatusBadge(m)), c.badge);
    EXPECT_EQ(githubStatusDetail(m), c.detail);
  }

  // The rules follow the terminal's width.
  for (auto [columns, cells] : {std::pair{0, 58}, std::pair{40, 36}, std::pair{2, 0}}) {
    // A width of 0 falls back to a rule of 58 cells. Otherwise the rule is four cells shorter than
    // the terminal: 40 gives 36, and 2 gives 0 rather than a negative length.
    m.width = columns;
    std::string rule = "\n  ";
    // The rule character takes several bytes in UTF-8, so it is appended once per cell instead of
    // using the string constructor that repeats a single char.
    for (int i = 0; i < cells; ++i)
      rule += "─";
    // With the line's indent in front and the newline behind, only a rule of exactly this length
    // matches; a longer or shorter one fails.
    EXPECT_NE(GithubScreen(m).find(rule + "\n"), std::string::npos) << columns;
  }
}

TEST_F(IntegrationsTest, CursorAndEnter) {
  hubModel m = Entered();
  // The cursor stops at the first row and does not wrap round to the last.
  EXPECT_EQ(Press(m, "k").first.integrations.integrationsCursor, 0);
  hubModel second = Press(m, "j").first;
  EXPECT_EQ(second.integrations.integrationsCursor, 1);
  // Starting from row 1, the first "down" reaches row 2 and the second changes nothing, so the
  // cursor stops at the end as well. Press returns a new model, which is why m and second can be
  // used again below.
  hubModel third = Press(Press(second, "down").first, "down").first;
  EXPECT_EQ(third.integrations.integrationsCursor, 2);
  EXPECT_EQ(Press(third, "up").first.integrations.integrationsCursor, 1);

  // Enter acts on the row under the cursor: 0 connects, 1 publishes and 2 opens the dashboard. The
  // commands for connecting and publishing are not run here; only the flags set by the key press
  // are checked.
  auto [publishing, publish] = Press(second, "enter");
  EXPECT_TRUE(publishing.integrations.integrationsPublishing);
  auto [opened, none] = Press(third, "enter");
  EXPECT_FALSE(none);
  // The address is already recorded although no command was returned, so the dashboard is opened
  // while the key is being handled.
  EXPECT_EQ(*world_.opened, std::vector<std::string>{"https://app.invalid/integrations/github"});
  EXPECT_NE(GithubScreen(opened).find("\n  ✓ Opened the dashboard in your browser.\n"),
            std::string::npos);
  auto [connecting, connect] = Press(m, "enter");
  EXPECT_TRUE(connecting.integrations.integrationsConnecting);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  auto [same, nothing] = Press(m, "x");
  EXPECT_FALSE(nothing);
  EXPECT_EQ(same.currentView, viewIntegrations);
}

TEST_F(IntegrationsTest, ConnectPollsUntilTheInstallationShowsUp) {
  api::GithubRepositoriesResponse not_yet;
  // The answers are used in order. Entered takes the first, and the four checks of the poll chain
  // get "not yet", the error, "not yet" and the connected answer, which is where the expected
  // count of 4 comes from.
  world_.client.integrations().github_repos = {not_yet, not_yet, base::Error("flaky"), not_yet,
                                               Connected(2)};
  hubModel m = Entered();  // the first answer
  auto [connecting, start] = Press(m, "c");
  EXPECT_TRUE(connecting.integrations.integrationsConnecting);
  EXPECT_NE(
      GithubScreen(connecting).find("● Opening the GitHub App install page in your browser ..."),
      std::string::npos);
  // A second press returns an empty command, so it cannot start a rival poll chain or open the
  // browser again.
  EXPECT_FALSE(Press(connecting, "c").second) << "one attempt at a time";
  EXPECT_FALSE(Press(connecting, "p").second) << "no publication during an attempt";

  // Running the start command gets the install address and opens it. Applying its message then
  // begins the chain: the sequence number goes from 0 to 1, the deadline is set, and the first
  // tick comes back as the next command.
  auto [waiting, tick] = ApplyIntegrationsCmd(connecting, start);
  EXPECT_EQ(*world_.opened, std::vector<std::string>{"https://gh.test/install"});
  EXPECT_EQ(waiting.integrations.integrationsPollSeq, 1);
  // The deadline is counted from the fake world's clock, which this test never moves. That allows
  // an exact comparison and keeps the deadline from passing during the loop, even though the ticks
  // below wait in real time.
  EXPECT_EQ(waiting.integrations.integrationsConnectDeadline,
            world_.now.Add(std::chrono::seconds(180)));
  EXPECT_NE(GithubScreen(waiting).find("● Waiting for the install to finish in your browser ..."),
            std::string::npos);

  // Each tick checks; failures and "not yet" wait for the next tick.
  hubModel cur = waiting;
  Cmd next = tick;
  int checks = 0;
  while (cur.integrations.integrationsConnecting) {
    // The bound turns a chain that never ends into a failure instead of a hang. Each round waits
    // about 3 seconds, so the four expected rounds take about 12.
    ASSERT_LT(++checks, 10);
    auto start_tick = std::chrono::steady_clock::now();
    // One round has two halves: the tick's message yields the check command, and the check's
    // message yields either the next tick or, once connected, nothing.
    auto [ticked, check] = ApplyIntegrationsCmd(cur, next);
    // The limit is 100 ms below the 3 seconds to leave room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - start_tick, std::chrono::milliseconds(2900))
        << "a tick comes 3 seconds later";
    ASSERT_TRUE(check);
    // std::tie assigns to the existing cur and next, where a structured binding would declare new
    // variables and the loop would never advance.
    std::tie(cur, next) = ApplyIntegrationsCmd(ticked, check);
  }
  EXPECT_EQ(checks, 4);
  EXPECT_FALSE(next);
  EXPECT_NE(GithubScreen(cur).find("✓ GitHub connected."), std::string::npos) << GithubScreen(cur);
  EXPECT_NE(GithubScreen(cur).find("connected · PR automation available"), std::string::npos);

  // Connected: c answers at once and opens nothing.
  auto [already, none] = Press(cur, "c");
  EXPECT_FALSE(none);
  EXPECT_NE(GithubScreen(already).find("✓ GitHub is already connected."), std::string::npos);
  // The single entry is the install page from the first attempt.
  EXPECT_EQ(world_.opened->size(), 1u);
}

TEST_F(IntegrationsTest, StaleAndLateAnswersOfTheConnectAttempt) {
  hubModel m = Entered();
  // The running attempt is set up by hand, which avoids the real waits. The number 4 identifies
  // the current chain, and the messages below carry either 4 or the outdated 3.
  m.integrations.integrationsConnecting = true;
  m.integrations.integrationsPollSeq = 4;
  m.integrations.integrationsConnectDeadline = world_.now.Add(std::chrono::seconds(10));

  // A tick or check of another chain is dropped.
  EXPECT_FALSE(m.Update(term::Msg(IntegrationsPollTickMsg{3})).second);
  // Even an answer that reports a connection is ignored when its number is old: 3 does not match
  // 4, so the attempt keeps running.
  auto [stale, none] =
      m.Update(term::Msg(IntegrationsConnectCheckMsg{Shared(Connected(1)), {}, 3}));
  EXPECT_FALSE(none);
  EXPECT_TRUE(stale.integrations.integrationsConnecting);
  // The counterpart to the dropped tick: with the matching number 4, a tick does start a check.
  EXPECT_TRUE(m.Update(term::Msg(IntegrationsPollTickMsg{4})).second);

  // esc ends the chain: its late ticks start nothing.
  hubModel left = Press(m, "esc").first;
  EXPECT_EQ(left.currentView, viewDashboard);
  EXPECT_FALSE(left.integrations.integrationsConnecting);
  // Leaving raises the number from 4 to 5. A tick already under way cannot be called back, but it
  // still carries 4 and no longer matches.
  EXPECT_EQ(left.integrations.integrationsPollSeq, 5);
  EXPECT_FALSE(left.Update(term::Msg(IntegrationsPollTickMsg{4})).second);

  // A check that finds the organisation connected wins after the deadline.
  hubModel late = m;
  // The attempt in m is untouched by the key press above, so this copy is still connecting with
  // number 4. Only its deadline is moved, to one second before the world's present time.
  late.integrations.integrationsConnectDeadline = world_.now.Add(-std::chrono::seconds(1));
  hubModel won =
      late.Update(term::Msg(IntegrationsConnectCheckMsg{Shared(Connected(1)), {}, 4})).first;
  EXPECT_NE(GithubScreen(won).find("✓ GitHub connected."), std::string::npos);
  // A failed check after the deadline ends the attempt.
  auto [timed_out, no_more] =
      late.Update(term::Msg(IntegrationsConnectCheckMsg{nullptr, base::Error("503"), 4}));
  // The same kind of failure before the deadline would lead to another tick, as the "flaky" answer
  // in the polling test does. Past the deadline no command follows.
  EXPECT_FALSE(no_more);
  EXPECT_FALSE(timed_out.integrations.integrationsConnecting);
  EXPECT_NE(GithubScreen(timed_out).find("✗ Timed out waiting for the install. Finish it in the "
                                         "browser, then press r to refresh."),
            std::string::npos);

  // A tick without a client ends the attempt.
  hubModel no_client = m;
  // The sequence number matches, so the tick gets past the check for old chains, and it is the
  // absent client that ends the attempt.
  no_client.client = nullptr;
  auto [ended, nothing] = no_client.Update(term::Msg(IntegrationsPollTickMsg{4}));
  EXPECT_FALSE(nothing);
  EXPECT_FALSE(ended.integrations.integrationsConnecting);
}

TEST_F(IntegrationsTest, ConnectStartFailures) {
  hubModel m = Entered();
  m.integrations.integrationsConnecting = true;
  // The message holds the install answer, the error from opening the browser and the error from
  // the request, in that order. A request error ends the attempt, whereas a browser error does
  // not.
  hubModel failed = m.Update(term::Msg(IntegrationsConnectStartedMsg{
                                 nullptr, std::nullopt, base::Error("502 Bad Gateway")}))
                        .first;
  EXPECT_FALSE(failed.integrations.integrationsConnecting);
  EXPECT_NE(GithubScreen(failed).find("✗ Could not start GitHub install: 502 Bad Gateway"),
            std::string::npos);
  // A browser that cannot open: the address to open by hand, and polling.
  auto install = std::make_shared<const api::GithubInstallURLResponse>(
      api::GithubInstallURLResponse{"", "https://gh.test/install"});
  // Update left m as it was, so it is still connecting here despite the failure handled above.
  auto [by_hand, tick] = m.Update(
      term::Msg(IntegrationsConnectStartedMsg{install, base::Error("no browser"), std::nullopt}));
  // Polling has to go on because the install can still be completed from the address shown, and
  // only a check will notice it.
  EXPECT_TRUE(tick);
  EXPECT_NE(GithubScreen(by_hand).find("● Open this URL to install: https://gh.test/install"),
            std::string::npos)
      << GithubScreen(by_hand);

  // r during an attempt loads the status and keeps the attempt.
  auto [refreshing, fetch] = Press(by_hand, "r");
  EXPECT_TRUE(refreshing.integrations.integrationsConnecting);
  EXPECT_NE(GithubScreen(refreshing).find("\n  Loading status...\n"), std::string::npos);
  hubModel refreshed = ApplyIntegrationsCmd(refreshing, fetch).first;
  EXPECT_NE(GithubScreen(refreshed).find("\n  ● \n"), std::string::npos) << GithubScreen(refreshed);
}

TEST_F(IntegrationsTest, StatusFailuresKeepTheLastStatus) {
  hubModel m = Entered();
  m.integrations.integrationsRepos = Shared(Connected(2));
  // Set by hand so that the failure message has a loading state to clear.
  m.integrations.integrationsLoading = true;
  hubModel failed =
      m.Update(term::Msg(IntegrationsStatusMsg{nullptr, base::Error("timeout")})).first;
  EXPECT_FALSE(failed.integrations.integrationsLoading);
  // The message's null response must not replace the stored one, otherwise a passing network error
  // would make a connected organisation look unconnected.
  EXPECT_TRUE(failed.integrations.integrationsRepos);
  EXPECT_NE(GithubScreen(failed).find("✗ Failed to load GitHub status: timeout"),
            std::string::npos);
  // Commands without a client answer "not authenticated" without a call.
  auto msgs = RunCmd(fetchIntegrationsStatusCmd(nullptr));
  // An ASSERT, since the next line dereferences the found message.
  ASSERT_NE(Find<IntegrationsStatusMsg>(msgs), nullptr);
  EXPECT_EQ(Find<IntegrationsStatusMsg>(msgs)->Err->text(), "not authenticated");
  msgs = RunCmd(publishProjectConfigurationCmd(nullptr, "/w"));
  EXPECT_EQ(Find<IntegrationsPublishDoneMsg>(msgs)->Err->text(), "not authenticated");
}

TEST_F(IntegrationsTest, PublishingTheProjectConfiguration) {
  harness::TempWorktree project(kProjectYAML);
  project.Git({"remote", "add", "origin", "https://github.com/Acme/Shop.git"});
  world_.cwd = project.root();
  FakeProjects& projects = world_.client.projects();
  hubModel m = Entered();
  auto [publishing, cmd] = Press(m, "p");
  EXPECT_TRUE(publishing.integrations.integrationsPublishing);
  EXPECT_NE(GithubScreen(publishing).find("● Publishing the complete project configuration ..."),
            std::string::npos);
  // A publication blocks all three keys, unlike a connect attempt, during which r still loads the
  // status.
  EXPECT_FALSE(Press(publishing, "p").second);
  EXPECT_FALSE(Press(publishing, "c").second);
  EXPECT_FALSE(Press(publishing, "r").second) << "no refresh during a publication";

  hubModel done = ApplyIntegrationsCmd(publishing, cmd).first;
  EXPECT_FALSE(done.integrations.integrationsPublishing);
  EXPECT_NE(GithubScreen(done).find("✓ Published the complete project configuration."),
            std::string::npos)
      << GithubScreen(done);
  // The project's configuration is read, then replaced.
  auto calls = projects.Calls();
  // The read is matched by its beginning, so anything the fake records after the repository does
  // not matter. The replacement is compared as a whole string.
  auto read = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.starts_with(
        "ReadProjectConfiguration 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01 github:Acme/Shop");
  });
  auto replaced = std::find(calls.begin(), calls.end(),
                            "ReplaceProjectConfiguration 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01");
  ASSERT_NE(read, calls.end()) << ::testing::PrintToString(calls);
  EXPECT_GT(replaced, read) << ::testing::PrintToString(calls);

  struct Case {
    std::optional<base::Error> err;
    std::string outcome, want;
  };
  // "unchanged" and "applied" are both successes with different words. In the error row the
  // outcome is empty and the error's text is shown after the prefix.
  const Case cases[] = {
      {std::nullopt, "unchanged", "✓ Tamso already has this project configuration."},
      {std::nullopt, "applied", "✓ Published the complete project configuration."},
      {base::Error("git_authority_rejects_manual_write"), "",
       "✗ Publish failed: git_authority_rejects_manual_write"},
  };
  for (const Case& c : cases) {
    // Each case starts again from the same publishing model, because Update returns a changed
    // copy. The messages are built by hand, so no service call is involved.
    hubModel after =
        publishing.Update(term::Msg(IntegrationsPublishDoneMsg{c.outcome, c.err})).first;
    EXPECT_NE(GithubScreen(after).find(c.want), std::string::npos) << GithubScreen(after);
  }

  // A service answer without an outcome is no result.
  projects.replace_outcome = "";
  // Runs the command on its own, without a model, so the error can be read directly from the
  // message rather than from the screen.
  auto msgs = RunCmd(publishProjectConfigurationCmd(world_.client, project.root()));
  EXPECT_EQ(Find<IntegrationsPublishDoneMsg>(msgs)->Err->text(),
            "server returned no publication result");
}

TEST_F(IntegrationsTest, APublicationWithoutAGithubRemoteSaysWhatToDoFromTheHub) {
  struct Case {
    std::string name;
    std::vector<std::string> remote;  // git arguments; empty for no origin
    std::string want;
  };
  // Both messages end with a git command and the key that retries. The second remote has user
  // information before the host, and the expected text shows the address without it.
  const std::vector<Case> cases = {
      {"no origin remote",
       {},
       "✗ Publish failed: could not determine the GitHub repo: the project's git repository has "
       "no origin remote; add one (git remote add origin https://github.com/owner/name.git), "
       "then press p to publish again"},
      {"an origin elsewhere",
       {"remote", "add", "origin", "https://token@git.example.com/acme/shop.git"},
       "✗ Publish failed: could not parse a GitHub repo from remote "
       "\"https://git.example.com/acme/shop.git\"; point origin at the GitHub repository (git "
       "remote set-url origin https://github.com/owner/name.git), then press p to publish "
       "again"},
  };
  for (const Case& c : cases) {
    // Each case gets its own worktree, which starts without an origin, so the first case needs no
    // git command at all.
    harness::TempWorktree project(kProjectYAML);
    if (!c.remote.empty()) project.Git(c.remote);
    world_.cwd = project.root();
    hubModel m = Entered();
    auto [publishing, cmd] = Press(m, "p");
    hubModel done = ApplyIntegrationsCmd(publishing, cmd).first;
    std::string screen = GithubScreen(done);
    // The status may wrap at the screen's width: compare it as one line.
    std::string flat;
    // Turning newlines into spaces and then shrinking runs of spaces undoes the wrapping: a line
    // break followed by an indent becomes the single space of the expected sentence.
    for (char ch : screen)
      flat += ch == '\n' ? ' ' : ch;
    // Each pass makes the text one character shorter, so the loop ends, and runs longer than two
    // spaces are reduced over several passes.
    while (flat.find("  ") != std::string::npos)
      flat.replace(flat.find("  "), 2, " ");
    EXPECT_NE(flat.find(c.want), std::string::npos) << c.name << "\n" << screen;
    // On an 80-column terminal the advice wraps inside the window.
    hubModel narrow = done;
    // Only the width changes, so the same result is drawn again without publishing a second time.
    narrow.width = 80;
    std::string wrapped = GithubScreen(narrow);
    // Walks the screen line by line, with the newline left out of each piece. The width is counted
    // in terminal cells, since symbols such as the rule character take more bytes than cells.
    for (size_t at = 0, nl; (nl = wrapped.find('\n', at)) != std::string::npos; at = nl + 1) {
      EXPECT_LE(platform::term::StringWidth(wrapped.substr(at, nl - at)), 80) << c.name << "\n"
                                                                              << wrapped;
    }
    EXPECT_NE(wrapped.find("publish again"), std::string::npos) << wrapped;
    EXPECT_EQ(screen.find("--repo"), std::string::npos) << c.name << ": the hub has no such flag";
    EXPECT_EQ(screen.find("token"), std::string::npos) << c.name;
  }
}

TEST_F(IntegrationsTest, APublicationOfABrokenProjectNamesItsRepair) {
  // The extra top-level "tests" key is what makes the project count as legacy. The key press still
  // returns a command, and the complaint arrives with that command's message.
  harness::TempWorktree legacy(std::string(kProjectYAML) + "tests: {}\n");
  world_.cwd = legacy.root();
  hubModel m = Entered();
  auto [publishing, cmd] = Press(m, "p");
  hubModel done = ApplyIntegrationsCmd(publishing, cmd).first;
  EXPECT_NE(
      GithubScreen(done).find("✗ Publish failed: Local configuration uses the legacy format; run "
                              "'tamso config migrate'"),
      std::string::npos)
      << GithubScreen(done);

  // A working directory that cannot be read starts nothing.
  auto services = std::make_shared<HubServices>(*world_.Services());
  // The services are copied first, so only this model sees the failing directory lookup; the
  // fixture's own services keep working.
  services->workingDirectory = []() -> base::Result<std::string> {
    return base::Error("getwd: gone");
  };
  hubModel lost = m;
  lost.services = services;
  auto [refused, none] = Press(lost, "p");
  // The directory is resolved while the key is handled, before any command exists. The failure is
  // therefore on the screen at once, and its wording differs from "Publish failed".
  EXPECT_FALSE(none);
  EXPECT_NE(GithubScreen(refused).find("✗ Could not resolve project directory: getwd: gone"),
            std::string::npos);
}

TEST_F(IntegrationsTest, ConnectAndPublishNeedASignIn) {
  hubModel out = SignedOut(world_);
  // The view is set directly, so the keys reach this screen's handling without a sign-in.
  out.currentView = viewIntegrations;
  for (const char* key : {"c", "p"}) {
    auto [m, cmd] = Press(out, key);
    // Both keys lead to the sign-in screen, with its health check already marked as loading.
    EXPECT_EQ(m.currentView, viewHelp) << key;
    EXPECT_TRUE(m.healthLoading) << key;
  }
  auto [connect, c1] = startGithubConnect(out);
  // The two start functions share the redirect but name their own action in the error, so the user
  // can tell what asked for the sign-in.
  EXPECT_EQ(connect.authErr->text(), "Connecting GitHub requires authentication.");
  auto [publish, c2] = startProjectConfigurationPublish(out);
  EXPECT_EQ(publish.authErr->text(), "Publishing project configuration requires authentication.");
}

// A sign-in the service rejected sends Connect to the sign-in screen, whose
// words name what that screen offers: Enter for the browser, "a" for a key.
TEST_F(IntegrationsTest, ALapsedSignInNamesWhatTheSignInScreenOffers) {
  hubModel m = Entered();
  // The rejection comes after Entered, so the screen was reached with a working sign-in. The model
  // still holds its client, which shows that having a client is not enough: the sign-in's standing
  // is checked too.
  world_.client.Standing().Reset(api::SignInState::kRejected);
  auto [asked, cmd] = startGithubConnect(m);
  // An ASSERT, because the error is dereferenced below to read its words.
  ASSERT_TRUE(asked.authErr);
  EXPECT_EQ(asked.currentView, viewHelp);
  const std::string said = asked.authErr->text();
  EXPECT_NE(said.find("Press Enter for browser login, or 'a' for API key login."),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("'Log in'"), std::string::npos) << said;
  // The command is settled before drawing, so the error's advice is compared with the options that
  // the finished sign-in screen lists.
  std::string screen = platform::term::StripAnsi(SettleCmd(asked, cmd).View());
  EXPECT_NE(screen.find("Continue with browser login"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Use API key login"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tamso::tui
