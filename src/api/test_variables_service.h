// The custom variables of a test and its launch variable attachments.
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

class TestVariablesService {
 public:
  virtual ~TestVariablesService() = default;

  virtual base::Result<CustomVariablesResponse> ListCustomVariables(
      const base::Context& ctx, std::string_view test_id) const = 0;
  virtual base::Result<CustomVariableResponse> AddCustomVariable(const base::Context& ctx,
                                                                 std::string_view test_id,
                                                                 std::string_view name,
                                                                 std::string_view value) const = 0;
  virtual base::Status UpdateCustomVariableValue(const base::Context& ctx, std::string_view test_id,
                                                 std::string_view variable_id,
                                                 std::string_view new_value) const = 0;
  virtual base::Status RenameCustomVariable(const base::Context& ctx, std::string_view test_id,
                                            std::string_view variable_id,
                                            std::string_view new_name) const = 0;
  virtual base::Status DeleteCustomVariable(const base::Context& ctx, std::string_view test_id,
                                            std::string_view name) const = 0;
  virtual base::Status DeleteAllCustomVariables(const base::Context& ctx,
                                                std::string_view test_id) const = 0;
  virtual base::Result<CheckVariableExistsResponse> CheckCustomVariableExists(
      const base::Context& ctx, std::string_view test_id, std::string_view name) const = 0;
  virtual base::Result<OrgLaunchVariablesResponse> ListTestLaunchEnvVarAttachments(
      const base::Context& ctx, std::string_view test_id) const = 0;

  // The ids replace the test's attachments; null is sent as null.
  virtual base::Result<OrgLaunchVariablesResponse> ReplaceTestLaunchEnvVarAttachments(
      const base::Context& ctx, std::string_view test_id,
      const std::vector<std::string>* launch_variable_ids) const = 0;
};

}  // namespace tamso::api
