// Module and script names between the local and the service's form.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "sync_fixture.h"

namespace tamso::sync::testing {
namespace {

using config::TestBlock;

const std::map<std::string, std::string> kScripts = {{"s1", "login-script"}};
const std::map<std::string, std::string> kModules = {{"m1", "Sign in"}};

// Mixes blocks that resolve with blocks that must come through untouched, so the assertions below
// go by index into this list.
TEST(ResolveBlockNames, PullDirection) {
  std::vector<TestBlock> blocks = {
      {.Type = "code_execution", .StepType = "code_execution", .StepDescription = "s1"},
      {.Type = "code_execution", .ScriptID = "unknown"},
      {.Type = "if",
       .StepType = "decision",
       .StepDescription = "x > 1",
       .Condition = "x > 1",
       .Then = {{.Type = "module_import", .ModuleID = "m1"}}},
      {.Type = "if", .StepType = "Decision"},
      {.Type = "extraction", .StepType = "extraction"},
  };
  resolveBlockNames(blocks, kScripts, kModules);
  // The first block has no ScriptID; its script is found through the step description "s1", which
  // is then cleared together with the step type.
  EXPECT_EQ(blocks[0].Script, "login-script");
  EXPECT_EQ(blocks[0].ScriptID, "");
  EXPECT_EQ(blocks[0].StepDescription, "");
  EXPECT_EQ(blocks[0].StepType, "");
  // An ID without a known name stays, so the reference to the script is not lost.
  EXPECT_EQ(blocks[1].ScriptID, "unknown");
  EXPECT_EQ(blocks[1].Script, "");
  // The step type "decision" on an "if" block is dropped, and so is the description, which repeats
  // the condition.
  EXPECT_EQ(blocks[2].StepType, "");
  EXPECT_EQ(blocks[2].StepDescription, "");
  EXPECT_EQ(blocks[2].Then[0].Module, "Sign in");
  EXPECT_EQ(blocks[2].Then[0].ModuleID, "");
  // The capital D is enough to keep the value: the comparison is case-sensitive.
  EXPECT_EQ(blocks[3].StepType, "Decision");
  // A step type equal to the block type is not in itself a reason to clear it.
  EXPECT_EQ(blocks[4].StepType, "extraction");
}

// Both failures come back in one error joined by "; ", so the walk goes on into Then after the
// parent module has failed.
TEST(ResolveBlockNamesForPush, UnknownNamesAreListedModuleFirst) {
  std::vector<TestBlock> blocks = {
      {.Type = "module_import",
       .Then = {{.Type = "code_execution", .Script = "missing"}},
       .Module = "Nope"},
  };
  auto s = resolveBlockNamesForPush(blocks, kScripts, kModules);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(),
            "module \"Nope\" not found; use an exact module name; "
            "script \"missing\" not found; use an exact script name");
}

TEST(ResolveBlockNamesForPush, NamesGainIdsAndPresentIdsStay) {
  std::vector<TestBlock> blocks = {
      {.Type = "module_import", .Module = "Sign in"},
      {.Type = "module_import", .ModuleID = "m9", .Module = "Sign in"},
      {.Type = "while", .Body = {{.Type = "code_execution", .Script = "login-script"}}},
  };
  // Resolving changes its argument in place, so it runs on a copy and the original serves for
  // comparison.
  std::vector<TestBlock> copy = deepCopyBlocks(blocks);
  ASSERT_TRUE(resolveBlockNamesForPush(copy, kScripts, kModules).ok());
  EXPECT_EQ(copy[0].ModuleID, "m1");
  EXPECT_EQ(copy[0].Module, "Sign in");
  // An ID already present wins over the name, although "Sign in" maps to m1.
  EXPECT_EQ(copy[1].ModuleID, "m9");
  EXPECT_EQ(copy[2].Body[0].ScriptID, "s1");
  // The source stays as it was at every depth.
  EXPECT_EQ(blocks[0].ModuleID, "");
  EXPECT_EQ(blocks[2].Body[0].ScriptID, "");
}

TEST(StripBlockIDs, EveryDepth) {
  std::vector<TestBlock> blocks = {{.ID = "a",
                                    .Type = "if",
                                    .Then = {{.ID = "b", .Type = "x"}},
                                    .Else = {{.ID = "c", .Type = "y"}}}};
  // Stripping returns a new list; the last assertion checks that the nested source ID survives.
  auto stripped = stripBlockIDs(blocks);
  EXPECT_EQ(stripped[0].ID, "");
  EXPECT_EQ(stripped[0].Then[0].ID, "");
  EXPECT_EQ(stripped[0].Else[0].ID, "");
  EXPECT_EQ(blocks[0].Then[0].ID, "b");
}

TEST(ConvertTasksToBlocks, ServiceKeysAndFailures) {
  // A default-constructed json is null, which converts to an empty list and not to an error.
  EXPECT_TRUE(convertTasksToBlocks(json()).value().empty());
  auto blocks = convertTasksToBlocks(json::parse(
      R"([{"id":"1","type":"if","thenChildren":[{"type":"a"}],"children":[{"type":"b"}],"extra":5}])"));
  ASSERT_TRUE(blocks.ok()) << blocks.error().text();
  // The service's thenChildren lands in Then and children in Body, while the unknown key "extra"
  // is ignored.
  EXPECT_EQ((*blocks)[0].Then[0].Type, "a");
  EXPECT_EQ((*blocks)[0].Body[0].Type, "b");
  auto bad = convertTasksToBlocks(json::parse(R"([{"type": 5}])"));
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().text(), ::testing::StartsWith("unmarshal blocks: "));
}

}  // namespace
}  // namespace tamso::sync::testing
