// Key revocation, the organisation's plan and support requests.
#include "api/account.h"
#include "api/client.h"
#include "api/client_json.h"

namespace tamso::api {

using base::Context;

Status Client::RevokeCLIAPIKey(const Context& ctx, std::string_view api_key_id) const {
  HTTPResponse resp =
      TAMSO_TRY(doRequestOnce(ctx, "POST", "/api/v1/entity/users/revoke_cli_api_key",
                              JSONBody(RevokeCLIAPIKeyRequest{std::string(api_key_id)})));
  // The answer must be the record; what it says is not used.
  RevokeCLIAPIKeyResponse out;
  return parseResponse(resp, &out);
}

Result<BillingPlanResponse> Client::GetBillingPlan(const Context& ctx) const {
  HTTPResponse resp = TAMSO_TRY(doRequest(ctx, "GET", "/api/v1/execution/billing/plan"));
  BillingPlanResponse out;
  TAMSO_TRY(parseResponse(resp, &out));
  return out;
}

Result<SupportRequestResponse> Client::CreateSupportRequest(const Context& ctx,
                                                            const SupportRequest& req) const {
  HTTPResponse resp =
      TAMSO_TRY(doRequestOnce(ctx, "POST", "/api/v1/support/requests", JSONBody(req)));
  SupportRequestResponse out;
  TAMSO_TRY(parseResponse(resp, &out));
  return out;
}

}  // namespace tamso::api
