// sync and test sync through the binary against the stand-in's test library:
// golden JSON and text reports of fixture projects, the offline bootstrap
// listing, the prompting decision and the command's failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Drives sync and test sync through the binary and checks how local YAML tests are reconciled with
// a fake remote library. Most cases put tests into the library and files into a temporary
// worktree, run the command, then compare its report, the files left on disk and sometimes the
// requests received. The link between the two sides is the _meta block in a file, whose remote_id
// and remote_version decide the reported status. Full golden reports cover one shared fixture in
// its JSON, dry-run and prune forms; smaller cases cover bootstrap, failures, flags, workflow
// filtering and terminal prompts.
constexpr char kSyncConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kSyncUpdate[] = "/api/v1/tests/update/{id}";
// Never added to the library, so a file linked to it is an orphan. It starts with e9 where the
// library's IDs start with e0, which keeps it distinguishable in text reports that show only the
// first eight characters.
constexpr char kOrphanID[] = "e9000000-0000-4000-8000-000000000001";

// A linked file whose recorded version is v (no checksum: no local changes).
std::string linkedFile(const std::string& id, int v, const std::string& name) {
  // Both version fields get the same v, so a difference can only come from the remote side. With v
  // = 1 against a remote version of 3 the file is outdated; against a remote version of 1 it is
  // synced.
  return "_meta:\n    remote_id: " + id + "\n    remote_version: " + std::to_string(v) +
         "\n    local_version: " + std::to_string(v) +
         "\ntest:\n    metadata:\n        name: " + name + "\n";
}

// Has no _meta block, so sync can only pair it with a remote test by name. Without such a match it
// counts as local-only.
std::string unlinkedFile(const std::string& name) {
  return "test:\n    metadata:\n        name: " + name + "\n        platform: ios\n";
}

// Holds the remote library and the local worktree that the cases bring out of step. The
// constructor leaves both without tests, so a case that needs the full mix must call fixture()
// first.
class SyncE2E : public TamsoTest {
 protected:
  SyncE2E() : lib_(svc_), wt_(kSyncConfig) {
    // run() works from these options, with a key and the worktree as its directory. Cases that
    // need no credentials, another directory or a terminal call RunTamso directly and pass their
    // own.
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }

  // The fixture: a name match, a remote-only test, a synced, an outdated and
  // an orphaned link, a local-only file and a duplicate alias.
  void fixture() {
    // The order of these four calls matters: the library numbers its IDs in sequence and the
    // golden reports contain them literally, so moving or inserting a call changes the expected
    // text.
    login_ = lib_.AddTest({{"name", "Login"}, {"platform", "iOS"}});                      // ...0001
    web_ = lib_.AddTest({{"name", "Web Only"}, {"platform", "Android"}});                 // ...0002
    synced_ = lib_.AddTest({{"name", "Checkout"}, {"platform", "iOS"}});                  // ...0003
    outdated_ = lib_.AddTest({{"name", "Search"}, {"platform", "iOS"}, {"version", 3}});  // ...0004
    // The alias is lower case while the remote name is "Login". The match therefore has to ignore
    // case, or the file would be reported as local-only and the remote test as remote-only.
    wt_.WriteTestFile("login", unlinkedFile("login"));
    wt_.WriteTestFile("checkout", linkedFile(synced_, 1, "Checkout"));
    // Carries the same remote_id as checkout, so two aliases claim one remote test. It is reported
    // twice: once as synced with its own row and once as a duplicate of checkout.
    wt_.WriteTestFile("checkout-copy", linkedFile(synced_, 1, "Checkout"));
    wt_.WriteTestFile("search", linkedFile(outdated_, 1, "Search"));
    wt_.WriteTestFile("orphan", linkedFile(kOrphanID, 1, "Orphan"));
    wt_.WriteTestFile("draft", unlinkedFile("draft"));
  }

  FakeTestLibrary lib_;
  TempWorktree wt_;
  // Filled by fixture() and empty in the cases that do not call it.
  std::string login_, web_, synced_, outdated_;
};

