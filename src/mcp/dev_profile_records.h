// The records of the dev profile's own tools: interact, device_session and
// device_validation, with their screen evidence and coordinates. Their
// fields (keys, presence, schema descriptions) are declared in
// dev_profile_records.cpp. Private to mcp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/declare.h"
#include "base/json/forward.h"
#include "outcome/outcome.h"

namespace tamso::mcp {

// Proof that a screen image was captured around an action.
struct DevScreenshotEvidence {
  bool Captured = true;
  double LatencyMs = 0;
};
TAMSO_JSON_RECORD_DECLARE(DevScreenshotEvidence);

// The screen coordinates an interaction used, as the flat handler reported
// them.
struct ResolvedInteractionCoordinates {
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  std::optional<int64_t> StartX;
  std::optional<int64_t> StartY;
  std::optional<int64_t> EndX;
  std::optional<int64_t> EndY;

  bool operator==(const ResolvedInteractionCoordinates&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(ResolvedInteractionCoordinates);

// What interact and device_session answer.
struct DevProfileActionOutput {
  std::string Action;
  std::string StrategyUsed;
  std::string ResolvedTarget;
  std::optional<ResolvedInteractionCoordinates> ResolvedCoordinates;
  base::json::Object Result;
  outcome::Envelope Outcome;
  std::optional<DevScreenshotEvidence> PreScreenshot;
  std::optional<DevScreenshotEvidence> PostScreenshot;
};
TAMSO_JSON_RECORD_DECLARE(DevProfileActionOutput);

struct InteractInput {
  std::string Task;
  std::string Strategy;
  std::string InteractionType;
  std::optional<int64_t> SessionIndex;
  std::string Target;
  std::string StartTarget;
  std::string EndTarget;
  std::string Text;
  bool ClearFirst = false;
  std::string Direction;
  int64_t DurationMs = 0;
  double Scale = 0;
  std::string Key;
};
TAMSO_JSON_RECORD_DECLARE(InteractInput);

struct DeviceSessionInput {
  std::string Action;
  std::string Platform;
  std::string AppID;
  std::string BuildVersionID;
  std::string AppURL;
  std::string AppLink;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  std::vector<std::string> LaunchArguments;
  bool DisableInheritedLaunchVars = false;
  int64_t Timeout = 0;  // seconds
  std::optional<int64_t> SessionIndex;
  bool All = false;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSessionInput);

// What the dev profile's device_validation answers; its outcome is the
// verdict.
struct DevValidationOutput {
  bool Success = false;
  outcome::Envelope Outcome;
  std::string StepID;
  std::string SessionID;
  base::json::Object StepOutput;
  std::optional<DevScreenshotEvidence> Screenshot;
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(DevValidationOutput);

}  // namespace tamso::mcp
