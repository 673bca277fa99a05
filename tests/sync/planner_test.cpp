// The sync planner's passes against the stand-in's test library, with a
// scripted prompter in place of the terminal.
#include "sync/planner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api/client.h"
#include "api/tests.h"
#include "api/workflows.h"
#include "config/local_tests.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/temp_dirs.h"

namespace tamso::sync {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr char kUpdate[] = "/api/v1/tests/update/{id}";
constexpr char kLookup[] = "/api/v1/tests/get_test_by_id/{id}";

// Answers in order; an answer starting with "!" fails with the rest as text.
class scriptedPrompter : public syncPrompter {
 public:
  explicit scriptedPrompter(std::deque<std::string> answers = {}) : answers_(std::move(answers)) {}

  base::Result<ui::Selection> Select(std::string_view title,
                                     const std::vector<ui::SelectOption>& options,
                                     int default_index) override {
    // The prompt is recorded before the answer is taken, so a test can check its title and options
    // even when the answer is a failure.
    titles.emplace_back(title);
    std::vector<std::string> values;
    for (const auto& o : options)
      values.push_back(o.Value);
    offered.push_back(values);
    preselected.push_back(default_index);
    std::string a = next();
    // The marker is cut off: "!EOF" reaches the planner as an error with the text "EOF".
    if (!a.empty() && a[0] == '!') return base::Error(a.substr(1));
    for (size_t i = 0; i < options.size(); ++i) {
      // Answers are matched by option value, and the index is worked out from the offered list, so
      // scripts don't depend on option order.
      if (options[i].Value == a) return ui::Selection{static_cast<int>(i), a};
    }
    // An answer that was not offered fails the test and also returns an error, so the planner
    // doesn't go on with an invented choice.
    ADD_FAILURE() << "no option " << a << " for " << title;
    return base::Error("no such option");
  }

  base::Result<bool> Confirm(std::string_view message, bool default_yes) override {
    titles.emplace_back(message);
    // A confirmation that defaults to no fails the test here, whatever the scripted answer is.
    EXPECT_TRUE(default_yes);
    std::string a = next();
    if (!a.empty() && a[0] == '!') return base::Error(a.substr(1));
    return a == "yes";
  }

  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> offered;
  std::vector<int> preselected;

