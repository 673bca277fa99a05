// Push: guarded updates, creation, the companion requests and the save.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "sync_fixture.h"

namespace tamso::sync::testing {
namespace {

using ::testing::HasSubstr;

// The {id} is part of a route pattern, so a count on it covers updates to any test, not to a
// particular one.
constexpr char kUpdate[] = "/api/v1/tests/update/{id}";
constexpr char kCreate[] = "/api/v1/tests/create";
constexpr char kApps[] = "/api/v1/apps/";

class PushTest : public SyncFixture {};

// File and service both stand at version 3, so the guarded update is accepted and the service
// moves to 4. The new version has to reach the result, the file and the status query alike.
TEST_F(PushTest, UpdateCarriesTheExpectedVersionAndRecordsTheNewOne) {
  const std::string id = lib_.AddTest({{"name", "t"}, {"version", 3}});
  linked("t", id, 3);
  auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
  ASSERT_TRUE(results.ok());
  ASSERT_EQ(results->size(), 1u);
  const SyncResult& r = (*results)[0];
  EXPECT_FALSE(r.Error) << r.Error->text();
  EXPECT_EQ(r.NewVersion, 4);

  auto req = svc_.WaitForRequest("PUT", kUpdate);
  ASSERT_TRUE(req);
  json body = req->Json();
  // The guard is the version recorded at the last sync. It lets the service refuse the update when
  // somebody else has moved the test on since then.
  EXPECT_EQ(body["expected_version"], 3);
  EXPECT_EQ(body["name"], "t");
  EXPECT_FALSE(body.contains("app_id"));
  EXPECT_EQ(body["tasks"][0]["step_description"], "Tap login");

  auto saved = config::LoadLocalTest(path("t"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->Meta.RemoteVersion, 4);
  EXPECT_EQ(saved->Meta.LocalVersion, 4);
  EXPECT_FALSE(saved->Meta.LastSyncedAt.empty());
  // The checksum is renewed along with the version. If it were left stale, the pushed content
  // would still read as a local edit and the status below would not be synced.
  EXPECT_EQ(saved->Meta.Checksum, config::ComputeTestChecksum(&saved->Test));
  auto rows = resolver_.GetAllStatuses(ctx_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Status, StatusSynced);
  // No tags, variables, launch variables or device: no companion request.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/tags/tests/{id}/sync"), 0u);
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/variables/custom/delete_all"), 0u);
  EXPECT_EQ(svc_.Count("PATCH", "/api/v1/tests/{id}/device-target"), 0u);
}

// The file knows version 3 and the service is at 5, so the guarded update is refused. That is
// reported as a conflict without an error, with NewVersion left at 0 and the file untouched.
TEST_F(PushTest, ConflictLeavesTheFileAndForceSendsNoGuard) {
  const std::string id = lib_.AddTest({{"name", "t"}, {"version", 5}});
  linked("t", id, 3);
  const std::string before = read(path("t"));
  auto results = resolver_.SyncToRemote(ctx_, "", dir_, false);
  ASSERT_TRUE(results.ok());
  EXPECT_TRUE((*results)[0].Conflict);
  EXPECT_FALSE((*results)[0].Error);
  EXPECT_EQ((*results)[0].NewVersion, 0);
  EXPECT_EQ(read(path("t")), before);

  // Without clearing the log, the lookup below could find the refused PUT, which did carry
  // expected_version, instead of the forced one.
  svc_.ClearLog();
  auto forced = resolver_.SyncToRemote(ctx_, "t", dir_, true);
  ASSERT_TRUE(forced.ok());
  // The number comes from the service, 5 + 1 = 6, and is not counted up from the file's 3.
  EXPECT_EQ((*forced)[0].NewVersion, 6);
  EXPECT_FALSE(svc_.WaitForRequest("PUT", kUpdate)->Json().contains("expected_version"));
}

// A push that stopped after the service took its update but before the
// version was recorded: the next push finds the service holding the file's
// content and records the service's version; a service that holds anything
// else is still a conflict.
TEST_F(PushTest, AConflictWithTheFilesOwnContentIsRecordedAsSynced) {
  // One change to what the service holds, applied on top of the file's own content. Captureless
  // lambdas convert to the plain function pointer. Added ids and default step types do not count
  // as a difference; a changed step, name, description or pinned version does, and so do missing
  // steps.
  struct Case {
    const char* name;
    void (*change)(json& remote);  // what the service holds beside the file's content
    bool synced;
  } cases[] = {
      {"the file's content", [](json&) {}, true},
      {"ids and default step types the service adds",
       [](json& r) {
         r["tasks"][0]["id"] = "blk-1";
         r["tasks"][0]["step_type"] = "instruction";
       },
       true},
      {"other steps", [](json& r) { r["tasks"][0]["step_description"] = "Tap logout"; }, false},
      {"another description", [](json& r) { r["description"] = "edited elsewhere"; }, false},
      {"another name", [](json& r) { r["name"] = "renamed"; }, false},
      {"a pinned version", [](json& r) { r["pinned_version"] = "2.0"; }, false},
      {"no steps", [](json& r) { r.erase("tasks"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a test of its own on the service, and alias "t" is linked to it anew, so a
    // version recorded by an earlier case cannot leak in.
    const std::string id = lib_.AddTest({{"name", "t"}, {"version", 1}});
    config::LocalTest& local = linked("t", id, 1);
    // Edited and pushed, the answer lost: the service is at 2 with the edit.
    // The edit keeps the checksum of the pull: it reads as not pushed.
    local.Test.Blocks[0].StepDescription = "Tap login now";
    // The edit is written to disk as well as to the record. A push also looks at the file, and one
    // that differs from the record can stop it before any request.
    ASSERT_TRUE(config::WriteLocalTest(path("t"), local).ok());
    json remote = lib_.Test(id);
    // The file still says version 1, so its update sends expected_version 1 and is refused by a
    // service at 2. Only then does the comparison of contents decide between a conflict and an
    // already completed push.
    remote["version"] = 2;
    remote["tasks"] =
        json::array({{{"type", "instructions"}, {"step_description", "Tap login now"}}});
    c.change(remote);
    lib_.SetTest(id, remote);
    const std::string before = read(path("t"));

    svc_.ClearLog();
    auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
    ASSERT_TRUE(results.ok());
    const SyncResult& r = (*results)[0];
    EXPECT_FALSE(r.Error) << r.Error->text();
    EXPECT_EQ(svc_.Count("PUT", kUpdate), 1u) << "the guarded update, refused";
    if (!c.synced) {
      EXPECT_TRUE(r.Conflict);
      // AlreadyOnService separates a push that had arrived earlier from one accepted now; a real
      // conflict must not set it.
      EXPECT_FALSE(r.AlreadyOnService);
      EXPECT_EQ(read(path("t")), before);
      continue;
    }
    EXPECT_FALSE(r.Conflict);
    EXPECT_TRUE(r.AlreadyOnService);
    EXPECT_EQ(r.NewVersion, 2);
    auto saved = config::LoadLocalTest(path("t"));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->Meta.RemoteVersion, 2);
    EXPECT_EQ(saved->Test.Blocks[0].StepDescription, "Tap login now");
    // Recording the service's version also renews the checksum, so the edit no longer reads as
    // unpushed and the next push starts from version 2.
    EXPECT_FALSE(saved->HasLocalChanges());
    EXPECT_EQ(lib_.Test(id)["version"], 2) << "nothing sent again";
    EXPECT_EQ(resolver_.getTestStatus(ctx_, "t")->Status, StatusSynced);
  }
}

// The status code 409 alone does not make a conflict. A body with another kind of detail, here
// "locked", has to surface as an error, since reporting a conflict would suggest that the versions
// differ.
TEST_F(PushTest, AnotherConflictShapeIsAnError) {
  const std::string id = lib_.AddTest({{"name", "t"}});
  linked("t", id, 1);
  svc_.Script("PUT", kUpdate, {harness::Reply::Json({{"detail", {{"error", "locked"}}}}, 409)});
  auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
  EXPECT_FALSE((*results)[0].Conflict);
  EXPECT_TRUE((*results)[0].Error);
}

// A misspelled alias fails the call as a whole instead of giving a result with an error, and the
// request log stays empty.
TEST_F(PushTest, UnknownAliasFailsBeforeAnyRequest) {
  auto results = resolver_.SyncToRemote(ctx_, "ghost", dir_, false);
  ASSERT_FALSE(results.ok());
  EXPECT_EQ(results.error().text(), "test not found: ghost");
  EXPECT_TRUE(svc_.Requests().empty());
}

// Two records without a remote ID share one build name, so pushing all of them creates both tests
// while the app list is fetched once.
TEST_F(PushTest, UnlinkedTestsAreCreatedWithOneAppLookupPerBuild) {
  lib_.AddApp("a0000000-0000-4000-8000-000000000001", "Shop", "iOS");
  for (const char* alias : {"one", "two"}) {
    config::LocalTest t;
    t.Test.Metadata.Name = alias;
    t.Test.Metadata.Platform = "ios";
    t.Test.Build.Name = "shop";  // names match under case folding
    // Saved to disk and recorded in memory, as a loaded test would be; the push later writes the
    // new ID to both places, which the last check compares.
    save(alias, t);
    resolver_.localTests[alias] = t;
  }
  auto results = resolver_.SyncToRemote(ctx_, "", dir_, false);
  ASSERT_TRUE(results.ok());
  for (const SyncResult& r : *results) {
    EXPECT_FALSE(r.Error) << r.Name << ": " << r.Error->text();
    EXPECT_EQ(r.NewVersion, 1);
  }
  EXPECT_EQ(svc_.Count("GET", kApps), 1u);
  auto creates = svc_.Requests("POST", kCreate);
  ASSERT_EQ(creates.size(), 2u);
  // The file's "ios" is sent in the service's spelling, "iOS", and the build name "shop" is sent
  // as the id of the app "Shop".
  EXPECT_EQ(creates[0].Json()["platform"], "iOS");
  EXPECT_EQ(creates[0].Json()["app_id"], "a0000000-0000-4000-8000-000000000001");
  EXPECT_EQ(creates[0].Json()["org_id"], harness::FakeTestLibrary::kOrgID);
  auto saved = config::LoadLocalTest(path("one"));
  // Without the ID in the file, the next load would see an unlinked test and a push would create
  // it a second time.
  EXPECT_FALSE(saved->Meta.RemoteID.empty());
  EXPECT_EQ(saved->Meta.RemoteID, resolver_.localTests["one"].Meta.RemoteID);
}

// A create needs an app, and this build name matches none. The refusal is reported on the test's
// own result, and no create request goes out.
TEST_F(PushTest, CreateWithoutAnAppIsRefusedLocally) {
  config::LocalTest t;
  t.Test.Metadata.Name = "x";
  t.Test.Build.Name = "No Such App";
  resolver_.localTests["x"] = t;
  auto results = resolver_.SyncToRemote(ctx_, "x", dir_, false);
  ASSERT_TRUE((*results)[0].Error);
  EXPECT_THAT((*results)[0].Error->text(), HasSubstr("a test must be associated with an app"));
  EXPECT_EQ(svc_.Count("POST", kCreate), 0u);
}

TEST_F(PushTest, UnknownModuleNameSendsNothing) {
  const std::string id = lib_.AddTest({{"name", "t"}});
  // The file names a module by its name, which has to be resolved before the update is built. A
  // name that cannot be resolved stops the push before the PUT.
  linked("t", id, 1).Test.Blocks = {{.Type = "module_import", .Module = "Nope"}};
  auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
  ASSERT_TRUE((*results)[0].Error);
  EXPECT_EQ((*results)[0].Error->text(), "module \"Nope\" not found; use an exact module name");
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u);
}

// Tags, variables, launch variables and device are not checked in the update itself but in
// requests of their own. The test fills all four sections and expects each one to be sent.
TEST_F(PushTest, CompanionRequestsFollowTheFile) {
  const std::string id = lib_.AddTest({{"name", "t"}});
  lib_.AddLaunchVariable("lv-1", "API_HOST");
  config::LocalTest& t = linked("t", id, 1);
  t.Test.Metadata.Tags = {"smoke", "login"};
  t.Test.Variables = {{"user", "alice"}, {"pass", "x"}};
  t.Test.EnvVars = {"API_HOST"};
  t.Test.Device = config::TestDeviceConfig{"iPhone 16", "iOS 18.5", "landscape"};
  auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
  const SyncResult& r = (*results)[0];
  // Tag and configuration failures have their own fields in the result, apart from Error, so a
  // failed companion request can be told from a failed update.
  EXPECT_FALSE(r.TagSyncError);
  EXPECT_FALSE(r.ConfigSyncError) << r.ConfigSyncError->text();

  auto tags = svc_.WaitForRequest("POST", "/api/v1/tests/tags/tests/{id}/sync");
  EXPECT_EQ(tags->Json()["tag_names"], json({"smoke", "login"}));
  // Variables are replaced as a set: one request clears the old ones and each variable in the file
  // is then one add, so user and pass make two.
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/variables/custom/delete_all"), 1u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/variables/custom/add"), 2u);
  auto attach = svc_.WaitForRequest("PUT", "/api/v1/variables/org_launch_env/test-attachments");
  // The file holds the launch variable's key, API_HOST, while the service wants its id, lv-1.
  EXPECT_EQ(attach->Json()["env_var_ids"], json({"lv-1"}));
  auto device = svc_.WaitForRequest("PATCH", "/api/v1/tests/{id}/device-target");
  EXPECT_EQ(device->Json(), json({{"device_model", "iPhone 16"},
                                  {"os_version", "iOS 18.5"},
                                  {"orientation", "landscape"}}));
}

TEST_F(PushTest, EmptyVariablesClearAndUnknownLaunchKeysKeepAttachments) {
  const std::string id = lib_.AddTest({{"name", "t"}});
  config::LocalTest& t = linked("t", id, 1);
  // Marks a variables section that is present but empty. It clears the service's variables with
  // one delete and no adds, whereas a file without the section sends no delete, as the first push
  // test checks.
  t.Test.EmptyVariablesGiven = true;
  // No launch variable has this key. The push reports it and sends no attachment list, since a
  // list without the key would drop what is attached now.
  t.Test.EnvVars = {"MISSING"};
  // A device with an OS version but no model is not enough to set a target, so no device request
  // is expected.
  t.Test.Device = config::TestDeviceConfig{"", "iOS 18", ""};
  auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
  const SyncResult& r = (*results)[0];
  ASSERT_TRUE(r.ConfigSyncError);
  EXPECT_EQ(r.ConfigSyncError->text(), "unknown launch var key MISSING");
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/variables/custom/delete_all"), 1u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/variables/custom/add"), 0u);
  EXPECT_EQ(svc_.Count("PUT", "/api/v1/variables/org_launch_env/test-attachments"), 0u);
  EXPECT_EQ(svc_.Count("PATCH", "/api/v1/tests/{id}/device-target"), 0u);
}

