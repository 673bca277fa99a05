#include "mcp/protocol/typed_tool.h"

#include "base/json/value.h"

namespace tamso::mcp::protocol {
namespace json = base::json;

json::OrderedValue InputSchemaOf(json::OrderedValue record_schema) {
  // The record's generated schema, edited into a tool's input schema.
  if (!record_schema.is_object()) record_schema = json::OrderedValue::object();
  record_schema["type"] = "object";
  return record_schema;
}

base::Error InvalidArguments(const base::Error& decode_failure) {
  return base::Error::Of(ArgumentsError("invalid params: " + decode_failure.text()),
                         decode_failure);
}

base::Error MarshalingOutputFailed(const base::Error& encode_failure) {
  return base::Error::Of(WireError{kInternalError, "marshaling output: " + encode_failure.text()},
                         encode_failure);
}

base::Result<ToolResult> FinishTypedAnswer(std::optional<ToolResult> result,
                                           std::optional<base::Error> error,
                                           const std::string& output_json) {
  if (error) {
    if (base::As<WireError>(*error)) return *error;
    ToolResult failed;
    failed.is_error = true;
    failed.content.push_back(Content{Content::Kind::kText, error->text(), "", ""});
    return failed;
  }
  auto structured = json::ParseOrdered(output_json);
  if (!structured.ok()) return MarshalingOutputFailed(structured.error());
  ToolResult out = result ? std::move(*result) : ToolResult{};
  out.structured = std::move(*structured);
  if (out.content.empty()) {
    out.content.push_back(Content{Content::Kind::kText, output_json, "", ""});
  }
  return out;
}

void RewriteAnswer(const std::function<std::string(std::string_view)>& rewrite,
                   TypedCallAnswer& answer) {
  if (!answer.output_json.empty()) answer.output_json = rewrite(answer.output_json);
  if (answer.result) {
    for (Content& item : answer.result->content) {
      if (item.kind == Content::Kind::kText) item.text = rewrite(item.text);
    }
  }
  // A wire error is answered as JSON-RPC with its own message.
  if (answer.error && !base::As<WireError>(*answer.error)) {
    std::string text = rewrite(answer.error->text());
    if (text != answer.error->text()) answer.error = base::Error::WithCause(text, *answer.error);
  }
}

base::Result<ToolResult> FinishTypedCall(TypedCallAnswer answer) {
  if (answer.decode_error) return InvalidArguments(*answer.decode_error);
  if (answer.error) return FinishTypedAnswer(std::nullopt, std::move(answer.error), "");
  if (answer.encode_error) return MarshalingOutputFailed(*answer.encode_error);
  return FinishTypedAnswer(std::move(answer.result), std::nullopt, answer.output_json);
}

}  // namespace tamso::mcp::protocol
