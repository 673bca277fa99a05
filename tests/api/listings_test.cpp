// The listing walks (page sizes, stop conditions, errors), the version
// summaries of apps, and the operations with rules of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/apps.h"
#include "api/client.h"
#include "api/endpoint.h"
#include "api/errors.h"
#include "api/executions.h"
#include "api/tests.h"
#include "api/workflows.h"
#include "support/fake_service.h"
#include "support/overlap_gate.h"

namespace tamso::api {
namespace {

using namespace std::chrono_literals;
using base::Context;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using testing::CleanEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RecordingClock;
using ::testing::StartsWith;
using Json = nlohmann::json;

// Shared fixture: a fake service, a client pointed at it and the request log that most checks
// read. Tests register their routes first, call the client and then compare what was sent with
// what came back. The log grows over the whole test, so a test with several rounds clears it
// between them.
class ListingsTest : public ::testing::Test {
 protected:
  ListingsTest() : client_(svc_.url(), "k") { client_.SetClock(clock_); }

  // The query value of every logged request on the pattern, in order.
  std::vector<std::string> Queried(std::string_view pattern, std::string_view key) const {
    // The values keep the order of the requests, so a test can check how a walk advanced and not
    // only how many pages it took.
    std::vector<std::string> out;
    for (const RecordedRequest& r : svc_.Requests("GET", pattern))
      out.push_back(r.Query(key));
    return out;
  }