 private:
  std::string next() {
    // Calling front() on an empty deque is undefined, so an unexpected prompt is reported here and
    // answered with a "!" text, which Select and Confirm turn into an error.
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected prompt";
      return "!no answer scripted";
    }
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::deque<std::string> answers_;
};

// name / status / action, and the message or error when given.
struct expected {
  std::string name;
  std::string status;
  std::string action;
  // Matched as a substring of the item's error, or of its message when there is no error; left
  // empty, it is not checked.
  std::string text = "";
};

// Runs the planner against a fake service and a temporary tests directory. remote() and local()
// set up the two sides, edit() makes a local file differ from its checksum, plan() runs the sync,
// and expectItems() compares the resulting rows in order.
class SyncPlannerTest : public ::testing::Test {
 protected:
  SyncPlannerTest() : lib_(svc_), client_(svc_.url(), "k") {
    // With no retries, a single scripted error reply reaches the planner as a failure.
    client_.SetRetrySettings(0, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    dir_ = (fs::path(tmp_.path()) / ".tamso" / "tests").string();
    fs::create_directories(dir_);
  }

  std::string path(const std::string& alias) const { return dir_ + "/" + alias + ".yaml"; }

  static std::string read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A remote test with one step.
  std::string remote(const std::string& name, int version = 1, std::string id = "") {
    // The step text differs from the one local() writes, so a test can tell from a file or a
    // remote record which side's content won.
    json t = {
        {"name", name},
        {"platform", "iOS"},
        {"version", version},
        {"tasks", json::array({{{"type", "instructions"}, {"step_description", "remote step"}}})}};
    if (!id.empty()) t["id"] = id;
    return lib_.AddTest(t);
  }

  // A saved local test (its checksum matches), linked when id is given.
  void local(const std::string& alias, const std::string& id = "", int64_t version = 1) {
    config::LocalTest t;
    t.Meta.RemoteID = id;
    // An unlinked test keeps its default versions and an empty sync time.
    if (!id.empty()) {
      // The version is what the file last synced. Below the remote's version it makes the test
      // outdated: local 1 against remote 3 is pulled.
      t.Meta.RemoteVersion = version;
      t.Meta.LocalVersion = version;
      t.Meta.LastSyncedAt = "2026-01-01T00:00:00Z";
    }
    t.Test.Metadata.Name = alias;
    t.Test.Metadata.Platform = "ios";
    t.Test.Blocks = {config::TestBlock{.Type = "instructions", .StepDescription = "local step"}};
    auto s = config::SaveLocalTest(path(alias), t);
    // ASSERT_TRUE leaves this helper but not the calling test; it also needs the void return type.
    ASSERT_TRUE(s.ok()) << s.error().text();
  }

  // Changes the definition without recording a new checksum.
  void edit(const std::string& alias) {
    auto t = config::LoadLocalTest(path(alias));
    ASSERT_TRUE(t.ok()) << t.error().text();
    t->Test.Metadata.Description = "edited locally";
    auto text = config::MarshalLocalTest(*t);
    ASSERT_TRUE(text.ok());
    // Written through a plain stream, because SaveLocalTest would record a matching checksum and
    // the test would no longer count as modified.
    std::ofstream(path(alias)) << *text;
  }

  config::LocalTest load(const std::string& alias) {
    // EXPECT is used since a function that returns a value can't use ASSERT; on failure the caller
    // gets an empty test.
    auto t = config::LoadLocalTest(path(alias));
    EXPECT_TRUE(t.ok()) << alias << ": " << (t.ok() ? "" : t.error().text());
    return t.ok() ? *t : config::LocalTest{};
  }

  syncPlan plan(const syncOptions& opts, syncPrompter* p = nullptr) {
    // Has no answers, so when a test passes no prompter, any prompt fails it.
    scriptedPrompter none;
    // A filter is a workflow ID that the service knows.
    syncCallbacks callbacks{
        .resolveWorkflow = [this](const base::Context& ctx,
                                  const std::string& filter) -> base::Result<syncWorkflow> {
          api::Workflow w = TAMSO_TRY(client_.GetWorkflow(ctx, filter));
          return syncWorkflow{w.id, w.name};
        }};
    return syncTestsDomain(ctx_, resolverServicesOf(api::FamiliesOf(client_)), client_, dir_, opts,
                           p ? *p : none, callbacks);
  }

  static void expectItems(const syncPlan& plan, const std::vector<expected>& want) {
    // The count comes first because the loop indexes plan.items by the positions in want.
    ASSERT_EQ(plan.items.size(), want.size()) << describe(plan);
    for (size_t i = 0; i < want.size(); ++i) {
      const syncItem& got = plan.items[i];
      EXPECT_EQ(got.Name, want[i].name) << "item " << i << "\n" << describe(plan);
      EXPECT_EQ(got.Status, want[i].status) << "item " << i << "\n" << describe(plan);
      EXPECT_EQ(got.Action, want[i].action) << "item " << i << "\n" << describe(plan);
      if (!want[i].text.empty()) {
        // The error takes precedence, so for a failed item the expected text is looked for there
        // and not in the message.
        EXPECT_THAT(got.Error.empty() ? got.Message : got.Error, HasSubstr(want[i].text))
            << "item " << i << "\n"
            << describe(plan);
      }
    }
  }

  // One line per row plus the run's error, attached to failed expectations so that the whole plan
  // can be read.
  static std::string describe(const syncPlan& plan) {
    std::string out;
    for (const syncItem& i : plan.items) {
      out += i.Name + " | " + i.ID + " | " + i.Status + " | " + i.Action + " | " + i.Message +
             " | " + i.Error + (i.Prompted ? " | prompted" : "") + "\n";
    }
    if (plan.error) out += "error: " + plan.error->text() + "\n";
    return out;
  }

  // Declared before lib_ and client_, which are constructed from it. Members are destroyed in
  // reverse order, so the service also outlives them.
  harness::FakeService svc_;
  harness::FakeTestLibrary lib_;
  api::Client client_;
  harness::TempDir tmp_;
  std::string dir_;
  base::Context ctx_;
};

TEST_F(SyncPlannerTest, NothingOnEitherSide) {
  syncPlan p = plan({.SkipImport = true});
  EXPECT_TRUE(p.items.empty()) << describe(p);
  EXPECT_FALSE(p.error);
}

TEST_F(SyncPlannerTest, NonInteractiveDefaults) {
  remote("Web Only");
  std::string named = remote("Login", 4);
  local("login");  // unlinked, same name: linked and pulled
  // Remote version 2 against the recorded 1, together with the edit below, means both sides have
  // changed.
  std::string conflict = remote("conflict", 2);
  local("conflict", conflict, 1);
  edit("conflict");
  // The service has no test with this ID, so the link is stale.
  local("orphan", "e9000000-0000-4000-8000-000000000001");
  local("mine");
  std::string dup = remote("shared");
  // Two files share one remote ID. Both are reported as synced, then the later alias gets an
  // additional duplicate row.
  local("shared-a", dup);
  local("shared-b", dup);

  syncPlan p = plan({.SkipImport = true});
  // Rows for remote tests without a link come first, sorted by name, followed by the local tests
  // by alias. "login" was linked in the first pass and gets no second row.
  expectItems(
      p, {{"login", "name-match", "link", "linked and pulled remote → local"},
          {"web-only", "remote-only", "skip-import", "skipped (--skip-import)"},
          {"conflict", "conflict", "skip", "conflict left unchanged"},
          {"mine", "local-only", "keep-local", "local-only test kept unchanged (no remote link)"},
          {"orphan", "stale", "keep", "stale link kept unchanged"},
          {"shared-a", "synced", "none"},
          {"shared-b", "synced", "none"},
          {"shared-b", "duplicate", "keep", "duplicates shared-a"}});
  EXPECT_FALSE(p.error) << describe(p);
  EXPECT_EQ(p.items[0].ID, named);
  // The remote content replaced the unlinked file's.
  config::LocalTest login = load("login");
  EXPECT_EQ(login.Meta.RemoteID, named);
  // The unlinked file takes over the remote's version 4, not just its ID.
  EXPECT_EQ(login.Meta.RemoteVersion, 4);
  ASSERT_EQ(login.Test.Blocks.size(), 1u);
  EXPECT_EQ(login.Test.Blocks[0].StepDescription, "remote step");
  EXPECT_FALSE(fs::exists(path("web-only")));
  EXPECT_EQ(load("orphan").Meta.RemoteID, "e9000000-0000-4000-8000-000000000001");
  EXPECT_EQ(load("shared-b").Meta.RemoteID, dup);
  // Neither the conflict nor the name match sent local content to the service.
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u);
}

TEST_F(SyncPlannerTest, PruneWithoutPrompts) {
  local("orphan", "e9000000-0000-4000-8000-000000000001");
  // Linked to tests the service still answers for but no longer lists.
  std::string gone_clean = remote("gone-clean");
  std::string gone_edited = remote("gone-edited");
  // Saved with a matching checksum, so pruning may delete the file. Its twin below differs by the
  // edit alone and must survive.
  local("gone-clean", gone_clean);
  local("gone-edited", gone_edited);
  edit("gone-edited");
  std::string dup = remote("shared");
  local("shared-a", dup);
  local("shared-b", dup);
  std::string shared_only = dup;
  // The list now holds just the shared test, while lookups by ID still find the two "gone" tests.
  svc_.On("GET", "/api/v1/tests/get_simple_tests", [shared_only](const harness::RecordedRequest&) {
    return harness::Reply::Json(
        {{"tests", json::array({{{"id", shared_only}, {"name", "shared"}, {"platform", "iOS"}}})},
         {"count", 1}});
  });

  syncPlan p = plan({.Prune = true, .SkipImport = true});
  // Pruning deletes a file just when its test dropped out of the list and has no local edits. The
  // edited file and the orphan, whose ID the service can't find, are detached and stay on disk.
  expectItems(p, {{"gone-clean", "stale", "prune-all"},
                  {"gone-edited", "stale", "detach",
                   "detached stale mapping and kept modified local test file"},
                  {"orphan", "stale", "detach", "detached stale remote link and kept local file"},
                  {"shared-a", "synced", "none"},
                  {"shared-b", "synced", "none"},
                  {"shared-b", "duplicate", "prune-alias", "duplicates shared-a"}});
  EXPECT_FALSE(p.error) << describe(p);
  EXPECT_FALSE(fs::exists(path("gone-clean")));
  config::LocalTest edited = load("gone-edited");
  EXPECT_EQ(edited.Meta.RemoteID, "");
  EXPECT_EQ(edited.Test.Metadata.Description, "edited locally");
  config::LocalTest orphan = load("orphan");
  // Detaching clears the version and the sync time along with the ID, so the file looks like one
  // that was never linked.
  EXPECT_EQ(orphan.Meta.RemoteID, "");
  EXPECT_EQ(orphan.Meta.RemoteVersion, 0);
  EXPECT_EQ(orphan.Meta.LastSyncedAt, "");
  EXPECT_EQ(load("shared-a").Meta.RemoteID, dup);
  // Pruning a duplicate alias removes the link and keeps the file, which is why it still loads.
  config::LocalTest pruned = load("shared-b");
  EXPECT_EQ(pruned.Meta.RemoteID, "");
  EXPECT_EQ(pruned.Meta.RemoteVersion, 0);
}

TEST_F(SyncPlannerTest, DryRunPlansEveryActionAndWritesNothing) {
  remote("Web Only");
  remote("Login");
  local("login");
  std::string modified = remote("modified");
  local("modified", modified);
  edit("modified");
  std::string outdated = remote("outdated", 3);
  local("outdated", outdated, 1);
  local("orphan", "e9000000-0000-4000-8000-000000000001");
  std::string dup = remote("shared");
  local("shared-a", dup);
  local("shared-b", dup);
  // Maps path to content, so comparing the two maps catches added and deleted files as well as
  // changed ones.
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir_))
    before[e.path().string()] = read(e.path());

  syncPlan p = plan({.Prune = true, .DryRun = true});
  // "login" has two rows here: the planned link is not written, so the second pass still finds it
  // unlinked. For the same reason "web-only" has no pull row after its planned import.
  expectItems(p, {{"login", "name-match", "would-link",
                   "would pull remote → local | local: ios, 1 blocks | remote: ios"},
                  {"web-only", "remote-only", "would-import",
                   "discovered from organization and added to local tests"},
                  {"login", "local-only", "keep-local"},
                  {"modified", "modified", "would-push"},
                  {"orphan", "stale", "would-detach"},
                  {"outdated", "outdated", "would-pull"},
                  {"shared-a", "synced", "none"},
                  {"shared-b", "synced", "none"},
                  {"shared-b", "duplicate", "would-prune-alias"}});
  EXPECT_FALSE(p.error) << describe(p);
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(dir_))
    after[e.path().string()] = read(e.path());
  EXPECT_EQ(after, before);
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/create"), 0u);
  // A planned push does not send the YAML for validation either.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 0u);
}

