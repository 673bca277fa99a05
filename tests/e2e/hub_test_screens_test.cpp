// The hub's test list and test detail on a real terminal against the
// stand-in's test library: merged rows, paging and scrolling, filters and the
// tag picker, push, pull and diff, and rename.
#include <nlohmann/json.hpp>

#include "hub_journey.h"
#include "support/fake_tags.h"
#include "support/fake_tests.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

constexpr char kTestScreensProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kLookup[] = "/api/v1/tests/get_test_by_id/{id}";
constexpr char kUpdate[] = "/api/v1/tests/update/{id}";
// No test is added under this id, so its status lookup finds nothing and the linked file shows as
// stale.
constexpr char kGhostID[] = "e9000000-0000-4000-8000-000000000001";

// A linked file at version v with no recorded checksum (no local edits).
std::string linkedFile(const std::string& id, int v, const std::string& name) {
  // Both versions get the same v, so neither side is ahead: v = 2 writes remote_version: 2 and
  // local_version: 2.
  return "_meta:\n    remote_id: " + id + "\n    remote_version: " + std::to_string(v) +
         "\n    local_version: " + std::to_string(v) +
         "\ntest:\n    metadata:\n        name: " + name + "\n        platform: ios\n";
}

// The same file edited since (its checksum is not that of its content), with
// its list of blocks: a push sends it.
std::string editedFile(const std::string& id, int v, const std::string& name) {
  // The quotes keep 0000 a string in YAML; bare, it would read as a number.
  return "_meta:\n    remote_id: " + id + "\n    remote_version: " + std::to_string(v) +
         "\n    local_version: " + std::to_string(v) + "\n    checksum: \"0000\"" +
         "\ntest:\n    metadata:\n        name: " + name + "\n        platform: ios\n" +
         "    blocks: []\n";
}