  // Members are built in the order of declaration: client_ comes after svc_ because its
  // constructor needs the service's URL. They are destroyed in reverse, so the client goes before
  // the service and clock it was given.
  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  Context ctx_;
};

// Ids run from prefix + from to prefix + (from + n - 1), so Items("t", 4, 2) gives t4 and t5. An n
// of zero or less gives an empty array. The items carry no version fields, which matters where
// they stand for apps.
Json Items(const std::string& prefix, int64_t from, int64_t n) {
  Json items = Json::array();
  for (int64_t i = 0; i < n; ++i) {
    items.push_back(
        {{"id", prefix + std::to_string(from + i)}, {"name", "n"}, {"platform", "iOS"}});
  }
  return items;
}

// --- Paths ---

TEST(EndpointPathTest, ValuesAreEncodedByWhereTheyStand) {
  // The same %s is encoded in two ways. Before the '?' a space becomes %20 and '/' becomes %2F, so
  // a value can't add a path segment. After it a space becomes '+' and '&' and '=' are escaped, so
  // a value can't add a parameter. The é is written as its two UTF-8 bytes.
  EXPECT_EQ(Get("/a/%s/b?x=%s&n=%d&on=%t&off=%t", "a b/c?d", "a b&c=d/é", -3, true, false).path,
            "/a/a%20b%2Fc%3Fd/b?x=a+b%26c%3Dd%2F%C3%A9&n=-3&on=true&off=false");
  EXPECT_EQ(Delete("/plain").path, "/plain");
  EXPECT_EQ(Delete("/plain").method, "DELETE");
  EXPECT_EQ(Patch("/%s", std::string("")).path, "/");
  // The largest 64-bit value must come out whole, which a conversion through int would not allow.
  EXPECT_EQ(Put("/n/%d", int64_t{9223372036854775807}).path, "/n/9223372036854775807");

  // search is set first but page is written first: the keys come out sorted, so the path doesn't
  // depend on the order of the calls.
  base::url::Values q;
  q.Set("search", "a b");
  q.Set("page", "1");
  Endpoint ep = Post("/apps/").Query(q);
  EXPECT_EQ(ep.method, "POST");
  EXPECT_EQ(ep.path, "/apps/?page=1&search=a+b");
  EXPECT_FALSE(ep.once);
  // Once() marks the endpoint it is called on, while the one built without it above has the flag
  // unset.
  Endpoint once = Get("/x").Once();
  EXPECT_TRUE(once.once);
  EXPECT_EQ(once.client, nullptr);
}

TEST(EndpointPathTest, PlatformsAsTheServiceWritesThem) {
  // The two known names match in upper or lower case. Anything else passes through untouched,
  // including " ios", because the name is not trimmed before the comparison.
  EXPECT_EQ(ServicePlatform("IOS"), "iOS");
  EXPECT_EQ(ServicePlatform("ios"), "iOS");
  EXPECT_EQ(ServicePlatform("aNdRoId"), "Android");
  EXPECT_EQ(ServicePlatform("Web"), "Web");
  EXPECT_EQ(ServicePlatform(" ios"), " ios");
  EXPECT_EQ(ServicePlatform(""), "");
}

// --- Tests ---

TEST_F(ListingsTest, TestWalkPageSizesAndStops) {
  // count is what the service claims and total is what it really holds. Keeping them apart lets a
  // row leave the claim out, written as 0, while the pages still run dry at the right place.
  struct Case {
    const char* name;
    int page_size;
    int64_t total;      // tests the service holds
    int64_t count;      // the page's count (0: not given)
    size_t requests;    // expected
    const char* limit;  // requested per page
  };
  // With 4 tests in pages of 2, the offsets 0 and 2 bring full pages and offset 4 an empty one, so
  // 3 requests are made with or without a count. With 3 tests the second page holds one and ends
  // the walk after 2. A size of zero or below becomes 200, and 1000 is held to 500.
  for (const Case& c : std::vector<Case>{
           {"count reached on a short page", 2, 3, 3, 2, "2"},
           // A full page that reaches the count is checked by one more request.
           {"count reached on a full page", 2, 4, 4, 3, "2"},
           {"no count: short page ends", 2, 5, 0, 3, "2"},
           {"no count: full last page takes one more request", 2, 4, 0, 3, "2"},
           {"default size", 0, 3, 3, 1, "200"},
           {"negative size", -4, 3, 0, 1, "200"},
           {"size above the bound", 1000, 1, 1, 1, "500"},
       }) {
    SCOPED_TRACE(c.name);
    // Requests of the row before would otherwise be counted with this one's.
    svc_.ClearLog();
    // The handler refers to the row of this turn, so it is registered anew in each turn and not
    // once before the loop.
    svc_.On("GET", "/api/v1/tests/get_simple_tests", [&](const RecordedRequest& r) {
      int64_t offset = std::stoll(r.Query("offset")), limit = std::stoll(r.Query("limit"));
      // For 3 tests in pages of 2, offset 2 gives min(2, 1) = 1 item. The outer max keeps an
      // offset past the end from giving a negative number.
      int64_t n = std::max<int64_t>(0, std::min(limit, c.total - offset));
      return Reply::Json({{"tests", Items("t", offset, n)}, {"count", c.count}});
    });
    auto all = client_.ListAllOrgTests(ctx_, c.page_size);
    ASSERT_TRUE(all.ok()) << all.error().text();
    EXPECT_EQ(all->size(), static_cast<size_t>(c.total));
    if (!all->empty()) EXPECT_EQ(all->back().id, "t" + std::to_string(c.total - 1));
    auto limits = Queried("/api/v1/tests/get_simple_tests", "limit");
    EXPECT_EQ(limits.size(), c.requests) << svc_.Describe();
    EXPECT_EQ(limits.front(), c.limit);
    auto offsets = Queried("/api/v1/tests/get_simple_tests", "offset");
    // Offsets must grow by the limit that was sent, here 0, 2, 4. The size asked for can't serve
    // as the step, since it may be zero or negative.
    for (size_t i = 0; i < offsets.size(); ++i)
      EXPECT_EQ(offsets[i], std::to_string(i * std::stoi(c.limit)));
  }
}

TEST_F(ListingsTest, TestWalkErrorReturnsNoTests) {
  // The full first page of 2 makes the walk ask again, and that request fails. The two tests
  // already read must not come back as if they were the whole list.
  svc_.On("GET", "/api/v1/tests/get_simple_tests", [](const RecordedRequest& r) {
    if (r.Query("offset") != "0") return Reply::Error(404, "gone");
    return Reply::Json({{"tests", Items("t", 0, 2)}, {"count", 0}});
  });
  auto all = client_.ListAllOrgTests(ctx_, 2);
  ASSERT_FALSE(all.ok());
  ASSERT_NE(AsAPIError(all.error()), nullptr);
  EXPECT_EQ(AsAPIError(all.error())->StatusCode, 404);
}

// --- Apps and their version summaries ---

TEST_F(ListingsTest, AppWalkFollowsHasNextAndDropsEverythingOnError) {
  // Each page holds one app although 100 were asked for. The walk must therefore go by has_next
  // and not stop at a short page: pages 1 and 2 say true, page 3 says false.
  svc_.On("GET", "/api/v1/apps/", [](const RecordedRequest& r) {
    int page = std::stoi(r.Query("page"));
    Json items = Json::array();
    // Version and count are both filled in, so these apps need no summary lookup, and no builds
    // route exists yet at this point.
    items.push_back({{"id", "a" + std::to_string(page)},
                     {"name", "n"},
                     {"latest_version", "1"},
                     {"versions_count", 1}});
    return Reply::Json({{"items", items}, {"has_next", page < 3}});
  });
  auto all = client_.ListAllApps(ctx_, "", 0);
  ASSERT_TRUE(all.ok()) << all.error().text();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[2].id, "a3");
  EXPECT_THAT(Queried("/api/v1/apps/", "page"), ElementsAre("1", "2", "3"));
  EXPECT_THAT(Queried("/api/v1/apps/", "page_size"), ElementsAre("100", "100", "100"));
  // An empty platform leaves the parameter out altogether instead of sending it empty.
  for (const RecordedRequest& r : svc_.Requests())
    EXPECT_FALSE(r.HasQuery("platform"));

