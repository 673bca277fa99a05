#include "mcp/dev_adapter.h"

#include <fmt/format.h>

#include "base/json/value.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"

namespace tamso::mcp {

namespace {

void dropHiddenKeys(base::json::Object& object) {
  object.erase("next_steps");
  object.erase("image");
}

}  // namespace

void sanitizeDevStructuredResult(base::json::Object& result) {
  dropHiddenKeys(result);
  auto nested = result.find("step_output");
  if (nested != result.end() && nested->second.is_object()) {
    nested->second.erase("next_steps");
    nested->second.erase("image");
  }
}

DevActionAnswer wrapDevProfileActionJSON(const std::string& action,
                                         std::optional<protocol::ToolResult> result,
                                         base::Result<std::string> encoded) {
  DevActionAnswer answer{.result = std::move(result), .output = {.Action = action}};
  if (!encoded.ok()) {
    answer.error = base::Error::Wrap(fmt::format("encode {} result", action), encoded.error());
    return answer;
  }
  base::Result<base::json::Value> parsed = base::json::Parse(*encoded);
  if (parsed.ok() && !parsed->is_object()) {
    parsed = base::Error("the output is not a JSON object");
  }
  if (!parsed.ok()) {
    answer.error = base::Error::Wrap(fmt::format("normalize {} result", action), parsed.error());
    return answer;
  }
  base::json::Object object;
  for (auto& [key, value] : parsed->items())
    object.emplace(key, std::move(value));
  sanitizeDevStructuredResult(object);
  answer.output.Outcome = outcome::Completed();
  auto success = object.find("success");
  if (success != object.end() && success->second.is_boolean() && !success->second.get<bool>()) {
    auto error = object.find("error");
    std::string reason =
        error != object.end() && error->second.is_string() ? error->second.get<std::string>() : "";
    answer.output.Outcome = outcome::Failed("operation_failed", std::move(reason), false);
  }
  answer.output.Result = std::move(object);
  return answer;
}

DevProfileActionOutput devProfileInputError(const std::string& action, const std::string& message) {
  DevProfileActionOutput out;
  out.Action = action;
  out.Result = {{"success", false}, {"error", message}};
  out.Outcome = outcome::Failed("invalid_input", message, false);
  return out;
}

protocol::ToolResult errorFlaggedResult() {
  protocol::ToolResult result;
  result.is_error = true;
  return result;
}

protocol::ToolResult authenticationGateResult(const devAuthenticationFailure& failure) {
  protocol::ToolResult result = errorFlaggedResult();
  if (failure.Authorization) {
    result.meta = protocol::UIResourceMeta(kAuthorizePageURI);
  }
  return result;
}

outcome::Envelope failedAuthenticationOutcome(const devAuthenticationFailure& failure) {
  outcome::Envelope envelope = outcome::Failed(failure.Code, failure.Message, false);
  if (failure.Authorization) {
    envelope.AuthorizationURL = failure.Authorization->VerificationUriComplete;
    envelope.AuthorizationCode = failure.Authorization->UserCode;
  }
  return envelope;
}

DevActionAnswer devProfileAuthenticationError(const std::string& action,
                                              const devAuthenticationFailure& failure) {
  DevActionAnswer answer{.result = authenticationGateResult(failure)};
  answer.output.Action = action;
  answer.output.Result = {
      {"success", false}, {"error", failure.Message}, {"error_code", failure.Code}};
  answer.output.Outcome = failedAuthenticationOutcome(failure);
  return answer;
}

bool containsImageContent(const std::vector<protocol::Content>& content) {
  for (const protocol::Content& item : content) {
    if (item.kind == protocol::Content::Kind::kImage) return true;
  }
  return false;
}

}  // namespace tamso::mcp