TEST_F(SyncPlannerTest, DryRunStaysOutOfAMissingTestsDirectory) {
  // The fixture's constructor created the directory; the planner must be able to plan an import
  // without creating it again.
  fs::remove_all(dir_);
  remote("Web Only");
  syncPlan p = plan({.DryRun = true});
  expectItems(p, {{"web-only", "remote-only", "would-import"}});
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(SyncPlannerTest, PushAndPullByStatus) {
  std::string modified = remote("modified", 2);
  // Both sides stand at version 2, so the edit makes this test modified and not a conflict.
  local("modified", modified, 2);
  edit("modified");
  std::string outdated = remote("outdated", 3);
  local("outdated", outdated, 1);

  syncPlan p = plan({.SkipImport = true});
  expectItems(p, {{"modified", "modified", "push", "pushed local changes"},
                  {"outdated", "outdated", "pull", "pulled remote changes"}});
  EXPECT_FALSE(p.error) << describe(p);
  // The push raised the remote version from 2 to 3.
  EXPECT_EQ(lib_.Test(modified)["version"], 3);
  // One validation for two actions: the push validates its YAML, the pull does not.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 1u);
  EXPECT_EQ(load("outdated").Meta.RemoteVersion, 3);
}

TEST_F(SyncPlannerTest, FailedPushFailsTheRunAndTheOthersGoOn) {
  std::string modified = remote("modified", 2);
  local("modified", modified, 2);
  edit("modified");
  // Version 5 against the recorded 2, on top of the edit, makes this one a conflict. "invalid"
  // below has version 1 on both sides and is merely modified.
  lib_.SetTest(modified, {{"name", "modified"}, {"version", 5}, {"tasks", json::array()}});
  // Edited and outdated: a conflict, answered with push; the validator refuses both.
  std::string invalid = remote("invalid", 1);
  local("invalid", invalid, 1);
  edit("invalid");
  // Replaces the validator's reply for the whole test, so both pushes are refused while the pull
  // of "outdated" is unaffected.
  svc_.On("POST", "/api/v1/tests/yaml/validate-yaml", [](const harness::RecordedRequest&) {
    return harness::Reply::Json({{"is_valid", false},
                                 {"validation_type", "full_test"},
                                 {"errors", 1},
                                 {"warnings", 0},
                                 {"messages", json::array()}});
  });
  std::string outdated = remote("outdated", 3);
  local("outdated", outdated, 1);

  // One answer is enough: the conflict asks, while the modified test is pushed without a prompt.
  scriptedPrompter prompter({"push"});
  syncPlan p = plan({.Prompt = true, .SkipImport = true}, &prompter);
  expectItems(p, {{"invalid", "modified", "failed", "YAML validation failed"},
                  {"modified", "conflict", "failed", "YAML validation failed"},
                  {"outdated", "outdated", "pull", "pulled remote changes"}});
  ASSERT_TRUE(p.error);
  // The run's error is a general one; the cause is found in the items.
  EXPECT_EQ(p.error->text(), "one or more test sync actions failed");
  EXPECT_TRUE(p.items[1].Prompted);
  EXPECT_FALSE(p.items[0].Prompted);
  EXPECT_EQ(prompter.titles,
            std::vector<std::string>{"Conflict for test 'modified'. Choose action:"});
  EXPECT_EQ(prompter.offered[0], (std::vector<std::string>{"skip", "pull", "push"}));
}

TEST_F(SyncPlannerTest, ConflictAnsweredWithPullIsRefusedWithoutARequest) {
  std::string id = remote("c", 2);
  local("c", id, 1);
  edit("c");
  scriptedPrompter prompter({"pull"});
  // Counted as a difference, so lookups made before the run don't matter.
  const size_t lookups_before = svc_.Count("GET", kLookup);
  syncPlan p = plan({.Prompt = true, .SkipImport = true}, &prompter);
  // Answering pull does not overwrite local edits: the item fails and the file keeps its changed
  // description.
  expectItems(p, {{"c", "conflict", "failed", "conflict detected"}});
  ASSERT_TRUE(p.error);
  EXPECT_EQ(load("c").Test.Metadata.Description, "edited locally");
  // Only the status check looked the test up.
  EXPECT_EQ(svc_.Count("GET", kLookup) - lookups_before, 1u);

  // The refused pull left the file as it was, so the same conflict comes up again. A dry run still
  // asks, and turns the answer into a planned action.
  scriptedPrompter dry({"push"});
  syncPlan planned = plan({.Prompt = true, .DryRun = true, .SkipImport = true}, &dry);
  expectItems(planned, {{"c", "conflict", "would-push"}});
  EXPECT_TRUE(planned.items[0].Prompted);
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u);
}