  // 101 is held to the bound of 100, while a smaller size is sent as given.
  for (auto [given, sent] : std::vector<std::pair<int, const char*>>{{101, "100"}, {5, "5"}}) {
    svc_.ClearLog();
    ASSERT_TRUE(client_.ListAllApps(ctx_, "", given).ok());
    EXPECT_EQ(Queried("/api/v1/apps/", "page_size").front(), sent);
  }

  // The first page succeeds and promises more, and the second fails. The result must be that
  // failure, without the two apps already read.
  svc_.Script("GET", "/api/v1/apps/",
              {Reply::Json({{"items", Items("a", 0, 2)}, {"has_next", true}}),
               Reply::Error(400, "bad page")});
  // Apps made by Items have no versions, so looking up their summaries needs an answer here. That
  // leaves the scripted 400 as the failure under test.
  svc_.On("GET", "/api/v1/apps/{id}/builds", Reply::Json({{"items", Json::array()}, {"total", 0}}));
  auto failed = client_.ListAllApps(ctx_, "ios", 10);
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().text(), HasSubstr("bad page"));
}

TEST_F(ListingsTest, SummariesAreFilledOnlyWhereMissing) {
  // One app for each case: complete, without a usable id (empty or blank), without a count, with a
  // blank version, and one whose lookup fails. Only the last three may be looked up.
  svc_.On("GET", "/api/v1/apps/",
          Reply::Json({{"items", Json::parse(R"([
      {"id":"full","name":"a","latest_version":"2.0","versions_count":4},
      {"id":"","name":"b","versions_count":0},
      {"id":"  ","name":"c","versions_count":0},
      {"id":"nocount","name":"d","latest_version":"0.9","versions_count":0},
      {"id":"nolatest","name":"e","latest_version":"  ","versions_count":7},
      {"id":"broken","name":"f","versions_count":0}])")},
                       {"has_next", false}}));
  svc_.On("GET", "/api/v1/apps/{id}/builds", [](const RecordedRequest& r) {
    if (r.Param("id") == "broken") return Reply::Error(404, "no builds");
    // The total of 12 differs from every count in the listing, so a 12 below can only have come
    // from a lookup.
    return Reply::Json(
        {{"items", {{{"id", "b1"}, {"version", " 3.1 "}, {"uploaded_at", "u"}}}}, {"total", 12}});
  });

  auto page = client_.ListApps(ctx_, "", 1, 10);
  ASSERT_TRUE(page.ok()) << page.error().text();
  const auto& items = page->items;
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].versions_count, 4);
  EXPECT_EQ(items[1].versions_count, 0);
  EXPECT_EQ(items[2].versions_count, 0);
  EXPECT_EQ(items[3].versions_count, 12);
  EXPECT_EQ(items[3].latest_version, "0.9");  // kept: only an empty one is replaced
  // The count is replaced although the listing gave 7, because the blank version caused a lookup
  // and its total is taken.
  EXPECT_EQ(items[4].versions_count, 12);
  // Blank is enough to cause the lookup, but the field is not empty, so the version found does not
  // replace it.
  EXPECT_EQ(items[4].latest_version, "  ");
  EXPECT_EQ(items[5].versions_count, 0);  // the failed lookup leaves it alone
  EXPECT_EQ(items[5].latest_version, "");

  std::vector<std::string> looked;
  for (const RecordedRequest& r : svc_.Requests("GET", "/api/v1/apps/{id}/builds")) {
    looked.push_back(r.Param("id"));
    // One build per page is enough: the newest version is in the item and the number of builds is
    // in the total.
    EXPECT_EQ(r.raw_query, "page=1&page_size=1");
  }
  // Lookups run side by side and reach the service in no fixed order, so the ids are sorted before
  // they are compared.
  std::sort(looked.begin(), looked.end());
  EXPECT_THAT(looked, ElementsAre("broken", "nocount", "nolatest"));

  svc_.ClearLog();
  // A search reads the same listing but makes no lookups: the app at index 3, which ListApps
  // filled with 12, keeps its 0.
  auto search = client_.SearchApps(ctx_, "shop", "", 10);
  ASSERT_TRUE(search.ok());
  EXPECT_EQ(search->items[3].versions_count, 0);
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/{id}/builds"), 0u);
}

