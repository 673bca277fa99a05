// The list tools over listings of many pages: a total is the service's,
// a filter runs over every page, an answer is one page of at most the
// tool's page size, and next_offset says where the next page starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/paged_listing.h"
#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

using harness::PagedShape;
using harness::Paging;
using json = nlohmann::json;

// One listing entry whose id and name both follow from its index, so a test can tell by name which
// position it got. The kind keeps the ids of different listings apart.
json item(int kind, int64_t i, json more = json::object()) {
  char id[40];
  // The kind must be a single digit: the text is then 36 characters, the length of a UUID, and
  // fits the buffer with its terminator.
  std::snprintf(id, sizeof id, "e%d000000-0000-4000-8000-%012lld", kind, static_cast<long long>(i));
  json out = {{"id", id}, {"name", "item-" + std::to_string(i)}};
  // Fields in more are added last and replace id or name if they use the same key.
  out.update(more);
  return out;
}

class ListToolsTest : public testing::ToolCallTest {};

// 401 entries at 200 a page make two full pages and a third with one entry, so a total taken from
// the first page alone would be wrong.
TEST_F(ListToolsTest, ListWorkflowsTotalsTheCatalogueAndPagesIt) {
  harness::ServePaged(svc_,
                      {.path = "/api/v1/workflows/get_with_last_status",
                       .items_key = "data",
                       .total_key = "total_count",
                       .more_key = "has_more",
                       .default_page_size = 200,
                       .item =
                           [](int64_t i) {
                             return item(6, i, {{"test_count", 0}});
                           }},
                      401, Paging::kHonest);
  Start();
  testing::ToolCall first = Call("list_workflows", json::object());
  ASSERT_FALSE(first.error) << *first.error;
  EXPECT_EQ(first.out["total"], 401);
  EXPECT_EQ(first.out["workflows"].size(), 200u);
  EXPECT_EQ(first.out["next_offset"], 200);
  // The limit of 500 is above the page size, but only the entry at offset 400 is left. Indexes
  // start at 0, so that is item-400, and with nothing after it next_offset is absent.
  testing::ToolCall last = Call("list_workflows", {{"offset", 400}, {"limit", 500}});
  ASSERT_FALSE(last.error) << *last.error;
  EXPECT_EQ(last.out["total"], 401);
  ASSERT_EQ(last.out["workflows"].size(), 1u);
  EXPECT_EQ(last.out["workflows"][0]["name"], "item-400");
  EXPECT_FALSE(last.out.contains("next_offset"));
}

// This listing names neither a total key nor a has-more key, so the total of 1000 has to come from
// going through the pages.
TEST_F(ListToolsTest, ListScriptsFiltersEveryPage) {
  harness::ServePaged(svc_,
                      {.path = "/api/v1/tests/scripts",
                       .items_key = "scripts",
                       .default_page_size = 200,
                       .item =
                           [](int64_t i) {
                             return item(7, i, {{"runtime", "python"}});
                           }},
                      1000, Paging::kHonest);
  Start();
  // The filter is in capitals and the names are not, so matching ignores case. The matches lie at
  // 99 and from 990 to 999, in the first and last of five pages, so filtering one page would miss
  // some.
  testing::ToolCall found = Call("list_scripts", {{"name_filter", "ITEM-99"}});
  ASSERT_FALSE(found.error) << *found.error;
  EXPECT_EQ(found.out["total"], 11) << "item-99 and item-990 to item-999";
  EXPECT_EQ(found.out["scripts"].size(), 11u);
  // Offset 997 plus 3 entries reaches exactly 1000, the edge where a next page must not be
  // announced.
  testing::ToolCall page = Call("list_scripts", {{"limit", 3}, {"offset", 997}});
  ASSERT_FALSE(page.error) << *page.error;
  EXPECT_EQ(page.out["total"], 1000);
  EXPECT_EQ(page.out["scripts"].size(), 3u);
  EXPECT_FALSE(page.out.contains("next_offset"));
  EXPECT_EQ(Call("list_scripts", {{"limit", 5000}}).out["scripts"].size(), 200u)
      << "a limit is capped at the tool's page";
}

TEST_F(ListToolsTest, ListRemoteTestsCapsItsLimitAndSaysWhereTheNextPageStarts) {
  harness::ServePaged(svc_,
                      {.path = "/api/v1/tests/get_simple_tests",
                       .items_key = "tests",
                       .total_key = "count",
                       .default_page_size = 100,
                       .item =
                           [](int64_t i) {
                             return item(8, i, {{"platform", "ios"}});
                           }},
                      450, Paging::kHonest);
  Start();
  // The service's own default is 100 a page, so getting 200 entries shows that the tool sends its
  // own limit.
  testing::ToolCall page = Call("list_remote_tests", {{"limit", 100000}});
  ASSERT_FALSE(page.error) << *page.error;
  EXPECT_EQ(page.out["tests"].size(), 200u);
  EXPECT_EQ(page.out["total"], 450);
  EXPECT_EQ(page.out["next_offset"], 200);
  auto asked = svc_.Requests("GET", "/api/v1/tests/get_simple_tests");
  ASSERT_FALSE(asked.empty());
  // The cap is applied before the request goes out: the service is asked for 200, not for 100000
  // with the surplus thrown away.
  EXPECT_EQ(asked.back().Query("limit"), "200");
  testing::ToolCall last = Call("list_remote_tests", {{"limit", 200}, {"offset", 400}});
  // 450 entries less the 400 skipped leave 50, a short last page with no next_offset.
  EXPECT_EQ(last.out["tests"].size(), 50u);
  EXPECT_FALSE(last.out.contains("next_offset"));
}

}  // namespace
}  // namespace tamso::mcp
