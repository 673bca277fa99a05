// Wire records of the service's device-authorization endpoints (the
// device-approval sign-in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/enums.h"
#include "base/json/declare.h"

namespace tamso::api {

// The values the sign-in compares against.
inline const CLIClientSource kCLIClientSourceCursorPlugin{CLIClientSource::CursorPlugin};
// The answer's State is matched against these three values. ApiKeyToken is optional in the same
// record, so an approved state does not by itself prove that a token came with it.
inline const CLIDeviceAuthorizationState kCLIDeviceAuthorizationStatePending{
    CLIDeviceAuthorizationState::Pending};
inline const CLIDeviceAuthorizationState kCLIDeviceAuthorizationStateApproved{
    CLIDeviceAuthorizationState::Approved};
inline const CLIDeviceAuthorizationState kCLIDeviceAuthorizationStateDenied{
    CLIDeviceAuthorizationState::Denied};

// No member has to be set, so a default-constructed request is complete as it stands.
struct CreateCLIDeviceAuthorizationRequest {
  std::optional<std::string> ClientInstanceId;
  std::optional<CLIClientSource> ClientSource;
  std::optional<std::string> DeviceLabel;
};
TAMSO_JSON_RECORD_DECLARE(CreateCLIDeviceAuthorizationRequest);

// DeviceCode goes back to the service in the redeem request, while UserCode and the two addresses
// are there for the person who approves the sign-in.
struct CreateCLIDeviceAuthorizationResponse {
  std::string DeviceCode;
  int64_t ExpiresIn = 0;  // seconds
  int64_t Interval = 0;   // seconds
  std::string UserCode;
  std::string VerificationUri;
  std::string VerificationUriComplete;

  // Compares member by member, so two answers that differ only in ExpiresIn are unequal.
  bool operator==(const CreateCLIDeviceAuthorizationResponse&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(CreateCLIDeviceAuthorizationResponse);

struct RedeemCLIDeviceCredentialRequest {
  std::string DeviceCode;
};
TAMSO_JSON_RECORD_DECLARE(RedeemCLIDeviceCredentialRequest);

// Every member but State may be absent or null.
struct RedeemCLIDeviceCredentialResponse {
  std::optional<std::string> ApiKeyId;
  // Check for presence before use, since State decodes without it.
  std::optional<std::string> ApiKeyToken;
  std::optional<std::string> Email;
  std::optional<std::string> OrgId;
  CLIDeviceAuthorizationState State;
  std::optional<std::string> UserId;
};
TAMSO_JSON_RECORD_DECLARE(RedeemCLIDeviceCredentialResponse);

}  // namespace tamso::api
