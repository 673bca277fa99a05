// The records that travel to and from a session's worker: installs, file
// downloads, live steps, the live log, performance and network polls, and
// grounded coordinates. Their JSON codecs live in worker_records.cpp; the
// poll items are declared records, which the MCP poll tools' outputs hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::device {

// One JSON value kept as its text, undecoded; empty text is no value.
struct RawJSONText {
  std::string text;

  bool empty() const { return text.empty(); }
  bool operator==(const RawJSONText&) const = default;
};

// Install mode of an asynchronous install ("fast" for a full build).
using DeviceInstallMode = std::string;

// Body of "/install_async"; every key is left out when empty.
struct DeviceInstallRequest {
  std::string app_url;
  std::string app_path;
  std::string bundle_id;
  std::string platform;
  DeviceInstallMode install_mode;
  std::vector<std::string> deleted_files;
};

// The body of a one-shot action of the worker (a gesture, "/key", "/launch",
// "/install", "/set_location", ...): what an action sets, its keys in
// alphabetical order; the rest is left out. The command line and the MCP
// server build their bodies with it.
struct WorkerActionBody {
  std::optional<std::string> app_url;
  std::optional<std::string> bundle_id;
  std::optional<bool> clear_first;
  std::optional<std::string> direction;
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> end_x;
  std::optional<int64_t> end_y;
  std::optional<std::string> key;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> scale;
  std::optional<std::string> session_id;
  std::optional<int64_t> start_x;
  std::optional<int64_t> start_y;
  std::optional<std::string> target;
  std::optional<std::string> text;
  std::optional<std::string> url;
  std::optional<int64_t> x;
  std::optional<int64_t> y;
};
TAMSO_JSON_RECORD_DECLARE(WorkerActionBody);

// The worker's report of one finished action.
struct WorkerActionResponse {
  bool success = false;
  std::string action;
  double latency_ms = 0;
  std::string error;
  std::string bundle_id;
  std::string device_path;
  bool data_preserved = false;
  std::string install_method;
};

// Body of "/download_file".
struct DeviceDownloadFileRequest {
  std::string url;
  std::string filename;
};

// Body of "/execute_step".
struct LiveStepRequest {
  std::string step_type;
  std::string step_description;
  RawJSONText metadata;  // a JSON object
  std::string step_id;
  std::string node_id;
  std::string test_id;
  std::string run_id;
  std::string session_id;
  std::string org_id;
  std::string access_token;
  std::string workflow_run_id;
  std::string execution_id;
  std::string report_id;
  std::string step_db_id;
  std::string parent_step_db_id;
  std::string source_module_id;
};

// The result of one live step.
struct LiveStepResponse {
  bool success = false;
  std::string step_type;
  std::string step_id;
  std::string workflow_run_id;
  std::string session_id;
  std::string execution_id;
  std::string report_id;
  RawJSONText step_output;
};

struct DeviceLogsPollResponse {
  bool success = false;
  std::string platform;
  std::string session_id;
  std::string next_cursor;
  bool capture_running = false;
  std::vector<std::string> items;
};

struct PerfSampleItem {
  double timestamp = 0;
  RawJSONText cpu;
  RawJSONText memory_app;
  RawJSONText memory_system;
  std::optional<double> fps;
};
TAMSO_JSON_RECORD_DECLARE(PerfSampleItem);

struct PerfPollSummary {
  int64_t sample_count = 0;
  std::optional<double> window_start;
  std::optional<double> window_end;
  std::optional<double> avg_cpu_percent;
  std::optional<double> peak_rss_mb;
  std::optional<double> avg_rss_mb;
  std::optional<double> avg_fps;
};
TAMSO_JSON_RECORD_DECLARE(PerfPollSummary);

struct PerfPollResponse {
  bool success = false;
  std::string platform;
  std::string session_id;
  std::string next_cursor;
  bool capture_running = false;
  std::vector<PerfSampleItem> items;
  std::optional<PerfPollSummary> summary;
};

struct LiveNetworkTiming {
  std::optional<double> dns_ms;
  std::optional<double> connect_ms;
  std::optional<double> tls_ms;
  std::optional<double> ttfb_ms;
  std::optional<double> download_ms;
  std::optional<std::string> protocol;
};
TAMSO_JSON_RECORD_DECLARE(LiveNetworkTiming);

struct LiveNetworkRequestItem {
  std::string url;
  std::string method;
  int64_t status_code = 0;
  double start_time_s = 0;
  std::optional<double> video_relative_s;
  double duration_ms = 0;
  int64_t request_body_size = 0;
  int64_t response_body_size = 0;
  std::optional<std::string> error;
  bool is_auth = false;
  std::optional<std::string> content_type;
  std::optional<LiveNetworkTiming> timing;
};
TAMSO_JSON_RECORD_DECLARE(LiveNetworkRequestItem);

struct NetworkPollResponse {
  bool success = false;
  std::string platform;
  std::string session_id;
  std::string next_cursor;
  bool capture_running = false;
  std::vector<LiveNetworkRequestItem> items;
};

// Device coordinates in pixels.
struct ResolvedTarget {
  int64_t X = 0;
  int64_t Y = 0;

  bool operator==(const ResolvedTarget&) const = default;
};

// Compact JSON of the records, for printing.
base::Result<std::string> EncodeJSON(const WorkerActionResponse& v);
base::Result<std::string> EncodeJSON(const LiveStepResponse& v);
base::Result<std::string> EncodeJSON(const DeviceLogsPollResponse& v);
base::Result<std::string> EncodeJSON(const PerfPollResponse& v);
base::Result<std::string> EncodeJSON(const NetworkPollResponse& v);

// One compact document of the body ("{}" in the unlikely case it cannot be
// written).
std::string WorkerActionBodyText(const WorkerActionBody& body);

// The installed app's id in an install reply: the first non-blank of
// bundle_id, package_name and app_package; empty when there is none.
std::string extractInstallBundleID(std::string_view reply);

}  // namespace tamso::device
