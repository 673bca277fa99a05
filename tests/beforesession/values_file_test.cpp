// The before-session values file.
#include "beforesession/values_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/device_test_util.h"

namespace tamso::beforesession {
namespace {

using harness::TempDir;

TEST(ValuesFileTest, SaveLoadAndClear) {
  TempDir dir;
  // The names are given as B, A and must be written in sorted order, as the exact text below
  // requires.
  ASSERT_TRUE(SaveSessionValues(dir.path(), "s1", {{"B", "2"}, {"A", "1"}}).ok());
  ASSERT_TRUE(SaveSessionValues(dir.path(), "s2", {{"C", "3"}}).ok());
  EXPECT_EQ(dir.Read(".tamso/before-session-values.json"),
            "{\n  \"sessions\": {\n    \"s1\": {\n      \"A\": \"1\",\n      \"B\": \"2\"\n    },\n"
            "    \"s2\": {\n      \"C\": \"3\"\n    }\n  }\n}");
  EXPECT_EQ(device::testing::FileMode(valuesPath(dir.path())), 0600);

  // Empty values leave the earlier entry; a new save replaces it whole.
  ASSERT_TRUE(SaveSessionValues(dir.path(), "s1", {}).ok());
  // Loading gives a result around an optional: an unknown session is a success without a value,
  // while an unreadable file is an error.
  EXPECT_EQ(LoadSessionValues(dir.path(), "s1")->value(), (SessionValues{{"A", "1"}, {"B", "2"}}));
  ASSERT_TRUE(SaveSessionValues(dir.path(), "s1", {{"Z", "9"}}).ok());
  EXPECT_EQ(LoadSessionValues(dir.path(), "s1")->value(), (SessionValues{{"Z", "9"}}));
  EXPECT_FALSE(LoadSessionValues(dir.path(), "nobody")->has_value());

  std::string before = dir.Read(".tamso/before-session-values.json");
  // Clearing a session that has no entry must leave the file byte for byte as it was.
  ASSERT_TRUE(ClearSessionValues(dir.path(), "nobody").ok());
  EXPECT_EQ(dir.Read(".tamso/before-session-values.json"), before);
  ASSERT_TRUE(ClearSessionValues(dir.path(), "s1").ok());
  // Removing the last session deletes the file instead of leaving an empty object behind.
  ASSERT_TRUE(ClearSessionValues(dir.path(), "s2").ok());
  EXPECT_FALSE(dir.Exists(".tamso/before-session-values.json"));
  EXPECT_FALSE(dir.Exists(".tamso/before-session-values.json.tmp"));
}

TEST(ValuesFileTest, DamagedAndEmptyFiles) {
  TempDir dir;
  // A null sessions member reads as no sessions; only text that fails to parse is an error.
  dir.Write(".tamso/before-session-values.json", "{\"sessions\": null}");
  EXPECT_FALSE(LoadSessionValues(dir.path(), "s1")->has_value());
  dir.Write(".tamso/before-session-values.json", "not json");
  auto bad = LoadSessionValues(dir.path(), "s1");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().text(), ::testing::StartsWith("parse before_session values: "));
  // With a blank directory or a blank session name, loading and saving report success instead of
  // failing.
  EXPECT_TRUE(LoadSessionValues("  ", "s1").ok());
  EXPECT_TRUE(SaveSessionValues(dir.path(), " ", {{"A", "1"}}).ok());
}

}  // namespace
}  // namespace tamso::beforesession
