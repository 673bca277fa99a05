/*
 * Builds and converts outcome envelopes, and decides whether a finished live step counts as done.
 * EvaluateLiveStep decodes the step's output into a small summary, then tests the success flag,
 * then the validation result. The first test that fails decides the error code. Envelopes and
 * verdicts are separate paths: nothing here turns a LiveStepError into an Envelope.
 */
#include "outcome/outcome.h"

#include <fmt/format.h>

#include "base/json/record.h"
#include "base/text.h"

namespace tamso::outcome {

using base::Error;
using base::Result;
using base::Status;

TAMSO_JSON_RECORD_FIELDS(Envelope) {
  field("operation_status", &Self::OperationStatus);
  field("outcome_code", &Self::OutcomeCode, kOmitEmpty);
  field("reason", &Self::Reason, kOmitEmpty);
  field("retryable", &Self::Retryable);
  field("session_id", &Self::SessionID, kOmitEmpty);
  // Tests presence, not value, so a session index of 0 is still written, where kOmitEmpty suits
  // the strings.
  field("session_index", &Self::SessionIndex, kOptional);
  field("build_job_id", &Self::BuildJobID, kOmitEmpty);
  field("viewer_url", &Self::ViewerURL, kOmitEmpty);
  field("report_url", &Self::ReportURL, kOmitEmpty);
  field("authorization_url", &Self::AuthorizationURL, kOmitEmpty);
  field("authorization_code", &Self::AuthorizationCode, kOmitEmpty);
}

namespace {

// The part of a step's output that the verdict reads.
struct liveStepSummary {
  std::string status;
  std::string status_reason;
  // Optional keeps "no result given" apart from false; the two lead to different error codes.
  std::optional<bool> validation_result;
};

TAMSO_JSON_RECORD(liveStepSummary) {
  field("status", &Self::status);
  field("status_reason", &Self::status_reason);
  field("validation_result", &Self::validation_result, kOptional);
}

// Wraps the typed error, so that callers can find the LiveStepError and its code by kind rather
// than by matching text.
Error liveStepError(std::string code, std::string reason) {
  return Error::Of(LiveStepError{std::move(code), std::move(reason)});
}

std::string trimmedOr(std::string_view text, std::string_view fallback) {
  std::string_view t = base::text::TrimSpace(text);
  return std::string(t.empty() ? fallback : t);
}

}  // namespace

Envelope Completed() {
  return Envelope{.OperationStatus = "completed"};
}

Envelope Failed(std::string code, std::string reason, bool retryable) {
  return Envelope{.OperationStatus = "failed",
                  .OutcomeCode = std::move(code),
                  .Reason = std::move(reason),
                  .Retryable = retryable};
}

Result<std::string> EncodeEnvelope(const Envelope& envelope) {
  return base::json::Encode(envelope);
}

Result<Envelope> DecodeEnvelope(std::string_view text) {
  return base::json::Decode<Envelope>(text);
}

std::string LiveStepError::Text() const {
  // Trims only for the test; a reason with any visible text is returned as it stands, outer spaces
  // included.
  if (base::text::TrimSpace(Reason).empty()) return "live step failed";
  return Reason;
}

Status EvaluateLiveStep(bool success, std::string_view expectedStepType,
                        std::string_view reportedStepType, std::string_view stepOutput) {
  liveStepSummary summary;
  // Empty output is not malformed: the summary keeps its defaults. A successful step of another
  // type then passes, while a validation step fails as validation_result_missing.
  if (!stepOutput.empty()) {
    Result<liveStepSummary> decoded = base::json::Decode<liveStepSummary>(stepOutput);
    if (!decoded.ok()) {
      return liveStepError(
          "malformed_step_output",
          fmt::format("live step returned malformed output: {}", decoded.error().text()));
    }
    summary = std::move(*decoded);
  }
  // Comes after decoding, so a failed step with undecodable output is reported as
  // malformed_step_output, not step_failed.
  if (!success) {
    return liveStepError("step_failed", trimmedOr(summary.status_reason, "live step failed"));
  }
  // The reported type counts only when the expected one is blank: expected "action" with reported
  // "validation" skips the check below.
  std::string_view stepType = base::text::TrimSpace(expectedStepType);
  if (stepType.empty()) stepType = base::text::TrimSpace(reportedStepType);
  if (stepType == "validation") {
    if (!summary.validation_result) {
      return liveStepError("validation_result_missing",
                           "validation completed without a validation result");
    }
    // With success true and output {"status_reason":" wrong total ","validation_result":false},
    // the code is validation_failed and the reason "wrong total".
    if (!*summary.validation_result) {
      return liveStepError("validation_failed",
                           trimmedOr(summary.status_reason, "validation failed"));
    }
  }
  return base::Ok();
}

}  // namespace tamso::outcome
