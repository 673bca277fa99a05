/*
 * Checks how service tests, local test files and sync statuses become one list of items. The first
 * tests call mergeTestItems on values built in memory by small helpers and compare flattened
 * strings, so content and order are checked together. The fixture tests run fetchTestsCmd against
 * a fake HTTP service and a temporary project. They set up the service and the files first and
 * then call Load, which builds a new client and hands back the message the command produced.
 */
#include "tui/test_merge.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "config/local_tests.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/temp_dirs.h"
#include "sync/sync.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// The app fields are derived from the id and name, so an item shows which service test it was
// filled from: id "t1" gives "app-t1". They are read from t because the parameters have already
// been moved from.
api::SimpleTest Remote(std::string id, std::string name, std::string platform = "ios") {
  api::SimpleTest t = RemoteTest(std::move(id), std::move(name));
  t.platform = std::move(platform);
  t.app_id = "app-" + t.id;
  t.app_name = "App of " + t.name;
  t.tags = {api::TestTag{"tag-1", "smoke", "#ff0000"}};
  return t;
}

// An empty remote_id stands for a file never linked to a service test. An empty platform leaves
// the choice to the linked service test.
config::LocalTest Local(std::string remote_id, std::string platform = "") {
  config::LocalTest t;
  t.Meta.RemoteID = std::move(remote_id);
  t.Test.Metadata.Platform = std::move(platform);
  return t;
}

// The name has to equal a key of the local map for status and file to describe one item; the
// "ghost" case below shows what a name without a file gives.
sync::TestSyncStatus Status(std::string name, sync::SyncStatus s, std::string remote_id) {
  sync::TestSyncStatus st;
  st.Name = std::move(name);
  st.Status = s;
  st.RemoteID = std::move(remote_id);
  return st;
}

// An empty ID stays visible as two adjacent bars, as in "draft||local-only|local".
std::vector<std::string> Names(const std::vector<TestItem>& items) {
  std::vector<std::string> out;
  for (const TestItem& i : items)
    out.push_back(i.Name + "|" + i.ID + "|" + i.SyncStatus + "|" + i.Source);
  return out;
}

TEST(TestMergeTest, ServiceTestsAloneAreRemoteOnlyInCaseFoldedNameOrder) {
  // The listing starts with "b", so the expected A, b, c order has to come from the merge and not
  // from the input.
  auto items = mergeTestItems({Remote("t2", "b"), Remote("t1", "A"), Remote("t3", "c")}, {}, {});
  EXPECT_EQ(Names(items),
            (std::vector<std::string>{"A|t1|remote-only|remote", "b|t2|remote-only|remote",
                                      "c|t3|remote-only|remote"}));
  EXPECT_EQ(items[0].Platform, "ios");
  EXPECT_EQ(items[0].AppID, "app-t1");
  EXPECT_EQ(items[0].AppName, "App of A");
  ASSERT_EQ(items[0].Tags.size(), 1u);
  EXPECT_EQ(items[0].Tags[0].name, "smoke");
  EXPECT_FALSE(items[0].RemoteMissing);
}

