// The tests family as the hub's test list, detail and create screens see it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/tests.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Serves the list from `tests` and single tests from `summaries`, two stores that nothing keeps in
// step. Creates, updates and deletes answer as if they had worked but change neither store, so a
// test prepares whatever the hub reads afterwards.
class FakeTests : public tamso::testing::UnfakedTests, public virtual CallLog {
 public:
  std::vector<api::SimpleTest> tests;
  // Fails both list calls, the full one and the paged one; GetTest does not look at it.
  std::optional<base::Error> fail_tests;
  // Keyed by test id. A test that is listed but has no entry here fails with "test not found" when
  // opened.
  std::map<std::string, api::TestSummary> summaries;
  std::optional<base::Error> fail_update;
  std::optional<base::Error> fail_delete;
  // The id of a created test, and a failure of the create.
  std::string created_test_id = "new-1";
  std::optional<base::Error> fail_create;

  base::Result<std::vector<api::SimpleTest>> ListAllOrgTests(const base::Context&,
                                                             int page_size) const override {
    // The page size is logged but splits nothing: all of `tests` comes back in one answer.
    Record("ListAllOrgTests " + std::to_string(page_size));
    if (fail_tests) return *fail_tests;
    return tests;
  }
  base::Result<api::CreateTestResponse> CreateTest(
      const base::Context&, const api::CreateTestRequest& req) const override {
    Record("CreateTest name=" + req.name + " platform=" + req.platform + " app=" + req.app_id +
           " org=" + req.org_id + " tasks=" + req.tasks.dump());
    if (fail_create) return *fail_create;
    api::CreateTestResponse out;
    out.id = created_test_id;
    return out;
  }
  base::Result<api::TestSummary> GetTest(const base::Context&, std::string_view id) const override {
    Record("GetTest " + std::string(id));
    auto it = summaries.find(std::string(id));
    if (it == summaries.end()) return base::Error("test not found");
    return it->second;
  }
  // One page of `tests`, with their count.
  base::Result<api::CLISimpleTestListResponse> ListOrgTests(const base::Context&, int limit,
                                                            int offset) const override {
    Record("ListOrgTests " + std::to_string(limit) + " " + std::to_string(offset));
    if (fail_tests) return *fail_tests;
    api::CLISimpleTestListResponse r;
    // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
    // sizes. Both ends are capped at the list's size, so an offset past the end gives an empty
    // page. With 5 tests, offset 4 and limit 3, from is 4, to is min(5, 7) = 5, and the page holds
    // one test.
    size_t from = std::min(tests.size(), static_cast<size_t>(std::max(offset, 0)));
    size_t to = std::min(tests.size(), from + static_cast<size_t>(std::max(limit, 0)));
    r.tests.assign(tests.begin() + static_cast<std::ptrdiff_t>(from),
                   tests.begin() + static_cast<std::ptrdiff_t>(to));
    // The count is of the whole list, not the page, so a caller can tell whether more pages
    // follow.
    r.count = static_cast<int64_t>(tests.size());
    return r;
  }
  base::Result<api::UpdateTestResponse> UpdateTest(
      const base::Context&, const api::UpdateTestRequest& req) const override {
    Record("UpdateTest " + req.TestID + " " + req.name + " " +
           std::to_string(req.expected_version));
    if (fail_update) return *fail_update;
    // Answers with the version after the one the caller expected, 3 giving 4. That version is not
    // compared with any stored one, so a conflict has to be set up through `fail_update`.
    return api::UpdateTestResponse{req.TestID, req.expected_version + 1};
  }
  base::Result<api::DeleteTestResponse> DeleteTest(const base::Context&,
                                                   std::string_view id) const override {
    Record("DeleteTest " + std::string(id));
    if (fail_delete) return *fail_delete;
    return api::DeleteTestResponse{};
  }
};

}  // namespace tamso::tui::testing_support
