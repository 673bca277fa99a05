// The multipart upload of large artifacts: start or resume, parallel part
// workers with per-part time limits and stall handling, completion at the
// storage, finalisation by the service, and the resume record around it all.
#include "api/multipart_upload.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <future>
#include <mutex>
#include <thread>

#include "api/client.h"
#include "api/client_json.h"
#include "api/errors.h"
#include "api/storage.h"
#include "api/upload_build.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::api {

namespace fs = platform::fs;
namespace http = platform::http;
using base::Context;
using base::Error;
using base::Result;
using base::Status;

namespace {

// Uploads a build artifact in parts straight to storage and keeps a record on disk so that a later
// run can continue. Run hashes the file, then uses that record to finalise an assembled upload,
// resume a partial one or start a new one. Starting and resuming both produce a multipartPlan,
// which driveMultipartUpload takes through part uploads, completion at the storage and
// finalisation by the service. Worker threads share a map of finished parts, and passes repeat
// over whatever is missing. Errors marked permanent abort the upload and drop the record, while
// other failures during the drive keep it and carry advice to resume.
const Error& EnoughMultipartRead() {
  static const Error* err = new Error("enough of the answer was read");
  return *err;
}

// A storage answer: its status, ETag and at most `limit` bytes of its body.
struct StorageAnswer {
  // Stays 0 until the head of an answer arrives.
  int status = 0;
  std::string etag;
  std::string body;
  std::optional<Error> read_error;  // the body did not arrive whole
};

// Sends a storage request. The body of an answer is kept up to `limit`
// bytes (only for failed answers unless keep_success_body); the rest of a
// successful answer is read and dropped. A failure before the answer's head
// arrives is returned.
Result<StorageAnswer> SendToStorage(const Context& ctx, const HTTPClient& client, HTTPRequest req,
                                    size_t limit, bool keep_success_body) {
  StorageAnswer answer;
  bool got_head = false;
  Status st = client.Stream(ctx, std::move(req),
                            {.on_response =
                                 [&](const platform::http::Response& head) {
                                   // Separates a request that got no answer from one whose answer
                                   // broke off: the first is returned as an error, the second
                                   // still gives a status the caller can judge.
                                   got_head = true;
                                   answer.status = head.status;
                                   answer.etag = head.headers.Get("ETag");
                                   return base::Ok();
                                 },
                             .on_data = [&](std::string_view chunk) -> Status {
                               if (answer.status < 400 && !keep_success_body) return base::Ok();
                               // The body never grows past limit, so this unsigned subtraction
                               // cannot wrap.
                               size_t room = limit - answer.body.size();
                               answer.body.append(chunk.substr(0, room));
                               // Returning an error is how the stream is stopped early; the check
                               // after the call recognises this one and does not treat it as a
                               // failure.
                               if (answer.body.size() >= limit) return EnoughMultipartRead();
                               return base::Ok();
                             }});
  if (!st.ok() && !base::Is(st.error(), EnoughMultipartRead())) {
    if (!got_head) return std::move(st).error();
    answer.read_error = std::move(st).error();
  }
  return answer;
}

// The mark set by permanentUploadFailure decides whether passes go on and whether the resume
// record survives.
bool IsPermanent(const Error& err) {
  return base::As<permanentUploadError>(err) != nullptr;
}

// For "timed out." followed by a Hint line, the result is "timed out", the advice, then the Hint
// line. The given error stays attached as the cause.
Error WithResumeAdvice(const Error& err) {
  // The advice ends the failure's own sentence (its full stop dropped), and
  // a hint line after it stays last.
  std::string text = err.text();
  std::string hint;
  if (size_t at = text.find("\nHint: "); at != std::string::npos) {
    hint = text.substr(at);
    text.resize(at);
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
    text.pop_back();
  return Error::Of(resumableUploadFailure{text + std::string(kResumeAdvice) + hint}, err);
}

// An APIError itself (not wrapped) with one of the statuses.
bool IsAPIStatus(const Error& err, std::initializer_list<int> statuses) {
  const APIError* api = err.payload<APIError>();
  if (api == nullptr) return false;
  return std::find(statuses.begin(), statuses.end(), api->StatusCode) != statuses.end();
}

// Body of the request that opens a new upload.
struct multipartStartRequest {
  std::string Version;
  std::string FileName;
  int64_t FileSize = 0;
};
// The quoted names are what the service reads; the members can be renamed, these cannot without a
// matching change there.
TAMSO_JSON_RECORD(multipartStartRequest) {
  field("version", &Self::Version);
  field("file_name", &Self::FileName);
  field("file_size", &Self::FileSize);
}

// Body of the resume request: the two ids come from the saved record, the rest from the current
// run.
struct multipartResumeRequest {
  std::string UploadID;
  std::string S3UploadID;
  std::string Version;
  std::string FileName;
  int64_t FileSize = 0;
};
TAMSO_JSON_RECORD(multipartResumeRequest) {
  field("upload_id", &Self::UploadID);
  field("s3_upload_id", &Self::S3UploadID);
  field("version", &Self::Version);
  field("file_name", &Self::FileName);
  field("file_size", &Self::FileSize);
}

}  // namespace

// --- Pieces ---

Error permanentUploadFailure(const Error& cause) {
  return Error::Of(permanentUploadError{cause.text()}, cause);
}

// Marks an upload that gave up after passes without progress. It is not permanent, so the parts
// already stored and the record are kept for the next run.
Error uploadInterrupted(const Error& cause) {
  return Error::Of(uploadInterruptedError{cause.text()}, cause);
}

// Allows 120 seconds plus one for each 32768 bytes, and never less than 600. The floor rules up to
// 15 MiB (480 + 120 seconds); a 64 MiB part gets 2048 + 120 = 2168 seconds. A negative length
// counts as zero.
base::Duration partUploadAttemptTimeout(int64_t part_length) {
  using std::chrono::seconds;
  seconds grown = seconds(120) + seconds(std::max<int64_t>(0, part_length) / 32768);
  return std::max<base::Duration>(seconds(600), grown);
}

// Reads the number of parallel parts from the environment. Surrounding spaces and one leading plus
// are accepted, so " +4 " gives 4. "4x", "-2", "0" and numbers too big for 64 bits give the
// default with a debug line, and values above the maximum are lowered to it.
int uploadConcurrency() {
  const char* raw = getenv("TAMSO_UPLOAD_CONCURRENCY");
  std::string value(base::text::TrimSpace(raw ? raw : ""));
  if (value.empty()) return defaultMultipartUploadConcurrency;
  std::string_view digits = value;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops at the first character it cannot use, so the end must be compared to refuse
  // trailing text.
  bool whole = !digits.empty() && digits[0] != '+' && end == digits.data() + digits.size();
  if (ec != std::errc() || !whole || n <= 0) {
    debugLogf("ignoring invalid TAMSO_UPLOAD_CONCURRENCY={}", base::Quote(value));
    return defaultMultipartUploadConcurrency;
  }
  return static_cast<int>(std::min<int64_t>(n, maxMultipartUploadConcurrency));
}

// Gives the bytes that belong to a part, counted from 1. For a 25 byte file in parts of 10, parts
// 1 and 2 have 10, part 3 has 5 and part 4 has 0. Zero means there is no such part, which is also
// the answer for an empty file.
int64_t partLength(int64_t part_size, int part_number, int64_t file_size) {
  if (part_size <= 0 || part_number < 1) return 0;
  // The product is formed in 128 bits because a part size from the service times a part number
  // could overflow 64.
  __int128 offset = static_cast<__int128>(part_size) * (part_number - 1);
  if (offset >= file_size) return 0;
  return std::min<int64_t>(part_size, file_size - static_cast<int64_t>(offset));
}

// Tells whether a plan from the service can carry the whole file and be completed. Three parts of
// 10 bytes cover 25, two do not. Starting and resuming both check this before any part is sent.
bool multipartPlanCovers(int64_t part_size, size_t part_count, std::string_view complete_url,
                         int64_t file_size) {
  return part_size > 0 && part_count > 0 && !complete_url.empty() &&
         static_cast<__int128>(part_size) * static_cast<__int128>(part_count) >= file_size;
}

// Builds the document that tells the storage which parts make up the object. S3 requires the parts
// in ascending order, hence the sort, which works on the function's own copy.
Result<std::string> encodeCompleteMultipartUpload(std::vector<multipartCompletedPart> parts) {
  std::sort(parts.begin(), parts.end(),
            [](const auto& a, const auto& b) { return a.PartNumber < b.PartNumber; });
  std::string doc = "<CompleteMultipartUpload>";
  for (const auto& p : parts) {
    doc += fmt::format("<Part><PartNumber>{}</PartNumber><ETag>{}</ETag></Part>", p.PartNumber,
                       base::text::EscapeXMLText(p.ETag));
  }
  doc += "</CompleteMultipartUpload>";
  return doc;
}

// --- The upload ---

MultipartUpload::MultipartUpload(const Client& client, const UploadBuildRequest& request,
                                 std::string file_name, int64_t file_size, MultipartTuning tuning)
    : client_(client),
      request_(request),
      file_name_(std::move(file_name)),
      file_size_(file_size),
      tuning_(std::move(tuning)) {}

// Fills file_hash_ once; later calls return at once. A hash function supplied with the request is
// preferred to reading the file here.
Status MultipartUpload::awaitFileHash(const Context& ctx) {
  if (!file_hash_.empty()) return base::Ok();
  auto hashed = request_.FileSHA256 ? request_.FileSHA256(ctx) : fileSHA256(ctx, request_.FilePath);
  if (!hashed.ok()) {
    // A cancelled run reports the context's own error and not a file error.
    if (auto ended = ctx.Err()) return *ended;
    return Error::Wrap("failed to read file", hashed.error());
  }
  file_hash_ = std::move(hashed).value();
  return base::Ok();
}

// Chooses between finalising, resuming and starting fresh. A record is used when its size and hash
// match the file as it is now; otherwise parts of two different files could be joined into one
// object.
Result<UploadBuildResponse> MultipartUpload::Run(const Context& ctx) {
  // The HTTP library loads while the file is hashed; the hash comes before
  // anything is sent, and stops when the context ends.
  std::future<void> http_ready = std::async(std::launch::async, [] { http::Prepare(); });
  TAMSO_TRY(awaitFileHash(ctx));
  // The later steps that save, mark or delete the record all use key_, so it must be set before
  // any of them.
  key_ = uploadStateKey(request_.AppID, request_.Version, request_.FilePath, file_size_);
  const std::string& dir = client_.uploadStateDir();
  auto saved = loadResumableUploadState(dir, key_);
  // Everything after this point may send requests.
  http_ready.wait();

  if (auto state = std::move(saved)) {
    if (!state->matches(file_size_, file_hash_)) {
      debugLogf("multipart upload: artifact changed since saved upload; starting fresh");
      deleteResumableUploadState(dir, key_);
    } else if (state->Assembled) {
      debugLogf("multipart upload: object already assembled; finalizing");
      // The object is already whole in storage, so no part is sent and the service is asked for
      // the build alone.
      auto build = client_.createBuildFromStagedUpload(ctx, request_, state->UploadID);
      if (build.ok()) {
        deleteResumableUploadState(dir, key_);
        return build;
      }
      // An assembled upload the service no longer knows (or refuses) fails
      // the same way on every run: the record is stale.
      if (!IsAPIStatus(build.error(), {404, 409, 410})) return WithResumeAdvice(build.error());
      debugLogf("multipart upload: assembled upload could not be finalized ({}); starting fresh",
                build.error().text());
      deleteResumableUploadState(dir, key_);
    } else {
      auto plan = resumeMultipartPlan(ctx, *state);
      if (plan.ok()) {
        debugLogf("multipart upload: resuming, {}/{} parts already in S3 (concurrency {})",
                  plan->uploaded.size(), plan->parts.size(), uploadConcurrency());
        return driveMultipartUpload(ctx, *plan);
      }
      // A conflict or gone answer leads to a fresh start. Any other error ends this run with the
      // record left in place, so a passing network fault does not throw away stored parts.
      if (!IsAPIStatus(plan.error(), {409, 410})) return std::move(plan).error();
      debugLogf("multipart upload: stored upload unusable ({}); starting fresh",
                plan.error().text());
      deleteResumableUploadState(dir, key_);
    }
  }
  return startFresh(ctx);
}

// Opens a new upload, saves its record and drives it to the end.
Result<UploadBuildResponse> MultipartUpload::startFresh(const Context& ctx) {
  multipartStartRequest body{request_.Version, file_name_, file_size_};
  HTTPResponse resp = TAMSO_TRY(client_.doRequest(
      ctx, "POST",
      fmt::format("/api/v1/apps/{}/builds/multipart-upload/start?source=cli_upload",
                  request_.AppID),
      JSONBody(body)));
  multipartUploadStartResponse start;
  if (Status st = parseResponse(resp, &start); !st.ok()) {
    // A service without multipart sessions gets the older single-request upload if the file fits
    // its size limit; a larger file ends with an error.
    if (!isUploadSessionUnsupported(st.error())) return std::move(st).error();
    if (file_size_ <= maxSinglePutUploadBytes) {
      return client_.uploadBuildViaSession(ctx, request_, file_name_, file_size_);
    }
    return Error(fmt::format(
        "this backend does not support multipart uploads and the artifact ({} bytes) exceeds "
        "S3's 5 GiB single-upload limit; upgrade the backend to upload artifacts this large",
        file_size_));
  }
  if (!multipartPlanCovers(start.PartSize, start.Parts.size(), start.CompleteURL, file_size_)) {
    // The upload is already open at the storage, so it is cancelled here. No record has been saved
    // yet, so there is none to delete.
    bestEffortAbortMultipartUpload(start.AbortURL);
    return Error(
        fmt::format("multipart upload start returned {} parts of {} bytes for a {} byte file",
                    start.Parts.size(), start.PartSize, file_size_));
  }
  debugLogf("multipart upload: {} parts of {} bytes (file {} bytes, concurrency {})",
            start.Parts.size(), start.PartSize, file_size_, uploadConcurrency());
  // Saved before the first part is sent, so that an interruption at any later moment finds a
  // record to resume from.
  saveResumableUploadState(client_.uploadStateDir(), key_,
                           resumableUploadState{.UploadID = start.UploadID,
                                                .S3UploadID = start.S3UploadID,
                                                .AppID = request_.AppID,
                                                .Version = request_.Version,
                                                .FileName = file_name_,
                                                .FilePath = request_.FilePath,
                                                .FileSize = file_size_,
                                                .FileHash = file_hash_,
                                                .PartSize = start.PartSize},
                           request_.Warn);
  // The parts and URLs are moved out of start here, after the log line and the record have read
  // what they need from it.
  multipartPlan plan{.uploadID = start.UploadID,
                     .partSize = start.PartSize,
                     .parts = std::move(start.Parts),
                     .completeURL = std::move(start.CompleteURL),
                     .abortURL = std::move(start.AbortURL)};
  return driveMultipartUpload(ctx, plan);
}

// Asks the service for new part URLs and for the parts the storage already holds. Errors in the
// answer go back as they are, because Run tests them with IsAPIStatus, which does not look through
// wrapping.
Result<multipartPlan> MultipartUpload::resumeMultipartPlan(const Context& ctx,
                                                           const resumableUploadState& state) {
  multipartResumeRequest body{state.UploadID, state.S3UploadID, request_.Version, file_name_,
                              file_size_};
  HTTPResponse resp = TAMSO_TRY(client_.doRequest(
      ctx, "POST", fmt::format("/api/v1/apps/{}/builds/multipart-upload/resume", request_.AppID),
      JSONBody(body)));
  multipartResumeResponse resumed;
  TAMSO_TRY(parseResponse(resp, &resumed));
  // The part list must cover the whole file even on a resume; parts already stored are skipped
  // later, not left out here.
  if (!multipartPlanCovers(resumed.PartSize, resumed.Parts.size(), resumed.CompleteURL,
                           file_size_)) {
    return Error(
        fmt::format("multipart upload resume returned {} parts of {} bytes for a {} byte file",
                    resumed.Parts.size(), resumed.PartSize, file_size_));
  }
  multipartPlan plan{.uploadID = std::move(resumed.UploadID),
                     .partSize = resumed.PartSize,
                     .parts = std::move(resumed.Parts),
                     .completeURL = std::move(resumed.CompleteURL),
                     .abortURL = std::move(resumed.AbortURL)};
  for (const auto& part : resumed.UploadedParts) {
    int64_t length = partLength(plan.partSize, part.PartNumber, file_size_);
    // A stored part counts when it has an ETag and exactly the expected length. If the last part
    // should have 5 bytes and 4 are reported, it is left out and so sent again.
    if (!part.ETag.empty() && length > 0 && part.Size == length) {
      plan.uploaded[part.PartNumber] = part.ETag;
    }
  }
  return plan;
}

// The order is fixed: all parts, completion at the storage, the mark in the record, then the build
// at the service.
Result<UploadBuildResponse> MultipartUpload::driveMultipartUpload(const Context& ctx,
                                                                  const multipartPlan& plan) {
  auto parts = uploadMultipartParts(ctx, plan);
  if (!parts.ok()) return classifyUploadFailure(plan, parts.error());
  if (Status st = completeMultipartUploadAtS3(ctx, plan.completeURL, *parts); !st.ok()) {
    return classifyUploadFailure(plan, st.error());
  }
  // Marked before finalising because a completed upload can no longer be resumed by parts. If the
  // next step fails, the next run goes straight to finalising.
  markUploadAssembled();
  return finalizeStagedUpload(ctx, plan.uploadID);
}

// Repeats passes over the missing parts until none is left. Progress is measured by the number of
// finished parts and not by whether a pass failed, so a pass that stored one part and lost five is
// followed by another at once.
Result<std::vector<multipartCompletedPart>> MultipartUpload::uploadMultipartParts(
    const Context& ctx, const multipartPlan& plan) {
  // One descriptor serves all passes and threads, since each part is read as a range with its own
  // offset. It must stay open until the last worker has ended.
  fs::Fd file = TAMSO_TRY(fs::Open(request_.FilePath, O_RDONLY).Wrap("failed to open file"));
  // Starts from the parts a resume found in storage, so those are not sent again.
  std::map<int, std::string> completed = plan.uploaded;
  int concurrency = uploadConcurrency();
  int stalls = 0;
  std::optional<Error> last_error;
  for (;;) {
    if (auto err = ctx.Err()) return *err;
    std::vector<multipartUploadPartURL> missing;
    for (const auto& part : plan.parts) {
      if (!completed.count(part.PartNumber)) missing.push_back(part);
    }
    if (missing.empty()) {
      std::vector<multipartCompletedPart> out;
      // The map is ordered by part number, so the list comes out ascending.
      for (const auto& [number, etag] : completed)
        out.push_back({number, etag});
      return out;
    }
    const size_t before = completed.size();
    if (Status st = uploadPartsPass(ctx, file.get(), plan, missing, concurrency, completed);
        !st.ok()) {
      // A permanent failure ends the upload at once, even if other parts of the same pass
      // succeeded.
      if (IsPermanent(st.error())) return std::move(st).error();
      last_error = std::move(st).error();
    }
    // Checked again so that parts that failed because the context ended are reported as that and
    // not counted as a stall.
    if (auto err = ctx.Err()) return *err;
    if (completed.size() > before) {
      stalls = 0;
      continue;
    }
    // The first pass without progress is not counted as a stall; it lowers the upload to one
    // connection, which then stays in force for the remaining passes.
    if (concurrency > 1) {
      debugLogf("multipart upload: no progress, dropping to a single connection");
      concurrency = 1;
      continue;
    }
    // Counts fruitless single-connection passes in a row. With a maximum of 3, the first two are
    // each followed by a wait and the third ends the upload.
    if (stalls + 1 >= uploadMaxStallPasses) {
      return uploadInterrupted(
          last_error ? *last_error
                     : Error(fmt::format("upload stalled with {} of {} parts remaining",
                                         missing.size(), plan.parts.size())));
    }
    if (Status waited = client_.waitBackoff(ctx, stalls + 1); !waited.ok()) {
      if (auto err = ctx.Err()) return *err;
      return std::move(waited).error();
    }
    ++stalls;
  }
}

// Tries each missing part once through uploadPartWithRetry, spread over threads. Finished parts
// are added to completed even when the pass returns an error, and the caller relies on that to see
// progress.
Status MultipartUpload::uploadPartsPass(const Context& ctx, int fd, const multipartPlan& plan,
                                        const std::vector<multipartUploadPartURL>& missing,
                                        int concurrency, std::map<int, std::string>& completed) {
  std::mutex mu;
  std::optional<Error> last_error;
  std::optional<Error> permanent_error;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop_feeding{false};
  // Keeps the first permanent error and the latest error of any kind. Both are guarded by mu
  // because several workers can fail at the same time.
  auto record_failure = [&](Error err) {
    std::lock_guard lock(mu);
    if (!permanent_error && IsPermanent(err)) {
      permanent_error = err;
      // The upload ends with this failure: no new part is worth sending.
      stop_feeding = true;
    }
    last_error = std::move(err);
  };
  auto worker = [&] {
    for (;;) {
      // Tested before a part is taken, so after a stop the parts already under way finish and no
      // new one begins.
      if (ctx.Done() || stop_feeding) return;
      size_t i = next++;
      if (i >= missing.size()) return;
      const multipartUploadPartURL& part = missing[i];
      int64_t length = partLength(plan.partSize, part.PartNumber, file_size_);
      // A part number beyond the end of the file is a fault in the plan that no retry can change,
      // so it is recorded as permanent.
      if (length <= 0) {
        record_failure(permanentUploadFailure(Error(fmt::format(
            "part {} is out of range for a {} byte file", part.PartNumber, file_size_))));
        continue;
      }
      // In parts of 10 bytes, part 3 starts at 20. The length check above has shown that this lies
      // inside the file, so the product fits in 64 bits.
      int64_t offset = plan.partSize * (part.PartNumber - 1);
      auto etag = uploadPartWithRetry(ctx, fd, part, offset, length);
      if (!etag.ok()) {
        record_failure(std::move(etag).error());
        continue;
      }
      // The lock covers the map entry and not the transfer, so uploads run in parallel.
      std::lock_guard lock(mu);
      completed[part.PartNumber] = std::move(etag).value();
    }
  };
  const size_t workers = std::min<size_t>(missing.size(), std::max(1, concurrency));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t i = 0; i < workers; ++i)
    threads.emplace_back(worker);
  for (auto& t : threads)
    t.join();
  // The permanent error comes first because a later, lesser failure would otherwise hide it and
  // the caller would go on with more passes.
  if (permanent_error) return *permanent_error;
  if (last_error) return *last_error;
  return base::Ok();
}

