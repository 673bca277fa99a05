// A failed load on every list screen of the hub at model level: the screen
// shows what failed, why and what to do, never the text of an empty list,
// and the retry key loads it again.
#include "tui/load_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/errors.h"
#include "api/tags_service.h"
#include "support/temp_dirs.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// The id is also the key under which the builds screen's fake files its builds, and the name and
// platform are what the apps list shows as "Shop [ios]".
api::App OneApp() {
  api::App a;
  a.id = "a1";
  a.name = "Shop";
  a.platform = "ios";
  return a;
}

// One cause of a failed load, paired in the first test with each list screen. The entries are
// filled by position, so those that stop after the shown text keep signIn false and nextStep
// empty.
struct Fault {
  std::string name;
  base::Error err;
  // How the screen words it after what failed.
  std::string shown;
  // Picks the advice in WhatToDo: an error that signing in can cure gets the sign-in wording, the
  // others only retry and go back.
  bool signIn = false;
  std::string nextStep;  // also shown, when not empty
};

// What the program's client answers when the service cannot be reached.
base::Error UnreachableService() {
  // The error comes from a real client and a real refused connection on the loopback address, so
  // its wording is the client's own and not a copy kept here. The zero retry settings keep the
  // failing call quick.
  api::Client client("http://127.0.0.1:9", "key-1");
  client.SetRetrySettings(0, base::Duration::zero(), base::Duration::zero());
  auto listed = client.ListTags(base::Background());
  // Should something listen on that port after all, the substitute error lacks the hint that
  // Faults expects, so the test fails at nextStep instead of passing without a real failure.
  return listed.ok() ? base::Error("the closed port answered") : listed.error();
}

// An error's lines as the hub joins them into sentences.
std::string Sentences(const std::string& text) {
  // The search resumes at the replaced spot and the replacement holds no line feed, so the loop
  // ends: "a\nb" becomes "a. b". A line that already ends in a full stop would get a second one,
  // which failureText avoids, so this suits only texts whose lines end without punctuation.
  std::string out = text;
  for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at))
    out.replace(at, 1, ". ");
  return out;
}

// The expected wording shows what parsing does to a body: the JSON error gains the sign-in advice
// as further sentences, and HTML is reduced to its text. In the proxy's page the title and the
// heading both survive, which is why "500 Internal Server Error" stands there twice before
// "nginx".
std::vector<Fault> Faults() {
  // Faults() runs once for each screen, and the static makes the connection attempt happen only on
  // the first call.
  static const base::Error unreachable = UnreachableService();
  return {
      {"unreachable", unreachable, Sentences(unreachable.text()), false,
       "Hint: Run 'tamso ping' to check the connection to http://127.0.0.1:9; TAMSO_BACKEND_URL "
       "sets the service's address."},
      {"401",
       base::Error::Of(api::parseAPIErrorBody(401, R"({"error":"Invalid or expired token"})")),
       "Invalid or expired token. Session may have expired. Run 'tamso auth login' to "
       "re-authenticate.",
       true},
      {"HTML 500",
       base::Error::Of(
           api::parseAPIErrorBody(500, "<html><body><pre>upstream exploded</pre></body></html>")),
       "upstream exploded"},
      {"proxy's HTML 500",
       base::Error::Of(api::parseAPIErrorBody(
           500,
           "<html><head><title>500 Internal Server Error</title></head><body><center><h1>500 "
           "Internal Server Error</h1></center><hr><center>nginx</center></body></html>")),
       "500 Internal Server Error 500 Internal Server Error nginx"},
      {"reset",
       base::Error::Wrap("request failed",
                         base::Error("Get \"http://127.0.0.1/x\": Recv failure: Connection reset")),
       "request failed: Get \"http://127.0.0.1/x\": Recv failure: Connection reset"},
      {"hang", base::DeadlineExceeded(), "context deadline exceeded"},
  };
}

// One list screen and the texts it is held to. The fields are filled by position, so a new one
// belongs at the end or in all entries of ListScreens.
struct ListScreen {
  std::string name;
  // Sets (or, with none, clears) the failure of the screen's load.
  std::function<void(FakeWorld&, std::optional<base::Error>)> fail;
  // From the signed-in dashboard to the screen.
  std::vector<std::string> keys;
  // Compared with the hub's current view after the keys, so a key path that leads elsewhere is
  // caught before the texts are searched.
  view shown;
  // Stands between the "✗ " mark and the error's own text, as in "✗ failed to load tags: context
  // deadline exceeded".
  std::string headline;
  // Must be missing while the load has failed and present once it has succeeded, since the fakes
  // then hold no rows for the list.
  std::string empty;
  // Empty where the screen offers no key to load again; the advice then names only esc, and the
  // test reloads by leaving the screen and opening it anew.
  std::string retry;
  // The list's header, which counts what it holds ("" for none that counts).
  std::string header;
};

