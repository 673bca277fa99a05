// Build artifact uploads: the local check, the upload session, the older
// presigned flow with its orphan clean-up, and builds created from an address.
#include "api/upload_build.h"

#include <fmt/format.h>
#include <stdio.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "api/client.h"
#include "api/client_json.h"
#include "api/errors.h"
#include "api/multipart_upload.h"
#include "api/outcome.h"
#include "api/records.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/fs/fs.h"

namespace tamso::api {

namespace fs = platform::fs;
using base::Context;
using base::Error;
using base::Result;
using base::Status;

namespace {

using namespace std::chrono_literals;

// Limits the clean-up delete, which runs apart from the caller's context. It is thus also about
// the longest extra wait that a failed older-style upload adds.
constexpr base::Duration kCleanupTimeout = 15s;

struct uploadSessionRequest {
  std::string Version;
  std::string FileName;
};
TAMSO_JSON_RECORD(uploadSessionRequest) {
  field("version", &Self::Version);
  field("file_name", &Self::FileName);
}

// The content type comes from the service and is passed on unchanged to the PUT, along with the
// address. The upload id links the stored file to the later create request.
struct uploadSessionResponse {
  std::string UploadID;
  std::string UploadURL;
  std::string ContentType;
};
TAMSO_JSON_RECORD(uploadSessionResponse) {
  field("upload_id", &Self::UploadID);
  field("upload_url", &Self::UploadURL);
  field("content_type", &Self::ContentType);
}

struct createBuildRequest {
  std::string UploadID;
  std::string Version;
  base::json::Object Metadata;
  bool SetAsCurrent = false;
};
TAMSO_JSON_RECORD(createBuildRequest) {
  field("upload_id", &Self::UploadID);
  field("version", &Self::Version);
  field("metadata", &Self::Metadata);
  field("set_as_current", &Self::SetAsCurrent);
}

struct buildCreatedResponse {
  std::string ID;
  std::string Version;
  // Optional in the answer; createBuildFromStagedUpload turns a missing name into an empty
  // PackageID.
  std::optional<std::string> PackageName;
  base::json::Value Metadata;
};
TAMSO_JSON_RECORD(buildCreatedResponse) {
  field("id", &Self::ID);
  field("version", &Self::Version);
  field("package_name", &Self::PackageName, kOptional);
  field("metadata", &Self::Metadata, kOmitEmpty);
}

// Unlike a session, this answer already names a build version, made before any byte is uploaded.
// That is why the older flow has to delete it when a later step fails.
struct legacyUploadURLResponse {
  std::string VersionID;
  std::string Version;
  std::string UploadURL;
  std::string ContentType;
};
TAMSO_JSON_RECORD(legacyUploadURLResponse) {
  field("version_id", &Self::VersionID);
  field("version", &Self::Version);
  field("upload_url", &Self::UploadURL);
  field("content_type", &Self::ContentType);
}

// A request that succeeds can still report a failure in `error`, so finalizeRowBackedUpload checks
// this field as well as the status.
struct extractBuildPackageIDResponse {
  std::optional<std::string> PackageID;
  std::optional<std::string> Error;
};
TAMSO_JSON_RECORD(extractBuildPackageIDResponse) {
  field("package_id", &Self::PackageID, kOptional);
  field("error", &Self::Error, kOptional);
}

struct legacyCompleteRequest {
  std::string VersionID;
  base::json::Object Metadata;
  std::string PackageName;
  bool SetAsCurrent = false;
};
TAMSO_JSON_RECORD(legacyCompleteRequest) {
  field("version_id", &Self::VersionID);
  field("metadata", &Self::Metadata);
  field("package_name", &Self::PackageName);
  field("set_as_current", &Self::SetAsCurrent);
}

// Takes the whole Result so that a request can be nested directly in the call. A request that
// failed keeps its own error, which OutcomeUnknown later examines; otherwise the error is that of
// parseResponse.
template <class Out>
Result<Out> DecodeAnswer(const Result<HTTPResponse>& resp) {
  if (!resp.ok()) return resp.error();
  Out out{};
  TAMSO_TRY(parseResponse(*resp, &out));
  return out;
}

}  // namespace

namespace {

// A whole-file hash on a thread of its own, with its own cancellation so
// that a caller who stops waiting (or goes away) also stops the hash.
class backgroundHash {
 public:
  // The hash gets a context made from Background, so no caller's context ends it directly; Wait
  // and the destructor do so through cancel_. The thread starts last, once the state and the
  // cancel function are in place.
  explicit backgroundHash(std::string path) : state_(std::make_shared<State>()) {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    cancel_ = std::move(cancel);
    // The thread owns its copies of the state, context and path and touches no member of the
    // object.
    worker_ = std::thread([state = state_, ctx = std::move(ctx), path = std::move(path)] {
      auto hashed = fileSHA256(ctx, path);
      // Locked after hashing, not during it, so that a waiter can still wake and leave while a
      // large file is being read.
      std::lock_guard lock(state->mu);
      state->result = std::move(hashed);
      state->cv.notify_all();
    });
  }
  // Cancel comes before join: otherwise join would last until the file is fully hashed. Join
  // cannot be dropped, since destroying a joinable std::thread terminates the program.
  ~backgroundHash() {
    cancel_();
    worker_.join();
  }
  backgroundHash(const backgroundHash&) = delete;
  backgroundHash& operator=(const backgroundHash&) = delete;