// Sends one part and returns its ETag. The first value of each attempt result says whether to
// stop: true ends the attempts with success or a final error, false allows another. The permanent
// flag carries out of the lambda which final errors must also end the whole upload.
Result<std::string> MultipartUpload::uploadPartWithRetry(const Context& ctx, int fd,
                                                         const multipartUploadPartURL& part,
                                                         int64_t offset, int64_t length) {
  const int number = part.PartNumber;
  http::ClientOptions options = client_.uploadClient().options();
  options.timeout = base::Duration::zero();  // each attempt's context limits it
  const HTTPClient part_client(options);
  bool permanent = false;
  std::string etag;
  Status st = client_.retryUploadAttempts(
      ctx, fmt::format("part {} upload", number), [&](int) -> Client::AttemptResult {
        // Each attempt gets a new deadline based on the part's length, still within ctx, so a hung
        // connection uses up one attempt and not the whole upload.
        auto [attempt_ctx, cancel] = base::WithTimeout(ctx, tuning_.part_attempt_timeout(length));
        // The request is built anew for each attempt because sending moves it away and a retry
        // must begin at the part's first byte.
        HTTPRequest req{.method = "PUT",
                        .url = part.UploadURL,
                        .body = http::Body::FileRange(fd, offset, length)};
        if (Status valid = http::Validate(req); !valid.ok()) {
          cancel();
          permanent = true;
          return {true, Error::Wrap("failed to create part upload request", valid.error())};
        }
        auto answer = SendToStorage(attempt_ctx, part_client, std::move(req),
                                    maxUploadErrorBodyBytes, /*keep_success_body=*/false);
        cancel();
        if (!answer.ok()) {
          return {false, Error::Wrap(fmt::format("part {} upload failed", number), answer.error())};
        }
        if (answer->status < 400) {
          // Completion must name every part by its ETag, so a part stored without one returned
          // cannot be used.
          if (answer->etag.empty()) {
            permanent = true;
            return {true, Error(fmt::format("part {} upload returned no ETag (a proxy may be "
                                            "stripping response headers)",
                                            number))};
          }
          etag = answer->etag;
          return {true, base::Ok()};
        }
        Error err =
            Error::Wrap(fmt::format("part {}", number),
                        formatUploadStatusError(answer->status, answer->body, answer->read_error));
        // Some statuses may pass with time and are tried again; the others, such as a refused
        // request, would be refused the same way for each try.
        if (isRetryableUploadStatus(answer->status)) return {false, err};
        permanent = true;
        return {true, err};
      });
  if (!st.ok()) {
    if (permanent) return permanentUploadFailure(st.error());
    return std::move(st).error();
  }
  return etag;
}

