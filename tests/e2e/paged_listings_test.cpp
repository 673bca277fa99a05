// Commands over the organisation's whole lists, through the binary against a
// stand-in whose listings page well or badly: a prune deletes only what the
// service says is gone, `test pull --all` pulls every page, and a listing
// that disagrees with itself or never ends is an error that names it.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/paged_listing.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kPagedConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

std::string pagedTestID(int64_t i) {
  char id[40];
  std::snprintf(id, sizeof id, "e3000000-0000-4000-8000-%012lld", static_cast<long long>(i));
  return id;
}

std::string pagedAlias(int64_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "t%05lld", static_cast<long long>(i));
  return name;
}

json pagedListedTest(int64_t i) {
  return {{"id", pagedTestID(i)}, {"name", pagedAlias(i)}, {"platform", "iOS"}};
}

// The organisation's tests, as listed and as each answers by its id.
PagedShape pagedTestsShape() {
  return {.path = "/api/v1/tests/get_simple_tests",
          .items_key = "tests",
          .total_key = "count",
          .default_page_size = 100,
          .item = pagedListedTest};
}

std::string pagedLinkedFile(int64_t i) {
  return "_meta:\n    remote_id: " + pagedTestID(i) +
         "\n    remote_version: 1\n    local_version: 1\ntest:\n    metadata:\n        name: " +
         pagedAlias(i) + "\n";
}

class PagedListingsE2E : public TamsoTest {
 protected:
  PagedListingsE2E() : lib_(svc_), wt_(kPagedConfig) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(120000)};
  }

  // n tests the service holds and lists, each answering by its id.
  void holdTests(int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      lib_.AddTest(
          {{"id", pagedTestID(i)}, {"name", pagedAlias(i)}, {"platform", "iOS"}, {"version", 1}});
    }
  }

  bool hasFile(int64_t i) const {
    return std::filesystem::exists(std::filesystem::path(wt_.root()) / ".tamso" / "tests" /
                                   (pagedAlias(i) + ".yaml"));
  }

  size_t testFiles() const {
    size_t n = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(wt_.root()) / ".tamso/tests"))
      n += e.path().extension() == ".yaml";
    return n;
  }

  FakeTestLibrary lib_;
  TempWorktree wt_;
};