TEST_F(SyncPlannerTest, AliasesOfImports) {
  // Sorted by lower-cased name, then by id.
  remote("login flow", 1, "e1000000-0000-4000-8000-000000000002");
  // Added after the test with the higher ID, so the expected order shows sorting by ID and not by
  // arrival: this one gets "login-flow", the other "login-flow-2".
  remote("Login Flow", 1, "e1000000-0000-4000-8000-000000000001");
  std::string linked = remote("login");
  local("login", linked);
  remote("Login");  // a second test of that name: login-2
  // No character of this name is fit for an alias, so the alias is "test-" plus the first eight
  // characters of the ID.
  std::string punct = remote("!!!", 1, "e1000000-0000-4000-8000-0000000000aa");

  // With neither a prompt nor SkipImport, remote tests are imported without asking.
  syncPlan p = plan({});
  // An imported test shows up twice: first as an import, sorted by remote name, then as outdated
  // and pulled, sorted by alias. The second pass is what brings in its content.
  expectItems(p, {{"test-e1000000", "remote-only", "import"},
                  {"login-2", "remote-only", "import"},
                  {"login-flow", "remote-only", "import"},
                  {"login-flow-2", "remote-only", "import"},
                  {"login", "synced", "none"},
                  {"login-2", "outdated", "pull"},
                  {"login-flow", "outdated", "pull"},
                  {"login-flow-2", "outdated", "pull"},
                  {"test-e1000000", "outdated", "pull"}});
  EXPECT_FALSE(p.error) << describe(p);
  EXPECT_EQ(p.items[0].ID, punct);
  EXPECT_EQ(p.items[2].ID, "e1000000-0000-4000-8000-000000000001");
  EXPECT_EQ(p.items[3].ID, "e1000000-0000-4000-8000-000000000002");
  EXPECT_EQ(load("login-flow-2").Test.Blocks.at(0).StepDescription, "remote step");
}

