// Commands over the organisation's whole lists, through the binary against a
// stand-in whose listings page well or badly: a prune deletes only what the
// service says is gone, `test pull --all` pulls every page, and a listing
// that disagrees with itself or never ends is an error that names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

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
      lib_.AddTest({{"id", pagedTestID(i)}, {"name", pagedAlias(i)}, {"platform", "iOS"}, {"version", 1}});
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
      lib.AddTest({{"id", pagedTestID(i)}, {"name", pagedAlias(i)}, {"platform", "iOS"}, {"version", 1}});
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
    if (std::string(item.value("action", "")).rfind("prune", 0) == 0) pruned.push_back(item["name"]);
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
    if (n > 0) {
      EXPECT_THAT(r.err, HasSubstr(fmt::format("Discovered {} new test(s) from organization", n)));
    }
    RunResult again = run({"test", "pull", "--all"}, {.service = &svc});
    ASSERT_EQ(again.exit_code, 0) << again.Describe();
    EXPECT_THAT(again.err, Not(HasSubstr("Discovered")));
  }
}

}  // namespace
}  // namespace tamso::harness
