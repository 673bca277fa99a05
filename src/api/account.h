// Wire records of key revocation, the organisation's plan and support
// requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "base/json/record.h"

namespace tamso::api {

struct RevokeCLIAPIKeyRequest {
  std::string api_key_id;
};
TAMSO_JSON_RECORD(RevokeCLIAPIKeyRequest) {
  field("api_key_id", &Self::api_key_id);
}

struct RevokeCLIAPIKeyResponse {
  bool success = false;
  std::string message;
};
TAMSO_JSON_RECORD(RevokeCLIAPIKeyResponse) {
  field("success", &Self::success);
  field("message", &Self::message);
}

struct BillingPlanResponse {
  std::string plan;
  std::string display_name;
  double monthly_base = 0;
  std::string free_credit_label;
};
TAMSO_JSON_RECORD(BillingPlanResponse) {
  field("plan", &Self::plan);
  field("display_name", &Self::display_name);
  field("monthly_base", &Self::monthly_base);
  field("free_credit_label", &Self::free_credit_label);
}

struct SupportAttachment {
  std::optional<int64_t> last_modified;
  std::string name;
  int64_t size = 0;
  std::optional<std::string> type;
};
TAMSO_JSON_RECORD(SupportAttachment) {
  field("last_modified", &Self::last_modified, kOptional);
  field("name", &Self::name);
  field("size", &Self::size);
  field("type", &Self::type, kOptional);
}

struct SupportContext {
  std::optional<std::string> arch;
  std::optional<std::string> cli_version;
  std::optional<std::string> language;
  std::optional<std::string> os;
  std::optional<std::string> posthog_distinct_id;
  std::optional<std::string> posthog_project_id;
  std::optional<std::string> posthog_replay_url;
  std::optional<std::string> posthog_session_id;
  std::optional<std::string> posthog_status;
  std::optional<SupportContextSource> source;
  std::optional<std::string> timezone;
  std::optional<std::string> user_agent;
  std::optional<std::string> viewport;
};
TAMSO_JSON_RECORD(SupportContext) {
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

struct SupportRequest {
  std::optional<std::vector<SupportAttachment>> attachments;
  std::optional<SupportContext> context;
  std::optional<std::string> current_url;
  std::string message;
  SupportRequestType type;
};
TAMSO_JSON_RECORD(SupportRequest) {
  field("attachments", &Self::attachments, kOptional);
  field("context", &Self::context, kOptional);
  field("current_url", &Self::current_url, kOptional);
  field("message", &Self::message);
  field("type", &Self::type);
}

struct SupportRequestResponse {
  std::optional<bool> attachments_uploaded;
  bool sent = false;
};
TAMSO_JSON_RECORD(SupportRequestResponse) {
  field("attachments_uploaded", &Self::attachments_uploaded, kOptional);
  field("sent", &Self::sent);
}

}  // namespace tamso::api
