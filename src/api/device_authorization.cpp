/*
 * Binds the members of the device sign-in records to their JSON keys, for encoding the requests
 * and decoding the answers. The quoted keys are the wire contract: a member may be renamed freely,
 * its key may not.
 */
#include "api/device_authorization.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(CreateCLIDeviceAuthorizationRequest) {
  field("client_instance_id", &Self::ClientInstanceId, kOptional);
  field("client_source", &Self::ClientSource, kOptional);
  field("device_label", &Self::DeviceLabel, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CreateCLIDeviceAuthorizationResponse) {
  field("device_code", &Self::DeviceCode);
  field("expires_in", &Self::ExpiresIn);
  field("interval", &Self::Interval);
  field("user_code", &Self::UserCode);
  field("verification_uri", &Self::VerificationUri);
  field("verification_uri_complete", &Self::VerificationUriComplete);
}

TAMSO_JSON_RECORD_FIELDS(RedeemCLIDeviceCredentialRequest) {
  field("device_code", &Self::DeviceCode);
}

TAMSO_JSON_RECORD_FIELDS(RedeemCLIDeviceCredentialResponse) {
  field("api_key_id", &Self::ApiKeyId, kOptional);
  field("api_key_token", &Self::ApiKeyToken, kOptional);
  field("email", &Self::Email, kOptional);
  field("org_id", &Self::OrgId, kOptional);
  // The one key of this answer without kOptional, because an answer may have a state to report and
  // no credential to go with it.
  field("state", &Self::State);
  field("user_id", &Self::UserId, kOptional);
}

}  // namespace tamso::api
