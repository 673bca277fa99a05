// The four live AI step tools: one instruction, validation, extract or code
// step run by the session's worker, polled to its end and judged. The dev
// profile's interact and device_validation reuse two of the handlers.
// Private to mcp.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "mcp/live_step_records.h"
#include "mcp/tool_answer.h"

namespace tamso::device {
struct LiveStepRequest;
struct LiveStepResponse;
}  // namespace tamso::device

namespace tamso::mcp {

class Server;
namespace protocol {
struct CallRequest;
}

// Runs one step on the session (-1: the active one) and builds the common
// output; never fails the call. `success_reason` is the reason of the
// screenshot step suggested after a successful step.
DeviceLiveStepOutput executeLiveStep(Server& server, const base::Context& ctx,
                                     int64_t session_index, const std::string& success_reason,
                                     const device::LiveStepRequest& req);

// The failure text of a response: its output's trimmed status_reason, else
// "live step failed" for an unsuccessful one and nothing for a successful one.
std::string liveStepErrorFromResponse(const device::LiveStepResponse* resp);

// Instruction and validation flag the result as an error whenever the output
// says success false; extract and code execution never do.
toolAnswer<DeviceLiveStepOutput> handleDeviceInstruction(Server& server, const base::Context& ctx,
                                                         const protocol::CallRequest* req,
                                                         const DeviceInstructionInput& in);
toolAnswer<DeviceLiveStepOutput> handleDeviceValidation(Server& server, const base::Context& ctx,
                                                        const protocol::CallRequest* req,
                                                        const DeviceValidationInput& in);
toolAnswer<DeviceLiveStepOutput> handleDeviceExtract(Server& server, const base::Context& ctx,
                                                     const protocol::CallRequest* req,
                                                     const DeviceExtractInput& in);
toolAnswer<DeviceLiveStepOutput> handleDeviceCodeExecution(Server& server, const base::Context& ctx,
                                                           const protocol::CallRequest* req,
                                                           const DeviceCodeExecutionInput& in);

}  // namespace tamso::mcp
