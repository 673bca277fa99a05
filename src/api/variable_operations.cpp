// The organisation's global and launch variables.
#include "api/endpoint.h"
#include "api/listing_walk.h"
#include "api/variables.h"

namespace tamso::api {

using base::Context;
using JSON = base::json::OrderedValue;  // bodies built here keep their keys in sorted order

Result<GlobalVariablesResponse> Client::ListGlobalVariables(const Context& ctx) const {
  // One answer without a total: each variable is kept once.
  GlobalVariablesResponse listed =
      TAMSO_TRY(Call<GlobalVariablesResponse>(*this, ctx, Get("/api/v1/variables/global")));
  // The rows are moved out, filtered and put back, leaving the rest of the answer as it came. The
  // key is an owned string because the id's text is made inside the lambda, where a view would
  // dangle. A row with the zero id gets an empty key.
  listed.result = OnceEach(std::move(listed.result), [](const GlobalVariableRow& v) {
    return v.id == base::UUID{} ? std::string() : v.id.String();
  });
  return listed;
}

// Optional values are sent only when given, even when empty or false.
Result<GlobalVariableResponse> Client::AddGlobalVariable(const Context& ctx, std::string_view name,
                                                         std::string_view value,
                                                         std::optional<bool> is_secret) const {
  // Fields are assigned in alphabetical order here and in the bodies below; put a new one at its
  // sorted place. An unset is_secret leaves the field out, while false is sent as false.
  JSON body = JSON::object();
  if (is_secret) body["is_secret"] = *is_secret;
  body["variable_name"] = name;
  body["variable_value"] = value;
  return Call<GlobalVariableResponse>(*this, ctx, Post("/api/v1/variables/global"), body);
}

Result<GlobalVariableResponse> Client::UpdateGlobalVariable(const Context& ctx,
                                                            std::string_view variable_id,
                                                            std::string_view name,
                                                            std::optional<std::string_view> value,
                                                            std::optional<bool> is_secret) const {
  // The name is sent on every update, so a caller that changes only the value must still pass it.
  // An unset value leaves variable_value out; an empty one is sent as "".
  JSON body = JSON::object();
  if (is_secret) body["is_secret"] = *is_secret;
  body["variable_name"] = name;
  if (value) body["variable_value"] = *value;
  return Call<GlobalVariableResponse>(*this, ctx, Put("/api/v1/variables/global/%s", variable_id),
                                      body);
}

// Reports only success or failure, unlike DeleteOrgLaunchVariable, which decodes an answer.
Status Client::DeleteGlobalVariable(const Context& ctx, std::string_view variable_id) const {
  return Call(*this, ctx, Delete("/api/v1/variables/global/%s", variable_id));
}

Result<OrgLaunchVariablesResponse> Client::ListOrgLaunchVariables(const Context& ctx) const {
  // One answer without a total: each variable is kept once.
  OrgLaunchVariablesResponse listed = TAMSO_TRY(
      Call<OrgLaunchVariablesResponse>(*this, ctx, Get("/api/v1/variables/org_launch_env")));
  // The id is already text in the row, so the key can be a view of it without a copy. The view is
  // good only as long as the row it came from, and the return type is spelled out to keep the
  // lambda from returning a copied string.
  listed.result = OnceEach(std::move(listed.result),
                           [](const OrgLaunchVariable& v) -> std::string_view { return v.id; });
  return listed;
}

Result<OrgLaunchVariableResponse> Client::AddOrgLaunchVariable(
    const Context& ctx, std::string_view key, std::string_view value,
    std::optional<std::string_view> description, std::optional<bool> is_secret) const {
  // Key and value are always in the body, even when empty; description and is_secret only when the
  // caller gave them.
  JSON body = JSON::object();
  if (description) body["description"] = *description;
  if (is_secret) body["is_secret"] = *is_secret;
  body["key"] = key;
  body["value"] = value;
  return Call<OrgLaunchVariableResponse>(*this, ctx, Post("/api/v1/variables/org_launch_env"),
                                         body);
}

Result<OrgLaunchVariableResponse> Client::UpdateOrgLaunchVariable(
    const Context& ctx, std::string_view variable_id, std::optional<std::string_view> key,
    std::optional<std::string_view> value, std::optional<std::string_view> description,
    std::optional<bool> is_secret) const {
  // Unlike UpdateGlobalVariable, no field is required here. Passing only a value sends {"value":
  // ...}, and passing nothing still sends the request, with an empty object as its body.
  JSON body = JSON::object();
  if (description) body["description"] = *description;
  if (is_secret) body["is_secret"] = *is_secret;
  if (key) body["key"] = *key;
  if (value) body["value"] = *value;
  return Call<OrgLaunchVariableResponse>(
      *this, ctx, Put("/api/v1/variables/org_launch_env/%s", variable_id), body);
}

Result<OrgLaunchVariableDeleteResponse> Client::DeleteOrgLaunchVariable(
    const Context& ctx, std::string_view variable_id) const {
  // The answer is decoded because it carries detached_test_count beside the result; the request
  // itself has no body.
  return Call<OrgLaunchVariableDeleteResponse>(
      *this, ctx, Delete("/api/v1/variables/org_launch_env/%s", variable_id));
}

}  // namespace tamso::api
