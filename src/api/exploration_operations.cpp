// Explorations, the device-authorization endpoints, remote computers and Mac
// shells.
#include "api/device_authorization.h"
#include "api/endpoint.h"
#include "api/explorations.h"

namespace tamso::api {

using base::Context;
using base::Error;

Result<ExplorationLaunchResponse> Client::LaunchExploration(
    const Context& ctx, std::string_view app_id, const ExplorationLaunchRequest& req) const {
  return Call<ExplorationLaunchResponse>(*this, ctx,
                                         Post("/api/v1/explorations/apps/%s", app_id).Once(), req);
}

Result<ExplorationRunResponse> Client::GetExploration(const Context& ctx,
                                                      std::string_view run_id) const {
  return Call<ExplorationRunResponse>(*this, ctx, Get("/api/v1/explorations/%s", run_id));
}

Result<ExplorationRunReportResponse> Client::GetExplorationReport(const Context& ctx,
                                                                  std::string_view run_id) const {
  return Call<ExplorationRunReportResponse>(*this, ctx,
                                            Get("/api/v1/explorations/%s/report", run_id));
}

Result<ExplorationCancelResponse> Client::CancelExploration(const Context& ctx,
                                                            std::string_view run_id) const {
  return Call<ExplorationCancelResponse>(*this, ctx,
                                         Post("/api/v1/explorations/%s/cancel", run_id));
}

// The two device-authorization operations name a failure to get any answer;
// an answer of 400 and above stays the plain APIError.
Result<CreateCLIDeviceAuthorizationResponse> Client::CreateCLIDeviceAuthorization(
    const Context& ctx, const CreateCLIDeviceAuthorizationRequest& req) const {
  auto resp = Send(*this, ctx, Post("/api/v1/entity/users/cli-device-authorizations").Once(),
                   JSONBody(req));
  if (!resp.ok()) return Error::Wrap("failed to start device authorization", resp.error());
  CreateCLIDeviceAuthorizationResponse out;
  TAMSO_TRY(parseResponse(*resp, &out));
  return out;
}

Result<RedeemCLIDeviceCredentialResponse> Client::RedeemCLIDeviceCredential(
    const Context& ctx, std::string_view device_code) const {
  auto resp =
      Send(*this, ctx, Post("/api/v1/entity/users/cli-device-authorizations/credentials").Once(),
           JSONBody(RedeemCLIDeviceCredentialRequest{std::string(device_code)}));
  if (!resp.ok()) return Error::Wrap("failed to poll device authorization", resp.error());
  RedeemCLIDeviceCredentialResponse out;
  TAMSO_TRY(parseResponse(*resp, &out));
  return out;
}

Result<CustomerComputerList> Client::ListComputers(const Context& ctx) const {
  return Call<CustomerComputerList>(*this, ctx, Get("/api/v1/execution/computers"));
}

Result<MacShellSession> Client::OpenComputerShellSession(const Context& ctx,
                                                         std::string_view instance_id) const {
  return Call<MacShellSession>(
      *this, ctx, Post("/api/v1/execution/computers/%s/shell-sessions", instance_id).Once());
}

Result<MacShellSession> Client::OpenMacShellSession(const Context& ctx) const {
  return Call<MacShellSession>(*this, ctx, Post("/api/v1/execution/mac/shell-sessions").Once());
}

Status Client::TerminateMacShellSession(const Context& ctx, std::string_view session_id) const {
  return Call(*this, ctx, Delete("/api/v1/execution/mac/shell-sessions/%s", session_id));
}

}  // namespace tamso::api