// A test file that does not load may be any remote test's: the sync names
// it as an error and imports nothing, so no test is brought in twice; the
// file keeps its bytes.
TEST_F(SyncPlannerTest, AnUnreadableFileStopsEveryImport) {
  std::string linked = remote("login");
  local("login", linked);
  remote("From Web");
  remote("Other");
  // The YAML sequence is never closed, so the file can't be parsed and its remote ID stays
  // unknown.
  std::ofstream(path("from-web")) << "test: [unclosed\n";

  syncPlan p = plan({});
  const std::string why =
      "not imported: the test file(s) from-web could not be read, and may be this test's";
  // The unreadable file still occupies its alias, so the remote test would have become
  // "from-web-2". "Other" is held back too, although no file resembles its name, while the linked
  // "login" is checked as usual.
  expectItems(p, {{"from-web", "error", "read"},
                  {"from-web-2", "remote-only", "skip-import", why},
                  {"other", "remote-only", "skip-import", why},
                  {"login", "synced", "none"}});
  ASSERT_TRUE(p.error);
  EXPECT_THAT(p.items[0].Error, ::testing::HasSubstr("failed to parse test file"));
  EXPECT_EQ(read(path("from-web")), "test: [unclosed\n");
  EXPECT_FALSE(std::filesystem::exists(path("from-web-2")));
  EXPECT_FALSE(std::filesystem::exists(path("other")));
}

TEST_F(SyncPlannerTest, ImportPromptAnswers) {
  remote("Web Only");
  // The three runs share one setup. The first two must leave no file behind, or the next would no
  // longer find a remote-only test.
  scriptedPrompter no({"no"});
  syncPlan declined = plan({.Prompt = true}, &no);
  expectItems(declined, {{"web-only", "remote-only", "skip-import", "import declined"}});
  // A single question covers the whole batch and gives the number of tests.
  EXPECT_EQ(no.titles,
            std::vector<std::string>{"Import 1 remote-only test(s) into .tamso/tests/?"});
  EXPECT_FALSE(fs::exists(path("web-only")));

  scriptedPrompter eof({"!EOF"});
  syncPlan unanswered = plan({.Prompt = true}, &eof);
  // Unlike a "no", a prompt that fails makes the run fail. The error holds both the cause and the
  // flag that avoids the question.
  expectItems(unanswered, {{"web-only", "remote-only", "failed", "--skip-import"}});
  ASSERT_TRUE(unanswered.error);
  EXPECT_THAT(unanswered.items[0].Error, HasSubstr("EOF"));
  EXPECT_FALSE(fs::exists(path("web-only")));

  scriptedPrompter yes({"yes"});
  syncPlan imported = plan({.Prompt = true}, &yes);
  expectItems(imported, {{"web-only", "remote-only", "import"},
                         {"web-only", "outdated", "pull", "pulled remote changes"}});
  EXPECT_FALSE(imported.error) << describe(imported);
}

