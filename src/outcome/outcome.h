// The outcome block of agent-facing tool results, and the verdict on a
// finished live step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::outcome {

// What an agent-facing operation came to.
struct Envelope {
  std::string OperationStatus;  // "completed", "failed" or "triggered"
  std::string OutcomeCode;      // snake_case code of a failure
  std::string Reason;
  bool Retryable = false;
  std::string SessionID;
  std::optional<int64_t> SessionIndex;
  std::string BuildJobID;
  std::string ViewerURL;
  std::string ReportURL;
  std::string AuthorizationURL;
  std::string AuthorizationCode;

  bool operator==(const Envelope&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(Envelope);

// The outcome of a finished operation: "completed", nothing else set.
Envelope Completed();
// The outcome of a failed one: "failed" with the code, reason and flag.
Envelope Failed(std::string code, std::string reason, bool retryable);

// Compact JSON: operation_status and retryable always, the rest when set.
base::Result<std::string> EncodeEnvelope(const Envelope& envelope);
base::Result<Envelope> DecodeEnvelope(std::string_view text);

// Why a finished live step does not count as done; found by kind.
struct LiveStepError {
  std::string Code;  // "malformed_step_output", "step_failed", ...
  std::string Reason;

  std::string Text() const;  // the reason, else "live step failed"
};

// The verdict on a finished live step: nothing, or a LiveStepError. The step
// type is the expected one, else the reported one; a "validation" step needs
// a true validation_result in its output.
base::Status EvaluateLiveStep(bool success, std::string_view expectedStepType,
                              std::string_view reportedStepType, std::string_view stepOutput);

}  // namespace tamso::outcome