  // Returns at the first of two events: the hash is finished, or ctx has ended. A finished result
  // stays in the state, so a later call gets it at once. Giving up cancels the hash for good, and
  // a later call then gets whatever the cancelled worker stored.
  Result<std::string> Wait(const Context& ctx) {
    // One waiter at a time; the flag is the waiter's own.
    auto waiter_ended = std::make_shared<bool>(false);
    // The callback shares ownership of the state and flag, so it may run late without touching
    // dead stack variables. It takes the mutex before setting the flag, so the wake-up cannot fall
    // between the waiter's check and its sleep.
    auto unregister = ctx.AfterFunc([state = state_, waiter_ended] {
      std::lock_guard lock(state->mu);
      *waiter_ended = true;
      state->cv.notify_all();
    });
    std::optional<Result<std::string>> out;
    {
      std::unique_lock lock(state_->mu);
      state_->cv.wait(lock, [&] { return state_->result.has_value() || *waiter_ended; });
      // A copy, not a move, so the stored result remains for another call.
      out = state_->result;
    }
    // The callback locks the same mutex, so it is unregistered after the lock's scope has closed.
    unregister();
    // A result that is there wins, even if the context ended at the same moment.
    if (out) return std::move(*out);
    // Nobody else waits for it.
    cancel_();
    // Reached only when the callback has set the flag, so the context has ended and has an error
    // to return.
    return *ctx.Err();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<std::string>> result;
  };
  // Shared by the object, the worker and a pending callback; the last of them to let go frees it.
  std::shared_ptr<State> state_;
  base::CancelFunc cancel_;
  std::thread worker_;
};

}  // namespace

// Starts the slow preparations early and returns a function that delivers the file's SHA-256. A
// large file is hashed in the background from now on; a small one is hashed when the function is
// called.
std::function<Result<std::string>(const Context&)> PrepareUpload(const std::string& path) {
  // The last future of a std::async task blocks in its destructor until the task ends. Both
  // returned lambdas therefore hold a copy, or this function would wait for Prepare before
  // returning. It is shared because std::function needs a copyable callable.
  std::shared_future<void> http_ready =
      std::async(std::launch::async, [] { platform::http::Prepare(); }).share();
  auto info = fs::Stat(path);
  // A file that cannot be examined also takes this path, so its error shows up when the hash is
  // asked for. A size exactly at the threshold counts as small, as in UploadBuild.
  if (!info.ok() || info->size <= multipartUploadThresholdBytes) {
    return [http_ready, path](const Context& ctx) { return fileSHA256(ctx, path); };
  }
  // backgroundHash cannot be copied but std::function must be, hence the shared pointer. Dropping
  // the last copy of the function cancels the hash.
  auto hash = std::make_shared<backgroundHash>(path);
  return [http_ready, hash](const Context& ctx) { return hash->Wait(ctx); };
}

// The stamp is written first, so a caller's own "source" replaces it: {} gives "cli_upload",
// {"source": "ci"} stays "ci".
base::json::Object uploadStampedMetadata(const base::json::Object& metadata) {
  base::json::Object out{{"source", "cli_upload"}};
  for (const auto& [key, value] : metadata)
    out[key] = value;
  return out;
}

// Missing or wrongly typed levels give an empty list, not an error. Entries that are not strings
// or are blank are skipped: ["low SDK", "  ", 7] gives just "low SDK". Kept texts are not trimmed.
std::vector<std::string> artifactValidationWarnings(const base::json::Value& metadata) {
  std::vector<std::string> out;
  if (!metadata.is_object()) return out;
  auto validation = metadata.find("artifact_validation");
  if (validation == metadata.end() || !validation->is_object()) return out;
  auto warnings = validation->find("warnings");
  if (warnings == validation->end() || !warnings->is_array()) return out;
  for (const auto& item : *warnings) {
    if (!item.is_string()) continue;
    const std::string& text = item.get_ref<const std::string&>();
    if (!base::text::TrimSpace(text).empty()) out.push_back(text);
  }
  return out;
}

// Decides whether to fall back to the older flow. A 405 says yes. A 404 says yes unless its text
// mentions "app not found" in any case, because then the app is missing, not the endpoint. Other
// statuses, and errors without an APIError, say no.
bool isUploadSessionUnsupported(const Error& err) {
  const APIError* api = err.payload<APIError>();
  if (api == nullptr) return false;
  if (api->StatusCode == 405) return true;
  if (api->StatusCode != 404) return false;
  std::string text = base::text::ToLower(api->Detail + " " + api->Message);
  return text.find("app not found") == std::string::npos;
}

// The local check comes first, so a bad file fails before any request. The size read here picks
// the path and is handed on to it.
Result<UploadBuildResponse> Client::UploadBuild(const Context& ctx,
                                                const UploadBuildRequest& req) const {
  TAMSO_TRY(validateLocalBuildArtifact(req.FilePath, req.Metadata));
  const std::string file_name = uploadFileName(req.FilePath);
  fs::FileInfo info = TAMSO_TRY(fs::Stat(req.FilePath).Wrap("failed to stat file"));
  if (info.size > multipartUploadThresholdBytes) {
    return uploadBuildMultipart(ctx, req, file_name, info.size);
  }
  return uploadBuildViaSession(ctx, req, file_name, info.size);
}

Result<UploadBuildResponse> Client::uploadBuildMultipart(const Context& ctx,
                                                         const UploadBuildRequest& req,
                                                         const std::string& file_name,
                                                         int64_t file_size) const {
  return MultipartUpload(*this, req, file_name, file_size).Run(ctx);
}

// Asks for a session, PUTs the file, then creates the build from it. No build version is known
// until the last step, so there is nothing to delete on failure.
Result<UploadBuildResponse> Client::uploadBuildViaSession(const Context& ctx,
                                                          const UploadBuildRequest& req,
                                                          const std::string& file_name,
                                                          int64_t file_size) const {
  HTTPResponse resp = TAMSO_TRY(
      doRequest(ctx, "POST",
                fmt::format("/api/v1/apps/{}/builds/upload-session?source=cli_upload", req.AppID),
                JSONBody(uploadSessionRequest{req.Version, file_name})));
  uploadSessionResponse session;
  // An error of doRequest itself has already returned above; just an answer from the service can
  // lead to the older flow. Nothing is uploaded yet, so that flow can start from the beginning.
  if (Status st = parseResponse(resp, &session); !st.ok()) {
    if (isUploadSessionUnsupported(st.error())) {
      return uploadBuildLegacyPresigned(ctx, req, file_name);
    }
    return std::move(st).error();
  }
  TAMSO_TRY(
      uploadFileWithRetry(ctx, session.UploadURL, session.ContentType, req.FilePath, file_size));
  return createBuildFromStagedUpload(ctx, req, session.UploadID);
}

Result<UploadBuildResponse> Client::createBuildFromStagedUpload(
    const Context& ctx, const UploadBuildRequest& req, const std::string& upload_id) const {
  // Copies the client's options and changes the timeout alone, leaving the shared client as it is.
  platform::http::ClientOptions options = httpClient().options();
  options.timeout = BuildFinalizationTimeout;
  const HTTPClient finalization(options);
  createBuildRequest body{upload_id, req.Version, uploadStampedMetadata(req.Metadata),
                          req.SetAsCurrent};
  auto created = DecodeAnswer<buildCreatedResponse>(
      doRequestWithRetryClient(ctx, "POST", fmt::format("/api/v1/apps/{}/builds", req.AppID),
                               JSONBody(std::move(body)), finalization));
  // Must come before the plain error return below, or the user would get no hint that a retry
  // might make a second build. The original error is kept as the cause.
  if (!created.ok() && OutcomeUnknown(created.error())) {
    // The uploaded object is staged; the service may have made the build of it.
    return Error::WithCause(
        fmt::format("the build {} may have been created: {}\nSee whether it was before trying "
                    "again: {}",
                    req.Version, created.error().text(),
                    base::ShownCommand::Of("tamso", "build", "list").Shown()),
        created.error());
  }
  if (!created.ok()) return std::move(created).error();
  return UploadBuildResponse{.VersionID = created->ID,
                             .Version = created->Version,
                             .PackageID = created->PackageName.value_or(""),
                             .Warnings = artifactValidationWarnings(created->Metadata)};
}

Result<UploadBuildResponse> Client::uploadBuildLegacyPresigned(const Context& ctx,
                                                               const UploadBuildRequest& req,
                                                               const std::string& file_name) const {
  auto target = DecodeAnswer<legacyUploadURLResponse>(doRequest(
      ctx, "POST",
      fmt::format("/api/v1/apps/{}/builds/upload-url?version={}&file_name={}&source=cli_upload",
                  req.AppID, base::url::QueryEscape(req.Version),
                  base::url::QueryEscape(file_name))));
  if (!target.ok()) return std::move(target).error();
  // Deletes the version, then hands back the same error, so the clean-up never hides why the
  // upload failed.
  auto orphaned = [&](Error err) {
    bestEffortDeleteBuildVersion(target->VersionID, req);
    return err;
  };
  // The version already exists by now, so even a failed stat has to go through the clean-up.
  auto info = fs::Stat(req.FilePath);
  if (!info.ok()) return orphaned(Error::Wrap("failed to stat file", info.error()));
  if (Status st = uploadFileWithRetry(ctx, target->UploadURL, target->ContentType, req.FilePath,
                                      info->size);
      !st.ok()) {
    return orphaned(std::move(st).error());
  }
  // Removes the row itself when it fails.
  return finalizeRowBackedUpload(ctx, req, target->VersionID);
}

// Has the service extract the package ID, then completes the upload with it. A failure at any step
// deletes the version and returns that step's error.
Result<UploadBuildResponse> Client::finalizeRowBackedUpload(const Context& ctx,
                                                            const UploadBuildRequest& req,
                                                            const std::string& version_id) const {
  auto orphaned = [&](Error err) {
    bestEffortDeleteBuildVersion(version_id, req);
    return err;
  };
  auto extracted = DecodeAnswer<extractBuildPackageIDResponse>(
      doRequest(ctx, "POST", fmt::format("/api/v1/apps/builds/{}/extract-package-id", version_id)));
  if (!extracted.ok()) return orphaned(std::move(extracted).error());
  // Checked before the missing ID, so the service's own reason wins over the general message
  // below.
  if (std::string failure = extracted->Error.value_or(""); !failure.empty()) {
    return orphaned(Error("failed to validate uploaded build: " + failure));
  }
  const std::string package_id = extracted->PackageID.value_or("");
  if (package_id.empty()) {
    return orphaned(Error("failed to validate uploaded build: package ID could not be extracted"));
  }
  base::json::Object metadata = uploadStampedMetadata(req.Metadata);
  // Set after the stamping, so the extracted ID replaces a "package_id" from the caller.
  metadata["package_id"] = package_id;
  auto completed = DecodeAnswer<UploadBuildResponse>(
      doRequest(ctx, "POST", fmt::format("/api/v1/apps/builds/{}/complete-upload", version_id),
                JSONBody(legacyCompleteRequest{version_id, std::move(metadata), package_id,
                                               req.SetAsCurrent})));
  if (!completed.ok()) return orphaned(std::move(completed).error());
  UploadBuildResponse out = std::move(completed).value();
  // Fills gaps in the answer with values already known here, so a success carries both ids.
  if (out.VersionID.empty()) out.VersionID = version_id;
  if (out.PackageID.empty()) out.PackageID = package_id;
  return out;
}

// Uses a fresh context because the upload may have failed through the caller's cancellation, which
// would stop the delete too. A failed delete becomes a warning if the caller set Warn; an empty id
// does nothing.
void Client::bestEffortDeleteBuildVersion(const std::string& version_id,
                                          const UploadBuildRequest& req) const {
  if (version_id.empty()) return;
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kCleanupTimeout);
  auto deleted = DeleteBuildVersion(ctx, version_id);
  cancel();
  if (!deleted.ok() && req.Warn) {
    req.Warn(fmt::format("warning: failed to clean up orphaned build version {}: {}\n", version_id,
                         deleted.error().text()));
  }
}

