// Device sessions: starting and stopping them, their targets, grounding,
// the worker connection, the device proxy and session artifacts.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class DevicesService {
 public:
  virtual ~DevicesService() = default;

  // The answer of a device-proxy action: its bytes and status.
  struct ProxyResult {
    std::string body;
    int status = 0;
  };

  // Sends trace hand-off headers; an answered `error` comes back without an
  // error value (with the plan upgrade hint when it reports a concurrency
  // limit). A null request fails before anything is sent.
  virtual base::Result<StartDeviceResponse> StartDevice(const base::Context& ctx,
                                                        const StartDeviceRequest* req) const = 0;
  virtual base::Result<AllPlatformTargets> GetDeviceTargets(const base::Context& ctx) const = 0;
  virtual base::Result<GroundElementResponse> GroundElement(
      const base::Context& ctx, const GroundElementRequest& req) const = 0;
  virtual base::Result<WorkerConnectionResponse> GetWorkerWSURL(
      const base::Context& ctx, std::string_view workflow_run_id) const = 0;
  virtual base::Result<ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context& ctx, std::string_view org_id) const = 0;
  virtual base::Result<DeviceSessionDetail> GetDeviceSessionByID(
      const base::Context& ctx, std::string_view session_id) const = 0;
  virtual base::Result<DeviceSessionHistoryResponse> GetDeviceSessionHistory(
      const base::Context& ctx, int limit, int offset) const = 0;

  // A refused stop fails with DeviceSessionStopRejectedError, an unconfirmed
  // one with DeviceSessionStopPendingError; both carry the answer
  // (StopResponseOf).
  virtual base::Result<CancelDeviceResponse> CancelDevice(
      const base::Context& ctx, std::string_view workflow_run_id) const = 0;
  virtual base::Result<CancelDeviceResponse> StopDeviceSession(
      const base::Context& ctx, std::string_view session_id) const = 0;

  // The screenshot's bytes; HTTP 400 and above fail.
  virtual base::Result<std::string> ProxyScreenshot(const base::Context& ctx,
                                                    std::string_view workflow_run_id) const = 0;

  // A worker action through the service's device proxy: the answer's bytes
  // and status, whatever the status, but for 401: the service refused the
  // key, an APIError as any of its answers gives. The action is a worker path, possibly
  // with a query; each segment is escaped, and empty, "." and ".." segments
  // are refused.
  virtual base::Result<ProxyResult> ProxyWorkerRequest(
      const base::Context& ctx, std::string_view workflow_run_id, std::string_view action,
      const std::optional<base::json::Value>& body) const = 0;
  virtual base::Result<SessionArtifactUploadResponse> GetSessionArtifactUploadURL(
      const base::Context& ctx, std::string_view session_id,
      const SessionArtifactUploadRequest& req) const = 0;
};

}  // namespace tamso::api
