// The two descriptions of the YAML test format.
#include "schema/yaml_test_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tamso::schema {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Changes one result after a second was made, then asks for a third: an object shared between
// calls would carry "changed" into one of them.
TEST(YAMLTestSchemaJSON, EachCallIsANewMap) {
  base::json::Value a = YAMLTestSchemaJSON();
  base::json::Value b = YAMLTestSchemaJSON();
  a["purpose"] = "changed";
  EXPECT_EQ(b["purpose"], "Schema for generating YAML test files");
  EXPECT_EQ(YAMLTestSchemaJSON()["purpose"], "Schema for generating YAML test files");
}

TEST(YAMLTestSchemaJSON, HoldsTheDocumentedParts) {
  base::json::Value s = YAMLTestSchemaJSON();
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it)
    keys.push_back(it.key());
  // The expected names are in alphabetical order, which is how the iteration gives them, so a new
  // part must be added at its sorted place.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"bestPractices", "blockTypes", "criticalBehavior",
                                      "preGenerationChecklist", "purpose", "variableSystem"}));
  // Only the type is checked for these two, so either value passes.
  EXPECT_TRUE(s["criticalBehavior"]["autoAppOpen"].is_boolean());
  EXPECT_TRUE(s["variableSystem"]["mustDefineBeforeUse"].is_boolean());
  EXPECT_EQ(s["blockTypes"].size(), 8u);
  const auto& manual = s["blockTypes"]["manual"];
  ASSERT_EQ(manual["stepTypes"].size(), 10u);
  EXPECT_EQ(manual["stepTypes"][0], "wait");
  EXPECT_EQ(s["criticalBehavior"]["manualStepsOnlyFor"][0], "navigate");
  EXPECT_EQ(manual["stepDescriptionFormats"].size(), 10u);
  // With ten step types and ten formats, finding each type among the formats means that neither
  // has a name the other lacks, as long as no type is listed twice.
  for (const auto& step : manual["stepTypes"])
    EXPECT_TRUE(manual["stepDescriptionFormats"].contains(step.get<std::string>())) << step;
  EXPECT_EQ(s["preGenerationChecklist"].size(), 6u);
}

TEST(YAMLTestSchema, HasItsSectionsInOrder) {
  std::string text(YAMLTestSchema);
  EXPECT_THAT(text, StartsWith("# Tamso YAML Test Schema - LLM Reference\n"));
  // The search position only moves forward, so a section that stands before its predecessor is not
  // found and fails the test.
  size_t at = 0;
  for (const char* section : {"## Purpose",
                              "## Recommended Approach for AI Test Generation",
                              "## Critical Behavior for Test Generation",
                              "## Test Structure",
                              "## Block Types",
                              "### 1. instructions",
                              "### 2. validation",
                              "### 3. extraction",
                              "### 4. manual",
                              "### 5. if (Conditional)",
                              "### 6. while (Loop)",
                              "### 7. code_execution",
                              "### 8. module_import",
                              "## Variable System",
                              "### Syntax",
                              "### Local Variables",
                              "### Global Variables (Org-Level Secrets)",
                              "### Usage",
                              "## Best Practices",
                              "## Pre-Generation Checklist",
                              "## Complete Example"}) {
    // The newlines tie the match to a whole line; without them "## Block Types" could also match
    // inside a deeper heading.
    size_t found = text.find(std::string("\n") + section + "\n", at);
    ASSERT_NE(found, std::string::npos) << section;
    // Steps over the leading newline only. The one that ends this heading stays available as the
    // start of the next match.
    at = found + 1;
  }
  size_t boxes = 0;
  for (size_t p = text.find("- [ ] "); p != std::string::npos; p = text.find("- [ ] ", p + 1))
    ++boxes;
  // The text has seven boxes while the checklist in the JSON form has six entries, so the two
  // counts are kept separately.
  EXPECT_EQ(boxes, 7u);
  EXPECT_THAT(text, HasSubstr("pinned_version"));
}

}  // namespace
}  // namespace tamso::schema
