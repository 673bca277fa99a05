// Wire records of key revocation, the organisation's plan and support
// requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "base/json/declare.h"

namespace tamso::api {

struct RevokeCLIAPIKeyRequest {
  std::string api_key_id;
};
TAMSO_JSON_RECORD_DECLARE(RevokeCLIAPIKeyRequest);

struct RevokeCLIAPIKeyResponse {
  bool success = false;
  std::string message;
};
TAMSO_JSON_RECORD_DECLARE(RevokeCLIAPIKeyResponse);

struct BillingPlanResponse {
  std::string plan;
  std::string display_name;
  double monthly_base = 0;
  std::string free_credit_label;
};
TAMSO_JSON_RECORD_DECLARE(BillingPlanResponse);

struct SupportAttachment {
  std::optional<int64_t> last_modified;
  std::string name;
  int64_t size = 0;
  std::optional<std::string> type;
};
TAMSO_JSON_RECORD_DECLARE(SupportAttachment);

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
TAMSO_JSON_RECORD_DECLARE(SupportContext);

struct SupportRequest {
  std::optional<std::vector<SupportAttachment>> attachments;
  std::optional<SupportContext> context;
  std::optional<std::string> current_url;
  std::string message;
  SupportRequestType type;
};
TAMSO_JSON_RECORD_DECLARE(SupportRequest);

struct SupportRequestResponse {
  std::optional<bool> attachments_uploaded;
  bool sent = false;
};
TAMSO_JSON_RECORD_DECLARE(SupportRequestResponse);

}  // namespace tamso::api