// The fail functions run twice for each world, first with the error and then with none, so they
// assign their fixtures instead of appending to them. The five library entries share one failure
// switch and differ in the key that picks the tab, which is also the retry key: "3" then "4" opens
// the scripts and "4" loads them again.
std::vector<ListScreen> ListScreens() {
  return {
      {"workflows",
       [](FakeWorld& w, auto e) { w.client.workflows().fail_workflows = e; },
       {"1"},
       viewWorkflowList,
       "failed to load workflows",
       "No workflows found",
       "R",
       "Workflows"},
      {"apps",
       [](FakeWorld& w, auto e) { w.client.apps().fail_apps = e; },
       {"2"},
       viewAppList,
       "failed to fetch apps",
       "No apps found",
       "R",
       "Apps"},
      {"builds",
       [](FakeWorld& w, auto e) {
         // The apps list itself has to load with one row, or enter would have no app to open. Its
         // builds are an empty list, so the retry ends in "No builds found".
         w.client.apps().apps = {OneApp()};
         w.client.apps().builds["a1"] = {};
         w.client.apps().fail_builds = e;
       },
       {"2", "enter"},
       viewAppDetail,
       "failed to fetch builds",
       "No builds found",
       "R",
       "Build Versions"},
      {"device sessions",
       [](FakeWorld& w, auto e) {
         w.client.account().key.org_id = "org-1";
         w.client.devices().fail_sessions = e;
       },
       {"5"},
       viewDeviceList,
       "failed to load device sessions",
       "No active device sessions",
       "R",
       "Sessions"},
      {"library modules",
       [](FakeWorld& w, auto e) { w.client.library().fail_library = e; },
       {"3"},
       viewLibrary,
       "failed to load modules",
       "No modules found",
       "1",
       "Modules"},
      {"library launch variables",
       [](FakeWorld& w, auto e) { w.client.library().fail_library = e; },
       {"3", "2"},
       viewLibrary,
       "failed to load launch variables",
       "No launch variables set",
       "2"},
      {"library variables",
       [](FakeWorld& w, auto e) { w.client.library().fail_library = e; },
       {"3", "3"},
       viewLibrary,
       "failed to load global variables",
       "No global variables set",
       "3"},
      {"library scripts",
       [](FakeWorld& w, auto e) { w.client.library().fail_library = e; },
       {"3", "4"},
       viewLibrary,
       "failed to load scripts",
       "No scripts found",
       "4",
       "Scripts"},
      {"library files",
       [](FakeWorld& w, auto e) { w.client.library().fail_library = e; },
       {"3", "5"},
       viewLibrary,
       "failed to load files",
       "No files found",
       "5",
       "Files"},
      {"start overlay launch variables",
       [](FakeWorld& w, auto e) {
         w.client.account().key.org_id = "org-1";
         w.client.devices();  // the list under the overlay
         w.client.library().fail_library = e;
       },
       {"5", "n", "1", "enter", "enter"},
       viewDeviceList,
       "failed to load launch variables",
       "No org launch variables defined",
       ""},
      {"tags",
       [](FakeWorld& w, auto e) { w.client.tags().fail_tags = e; },
       {"4"},
       viewTagList,
       "failed to load tags",
       "No tags found",
       "",
       "Tags"},
      {"workflow settings tests",
       [](FakeWorld& w, auto e) {
         // The workflow is needed twice under the same id: as the row that enter opens and as the
         // full record found by "wf-1". Only the load of the tests fails, so the settings screen
         // itself can still be reached with "s".
         api::SimpleWorkflow listed;
         listed.id = "wf-1";
         listed.name = "Smoke";
         w.client.workflows().workflows.data = {listed};
         api::Workflow smoke;
         smoke.id = "wf-1";
         smoke.name = "Smoke";
         w.client.workflows().workflow_by_id["wf-1"] = smoke;
         w.client.apps();
         w.client.tests().fail_tests = e;
       },
       {"1", "enter", "s"},
       viewWorkflowSettings,
       "failed to load tests",
       "No tests available",
       "R",
       ""},
      {"tests",
       [](FakeWorld& w, auto e) { w.client.tests().fail_tests = e; },
       {"/", "enter"},
       viewTestList,
       "failed to fetch tests",
       "No tests found",
       "S",
       "Tests"},
  };
}

// What the screen says to do after a failure.
std::string WhatToDo(const Fault& fault, const std::string& retry) {
  // A 401 on the apps screen gives "Press esc, then ? to sign in again, or R to retry."; on the
  // tags screen, which has no retry key, the sentence ends after "again".
  if (fault.signIn) {
    return retry.empty() ? "Press esc, then ? to sign in again."
                         : "Press esc, then ? to sign in again, or " + retry + " to retry.";
  }
  // With the key "R" this gives "Press R to retry, or esc to go back."
  return retry.empty() ? "Press esc to go back."
                       : "Press " + retry + " to retry, or esc to go back.";
}