TEST_F(SyncPlannerTest, NameMatchPromptsCollisionsAndFailedPulls) {
  std::string first = remote("login", 1, "e2000000-0000-4000-8000-000000000001");
  // Both remote names give the alias "login". The lower ID comes first and takes the link, so this
  // test ends as a collision.
  remote("Login", 1, "e2000000-0000-4000-8000-000000000002");
  local("login");
  remote("skipme");
  local("skipme");

  // Two answers for three name matches: the collision is settled without a prompt.
  scriptedPrompter prompter({"push", "skip"});
  syncPlan p = plan({.Prompt = true, .SkipImport = true}, &prompter);
  // "skipme" returns as local-only because skipping left it unlinked; "login" was dealt with in
  // the first pass.
  expectItems(
      p, {{"login", "name-match", "link", "linked and pushed local → remote"},
          {"login", "collision", "skip", "alias already linked to another remote test this sync"},
          {"skipme", "name-match", "skip", "name match skipped"},
          {"skipme", "local-only", "keep-local"}});
  EXPECT_FALSE(p.error) << describe(p);
  EXPECT_EQ(prompter.titles[0], "'login' exists locally and remotely. Which version to keep?");
  EXPECT_EQ(prompter.offered[0], (std::vector<std::string>{"pull", "push", "skip"}));
  EXPECT_EQ(load("login").Meta.RemoteID, first);
  ASSERT_EQ(lib_.Test(first)["tasks"].size(), 1u);
  // The push replaced the remote step with the local one.
  EXPECT_EQ(lib_.Test(first)["tasks"][0]["step_description"], "local step");
}

TEST_F(SyncPlannerTest, NameMatchWhosePullFailsStaysLinkedAndFailsTheRun) {
  std::string id = remote("login");
  local("login");
  // Name matching works from the test list, so the failed lookup hits the pull that follows the
  // link.
  svc_.Script("GET", kLookup, {harness::Reply::Error(500, "lookup broke")});
  syncPlan p = plan({.SkipImport = true});
  expectItems(p, {{"login", "name-match", "link", "linked but pull failed: "}});
  ASSERT_TRUE(p.error);
  // The link is saved even though the pull fails, and the local steps stay as they were.
  EXPECT_EQ(load("login").Meta.RemoteID, id);
  EXPECT_EQ(load("login").Test.Blocks.at(0).StepDescription, "local step");
}

TEST_F(SyncPlannerTest, StalePromptsAndTheirOptions) {
  local("orphan", "e9000000-0000-4000-8000-000000000001");
  local("denied", "e9000000-0000-4000-8000-000000000002");
  // A 403 says nothing about whether the test exists, so the item fails without a prompt and its
  // link is kept.
  lib_.FailLookup("e9000000-0000-4000-8000-000000000002", 403, "no access");
  std::string gone = remote("gone");
  local("gone", gone);
  // An empty list makes "gone" stale although a lookup by ID would still find it; "orphan" fails
  // the lookup as well.
  svc_.On("GET", "/api/v1/tests/get_simple_tests", [](const harness::RecordedRequest&) {
    return harness::Reply::Json({{"tests", json::array()}, {"count", 0}});
  });

  // Answers are used in alias order: "gone" first, then "orphan".
  scriptedPrompter prompter({"prune-alias", "prune-all"});
  syncPlan p = plan({.Prompt = true, .SkipImport = true}, &prompter);
  // A refused key is a failed check, never a stale link.
  expectItems(p, {{"denied", "unknown", "failed", "no access"},
                  {"gone", "stale", "prune-alias"},
                  {"orphan", "stale", "prune-all", "removed stale mapping and local test file"}});
  ASSERT_TRUE(p.error);
  EXPECT_TRUE(p.items[1].Prompted);
  EXPECT_TRUE(p.items[2].Prompted);
  ASSERT_EQ(prompter.titles.size(), 2u);
  EXPECT_EQ(prompter.titles[0], "Test 'gone' was not found remotely. Choose action:");
  // The two kinds of stale link offer different choices. A test missing from the list preselects
  // keep, while one whose lookup fails offers detach and preselects it.
  EXPECT_EQ(prompter.offered[0], (std::vector<std::string>{"keep", "prune-alias", "prune-all"}));
  EXPECT_EQ(prompter.preselected[0], 0);
  EXPECT_EQ(prompter.titles[1], "Test 'orphan' remote link is not found remotely. Choose action:");
  EXPECT_EQ(prompter.offered[1], (std::vector<std::string>{"keep", "detach", "prune-all"}));
  EXPECT_EQ(prompter.preselected[1], 1);
  // The file still loads, so prune-alias removed just the link; prune-all below deletes the file
  // as well.
  EXPECT_EQ(load("gone").Meta.RemoteID, "");
  EXPECT_FALSE(fs::exists(path("orphan")));
  EXPECT_EQ(load("denied").Meta.RemoteID, "e9000000-0000-4000-8000-000000000002");
}