TEST_F(ListingsTest, AtMostEightSummaryLookupsAtOnce) {
  // None of the 20 apps has a version or count, so each needs a lookup, well over the eight
  // allowed at once.
  Json items = Json::array();
  for (int i = 0; i < 20; ++i)
    items.push_back({{"id", "a" + std::to_string(i)}, {"name", "n"}});
  svc_.On("GET", "/api/v1/apps/", Reply::Json({{"items", items}, {"has_next", false}}));
  harness::OverlapGate gate;
  gate.HoldAtLimit(8);
  svc_.On("GET", "/api/v1/apps/{id}/builds", [&](const RecordedRequest&) {
    // The guard object counts this request as inside until the handler returns, so the gate can
    // record how many overlapped.
    harness::OverlapGate::Inside inside(gate);
    return Reply::Json({{"items", {{{"version", "1.0"}}}}, {"total", 1}});
  });
  auto page = client_.ListApps(ctx_, "android", 1, 20);
  ASSERT_TRUE(page.ok()) << page.error().text();
  ASSERT_EQ(page->items.size(), 20u);
  for (const App& app : page->items) {
    EXPECT_EQ(app.versions_count, 1) << app.id;
    EXPECT_EQ(app.latest_version, "1.0") << app.id;
  }
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/{id}/builds"), 20u);
  // The upper bound is the rule itself. The lower one shows that the lookups really overlap, since
  // a client that made them one by one would also stay below 8.
  EXPECT_LE(gate.MostInside(), 8);
  EXPECT_GE(gate.MostInside(), 2);
}

TEST_F(ListingsTest, AnEndedContextLeavesTheRemainingAppsAlone) {
  Json items = Json::array();
  for (int i = 0; i < 30; ++i)
    items.push_back({{"id", "a" + std::to_string(i)}, {"name", "n"}});
  auto [ctx, cancel] = base::WithCancel(ctx_);
  std::vector<App> apps;
  for (const Json& j : items)
    apps.push_back(App{.id = j["id"], .name = "n"});
  // The first lookup to arrive ends the context, and the delay holds the answers back so that it
  // has ended before they can arrive. cancel comes from a structured binding, so the handler takes
  // its own copy through an init-capture.
  svc_.On("GET", "/api/v1/apps/{id}/builds", [&, cancel = cancel](const RecordedRequest&) {
    cancel();
    return Reply::Json({{"items", Json::array()}, {"total", 5}}).WithDelay(50ms);
  });
  std::vector<App> out = client_.hydrateAppVersionSummaries(ctx, apps);
  ASSERT_EQ(out.size(), 30u);
  size_t untouched = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Every app comes back in its old place, whether or not its lookup was made.
    EXPECT_EQ(out[i].id, apps[i].id);
    if (out[i].versions_count == 0) ++untouched;
  }
  // At most 8 lookups can have started before the context ended, so at least 30 - 8 = 22 apps must
  // still have a count of 0.
  EXPECT_GE(untouched, 22u);
  EXPECT_LE(svc_.Count("GET", "/api/v1/apps/{id}/builds"), 8u);
  EXPECT_TRUE(client_.hydrateAppVersionSummaries(ctx_, {}).empty());
}

TEST_F(ListingsTest, GetAppFillsItsSummaryAndKeepsTheAppWhenThatFails) {
  svc_.On("GET", "/api/v1/apps/{id}", [](const RecordedRequest& r) {
    return Reply::Json({{"id", r.Param("id")}, {"name", "Shop"}, {"versions_count", 0}});
  });
  svc_.On("GET", "/api/v1/apps/{id}/builds", [](const RecordedRequest& r) {
    // The app itself is found and only its summary fails, so GetApp must still succeed, with the
    // count it was given.
    if (r.Param("id") == "bad") return Reply::Error(500, "down");
    return Reply::Json({{"items", {{{"version", "4.2"}}}}, {"total", 3}});
  });
  auto app = client_.GetApp(ctx_, "good");
  ASSERT_TRUE(app.ok()) << app.error().text();
  EXPECT_EQ(app->versions_count, 3);
  EXPECT_EQ(app->latest_version, "4.2");
  // Counted before the second call, so it shows that one GetApp makes exactly one lookup.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/{id}/builds"), 1u);

  auto kept = client_.GetApp(ctx_, "bad");
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(kept->id, "bad");
  EXPECT_EQ(kept->versions_count, 0);
}

