// A run's report flattened for inspection, its artifact downloads through the
// per-user run cache, and whether the run is still live.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "runinspect/device_state.h"

namespace tamso::api {
class DevicesService;
class ReportsService;
struct DeviceLogsDownloadResponse;
}  // namespace tamso::api
namespace tamso::platform::http {
class Client;
}  // namespace tamso::platform::http

namespace tamso::runinspect {

struct ReportStep {
  std::string StepID;
  int64_t ExecutionOrder = 0;
  std::string StepType;
  std::string Description;
  std::string Status;
  std::string StatusReason;
};

struct Report {
  std::string TaskID;
  std::string ReportID;
  std::string SessionID;
  std::string TestID;
  std::string TestName;
  std::string Platform;
  std::string StartedAt;
  std::string CompletedAt;
  std::optional<bool> Success;
  std::optional<double> DurationSeconds;
  int64_t TotalSteps = 0;
  int64_t FailedSteps = 0;
  std::vector<ReportStep> Steps;
  std::string DeviceStateURL;
  std::string NetworkRequestsURL;
  std::string HardwareMetricsURL;
  std::string PerfettoTraceURL;
  bool DeviceStatePartial = false;
  bool NetworkRequestsPartial = false;
  bool HardwareMetricsPartial = false;
};

struct RunLiveness {
  bool Live = false;
  std::string Platform;
  std::string Status;
};

// Compared by identity (base::Is).
const base::Error& ErrReportNotFound();
const base::Error& ErrNoDeviceStateArtifact();
const base::Error& ErrArtifactNotAvailable();

// Decompressed artifacts larger than this are refused.
inline constexpr int64_t kArtifactByteCeiling = 268435456;

// The cache file names of the artifact kinds.
inline constexpr std::string_view kDeviceStateCacheFile = "device_state.jsonl";
inline constexpr std::string_view kDeviceLogsCacheFile = "device_logs.txt";
inline constexpr std::string_view kNetworkRequestsCacheFile = "network_requests.json";
inline constexpr std::string_view kHardwareMetricsCacheFile = "hardware_metrics.json";

// A run in progress serves its capture at an address holding "/live/".
bool IsLiveURL(std::string_view url);

// $HOME/.tamso/run-cache, or "" (no caching) when the home is unknown.
std::string DefaultCacheDir();

// The client used for presigned downloads when the caller gives none: no
// service headers, and a whole-transfer time limit.
const platform::http::Client& DefaultArtifactClient();

// The artifact's bytes (gunzipped when asked), from the run cache when the
// address is not live and an entry exists; else downloaded and cached. A body
// (decompressed) larger than ceiling bytes is refused.
base::Result<std::string> FetchArtifactBytes(const base::Context& ctx, std::string_view url,
                                             const platform::http::Client* client,
                                             std::string_view cache_root, std::string_view task_id,
                                             std::string_view cache_file, bool gunzip,
                                             int64_t ceiling = kArtifactByteCeiling);

// Downloads the artifact as served into output_path (through a temporary
// file beside it); returns the bytes written.
base::Result<int64_t> DownloadArtifactToFile(const base::Context& ctx, std::string_view url,
                                             const platform::http::Client* client,
                                             const std::string& output_path);

base::Result<api::DeviceLogsDownloadResponse> ResolveDeviceLogsURL(
    const base::Context& ctx, const api::ReportsService& client, std::string_view report_id);

base::Result<Report> FetchReport(const base::Context& ctx, const api::ReportsService& reports,
                                 std::string_view task_id);

base::Result<std::vector<DeviceStateLine>> FetchDeviceStateLines(
    const base::Context& ctx, const Report* report, const platform::http::Client* client,
    std::string_view cache_root);

struct LoadedRun {
  Report report;
  std::vector<DeviceStateLine> lines;
};
base::Result<LoadedRun> LoadArtifacts(const base::Context& ctx, const api::ReportsService& reports,
                                      std::string_view task_id);

base::Result<RunLiveness> ResolveRunLiveness(const base::Context& ctx,
                                             const api::DevicesService& client,
                                             const Report* report);

MapIndexer IndexerFromReport(const Report& report);

}  // namespace tamso::runinspect
