// The handlers of the dev profile's own tools: interact, device_session and
// device_validation. Private to mcp; devProfileToolBindings registers them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json/forward.h"
#include "mcp/dev_adapter.h"
#include "mcp/dev_profile_records.h"
#include "mcp/live_step_records.h"

namespace tamso::mcp {

class Server;

// The trimmed target, else the trimmed task.
std::string firstNonEmptyInteractionTarget(const InteractInput& in);
// "semantic" or "instruction" from the strategy (auto by the interaction
// type), or the error of an unknown strategy.
base::Result<std::string> selectInteractionStrategy(const InteractInput& in);
// An integer, or a float truncated toward zero; nothing for any other value.
std::optional<int64_t> numericResultPointer(const base::json::Value& value);
// x, y and the drag ends read from a flat result; none when it holds none.
std::optional<ResolvedInteractionCoordinates> resolvedCoordinatesFromResult(
    const base::json::Object& result);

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
