// How a delta archive of a rebuilt app reaches a cloud device: the archive
// goes to the session's artifact store, then the worker installs it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::api {
class DevicesService;
}
namespace tamso::device {
struct DeviceSession;
class DeviceSessionManager;
}  // namespace tamso::device

namespace tamso::devpush {

struct ArtifactRef {
  std::string URL;   // where the worker downloads the archive
  std::string Path;  // a path on the worker; empty from ProxyS3Transport
};

struct InstallOpts {
  std::string Mode;
  std::string BundleID;
  std::string Platform;
  // Paths inside the bundle that the worker removes.
  std::vector<std::string> DeletedFiles;
};

struct InstallResult {
  bool Success = false;
  std::string BundleID;
  bool DataPreserved = false;
  std::string InstallMethod;
  double LatencyMs = 0;
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(InstallResult);

class WorkerTransport {
 public:
  virtual ~WorkerTransport() = default;
  virtual base::Result<ArtifactRef> PushArtifact(const base::Context& ctx,
                                                 const device::DeviceSession& session,
                                                 const std::string& archive) = 0;
  // A worker that answers without success gives the result in the error's
  // payload (see InstallFailure) besides the error text.
  virtual base::Result<InstallResult> SendInstall(const base::Context& ctx,
                                                  const device::DeviceSession& session,
                                                  const ArtifactRef& ref,
                                                  const InstallOpts& opts) = 0;
};

// The payload of a refused install: what the worker answered.
struct InstallFailure {
  InstallResult result;
  std::string text;
  std::string Text() const { return text; }
};

// Uploads through a presigned address of the service and installs through
// the session manager's worker proxy.
class ProxyS3Transport : public WorkerTransport {
 public:
  ProxyS3Transport(const api::DevicesService& devices, device::DeviceSessionManager& sessionMgr)
      : devices_(devices), sessionMgr_(sessionMgr) {}

  base::Result<ArtifactRef> PushArtifact(const base::Context& ctx,
                                         const device::DeviceSession& session,
                                         const std::string& archive) override;
  base::Result<InstallResult> SendInstall(const base::Context& ctx,
                                          const device::DeviceSession& session,
                                          const ArtifactRef& ref, const InstallOpts& opts) override;

 private:
  const api::DevicesService& devices_;
  device::DeviceSessionManager& sessionMgr_;
};

// One plain PUT of the bytes (no service credentials, no retry, 60-second
// limit). Only a 2xx answer is success.
base::Status putBytesToPresignedURL(const base::Context& ctx, std::string_view uploadURL,
                                    std::string_view contentType, const std::string& data);

}  // namespace tamso::devpush