TEST_F(SyncPlannerTest, PromptsThatCannotBeAnsweredFailNamingTheFlag) {
  local("orphan", "e9000000-0000-4000-8000-000000000001");
  std::string dup = remote("shared");
  local("shared-a", dup);
  local("shared-b", dup);
  scriptedPrompter prompter({"!EOF", "!EOF"});
  syncPlan p = plan({.Prompt = true, .SkipImport = true}, &prompter);
  // A prompt that fails spoils its own item and not the run's progress: the second question is
  // still asked. Each error names the flags that make prompting unnecessary.
  expectItems(p, {{"orphan", "stale", "failed", "--prune or --non-interactive"},
                  {"shared-a", "synced", "none"},
                  {"shared-b", "synced", "none"},
                  {"shared-b", "duplicate", "failed", "--prune or --non-interactive"}});
  ASSERT_TRUE(p.error);
  EXPECT_EQ(load("orphan").Meta.RemoteID, "e9000000-0000-4000-8000-000000000001");
  EXPECT_EQ(load("shared-b").Meta.RemoteID, dup);
  EXPECT_EQ(prompter.titles[1],
            "Duplicate test alias 'shared-b' (also 'shared-a'). Choose action:");

  // Backing out of a selection is an answer: the safe choice.
  scriptedPrompter cancelled({"!selection cancelled", "!selection cancelled"});
  syncPlan kept = plan({.Prompt = true, .SkipImport = true}, &cancelled);
  expectItems(kept, {{"orphan", "stale", "keep", "stale link kept unchanged"},
                     {"shared-a", "synced", "none"},
                     {"shared-b", "synced", "none"},
                     {"shared-b", "duplicate", "keep"}});
  // Keeping a stale or duplicate link by choice is not a failure of the run.
  EXPECT_FALSE(kept.error) << describe(kept);
}

TEST_F(SyncPlannerTest, WholeRunFailures) {
  svc_.Script("GET", "/api/v1/tests/get_simple_tests", {harness::Reply::Error(500, "list broke")});
  syncPlan listed = plan({.SkipImport = true});
  // A failed listing gives one row under the name "tests", not one per test.
  expectItems(listed, {{"tests", "error", "list", "list broke"}});
  ASSERT_TRUE(listed.error);

  // The service has no workflow called "Nightly", so the callback in plan() fails and the row
  // carries the filter as its name.
  syncPlan unknown = plan({.SkipImport = true, .WorkflowFilter = "Nightly"});
  ASSERT_EQ(unknown.items.size(), 1u) << describe(unknown);
  EXPECT_EQ(unknown.items[0].Name, "Nightly");
  EXPECT_EQ(unknown.items[0].Status, "error");
  EXPECT_EQ(unknown.items[0].Action, "resolve-workflow");
  ASSERT_TRUE(unknown.error);
}

TEST_F(SyncPlannerTest, UnreadableTestsDirectoryIsAWarning) {
  fs::remove_all(dir_);
  // A regular file in the directory's place makes reading the directory fail, which is different
  // from a missing directory.
  std::ofstream(dir_) << "not a directory";
  remote("Web Only");
  syncPlan p = plan({.SkipImport = true});
  // The failure is a warning row, so the remote list is still processed and the run ends without
  // an error.
  expectItems(p, {{"local-tests", "warning", "load", "failed to read tests directory"},
                  {"web-only", "remote-only", "skip-import"}});
  EXPECT_EQ(p.items[0].Message, "continuing with remote/config state");
  EXPECT_FALSE(p.error) << describe(p);
}

TEST_F(SyncPlannerTest, WorkflowFilterNarrowsTheRemoteList) {
  constexpr char kWorkflow[] = "c0000000-0000-4000-8000-000000000001";
  std::string in = remote("In Flow");
  remote("Elsewhere");
  std::string outside = remote("outside");
  local("outside", outside);  // linked outside the workflow: not stale
  // The handlers capture locals by reference, which holds because both runs happen inside this
  // test body.
  svc_.On("GET", "/api/v1/workflows/get_workflow_info", [&](const harness::RecordedRequest&) {
    return harness::Reply::Json({{"id", kWorkflow}, {"name", "Smoke"}});
  });
  svc_.On("GET", "/api/v1/workflows/get_info/{id}", [&](const harness::RecordedRequest&) {
    return harness::Reply::Json(
        {{"data",
          {{"id", kWorkflow}, {"name", "Smoke"}, {"test_info", json::array({{{"id", in}}})}}}});
  });
  syncPlan p = plan({.SkipImport = true, .WorkflowFilter = kWorkflow});
  // "Elsewhere" is outside the workflow and gets no row. "outside" is missing from the narrowed
  // list too, but its link still resolves and it counts as synced.
  expectItems(p, {{"in-flow", "remote-only", "skip-import"}, {"outside", "synced", "none"}});
  EXPECT_FALSE(p.error) << describe(p);

  // With this reply replaced, the filter still resolves, so the failure appears as fetch-workflow
  // and not as resolve-workflow.
  svc_.On("GET", "/api/v1/workflows/get_info/{id}", harness::Reply::Error(500, "info broke"));
  syncPlan failed = plan({.SkipImport = true, .WorkflowFilter = kWorkflow});
  expectItems(failed, {{kWorkflow, "error", "fetch-workflow", "info broke"}});
  ASSERT_TRUE(failed.error);
}

