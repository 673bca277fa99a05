// The hub's tag management on a real terminal against the stand-in's tags:
// the tag screen lists, creates and deletes tags, the test detail's picker
// saves the ticked tags, and failures show their errors.
#include <nlohmann/json.hpp>

#include "hub_journey.h"
#include "support/fake_tags.h"
#include "support/fake_tests.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;

constexpr char kTagsProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kTags[] = "/api/v1/tests/tags";
constexpr char kTag[] = "/api/v1/tests/tags/{id}";
// Setting a test's tags goes through this one call, which carries the full list of names.
constexpr char kSync[] = "/api/v1/tests/tags/tests/{test}/sync";
// Fixed ids let a test attach a seeded tag without looking it up first.
constexpr char kSmokeID[] = "0d000000-0000-4000-8000-000000000001";
constexpr char kTagsNightlyID[] = "0d000000-0000-4000-8000-000000000002";

std::string hubTagsLinkedFile(const std::string& id, const std::string& name) {
  return "_meta:\n    remote_id: " + id + "\n    remote_version: 1\n    local_version: 1" +
         "\ntest:\n    metadata:\n        name: " + name + "\n        platform: ios\n";
}

class HubTagsTest : public TamsoTest {
 protected:
  HubTagsTest() : org_(ServeSampleOrganisation(svc_)), lib_(svc_), tags_(svc_, org_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    // The first tag has a colour and a description, the second has neither, so the list is tested
    // with and without them.
    tags_.Add({kSmokeID, "smoke", "#22C55E", "fast checks"});
    tags_.Add({kTagsNightlyID, "nightly", "", ""});
  }
  TmuxHub Start() { return TmuxHub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root()); }
  // The dashboard's quick action 4, once the tags have loaded.
  void OpenTags(const TmuxHub& hub) {
    ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
    hub.Keys("4");
    // The line break in the pattern ties the number to the end of its row.
    ASSERT_TRUE(hub.WaitForPane("Tags  [0-9]+\n"));
    ASSERT_TRUE(hub.WaitForPane("n create  d delete  esc back  q quit"));
  }
  // A test of the organisation with its linked file.
  std::string AddLinkedTest(const std::string& name) {
    // The same id goes into the library, the file's remote_id and the return value, so tags
    // attached to it show up on this local test.
    std::string id = lib_.AddTest({{"name", name}, {"platform", "ios"}});
    project_.WriteTestFile(name, hubTagsLinkedFile(id, name));
    return id;
  }
  // From the dashboard: the list filtered to the name, then its detail.
  void OpenDetail(const TmuxHub& hub, const std::string& name) {
    // EXPECT lets the helper run on after a miss, so its callers check HasFailure before they rely
    // on the detail being open.
    EXPECT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
    EXPECT_TRUE(hub.WaitForPane("Tests [0-9]"));
    hub.Keys("/");
    EXPECT_TRUE(hub.WaitForPane("Browse tests"));
    hub.Keys("-l " + ShellQuote(name));
    hub.Keys("Enter");
    EXPECT_TRUE(hub.WaitForPane("Tests 1/"));
    hub.Keys("Enter");
    EXPECT_TRUE(hub.WaitForPane("ACTIONS"));
  }

  // Members are built in the order they are declared: tags_ takes org_, so org_ has to stay above
  // it.
  SampleOrganisation org_;
  FakeTestLibrary lib_;
  FakeTags tags_;
  TempWorktree project_{kTagsProject};
  bool have_tmux_ = false;
};

