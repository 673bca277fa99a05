/*
 * Looks up a tool's typed handler on the server that Start built, runs it with the arguments as
 * JSON text and folds the answer into the ToolCall that tests inspect.
 */
#include "tool_call_fixture.h"

#include "mcp/protocol/typed_tool.h"
#include "support/json_capture.h"

namespace tamso::mcp::testing {

ToolCall ToolCallTest::Call(const std::string& tool, const nlohmann::json& args, bool progress,
                            const base::Context& ctx) {
  const protocol::Server* handlers = &server_->mcpServer();
  // The composite profiles list the device tools themselves.
  if (server_->flatHandlers() && !tool.starts_with("manage_") &&
      server_->flatHandlers()->FindTypedCall(tool)) {
    handlers = server_->flatHandlers();
  }
  auto call = handlers->FindTypedCall(tool);
  EXPECT_TRUE(call) << tool;
  ToolCall got;
  // EXPECT_TRUE does not stop the method, so this return keeps a missing handler from being
  // called.
  if (!call) return got;
  RecordingProgress recorder(progress);
  protocol::CallRequest req;
  req.tool = tool;
  req.arguments = args.dump();
  req.progress = &recorder;
  protocol::TypedCallAnswer answer = call->run(ctx, req);
  got.progress = recorder.notes();
  got.marked_error = answer.result && answer.result->is_error;
  if (answer.decode_error) got.error = answer.decode_error->text();
  // Runs after the decode error, so this text wins if both are set.
  if (answer.error) got.error = answer.error->text();
  // The output is parsed only without an error; otherwise out stays null.
  if (!got.error && !answer.encode_error) got.out = nlohmann::json::parse(answer.output_json);
  harness::CaptureToolResult(tool, got.error.value_or(answer.output_json), got.error.has_value());
  return got;
}

}  // namespace tamso::mcp::testing
