// Tags and the tags of tests.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class TagsService {
 public:
  virtual ~TagsService() = default;

  virtual base::Result<CLITagListResponse> ListTags(const base::Context& ctx) const = 0;
  virtual base::Result<CLITagResponse> CreateTag(const base::Context& ctx,
                                                 const CLICreateTagRequest& req) const = 0;
  virtual base::Result<CLITagResponse> UpdateTag(const base::Context& ctx, std::string_view tag_id,
                                                 const CLIUpdateTagRequest& req) const = 0;
  virtual base::Status DeleteTag(const base::Context& ctx, std::string_view tag_id) const = 0;
  virtual base::Result<std::vector<CLITagResponse>> GetTestTags(const base::Context& ctx,
                                                                std::string_view test_id) const = 0;
  virtual base::Result<CLISyncTagsResponse> SyncTestTags(const base::Context& ctx,
                                                         std::string_view test_id,
                                                         const CLISyncTagsRequest& req) const = 0;
  virtual base::Result<CLIBulkSyncTagsResponse> BulkSyncTestTags(
      const base::Context& ctx, const CLIBulkSyncTagsRequest& req) const = 0;
};

}  // namespace tamso::api