// --- Workflows ---

struct WorkflowPage {
  int64_t n = 0;  // workflows on the page
  // An unset optional leaves its key out of the answer. The walk treats a missing has_more or
  // total_count differently from false or 0, so the two must not be mixed up in a row.
  std::optional<bool> has_more;
  std::optional<int64_t> total_count;
  std::optional<int64_t> offset;  // answered offset; the requested one when unset
};

// Fixture for walks over scripted pages. Serve installs the pages, and served_ counts the requests
// to choose the next one, whatever offset was asked for.
class WorkflowWalkTest : public ListingsTest {
 protected:
  // Answers the pages in order, then empty pages.
  void Serve(std::vector<WorkflowPage> pages) {
    svc_.On("GET", "/api/v1/workflows/get_with_last_status",
            [this, pages = std::move(pages)](const RecordedRequest& r) {
              // The counter isn't reset by Serve, so a test that serves a second list must set it
              // back to 0 first, or the list would begin in the middle.
              size_t k = served_++;
              // Past the last scripted page the answer is empty and carries no has_more or
              // total_count, which lets a walk without metadata end.
              WorkflowPage p = k < pages.size() ? pages[k] : WorkflowPage{};
              int64_t offset = std::stoll(r.Query("offset"));
              Json data = Json::array();
              // Ids follow the requested offset and not the answered one. A walk that steps
              // correctly collects w0, w1, w2 and so on, and a wrong step shows as a gap or a
              // repeat.
              for (int64_t i = 0; i < p.n; ++i)
                data.push_back({{"id", "w" + std::to_string(offset + i)}, {"name", "n"}});
              Json body = {{"data", data}, {"count", p.n}};
              if (p.has_more) body["has_more"] = *p.has_more;
              if (p.total_count) body["total_count"] = *p.total_count;
              // Echoes the requested offset unless the row sets another, which plays a service
              // that answers with the wrong page.
              body["offset"] = p.offset.value_or(offset);
              return Reply::Json(body);
            });
  }
  std::atomic<size_t> served_{0};
};

TEST_F(WorkflowWalkTest, WalksThatEndWell) {
  struct Case {
    const char* name;
    std::vector<WorkflowPage> pages;
    int page_size;
    int max;  // 0: unbounded
    size_t want;
    std::vector<std::string> limits;
  };
  // Without metadata only a short or empty page ends a walk. With a total of 3 the walk stops once
  // 3 are in, and has_more false stops it even after a full page. The limits column also gives the
  // number of requests. A size of 0 or above 200 becomes 200, and a maximum of 50 lowers it to 50.
  // Reaching the maximum exactly is no failure, as in 2 + 2 of 4.
  for (const Case& c : std::vector<Case>{
           {"no metadata: full pages continue, a short one ends",
            {{2}, {2}, {1}},
            2,
            0,
            5,
            {"2", "2", "2"}},
           {"no metadata: a full last page is followed by an empty one",
            {{2}, {2}},
            2,
            0,
            4,
            {"2", "2", "2"}},
           {"total_count decides without has_more", {{2, {}, 3}, {1, {}, 3}}, 2, 0, 3, {"2", "2"}},
           {"has_more decides", {{2, true}, {2, false}}, 2, 0, 4, {"2", "2"}},
           {"an empty first page", {{0, false, 0}}, 0, 0, 0, {"200"}},
           {"page size above the bound", {{1}}, 500, 0, 1, {"200"}},
           {"bounded: the maximum is the page size", {{3, false, 3}}, 200, 50, 3, {"50"}},
           {"bounded: exactly the maximum", {{2, true, 4}, {2, false, 4}}, 2, 4, 4, {"2", "2"}},
       }) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    served_ = 0;
    Serve(c.pages);
    // A max of 0 has to choose the other method, because ListWorkflowsBounded refuses 0 as a
    // bound.
    auto all = c.max ? client_.ListWorkflowsBounded(ctx_, c.page_size, c.max)
                     : client_.ListAllWorkflows(ctx_, c.page_size);
    ASSERT_TRUE(all.ok()) << all.error().text();
    EXPECT_EQ(all->size(), c.want);
    // Comparing each id with its index catches a page that was skipped, repeated or put in the
    // wrong place, which the size alone could miss.
    for (size_t i = 0; i < all->size(); ++i)
      EXPECT_EQ((*all)[i].id, "w" + std::to_string(i));
    EXPECT_EQ(Queried("/api/v1/workflows/get_with_last_status", "limit"), c.limits);
    for (const RecordedRequest& r : svc_.Requests())
      EXPECT_EQ(r.Query("history_limit"), "1");
  }
}

