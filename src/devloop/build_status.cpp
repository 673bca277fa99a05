/*
 * Reads and writes the JSON form of BuildStatus and maps loose status words to a fixed set of
 * states. Decoding reads the same text twice, as the current form and as the older one, and lets
 * the older fields fill only what the current form left empty. The flags are derived last, from
 * the completed fields.
 */
#include "devloop/build_status.h"

#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"

namespace tamso::devloop {

namespace {

// The stored form; decoding goes through it and the older rebuild shape.
struct buildStatusWire {
  std::string state;
  std::string phase;
  std::string remote_job_id;
  bool fresh_build_applied = false;
  std::string seeded_version;
  std::string built_version;
  bool retryable = false;
  std::string reason;
};
// The two flags lack kOmitEmpty, so false is written out instead of being left away.
TAMSO_JSON_RECORD(buildStatusWire) {
  field("state", &Self::state, kOmitEmpty);
  field("phase", &Self::phase, kOmitEmpty);
  field("remote_job_id", &Self::remote_job_id, kOmitEmpty);
  field("fresh_build_applied", &Self::fresh_build_applied);
  field("seeded_version", &Self::seeded_version, kOmitEmpty);
  field("built_version", &Self::built_version, kOmitEmpty);
  field("retryable", &Self::retryable);
  field("reason", &Self::reason, kOmitEmpty);
}

struct legacyRebuildShape {
  std::string status;
  std::string error;
  std::string remote_job_id;
  std::string remote_build_version_id;
  std::string remote_build_version;
};
TAMSO_JSON_RECORD(legacyRebuildShape) {
  field("status", &Self::status);
  field("error", &Self::error);
  field("remote_job_id", &Self::remote_job_id);
  field("remote_build_version_id", &Self::remote_build_version_id);
  field("remote_build_version", &Self::remote_build_version);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string firstNonBlank(std::string_view a, std::string_view b) {
  std::string_view ta = base::text::TrimSpace(a);
  if (!ta.empty()) return std::string(ta);
  return base::text::Trimmed(b);
}

}  // namespace

// A reason that mentions capacity decides before the status is looked at: "failed" with "No
// capacity left" gives "capacity_blocked".
std::string classifyBuildState(std::string_view status, std::string_view remoteJobID,
                               std::string_view reason) {
  if (contains(base::text::ToLower(reason), "capacity")) return "capacity_blocked";
  const std::string s = base::text::ToLower(base::text::TrimSpace(status));
  if (s.empty() || s == "idle") return "";
  if (s == "queued" || s == "pending") return "queued";
  // A running job without an ID has not reached the remote side, hence "preparing".
  if (s == "running") return base::text::TrimSpace(remoteJobID).empty() ? "preparing" : "building";
  if (s == "building") return "building";
  if (s == "success" || s == "completed") return "success";
  // Named explicitly, because neither word contains "fail" or "error" for the substring test
  // below.
  if (s == "timeout" || s == "timed_out") return "failed";
  if (s == "canceled" || s == "cancelled") return "cancelled";
  if (s == "launching" || s == "verifying" || s == "installing") return s;
  if (contains(s, "fail") || contains(s, "error")) return "failed";
  // An unknown status passes through trimmed and in lower case.
  return s;
}

void TamsoJsonEncode(base::json::Writer& w, const BuildStatus& v) {
  // Filled by position, so the order must match the fields of buildStatusWire; two swapped strings
  // would still compile.
  base::json::Codec<buildStatusWire>::Encode(
      w, buildStatusWire{v.state, v.phase, v.remote_job_id, v.fresh_build_applied, v.seeded_version,
                         v.built_version, v.retryable, v.reason});
}

base::Status TamsoJsonDecode(base::json::Decoder& d, BuildStatus& v) {
  // Captured raw because it is decoded twice. A null leaves v as it was.
  base::json::RawJSON raw;
  TAMSO_TRY(base::json::Codec<base::json::RawJSON>::Decode(d, raw));
  if (raw.text == "null") return base::Ok();
  buildStatusWire wire{v.state,          v.phase,         v.remote_job_id, v.fresh_build_applied,
                       v.seeded_version, v.built_version, v.retryable,     v.reason};
  TAMSO_TRY(base::json::DecodeInto(raw.text, wire));
  legacyRebuildShape legacy;
  TAMSO_TRY(base::json::DecodeInto(raw.text, legacy));
  if (wire.state.empty()) {
    wire.state = classifyBuildState(legacy.status, legacy.remote_job_id, legacy.error);
  }
  if (wire.remote_job_id.empty()) wire.remote_job_id = legacy.remote_job_id;
  // A blank version falls back to the ID: " " and "v7" give "v7".
  if (wire.built_version.empty()) {
    wire.built_version = firstNonBlank(legacy.remote_build_version, legacy.remote_build_version_id);
  }
  if (wire.reason.empty()) wire.reason = legacy.error;
  // Both flags are only ever raised, never cleared. They need the final state and built_version:
  // an older "success" with version "v7" sets fresh_build_applied.
  wire.retryable = wire.retryable || wire.state == "capacity_blocked";
  wire.fresh_build_applied =
      wire.fresh_build_applied || (wire.state == "success" && !wire.built_version.empty());
  // Assigned only here, so a failed decode leaves v unchanged.
  v = BuildStatus{
      wire.state,          wire.phase,         wire.remote_job_id, wire.fresh_build_applied,
      wire.seeded_version, wire.built_version, wire.retryable,     wire.reason};
  return base::Ok();
}

base::json::OrderedValue TamsoJsonSchema(base::json::SchemaContext& ctx, const BuildStatus*) {
  return base::json::Codec<buildStatusWire>::Schema(ctx);
}

}  // namespace tamso::devloop
