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

// A worker's answer read as the record T, and a request record written: T is
// one of the records above or of worker_records.h that the worker exchanges,
// each instantiated in worker_records.cpp beside its fields.
template <class T>
base::Result<T> decodeWorkerRecord(std::string_view text);
template <class T>
base::Result<std::string> encodeWorkerRecord(const T& v);

}  // namespace tamso::device
