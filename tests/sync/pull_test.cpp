// Pull and import: the rebuilt file, the local-edit guard and the aliases.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "sync_fixture.h"
#include "util/filename.h"

namespace tamso::sync::testing {
namespace {

using ::testing::HasSubstr;

constexpr char kGetTest[] = "/api/v1/tests/get_test_by_id/{id}";

// GoogleTest builds a new fixture for each TEST_F, so nothing carries over between tests. Cases
// looped inside one test do share the service, folder and records, so those loops clear state or
// take a fresh alias.
class PullTest : public SyncFixture {};

// Each service value is given in a form the file must not copy as is. Platform "iOS" becomes
// "ios", the app id becomes the build name Shop, and the code step's "s1" becomes the script name
// seed-data. Step ids and step_type do not reach the file at all.
TEST_F(PullTest, RebuildsTheFileFromTheServiceAndItsCompanions) {
  lib_.AddApp("a0000000-0000-4000-8000-000000000001", "Shop", "iOS");
  lib_.AddScript("s1", "seed-data");
  // ZETA is added first here and attached first below, yet the expected file lists ALPHA before
  // ZETA, so env_vars must not simply follow the order of the attachments.
  lib_.AddLaunchVariable("lv-2", "ZETA");
  lib_.AddLaunchVariable("lv-1", "ALPHA");
  const std::string id = lib_.AddTest(
      {{"name", "Login"},
       {"platform", "iOS"},
       {"description", "Signs in"},
       {"version", 7},
       {"app_id", "a0000000-0000-4000-8000-000000000001"},
       {"pinned_version", "1.2.3"},
       {"mobile_targets",
        json::array({{{"device_model", "iPhone 16"}, {"os_version", "iOS 18.5"}}})},
       {"orientation", "landscape"},
       {"tasks",
        json::array(
            {{{"id", "b1"},
              {"type", "code_execution"},
              {"step_type", "code_execution"},
              {"step_description", "s1"}},
             {{"id", "b2"}, {"type", "instructions"}, {"step_description", "Tap <go>"}}})}});
  lib_.SetTags(id, {"smoke"});
  lib_.SetVariables(id, {{"user", "alice"}});
  lib_.SetAttachments(id, {"lv-2", "lv-1"});
  config::LocalTest old;
  old.Meta.RemoteID = id;
  // The service sends no location. Setting one here shows that a pull replaces the old record
  // instead of merging into it; the check for an absent Location near the end depends on this.
  old.Test.Location = config::TestLocation{1, 2};
  resolver_.localTests["login"] = old;  // no checksum: never protected

  // An empty alias asks for every linked test; here that is the single record "login".
  auto results = resolver_.PullFromRemote(ctx_, "", dir_, false);
  ASSERT_TRUE(results.ok());
  ASSERT_EQ(results->size(), 1u);
  // GoogleTest evaluates the streamed text only when the check fails, so Error is read only when
  // it is set. The same pattern is used throughout these tests.
  EXPECT_FALSE((*results)[0].Error) << (*results)[0].Error->text();
  EXPECT_EQ((*results)[0].NewVersion, 7);

  std::string text = read(path("login"));
  auto pulled = config::LoadLocalTest(path("login"));
  ASSERT_TRUE(pulled.ok());
  // The stored checksum is compared with one recomputed from the loaded content. That keeps the
  // text comparison below meaningful, since it takes the checksum from the file itself.
  EXPECT_EQ(pulled->Meta.Checksum, config::ComputeTestChecksum(&pulled->Test));
  // Everything but the sync time, byte for byte.
  const std::string synced_at = pulled->Meta.LastSyncedAt;
  EXPECT_EQ(text,
            "# Tamso Test Definition\n\n"
            "_meta:\n"
            "    remote_id: " +
                id +
                "\n"
                "    remote_version: 7\n"
                "    local_version: 7\n"
                "    last_synced_at: \"" +
                synced_at +
                "\"\n"
                "    checksum: " +
                pulled->Meta.Checksum +
                "\n"
                "test:\n"
                "    metadata:\n"
                "        name: Login\n"
                "        platform: ios\n"
                "        description: Signs in\n"
                "        tags:\n"
                "            - smoke\n"
                "    build:\n"
                "        name: Shop\n"
                "        pinned_version: \"1.2.3\"\n"
                "    device:\n"
                "        model: iPhone 16\n"
                "        os_version: iOS 18.5\n"
                "        orientation: landscape\n"
                "    variables:\n"
                "        user: alice\n"
                "    env_vars:\n"
                "        - ALPHA\n"
                "        - ZETA\n"
                "    blocks:\n"
                "        - type: code_execution\n"
                "          script: seed-data\n"
                "        - type: instructions\n"
                "          step_description: Tap <go>\n")
      << text;
  EXPECT_FALSE(pulled->Test.Location);
  // With file and service both at version 7 and a matching checksum, a status query right after
  // the pull must find nothing to do.
  auto rows = resolver_.GetAllStatuses(ctx_);
  EXPECT_EQ(rows[0].Status, StatusSynced);
}

TEST_F(PullTest, LocalEditsAreProtectedUnlessForced) {
  const std::string id = lib_.AddTest({{"name", "t"}, {"version", 2}});
  // The edit goes through the reference into the resolver's record and leaves the recorded
  // checksum alone, so the content no longer matches it and the test counts as locally edited.
  linked("t", id, 1).Test.Metadata.Description = "edited";
  const std::string before = read(path("t"));
  auto results = resolver_.PullFromRemote(ctx_, "t", dir_, false);
  EXPECT_TRUE((*results)[0].Conflict);
  // The guard must act before the test is fetched: a refused pull makes no GET for it, and the
  // file keeps its bytes.
  EXPECT_EQ(svc_.Count("GET", kGetTest), 0u);
  EXPECT_EQ(read(path("t")), before);

  // Force discards the edit. The service test has no description, so "edited" turns into an empty
  // string and the version moves from 1 to 2.
  auto forced = resolver_.PullFromRemote(ctx_, "t", dir_, true);
  EXPECT_EQ((*forced)[0].NewVersion, 2);
  EXPECT_EQ(config::LoadLocalTest(path("t"))->Test.Metadata.Description, "");
}

// Two aliases may be linked to one service test, and both are pulled. A record without a remote ID
// is passed over when all are pulled, but asking for it by name fails the whole call rather than
// giving a result with an error.
TEST_F(PullTest, OnlyLinkedTestsArePulledAndUnknownAliasesFail) {
  const std::string id = lib_.AddTest({{"name", "t"}});
  linked("a", id, 1);
  linked("b", id, 1);
  resolver_.localTests["loose"] = {};
  auto results = resolver_.PullFromRemote(ctx_, "", dir_, false);
  EXPECT_EQ(results->size(), 2u);
  EXPECT_EQ(resolver_.PullFromRemote(ctx_, "loose", dir_, false).error().text(),
            "test not found or has no remote ID: loose");
}

// Pulls a test for each pairing of targets and orientation and compares the device section that
// ends up in the resolver's record.
TEST_F(PullTest, DeviceRules) {
  // One service answer and the device expected from it. A target of AUTO gives no device section
  // even with landscape set. Without targets, landscape is kept alone with empty model and
  // version, while portrait or an empty orientation leaves no section.
  struct Case {
    json targets;
    std::string orientation;
    std::optional<config::TestDeviceConfig> want;
  } cases[] = {
      {json::array({{{"device_model", "AUTO"}}}), "landscape", std::nullopt},
      {json::array(), "landscape", config::TestDeviceConfig{"", "", "landscape"}},
      {json::array(), "portrait", std::nullopt},
      {json::array(), "", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = lib_.AddTest(
        {{"name", "t"}, {"mobile_targets", c.targets}, {"orientation", c.orientation}});
    // Each test its own alias: a file linked to one test is never rewritten for another.
    const std::string alias = "d" + std::to_string(n++);
    resolver_.localTests[alias] = config::LocalTest{.Meta = {.RemoteID = id}};
    auto results = resolver_.PullFromRemote(ctx_, alias, dir_, true);
    ASSERT_FALSE((*results)[0].Error);
    EXPECT_EQ(resolver_.localTests[alias].Test.Device, c.want) << c.orientation;
  }
}

// The alias "Login Flow" has a file-safe form, "login-flow", but it already has a file under its
// own name. The pull must write there and keep the record under the same key, moving the file from
// version 1 to 4.
TEST_F(PullTest, AnUnsanitizedAliasIsPulledIntoItsOwnFile) {
  const std::string id = lib_.AddTest({{"name", "t"}, {"version", 4}});
  linked("Login Flow", id, 1);
  auto results = resolver_.PullFromRemote(ctx_, "Login Flow", dir_, false);
  ASSERT_FALSE((*results)[0].Error) << (*results)[0].Error->text();
  EXPECT_EQ((*results)[0].NewVersion, 4);
  EXPECT_TRUE(resolver_.localTests.count("Login Flow"));
  EXPECT_FALSE(resolver_.localTests.count("login-flow"));
  EXPECT_EQ(config::LoadLocalTest(path("Login Flow"))->Meta.RemoteVersion, 4);
  // No second file linked to the same test.
  EXPECT_FALSE(std::filesystem::exists(path("login-flow")));
}

// An alias without a file of its own goes to its file-safe name, and what is
// there already is kept unless it is this test's copy.
TEST_F(PullTest, TheFileAtTheSafeNameIsKeptUnlessItIsThisTests) {
  const std::string id = lib_.AddTest({{"name", "Dup"}, {"version", 2}});
  const std::string other = lib_.AddTest({{"name", "dup"}});
  // A record linked to the right test whose checksum does not match its content, so it reads as a
  // copy with unpushed edits.
  config::LocalTest edited;
  edited.Meta.RemoteID = id;
  edited.Meta.Checksum = "0000";
  // One state of dup.yaml before the pull. Text writes raw bytes, record writes a marshalled test,
  // and neither means there is no file. Force overrides just one obstacle, local edits in this
  // test's own copy. A file linked elsewhere, not linked or unparseable is refused even with
  // force.
  struct Case {
    std::string name;
    std::optional<std::string> text;  // the file at dup.yaml
    std::optional<config::LocalTest> record;
    bool force = false;
    std::string conflict;  // empty: pulled into dup.yaml
  } cases[] = {
      {"linked to another test", std::nullopt, config::LocalTest{.Meta = {.RemoteID = other}}, true,
       "dup.yaml is linked to another test (" + other + ")"},
      {"not linked", std::nullopt, config::LocalTest{}, true,
       "dup.yaml holds a local test that is not linked"},
      {"unparseable", "test: [unclosed\n", std::nullopt, true, "dup.yaml cannot be parsed: "},
      {"edited copy", std::nullopt, edited, false,
       "dup.yaml has local changes that are not pushed"},
      {"edited copy, forced", std::nullopt, edited, true, ""},
      {"pulled copy", std::nullopt, config::LocalTest{.Meta = {.RemoteID = id}}, false, ""},
      {"no file", std::nullopt, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the previous case has to go, or the "no file" case would find a leftover copy.
    std::filesystem::remove(path("dup"));
    if (c.text) std::ofstream(path("dup")) << *c.text;
    if (c.record) {
      std::string text = config::MarshalLocalTest(*c.record).value();
      std::ofstream(path("dup")) << text;
    }
    // Read before the pull so that a refusal can be shown to leave the bytes alone. It is compared
    // only in the conflict cases, which all have a file.
    const std::string before = read(path("dup"));
    resolver_.localTests.clear();
    // Only "Dup" is recorded; "dup" is not. The resolver therefore cannot learn about dup.yaml
    // from its records and has to look at the disk before writing.
    resolver_.localTests["Dup"] = config::LocalTest{.Meta = {.RemoteID = id}};
    auto results = resolver_.PullFromRemote(ctx_, "Dup", dir_, c.force);
    ASSERT_TRUE(results.ok());
    const SyncResult& r = (*results)[0];
    // A refusal is reported as a conflict with detail, never as an error, so this holds for every
    // case in the table.
    EXPECT_FALSE(r.Error);
    if (c.conflict.empty()) {
      EXPECT_FALSE(r.Conflict) << r.ConflictDetail;
      EXPECT_EQ(r.NewVersion, 2);
      EXPECT_EQ(config::LoadLocalTest(path("dup"))->Meta.RemoteID, id);
      // After a successful pull the record is found under the file-safe name too; after a refusal
      // no such entry may appear.
      EXPECT_TRUE(resolver_.localTests.count("dup"));
    } else {
      EXPECT_TRUE(r.Conflict);
      EXPECT_THAT(r.ConflictDetail, HasSubstr(path("dup")));
      EXPECT_THAT(r.ConflictDetail, HasSubstr(c.conflict));
      EXPECT_EQ(r.NewVersion, 0);
      EXPECT_EQ(read(path("dup")), before);
      EXPECT_FALSE(resolver_.localTests.count("dup"));
    }
    EXPECT_FALSE(std::filesystem::exists(path("Dup")));
  }
}

TEST_F(PullTest, ImportChoosesAnUnusedAlias) {
  const std::string other = lib_.AddTest({{"name", "other"}});
  const std::string id = lib_.AddTest({{"name", "Checkout"}});
  linked("checkout", other, 1);
  // This name is taken in the records alone, with no file written for it here, while "checkout"
  // was linked above. Both have to be skipped, so the name "Checkout" leads to checkout,
  // checkout-2 and then the free checkout-3.
  resolver_.localTests["checkout-2"] = {};
  auto results = resolver_.ImportRemoteTest(ctx_, id, "", dir_, false);
  ASSERT_TRUE(results.ok());
  EXPECT_EQ((*results)[0].Name, "checkout-3");
  EXPECT_TRUE(std::filesystem::exists(path("checkout-3")));

  // Already linked: the pull goes to that alias whatever the preferred name.
  auto again = resolver_.ImportRemoteTest(ctx_, " " + id + " ", "elsewhere", dir_, true);
  EXPECT_EQ((*again)[0].Name, "checkout-3");
  // The ID is trimmed before use, as the padded one above shows, so an ID of blanks counts as
  // missing and fails the call.
  EXPECT_EQ(resolver_.ImportRemoteTest(ctx_, "  ", "", dir_, false).error().text(),
            "remote test ID is required");
}

// A file the loader could not read still holds its name.
TEST_F(PullTest, ImportNeverOverwritesAFileTheLoaderSkipped) {
  const std::string id = lib_.AddTest({{"name", "Broken"}});
  { std::ofstream(path("broken")) << "test: [unclosed\n"; }
  auto results = resolver_.ImportRemoteTest(ctx_, id, "", dir_, false);
  ASSERT_TRUE(results.ok());
  // No record exists for "broken", so the name is known to be taken only from the file on disk.
  // The import moves on to the next suffix and leaves the unreadable text as it was.
  EXPECT_EQ((*results)[0].Name, "broken-2");
  EXPECT_EQ(read(path("broken")), "test: [unclosed\n");
}

// An answer that holds none of the test's steps is no pull: the result says
// so and no file is written or replaced.
TEST_F(PullTest, AnAnswerWithoutStepsWritesNothing) {
  // A service answer and whether it may be written. An empty task list is accepted only together
  // with a version: tasks [] at version 3 is pulled as a test of no steps, while tasks [] without
  // a version, or version 3 with missing or null tasks, is refused.
  struct Case {
    const char* name;
    json answer;
    bool pulled;
  } cases[] = {
      {"empty object", json::object(), false},
      {"no tasks", {{"name", "t10"}, {"version", 3}}, false},
      {"null tasks", {{"name", "t10"}, {"version", 3}, {"tasks", nullptr}}, false},
      {"no steps and no version", {{"name", "t10"}, {"tasks", json::array()}}, false},
      {"a test of no steps at a version",
       {{"name", "t10"}, {"version", 3}, {"tasks", json::array()}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, so a t10.yaml found afterwards can only come from this
    // case's pull.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    resolver_.localTests.clear();
    const std::string id = lib_.AddTest({{"name", "t10"}});
    lib_.SetTest(id, c.answer);
    resolver_.localTests["t10"] = config::LocalTest{.Meta = {.RemoteID = id}};
    auto results = resolver_.PullFromRemote(ctx_, "t10", dir_, false);
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(results->size(), 1u);
    const SyncResult& r = (*results)[0];
    if (c.pulled) {
      EXPECT_FALSE(r.Error) << r.Error->text();
      EXPECT_TRUE(std::filesystem::exists(path("t10")));
      continue;
    }
    ASSERT_TRUE(r.Error);
    EXPECT_EQ(r.Error->text(), "the service sent no steps for this test, so nothing was written");
    EXPECT_EQ(r.NewVersion, 0);
    EXPECT_FALSE(std::filesystem::exists(path("t10")));
    // The record in memory must stay at version 0 as well; a higher one would make the test look
    // pulled although no file was written.
    EXPECT_EQ(resolver_.localTests["t10"].Meta.RemoteVersion, 0) << "not recorded as pulled";
  }

  // A file pulled before keeps its steps.
  const std::string id = lib_.AddTest({{"name", "kept"}, {"version", 2}});
  linked("kept", id, 2);
  const std::string before = read(path("kept"));
  lib_.SetTest(id, {{"name", "kept"}});
  // Force lifts the guard on local edits, not the demand for steps, so even a forced pull may not
  // replace the file with an answer that has none.
  auto again = resolver_.PullFromRemote(ctx_, "kept", dir_, true);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE((*again)[0].Error);
  EXPECT_EQ(read(path("kept")), before);
}

// A test whose name is longer than a file name can be is pulled under a
// capped stem, again and again, with no temporary file left in the tests
// folder.
TEST_F(PullTest, ATestWithAVeryLongNameIsPulledUnderACappedStem) {
  // The five characters of ".yaml" bring a 250-character stem to 255, a common limit for file
  // names. The lengths lie below that stem size, at it and well above it.
  for (size_t length : {240u, 250u, 300u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'b');
    const std::string id = lib_.AddTest(
        {{"name", name},
         {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Open"}}})}});
    auto imported = resolver_.ImportRemoteTest(ctx_, id, "", dir_, false);
    ASSERT_TRUE(imported.ok()) << imported.error().text();
    const SyncResult& r = (*imported)[0];
    ASSERT_FALSE(r.Error) << r.Error->text();
    EXPECT_LE(r.Name.size(), 250u);
    // Nothing is cleared between lengths, so this also requires each length to give a stem that
    // the earlier ones have not taken; otherwise the import would choose another name.
    EXPECT_EQ(r.Name, util::SanitizeForFilename(name));
    ASSERT_TRUE(std::filesystem::exists(path(r.Name)));
    // Pulling again by the shortened name shows that the alias handed back by the import is the
    // one the record and file are kept under.
    auto again = resolver_.PullFromRemote(ctx_, r.Name, dir_, false);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE((*again)[0].Error) << (*again)[0].Error->text();
    EXPECT_EQ((*again)[0].NewVersion, 1);
  }
  // A second test of the same long name gets a stem of its own.
  const std::string twin = lib_.AddTest({{"name", std::string(300, 'b')}});
  auto imported = resolver_.ImportRemoteTest(ctx_, twin, "", dir_, false);
  ASSERT_TRUE(imported.ok());
  ASSERT_FALSE((*imported)[0].Error) << (*imported)[0].Error->text();
  // The stem is already taken by the 300-character test from the loop, so the twin needs a
  // different one, and whatever sets it apart must still fit within 250 characters.
  EXPECT_NE((*imported)[0].Name, util::SanitizeForFilename(std::string(300, 'b')));
  EXPECT_LE((*imported)[0].Name.size(), 250u);
  // A leftover temporary file would show up here as an entry that lacks the .yaml extension or
  // starts with a dot.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_TRUE(entry.path().extension() == ".yaml" && entry.path().filename().string()[0] != '.')
        << "left in the tests folder: " << entry.path();
  }
}

// The name is used if anything of it survives sanitizing, as with "login-flow". Otherwise the ID
// is trimmed, lowercased and cut to eight characters: " ABCDEF12-3456 " gives "test-abcdef12". An
// ID that sanitizes to nothing, such as "!!", gives "test-import".
TEST(FallbackAlias, FirstEightOfTheSanitizedId) {
  EXPECT_EQ(util::TestFileStem("登录", " ABCDEF12-3456 "), "test-abcdef12");
  EXPECT_EQ(util::TestFileStem("", "!!"), "test-import");
  EXPECT_EQ(util::TestFileStem("Login Flow", "ABCDEF12"), "login-flow");
  std::map<std::string, config::LocalTest> none;
  EXPECT_EQ(buildImportAlias("???", none, "12345678-abcd"), "test-12345678");
}

}  // namespace
}  // namespace tamso::sync::testing