// The push has to write version 2 back to the file the alias already has. A file under the
// sanitized name would be a second one linked to the same test.
TEST_F(PushTest, AnUnsanitizedAliasIsRecordedInItsOwnFile) {
  const std::string id = lib_.AddTest({{"name", "t"}});
  linked("Login Flow", id, 1);
  auto results = resolver_.SyncToRemote(ctx_, "Login Flow", dir_, false);
  ASSERT_FALSE((*results)[0].Error) << (*results)[0].Error->text();
  EXPECT_EQ(config::LoadLocalTest(path("Login Flow"))->Meta.RemoteVersion, 2);
  EXPECT_FALSE(std::filesystem::exists(path("login-flow")));
}

// The test's own file changed between loading and pushing: nothing is sent
// and the file stays as it is.
TEST_F(PushTest, AFileThatIsNoLongerThisTestsIsNeitherPushedNorWritten) {
  const std::string id = lib_.AddTest({{"name", "t"}});
  const std::string other = lib_.AddTest({{"name", "o"}});
  // Text that replaces the test's file, and the conflict it must cause. The last text is still
  // linked to the right test, but its checksum does not match its content, so it counts as a newer
  // edit that the record in memory does not hold.
  struct Case {
    std::string name;
    std::string text;
    std::string conflict;
  } cases[] = {
      {"relinked", "_meta:\n    remote_id: " + other + "\n",
       "t.yaml is linked to another test (" + other + ")"},
      {"unparseable", "test: [unclosed\n", "t.yaml cannot be parsed: "},
      {"edited again",
       "_meta:\n    remote_id: " + id +
           "\n    checksum: \"0000\"\ntest:\n    metadata:\n        name: later\n",
       "t.yaml has local changes that are not pushed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linked("t", id, 1).Test.Metadata.Description = "to push";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the push reads it.
    std::ofstream(path("t")) << c.text;
    auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
    ASSERT_TRUE(results.ok());
    const SyncResult& r = (*results)[0];
    EXPECT_TRUE(r.Conflict);
    EXPECT_FALSE(r.Error);
    EXPECT_THAT(r.ConflictDetail, HasSubstr(path("t")));
    EXPECT_THAT(r.ConflictDetail, HasSubstr(c.conflict));
    EXPECT_EQ(read(path("t")), c.text);
  }
  // The log is never cleared in this test, so this one check covers all three cases.
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u);
}

