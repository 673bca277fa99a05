/*
 * Brings a delta archive to a device in two calls. PushArtifact asks the service for an upload
 * address, puts the archive there and returns the matching download address; SendInstall hands
 * that address to the session's worker and translates its answer. PushArtifact comes first,
 * because its ArtifactRef is the input of SendInstall.
 */
#include <fmt/format.h>

#include "api/devices.h"
#include "api/devices_service.h"
#include "api/remote_builds.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/worker_records.h"
#include "devpush/devpush.h"

namespace tamso::devpush {

base::Result<ArtifactRef> ProxyS3Transport::PushArtifact(const base::Context& ctx,
                                                         const device::DeviceSession& session,
                                                         const std::string& archive) {
  api::SessionArtifactUploadRequest req;
  req.content_type = "application/zip";
  // Presigned addresses can be bound to the announced size and content type, so this request and
  // the PUT below must agree; change both "application/zip" strings together.
  req.file_size = static_cast<int64_t>(archive.size());
  auto target = devices_.GetSessionArtifactUploadURL(ctx, session.SessionID, req);
  if (!target.ok()) return base::Error::Wrap("failed to get upload URL", target.error());
  if (base::Status put =
          putBytesToPresignedURL(ctx, target->upload_url, "application/zip", archive);
      !put.ok()) {
    return base::Error::Wrap("failed to upload delta", put.error());
  }
  return ArtifactRef{.URL = target->download_url, .Path = ""};
}

base::Result<InstallResult> ProxyS3Transport::SendInstall(const base::Context& ctx,
                                                          const device::DeviceSession& session,
                                                          const ArtifactRef& ref,
                                                          const InstallOpts& opts) {
  device::DeviceInstallRequest req{.app_url = ref.URL,
                                   .app_path = ref.Path,
                                   .bundle_id = opts.BundleID,
                                   .platform = opts.Platform,
                                   .install_mode = opts.Mode,
                                   .deleted_files = opts.DeletedFiles};
  // The worker is addressed by the session's Index, whereas the upload request uses its SessionID.
  auto answer = sessionMgr_.InstallAppForSessionWithProgress(ctx, session.Index, nullptr, req);
  if (!answer.ok()) return base::Error::Wrap("install request failed", answer.error());
  InstallResult result{.Success = answer->success,
                       .BundleID = answer->bundle_id,
                       .DataPreserved = answer->data_preserved,
                       .InstallMethod = answer->install_method,
                       .LatencyMs = answer->latency_ms,
                       .Error = answer->error};
  // The call can succeed while the install did not. The full result travels as the error's
  // payload, and an empty Error reads "worker install failed: install action failed".
  if (!result.Success) {
    const std::string reason = result.Error.empty() ? "install action failed" : result.Error;
    return base::Error::Of(InstallFailure{result, "worker install failed: " + reason});
  }
  return result;
}

}  // namespace tamso::devpush
