// What the dev profile's own tools share: the adapter that runs one flat
// device handler under an action name and turns its typed output into a
// sanitised result object with an outcome block, the record of a refused
// argument, the refusal for unusable credentials, and hybrid results whose
// JSON text comes ahead of the screen image. Private to mcp.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/codec.h"
#include "mcp/dev_profile_records.h"
#include "mcp/protocol/server.h"
#include "mcp/tool_answer.h"

namespace tamso::mcp {

struct devAuthenticationFailure;

using DevActionAnswer = toolAnswer<DevProfileActionOutput>;

// Removes "next_steps" and "image" from the object and from an object
// directly under its "step_output".
void sanitizeDevStructuredResult(base::json::Object& result);

// The adapter over a flat output already encoded as JSON (or the failure to
// encode it): the handler's result as it is, the sanitised object and the
// outcome its "success" gives.
DevActionAnswer wrapDevProfileActionJSON(const std::string& action,
                                         std::optional<protocol::ToolResult> result,
                                         base::Result<std::string> encoded);

template <class Out>
DevActionAnswer wrapDevProfileAction(const std::string& action,
                                     std::optional<protocol::ToolResult> result,
                                     std::optional<base::Error> error, const Out& output) {
  if (error) {
    return {.result = std::move(result), .output = {.Action = action}, .error = std::move(error)};
  }
  return wrapDevProfileActionJSON(action, std::move(result), base::json::Encode(output));
}

// Runs the flat handler (a callable returning the toolAnswer of its output
// record) under the action name.
template <class In, class Handler>
DevActionAnswer dispatchDevProfileAction(const std::string& action, const In& in,
                                         Handler&& handler) {
  auto answer = std::forward<Handler>(handler)(in);
  return wrapDevProfileAction(action, std::move(answer.result), std::move(answer.error),
                              answer.output);
}

// The answer of a flat handler that makes no result of its own.
template <class Out>
toolAnswer<Out> plainFlatAnswer(Out output) {
  return {.output = std::move(output)};
}

// A new result flagged as an error, without content.
protocol::ToolResult errorFlaggedResult();

// A refused argument: "invalid_input", not retryable, no protocol result.
DevProfileActionOutput devProfileInputError(const std::string& action, const std::string& message);

// The error-flagged result of a refused call, linked to the authorization
// page when an authorization is pending.
protocol::ToolResult authenticationGateResult(const devAuthenticationFailure& failure);
// "failed" with the credential state, with the pending authorization's link
// and code.
outcome::Envelope failedAuthenticationOutcome(const devAuthenticationFailure& failure);
// The refusal of a call whose credentials are not usable.
DevActionAnswer devProfileAuthenticationError(const std::string& action,
                                              const devAuthenticationFailure& failure);

// Whether any item is an image.
bool containsImageContent(const std::vector<protocol::Content>& content);

// Puts the output's JSON text ahead of an image result's content; answers
// without an image stay as they are.
template <class Out>
toolAnswer<Out> withDevHybridContent(toolAnswer<Out> answer) {
  if (answer.error || !answer.result || !containsImageContent(answer.result->content)) {
    return answer;
  }
  base::Result<std::string> encoded = base::json::Encode(answer.output);
  if (!encoded.ok()) {
    answer.error = base::Error::Wrap("encode hybrid MCP result", encoded.error());
    return answer;
  }
  std::vector<protocol::Content> content;
  content.reserve(answer.result->content.size() + 1);
  content.push_back({.kind = protocol::Content::Kind::kText, .text = std::move(*encoded)});
  for (protocol::Content& item : answer.result->content)
    content.push_back(std::move(item));
  answer.result->content = std::move(content);
  return answer;
}

}  // namespace tamso::mcp