// Only content that holds the test's steps is sent. A file linked to a test
// it never received (version 0, nothing beyond a name and platform) is
// refused before any request, and so is a block without a type at any depth
// (by the service client, on an update and a create alike). A file at version
// 0 that holds a definition (linked by hand, or by a sync's name match) and a
// pulled test emptied on purpose are sent.
TEST_F(PushTest, OnlyContentThatHoldsTheTestsStepsIsSent) {
  // Needed by the case that creates a test. Without an app it would be refused for that reason and
  // never show the error about the untyped block.
  lib_.AddApp("a0000000-0000-4000-8000-000000000001", "Shop", "iOS");
  const config::TestBlock untyped{.StepDescription = "Tap"};
  // One local test and its expected fate. "Never pulled, named" and "pulled and emptied" have the
  // same title and no blocks; the version, 0 or 1, decides whether the empty list is refused or
  // sent. Block positions in the messages count from one, and the nested one names its branch.
  struct Case {
    const char* name;
    bool linked;
    int64_t version;
    std::string title;  // metadata name
    std::vector<config::TestBlock> blocks;
    std::string refused;  // the error; empty: sent
    bool never_pulled = false;
  };
  const Case cases[] = {
      {"never pulled",
       true,
       0,
       "",
       {},
       "not pulled yet: its file holds none of the test's steps, so "
       "nothing was sent",
       true},
      {"never pulled, named",
       true,
       0,
       "t",
       {},
       "not pulled yet: its file holds none of the "
       "test's steps, so nothing was sent",
       true},
      {"linked, not pulled, with steps", true, 0, "t", {{.Type = "instructions"}}, ""},
      {"pulled and emptied", true, 1, "t", {}, ""},
      {"a block without a type",
       true,
       1,
       "t",
       {{.Type = "instructions"}, untyped},
       "block 2 has no type: a block without a type is not a step, so nothing was sent"},
      {"a nested block without a type",
       true,
       1,
       "t",
       {{.Type = "if", .Condition = "x", .Else = {untyped}}},
       "block 1, elseChildren 1 has no type: a block without a type is not a step, so nothing "
       "was sent"},
      {"a new test with a block without a type",
       false,
       0,
       "t",
       {untyped},
       "block 1 has no type: a block without a type is not a step, so nothing was sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    resolver_.localTests.clear();
    config::LocalTest t;
    // The service test gets the same version as the file, so an update that is allowed through
    // cannot end in a version conflict.
    if (c.linked) t.Meta.RemoteID = lib_.AddTest({{"name", "t"}, {"version", c.version}});
    t.Meta.RemoteVersion = c.version;
    t.Meta.LocalVersion = c.version;
    t.Test.Metadata.Name = c.title;
    t.Test.Metadata.Platform = "ios";
    t.Test.Build.Name = c.linked ? "" : "Shop";
    t.Test.Blocks = c.blocks;
    // File and record hold the same test, so a refusal below comes from the content and not from a
    // file that changed since loading.
    save("t", t);
    resolver_.localTests["t"] = t;
    EXPECT_EQ(isNeverPulled(t), c.never_pulled);
    const std::string before = read(path("t"));

    auto results = resolver_.SyncToRemote(ctx_, "t", dir_, false);
    ASSERT_TRUE(results.ok());
    const SyncResult& r = (*results)[0];
    // Updates and creates are added up because the table holds linked and unlinked tests; a sent
    // case makes exactly one of the two, a refused case neither.
    const size_t writes = svc_.Count("PUT", kUpdate) + svc_.Count("POST", kCreate);
    if (c.refused.empty()) {
      EXPECT_FALSE(r.Error) << r.Error->text();
      EXPECT_EQ(writes, 1u);
      continue;
    }
    ASSERT_TRUE(r.Error);
    EXPECT_EQ(r.Error->text(), c.refused);
    // The error's type, not just its text, tells a test that was never pulled from one with an
    // untyped block, so callers can treat the two differently.
    EXPECT_EQ(base::As<NotPulledContent>(*r.Error) != nullptr, c.never_pulled);
    EXPECT_EQ(writes, 0u);
    EXPECT_EQ(read(path("t")), before);
  }
}

// The content of a test handed in from outside goes the same way.
TEST(TestContentTasksTest, RefusesContentThatNeverGotTheTestsSteps) {
  // Linked, but with no version, an empty name and no blocks: the mark of a file that never
  // received its test.
  auto stub = config::ParseLocalTest(
      "_meta:\n    remote_id: e0000000-0000-4000-8000-000000000001\ntest:\n    metadata:\n"
      "        name: \"\"\n    blocks: []\n");
  ASSERT_TRUE(stub.ok());
  auto refused = testContentTasks(*stub);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(base::As<NotPulledContent>(refused.error()), nullptr);

  // This content has an empty block list too but no remote ID, so there is no service test whose
  // steps it could be missing. It is accepted and gives an empty array rather than null.
  auto cleared = config::ParseLocalTest("test: {blocks: []}\n");
  ASSERT_TRUE(cleared.ok());
  auto tasks = testContentTasks(*cleared);
  ASSERT_TRUE(tasks.ok()) << tasks.error().text();
  EXPECT_EQ(*tasks, json::array());
}

}  // namespace
}  // namespace tamso::sync::testing
