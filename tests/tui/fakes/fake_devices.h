// The devices family: the organisation's sessions and their stop.
#pragma once

#include <optional>
#include <string>

#include "api/devices.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

class FakeDevices : public tamso::testing::UnfakedDevices, public virtual CallLog {
 public:
  api::ActiveDeviceSessionsResponse sessions;
  std::optional<base::Error> fail_sessions;
  std::optional<base::Error> fail_stop;

  base::Result<api::ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context&, std::string_view org) const override {
    Record("GetActiveDeviceSessions " + std::string(org));
    if (fail_sessions) return *fail_sessions;
    return sessions;
  }
  base::Result<api::CancelDeviceResponse> CancelDevice(const base::Context&,
                                                       std::string_view id) const override {
    Record("CancelDevice " + std::string(id));
    if (fail_stop) return *fail_stop;
    return api::CancelDeviceResponse{};
  }
};

}  // namespace tamso::tui::testing_support