TEST(SyncPlannerHelpers, Aliases) {
  EXPECT_EQ(ensureUniqueAlias("login", {}), "login");
  // Suffixes start at 2 and go up to the first free one, here 3.
  EXPECT_EQ(ensureUniqueAlias("login", {"login", "login-2"}), "login-3");
  // A free base name is used as it is, even when a suffixed form is taken.
  EXPECT_EQ(ensureUniqueAlias("login", {"login-2"}), "login");
}

TEST(SyncPlannerHelpers, Descriptions) {
  config::LocalTest t;
  EXPECT_EQ(describeLocalTest(nullptr), "empty");
  // A missing platform shows as "?", and the build part is left out while its name is empty.
  EXPECT_EQ(describeLocalTest(&t), "?, 0 blocks");
  t.Test.Metadata.Platform = "android";
  t.Test.Blocks.resize(3);
  t.Test.Build.Name = "Shop";
  EXPECT_EQ(describeLocalTest(&t), "android, 3 blocks, build: Shop");
  api::SimpleTest rt;
  EXPECT_EQ(describeRemoteSimpleTest(rt), "?");
  rt.platform = "iOS";
  // The platform is lower-cased, so it reads the same as the local side's "ios".
  EXPECT_EQ(describeRemoteSimpleTest(rt), "ios");
  rt.app_name = "Shop";
  EXPECT_EQ(describeRemoteSimpleTest(rt), "ios, build: Shop");
}

TEST(SyncPlannerHelpers, LinkIssueWordsAndStaleOptions) {
  EXPECT_EQ(linkIssueWords("missing"), "not found remotely");
  EXPECT_EQ(linkIssueWords("forbidden"), "access denied");
  EXPECT_EQ(linkIssueWords("invalid-id"), "invalid remote id");
  EXPECT_EQ(linkIssueWords("unauthorized"), "unauthorized");
  // An unrecognised issue falls back to "stale".
  EXPECT_EQ(linkIssueWords("other"), "stale");

  // Without a file there is nothing to delete.
  scriptedPrompter p({"keep", "keep"});
  // Passing false says there is no local file, which takes prune-all off the list; the same holds
  // for the orphan prompt below.
  ASSERT_TRUE(promptStaleTestAction(p, "t", false).ok());
  ASSERT_TRUE(promptOrphanedTestAction(p, "t", "forbidden", false).ok());
  EXPECT_EQ(p.offered[0], (std::vector<std::string>{"keep", "prune-alias"}));
  EXPECT_EQ(p.offered[1], (std::vector<std::string>{"keep", "detach"}));
  EXPECT_EQ(p.titles[1], "Test 't' remote link is access denied. Choose action:");
}

TEST(SyncPlannerHelpers, DetachAndLocalLookup) {
  harness::TempDir tmp;
  std::map<std::string, config::LocalTest> tests;
  tests["login"].Meta.RemoteID = "id";
  tests["login"].Meta.RemoteVersion = 2;
  localTestForAlias found = resolveLocalTestForAlias(tests, tmp.path(), "login");
  // The result points at the map's own entry, so detaching through it changes the map.
  EXPECT_EQ(found.test, &tests["login"]);
  // No file has been written yet: being in the map is enough to count as existing.
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(found.path, tmp.path() + "/login.yaml");
  auto changed = detachTestLink(found.test, found.path);
  ASSERT_TRUE(changed.ok());
  EXPECT_TRUE(*changed);
  // Detaching saved the test, which created the file.
  EXPECT_TRUE(fs::exists(found.path));
  auto again = detachTestLink(found.test, found.path);
  ASSERT_TRUE(again.ok());
  // With the link already gone there is nothing to change, and the result is false without an
  // error; a null test gives the same.
  EXPECT_FALSE(*again);
  EXPECT_FALSE(*detachTestLink(nullptr, found.path));

  // Sanitised, with a file the loader did not load.
  std::ofstream(tmp.path() + "/login-flow.yaml") << "x: [\n";
  // The alias is not in the map, so the lookup falls back to the file-safe name. The file there
  // counts as existing although no loaded test belongs to it.
  localTestForAlias other = resolveLocalTestForAlias(tests, tmp.path(), "Login Flow");
  EXPECT_EQ(other.test, nullptr);
  EXPECT_EQ(other.path, tmp.path() + "/login-flow.yaml");
  EXPECT_TRUE(other.exists);
  localTestForAlias none = resolveLocalTestForAlias(tests, tmp.path(), "!!!");
  // Nothing file-safe is left of this alias, so the path is built from the alias as given.
  EXPECT_EQ(none.path, tmp.path() + "/!!!.yaml");
  EXPECT_FALSE(none.exists);
}

}  // namespace
}  // namespace tamso::sync
