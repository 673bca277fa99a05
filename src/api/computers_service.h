// Remote computers and their shells.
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

class ComputersService {
 public:
  virtual ~ComputersService() = default;

  virtual base::Result<CustomerComputerList> ListComputers(const base::Context& ctx) const = 0;

  // One attempt.
  virtual base::Result<MacShellSession> OpenComputerShellSession(
      const base::Context& ctx, std::string_view instance_id) const = 0;

  // One attempt.
  virtual base::Result<MacShellSession> OpenMacShellSession(const base::Context& ctx) const = 0;
  virtual base::Status TerminateMacShellSession(const base::Context& ctx,
                                                std::string_view session_id) const = 0;
};

}  // namespace tamso::api