// Asks the storage to join the parts. Success is judged by the body and not by the status alone,
// because S3 can answer 200 and then report an error in the document.
Status MultipartUpload::completeMultipartUploadAtS3(
    const Context& ctx, const std::string& url, const std::vector<multipartCompletedPart>& parts) {
  auto doc = encodeCompleteMultipartUpload(parts);
  if (!doc.ok()) {
    return permanentUploadFailure(
        Error::Wrap("failed to encode complete multipart request", doc.error()));
  }
  bool permanent = false;
  Status st = client_.retryUploadAttempts(
      ctx, "complete multipart upload", [&](int attempt) -> Client::AttemptResult {
        HTTPRequest req{.method = "POST", .url = url, .body = http::Body::Bytes(*doc)};
        req.headers.Set("Content-Type", "application/xml");
        if (Status valid = http::Validate(req); !valid.ok()) {
          permanent = true;
          return {true, Error::Wrap("failed to create complete multipart request", valid.error())};
        }
        // The body of a successful answer is kept too, since the checks below search it.
        auto answer = SendToStorage(ctx, client_.uploadClient(), std::move(req),
                                    maxUploadErrorBodyBytes, /*keep_success_body=*/true);
        if (!answer.ok()) {
          return {false, Error::Wrap("complete multipart upload failed", answer.error())};
        }
        // A body that broke off cannot show whether the parts were joined, so the request is sent
        // again; the NoSuchUpload case below covers a completion that had in fact succeeded.
        if (answer->read_error) {
          return {false, Error::Wrap("complete multipart upload failed", *answer->read_error)};
        }
        const std::string& body = answer->body;
        if (answer->status < 400 && body.find("<CompleteMultipartUploadResult") != body.npos) {
          return {true, base::Ok()};
        }
        if (body.find("NoSuchUpload") != body.npos) {
          // A retry after a completion whose answer was lost finds the upload
          // gone because it was completed.
          if (attempt > 0) return {true, base::Ok()};
          permanent = true;
          return {true, Error("multipart upload no longer exists; it may have been aborted or "
                              "expired before completion")};
        }
        if (answer->status >= 400) {
          Error err = formatUploadStatusError(answer->status, body, std::nullopt);
          if (isRetryableUploadStatus(answer->status)) return {false, err};
          permanent = true;
          return {true, err};
        }
        // A good status without the result element is treated as a passing failure and tried
        // again.
        return {false, Error(fmt::format("complete multipart upload failed: {}",
                                         base::text::TrimSpace(body)))};
      });
  // Other errors go back without the mark, so the record stays and the upload can be resumed.
  if (!st.ok() && permanent) return permanentUploadFailure(st.error());
  return st;
}

