// The tag commands through the binary against the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_tags.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Exercises the tag commands through the binary against a sample organisation with a fake tag
// store. The fixture adds three tags, two of which differ only in case, and attaches one to the
// Login test. Cases run list, get, create, update, delete, set, add or remove, then check the
// messages together with the store's contents or the request that was sent. One case scripts the
// bulk-sync replies itself to produce failures that the store would not give.
constexpr char kSmokeID[] = "7a000000-0000-4000-8000-0000000000a1";
constexpr char kSmokeLowerID[] = "7a000000-0000-4000-8000-0000000000a2";
constexpr char kRegressionID[] = "7a000000-0000-4000-8000-0000000000a3";

class TagTest : public TamsoTest {
 protected:
  // org_ must be declared before tags_: members are initialised in declaration order, and tags_ is
  // built from org_.
  TagTest() : org_(ServeSampleOrganisation(svc_)), tags_(svc_, org_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
    tags_.Add({kSmokeID, "Smoke", "#22C55E", "Fast checks"});
    // Added after "Smoke" on purpose, because lookups that ignore case must settle on the first of
    // the two. Its empty colour and description also bring out the placeholders of the list.
    tags_.Add({kSmokeLowerID, "smoke", "", ""});
    tags_.Add({kRegressionID, "regression", "", std::string(60, 'd')});
    tags_.Attach(org_.login_test_id, kSmokeID);
  }

  SampleOrganisation org_;
  FakeTags tags_;
};