// A local item is named after its key in the local map, not after the service test: "login" linked
// to t1 keeps its name although the service calls it "Login on the service". A service test with
// at least one local link gets no remote-only row of its own.
TEST(TestMergeTest, LocalTestsTakeTheirStatusAndTheLinkedServiceTestsFields) {
  struct Case {
    std::string name;
    std::vector<api::SimpleTest> remote;
    std::map<std::string, config::LocalTest> local;
    // The order of the statuses does not carry over to the result: "two" is given before "one" in
    // the shared case, and the items still come out as one, two.
    std::vector<sync::TestSyncStatus> statuses;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"never pushed",
       {},
       {{"draft", Local("", "android")}},
       {Status("draft", sync::StatusLocalOnly, "")},
       {"draft||local-only|local"}},
      {"linked and modified, the service test not listed again",
       {Remote("t1", "Login on the service")},
       {{"login", Local("t1")}},
       {Status("login", sync::StatusModified, "t1")},
       {"login|t1|modified|local"}},
      {"a link to a test the organisation no longer lists is stale, whatever the resolver says",
       {Remote("t1", "Other")},
       {{"old", Local("gone")}, {"older", Local("gone-too")}},
       {Status("old", sync::StatusOrphaned, "gone"),
        Status("older", sync::StatusSynced, "gone-too")},
       {"old|gone|stale|local", "older|gone-too|stale|local", "Other|t1|remote-only|remote"}},
      {"two local files of one service test: two items, no third",
       {Remote("t1", "Shared")},
       {{"one", Local("t1")}, {"two", Local("t1")}},
       {Status("two", sync::StatusSynced, "t1"), Status("one", sync::StatusOutdated, "t1")},
       {"one|t1|outdated|local", "two|t1|synced|local"}},
      {"names equal but for case are ordered by id",
       {Remote("t9", "login"), Remote("t3", "Login"), Remote("t5", "LOGIN")},
       {},
       {},
       {"Login|t3|remote-only|remote", "LOGIN|t5|remote-only|remote",
        "login|t9|remote-only|remote"}},
      {"a later record of one id replaces the earlier one",
       {Remote("t1", "First"), Remote("t2", "Middle"), Remote("t1", "Renamed")},
       {},
       {},
       {"Middle|t2|remote-only|remote", "Renamed|t1|remote-only|remote"}},
      {"a status without a local file is a remote source",
       {},
       {},
       {Status("ghost", sync::StatusLocalOnly, "")},
       {"ghost||local-only|remote"}},
  };
  // All cases run in one test, so the case name is the only thing in a failure that tells which
  // row broke.
  for (const Case& c : cases) {
    EXPECT_EQ(Names(mergeTestItems(c.remote, c.local, c.statuses)), c.want) << c.name;
  }
}

TEST(TestMergeTest, PlatformComesFromTheFileFirstAndStaleItemsAreMarkedMissing) {
  // One service test feeds two files here: "login" names android itself and keeps it, while
  // "plain" names nothing and gets ios from t1. "old" links to an id that is not in the listing.
  auto items = mergeTestItems(
      {Remote("t1", "Login", "ios")},
      {{"login", Local("t1", "android")}, {"plain", Local("t1")}, {"old", Local("gone", "ios")}},
      {Status("login", sync::StatusSynced, "t1"), Status("plain", sync::StatusSynced, "t1"),
       Status("old", sync::StatusOrphaned, "gone")});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Name, "login");
  EXPECT_EQ(items[0].Platform, "android");
  EXPECT_EQ(items[0].AppID, "app-t1");
  EXPECT_FALSE(items[0].RemoteMissing);
  EXPECT_EQ(items[1].Name, "old");
  EXPECT_TRUE(items[1].RemoteMissing);
  // No service record exists for "gone", so there is nothing to take app fields from.
  EXPECT_TRUE(items[1].AppID.empty());
  EXPECT_EQ(items[2].Name, "plain");
  EXPECT_EQ(items[2].Platform, "ios") << "taken from the service when the file has none";
}

// The whole load against the stand-in: the organisation's tests, the
// project's test files and the resolver's lookups.
class TestListLoadTest : public ::testing::Test {
 protected:
  TestListLoadTest() : lib_(svc_) {}

  // One number fills both the remote and the local version, so files written here never have
  // versions that differ.
  void WriteLocal(const std::string& alias, const std::string& remote_id, int64_t version) {
    config::LocalTest t;
    t.Meta.RemoteID = remote_id;
    t.Meta.RemoteVersion = version;
    t.Meta.LocalVersion = version;
    t.Test.Metadata.Name = alias;
    t.Test.Metadata.Platform = "ios";
    t.Test.Blocks = {config::TestBlock{.Type = "instructions", .StepDescription = "Tap"}};
    // The directory is made here and not in the constructor, so a test that writes no file runs
    // without it. Repeated calls are fine, as an existing directory is not an error.
    std::filesystem::create_directories(project_.Path(".tamso/tests"));
    auto saved = config::SaveLocalTest(project_.Path(".tamso/tests/" + alias + ".yaml"), t);
    // A failed ASSERT returns from this helper only, which is why it must be void; the calling
    // test continues with the failure recorded.
    ASSERT_TRUE(saved.ok()) << saved.error().text();
  }

