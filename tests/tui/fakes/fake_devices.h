// The devices family: the organisation's sessions, a start and a stop; a
// start records its request.
#pragma once

#include <optional>
#include <string>

#include "api/devices.h"
#include "base/text.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Answers device calls from fields a test fills beforehand. Each method records its arguments
// first and then looks at its failure field, so a call that is made to fail still shows in the
// log. Starting or stopping leaves `sessions` as it was; a test that expects a changed list sets
// it itself.
class FakeDevices : public tamso::testing::UnfakedDevices, public virtual CallLog {
 public:
  api::ActiveDeviceSessionsResponse sessions;
  std::optional<base::Error> fail_sessions;
  std::optional<base::Error> fail_stop;
  api::StartDeviceResponse start_response;
  std::optional<base::Error> fail_start;

  // `req` must point to a request: it is read for the log entry before `fail_start` is looked at.
  // Launch variable ids are joined with commas, so ids v1 and v2 give "vars=v1,v2".
  base::Result<api::StartDeviceResponse> StartDevice(
      const base::Context&, const api::StartDeviceRequest* req) const override {
    Record("StartDevice platform=" + req->platform + " model=" + req->device_model +
           " os=" + req->os_version + " vars=" + base::text::Join(req->launch_env_var_ids, ",") +
           " app_url=" + req->app_url + " package=" + req->app_package +
           " simulation=" + (req->is_simulation ? "true" : "false"));
    if (fail_start) return *fail_start;
    return start_response;
  }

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