// 401 linked tests, each answering by its id, and a 402nd linked test that
// answers by its id but is in no listing. Only a listing that reached its
// total without disagreeing with itself lets the prune take the 402nd for
// gone; every other keeps every file and names what it could not confirm.
TEST_F(PagedListingsE2E, APruneDeletesOnlyWhatAWholeListingLeftOut) {
  struct Case {
    Paging paging;
    bool whole;
  };
  for (const Case& c : {Case{Paging::kHonest, true}, Case{Paging::kLost, false},
                        Case{Paging::kEmptyPageEarly, false}, Case{Paging::kRepeated, false},
                        Case{Paging::kTotalAbove, false}}) {
    SCOPED_TRACE(PagingName(c.paging));
    std::filesystem::remove_all(std::filesystem::path(wt_.root()) / ".tamso" / "tests");
    FakeService svc;
    FakeTestLibrary lib(svc);
    for (int64_t i = 0; i <= 401; ++i) {
      lib.AddTest(
          {{"id", pagedTestID(i)}, {"name", pagedAlias(i)}, {"platform", "iOS"}, {"version", 1}});
      wt_.WriteTestFile(pagedAlias(i), pagedLinkedFile(i));
    }
    ServePaged(svc, pagedTestsShape(), 401, c.paging);
    RunResult r = run({"test", "sync", "--prune", "--non-interactive"}, {.service = &svc});
    if (c.whole) {
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_FALSE(hasFile(401)) << "a test a whole listing left out is pruned";
      EXPECT_EQ(testFiles(), 401u);
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(testFiles(), 402u) << "no file is deleted on an incomplete listing";
    EXPECT_TRUE(hasFile(200));
    EXPECT_TRUE(hasFile(401));
    EXPECT_THAT(r.err, HasSubstr("Not confirmed as gone (kept)"));
    EXPECT_THAT(r.err, HasSubstr("not confirmed as gone: the tests listing"));
    EXPECT_THAT(r.err, Not(HasSubstr("Pruned")));
  }
}

// The same with JSON: every test the incomplete listing left out is an
// item that says so, and nothing is pruned.
TEST_F(PagedListingsE2E, APruneOnAListingThatChangedNamesTheTestsItKept) {
  holdTests(401);
  for (int64_t i = 0; i < 401; ++i)
    wt_.WriteTestFile(pagedAlias(i), pagedLinkedFile(i));
  ServePaged(svc_, pagedTestsShape(), 401, Paging::kLost);
  RunResult r = run({"test", "sync", "--prune", "--non-interactive", "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  std::vector<std::string> kept, pruned;
  bool warned = false;
  for (const json& item : doc["tests"]) {
    if (item["status"] == "unconfirmed") kept.push_back(item["name"]);
    if (std::string(item.value("action", "")).rfind("prune", 0) == 0)
      pruned.push_back(item["name"]);
    if (item["name"] == "tests" && item["status"] == "warning") {
      warned = true;
      EXPECT_THAT(item.value("error", ""), HasSubstr("changed while it was read"));
    }
  }
  EXPECT_TRUE(warned) << r.out;
  EXPECT_THAT(kept, ::testing::ElementsAre(pagedAlias(200)));
  EXPECT_TRUE(pruned.empty());
  EXPECT_TRUE(hasFile(200));
}

// `test pull --all` discovers every page of the organisation's tests.
TEST_F(PagedListingsE2E, PullAllDiscoversEveryPage) {
  for (int64_t n : {0, 1, 199, 200, 201, 401}) {
    SCOPED_TRACE(n);
    std::filesystem::remove_all(std::filesystem::path(wt_.root()) / ".tamso" / "tests");
    std::filesystem::create_directories(std::filesystem::path(wt_.root()) / ".tamso" / "tests");
    FakeService svc;
    FakeTestLibrary lib(svc);
    for (int64_t i = 0; i < n; ++i) {
      lib.AddTest({{"id", pagedTestID(i)},
                   {"name", pagedAlias(i)},
                   {"platform", "iOS"},
                   {"version", 1},
                   {"tasks", json::array()}});
    }
    RunResult r = run({"test", "pull", "--all"}, {.service = &svc});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(testFiles(), static_cast<size_t>(n));
    // The names of scripts and modules are fetched once for the command.
    if (n > 0) {
      EXPECT_EQ(svc.Requests("GET", "/api/v1/tests/scripts").size(), 1u);
      EXPECT_EQ(svc.Requests("GET", "/api/v1/modules/list").size(), 1u);
    }
    if (n > 0) {
      EXPECT_THAT(r.err, HasSubstr(fmt::format("Discovered {} new test(s) from organization", n)));
    }
    RunResult again = run({"test", "pull", "--all"}, {.service = &svc});
    ASSERT_EQ(again.exit_code, 0) << again.Describe();
    EXPECT_THAT(again.err, Not(HasSubstr("Discovered")));
  }
}

// A discovery that could not see every test pulls what it found and fails,
// naming the listing: --all was asked for.
TEST_F(PagedListingsE2E, PullAllOnAnIncompleteListingPullsWhatItFoundAndFails) {
  std::filesystem::create_directories(std::filesystem::path(wt_.root()) / ".tamso" / "tests");
  for (int64_t i = 0; i < 401; ++i) {
    lib_.AddTest({{"id", pagedTestID(i)},
                  {"name", pagedAlias(i)},
                  {"platform", "iOS"},
                  {"version", 1},
                  {"tasks", json::array()}});
  }
  ServePaged(svc_, pagedTestsShape(), 401, Paging::kLost);
  RunResult r = run({"test", "pull", "--all"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Not every organization test could be discovered: the tests listing "
                               "changed while it was read"));
  EXPECT_EQ(testFiles(), 400u) << "the tests it found are pulled";
  EXPECT_FALSE(hasFile(200));
}

// --- Every listing a command reads whole, at every size, paged every way ---

// An item of a listing: a UUID of its own kind, its name, and more keys.
json pagedItem(int kind, int64_t i, json more = json::object()) {
  char id[40];
  std::snprintf(id, sizeof id, "e%d000000-0000-4000-8000-%012lld", kind, static_cast<long long>(i));
  json item = {{"id", id}, {"name", "item-" + std::to_string(i)}};
  item.update(more);
  return item;
}

// A command that reads a listing whole, and how many items its JSON holds.
struct WholeListing {
  const char* name;     // the row's name
  const char* listing;  // how its errors name it
  int page;             // the page size the command walks in
  PagedShape shape;
  std::vector<std::string> args;
  std::function<size_t(const json&)> items;
};

std::vector<WholeListing> wholeListings() {
  auto count = [](const json& doc) { return doc.value("count", size_t{0}); };
  auto array = [](const json& doc) { return doc.is_array() ? doc.size() : size_t{0}; };
  return {
      {"test remote --platform",
       "the tests listing",
       200,
       {.path = "/api/v1/tests/get_simple_tests",
        .items_key = "tests",
        .total_key = "count",
        .item =
            [](int64_t i) {
              return pagedItem(1, i, {{"platform", "iOS"}});
            }},
       {"test", "remote", "--platform", "iOS", "--limit", "100000", "--json"},
       count},
      {"test remote --tag",
       "the tests with tags listing",
       200,
       {.path = "/api/v1/tests/get_tests",
        .items_key = "tests",
        .total_key = "count",
        .item =
            [](int64_t i) {
              return pagedItem(2, i,
                               {{"platform", "iOS"}, {"tags", {{{"id", "g"}, {"name", "smoke"}}}}});
            }},
       {"test", "remote", "--tag", "smoke", "--json"},
       count},
      {"app list",
       "the apps listing",
       100,
       {.path = "/api/v1/apps/",
        .items_key = "items",
        .total_key = "total",
        .more_key = "has_next",
        .page_numbers = true,
        .item =
            [](int64_t i) {
              return pagedItem(
                  3, i, {{"platform", "iOS"}, {"versions_count", 1}, {"latest_version", "1"}});
            }},
       {"app", "list", "--json"},
       count},
      {"workflow list",
       "workflow catalog",
       200,
       {.path = "/api/v1/workflows/get_with_last_status",
        .items_key = "data",
        .total_key = "total_count",
        .more_key = "has_more",
        .item =
            [](int64_t i) {
              return pagedItem(4, i, {{"test_count", 0}});
            }},
       {"workflow", "list", "--json"},
       array},
      {"script list",
       "the scripts listing",
       200,
       {.path = "/api/v1/tests/scripts",
        .items_key = "scripts",
        .item =
            [](int64_t i) {
              return pagedItem(5, i, {{"runtime", "python"}, {"code", "x"}});
            }},
       {"script", "list", "--json"},
       array},
  };
}

// What a walk of the listing comes to at n items served as `paging` says:
// the items it keeps when whole, none when it must fail.
std::optional<int64_t> wholeAt(const WholeListing& l, int64_t n, Paging paging) {
  const int64_t page = l.page;
  const bool workflows = std::string_view(l.listing) == "workflow catalog";
  if (l.shape.total_key.empty()) {
    // No total: the walk ends at a short or empty page, keeping what came.
    switch (paging) {
      case Paging::kEmptyPageEarly:
        return std::min(n, page);
      case Paging::kLost:
        return n > page ? n - 1 : n;
      case Paging::kRepeated:
        if (n == page) return std::nullopt;
        return n;
      case Paging::kEndless:
        return std::nullopt;
      default:
        return n;
    }
  }
  switch (paging) {
    case Paging::kHonest:
      return n;
    case Paging::kTotalAbove:
      return std::nullopt;
    case Paging::kTotalBelow:
      if (n == 0 || (!workflows && n == 1)) return n;
      return std::nullopt;
    case Paging::kEmptyPageEarly:
      return n <= page ? std::optional(n) : std::nullopt;
    case Paging::kRepeated:
    case Paging::kLost: {
      const bool asks_after_a_full_page = l.shape.more_key.empty();
      const bool kept = asks_after_a_full_page ? n < page : n <= page;
      return kept ? std::optional(n) : std::nullopt;
    }
    case Paging::kEndless:
      return std::nullopt;
  }
  return std::nullopt;
}

class WholeListingsE2E : public TamsoTest,
                         public ::testing::WithParamInterface<std::tuple<Paging, int>> {
 protected:
  WholeListingsE2E() : wt_(kPagedConfig) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(240000)};
  }
  TempWorktree wt_;
};

// Each command shows every item once when its listing is whole, and fails
// naming the listing when it is not; one that never ends fails too.
TEST_P(WholeListingsE2E, EachCommandReadsItsListingWholeOrFailsNamingIt) {
  const auto [paging, row] = GetParam();
  {
    const WholeListing l = wholeListings().at(static_cast<size_t>(row));
    const std::vector<int64_t> sizes =
        paging == Paging::kEndless
            ? std::vector<int64_t>{0}
            : std::vector<int64_t>{0, 1, l.page - 1, l.page, l.page + 1, 2 * l.page + 1};
    for (int64_t n : sizes) {
      SCOPED_TRACE(fmt::format("{} × {} × {}", l.name, n, PagingName(paging)));
      FakeService svc;
      PagedShape shape = l.shape;
      shape.default_page_size = l.page;
      ServePaged(svc, shape, n, paging);
      RunResult r = run(l.args, {.service = &svc});
      ASSERT_FALSE(r.timed_out) << "a listing that never ends ends the command";
      std::optional<int64_t> kept = wholeAt(l, n, paging);
      if (kept) {
        ASSERT_EQ(r.exit_code, 0) << r.Describe();
        json doc = json::parse(r.out, nullptr, false);
        EXPECT_EQ(l.items(doc), static_cast<size_t>(*kept)) << r.out.substr(0, 300);
      } else {
        EXPECT_EQ(r.exit_code, 1) << r.Describe();
        EXPECT_THAT(r.err, HasSubstr(l.listing));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pagings, WholeListingsE2E,
    ::testing::Combine(::testing::Values(Paging::kHonest, Paging::kTotalAbove, Paging::kTotalBelow,
                                         Paging::kEmptyPageEarly, Paging::kRepeated, Paging::kLost,
                                         Paging::kEndless),
                       ::testing::Range(0, static_cast<int>(wholeListings().size()))),
    [](const ::testing::TestParamInfo<std::tuple<Paging, int>>& info) {
      std::string name = std::string(PagingName(std::get<0>(info.param))) + " " +
                         wholeListings().at(static_cast<size_t>(std::get<1>(info.param))).name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace tamso::harness
