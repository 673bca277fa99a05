// A local test file's edit state through edits by hand and renames of its
// service test: what the status check, a pull and a push then make of it.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "api/tests.h"
#include "sync_fixture.h"

namespace tamso::sync::testing {
namespace {

using ::testing::HasSubstr;

class RenameTest : public SyncFixture {
 protected:
  // The file of alias as the program pulls it for a new service test at
  // version 2.
  std::string pulledAtVersion2(const std::string& alias) {
    const std::string id = lib_.AddTest(
        {{"name", alias},
         {"platform", "iOS"},
         {"version", 2},
         {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Tap Pay"}}})}});
    resolver_.localTests[alias] = config::LocalTest{.Meta = {.RemoteID = id}};
    auto pulled = resolver_.PullFromRemote(ctx_, alias, dir_, true);
    EXPECT_TRUE(pulled.ok() && !(*pulled)[0].Error && !(*pulled)[0].Conflict);
    return id;
  }

  // Renames the service test as both front ends do, and brings the file
  // along through the shared piece.
  void rename(const std::string& id, const std::string& from, const std::string& to) {
    auto remote = client_.GetTest(ctx_, id);
    ASSERT_TRUE(remote.ok()) << remote.error().text();
    RemoteRename renamed{.TestID = id, .NewName = to, .ReadVersion = remote->version};
    if (remote->name != to) {
      api::UpdateTestRequest req;
      req.TestID = id;
      req.name = to;
      req.expected_version = remote->version;
      auto updated = client_.UpdateTest(ctx_, req);
      ASSERT_TRUE(updated.ok()) << updated.error().text();
      renamed.AnsweredVersion = updated->version;
    }
    auto before = config::LoadLocalTest(path(from));
    ASSERT_TRUE(before.ok()) << before.error().text();
    auto saved = SaveRenamedLocalTest(path(from), path(to), *before, renamed);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    EXPECT_EQ(saved->Test.Metadata.Name, to);
    if (from != to) std::filesystem::remove(path(from));
  }

  // Reads the tests directory afresh, as the next command would.
  void reload() {
    auto loaded = config::LoadLocalTests(dir_);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    resolver_.localTests = std::move(*loaded);
  }
};

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(RenameTest, EditStateSurvivesHandEditsAndRenames) {
  struct Case {
    const char* name;
    std::string (*edit)(const std::string&);  // the file's text by hand; null: none
    bool moved_on = false;                    // someone else saved a version before the rename
    const char* rename_to = nullptr;          // null: no rename
    SyncStatus status;
    int64_t recorded_version;  // remote_version in the file afterwards
    bool pull_refused;
    bool push_refused;
    const char* kept = "";  // what the file must still hold before the pull
  } cases[] = {
      {"clean file", nullptr, false, nullptr, StatusSynced, 2, false, false},
      {"edited blocks", [](const std::string& t) { return replaced(t, "Tap Pay", "Tap Pay now"); },
       false, nullptr, StatusModified, 2, true, false, "Tap Pay now"},
      {"comment-only edit",
       [](const std::string& t) {
         return replaced(t, "test:\n", "test:\n# local unpushed edit\n");
       },
       false, nullptr, StatusModified, 2, true, false, "# local unpushed edit"},
      {"layout-only edit",
       [](const std::string& t) { return replaced(t, "platform: ios", "platform: \"ios\""); },
       false, nullptr, StatusModified, 2, true, false, "platform: \"ios\""},
      {"renamed clean", nullptr, false, "checkout2", StatusSynced, 3, false, false},
      {"renamed edited", [](const std::string& t) { return replaced(t, "Tap Pay", "Tap Pay now"); },
       false, "checkout2", StatusModified, 3, true, false, "Tap Pay now"},
      {"renamed comment-only edit",
       [](const std::string& t) {
         return replaced(t, "test:\n", "test:\n# local unpushed edit\n");
       },
       false, "checkout2", StatusModified, 3, true, false, "# local unpushed edit"},
      {"renamed layout-only edit",
       [](const std::string& t) { return replaced(t, "platform: ios", "platform: \"ios\""); },
       false, "checkout2", StatusModified, 3, true, false, "platform: \"ios\""},
      {"renamed to its own name", nullptr, false, "checkout", StatusSynced, 2, false, false},
      {"renamed clean, behind the service", nullptr, true, "checkout2", StatusOutdated, 2, false,
       true},
      {"renamed edited, behind the service",
       [](const std::string& t) { return replaced(t, "Tap Pay", "Tap Pay now"); }, true,
       "checkout2", StatusConflict, 2, true, true, "Tap Pay now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    resolver_.localTests.clear();
    const std::string id = pulledAtVersion2("checkout");
    if (c.edit) {
      const std::string edited = c.edit(read(path("checkout")));
      std::ofstream(path("checkout")) << edited;
    }
    if (c.moved_on) {
      json remote = lib_.Test(id);
      remote["version"] = 3;
      remote["description"] = "saved elsewhere";
      lib_.SetTest(id, remote);
    }
    std::string alias = "checkout";
    if (c.rename_to) {
      ASSERT_NO_FATAL_FAILURE(rename(id, "checkout", c.rename_to));
      alias = c.rename_to;
    }
    ASSERT_NO_FATAL_FAILURE(reload());
    ASSERT_TRUE(resolver_.localTests.count(alias));
    const std::string text = read(path(alias));
    if (c.rename_to) {
      EXPECT_THAT(text, HasSubstr(std::string("name: ") + c.rename_to + "\n"));
    }
    EXPECT_THAT(text, HasSubstr(c.kept));

    EXPECT_EQ(resolver_.localTests[alias].Meta.RemoteVersion, c.recorded_version);
    auto status = resolver_.getTestStatus(ctx_, alias);
    ASSERT_TRUE(status.ok()) << status.error().text();
    EXPECT_EQ(String(status->Status), String(c.status));

    // A pull without force never drops an edit.
    const int64_t service_version = lib_.Test(id)["version"];
    auto pulled = resolver_.PullFromRemote(ctx_, alias, dir_, false);
    ASSERT_TRUE(pulled.ok()) << pulled.error().text();
    ASSERT_EQ(pulled->size(), 1u);
    EXPECT_FALSE((*pulled)[0].Error);
    EXPECT_EQ((*pulled)[0].Conflict, c.pull_refused);
    if (c.pull_refused) {
      EXPECT_EQ(read(path(alias)), text);
    } else {
      EXPECT_EQ((*pulled)[0].NewVersion, service_version);
    }

    // A push from the file is refused only when the service holds a version
    // the file has not seen.
    ASSERT_NO_FATAL_FAILURE(reload());
    if (!c.pull_refused) {
      // What was pulled is what the service holds: restore the file's state
      // before the pull to push from it.
      std::ofstream(path(alias)) << text;
      ASSERT_NO_FATAL_FAILURE(reload());
    }
    auto pushed = resolver_.SyncToRemote(ctx_, alias, dir_, false);
    ASSERT_TRUE(pushed.ok()) << pushed.error().text();
    ASSERT_EQ(pushed->size(), 1u);
    EXPECT_FALSE((*pushed)[0].Error) << (*pushed)[0].Error->text();
    EXPECT_EQ((*pushed)[0].Conflict, c.push_refused);
  }
}

}  // namespace
}  // namespace tamso::sync::testing
