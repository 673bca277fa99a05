// Resumable multipart uploads of build artifacts straight to object storage.
// The service starts (or resumes) the storage upload and hands out presigned
// part addresses; the parts are sent in parallel from their file offsets, the
// storage upload is completed with an XML document, and the service creates
// the build from the assembled object. A small record per upload in
// ~/.tamso/uploads lets the same upload continue after an interruption.
//
// Failures are either permanent (the storage upload is aborted and the record
// deleted) or resumable (the record stays, the error carries a
// resumableUploadFailure and its text ends with kResumeAdvice).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/upload_build.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::api {

inline constexpr int defaultMultipartUploadConcurrency = 4;
inline constexpr int maxMultipartUploadConcurrency = 64;
// Passes without progress at one connection before the upload stops.
inline constexpr int uploadMaxStallPasses = 3;
// Limit of the abort request, which runs under a context of its own.
inline constexpr std::chrono::seconds multipartAbortTimeout{15};
inline constexpr std::string_view kResumeAdvice =
    "; re-run the same command to resume from where it stopped";

// The resume record of one upload.
struct resumableUploadState {
  std::string UploadID;    // the service's id of the staged upload
  std::string S3UploadID;  // object storage's id of the multipart upload
  std::string AppID;
  std::string Version;
  std::string FileName;
  std::string FilePath;  // as the caller gave it
  int64_t FileSize = 0;
  std::string FileHash;  // SHA-256 of the artifact, lower-case hex
  int64_t PartSize = 0;
  bool Assembled = false;  // storage assembled the object; only finalisation is missing

  bool matches(int64_t size, std::string_view hash) const {
    return FileSize == size && FileHash == hash;
  }
};
TAMSO_JSON_RECORD_DECLARE(resumableUploadState);

struct multipartUploadPartURL {
  int PartNumber = 0;  // from 1
  std::string UploadURL;
};
TAMSO_JSON_RECORD_DECLARE(multipartUploadPartURL);

struct multipartUploadStartResponse {
  std::string UploadID;
  std::string S3UploadID;
  int64_t PartSize = 0;
  std::vector<multipartUploadPartURL> Parts;
  std::string CompleteURL;
  std::string AbortURL;
};
TAMSO_JSON_RECORD_DECLARE(multipartUploadStartResponse);

struct multipartUploadedPart {
  int PartNumber = 0;
  std::string ETag;
  int64_t Size = 0;
};
TAMSO_JSON_RECORD_DECLARE(multipartUploadedPart);

struct multipartResumeResponse {
  std::string UploadID;
  std::string S3UploadID;
  int64_t PartSize = 0;
  std::vector<multipartUploadPartURL> Parts;
  std::vector<multipartUploadedPart> UploadedParts;
  std::string CompleteURL;
  std::string AbortURL;
};
TAMSO_JSON_RECORD_DECLARE(multipartResumeResponse);

struct multipartCompletedPart {
  int PartNumber = 0;
  std::string ETag;  // as the storage's ETag header gave it

  bool operator==(const multipartCompletedPart&) const = default;
};

struct multipartPlan {
  std::string uploadID;  // the service's upload id
  int64_t partSize = 0;
  std::vector<multipartUploadPartURL> parts;
  std::map<int, std::string> uploaded;  // part number -> ETag, already in storage
  std::string completeURL;
  std::string abortURL;
};

// A failure that neither retrying nor resuming can cure. Its text is the
// cause's, which stays reachable.
struct permanentUploadError {
  std::string text;
  std::string Text() const { return text; }
};
// The parts upload stalled; the record is kept.
struct uploadInterruptedError {
  std::string text;
  std::string Text() const { return text; }
};
base::Error permanentUploadFailure(const base::Error& cause);
base::Error uploadInterrupted(const base::Error& cause);

// max(600 s, 120 s + 1 s per whole 32 KiB of the part).
base::Duration partUploadAttemptTimeout(int64_t part_length);
// TAMSO_UPLOAD_CONCURRENCY, trimmed: empty gives 4; a positive integer, at
// most 64; anything else a debug line and 4.
int uploadConcurrency();
// The length of a part (0 when it starts at or past the end of the file).
int64_t partLength(int64_t part_size, int part_number, int64_t file_size);
// The part size and count cover the file and there is a completion address.
bool multipartPlanCovers(int64_t part_size, size_t part_count, std::string_view complete_url,
                         int64_t file_size);
