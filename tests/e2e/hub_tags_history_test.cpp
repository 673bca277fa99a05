// The hub's test deletion from the list on a real terminal against the
// stand-in: the service's answer decides whether the local file goes.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "hub_journey.h"
#include "support/fake_reports.h"
#include "support/fake_tests.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

constexpr char kTagsHistoryProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kDelete[] = "/api/v1/tests/delete/{id}";

// Makes the YAML of a local test tied to a remote one: remote_id must be the id the library
// returned. Both versions are 1, so neither side is ahead. The leading spaces are YAML nesting and
// must stay.
std::string linkedFile(const std::string& id, const std::string& name) {
  return "_meta:\n    remote_id: " + id + "\n    remote_version: 1\n    local_version: 1" +
         "\ntest:\n    metadata:\n        name: " + name + "\n        platform: ios\n";
}

class HubTagsHistoryTest : public TamsoTest {
 protected:
  HubTagsHistoryTest() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }
  TmuxHub Start() { return TmuxHub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root()); }
  // The path of a local test by its alias: "login-200" gives .tamso/tests/login-200.yaml under the
  // project root.
  std::string File(const std::string& alias) const {
    return project_.root() + "/.tamso/tests/" + alias + ".yaml";
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree project_{kTagsHistoryProject};
  bool have_tmux_ = false;
};

TEST_F(HubTagsHistoryTest, TheListsDeleteRemovesTheFileUnlessTheServiceFailed) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // file_kept picks the branch of checks below; an empty shown means that no message is looked
  // for.
  struct Case {
    int status;
    bool file_kept;
    std::string shown;
  };
  // A 404 counts as deleted, since the remote test is already gone, so the file goes too. A 500
  // leaves the remote test's fate open, so the file stays. The last text spells out the name built
  // below from "login-" and the status.
  for (const Case& c : std::vector<Case>{
           {200, false, ""},
           {404, false, "already missing on remote"},
           {500, true, "failed to delete test \"login-500\" from remote: "},
       }) {
    // Adds the status to any failure reported in this round of the loop.
    SCOPED_TRACE("status " + std::to_string(c.status));
    // One test per case: the stand-in keeps the tests the hub deleted.
    std::string name = "login-" + std::to_string(c.status);
    std::string id = lib_.AddTest({{"name", name}, {"platform", "ios"}});
    project_.WriteTestFile(name, linkedFile(id, name));
    // Requests of earlier rounds stay recorded, so each round counts from here. If the first round
    // sent one delete, the second starts at 1 and waits for 2.
    size_t before = svc_.Count("DELETE", kDelete);
    svc_.On("DELETE", kDelete,
            c.status == 200 ? Reply::Json({{"message", "deleted"}})
                            : Reply::Error(c.status, c.status == 404 ? "Test not found" : "boom"));

    TmuxHub hub = Start();
    ASSERT_TRUE(hub.started());
    ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
    ASSERT_TRUE(hub.WaitForPane("Tests [0-9]"));
    hub.Keys("/");
    ASSERT_TRUE(hub.WaitForPane("Browse tests"));
    hub.Keys("-l " + ShellQuote(name));
    hub.Keys("Enter");
    // Each round has a name of its own, so the filter leaves one test even with those of earlier
    // rounds still in the library, and x acts on the right one.
    ASSERT_TRUE(hub.WaitForPane("Tests 1/"));
    hub.Keys("x");
    // The question mark and parentheses are escaped for the pattern, the quotes only for C++.
    ASSERT_TRUE(hub.WaitForPane("Delete test \"" + name + "\"\\? \\(y/n\\)"));
    hub.Keys("y");
    ASSERT_TRUE(svc_.WaitForCount("DELETE", kDelete, before + 1));
    // back() needs a non-empty list, which the wait above guarantees.
    auto req = svc_.Requests("DELETE", kDelete).back();
    EXPECT_EQ(req.Param("id"), id);
    if (c.file_kept) {
      // The message comes first on purpose: once it is shown the hub has handled the answer, so a
      // file that still exists was really kept and is not just waiting to be removed.
      ASSERT_TRUE(hub.WaitForPane(c.shown));
      EXPECT_TRUE(std::filesystem::exists(File(name)));
    } else {
      // The service has the request before the hub has its answer, so the removal is waited for
      // and not checked once.
      EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(File(name)); },
                          "the local file is removed"));
      if (!c.shown.empty()) EXPECT_TRUE(hub.WaitForPane(c.shown));
    }
    hub.Keys("q");
    hub.WaitForExit();
    // Clears away the file the 500 round kept. For a file already gone, remove returns false and
    // does not throw.
    std::filesystem::remove(File(name));
  }
}

TEST_F(HubTagsHistoryTest, HistoryCopiesExactlyTheReportBodyAndTheReportCommand) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  FakeReports reports(svc_, org_.api_key);
  std::string id = lib_.AddTest({{"name", "login"}, {"platform", "ios"}});
  project_.WriteTestFile("login", linkedFile(id, "login"));
  reports.AddTestExecution(id, "task-77");
  // The service's own layout and key order, which the copy keeps.
  const std::string body = "{\"z\":1,\n  \"a\": {\"steps\": [ ]}}";
  reports.SetReportContextBody("task-77", body);

  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  // Lets a program in the pane fill tmux's paste buffer through the terminal's clipboard sequence.
  // It has to be set before the first copy.
  hub.Tmux("set -g set-clipboard on");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  ASSERT_TRUE(hub.WaitForPane("Tests [0-9]"));
  hub.Keys("/");
  ASSERT_TRUE(hub.WaitForPane("Browse tests"));
  hub.Keys("-l login");
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("Tests 1/"));
  hub.Keys("Enter");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  hub.Keys("h");
  ASSERT_TRUE(hub.WaitForPane("Runs 1"));
  // [^\n]* keeps the match within one row of the pane.
  ASSERT_TRUE(hub.WaitForPane("link: [^\\n]*/tests/report\\?taskId=task-77"));
  hub.Keys("c");
  ASSERT_TRUE(hub.WaitForPane("Copied report JSON to clipboard for task-77"));
  // An exact comparison of bytes: the body has odd spacing and a line break, so JSON that was
  // parsed and written again would not match. It is polled because the notice on screen and the
  // buffer need not change together.
  EXPECT_TRUE(WaitFor([&] { return hub.Tmux("show-buffer") == body; }, "the buffer holds the body"))
      << hub.Tmux("show-buffer");
  hub.Keys("y");
  ASSERT_TRUE(hub.WaitForPane("Copied report command to clipboard"));
  EXPECT_TRUE(hub.WaitForPane("json: tamso test report task-77 --json"));
  // show-buffer without a name gives the newest buffer, so this passes only once the second copy
  // has taken the place of the report.
  EXPECT_TRUE(WaitFor([&] { return hub.Tmux("show-buffer") == "tamso test report task-77 --json"; },
                      "the buffer holds the command"))
      << hub.Tmux("show-buffer");
  // Goes back one level, to the test's detail and not to the dashboard.
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  hub.Keys("q");
  hub.WaitForExit();
}

}  // namespace
}  // namespace tamso::harness
