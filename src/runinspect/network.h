// Network captures (the finished run's document or a live run's JSON lines),
// request filters and the per-host roll-up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"

namespace re2 {
class RE2;
}

namespace tamso::runinspect {

struct NetworkRequest {
  std::string url;
  std::string method;
  int64_t status_code = 0;
  double start_time_s = 0;
  double video_relative_s = 0;
  double duration_ms = 0;
  int64_t request_body_size = 0;
  int64_t response_body_size = 0;
  std::optional<std::string> error;
  std::optional<std::map<std::string, std::string>> request_headers;
  std::optional<std::map<std::string, std::string>> response_headers;
  std::optional<std::string> request_body_preview;
  std::optional<std::string> response_body_preview;
  base::json::RawJSON request_body_truncated;
  base::json::RawJSON response_body_truncated;
  bool is_auth = false;

  // A transport error (an empty text included) or a status of 400 or more.
  bool Failed() const { return error.has_value() || status_code >= 400; }
};
TAMSO_JSON_RECORD_DECLARE(NetworkRequest);

struct NetworkSummary {
  int64_t total_requests = 0;
  int64_t failed_requests = 0;
  double total_duration_ms = 0;
  int64_t total_response_bytes = 0;
};
TAMSO_JSON_RECORD_DECLARE(NetworkSummary);

struct NetworkCapture {
  std::vector<NetworkRequest> requests;
  NetworkSummary summary;
};
TAMSO_JSON_RECORD_DECLARE(NetworkCapture);

struct StatusMatcher {
  int64_t Exact = 0;
  int64_t Bucket = 0;
  bool Matches(int64_t code) const;
};

struct NetworkFilter {
  std::vector<std::string> HostGlobs;
  std::vector<StatusMatcher> Statuses;
  bool FailedOnly = false;
  std::shared_ptr<const re2::RE2> Grep;
  std::optional<double> SinceSeconds;
  std::optional<double> UntilSeconds;

  bool matches(const NetworkRequest& request) const;
  std::vector<NetworkRequest> Apply(const std::vector<NetworkRequest>& requests) const;
};

struct HostRollup {
  std::string Host;
  int64_t Count = 0;
  int64_t FailedCount = 0;
  int64_t BytesIn = 0;
  double TotalDurationS = 0;
};

base::Result<NetworkCapture> ParseNetwork(std::string_view bytes);
base::Result<NetworkCapture> ParseNetworkCapture(std::string_view bytes);
base::Result<NetworkCapture> ParseLiveNetwork(std::string_view bytes);
std::vector<StatusMatcher> ParseStatuses(const std::vector<std::string>& texts);
std::vector<HostRollup> RollupByHost(const std::vector<NetworkRequest>& requests);

// Whether the first JSON object of bytes has a member named key.
bool isAggregated(std::string_view bytes, std::string_view key);
// Calls visit with each trimmed non-blank line; "scan live jsonl: %w" on a
// line longer than the limit.
base::Status scanLiveJSONL(std::string_view bytes,
                           const std::function<void(std::string_view)>& visit);

std::string extractHost(std::string_view url);
bool matchHost(std::string_view host, std::string_view pattern);

}  // namespace tamso::runinspect