TEST_F(HubTagsTest, TheTagScreenListsCreatesAndDeletesTags) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Gives smoke one test, so the list must show a real count beside nightly's zero.
  tags_.Attach("a1000000-0000-4000-8000-000000000001", kSmokeID);
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  OpenTags(hub);
  ASSERT_TRUE(hub.WaitForPane("Tags  2\n"));
  // In these patterns a space followed by + means one or more spaces, so "smoke +1 tests" matches
  // "smoke", any gap, then "1 tests". The plus sign is not looked for on screen.
  EXPECT_TRUE(hub.WaitForPane("▸ ● smoke +1 tests  fast checks\n"));
  EXPECT_TRUE(hub.WaitForPane("  ● nightly +0 tests\n"));
  EXPECT_GE(svc_.Count("GET", kTags), 1u);

  hub.Keys("n");
  ASSERT_TRUE(hub.WaitForPane("Tag name: "));
  hub.Keys("regression");
  // Waits until the whole name is echoed, so Enter cannot submit part of it.
  ASSERT_TRUE(hub.WaitForPane("Tag name: > regression"));
  // Taken just before Enter, so that a higher count afterwards can only come from a load that
  // followed the creation.
  size_t lists = svc_.Count("GET", kTags);
  hub.Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("POST", kTags, 1));
  // The service chooses the colour: the body holds the name alone.
  EXPECT_EQ(svc_.Requests("POST", kTags).back().Json(), json({{"name", "regression"}}));
  // The two seeded tags and the new one.
  ASSERT_TRUE(hub.WaitForPane("Tags  3\n"));
  EXPECT_TRUE(hub.WaitForPane("● regression +0 tests"));
  EXPECT_GT(svc_.Count("GET", kTags), lists) << "the list was loaded again";

  std::string created_id;
  // The id is given out on the service's side, so it is looked up by name, to be compared with the
  // one the hub deletes.
  for (const FakeTag& t : tags_.All()) {
    if (t.name == "regression") created_id = t.id;
  }
  ASSERT_FALSE(created_id.empty());
  // The cursor starts on smoke; two steps down pass nightly and reach the third row. The wait
  // below confirms the row before d is pressed.
  hub.Keys("j");
  hub.Keys("j");
  ASSERT_TRUE(hub.WaitForPane("▸ ● regression"));
  hub.Keys("d");
  ASSERT_TRUE(hub.WaitForPane("Delete tag \"regression\"\\? \\(y/n\\)"));
  hub.Keys("y");
  ASSERT_TRUE(svc_.WaitForCount("DELETE", kTag, 1));
  EXPECT_EQ(svc_.Requests("DELETE", kTag).back().Param("id"), created_id);
  ASSERT_TRUE(hub.WaitForPane("Tags  2\n"));
  // Looked for after the count is back at 2, when the list has been redrawn; before that the name
  // could still be on screen.
  EXPECT_EQ(hub.Pane().find("regression"), std::string::npos) << hub.Pane();
  EXPECT_EQ(tags_.All().size(), 2u);

  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubTagsTest, TheDetailsPickerTicksATagAndTheServiceGetsTheNames) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string id = AddLinkedTest("login");
  // With nightly attached and smoke not, the picker has to show one ticked and one empty box.
  tags_.Attach(id, kTagsNightlyID);
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  OpenDetail(hub, "login");
  // Stops here if OpenDetail missed a screen, as its own checks do not end the test.
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(hub.WaitForPane("Tags +nightly\n"));
  hub.Keys("t");
  ASSERT_TRUE(hub.WaitForPane("Manage tags for: login"));
  // The brackets are escaped so that they are not read as a character class. The marker shows that
  // Space will act on smoke.
  ASSERT_TRUE(hub.WaitForPane("▸ \\[ \\] smoke\n"));
  EXPECT_TRUE(hub.WaitForPane("  \\[✓\\] nightly\n"));
  EXPECT_TRUE(hub.WaitForPane("space toggle  enter confirm  esc cancel"));
  hub.Keys("Space");
  ASSERT_TRUE(hub.WaitForPane("▸ \\[✓\\] smoke\n"));
  hub.Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("POST", kSync, 1));
  RecordedRequest sync = svc_.Requests("POST", kSync).back();
  EXPECT_EQ(sync.Param("test"), id);
  // The hub sends the whole new set, not just the change: nightly was ticked before and is sent
  // again. JSON arrays compare in order, so the names must follow the list. The inner braces make
  // an array, since nlohmann builds an object only from pairs that start with a string.
  EXPECT_EQ(sync.Json(), json({{"tag_names", {"smoke", "nightly"}}}));
  // The detail is loaded again and shows the new tags.
  ASSERT_TRUE(hub.WaitForPane("Tags +smoke, nightly\n"));
  EXPECT_TRUE(hub.WaitForPane("ACTIONS"));
  EXPECT_EQ(tags_.TagsOf(id), (std::vector<std::string>{"smoke", "nightly"}));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

TEST_F(HubTagsTest, FailedCreateAndSaveShowTheirErrorsAndKeepWhatWasEntered) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // Set after the fixture has built the fake tags, so creating and saving fail while the tags can
  // still be listed.
  svc_.On("POST", kTags, Reply::Error(409, "Tag name is taken"));
  svc_.On("POST", kSync, Reply::Error(422, "Too many tags"));
  std::string id = AddLinkedTest("checkout");
  TmuxHub hub = Start();
  ASSERT_TRUE(hub.started());
  OpenTags(hub);
  hub.Keys("n");
  ASSERT_TRUE(hub.WaitForPane("Tag name: "));
  hub.Keys("nightly-2");
  hub.Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("POST", kTags, 1));
  // [^\n]* demands the hub's own words and the service's reason on the same row.
  ASSERT_TRUE(hub.WaitForPane("failed to create tag: [^\\n]*Tag name is taken"));
  EXPECT_TRUE(hub.WaitForPane("Tag name: > nightly-2"));
  // Still the two seeded tags: the refused name was not stored.
  EXPECT_EQ(tags_.All().size(), 2u);
  // The input still has the keyboard: esc closes it, and the list is back.
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("● nightly +0 tests"));
  // The first Escape closed only the input; this one leaves the tag screen for the dashboard,
  // where OpenDetail begins.
  hub.Keys("Escape");

  OpenDetail(hub, "checkout");
  ASSERT_FALSE(HasFailure());
  hub.Keys("t");
  ASSERT_TRUE(hub.WaitForPane("▸ \\[ \\] smoke\n"));
  hub.Keys("Space");
  hub.Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("POST", kSync, 1));
  ASSERT_TRUE(hub.WaitForPane("failed to save tags: [^\\n]*Too many tags"));
  // The picker stays open with the tick.
  EXPECT_TRUE(hub.WaitForPane("Manage tags for: checkout"));
  EXPECT_TRUE(hub.WaitForPane("▸ \\[✓\\] smoke\n"));
  // The tick lives on the screen only; the service has stored nothing for the test.
  EXPECT_TRUE(tags_.TagsOf(id).empty());
  hub.Keys("Escape");
  ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