TEST_F(WorkflowWalkTest, WalksThatFail) {
  struct Case {
    const char* name;
    std::vector<WorkflowPage> pages;
    int page_size;
    int max;
    std::string error;
    size_t requests;
  };
  // Each row breaks one rule, and the requests column shows that the walk stops at the page where
  // that becomes visible. A total of 51 against 50 fails on page one, while 2 + 2 against a
  // maximum of 3 needs the second page. An answered offset of 0 where 2 was asked fails, as do 2
  // workflows against a total of 1, and a has_more that contradicts the total in either direction.
  for (const Case& c : std::vector<Case>{
           {"total above the maximum",
            {{50, true, 51}},
            200,
            50,
            "workflow catalog contains 51 workflows, exceeding the limit of 50",
            1},
           {"the maximum reached with more to come",
            {{50, true}},
            200,
            50,
            "workflow catalog exceeds the limit of 50 workflows",
            1},
           {"a page past the maximum",
            {{2, true}, {2, true}},
            2,
            3,
            "workflow catalog exceeds the limit of 3 workflows",
            2},
           {"negative total",
            {{1, {}, -1}},
            2,
            0,
            "workflow catalog returned an invalid negative total_count",
            1},
           {"unexpected offset",
            {{2, true}, {2, true, {}, 0}},
            2,
            0,
            "workflow catalog returned an unexpected offset",
            2},
           {"empty page while has_more",
            {{2, true}, {0, true}},
            2,
            0,
            "workflow catalog pagination ended before all workflows were returned",
            2},
           {"empty page below total",
            {{2, {}, 5}, {0, {}, 5}},
            2,
            0,
            "workflow catalog pagination ended before all workflows were returned",
            2},
           {"more than total",
            {{2, {}, 1}},
            2,
            0,
            "workflow catalog returned more workflows than total_count",
            1},
           {"has_more with total reached",
            {{2, true, 2}},
            2,
            0,
            "workflow catalog pagination metadata is inconsistent",
            1},
           {"no more below total",
            {{2, false, 3}},
            2,
            0,
            "workflow catalog pagination ended before total_count was reached",
            1},
       }) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    served_ = 0;
    Serve(c.pages);
    auto all = c.max ? client_.ListWorkflowsBounded(ctx_, c.page_size, c.max)
                     : client_.ListAllWorkflows(ctx_, c.page_size);
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(all.error().text(), c.error);
    EXPECT_EQ(svc_.Requests().size(), c.requests) << svc_.Describe();
    const auto* limit = base::As<WorkflowCatalogLimitError>(all.error());
    // Only a catalogue that is too large gives the typed limit error. Broken metadata gives a
    // plain one, so callers can tell the two apart without reading the text.
    EXPECT_EQ(limit != nullptr, c.max != 0 && c.error.find("limit") != std::string::npos);
    if (limit) EXPECT_EQ(limit->MaxWorkflows, c.max);
  }
}

TEST_F(WorkflowWalkTest, LimitErrorsCarryTheirNumbers) {
  // The page has exactly the 50 allowed, so it is the claimed total of 51 that fails the walk, and
  // that number must be carried in the error.
  Serve({{50, true, 51}});
  auto over = client_.ListWorkflowsBounded(ctx_, 200, 50);
  ASSERT_FALSE(over.ok());
  const auto* e = base::As<WorkflowCatalogLimitError>(over.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->MaxWorkflows, 50);
  EXPECT_EQ(e->TotalCount, 51);

  // A bound that isn't positive is refused before anything is sent, which the empty log confirms.
  for (int max : {0, -1}) {
    svc_.ClearLog();
    auto bad = client_.ListWorkflowsBounded(ctx_, 10, max);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "maximum workflow count must be positive");
    EXPECT_TRUE(svc_.Requests().empty());
  }
}