TEST_F(TagTest, ListShowsCountsColoursAndCutDescriptions) {
  RunResult r = run({"tag", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Tags (3)"));
  EXPECT_THAT(r.err, ContainsRegex("Smoke +#22C55E +1 +Fast checks"));
  EXPECT_THAT(r.err, ContainsRegex("smoke +#6B7280 +0 +-"));
  // The 60-character description is cut to 47 characters plus three dots, 50 in total. The next
  // check, for 48 in a row, fails if the cut comes any later.
  EXPECT_THAT(r.err, HasSubstr(std::string(47, 'd') + "..."));
  EXPECT_THAT(r.err, Not(HasSubstr(std::string(48, 'd'))));
  EXPECT_THAT(r.err, HasSubstr("Tag a test:  tamso tag set <test> <tag1,tag2>"));
}

TEST_F(TagTest, ListJSONAndSearch) {
  RunResult r = run({"tag", "list", "--json", "--search", "REG"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["name"], "regression");
  // JSON gives the stored empty colour, while the text list shows #6B7280 in its place.
  EXPECT_EQ(doc[0]["color"], "");
  EXPECT_EQ(doc[0]["test_count"], 0);
  EXPECT_EQ(r.out.find("\"color\""), r.out.find('"'));  // keys in alphabetical order

  RunResult none = run({"tag", "list", "--search", "zzz"});
  EXPECT_THAT(none.err, HasSubstr("No tags found matching \"zzz\""));
}

TEST_F(TagTest, TheFirstTagOfANameIgnoringCaseWins) {
  RunResult r = run({"tag", "update", "SMOKE", "--description", ""});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("PATCH", "/api/v1/tests/tags/{id}");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Param("id"), kSmokeID);
  // An explicitly empty description is sent and so clears the field, while flags that were not
  // given stay out of the body.
  EXPECT_EQ(req->body, R"({"description":""})");
  EXPECT_THAT(r.err, HasSubstr("✓ Tag updated: Smoke"));
}

TEST_F(TagTest, AnUpperCaseUUIDIsLookedUpAsAName) {
  std::string upper = kRegressionID;
  // toupper is only defined for values that fit an unsigned char (or EOF), hence the inner cast.
  // The result is the regression tag's ID with its letters in upper case, which must not be
  // recognised as an ID.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RunResult r = run({"tag", "update", upper, "--name", "x"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ tag \"" + upper + "\" not found"));
}

TEST_F(TagTest, UpdateWithNothingToChangeFails) {
  // An empty name counts as no change, unlike an empty description, which is sent.
  RunResult r = run({"tag", "update", "Smoke", "--name", ""});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ No updates specified. Use --name, --color, or --description."));
  EXPECT_THAT(r.err, HasSubstr("Error: no updates specified"));
}

TEST_F(TagTest, CreateAndDelete) {
  RunResult created = run({"tag", "create", "nightly", "--color", "#EF4444"});
  ASSERT_EQ(created.exit_code, 0) << created.Describe();
  EXPECT_THAT(created.err, HasSubstr("✓ Tag created: nightly"));
  EXPECT_THAT(created.err, HasSubstr("  Color: #EF4444"));
  EXPECT_THAT(created.err, HasSubstr("Tag a test:  tamso tag set <test> nightly"));

  RunResult declined = run({"tag", "delete", "nightly"},
                           {.pty = true, .cols = 200, .steps = {{"[y/N]", "n" + keys::kEnter}}});
  EXPECT_EQ(declined.exit_code, 0) << declined.Describe();
  EXPECT_THAT(declined.out, HasSubstr("Cancelled"));
  // The fixture's three tags plus nightly make four, so declining deleted nothing even though the
  // command exits with 0.
  EXPECT_EQ(tags_.All().size(), 4u);

  // -f skips the question, so this run needs no terminal.
  RunResult deleted = run({"tag", "delete", "nightly", "-f"});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.Describe();
  EXPECT_THAT(deleted.err, HasSubstr("✓ Tag deleted: nightly"));
  EXPECT_EQ(tags_.All().size(), 3u);
}

TEST_F(TagTest, GetShowsATestsTags) {
  RunResult r = run({"tag", "get", "Login"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Tags for \"Login\" (1)"));
  EXPECT_THAT(r.err, HasSubstr("  Smoke"));

  RunResult doc = run({"--json", "tag", "get", org_.login_test_id});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  json got = json::parse(doc.out);
  EXPECT_EQ(got["test_name"], "Login");
  EXPECT_EQ(got["tags"][0]["description"], "Fast checks");

  RunResult none = run({"tag", "get", "Search"});
  EXPECT_THAT(none.err, HasSubstr("No tags on \"Search\""));
  EXPECT_THAT(none.err, HasSubstr("Add tags:  tamso tag set Search <tag1,tag2>"));

  RunResult unknown = run({"tag", "get", "Nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("test \"Nope\" not found. Run: tamso test list"));
}

TEST_F(TagTest, SetReplacesAndMarksCreatedTags) {
  // The list is split at commas, trimmed and freed of blank entries, which leaves "regression" and
  // "fresh". Smoke disappears because set replaces the old tags, and only fresh is marked as
  // created because regression already existed.
  RunResult r = run({"tag", "set", "Login", " regression, ,fresh,"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(tags_.TagsOf(org_.login_test_id), ElementsAre("regression", "fresh"));
  EXPECT_THAT(r.err, HasSubstr("✓ Tags set on \"Login\""));
  EXPECT_THAT(r.err, HasSubstr("  regression\n"));
  EXPECT_THAT(r.err, HasSubstr("  fresh (created)"));
}

TEST_F(TagTest, EmptyTagListsFailWithoutASignIn) {
  RunOptions signed_out;
  signed_out.unset = {"TAMSO_API_KEY"};
  for (const char* sub : {"set", "add", "remove"}) {
    // Nothing is left of " , ," after trimming, so each of the three subcommands has to refuse it.
    // The request count after the loop shows that they do so before contacting the service.
    RunResult r = RunTamso({.args = {"tag", sub, "Login", " , ,"}, .service = &svc_});
    EXPECT_EQ(r.exit_code, 1) << sub;
    EXPECT_THAT(r.err, HasSubstr("✗ No tag names provided")) << sub;
    EXPECT_THAT(r.err, HasSubstr("Error: no tag names provided")) << sub;
  }
  EXPECT_EQ(svc_.Requests().size(), 0u);
}

TEST_F(TagTest, AddAndRemoveKeepTheOtherTags) {
  RunResult added = run({"tag", "add", "Login", "regression,nightly"});
  ASSERT_EQ(added.exit_code, 0) << added.Describe();
  // Smoke was attached by the fixture and must still come first; add appends its tags instead of
  // replacing the list.
  EXPECT_THAT(tags_.TagsOf(org_.login_test_id), ElementsAre("Smoke", "regression", "nightly"));
  EXPECT_THAT(added.err, HasSubstr("✓ Tags added to \"Login\": regression, nightly"));
  auto req = svc_.WaitForRequest("POST", "/api/v1/tests/tags/tests/bulk-sync");
  ASSERT_TRUE(req);
  // The whole body is compared, so an add must send only tags_to_add and no list of tags to
  // remove.
  EXPECT_EQ(req->Json(),
            json({{"test_ids", {org_.login_test_id}}, {"tags_to_add", {"regression", "nightly"}}}));

  RunResult removed = run({"tag", "remove", "Login", "Smoke"});
  ASSERT_EQ(removed.exit_code, 0) << removed.Describe();
  EXPECT_THAT(tags_.TagsOf(org_.login_test_id), ElementsAre("regression", "nightly"));
  EXPECT_THAT(removed.err, HasSubstr("✓ Tags removed from \"Login\": Smoke"));
}

TEST_F(TagTest, PerTestFailuresFailTheCommand) {
  // Two replies for the two runs below, both ordinary JSON and not error responses. The first
  // names the failing test; the second has an error_count of 1 but no results, so the command must
  // fail on the count even with no test to name.
  svc_.Script(
      "POST", "/api/v1/tests/tags/tests/bulk-sync",
      {Reply::Json({{"results",
                     {{{"test_id", org_.login_test_id}, {"success", false}, {"error", "locked"}}}},
                    {"success_count", 0},
                    {"error_count", 1}}),
       Reply::Json({{"results", json::array()}, {"success_count", 0}, {"error_count", 1}})});
  RunResult r = run({"tag", "add", "Login", "x"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ Failed for test " + org_.login_test_id + ": locked"));
  EXPECT_THAT(r.err, HasSubstr("Error: some operations failed"));

  RunResult silent = run({"tag", "remove", "Login", "x"});
  EXPECT_EQ(silent.exit_code, 1);
  EXPECT_THAT(silent.err, Not(HasSubstr("Failed for test")));
  EXPECT_THAT(silent.err, HasSubstr("Error: some operations failed"));
}

}  // namespace
}  // namespace tamso::harness