// Sent through the once-only request helper, with the upload client. The app goes into the path.
Result<CreateBuildFromURLResponse> Client::CreateBuildFromURL(
    const Context& ctx, const CreateBuildFromURLRequest& req) const {
  return DecodeAnswer<CreateBuildFromURLResponse>(doRequestOnceWithClient(
      ctx, "POST", fmt::format("/api/v1/apps/{}/builds/from-url", req.AppID), JSONBody(req),
      &uploadClient()));
}

}  // namespace tamso::api

namespace tamso::api {

// AppID is called "build_var_id" in JSON. FilePath and Warn are not listed, so they stay local.
TAMSO_JSON_RECORD_FIELDS(UploadBuildRequest) {
  field("build_var_id", &Self::AppID);
  field("version", &Self::Version);
  field("metadata", &Self::Metadata, kOmitEmpty);
  field("set_as_current", &Self::SetAsCurrent, kOmitEmpty);
}

// Also decodes the answer of complete-upload in the older flow.
TAMSO_JSON_RECORD_FIELDS(UploadBuildResponse) {
  field("version_id", &Self::VersionID);
  field("version", &Self::Version);
  field("package_id", &Self::PackageID, kOmitEmpty);
  field("warnings", &Self::Warnings, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateBuildFromURLRequest) {
  // AppID is not listed, since the address of the request carries it.
  field("from_url", &Self::FromURL);
  field("headers", &Self::Headers, kOmitEmpty);
  field("version", &Self::Version);
  field("metadata", &Self::Metadata, kOmitEmpty);
  field("set_as_current", &Self::SetAsCurrent, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateBuildFromURLResponse) {
  field("id", &Self::ID);
  field("app_id", &Self::AppID);
  field("version", &Self::Version);
  field("artifact_url", &Self::ArtifactURL);
  field("package_name", &Self::PackageName, kOptional);
  field("was_reused", &Self::WasReused, kOptional);
}

}  // namespace tamso::api