class HubTestScreensTest : public TamsoTest {
 protected:
  // Members are built in the order they are declared, so org_ is ready when tags_ takes it.
  // Declaring tags_ above org_ would break that, whatever the order written here.
  HubTestScreensTest() : org_(ServeSampleOrganisation(svc_)), lib_(svc_), tags_(svc_, org_) {
    int code = 0;
    // The shell's command -v exits with 0 when tmux is found. The answer is only stored here,
    // because GTEST_SKIP returns from the function it stands in and cannot be used in a
    // constructor; each test does the skipping.
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  // Each call starts a new hub, which the caller owns. Files and library entries that the first
  // screen should show must exist before it.
  TmuxHub Start() { return TmuxHub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root()); }
  // From the dashboard: the list filtered to one name, then its detail.
  void OpenDetail(const TmuxHub& hub, const std::string& name) {
    // A failed ASSERT here returns from this helper only, not from the test, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
    // The pattern asks for a digit, so a heading that has no count yet does not end the wait.
    ASSERT_TRUE(hub.WaitForPane("Tests [0-9]"));
    hub.Keys("/");
    ASSERT_TRUE(hub.WaitForPane("Browse tests"));
    // With -l, tmux types the text as it stands instead of looking for key names in it. The
    // quoting keeps a name with spaces in one piece.
    hub.Keys("-l " + ShellQuote(name));
    hub.Keys("Enter");
    // The name must match one row only: with two matches the pane would read "Tests 2/" and this
    // wait would fail, rather than the next Enter opening the wrong test.
    ASSERT_TRUE(hub.WaitForPane("Tests 1/"));
    hub.Keys("Enter");
    ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
    // Waits for the sync line with its version, such as "Sync  ✓ synced  (v2)", so that a caller's
    // next key acts on a detail whose state is known.
    ASSERT_TRUE(hub.WaitForPane("Sync +[^\\n]*\\(v[0-9]+\\)"));
  }
  size_t Lookups(const std::string& id) const {
    size_t n = 0;
    // The route pattern records lookups of all ids together, so the id is compared for each
    // request.
    for (const RecordedRequest& r : svc_.Requests("GET", kLookup)) {
      if (r.Param("id") == id) ++n;
    }
    return n;
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  FakeTags tags_;
  // WriteTestFile("login", ...) lands in .tamso/tests/login.yaml below this root, the path the
  // tests read back.
  TempWorktree project_{kTestScreensProject};
  bool have_tmux_ = false;
};

// Three service tests and three local files make five rows, because login exists on both sides and
// is joined by its remote id. draft has no _meta and is local-only, ghost points at an unknown id,
// and Checkout and Search have no file.
TEST_F(HubTestScreensTest, TheListMergesLocalFilesWithTheOrganisationsTests) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string login = lib_.AddTest({{"name", "Login"}, {"platform", "ios"}});
  lib_.AddTest({{"name", "Checkout"}, {"platform", "android"}});
  lib_.AddTest({{"name", "Search"}, {"platform", "ios"}});
  project_.WriteTestFile("login", linkedFile(login, 1, "login"));
  project_.WriteTestFile("draft", "test:\n    metadata:\n        name: draft\n");
  project_.WriteTestFile("ghost", linkedFile(kGhostID, 1, "ghost"));
  // No test carries this tag, so filtering by it must leave no rows.
  tags_.Add({"0d000000-0000-4000-8000-000000000001", "Smoke", "#22C55E", ""});

  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  // No key has been sent yet: the hub asks for the organisation's tests while the dashboard is up.
  ASSERT_TRUE(svc_.WaitForCount("GET", "/api/v1/tests/get_simple_tests", 1));
  hub.Keys("/");
  hub.Keys("Escape");
  // The list shows its count with the filter open too; esc has closed it once
  // the prompt is gone (a key before then could join the esc as alt+key).
  ASSERT_TRUE(WaitFor(
      [&] {
        // One snapshot serves both checks, so they speak of the same screen. The newline after 5
        // rules out a filtered count such as "Tests 5/5".
        std::string pane = hub.Pane();
        return pane.find("Tests 5\n") != std::string::npos &&
               pane.find("/ > ") == std::string::npos;
      },
      "the list with its filter closed"))
      << hub.Pane();
  // The expected text is a regular expression, so literal brackets are escaped, and [^\n]* keeps
  // the match within one row.
  EXPECT_TRUE(hub.WaitForPane("L draft [^\\n]*local-only \\(local\\)"));
  EXPECT_TRUE(hub.WaitForPane("! ghost \\[ios\\] stale \\(local\\) \\[missing-upstream\\]"));
  EXPECT_TRUE(hub.WaitForPane("✓ login \\[ios\\] synced \\(local\\)"));
  EXPECT_TRUE(hub.WaitForPane("R Checkout \\[android\\] remote-only \\(remote\\)"));
  EXPECT_TRUE(hub.WaitForPane("R Search \\[ios\\] remote-only \\(remote\\)"));
  // Rows come sorted by name without regard to case.
  std::string pane = hub.Pane();
  EXPECT_LT(pane.find(" Checkout "), pane.find(" draft "));
  EXPECT_LT(pane.find(" ghost "), pane.find(" login "));
  // This pair shows that case is ignored: by byte value S (83) comes before l (108), so a plain
  // sort would put Search above login.
  EXPECT_LT(pane.find(" login "), pane.find(" Search "));
  // One page of 200 and one status request per linked file.
  auto pages = svc_.Requests("GET", "/api/v1/tests/get_simple_tests");
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front().Query("limit"), "200");
  EXPECT_EQ(Lookups(login), 1u);
  EXPECT_EQ(Lookups(kGhostID), 1u);
  // Two in total, both accounted for above, means that neither draft nor the remote-only rows cost
  // a lookup.
  EXPECT_EQ(svc_.Count("GET", kLookup), 2u);

  hub.Keys("/");
  hub.Keys("-l log");
  // No Enter was sent: the list narrows while the text is typed, and of the five names only login
  // contains "log".
  ASSERT_TRUE(hub.WaitForPane("Tests 1/5\n"));
  EXPECT_TRUE(hub.WaitForPane("/ > log"));
  EXPECT_EQ(hub.Pane().find(" draft "), std::string::npos) << hub.Pane();
  // Escape drops the filter text as well as the prompt, so all five rows return.
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("Tests 5\n"));

  hub.Keys("t");
  ASSERT_TRUE(hub.WaitForPane("Filter by Tag \\(space toggle, esc close\\)"));
  ASSERT_TRUE(hub.WaitForPane("▸ \\[ \\] Smoke"));
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("▸ \\[×\\] Smoke"));
  // The filter takes effect on the toggle, while the picker is still open.
  EXPECT_TRUE(hub.WaitForPane("Filters: Tags: Smoke"));
  EXPECT_TRUE(hub.WaitForPane("space toggle +esc close"));
  hub.Keys("Escape");
  // Closing the picker keeps the tag filter, unlike Escape in the text filter; it takes c to clear
  // it.
  ASSERT_TRUE(hub.WaitForPane("Tests 0/5\n"));
  EXPECT_TRUE(hub.WaitForPane("No tests match filter"));
  EXPECT_TRUE(hub.WaitForPane("Filters: Tags: Smoke"));
  hub.Keys("c");
  ASSERT_TRUE(hub.WaitForPane("Tests 5\n"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

// With 205 tests and pages of 200, the first request leaves 5 over and the second must start at
// offset 200.
TEST_F(HubTestScreensTest, TheListPagesTheOrganisationAndScrollsItsRows) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  for (int i = 0; i < 205; ++i) {
    std::string n = std::to_string(i);
    // Zero padding makes name order equal number order: 7 becomes "case-007" and 40 becomes
    // "case-040". The row checks below depend on it.
    lib_.AddTest({{"name", "case-" + std::string(3 - n.size(), '0') + n}, {"platform", "ios"}});
  }
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  ASSERT_TRUE(svc_.WaitForCount("GET", "/api/v1/tests/get_simple_tests", 2));
  auto pages = svc_.Requests("GET", "/api/v1/tests/get_simple_tests");
  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(pages[0].Query("limit"), "200");
  EXPECT_EQ(pages[1].Query("limit"), "200");
  EXPECT_EQ(pages[1].Query("offset"), "200");
  EXPECT_EQ(svc_.Count("GET", kLookup), 0u) << "no local file, no status request";

  hub.Keys("/");
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Tests 205\n"));
  EXPECT_TRUE(hub.WaitForPane("▸ R case-000 "));
  EXPECT_TRUE(hub.WaitForPane("↓ more"));
  EXPECT_EQ(hub.Pane().find("↑ more"), std::string::npos);
  // The selection starts on case-000, so 40 steps down land on case-040. The first row must then
  // have left the window, which shows that the list scrolled and did not just move its marker.
  for (int i = 0; i < 40; ++i)
    hub.Keys("j");
  ASSERT_TRUE(hub.WaitForPane("▸ R case-040 "));
  EXPECT_TRUE(hub.WaitForPane("↑ more"));
  EXPECT_TRUE(hub.WaitForPane("↓ more"));
  EXPECT_EQ(hub.Pane().find(" case-000 "), std::string::npos);
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubTestScreensTest, AtMostTenStatusLookupsRunAtOnce) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  for (int i = 0; i < 25; ++i) {
    // The service name "Flow 3" and the file flow-3 differ, and all files hold the name "flow";
    // they still merge into 25 rows, as the remote id joins them.
    std::string id = lib_.AddTest({{"name", "Flow " + std::to_string(i)}, {"platform", "ios"}});
    project_.WriteTestFile("flow-" + std::to_string(i), linkedFile(id, 1, "flow"));
  }
  // Set before Start(), since the hub may send lookups as soon as it runs.
  lib_.HoldLookupsAtLimit(10);
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("/");
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Tests 25\n"));
  // Read at once, without waiting, so it relies on the list being shown only when all 25 lookups
  // have been made.
  EXPECT_EQ(lib_.Lookups(), 25);
  EXPECT_GT(lib_.MaxLookupsInFlight(), 1) << "the lookups run side by side";
  EXPECT_LE(lib_.MaxLookupsInFlight(), 10);
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

// One hub runs through the whole chain, and each step needs the state left by the one before. The
// file goes from v1 to v2 by a push, the service jumps to v5, an edited push fails, and a pull
// brings the file to v5. The PUT count over these steps is 1, 1, 1, 2, 2.
TEST_F(HubTestScreensTest, PushPullAndDiffFromTheDetail) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string login =
      lib_.AddTest({{"name", "Login"}, {"platform", "ios"}, {"tasks", json::array()}});
  project_.WriteTestFile("login", editedFile(login, 1, "login"));
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  ASSERT_NO_FATAL_FAILURE(OpenDetail(hub, "login"));
  EXPECT_TRUE(hub.WaitForPane("~ modified +\\(v1\\)"));

  // Push sends the version the file was synced at.
  hub.Keys("p");
  ASSERT_TRUE(hub.WaitForPane("RESULT"));
  ASSERT_TRUE(hub.WaitForPane("Pushed login → v2"));
  auto puts = svc_.Requests("PUT", kUpdate);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].Json()["expected_version"], 1);
  // The push also writes the new version into the file; without that the next push would still
  // expect version 1.
  EXPECT_NE(project_.Read(".tamso/tests/login.yaml").find("remote_version: 2"), std::string::npos);
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));

  // Pushed again unchanged, it is up to date: nothing is sent.
  hub.Keys("p");
  ASSERT_TRUE(hub.WaitForPane("login is up to date \\(v2\\)"));
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 1u);
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));

  // Someone else saves version 5: unchanged here, the file has nothing to
  // push; edited here, the push is a conflict.
  json remote = lib_.Test(login);
  remote["version"] = 5;
  remote["tasks"] = json::array({{{"type", "instructions"}, {"step_description", "Tap Sign in"}}});
  // This changes the library directly, without a PUT, so the request counts below still count the
  // hub's pushes alone.
  lib_.SetTest(login, remote);
  hub.Keys("p");
  ASSERT_TRUE(hub.WaitForPane("the service holds a newer version \\(v5\\); nothing to push"));
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 1u);
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  const std::string saved = project_.Read(".tamso/tests/login.yaml");
  std::string edited = saved;
  // 13 is the length of "platform: ios". The added line has the same indent of eight spaces, which
  // keeps it inside metadata.
  project_.WriteTestFile("login", edited.replace(edited.find("platform: ios"), 13,
                                                 "platform: ios\n        description: mine"));
  hub.Keys("p");
  ASSERT_TRUE(hub.WaitForPane("Error: conflict detected"));
  // Here the request does go out: the conflict arises because it expects version 2 while the
  // service holds 5.
  ASSERT_TRUE(svc_.WaitForCount("PUT", kUpdate, 2));
  EXPECT_EQ(svc_.Requests("PUT", kUpdate)[1].Json()["expected_version"], 2);
  // A refused push leaves the recorded version alone. Moving it to 5 would let the next push
  // overwrite the other writer's step.
  EXPECT_NE(project_.Read(".tamso/tests/login.yaml").find("remote_version: 2"), std::string::npos);
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  // Puts the unedited file back, so that the diff shows the service's change alone and the pull
  // has no local edit to protect.
  project_.WriteTestFile("login", saved);

  // The diff shows the service's new step.
  hub.Keys("d");
  ASSERT_TRUE(hub.WaitForPane("--- local"));
  EXPECT_TRUE(hub.WaitForPane("\\+\\+\\+ remote"));
  EXPECT_TRUE(hub.WaitForPane("@@ -[0-9]+,[0-9]+ \\+[0-9]+,[0-9]+ @@"));
  EXPECT_TRUE(hub.WaitForPane("\\+ [^\\n]*Tap Sign in"));
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));

  // Pull writes the service's version into the file.
  hub.Keys("l");
  ASSERT_TRUE(hub.WaitForPane("Pulled login → v5"));
  std::string file = project_.Read(".tamso/tests/login.yaml");
  EXPECT_NE(file.find("remote_version: 5"), std::string::npos) << file;
  EXPECT_NE(file.find("Tap Sign in"), std::string::npos) << file;
  // Neither the diff nor the pull sent an update.
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 2u);
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("\\(v5\\)"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubTestScreensTest, RenameMovesTheServiceNameAndTheLocalFile) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string login =
      lib_.AddTest({{"name", "Login flow"}, {"platform", "ios"}, {"tasks", json::array()}});
  // The file is called login while the service's name is "Login flow"; the rename must bring both
  // to Checkout.
  project_.WriteTestFile("login", linkedFile(login, 1, "login"));
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  ASSERT_NO_FATAL_FAILURE(OpenDetail(hub, "login"));

  // A reserved name is refused before anything is sent.
  hub.Keys("n");
  ASSERT_TRUE(hub.WaitForPane("RENAME TEST"));
  ASSERT_TRUE(hub.WaitForPane("New name: > login"));
  // The prompt opens with the current name filled in, so its five letters are deleted first.
  for (int i = 0; i < 5; ++i)
    hub.Keys("BSpace");
  hub.Keys("-l status");
  hub.Keys("Enter");
  ASSERT_TRUE(
      hub.WaitForPane("\"status\" is a reserved command name and cannot be used as a test name"));
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u);

  // The refused "status" is still in the prompt, hence six deletions this time.
  for (int i = 0; i < 6; ++i)
    hub.Keys("BSpace");
  hub.Keys("-l Checkout");
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Remote: login -> Checkout"));
  ASSERT_TRUE(hub.WaitForPane("Apply rename\\? \\(y/n\\)"));
  hub.Keys("y");
  ASSERT_TRUE(hub.WaitForPane("Remote renamed: Login flow -> Checkout"));
  EXPECT_TRUE(hub.WaitForPane("Updated local alias: login -> Checkout"));
  EXPECT_TRUE(hub.WaitForPane("Renamed local file: login\\.yaml -> Checkout\\.yaml"));
  // A rename uses the same update route as a push and also carries the expected version.
  ASSERT_EQ(svc_.Count("PUT", kUpdate), 1u);
  json body = svc_.Requests("PUT", kUpdate)[0].Json();
  EXPECT_EQ(body["name"], "Checkout");
  EXPECT_EQ(body["expected_version"], 1);
  EXPECT_EQ(lib_.Test(login)["name"], "Checkout");
  EXPECT_FALSE(project_.Exists(".tamso/tests/login.yaml"));
  ASSERT_TRUE(project_.Exists(".tamso/tests/Checkout.yaml"));
  EXPECT_NE(project_.Read(".tamso/tests/Checkout.yaml").find("name: Checkout"), std::string::npos);
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("TAMSO  Checkout"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

// A file pulled at version 2, renamed from the detail: the detail, a pull and
// a push then treat it as before the rename, at the version the rename made.
TEST_F(HubTestScreensTest, RenameKeepsTheFilesEditStateAndTheServicesVersion) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  struct Case {
    // Has to match a single row in OpenDetail's filter. The first case's pay2 is still listed when
    // cart is opened, so the aliases must not overlap.
    std::string alias;
    bool edited;
    std::string mark;  // the detail's sync line after the rename
  } cases[] = {
      {"pay", true, "~ modified +\\(v3\\)"},
      {"cart", false, "✓ synced +\\(v3\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    const std::string renamed = c.alias + "2";
    const std::string id = lib_.AddTest(
        {{"name", c.alias},
         {"platform", "ios"},
         {"version", 2},
         {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Tap Pay"}}})}});
    project_.WriteTestFile(c.alias, linkedFile(id, 2, c.alias));
    // linkedFile writes no steps. This pull brings in the service's content at version 2,
    // including the "Tap Pay" that is edited below.
    RunResult pulled = RunTamso({.args = {"test", "pull", c.alias, "--force"},
                                 .env = {{"TAMSO_API_KEY", org_.api_key}},
                                 .service = &svc_,
                                 .cwd = project_.root()});
    ASSERT_EQ(pulled.exit_code, 0) << pulled.Describe();
    const std::string path = ".tamso/tests/" + c.alias + ".yaml";
    if (c.edited) {
      std::string text = project_.Read(path);
      // 7 is the length of "Tap Pay"; the edit stays on disk and is not pushed before the rename.
      project_.WriteTestFile(c.alias, text.replace(text.find("Tap Pay"), 7, "Tap Pay twice"));
    }
    // Both cases share one service, so counts are taken relative to this: pay sends two PUTs, its
    // rename and its push, before cart begins.
    const size_t puts_before = svc_.Count("PUT", kUpdate);

    TmuxHub hub = Start();
    ASSERT_TRUE(hub.started());
    ASSERT_NO_FATAL_FAILURE(OpenDetail(hub, c.alias));
    ASSERT_TRUE(hub.WaitForPane(c.edited ? "~ modified +\\(v2\\)" : "✓ synced +\\(v2\\)"));
    if (c.edited) {
      // Shows that the edit blocks a pull before the rename too, the behaviour that must still
      // hold after it.
      hub.Keys("l");
      ASSERT_TRUE(hub.WaitForPane("Error: conflict detected"));
      hub.Keys("Space");
      ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
    }

    hub.Keys("n");
    ASSERT_TRUE(hub.WaitForPane("New name: > " + c.alias));
    // One deletion per byte is right because the aliases are plain ASCII.
    for (size_t i = 0; i < c.alias.size(); ++i)
      hub.Keys("BSpace");
    hub.Keys("-l " + renamed);
    hub.Keys("Enter");
    ASSERT_TRUE(hub.WaitForPane("Apply rename\\? \\(y/n\\)"));
    hub.Keys("y");
    ASSERT_TRUE(
        hub.WaitForPane("Renamed local file: " + c.alias + "\\.yaml -> " + renamed + "\\.yaml"));
    ASSERT_EQ(svc_.Count("PUT", kUpdate), puts_before + 1);
    // The rename itself makes a version, 2 to 3, and the file must record it or the later push
    // would expect the old one.
    EXPECT_EQ(lib_.Test(id)["version"], 3);
    hub.Keys("Space");
    ASSERT_TRUE(hub.WaitForPane("TAMSO  " + renamed));
    ASSERT_TRUE(hub.WaitForPane(c.mark));
    const std::string renamed_path = ".tamso/tests/" + renamed + ".yaml";
    // Kept to compare after the refused pull, which must not change a byte of the file.
    const std::string file = project_.Read(renamed_path);
    EXPECT_NE(file.find("remote_version: 3"), std::string::npos) << file;

    // A pull keeps the edit; with none it has nothing to lose.
    hub.Keys("l");
    if (c.edited) {
      ASSERT_TRUE(hub.WaitForPane("Error: conflict detected"));
      EXPECT_EQ(project_.Read(renamed_path), file);
    } else {
      ASSERT_TRUE(hub.WaitForPane("Pulled " + renamed + " → v3"));
    }
    hub.Keys("Space");
    ASSERT_TRUE(hub.WaitForPane("ACTIONS"));

    // A push is sent against the version the rename made; a file without
    // edits is up to date at it.
    hub.Keys("p");
    if (c.edited) {
      ASSERT_TRUE(hub.WaitForPane("Pushed " + renamed + " → v4"));
      // The last PUT is the push; the one before it was the rename.
      EXPECT_EQ(svc_.Requests("PUT", kUpdate).back().Json()["expected_version"], 3);
    } else {
      ASSERT_TRUE(hub.WaitForPane(renamed + " is up to date \\(v3\\)"));
      EXPECT_EQ(lib_.Test(id)["version"], 3);
    }
    // For pay the local edit survived the rename and reached the service; for cart the rename left
    // the steps as they were.
    EXPECT_EQ(lib_.Test(id)["tasks"][0]["step_description"],
              c.edited ? "Tap Pay twice" : "Tap Pay");
    hub.Keys("Space");
    ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
    hub.Keys("q");
    EXPECT_EQ(hub.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace tamso::harness