TEST_F(SyncE2E, JSONReportOfTheFixture) {
  fixture();
  RunResult r = run({"sync", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // Eight rows come from seven names: six files plus the remote-only web-only, with checkout-copy
  // listed a second time as a duplicate. The summary counts rows, not files, so status_synced is 2
  // and tests is 8. Keys with a count of zero, such as action_detach, are absent, while app_links,
  // hotreload_checks and workflows are printed even at 0.
  const std::string golden1 = R"json({
  "mode": "non_interactive",
  "dry_run": false,
  "tests": [
    {
      "name": "login",
      "id": "e0000000-0000-4000-8000-000000000001",
      "status": "name-match",
      "action": "link",
      "message": "linked and pulled remote → local"
    },
    {
      "name": "web-only",
      "id": "e0000000-0000-4000-8000-000000000002",
      "status": "remote-only",
      "action": "skip-import",
      "message": "skipped (--skip-import)"
    },
    {
      "name": "checkout",
      "id": "e0000000-0000-4000-8000-000000000003",
      "status": "synced",
      "action": "none"
    },
    {
      "name": "checkout-copy",
      "id": "e0000000-0000-4000-8000-000000000003",
      "status": "synced",
      "action": "none"
    },
    {
      "name": "draft",
      "status": "local-only",
      "action": "keep-local",
      "message": "local-only test kept unchanged (no remote link)"
    },
    {
      "name": "orphan",
      "id": "e9000000-0000-4000-8000-000000000001",
      "status": "stale",
      "action": "keep",
      "message": "stale link kept unchanged"
    },
    {
      "name": "search",
      "id": "e0000000-0000-4000-8000-000000000004",
      "status": "outdated",
      "action": "pull",
      "message": "pulled remote changes"
    },
    {
      "name": "checkout-copy",
      "id": "e0000000-0000-4000-8000-000000000003",
      "status": "duplicate",
      "action": "keep",
      "message": "duplicates checkout"
    }
  ],
  "summary": {
    "action_keep": 2,
    "action_keep-local": 1,
    "action_link": 1,
    "action_none": 2,
    "action_pull": 1,
    "action_skip-import": 1,
    "app_links": 0,
    "hotreload_checks": 0,
    "status_duplicate": 1,
    "status_local-only": 1,
    "status_name-match": 1,
    "status_outdated": 1,
    "status_remote-only": 1,
    "status_stale": 1,
    "status_synced": 2,
    "tests": 8,
    "workflows": 0
  }
}
)json";
  EXPECT_EQ(r.out, golden1);
  // JSON never prompts and never imports; only the deprecation notice is
  // left on standard error.
  EXPECT_EQ(r.err, "Command \"sync\" is deprecated, use \"tamso test sync\" instead\n");
  EXPECT_FALSE(wt_.Exists(".tamso/tests/web-only.yaml"));
  // The report alone would not prove a write, so the files are read back: login must have gained
  // its link, search must have moved from version 1 to 3, and the orphan must have kept its link.
  EXPECT_THAT(wt_.Read(".tamso/tests/login.yaml"), HasSubstr("remote_id: " + login_));
  EXPECT_THAT(wt_.Read(".tamso/tests/search.yaml"), HasSubstr("remote_version: 3"));
  EXPECT_THAT(wt_.Read(".tamso/tests/orphan.yaml"), HasSubstr(kOrphanID));
}