// <CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>...</ETag></Part>...
// with the parts sorted by part number.
base::Result<std::string> encodeCompleteMultipartUpload(std::vector<multipartCompletedPart> parts);

// --- The resume record store ---

// SHA-256 (lower-case hex) of app id, version, absolute path and size,
// separated by NUL bytes.
std::string uploadStateKey(std::string_view app_id, std::string_view version,
                           const std::string& path, int64_t size);
// The streamed SHA-256 of a file in lower-case hex. The context is checked
// between chunks: once it ends, the hash stops within a few MiB read and its
// error is returned.
base::Result<std::string> fileSHA256(const base::Context& ctx, const std::string& path);
// The configured directory, else ~/.tamso/uploads.
base::Result<std::string> resolveUploadStateDir(const std::string& configured);
// The record, or nothing when there is none that loads.
std::optional<resumableUploadState> loadResumableUploadState(const std::string& configured_dir,
                                                             const std::string& key);
base::Status writeResumableUploadState(const std::string& configured_dir, const std::string& key,
                                       const resumableUploadState& state);
// Writes, warning on standard error when it fails.
// A record that cannot be saved is a warning to `warn`, not a failure.
void saveResumableUploadState(const std::string& configured_dir, const std::string& key,
                              const resumableUploadState& state,
                              const std::function<void(std::string_view)>& warn);
void deleteResumableUploadState(const std::string& configured_dir, const std::string& key);

// Time limits of the multipart upload (tests shorten them).
struct MultipartTuning {
  std::function<base::Duration(int64_t part_length)> part_attempt_timeout =
      partUploadAttemptTimeout;
  base::Duration abort_timeout = multipartAbortTimeout;
};

// One multipart upload of an artifact, from hashing to the created build.
// The whole-file hash comes first, before the resume record is read or
// anything is sent.
class MultipartUpload {
 public:
  MultipartUpload(const Client& client, const UploadBuildRequest& request, std::string file_name,
                  int64_t file_size, MultipartTuning tuning = {});

  base::Result<UploadBuildResponse> Run(const base::Context& ctx);

 private:
  base::Result<UploadBuildResponse> startFresh(const base::Context& ctx);
  // Fills file_hash_ once; the context's own error when it ends first.
  base::Status awaitFileHash(const base::Context& ctx);
  base::Result<multipartPlan> resumeMultipartPlan(const base::Context& ctx,
                                                  const resumableUploadState& state);
  base::Result<UploadBuildResponse> driveMultipartUpload(const base::Context& ctx,
                                                         const multipartPlan& plan);
  base::Result<std::vector<multipartCompletedPart>> uploadMultipartParts(const base::Context& ctx,
                                                                         const multipartPlan& plan);
  base::Status uploadPartsPass(const base::Context& ctx, int fd, const multipartPlan& plan,
                               const std::vector<multipartUploadPartURL>& missing, int concurrency,
                               std::map<int, std::string>& completed);
  base::Result<std::string> uploadPartWithRetry(const base::Context& ctx, int fd,
                                                const multipartUploadPartURL& part, int64_t offset,
                                                int64_t length);
  base::Status completeMultipartUploadAtS3(const base::Context& ctx, const std::string& url,
                                           const std::vector<multipartCompletedPart>& parts);
  void markUploadAssembled();
  base::Result<UploadBuildResponse> finalizeStagedUpload(const base::Context& ctx,
                                                         const std::string& upload_id);
  base::Error classifyUploadFailure(const multipartPlan& plan, const base::Error& err);
  void bestEffortAbortMultipartUpload(const std::string& abort_url);

  const Client& client_;
  const UploadBuildRequest& request_;
  std::string file_name_;
  int64_t file_size_;
  MultipartTuning tuning_;
  std::string file_hash_;
  std::string key_;
};

}  // namespace tamso::api