// Reads the record again and rewrites it with the flag set. Without a record there is nothing to
// mark, and finalising goes on regardless.
void MultipartUpload::markUploadAssembled() {
  auto state = loadResumableUploadState(client_.uploadStateDir(), key_);
  if (!state) return;
  state->Assembled = true;
  saveResumableUploadState(client_.uploadStateDir(), key_, *state, request_.Warn);
}

// On failure the record stays with its assembled mark, so the next run repeats this step alone. It
// is deleted once the build exists.
Result<UploadBuildResponse> MultipartUpload::finalizeStagedUpload(const Context& ctx,
                                                                  const std::string& upload_id) {
  auto build = client_.createBuildFromStagedUpload(ctx, request_, upload_id);
  if (!build.ok()) return WithResumeAdvice(build.error());
  deleteResumableUploadState(client_.uploadStateDir(), key_);
  return build;
}

// Decides what a failed upload leaves behind. A permanent failure cancels the stored parts and
// deletes the record, so the next run starts fresh; any other keeps both and adds the resume
// advice.
Error MultipartUpload::classifyUploadFailure(const multipartPlan& plan, const Error& err) {
  if (!IsPermanent(err)) return WithResumeAdvice(err);
  bestEffortAbortMultipartUpload(plan.abortURL);
  deleteResumableUploadState(client_.uploadStateDir(), key_);
  return err;
}

