// The organisation's global variables and launch variables.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class VariablesService {
 public:
  virtual ~VariablesService() = default;

  virtual base::Result<GlobalVariablesResponse> ListGlobalVariables(
      const base::Context& ctx) const = 0;

  // is_secret is sent only when given.
  virtual base::Result<GlobalVariableResponse> AddGlobalVariable(
      const base::Context& ctx, std::string_view name, std::string_view value,
      std::optional<bool> is_secret) const = 0;

  // value and is_secret are sent only when given.
  virtual base::Result<GlobalVariableResponse> UpdateGlobalVariable(
      const base::Context& ctx, std::string_view variable_id, std::string_view name,
      std::optional<std::string_view> value, std::optional<bool> is_secret) const = 0;
  virtual base::Status DeleteGlobalVariable(const base::Context& ctx,
                                            std::string_view variable_id) const = 0;
  virtual base::Result<OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const = 0;

  // description and is_secret are sent only when given.
  virtual base::Result<OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context& ctx, std::string_view key, std::string_view value,
      std::optional<std::string_view> description, std::optional<bool> is_secret) const = 0;

  // Only the values given are sent ("{}" for none).
  virtual base::Result<OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context& ctx, std::string_view variable_id, std::optional<std::string_view> key,
      std::optional<std::string_view> value, std::optional<std::string_view> description,
      std::optional<bool> is_secret) const = 0;
  virtual base::Result<OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context& ctx, std::string_view variable_id) const = 0;
};

}  // namespace tamso::api