TEST_F(WorkflowWalkTest, AWalkStopsAfterAThousandPages) {
  // One page more than the walk may read, each with one workflow and has_more set. The service
  // could still answer, so the 1000 requests counted below come from the walk's own bound.
  std::vector<WorkflowPage> pages(1001, WorkflowPage{1, true});
  Serve(pages);
  auto all = client_.ListAllWorkflows(ctx_, 1);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().text(), "workflow catalog pagination exceeded 1000 pages");
  EXPECT_EQ(svc_.Requests().size(), 1000u);
}

TEST_F(WorkflowWalkTest, APageErrorEndsTheWalk) {
  // The first page is good and announces more, so the 403 arrives in the middle of the walk. It
  // must come back with its status and without the two workflows read before.
  svc_.Script("GET", "/api/v1/workflows/get_with_last_status",
              {Reply::Json({{"data", Items("w", 0, 2)}, {"has_more", true}}),
               Reply::Error(403, "forbidden")});
  auto all = client_.ListAllWorkflows(ctx_, 2);
  ASSERT_FALSE(all.ok());
  ASSERT_NE(AsAPIError(all.error()), nullptr);
  EXPECT_EQ(AsAPIError(all.error())->StatusCode, 403);
}

// --- Build versions ---

TEST_F(ListingsTest, BuildVersionPagesNormaliseAndNullItemsAreEmpty) {
  // A null in place of the list must be read as an empty list and not as a decoding error.
  svc_.On("GET", "/api/v1/apps/{id}/builds", Reply::Json({{"items", nullptr}, {"total", 0}}));
  // Page numbers below 1 become 1. Sizes of zero or less become 20, and 250 is held to 100.
  for (auto [page, size, query] :
       std::vector<std::tuple<int, int, const char*>>{{0, 0, "page=1&page_size=20"},
                                                      {-2, 250, "page=1&page_size=100"},
                                                      {3, 100, "page=3&page_size=100"},
                                                      {1, -1, "page=1&page_size=20"}}) {
    svc_.ClearLog();
    auto got = client_.ListBuildVersionsPage(ctx_, "a1", page, size);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(got->items.empty());
    EXPECT_EQ(svc_.Requests().at(0).raw_query, query);
  }
  auto none = client_.ListBuildVersions(ctx_, "a1");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // Having no build is not a failure: the result is ok and the optional inside it is empty, so a
  // caller has to check both.
  auto latest = client_.GetLatestBuildVersion(ctx_, "a1");
  ASSERT_TRUE(latest.ok());
  EXPECT_FALSE(latest->has_value());
}

// --- Operations with rules of their own ---

TEST_F(ListingsTest, CreateTestNeedsAnAppAndWritesThePlatform) {
  // White space alone counts as no app. The refusal comes from the client itself, since the log
  // stays empty after all three tries.
  for (const char* app : {"", "   ", "\t\n"}) {
    auto r = client_.CreateTest(ctx_, CreateTestRequest{.name = "x", .app_id = app});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "a test must be associated with an app: provide an app_id before creating a test");
  }
  EXPECT_TRUE(svc_.Requests().empty());

  svc_.On("POST", "/api/v1/tests/create", Reply::Json({{"id", "t1"}, {"version", 1}}));
  // An empty platform is still sent, as an empty string, and a name that isn't known goes out as
  // it was given.
  for (auto [given, sent] : std::vector<std::pair<const char*, const char*>>{
           {"IOS", "iOS"}, {"android", "Android"}, {"Web", "Web"}, {"", ""}}) {
    svc_.ClearLog();
    CreateTestRequest req{.name = "x", .platform = given, .app_id = "a1", .org_id = "o1"};
    ASSERT_TRUE(client_.CreateTest(ctx_, req).ok());
    // The service's spelling is used only in the body sent, and the caller's request keeps what
    // was put in it.
    EXPECT_EQ(req.platform, given);
    Json body = svc_.Requests().at(0).Json();
    EXPECT_EQ(body["platform"], sent);
    EXPECT_EQ(body["org_id"], "o1");
  }
}