// Asks the storage to drop the parts. Nothing is returned, so a failed abort never replaces the
// error that led to it.
void MultipartUpload::bestEffortAbortMultipartUpload(const std::string& abort_url) {
  if (abort_url.empty()) return;
  HTTPRequest req{.method = "DELETE", .url = abort_url};
  if (!http::Validate(req).ok()) return;
  // Uses a background context because the upload's own may have ended already; the time limit
  // keeps the cleanup from holding up the caller.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), tuning_.abort_timeout);
  auto answer = SendToStorage(ctx, client_.uploadClient(), std::move(req), maxUploadErrorBodyBytes,
                              /*keep_success_body=*/false);
  cancel();
  if (!answer.ok()) debugLogf("multipart upload: abort failed: {}", answer.error().text());
}

}  // namespace tamso::api

namespace tamso::api {

// These names are also the format of the records on disk. Renaming one would make records saved by
// earlier runs unreadable in that field, and their uploads could not be resumed properly.
TAMSO_JSON_RECORD_FIELDS(resumableUploadState) {
  field("upload_id", &Self::UploadID);
  field("s3_upload_id", &Self::S3UploadID);
  field("app_id", &Self::AppID);
  field("version", &Self::Version);
  field("file_name", &Self::FileName);
  field("file_path", &Self::FilePath);
  field("file_size", &Self::FileSize);
  field("file_sha256", &Self::FileHash);
  field("part_size", &Self::PartSize);
  // Left out while false, so its absence in a record means the parts are not joined yet.
  field("assembled", &Self::Assembled, kOmitEmpty);
}

// One entry of a plan: the part's number, from which offset and length are worked out, and the URL
// its bytes are put to.
TAMSO_JSON_RECORD_FIELDS(multipartUploadPartURL) {
  field("part_number", &Self::PartNumber);
  field("upload_url", &Self::UploadURL);
}

// The part size together with the part numbers fixes the whole layout of the file;
// multipartPlanCovers checks it before use.
TAMSO_JSON_RECORD_FIELDS(multipartUploadStartResponse) {
  field("upload_id", &Self::UploadID);
  field("s3_upload_id", &Self::S3UploadID);
  field("part_size", &Self::PartSize);
  field("parts", &Self::Parts);
  field("complete_url", &Self::CompleteURL);
  field("abort_url", &Self::AbortURL);
}

// What the storage already holds for a part. The size is compared with the expected length before
// the ETag is accepted.
TAMSO_JSON_RECORD_FIELDS(multipartUploadedPart) {
  field("part_number", &Self::PartNumber);
  field("etag", &Self::ETag);
  field("size", &Self::Size);
}

// Has the fields of the start answer plus uploaded_parts, which seeds the map of finished parts.
TAMSO_JSON_RECORD_FIELDS(multipartResumeResponse) {
  field("upload_id", &Self::UploadID);
  field("s3_upload_id", &Self::S3UploadID);
  field("part_size", &Self::PartSize);
  field("parts", &Self::Parts);
  field("uploaded_parts", &Self::UploadedParts);
  field("complete_url", &Self::CompleteURL);
  field("abort_url", &Self::AbortURL);
}

}  // namespace tamso::api
