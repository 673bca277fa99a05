// The greedy line diff and GetDiff.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <set>

#include "sync_fixture.h"

namespace tamso::sync::testing {
namespace {

using ::testing::HasSubstr;

// Builds "line N" for from..to joined by newlines, without a final one. A number in drop is left
// out even if replace has it, and a replacement may hold a newline to insert an extra line.
std::string lines(int from, int to, const std::map<int, std::string>& replace = {},
                  const std::set<int>& drop = {}) {
  std::string out;
  bool first = true;
  for (int i = from; i <= to; ++i) {
    if (drop.count(i)) continue;
    if (!first) out += "\n";
    first = false;
    auto it = replace.find(i);
    out += it != replace.end() ? it->second : "line " + std::to_string(i);
  }
  return out;
}

TEST(GenerateSimpleDiff, EqualTextsGiveNothing) {
  EXPECT_EQ(generateSimpleDiff("a\nb", "a\nb"), "");
}

TEST(GenerateSimpleDiff, OneReplacedLine) {
  EXPECT_EQ(generateSimpleDiff(lines(1, 20), lines(1, 20, {{10, "changed"}})),
            "--- local\n+++ remote\n"
            "@@ -7,7 +7,7 @@\n"
            " line 7\n line 8\n line 9\n-line 10\n+changed\n line 11\n line 12\n line 13\n");
}

TEST(GenerateSimpleDiff, RemovedSecondLine) {
  EXPECT_EQ(generateSimpleDiff(lines(1, 20), lines(1, 20, {}, {2})),
            "--- local\n+++ remote\n"
            "@@ -1,5 +1,4 @@\n"
            " line 1\n-line 2\n line 3\n line 4\n line 5\n");
}

TEST(GenerateSimpleDiff, AddedLastLineClosesAtTheEnd) {
  EXPECT_EQ(generateSimpleDiff(lines(1, 20), lines(1, 21)),
            "--- local\n+++ remote\n"
            "@@ -18,3 +18,4 @@\n"
            " line 18\n line 19\n line 20\n+line 21\n");
}

TEST(GenerateSimpleDiff, ChangesSevenLinesApartMakeTwoHunks) {
  // Line 2 removed locally-only; a remote line inserted after line 10.
  std::string remote = lines(1, 20, {{10, "line 10\ninserted"}}, {2});
  std::string diff = generateSimpleDiff(lines(1, 20), remote);
  EXPECT_EQ(diff,
            "--- local\n+++ remote\n"
            "@@ -1,5 +1,4 @@\n"
            " line 1\n-line 2\n line 3\n line 4\n line 5\n"
            "@@ -8,6 +7,7 @@\n"
            " line 8\n line 9\n line 10\n+inserted\n line 11\n line 12\n line 13\n");
}

// The local "a" turns up two lines ahead in the remote text, so x and y count as added and "a" is
// not reported as replaced.
TEST(GenerateSimpleDiff, LocalLineSeenAheadMakesTheRemoteLinesAdded) {
  EXPECT_EQ(generateSimpleDiff("a\nb\nc", "x\ny\na\nb\nc"),
            "--- local\n+++ remote\n@@ -1,3 +1,5 @@\n+x\n+y\n a\n b\n c\n");
}

TEST(ContainsLine, LooksOnlyAsFarAsAsked) {
  std::vector<std::string> l = {"a", "b", "c"};
  // The window starts at the given index: from 1, two lines cover "b" and "c", while one line
  // covers just "b". A count of 10 simply stops at the end of the list.
  EXPECT_TRUE(containsLine(l, 1, "c", 2));
  EXPECT_FALSE(containsLine(l, 1, "c", 1));
  EXPECT_FALSE(containsLine(l, 0, "z", 10));
}

class GetDiffTest : public SyncFixture {};

TEST_F(GetDiffTest, UnknownAndUnlinkedAliasesFail) {
  EXPECT_EQ(resolver_.GetDiff(ctx_, "nope").error().text(), "local test not found: nope");
  // A default-constructed local test has no remote ID, which gives a different error from an
  // unknown alias.
  resolver_.localTests["loose"] = {};
  EXPECT_EQ(resolver_.GetDiff(ctx_, "loose").error().text(), "no remote ID for test: loose");
}

TEST_F(GetDiffTest, ComparesBlocksWithTasksAsReceived) {
  const std::string id = lib_.AddTest(
      {{"name", "t"},
       {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Tap <login>"}}})}});
  linked("t", id, 1).Test.Blocks = {{.Type = "instructions", .StepDescription = "Tap <login>"}};
  auto diff = resolver_.GetDiff(ctx_, "t");
  ASSERT_TRUE(diff.ok()) << diff.error().text();
  // Same content, keys in another order: the remote side is sorted.
  EXPECT_THAT(*diff, HasSubstr("-    \"type\": \"instructions\",\n"));
  EXPECT_THAT(*diff, HasSubstr("\\u003clogin\\u003e"));
}

}  // namespace
}  // namespace tamso::sync::testing