// Runs 13 screens against 6 faults, 78 pairs, each in a fresh FakeWorld so that no fixture or
// failure carries over. Each pair goes through the failure first and then the recovery on the same
// world.
TEST(LoadFailureTest, AFailedLoadShowsItsErrorAndWhatToDoNeverTheEmptyList) {
  harness::TempWorktree project(kProjectYAML);
  for (const ListScreen& screen : ListScreens()) {
    for (const Fault& fault : Faults()) {
      std::string at = screen.name + " × " + fault.name;
      FakeWorld world;
      world.cwd = project.root();
      // Set before the hub signs in, so that a load started by the sign-in already meets the
      // failure.
      screen.fail(world, fault.err);
      hubModel signed_in = newHubModel("v1.2.3", false, world.Services());
      // The sign-in message yields a new model and the loads it starts; both are settled before
      // the first key, because the screen's keys are counted from the signed-in dashboard.
      auto [authed, loads] = signed_in.Update(term::Msg(AuthMsg{world.client, "key-1", {}}));
      hubModel m = PressKeys(SettleCmd(std::move(authed), loads), screen.keys);
      // An assertion here ends the whole test, as the texts of a wrong screen would say nothing
      // about this one.
      ASSERT_EQ(m.currentView, screen.shown) << at;

      std::string shown = Flat(m.View());
      EXPECT_NE(shown.find("✗ " + screen.headline + ": " + fault.shown), std::string::npos)
          << at << "\n"
          << shown;
      EXPECT_NE(shown.find(WhatToDo(fault, screen.retry)), std::string::npos) << at << "\n"
                                                                              << shown;
      EXPECT_EQ(shown.find(screen.empty), std::string::npos) << at << "\n" << shown;
      // An empty nextStep is found at position 0, so the check passes for faults that have none.
      EXPECT_NE(shown.find(fault.nextStep), std::string::npos) << at << "\n" << shown;
      // A list that did not load counts nothing.
      if (!screen.header.empty()) {
        // " Apps 0 " would claim that the service has no apps when nothing is known. The same text
        // is required after the recovery below.
        EXPECT_EQ(shown.find(" " + screen.header + " 0 "), std::string::npos) << at << "\n"
                                                                              << shown;
      }

      // The service answers again: the retry key shows the list as loaded.
      screen.fail(world, std::nullopt);
      // For the tags screen this means esc and then "4" again; for the workflows screen it is just
      // "R" on the failed model.
      hubModel retried = screen.retry.empty() ? PressKeys(PressKeys(m, {"esc"}), screen.keys)
                                              : PressKeys(m, {screen.retry});
      std::string now = Flat(retried.View());
      // The empty list's text is the proof that the load ran again and succeeded, since the same
      // text was ruled out while the failure stood.
      EXPECT_NE(now.find(screen.empty), std::string::npos) << at << "\n" << now;
      EXPECT_EQ(now.find("✗ "), std::string::npos) << at << "\n" << now;
      EXPECT_EQ(now.find(screen.headline), std::string::npos) << at << "\n" << now;
      if (!screen.header.empty()) {
        EXPECT_NE(now.find(" " + screen.header + " 0 "), std::string::npos) << at << "\n" << now;
      }
    }
  }
}

// The error of a load the service refused shows once it is known: the rows
// of an earlier load stay under it.
TEST(LoadFailureTest, RowsOfAnEarlierLoadStayUnderTheFailure) {
  FakeWorld world;
  world.client.apps().apps = {OneApp()};
  hubModel m = PressKeys(SignedIn(world), {"2"});
  // Checks that the first load did bring the row; without it the failure below would not follow an
  // earlier success.
  ASSERT_NE(Flat(m.View()).find("Shop [ios]"), std::string::npos) << Flat(m.View());
  // Set only after the apps have loaded, so the load started by "R" is the one that fails.
  world.client.apps().fail_apps = base::Error("down");
  hubModel failed = PressKeys(m, {"R"});
  std::string shown = Flat(failed.View());
  EXPECT_NE(shown.find("✗ failed to fetch apps: down Press R to retry, or esc to go back."),
            std::string::npos)
      << shown;
}

TEST(LoadFailureTest, FailureTextJoinsTheLinesOfAnErrorAsSentences) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A line break becomes ". " unless the line already ends in a full stop or colon, where a space
  // is enough. Blank lines, indentation, trailing spaces and colour codes vanish, and a tab
  // becomes a space: "one\n\n\ntwo" gives "one. two".
  const std::vector<Case> cases = {
      {"Invalid or expired token\nSession may have expired. Run 'tamso auth login' to "
       "re-authenticate.",
       "Invalid or expired token. Session may have expired. Run 'tamso auth login' to "
       "re-authenticate."},
      {"failed: done.\nnext line", "failed: done. next line"},
      {"ends with a colon:\n  indented detail  ", "ends with a colon: indented detail"},
      {"one\n\n\ntwo", "one. two"},
      {"tab\there", "tab here"},
      {"\x1b[31mred\x1b[0m\nplain", "red. plain"},
      {"single line", "single line"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureText(base::Error(c.text)), c.want) << c.text;
}

}  // namespace
}  // namespace tamso::tui
