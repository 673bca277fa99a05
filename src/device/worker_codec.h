// The worker's protocol records that stay inside the package, and the
// decoders and encoders of every worker record. Private to the device package.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "device/worker_records.h"

namespace tamso::device {

struct workerActionResultEnvelope {
  std::optional<bool> success;
  std::optional<bool> Success;  // wins over success when present
  std::string action;
  std::string error;
};

struct installAcceptedResponse {
  std::string install_id;
  std::string status;
};

struct installStatusResponse {
  std::string install_id;
  std::string status;
  std::optional<WorkerActionResponse> result;
};

struct stepAcceptedResponse {
  std::string step_id;
  std::string status;
};

struct stepStatusResponse {
  std::string step_id;
  std::string status;
  RawJSONText result;
};

struct workerResolveTargetRequest {
  std::string target;
  std::string session_id;
  std::string grounder_type;
};

struct workerResolveTargetResponse {
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  bool found = false;
  std::string error;
};

base::Result<workerActionResultEnvelope> decodeWorkerEnvelope(std::string_view text);
base::Result<WorkerActionResponse> decodeWorkerActionResponse(std::string_view text);
base::Result<installAcceptedResponse> decodeInstallAccepted(std::string_view text);
base::Result<installStatusResponse> decodeInstallStatus(std::string_view text);
base::Result<stepAcceptedResponse> decodeStepAccepted(std::string_view text);
base::Result<stepStatusResponse> decodeStepStatus(std::string_view text);
base::Result<LiveStepResponse> decodeLiveStepResponse(std::string_view text);
base::Result<DeviceLogsPollResponse> decodeDeviceLogsPoll(std::string_view text);
base::Result<PerfPollResponse> decodePerfPoll(std::string_view text);
base::Result<NetworkPollResponse> decodeNetworkPoll(std::string_view text);
base::Result<workerResolveTargetResponse> decodeWorkerResolveTarget(std::string_view text);

base::Result<std::string> encodeInstallRequest(const DeviceInstallRequest& v);
base::Result<std::string> encodeDownloadFileRequest(const DeviceDownloadFileRequest& v);
base::Result<std::string> encodeLiveStepRequest(const LiveStepRequest& v);
base::Result<std::string> encodeWorkerResolveTargetRequest(const workerResolveTargetRequest& v);

}  // namespace tamso::device
