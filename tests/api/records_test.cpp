/*
 * Pins how the API's record types map to and from JSON, by decoding literal answers and comparing
 * encoded records byte for byte. The cases separate four treatments of an absent value: a default,
 * a written null, an omitted key and a decoding error. Since whole strings are compared, key order
 * is part of what is checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/apps.h"
#include "api/executions.h"
#include "api/library.h"
#include "api/projects.h"
#include "api/remote_builds.h"
#include "api/tests.h"
#include "api/variables.h"
#include "api/workflows.h"
#include "base/json/codec.h"

namespace tamso::api {
namespace {

namespace json = base::json;
using ::testing::HasSubstr;

// Covers a missing key, a given value and an explicit null in one list.
TEST(RecordsTest, OrgLaunchVariableStartsFromKeyValueAndSecret) {
  auto list = json::Decode<OrgLaunchVariablesResponse>(
      R"({"message":"ok","result":[{"id":"v1","key":"API_URL"},)"
      R"({"id":"v2","key":"ARGS","kind":"ios_arguments","is_secret":false,)"
      R"("arguments":["-a","1"]},{"id":"v3","kind":null,"is_secret":null}]})");
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->result.size(), 3u);
  EXPECT_EQ(list->result[0].kind, "key_value");
  EXPECT_TRUE(list->result[0].is_secret);
  // The first has_value is the record's own field; the second asks the optional whether that field
  // was set.
  EXPECT_FALSE(list->result[0].has_value.has_value());
  EXPECT_EQ(list->result[1].kind, "ios_arguments");
  EXPECT_FALSE(list->result[1].is_secret);
  EXPECT_EQ(list->result[1].arguments, (std::vector<std::string>{"-a", "1"}));
  // An explicit null acts like a missing key and leaves the default, so a variable counts as
  // secret unless the answer says false.
  EXPECT_EQ(list->result[2].kind, "key_value");
  EXPECT_TRUE(list->result[2].is_secret);
}

TEST(RecordsTest, UUIDsAndTimesOfAnswersMustParse) {
  const std::string id = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
  auto ok = json::Decode<DuplicateTestResponse>(R"({"test_id":")" + id + R"(","success":true})");
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->test_id.String(), id);

  // An empty string is refused as well; it does not become an all-zero id.
  for (const char* bad : {R"({"test_id":""})", R"({"test_id":"not-a-uuid"})"}) {
    auto r = json::Decode<DuplicateTestResponse>(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_THAT(r.error().text(),
                HasSubstr("decode DuplicateTestResponse: field \"test_id\": expected a UUID"));
  }

  auto versions = json::Decode<TestVersionListResponse>(
      R"({"total":1,"versions":[{"created_at":"2026-01-02T03:04:05Z","id":")" + id +
      R"(","test_id":")" + id + R"(","tasks":[{"step":1.50}],"version":2}]})");
  ASSERT_TRUE(versions.ok()) << versions.error().text();
  // The free-form tasks are parsed and written anew, not copied as text, so 1.50 becomes 1.5. Keys
  // follow the record's order, which puts tasks before test_id.
  EXPECT_EQ(json::Encode(versions->versions[0]).value(),
            R"({"created_at":"2026-01-02T03:04:05Z","id":")" + id +
                R"(","tasks":[{"step":1.5}],)"
                R"("test_id":")" +
                id + R"(","version":2})");
  EXPECT_FALSE(json::Decode<TestVersionInfo>(R"({"created_at":"yesterday"})").ok());
}

// These keys have to appear even when nothing is known, so unset is written as null instead of
// being dropped.
TEST(RecordsTest, NullableKeysAreWrittenAsNullWhileUnset) {
  CLIEnhancedHistoryItem item;
  item.id = "h1";
  EXPECT_EQ(json::Encode(item).value(),
            R"({"id":"h1","test_uid":"","execution_time":"","status":"","duration":null,)"
            R"("enhanced_task":null,"has_report":false})");
  auto decoded = json::Decode<CLIEnhancedHistoryItem>(
      R"({"duration":0,"enhanced_task":{"id":"t","success":false,"progress":0.5}})");
  ASSERT_TRUE(decoded.ok());
  // Zero is a real value here and must not be mistaken for the null of an unset duration.
  EXPECT_EQ(decoded->duration, 0.0);
  ASSERT_TRUE(decoded->enhanced_task.has_value());
  EXPECT_EQ(decoded->enhanced_task->success, false);
  EXPECT_EQ(decoded->enhanced_task->progress, 0.5);
}

// An unset list and an empty one mean different things on the wire: null against [].
TEST(RecordsTest, UnsetListsAreSentAsNull) {
  EXPECT_EQ(json::Encode(CLICreateModuleRequest{.name = "m"}).value(),
            R"({"name":"m","blocks":null})");
  EXPECT_EQ(json::Encode(BuildCache{.key = "k"}).value(), R"({"key":"k","paths":null})");
  EXPECT_EQ(json::Encode(ProjectBuildCache{.key = "k"}).value(), R"({"key":"k","paths":null})");
  EXPECT_EQ(json::Encode(AuthoredBuildRecipe{}).value(), R"({"build_commands":null})");
  // A list that is set, even empty, is sent as a list.
  EXPECT_EQ(json::Encode(BuildCache{.key = "k", .paths = std::vector<std::string>{}}).value(),
            R"({"key":"k","paths":[]})");
}

TEST(RecordsTest, OptionalKeysMayBeMissingOrNull) {
  auto page = json::Decode<CLIWorkflowListResponse>(
      R"({"data":[{"id":"w","name":"n","test_count":2,"last_execution":null}],)"
      R"("count":1,"has_more":null,"total_count":0})");
  ASSERT_TRUE(page.ok());
  EXPECT_FALSE(page->has_more.has_value());
  EXPECT_FALSE(page->limit.has_value());
  ASSERT_TRUE(page->total_count.has_value());
  EXPECT_EQ(*page->total_count, 0);
  EXPECT_FALSE(page->data[0].last_execution.has_value());
  // On encoding, unset optionals vanish, including has_more, which arrived as null. The
  // total_count of 0 was set, so it stays.
  EXPECT_EQ(json::Encode(*page).value(),
            R"({"data":[{"id":"w","name":"n","test_count":2}],"count":1,"total_count":0})");
}

TEST(RecordsTest, CreateWorkflowAnswerGivesTheIdInsideData) {
  auto created = json::Decode<CLICreateWorkflowResponse>(R"({"data":{"id":"w1","name":"Smoke"}})");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->GetID(), "w1");
  // With no data object the id is an empty string, so callers need not test for data first.
  EXPECT_EQ(CLICreateWorkflowResponse{}.GetID(), "");
}

// A numeric string is not converted to a number. The error names the path through the list without
// an index: items.versions_count.
TEST(RecordsTest, AnswersOfTheWrongShapeFailNamingTheField) {
  auto r = json::Decode<CLIPaginatedAppsResponse>(R"({"items":[{"id":"a","versions_count":"3"}]})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "decode CLIPaginatedAppsResponse: field \"items.versions_count\": expected a 64-bit "
            "integer, got a string");
}

}  // namespace
}  // namespace tamso::api
