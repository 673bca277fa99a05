// Every walk of a paged listing against a service that pages well or badly:
// each size around its page size times each way a listing disagrees with
// itself. A whole listing gives every item once; a listing that disagrees
// with itself gives a gap naming it; one that never ends fails within the
// walk's bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/apps.h"
#include "api/client.h"
#include "api/devices.h"
#include "api/executions.h"
#include "api/library.h"
#include "api/listing_walks.h"
#include "api/records.h"
#include "api/tests.h"
#include "api/workflows.h"
#include "support/fake_service.h"
#include "support/paged_listing.h"

namespace tamso::api {
namespace {

using harness::FakeService;
using harness::PagedShape;
using harness::Paging;
using harness::PagingName;
using Json = nlohmann::json;
using ::testing::HasSubstr;

// What a walk came to, whatever the listing's records.
struct Came {
  bool failed = false;
  std::string error;
  size_t items = 0;
  size_t distinct = 0;
  std::optional<std::string> gap;
};

template <class T>
Came cameOf(const base::Result<Walked<T>>& walked) {
  Came c;
  if (!walked.ok()) {
    c.failed = true;
    c.error = walked.error().text();
    return c;
  }
  c.items = walked->items.size();
  std::set<std::string> ids;
  for (const T& item : walked->items)
    ids.insert(std::string(item.id));
  c.distinct = ids.size();
  c.gap = walked->gap;
  return c;
}

struct Listing {
  const char* name;  // as the walk's messages name it
  int page;          // the page size the walk asks for
  PagedShape shape;
  std::function<Came(const Client&, const base::Context&)> walk;
};

Json Named(const std::string& prefix, int64_t i, Json more = Json::object()) {
  Json item = {{"id", prefix + std::to_string(i)}, {"name", prefix + std::to_string(i)}};
  item.update(more);
  return item;
}

std::vector<Listing> Listings() {
  std::vector<Listing> out;
  auto add = [&](const char* name, int page, PagedShape shape, auto walk) {
    shape.default_page_size = page;
    out.push_back({name, page, std::move(shape), walk});
  };
  add("tests", 200,
      {.path = "/api/v1/tests/get_simple_tests",
       .items_key = "tests",
       .total_key = "count",
       .item =
           [](int64_t i) {
             return Named("t", i, {{"platform", "ios"}});
           }},
      [](const Client& c, const base::Context& ctx) { return cameOf(WalkOrgTests(c, ctx, 200)); });
  add("tests with tags", 200,
      {.path = "/api/v1/tests/get_tests",
       .items_key = "tests",
       .total_key = "count",
       .item =
           [](int64_t i) {
             return Named("g", i, {{"platform", "ios"}});
           }},
      [](const Client& c, const base::Context& ctx) {
        return cameOf(WalkOrgTestsWithTags(c, ctx, 200));
      });
  add("apps", 100,
      {.path = "/api/v1/apps/",
       .items_key = "items",
       .total_key = "total",
       .more_key = "has_next",
       .page_numbers = true,
       .item =
           [](int64_t i) {
             return Named("a", i, {{"versions_count", 1}, {"latest_version", "1"}});
           }},
      [](const Client& c, const base::Context& ctx) { return cameOf(WalkApps(c, ctx, "", 100)); });
  add("builds", 100,
      {.path = "/api/v1/apps/{id}/builds",
       .items_key = "items",
       .total_key = "total",
       .more_key = "has_next",
       .page_numbers = true,
       .item =
           [](int64_t i) {
             return Named("b", i, {{"version", "1"}});
           }},
      [](const Client& c, const base::Context& ctx) {
        return cameOf(WalkBuildVersions(c, ctx, "app", 100));
      });
  add("scripts", 200,
      {.path = "/api/v1/tests/scripts",
       .items_key = "scripts",
       .item = [](int64_t i) { return Named("s", i); }},
      [](const Client& c, const base::Context& ctx) {
        return cameOf(WalkScripts(c, ctx, "", 200));
      });
  add("files", 100,
      {.path = "/api/v1/files/",
       .items_key = "files",
       .total_key = "count",
       .item = [](int64_t i) { return Named("f", i); }},
      [](const Client& c, const base::Context& ctx) { return cameOf(WalkOrgFiles(c, ctx, 100)); });
  add("device sessions", 100,
      {.path = "/api/v1/execution/device-sessions/history",
       .items_key = "sessions",
       .total_key = "total",
       .item = [](int64_t i) { return Named("d", i); }},
      [](const Client& c, const base::Context& ctx) {
        return cameOf(WalkDeviceSessionHistory(c, ctx, 100));
      });
  add("test runs", 100,
      {.path = "/api/v1/tests/get_test_enhanced_history",
       .items_key = "items",
       .total_key = "total_count",
       .item = [](int64_t i) { return Named("r", i); }},
      [](const Client& c, const base::Context& ctx) {
        return cameOf(WalkTestRuns(c, ctx, "t1", 100));
      });
  add("workflow runs", 100,
      {.path = "/api/v1/workflows/status/history/{id}",
       .items_key = "executions",
       .total_key = "total_count",
       .item =
           [](int64_t i) {
             return Json{{"execution_id", "x" + std::to_string(i)}, {"workflow_id", "w"}};
           }},
      [](const Client& c, const base::Context& ctx) {
        auto walked = WalkWorkflowRuns(c, ctx, "w", 100);
        Came came;
        if (!walked.ok()) return Came{.failed = true, .error = walked.error().text()};
        std::set<std::string> ids;
        for (const auto& run : walked->items)
          ids.insert(run.execution_id);
        came.items = walked->items.size();
        came.distinct = ids.size();
        came.gap = walked->gap;
        return came;
      });
  return out;
}

constexpr Paging kPagings[] = {Paging::kHonest,         Paging::kTotalAbove, Paging::kTotalBelow,
                               Paging::kEmptyPageEarly, Paging::kRepeated,   Paging::kLost,
                               Paging::kEndless};

class ListingWalkTest : public ::testing::TestWithParam<Paging> {
 protected:
  testing::CleanEnv env_;
};

TEST_P(ListingWalkTest, EveryListingAtEverySize) {
  const Paging paging = GetParam();
  for (const Listing& listing : Listings()) {
    // Every walk takes the same bounds; an endless listing is walked to them
    // through one listing of each way of paging (offsets, page numbers).
    if (paging == Paging::kEndless && std::string_view(listing.name) != "tests" &&
        std::string_view(listing.name) != "apps") {
      continue;
    }
    const int64_t page = listing.page;
    const std::vector<int64_t> sizes =
        paging == Paging::kEndless
            ? std::vector<int64_t>{0}
            : std::vector<int64_t>{0, 1, page - 1, page, page + 1, 2 * page + 1};
    for (int64_t n : sizes) {
      SCOPED_TRACE(fmt::format("{} × {} × {}", listing.name, n, PagingName(paging)));
      FakeService svc;
      harness::ServePaged(svc, listing.shape, n, paging);
      Client client(svc.url(), "k");
      base::Context ctx;
      const Came came = listing.walk(client, ctx);
      const std::string named = fmt::format("the {} listing", listing.name);
      if (paging == Paging::kEndless) {
        ASSERT_TRUE(came.failed);
        EXPECT_THAT(came.error, HasSubstr(named));
        EXPECT_THAT(came.error, HasSubstr("it was not read whole"));
        EXPECT_LE(svc.Requests().size(), 1000u);
        continue;
      }
      ASSERT_FALSE(came.failed) << came.error;
      EXPECT_EQ(came.items, came.distinct) << "an item is kept once";
      if (listing.shape.total_key.empty()) {
        // Without a total a walk ends at its first short or empty page:
        // what came is all it can know of, and it keeps each item once.
        int64_t want = n;
        if (paging == Paging::kEmptyPageEarly) want = std::min(n, page);
        if (paging == Paging::kLost && n > page) want = n - 1;
        EXPECT_EQ(came.items, static_cast<size_t>(want));
        // A page that holds only items served before is no progress.
        if (paging == Paging::kRepeated && n == page) {
          ASSERT_TRUE(came.gap);
          EXPECT_THAT(*came.gap, HasSubstr(named));
        } else {
          EXPECT_FALSE(came.gap) << *came.gap;
        }
        continue;
      }
      bool whole = true;
      switch (paging) {
        case Paging::kHonest:
          break;
        case Paging::kTotalAbove:
          whole = false;
          break;
        // A total of 0 beside items is read as no total.
        case Paging::kTotalBelow:
          whole = n <= 1;
          break;
        case Paging::kEmptyPageEarly:
          whole = n <= page;
          break;
        // A listing that says whether more follow is not asked again after
        // its last page; one that does not is, after a full page.
        case Paging::kRepeated:
        case Paging::kLost:
          whole = listing.shape.more_key.empty() ? n < page : n <= page;
          break;
        case Paging::kEndless:
          break;
      }
      if (whole) {
        EXPECT_FALSE(came.gap) << *came.gap;
        EXPECT_EQ(came.items, static_cast<size_t>(n));
      } else {
        ASSERT_TRUE(came.gap);
        EXPECT_THAT(*came.gap, HasSubstr(named));
        auto strict = Whole(base::Result<Walked<SimpleTest>>(Walked<SimpleTest>{.gap = came.gap}));
        ASSERT_FALSE(strict.ok());
        EXPECT_EQ(strict.error().text(), *came.gap);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pagings, ListingWalkTest, ::testing::ValuesIn(kPagings),
                         [](const ::testing::TestParamInfo<Paging>& info) {
                           std::string name = PagingName(info.param);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The workflow catalogue keeps its own walk and words; it too refuses a
// listing that repeats a workflow or changes while it is read.
TEST(WorkflowCatalogueWalk, RepeatedOrMovedWorkflowsFail) {
  testing::CleanEnv env;
  PagedShape shape{.path = "/api/v1/workflows/get_with_last_status",
                   .items_key = "data",
                   .total_key = "total_count",
                   .default_page_size = 200,
                   .item = [](int64_t i) { return Named("w", i); }};
  for (auto [paging, words] : std::vector<std::pair<Paging, const char*>>{
           {Paging::kRepeated, "twice"}, {Paging::kLost, "changed while it was read"}}) {
    SCOPED_TRACE(PagingName(paging));
    FakeService svc;
    harness::ServePaged(svc, shape, 401, paging);
    Client client(svc.url(), "k");
    auto all = client.ListAllWorkflows(base::Context(), 200);
    ASSERT_FALSE(all.ok());
    EXPECT_THAT(all.error().text(), HasSubstr(words));
  }
}

// A single answer without a total keeps each item once.
TEST(OnceEach, KeepsTheFirstOfEachID) {
  struct Row {
    std::string id;
    int n;
  };
  auto kept = OnceEach(std::vector<Row>{{"a", 1}, {"b", 2}, {"a", 3}, {"", 4}, {"", 5}},
                       [](const Row& r) -> std::string_view { return r.id; });
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].n, 1);
  EXPECT_EQ(kept[1].n, 2);
  EXPECT_EQ(kept[2].n, 4);
}

}  // namespace
}  // namespace tamso::api
