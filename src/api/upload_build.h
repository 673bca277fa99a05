// Build artifact uploads: a local file becomes a build version of an app.
// Files above 64 MiB go through the resumable multipart upload
// (multipart_upload.h), smaller ones through an upload session, and services
// without upload sessions through the older presigned flow.
//
//   api::UploadBuildRequest req{.AppID = app, .Version = "1.2.0", .FilePath = path};
//   auto build = TAMSO_TRY(client.UploadBuild(ctx, req));   // build.VersionID ...
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/json/value.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class Client;

// Files larger than this use the multipart upload.
inline constexpr int64_t multipartUploadThresholdBytes = 64LL << 20;
// The largest object one PUT may carry at object storage.
inline constexpr int64_t maxSinglePutUploadBytes = 5LL << 30;
// Per-try limit of the request that creates a build from a staged object.
inline constexpr std::chrono::seconds BuildFinalizationTimeout{90};

struct UploadBuildRequest {
  std::string AppID;  // placed in request paths as given
  std::string Version;
  std::string FilePath;  // never sent
  base::json::Object Metadata;
  bool SetAsCurrent = false;
  // The file's SHA-256 in hex, when the caller already started computing
  // it (PrepareUpload); unset, the upload reads the file for it. A wait for
  // it ends early with the context's error.
  std::function<base::Result<std::string>(const base::Context&)> FileSHA256;
  // Where a warning that does not fail the upload goes (an orphaned build
  // version left behind, a resume record not saved): one line, its line
  // feed included. The caller decides where text goes; unset, it is dropped.
  std::function<void(std::string_view line)> Warn;
};
TAMSO_JSON_RECORD_DECLARE(UploadBuildRequest);

struct UploadBuildResponse {
  std::string VersionID;
  std::string Version;
  std::string PackageID;
  std::vector<std::string> Warnings;
};
TAMSO_JSON_RECORD_DECLARE(UploadBuildResponse);

struct CreateBuildFromURLRequest {
  std::string AppID;  // path only
  std::string FromURL;
  std::map<std::string, std::string> Headers;
  std::string Version;
  base::json::Object Metadata;
  bool SetAsCurrent = false;
};
TAMSO_JSON_RECORD_DECLARE(CreateBuildFromURLRequest);

struct CreateBuildFromURLResponse {
  std::string ID;
  std::string AppID;
  std::string Version;
  std::string ArtifactURL;
  std::optional<std::string> PackageName;
  std::optional<bool> WasReused;
};
TAMSO_JSON_RECORD_DECLARE(CreateBuildFromURLResponse);

// The payload of an upload failure that running the same upload again
// continues: its resume record was kept. Its text ends with the advice to
// re-run; the cause stays reachable.
struct resumableUploadFailure {
  std::string text;
  std::string Text() const { return text; }
};

// --- Pieces shared by the upload paths ---

// Starts, on other threads, what an upload of the file at path needs: the
// load of the HTTP library and, for a file that goes up in parts, the
// whole-file hash. The function returned waits for that hash, or for the
// context given to it to end, which also stops the hash; it is meant for
// UploadBuildRequest::FileSHA256. Destroying the last copy stops the hash
// and waits for both threads.
std::function<base::Result<std::string>(const base::Context&)> PrepareUpload(
    const std::string& path);

// The build's metadata: {"source": "cli_upload"} with every entry of the
// request's metadata on top.
base::json::Object uploadStampedMetadata(const base::json::Object& metadata);

// The non-blank texts of metadata["artifact_validation"]["warnings"], as given.
std::vector<std::string> artifactValidationWarnings(const base::json::Value& metadata);

// A failure of the service that means it offers no upload sessions (and no
// multipart uploads): an APIError itself (not wrapped) of 405, or of 404 that
// does not say "app not found".
bool isUploadSessionUnsupported(const base::Error& err);

// Refuses artifact kinds the service cannot run, before any request.
base::Status validateLocalBuildArtifact(const std::string& path,
                                        const base::json::Object& metadata);
// The metadata's "platform" text, trimmed and lower-cased; "" otherwise.
std::string resolveUploadPlatform(const base::json::Object& metadata);
// The last path element, lower-cased, begins with "split_", "split." or "config.".
bool looksLikeLocalSplitAPKName(std::string_view path);
// The verdict on the ".apk" entries of an archive.
base::Status validateLocalAndroidAPKPaths(const std::vector<std::string>& apk_paths);
base::Status validateLocalZipArtifact(const std::string& path, std::string_view platform);

// The last element of a path as given.
std::string uploadFileName(std::string_view path);

}  // namespace tamso::api