TEST_F(SyncE2E, DryRunTextReportOfTheDeprecatedCommand) {
  fixture();
  // Keeps the exact text of all six files so that the end of the case can show that the dry run
  // changed none of them.
  std::map<std::string, std::string> before;
  for (const char* alias : {"login", "checkout", "checkout-copy", "search", "orphan", "draft"}) {
    before[alias] = wt_.Read(std::string(".tamso/tests/") + alias + ".yaml");
  }
  // The name match is planned, not made: login is still local-only.
  RunResult r = run({"sync", "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // The text report goes to standard error and leaves standard output empty, whereas the JSON
  // document goes to standard output.
  EXPECT_EQ(r.out, "");
  // Nine rows instead of the eight of a real run, because login appears both as a planned link and
  // as local-only; "Kept local: 2" is therefore draft plus login. Rows without a remote ID still
  // have the name column padded, so the trailing blanks after draft and login are part of the
  // expected text. The duplicate has no heading of its own here and falls under its plain
  // status/action pair, "duplicate/keep".
  EXPECT_EQ(r.err,
            "Command \"sync\" is deprecated, use \"tamso test sync\" instead\n"
            "Reconciling project state...\n"
            "  Skipped 1 remote-only test(s) (--skip-import)\n"
            "\n"
            "Sync mode: non_interactive\n"
            "⚠ Dry-run enabled: no changes were written\n"
            "\n"
            "Tests (9)\n"
            "  ↔ Name match — would link (1)\n"
            "    login                                          e0000000\n"
            "  · Skipped import (1)\n"
            "    web-only                                       e0000000\n"
            "  ✓ Synced (2)\n"
            "    checkout                                       e0000000\n"
            "    checkout-copy                                  e0000000\n"
            "  ● Local only (2)\n"
            "    draft                                        \n"
            "    login                                        \n"
            "  ⚠ Stale (1)\n"
            "    orphan                                         e9000000\n"
            "  ↓ Would pull from remote (1)\n"
            "    search                                         e0000000\n"
            "  · duplicate/keep (1)\n"
            "    checkout-copy                                  e0000000\n"
            "\n"
            "Summary\n"
            "  Tests:           9\n"
            "  Would link:      1\n"
            "  Skipped import:  1\n"
            "  Would pull:      1\n"
            "  Kept local:      2\n");
  for (const auto& [alias, text] : before) {
    EXPECT_EQ(wt_.Read(".tamso/tests/" + alias + ".yaml"), text) << alias;
  }
  // Unchanged files say nothing about the remote side, so these counts make sure that the dry run
  // sent neither an update nor a validation request.
  EXPECT_EQ(svc_.Count("PUT", kSyncUpdate), 0u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 0u);
}

TEST_F(SyncE2E, PruneTextReportAndJSON) {
  fixture();
  RunResult r = run({"test", "sync", "--prune", "--non-interactive"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // Pruning changes two rows of the ordinary report: the orphan becomes Detached and the duplicate
  // becomes Alias pruned. The count stays at eight, since a detached or pruned file keeps its row.
  EXPECT_EQ(r.err,
            "Reconciling project state...\n"
            "  Skipped 1 remote-only test(s) (--skip-import)\n"
            "\n"
            "Sync mode: non_interactive\n"
            "\n"
            "Tests (8)\n"
            "  ↔ Linked to remote (1)\n"
            "    login                                          e0000000\n"
            "  · Skipped import (1)\n"
            "    web-only                                       e0000000\n"
            "  ✓ Synced (2)\n"
            "    checkout                                       e0000000\n"
            "    checkout-copy                                  e0000000\n"
            "  ● Local only (1)\n"
            "    draft                                        \n"
            "  ✗ Detached (1)\n"
            "    orphan                                         e9000000\n"
            "  ↓ Pulled from remote (1)\n"
            "    search                                         e0000000\n"
            "  ✗ Alias pruned (1)\n"
            "    checkout-copy                                  e0000000\n"
            "\n"
            "Summary\n"
            "  Tests:           8\n"
            "  Linked:          1\n"
            "  Skipped import:  1\n"
            "  Pulled:          1\n"
            "  Kept local:      1\n"
            "  Detached:        1\n"
            "  Alias pruned:    1\n");
  // Pruning removes the link and not the file, which can still be read here. Of the two aliases
  // that shared a remote test, checkout must be the one that keeps its link.
  EXPECT_THAT(wt_.Read(".tamso/tests/orphan.yaml"), Not(HasSubstr("remote_id")));
  EXPECT_THAT(wt_.Read(".tamso/tests/checkout-copy.yaml"), Not(HasSubstr("remote_id")));
  EXPECT_THAT(wt_.Read(".tamso/tests/checkout.yaml"), HasSubstr("remote_id: " + synced_));

  // Everything is in step now: a second run links and prunes nothing.
  RunResult again = run({"test", "sync", "--prune", "--json"});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  json doc = json::parse(again.out);
  // The three rows without action are login, checkout and search, all linked and current after the
  // first run. The three kept local are draft and the two files that lost their links, orphan and
  // checkout-copy.
  EXPECT_EQ(doc["summary"]["action_none"], 3) << again.out;
  EXPECT_EQ(doc["summary"]["action_keep-local"], 3) << again.out;
  EXPECT_FALSE(doc["summary"].contains("action_detach")) << again.out;
  EXPECT_FALSE(doc["summary"].contains("action_prune-alias")) << again.out;
}

TEST_F(SyncE2E, BootstrapWorksOfflineWithoutCredentials) {
  // The files are written out of alphabetical order on purpose: the listing below must come back
  // as alpha, beta, zeta.
  wt_.WriteTestFile("zeta", linkedFile("e0000000-0000-4000-8000-0000000000ff", 1, "Zeta"));
  wt_.WriteTestFile("alpha", unlinkedFile("alpha"));
  wt_.WriteTestFile("beta", linkedFile("e0000000-0000-4000-8000-0000000000aa", 2, "Beta"));
  auto offline = [&](std::vector<std::string> args) {
    // Bypasses run() and its defaults, passing neither a key nor a service, so the command has to
    // get its answer from the files alone.
    return RunTamso({.args = std::move(args), .cwd = wt_.root()});
  };
  RunResult j = offline({"test", "sync", "--bootstrap", "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  // Linked files are reported as "linked" with "verify-link", not as synced or outdated, because
  // their versions are not compared with a remote. The rows also carry no message.
  const std::string golden2 = R"json({
  "mode": "bootstrap",
  "dry_run": false,
  "tests": [
    {
      "name": "alpha",
      "status": "local-only",
      "action": "keep-local"
    },
    {
      "name": "beta",
      "id": "e0000000-0000-4000-8000-0000000000aa",
      "status": "linked",
      "action": "verify-link"
    },
    {
      "name": "zeta",
      "id": "e0000000-0000-4000-8000-0000000000ff",
      "status": "linked",
      "action": "verify-link"
    }
  ],
  "summary": {
    "action_keep-local": 1,
    "action_verify-link": 2,
    "app_links": 0,
    "hotreload_checks": 0,
    "status_linked": 2,
    "status_local-only": 1,
    "tests": 3,
    "workflows": 0
  }
}
)json";
  EXPECT_EQ(j.out, golden2);
  RunResult t = offline({"sync", "--bootstrap"});
  ASSERT_EQ(t.exit_code, 0) << t.Describe();
  EXPECT_THAT(t.err, HasSubstr("✓   beta -> e0000000-0000-4000-8000-0000000000aa\n"));
  EXPECT_THAT(t.err, HasSubstr("✓   zeta -> e0000000-0000-4000-8000-0000000000ff\n"));
  EXPECT_THAT(t.err, HasSubstr("✓ Found 2 test(s) with remote links in local YAML metadata.\n"));
  EXPECT_THAT(t.err, HasSubstr("⚠ 1 local test(s) have no remote_id (local-only).\n"));
  EXPECT_THAT(t.err, Not(HasSubstr("Not authenticated")));

  // A project without test files is not a failure: bootstrap warns and still exits with 0. The
  // warning contains a path below the temporary root, so its fixed start and end are matched
  // separately.
  TempWorktree empty(kSyncConfig);
  RunResult none = RunTamso({.args = {"test", "sync", "--bootstrap"}, .cwd = empty.root()});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  EXPECT_THAT(none.err, HasSubstr("⚠ No local test YAML files found in "));
  EXPECT_THAT(none.err, HasSubstr(".tamso/tests"));
}

TEST_F(SyncE2E, EmptyRunPrintsOnlyTheCounts) {
  RunResult r = run({"test", "sync", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // With nothing on either side the "tests" array is left out instead of being printed empty, and
  // the summary keeps just its four fixed counts. A reader of this JSON has to allow for the
  // missing key.
  const std::string golden3 = R"json({
  "mode": "non_interactive",
  "dry_run": false,
  "summary": {
    "app_links": 0,
    "hotreload_checks": 0,
    "tests": 0,
    "workflows": 0
  }
}
)json";
  EXPECT_EQ(r.out, golden3);
}

TEST_F(SyncE2E, AFailedActionReportsEverythingThenFails) {
  std::string id = lib_.AddTest({{"name", "Edited"}, {"version", 1}});
  wt_.WriteTestFile("edited", linkedFile(id, 1, "Edited"));
  // Pull once so that the file carries the program's checksum, then edit it.
  ASSERT_EQ(run({"test", "pull", "edited", "--force"}).exit_code, 0);
  std::string text = wt_.Read(".tamso/tests/edited.yaml");
  // The 12 characters replaced are exactly "name: Edited". The new text repeats them and adds a
  // description line, indented by eight spaces so that it stays inside metadata. The remote still
  // has version 1, so the file counts as modified and sync has to push it.
  wt_.Write(".tamso/tests/edited.yaml",
            text.replace(text.find("name: Edited"), 12, "name: Edited\n        description: mine"));
  wt_.WriteTestFile("draft", unlinkedFile("draft"));
  // The push is the step that should fail, so the error is set up only now, after the pull has
  // succeeded.
  svc_.Script("PUT", kSyncUpdate, {Reply::Error(400, "update broke")});

  RunResult r = run({"test", "sync", "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  json doc = json::parse(r.out);
  // Rows come in alphabetical order, draft before edited, so index 1 is the failed one. Finding
  // both shows that a failed action neither drops the other row nor cuts the JSON short.
  ASSERT_EQ(doc["tests"].size(), 2u) << r.out;
  EXPECT_EQ(doc["tests"][1]["name"], "edited");
  EXPECT_EQ(doc["tests"][1]["status"], "modified");
  EXPECT_EQ(doc["tests"][1]["action"], "failed");
  EXPECT_THAT(doc["tests"][1]["error"].get<std::string>(), HasSubstr("update broke"));
  EXPECT_EQ(doc["summary"]["errors"], 1);
  EXPECT_THAT(r.err, HasSubstr("Error: sync completed with errors"));

  // The first scripted reply was meant for the JSON run, so the text run gets its own. The failed
  // push left the file modified, which is why the second run tries the same update again.
  svc_.Script("PUT", kSyncUpdate, {Reply::Error(400, "update broke")});
  RunResult t = run({"test", "sync"});
  EXPECT_EQ(t.exit_code, 1) << t.Describe();
  EXPECT_THAT(t.err, HasSubstr("  · modified/failed (1)\n"));
  EXPECT_THAT(t.err, ::testing::ContainsRegex("✗     edited +e0000000  .*update broke"));
  EXPECT_THAT(t.err, HasSubstr("  Errors:          1\n"));
  EXPECT_THAT(t.err, HasSubstr("Error: sync completed with errors"));
  // The report comes before the failure.
  EXPECT_LT(t.err.find("Summary"), t.err.find("Error: sync completed with errors"));
}

TEST_F(SyncE2E, QuietModeKeepsTheSectionsOnly) {
  fixture();
  RunResult r = run({"test", "sync", "--quiet", "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The same nine rows as in the full dry run, with login counted twice. Quiet mode drops the mode
  // line and the summary but must keep the warning that nothing was written.
  EXPECT_THAT(r.err, HasSubstr("Tests (9)\n"));
  EXPECT_THAT(r.err, HasSubstr("  ✓ Synced (2)\n"));
  EXPECT_THAT(r.err, HasSubstr("    checkout                                       e0000000\n"));
  EXPECT_THAT(r.err, HasSubstr("⚠ Dry-run enabled: no changes were written"));
  EXPECT_THAT(r.err, Not(HasSubstr("Sync mode:")));
  EXPECT_THAT(r.err, Not(HasSubstr("Summary")));
}

TEST_F(SyncE2E, FlagsAndTheirRefusals) {
  // --apps is refused before the project is looked at.
  TempDir outside;
  // Runs outside a project and without a key, so either of those could have caused an error; the
  // text shows that the flag is refused first.
  RunResult apps = RunTamso({.args = {"test", "sync", "--apps"}, .cwd = outside.path()});
  EXPECT_EQ(apps.exit_code, 1) << apps.Describe();
  EXPECT_THAT(apps.err, HasSubstr("Error: --apps is no longer supported by test sync; app "
                                  "bindings are managed by project build profiles"));

  // A key and a service are supplied here, which leaves the missing worktree as the only reason to
  // fail. The empty request list afterwards shows that the check precedes the test listing.
  RunResult no_project = RunTamso({.args = {"test", "sync"},
                                   .env = {{"TAMSO_API_KEY", "k"}},
                                   .service = &svc_,
                                   .cwd = outside.path()});
  EXPECT_EQ(no_project.exit_code, 1) << no_project.Describe();
  EXPECT_THAT(no_project.err,
              HasSubstr("Error: the current directory is not a usable Git worktree"));
  EXPECT_THAT(no_project.err, Not(HasSubstr("Reconciling")));
  EXPECT_TRUE(svc_.Requests("GET", "/api/v1/tests/get_simple_tests").empty());

  // --interactive needs a terminal; it is checked before the credentials.
  RunResult piped =
      run({"test", "sync", "--interactive", "--non-interactive"}, {.unset = {"TAMSO_API_KEY"}});
  // --interactive is given together with --non-interactive and is still refused, so the second
  // flag does not cancel the first. With the key unset as well, the terminal error must win over
  // the sign-in error.
  EXPECT_EQ(piped.exit_code, 1) << piped.Describe();
  EXPECT_THAT(piped.err, HasSubstr("Error: --interactive requires a TTY on stdin"));
  EXPECT_THAT(piped.err, Not(HasSubstr("Not authenticated")));

  // Without a terminal and without flags the run is non-interactive.
  RunResult plain = run({"test", "sync"});
  ASSERT_EQ(plain.exit_code, 0) << plain.Describe();
  EXPECT_THAT(plain.err, HasSubstr("Sync mode: non_interactive"));

  RunResult no_key = run({"test", "sync"}, {.unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(no_key.exit_code, 1) << no_key.Describe();
  EXPECT_THAT(no_key.err, HasSubstr("Not authenticated"));

  RunResult arg = run({"test", "sync", "extra"});
  EXPECT_EQ(arg.exit_code, 1) << arg.Describe();

  // The deprecated command is left out of help.
  RunResult help = run({"--help"});
  EXPECT_THAT(help.out + help.err, Not(HasSubstr("Sync tests with upstream state")));
  RunResult test_help = run({"test", "--help"});
  EXPECT_THAT(test_help.out + test_help.err, HasSubstr("Reconcile local and remote tests"));
  // Both commands carry every sync flag.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"test", "sync", "--help"}, {"sync", "--help"}}) {
    RunResult h = run(args);
    ASSERT_EQ(h.exit_code, 0) << h.Describe();
    for (const char* line :
         {"--apps                   Deprecated and unsupported; app bindings are managed by build "
          "profiles",
          "--bootstrap              Inspect local YAML _meta.remote_id links without "
          "authenticating or contacting Tamso",
          "--interactive            Force interactive prompts (requires TTY stdin)",
          "--skip-hotreload-check   Deprecated compatibility flag; test sync does not inspect hot "
          "reload config",
          "--workflow string        Only sync tests belonging to this workflow (name or ID)"}) {
      // Compares whole help lines, so the column spacing and the wording are pinned too. args[0]
      // in the failure message tells which of the two commands lacks the line.
      EXPECT_THAT(h.out, HasSubstr(line)) << args[0];
    }
  }
  // --tests and --skip-hotreload-check change nothing.
  RunResult compat = run({"test", "sync", "--tests", "--skip-hotreload-check", "--json"});
  ASSERT_EQ(compat.exit_code, 0) << compat.Describe();
  EXPECT_EQ(json::parse(compat.out)["mode"], "non_interactive");
}

TEST_F(SyncE2E, WorkflowFilterNamesTheWorkflow) {
  constexpr char kWorkflow[] = "c0000000-0000-4000-8000-000000000001";
  // Two tests exist remotely but only this one is listed in the workflow's test_info below, so the
  // filter has something to leave out.
  std::string in = lib_.AddTest({{"name", "In Flow"}});
  lib_.AddTest({{"name", "Elsewhere"}});
  svc_.On("GET", "/api/v1/workflows/get_workflow_info",
          Reply::Json({{"id", kWorkflow}, {"name", "Smoke"}}));
  svc_.On(
      "GET", "/api/v1/workflows/get_info/{id}",
      Reply::Json(
          {{"data",
            {{"id", kWorkflow}, {"name", "Smoke"}, {"test_info", json::array({{{"id", in}}})}}}}));
  RunResult r = run({"test", "sync", "--workflow", kWorkflow});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // The workflow was selected by its ID, so the name "Smoke" in this line must come from the
  // service's reply.
  EXPECT_THAT(r.err, HasSubstr("Syncing tests from workflow: \"Smoke\" (1 tests)\n"));
  // Neither test has a local file, so the row uses the alias derived from the remote name: "In
  // Flow" becomes in-flow.
  EXPECT_THAT(r.err, HasSubstr("    in-flow "));
  EXPECT_THAT(r.err, Not(HasSubstr("elsewhere")));
}

TEST_F(SyncE2E, InteractiveRunAsksOnTheTerminal) {
  lib_.AddTest({{"name", "Web Only"}, {"platform", "Android"}});
  RunResult r =
      RunTamso({.args = {"test", "sync"},
                .env = {{"TAMSO_API_KEY", "k"}},
                .service = &svc_,
                .cwd = wt_.root(),
                .timeout = std::chrono::milliseconds(60000),
                .pty = true,
                .rows = 40,
                .cols = 120,
                .steps = {{"Import 1 remote-only test(s) into .tamso/tests/? [Y/n]", "n\r"}}});
  // Declining the import is a normal outcome with exit code 0. On a terminal the report is read
  // from out, not from err as in the piped runs.
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Sync mode: interactive"));
  EXPECT_THAT(r.out, HasSubstr("· Skipped import (1)"));
  // The second run depends on this: had the first one written the file, the import question would
  // not be asked again.
  EXPECT_FALSE(wt_.Exists(".tamso/tests/web-only.yaml"));

  // The prompt is answered with Enter alone, so the default marked by the capital in [Y/n] has to
  // be yes.
  RunResult yes = RunTamso({.args = {"test", "sync"},
                            .env = {{"TAMSO_API_KEY", "k"}},
                            .service = &svc_,
                            .cwd = wt_.root(),
                            .timeout = std::chrono::milliseconds(60000),
                            .pty = true,
                            .rows = 40,
                            .cols = 120,
                            .steps = {{"[Y/n]", "\r"}}});
  ASSERT_EQ(yes.exit_code, 0) << yes.Describe();
  EXPECT_THAT(yes.out, HasSubstr("↓ Imported from remote (1)"));
  // The library holds a single test, so both sections are about the same one: it is listed as
  // imported and again as pulled.
  EXPECT_THAT(yes.out, HasSubstr("↓ Pulled from remote (1)"));
  EXPECT_THAT(wt_.Read(".tamso/tests/web-only.yaml"), HasSubstr("platform: android"));
}

TEST_F(SyncE2E, SelectionOnTheTerminalStartsAtTheOrphansUnlink) {
  wt_.WriteTestFile("orphan", linkedFile(kOrphanID, 1, "Orphan"));
  // The remote library is empty, so no import question comes before the selection. Enter is sent
  // once the "Delete test file" choice is on screen, with no arrow key, and so takes whichever
  // entry is selected at the start.
  RunResult r = RunTamso({.args = {"test", "sync"},
                          .env = {{"TAMSO_API_KEY", "k"}},
                          .service = &svc_,
                          .cwd = wt_.root(),
                          .timeout = std::chrono::milliseconds(60000),
                          .pty = true,
                          .rows = 40,
                          .cols = 120,
                          .steps = {{"Delete test file", keys::kEnter}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Test 'orphan' remote link is not found remotely. Choose action:"));
  EXPECT_THAT(r.out, HasSubstr("✗ Detached (1)"));
  // The file can still be read and has only lost its link, so the preselected entry was the
  // unlinking one and not the deletion.
  EXPECT_THAT(wt_.Read(".tamso/tests/orphan.yaml"), Not(HasSubstr("remote_id")));
}

}  // namespace
}  // namespace tamso::harness
