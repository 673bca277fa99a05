#include "api/account.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(RevokeCLIAPIKeyRequest) {
  field("api_key_id", &Self::api_key_id);
}

TAMSO_JSON_RECORD_FIELDS(RevokeCLIAPIKeyResponse) {
  field("success", &Self::success);
  field("message", &Self::message);
}

TAMSO_JSON_RECORD_FIELDS(BillingPlanResponse) {
  field("plan", &Self::plan);
  field("display_name", &Self::display_name);
  field("monthly_base", &Self::monthly_base);
  field("free_credit_label", &Self::free_credit_label);
}

TAMSO_JSON_RECORD_FIELDS(SupportAttachment) {
  field("last_modified", &Self::last_modified, kOptional);
  field("name", &Self::name);
  field("size", &Self::size);
  field("type", &Self::type, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(SupportContext) {
  field("arch", &Self::arch, kOptional);
  field("cli_version", &Self::cli_version, kOptional);
  field("language", &Self::language, kOptional);
  field("os", &Self::os, kOptional);
  field("posthog_distinct_id", &Self::posthog_distinct_id, kOptional);
  field("posthog_project_id", &Self::posthog_project_id, kOptional);
  field("posthog_replay_url", &Self::posthog_replay_url, kOptional);
  field("posthog_session_id", &Self::posthog_session_id, kOptional);
  field("posthog_status", &Self::posthog_status, kOptional);
  field("source", &Self::source, kOptional);
  field("timezone", &Self::timezone, kOptional);
  field("user_agent", &Self::user_agent, kOptional);
  field("viewport", &Self::viewport, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(SupportRequest) {
  field("attachments", &Self::attachments, kOptional);
  field("context", &Self::context, kOptional);
  field("current_url", &Self::current_url, kOptional);
  field("message", &Self::message);
  field("type", &Self::type);
}

TAMSO_JSON_RECORD_FIELDS(SupportRequestResponse) {
  field("attachments_uploaded", &Self::attachments_uploaded, kOptional);
  field("sent", &Self::sent);
}

}  // namespace tamso::api
