// Tests: the catalogue, one test, its versions and device target, and the
// authoring checks (YAML, blocks, recordings).
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class TestsService {
 public:
  virtual ~TestsService() = default;

  // limit <= 0 becomes 100, a negative offset 0.
  virtual base::Result<CLISimpleTestListResponse> ListOrgTests(const base::Context& ctx, int limit,
                                                               int offset) const = 0;

  // Every test, page by page (page size <= 0 becomes 200, above 500 becomes 500).
  virtual base::Result<std::vector<SimpleTest>> ListAllOrgTests(const base::Context& ctx,
                                                                int page_size) const = 0;
  virtual base::Result<TestSummary> GetTest(const base::Context& ctx,
                                            std::string_view test_id) const = 0;
  virtual base::Result<CreateTestResponse> CreateTest(const base::Context& ctx,
                                                      const CreateTestRequest& req) const = 0;
  virtual base::Result<UpdateTestResponse> UpdateTest(const base::Context& ctx,
                                                      const UpdateTestRequest& req) const = 0;
  virtual base::Result<DeleteTestResponse> DeleteTest(const base::Context& ctx,
                                                      std::string_view test_id) const = 0;
  virtual base::Result<DuplicateTestResponse> DuplicateTest(
      const base::Context& ctx, const DuplicateTestRequest& req) const = 0;
  virtual base::Result<TestVersionListResponse> GetTestVersions(const base::Context& ctx,
                                                                std::string_view test_id) const = 0;
  virtual base::Status RestoreTestVersion(const base::Context& ctx, std::string_view test_id,
                                          int64_t version) const = 0;

  // Sends only the values that are not empty.
  virtual base::Status UpdateDeviceTarget(const base::Context& ctx, std::string_view test_id,
                                          std::string_view device_model,
                                          std::string_view os_version,
                                          std::string_view orientation) const = 0;
  // Replaces the test's whole run configuration; an empty one clears it.
  // With an expected version (not 0), a test whose version moved since is
  // left as it is and the answer is the version conflict.
  virtual base::Status ReplaceTestRunConfig(const base::Context& ctx, std::string_view test_id,
                                            const base::json::Object& run_config,
                                            int64_t expected_version) const = 0;
  virtual base::Result<CLITestListWithTagsResponse> ListOrgTestsWithTags(const base::Context& ctx,
                                                                         int limit,
                                                                         int offset) const = 0;
  virtual base::Result<ValidateYAMLResponse> ValidateYAML(const base::Context& ctx,
                                                          const ValidateYAMLRequest& req) const = 0;
  virtual base::Result<CreateTestFromBlocksResponse> CreateTestFromBlocks(
      const base::Context& ctx, const CreateTestFromBlocksRequest& req) const = 0;
  virtual base::Result<CompileRecordingStartResponse> StartRecordingCompile(
      const base::Context& ctx, const CompileRecordingRequest& req) const = 0;
  virtual base::Result<CompileRecordingStatusResponse> GetRecordingCompileStatus(
      const base::Context& ctx, std::string_view job_id) const = 0;
};

// Every test of the organisation, page by page, as ListAllOrgTests walks
// them; with a page limit above zero each page is asked under a deadline of
// its own that long (within ctx), so a large organisation on a slow service
// is not cut off by one budget for all its pages.
base::Result<std::vector<SimpleTest>> ListAllOrgTests(const TestsService& tests,
                                                      const base::Context& ctx, int page_size,
                                                      std::chrono::nanoseconds page_limit = {});

}  // namespace tamso::api
