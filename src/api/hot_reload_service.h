// The hot-reload relays.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class HotReloadService {
 public:
  virtual ~HotReloadService() = default;

  // Carries the context's trace hand-off headers, when it has any.
  virtual base::Result<HotReloadRelaySession> CreateHotReloadRelay(
      const base::Context& ctx, std::string_view provider, std::string_view platform) const = 0;

  // The relay id is trimmed of white space.
  virtual base::Result<HotReloadRelayHeartbeatStatus> HeartbeatHotReloadRelay(
      const base::Context& ctx, std::string_view relay_id) const = 0;
  virtual base::Status RevokeHotReloadRelay(const base::Context& ctx,
                                            std::string_view relay_id) const = 0;
};

}  // namespace tamso::api