TEST_F(ListingsTest, CreateAppWritesThePlatform) {
  svc_.On("POST", "/api/v1/apps/", Reply::Json({{"id", "a1"}}));
  for (auto [given, sent] : std::vector<std::pair<const char*, const char*>>{
           {"IOS", "iOS"}, {"ANDROID", "Android"}, {"web", "web"}}) {
    svc_.ClearLog();
    CreateAppRequest req{.name = "Shop", .platform = given, .description = "d"};
    ASSERT_TRUE(client_.CreateApp(ctx_, req).ok());
    EXPECT_EQ(req.platform, given);
    // Compares the raw text of the body, so the order of the keys and the absence of further ones
    // are checked along with the values.
    EXPECT_EQ(svc_.Requests().at(0).body,
              std::string(R"({"name":"Shop","platform":")") + sent + R"(","description":"d"})");
  }
}

TEST_F(ListingsTest, ABuildVersionWithoutArtifactFails) {
  // The answer describes the build but has no download address. That must become an error instead
  // of an empty string passed on as a URL. The space in the id shows that it is encoded in the
  // path and left readable in the message.
  svc_.On("GET", "/api/v1/apps/builds/{id}", Reply::Json({{"id", "b 1"}, {"version", "1.0"}}));
  auto r = client_.GetBuildVersionDownloadURL(ctx_, "b 1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "build version b 1 has no downloadable artifact");
  EXPECT_EQ(svc_.Requests().at(0).target, "/api/v1/apps/builds/b%201?include_download_url=true");
}

TEST_F(ListingsTest, ExecuteAnswersKeepTheirOwnTaskID) {
  // id and task_id differ on purpose: were one filled from the other, the checks below would see
  // it.
  svc_.On("POST", "/api/v1/execution/api/execute_test_id_async",
          Reply::Json({{"id", "i1"}, {"task_id", "k1"}}));
  auto r = client_.ExecuteTest(ctx_, ExecuteTestRequest{.test_id = "t1"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->task_id, "k1");
  EXPECT_EQ(r->id, "i1");
}

TEST_F(ListingsTest, SingleTriesFailAtOnceAndRetriesRecover) {
  // The route fails every time, so the count of 1 shows that a status query is not repeated, even
  // for a 503.
  svc_.On("GET", "/api/v1/workflows/status/{id}", Reply::Error(503, "busy"));
  auto status = client_.GetWorkflowStatus(ctx_, "k1");
  ASSERT_FALSE(status.ok());
  ASSERT_NE(AsAPIError(status.error()), nullptr);
  EXPECT_EQ(AsAPIError(status.error())->StatusCode, 503);
  EXPECT_EQ(svc_.Count("GET", "/api/v1/workflows/status/{id}"), 1u);

  // Three scripted 503 answers come before the good one. Cancelling has to outlast them, which
  // makes 3 + 1 = 4 requests.
  svc_.On("POST", "/api/v1/execution/tests/status/cancel/{id}",
          Reply::Json({{"message", "ok"}, {"success", true}, {"task_id", "k1"}}))
      .Script({Reply::Status(503), Reply::Status(503), Reply::Status(503)});
  auto cancel = client_.CancelTest(ctx_, "k1");
  ASSERT_TRUE(cancel.ok()) << cancel.error().text();
  EXPECT_TRUE(cancel->success);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/tests/status/cancel/{id}"), 4u);
}

TEST_F(ListingsTest, FailuresPassWithoutContext) {
  // Status 200 with an empty body is a failure, not an empty test. The truncated JSON further down
  // ends in the same kind of error.
  svc_.On("GET", "/api/v1/tests/get_test_by_id/{id}", Reply::Text("", 200, "application/json"));
  auto empty = client_.GetTest(ctx_, "t1");
  ASSERT_FALSE(empty.ok());
  EXPECT_THAT(empty.error().text(), StartsWith("failed to parse response: "));

  svc_.On("GET", "/api/v1/tests/{id}/versions", Reply::Text("{\"total\":", 200));
  auto cut = client_.GetTestVersions(ctx_, "t1");
  ASSERT_FALSE(cut.ok());
  EXPECT_THAT(cut.error().text(), StartsWith("failed to parse response: "));

  svc_.On("DELETE", "/api/v1/tests/tags/{id}", Reply::Error(404, "tag not found"));
  Status del = client_.DeleteTag(ctx_, "g1");
  ASSERT_FALSE(del.ok());
  const APIError* api = AsAPIError(del.error());
  ASSERT_NE(api, nullptr);
  // The text must equal the API error's own, which shows that DeleteTag adds no words before or
  // after it.
  EXPECT_EQ(del.error().text(), api->Error());

  // A wrong kind of value names the field.
  svc_.On("GET", "/api/v1/tests/tags", Reply::Json({{"tags", "none"}}));
  // The JSON is valid and only the type is wrong, so the message has to name the record, the field
  // and the kind expected.
  auto tags = client_.ListTags(ctx_);
  ASSERT_FALSE(tags.ok());
  EXPECT_THAT(tags.error().text(),
              HasSubstr("decode CLITagListResponse: field \"tags\": expected a list"));
}

}  // namespace
}  // namespace tamso::api