  TestListMsg Load() {
    FakeWorld world;
    world.cwd = project_.root();
    api::Client client(svc_.url(), "k");
    // With no retries, an error reply reaches the message at once instead of after repeated
    // requests.
    client.SetRetrySettings(0, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    auto msgs = RunCmd(fetchTestsCmd(world.Services(), api::ShareFamilies(std::move(client))));
    // EXPECT is needed because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(msgs.size(), 1u);
    const TestListMsg* msg = Find<TestListMsg>(msgs);
    // The message is copied out because msgs ends with this function. If none arrived, the made-up
    // error stops the callers at their check of Err.
    return msg ? *msg : TestListMsg{{}, "", base::Error("no message")};
  }

  // Must stay declared before lib_, whose constructor takes it: members are built in declaration
  // order, whatever the initializer list says.
  harness::FakeService svc_;
  harness::FakeTestLibrary lib_;
  harness::TempWorktree project_{kProjectYAML};
};

TEST_F(TestListLoadTest, MergesTheOrganisationsTestsWithTheProjectsFiles) {
  std::string login = lib_.AddTest({{"name", "Login"}, {"platform", "ios"}, {"tasks", {}}});
  lib_.AddTest({{"name", "checkout"}, {"platform", "android"}, {"tasks", {}}});
  lib_.AddTest({{"name", "Browse"}, {"platform", "ios"}, {"tasks", {}}});
  WriteLocal("login", login, 1);
  // This id was not returned by AddTest, so the link leads nowhere and the item is expected as
  // stale and missing.
  WriteLocal("removed", "5F0E4A3B-2C1D-4E5F-8A9B-0C1D2E3F4A5B", 1);
  WriteLocal("draft", "", 0);

  TestListMsg msg = Load();
  ASSERT_FALSE(msg.Err) << msg.Err->text();
  EXPECT_TRUE(msg.Warning.empty());
  std::vector<std::string> got;
  for (const TestItem& t : msg.Tests) {
    // The ID is left out of the string because the service side hands it out at run time; it is
    // compared separately below.
    got.push_back(t.Name + "|" + t.SyncStatus + "|" + t.Source +
                  (t.RemoteMissing ? "|missing" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Browse|remote-only|remote",
                                           "checkout|remote-only|remote", "draft|local-only|local",
                                           "login|synced|local", "removed|stale|local|missing"}));
  EXPECT_EQ(msg.Tests[3].ID, login);
  EXPECT_EQ(msg.Tests[1].Platform, "android");
  EXPECT_TRUE(msg.Tests[2].ID.empty());
}

TEST_F(TestListLoadTest, WithoutATestsDirectoryOnlyTheOrganisationsTestsAreListed) {
  lib_.AddTest({{"name", "b"}, {"platform", "ios"}, {"tasks", {}}});
  lib_.AddTest({{"name", "A"}, {"platform", "ios"}, {"tasks", {}}});
  TestListMsg msg = Load();
  ASSERT_FALSE(msg.Err) << msg.Err->text();
  ASSERT_EQ(msg.Tests.size(), 2u);
  EXPECT_EQ(msg.Tests[0].Name, "A");
  EXPECT_EQ(msg.Tests[1].Name, "b");
  for (const TestItem& t : msg.Tests)
    EXPECT_EQ(t.SyncStatus, "remote-only");
}

TEST_F(TestListLoadTest, AFailedListingIsTheMessagesError) {
  // The prefix and the service's own text are both checked below, so neither may be lost on the
  // way into Err.
  svc_.On("GET", "/api/v1/tests/get_simple_tests", harness::Reply::Error(500, "tests are down"));
  TestListMsg msg = Load();
  ASSERT_TRUE(msg.Err);
  EXPECT_TRUE(msg.Err->text().starts_with("failed to fetch tests: ")) << msg.Err->text();
  EXPECT_NE(msg.Err->text().find("tests are down"), std::string::npos) << msg.Err->text();
  EXPECT_TRUE(msg.Tests.empty());
}

}  // namespace
}  // namespace tamso::tui
