// Who the credential belongs to, the plan, support requests and the
// device authorization of a sign-in.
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

class AccountService {
 public:
  virtual ~AccountService() = default;

  // Who the credential belongs to.
  virtual base::Result<ValidateAPIKeyResponse> ValidateAPIKey(const base::Context& ctx) const = 0;

  // Revokes a key issued to the command line; one attempt.
  virtual base::Status RevokeCLIAPIKey(const base::Context& ctx,
                                       std::string_view api_key_id) const = 0;
  virtual base::Result<BillingPlanResponse> GetBillingPlan(const base::Context& ctx) const = 0;

  // One attempt: a request that failed in transit may have reached the service.
  virtual base::Result<SupportRequestResponse> CreateSupportRequest(
      const base::Context& ctx, const SupportRequest& req) const = 0;

  // One attempt each; a pending redemption is a success.
  virtual base::Result<CreateCLIDeviceAuthorizationResponse> CreateCLIDeviceAuthorization(
      const base::Context& ctx, const CreateCLIDeviceAuthorizationRequest& req) const = 0;
  virtual base::Result<RedeemCLIDeviceCredentialResponse> RedeemCLIDeviceCredential(
      const base::Context& ctx, std::string_view device_code) const = 0;
};

}  // namespace tamso::api
