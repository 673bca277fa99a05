/*
 * Ties the members of the dev profile's records to their JSON keys, so that tool input can be read
 * into the structs and tool output written from them. A field line gives the key, the member, a
 * presence flag where one applies and, in the two input records, a description. kOptional goes
 * with std::optional members and kOmitEmpty with plain ones, so changing a member's type in the
 * header means choosing its flag here again. A nested record, such as the screenshot evidence in
 * an action output, is described by its own block.
 */
#include "mcp/dev_profile_records.h"

#include "base/json/record.h"
#include "base/json/value.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(DevScreenshotEvidence) {
  field("captured", &Self::Captured);
  field("latency_ms", &Self::LatencyMs, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(ResolvedInteractionCoordinates) {
  // Coordinates are optional rather than zero by default because 0 is a real position: x = 0 is
  // the left edge, while an unset x means that none was reported.
  field("x", &Self::X, kOptional);
  field("y", &Self::Y, kOptional);
  field("start_x", &Self::StartX, kOptional);
  field("start_y", &Self::StartY, kOptional);
  field("end_x", &Self::EndX, kOptional);
  field("end_y", &Self::EndY, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(DevProfileActionOutput) {
  field("action", &Self::Action);
  field("strategy_used", &Self::StrategyUsed, kOmitEmpty);
  field("resolved_target", &Self::ResolvedTarget, kOmitEmpty);
  field("resolved_coordinates", &Self::ResolvedCoordinates, kOptional);
  field("result", &Self::Result);
  field("outcome", &Self::Outcome);
  field("pre_screenshot", &Self::PreScreenshot, kOptional);
  field("post_screenshot", &Self::PostScreenshot, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(InteractInput) {
  // The leading "required," sits inside the description string; the other fields of this record
  // carry a presence flag in its place.
  field("task", &Self::Task, "required,Natural-language interaction intent.");
  field("strategy", &Self::Strategy, kOmitEmpty,
        "Interaction strategy: auto semantic instruction. Default auto.");
  field("interaction_type", &Self::InteractionType, kOmitEmpty,
        "Interaction type: tap type swipe clear_text double_tap long_press drag pinch shake key.");
  field("session_index", &Self::SessionIndex, kOptional, "Session index. Omit for active session.");
  field("target", &Self::Target, kOmitEmpty, "Optional visible target; defaults to task.");
  field("start_target", &Self::StartTarget, kOmitEmpty, "Visible drag start target.");
  field("end_target", &Self::EndTarget, kOmitEmpty, "Visible drag end target.");
  field("text", &Self::Text, kOmitEmpty, "Text for type interaction.");
  field("clear_first", &Self::ClearFirst, kOmitEmpty, "Clear the field before typing.");
  field("direction", &Self::Direction, kOmitEmpty, "Swipe direction: up down left right.");
  // A duration of 0 and one left out look the same in the struct, since the member defaults to 0;
  // the same holds for scale.
  field("duration_ms", &Self::DurationMs, kOmitEmpty, "Gesture duration in milliseconds.");
  field("scale", &Self::Scale, kOmitEmpty, "Pinch scale; greater than 1 zooms in.");
  field("key", &Self::Key, kOmitEmpty, "Key interaction value: ENTER or BACKSPACE.");
}

TAMSO_JSON_RECORD_FIELDS(DeviceSessionInput) {
  field("action", &Self::Action, "required,Session action: start stop list switch info doctor");
  field("platform", &Self::Platform, kOmitEmpty, "Platform for start: ios or android.");
  field("app_id", &Self::AppID, kOmitEmpty, "App ID for start.");
  field("build_version_id", &Self::BuildVersionID, kOmitEmpty, "Build version ID for start.");
  field("app_url", &Self::AppURL, kOmitEmpty, "Direct app artifact URL for start.");
  field("app_link", &Self::AppLink, kOmitEmpty, "Deep link to open after app launch.");
  field("launch_vars", &Self::LaunchVars, kOmitEmpty, "Organization launch-variable keys or IDs.");
  field("launch_arg_sets", &Self::LaunchArgSets, kOmitEmpty,
        "Stored iOS argument-set names or IDs.");
  field("launch_arguments", &Self::LaunchArguments, kOmitEmpty,
        "Inline non-secret iOS app argument tokens.");
  field("disable_inherited_launch_vars", &Self::DisableInheritedLaunchVars, kOmitEmpty,
        "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch_vars still apply.");
  field("timeout", &Self::Timeout, kOmitEmpty, "Idle timeout in seconds.");
  // Optional, unlike timeout, so that index 0 stays distinct from no index at all.
  field("session_index", &Self::SessionIndex, kOptional, "Session index for stop switch or info.");
  field("all", &Self::All, kOmitEmpty, "Stop every session.");
}

TAMSO_JSON_RECORD_FIELDS(DevValidationOutput) {
  field("success", &Self::Success);
  field("outcome", &Self::Outcome);
  field("step_id", &Self::StepID, kOmitEmpty);
  field("session_id", &Self::SessionID, kOmitEmpty);
  field("step_output", &Self::StepOutput, kOmitEmpty);
  // Captured defaults to true, so a missing screen has to be shown by an unset member and not by a
  // default-built record.
  field("screenshot", &Self::Screenshot, kOptional);
  field("error", &Self::Error, kOmitEmpty);
}

}  // namespace tamso::mcp
