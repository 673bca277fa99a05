// The handlers of the dev profile's own tools: interact, device_session and
// device_validation. Private to mcp; bindDevProfileTool registers them.
#pragma once

#include "base/context.h"
#include "mcp/dev_adapter.h"
#include "mcp/dev_profile_records.h"
#include "mcp/live_step_records.h"

namespace tamso::mcp {

class Server;

// One interaction: screen, strategy, one action (or a grounded drag),
// screen again; the new screen image comes back with the output.
DevActionAnswer handleInteract(Server& server, const base::Context& ctx,
                               const protocol::CallRequest& req, const InteractInput& in);

// start, stop, list, switch, info or doctor through the adapter.
DevActionAnswer handleDeviceSession(Server& server, const base::Context& ctx,
                                    const protocol::CallRequest& req, const DeviceSessionInput& in);

// A live validation step, then the current screen; the outcome is the
// verdict and the error is always empty.
toolAnswer<DevValidationOutput> handleDevValidation(Server& server, const base::Context& ctx,
                                                    const protocol::CallRequest& req,
                                                    const DeviceValidationInput& in);

}  // namespace tamso::mcp
