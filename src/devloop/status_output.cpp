/*
 * Merges what a context's pid file, stored record and status file say about its dev loop into one
 * JSON answer. collectDevStatusOutput reads the files and decides whether the loop is alive;
 * buildDevStatusOutput then merges without touching the disk and accepts a null record or status.
 * Where both carry a text field, a non-blank status value wins over the record's. An empty
 * optional means that the loop does not run, the case DevNotRunningOutput describes.
 */
#include "devloop/status_output.h"

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "devloop/dev_context.h"
#include "devloop/status_file.h"

namespace tamso::devloop {

// The entries follow the ascending key order that the header promises, so a new key belongs at its
// sorted place, not at the end.
TAMSO_JSON_RECORD_FIELDS(DevStatusOutput) {
  field("auth_bypass", &Self::auth_bypass);
  field("build", &Self::build, kNullable);
  field("build_definition_hash", &Self::build_definition_hash);
  field("build_mode", &Self::build_mode);
  field("context", &Self::context);
  field("deep_link_url", &Self::deep_link_url);
  field("delta_cache_warm", &Self::delta_cache_warm);
  field("installed_seed", &Self::installed_seed);
  field("last_rebuild", &Self::last_rebuild, kNullable);
  field("last_rebuild_duration_ms", &Self::last_rebuild_duration_ms);
  field("last_rebuild_error", &Self::last_rebuild_error);
  field("last_rebuild_status", &Self::last_rebuild_status);
  field("pid", &Self::pid);
  field("platform", &Self::platform);
  field("profile", &Self::profile);
  field("rebuild_count", &Self::rebuild_count);
  field("relay_id", &Self::relay_id);
  field("remote_build_version_id", &Self::remote_build_version_id);
  field("remote_job_id", &Self::remote_job_id);
  field("running", &Self::running);
  field("seeded_version", &Self::seeded_version);
  field("session_id", &Self::session_id);
  field("session_owned", &Self::session_owned);
  field("state", &Self::state);
  field("transport", &Self::transport);
  field("tunnel_url", &Self::tunnel_url);
  field("viewer_url", &Self::viewer_url);
}

TAMSO_JSON_RECORD_FIELDS(DevNotRunningOutput) {
  field("running", &Self::running);
}

namespace {

// S, else C: the status file's value when not blank, else the record's.
std::string statusOrContext(std::string_view fromStatus, const DevContext* record,
                            std::string DevContext::*field) {
  // White space alone counts as blank, so "  " in the status file gives way to the record. A null
  // record yields an empty string.
  if (!base::text::TrimSpace(fromStatus).empty()) return base::text::Trimmed(fromStatus);
  return record ? base::text::Trimmed(record->*field) : std::string();
}

// The runtime's auth-bypass state, its document passed on: read and written
// again, so that its numbers and escapes are laid out as this program writes
// them; nothing when it is not JSON.
base::json::RawJSON reencodedAuthBypass(const base::json::RawJSON& raw) {
  // Any of the three steps may fail; a failure drops this one document and leaves the rest of the
  // status answer intact.
  auto encoded = base::json::Encode(raw);
  if (!encoded.ok()) return {};
  auto parsed = base::json::ParseOrdered(*encoded);
  if (!parsed.ok()) return {};
  auto written = base::json::Write(*parsed);
  return written.ok() ? base::json::RawJSON{std::move(*written)} : base::json::RawJSON{};
}

}  // namespace

DevStatusOutput buildDevStatusOutput(std::string_view contextName, int64_t pid,
                                     const DevContext* record, const devStatus* status) {
  // Stands in for a null status, so that the plain field reads below need no null check of their
  // own.
  const devStatus empty;
  const devStatus& s = status ? *status : empty;
  DevStatusOutput out;
  if (status && !s.auth_bypass.empty()) out.auth_bypass = reencodedAuthBypass(s.auth_bypass);
  if (status && s.build) {
    out.build = *s.build;
    // The nested build borrows the top-level version only when its own is empty. The test does not
    // trim, so a version of blanks is kept.
    if (out.build->seeded_version.empty()) {
      out.build->seeded_version = base::text::Trimmed(s.seeded_version);
    }
  }
  out.build_definition_hash = base::text::Trimmed(s.build_definition_hash);
  out.build_mode = base::text::Trimmed(s.build_mode);
  out.context = std::string(contextName);
  out.deep_link_url = statusOrContext(s.deep_link_url, record, &DevContext::deep_link_url);
  out.delta_cache_warm = s.delta_cache_warm;
  out.installed_seed = s.installed_seed;
  // Parts of the snapshot are repeated as flat keys. Without a last rebuild these keep their
  // defaults, 0 and empty strings.
  if (s.last_rebuild) {
    out.last_rebuild = *s.last_rebuild;
    out.last_rebuild_duration_ms = s.last_rebuild->duration_ms;
    out.last_rebuild_error = base::text::Trimmed(s.last_rebuild->error);
    out.last_rebuild_status = s.last_rebuild->status;
    out.remote_build_version_id = base::text::Trimmed(s.last_rebuild->remote_build_version_id);
    out.remote_job_id = base::text::Trimmed(s.last_rebuild->remote_job_id);
  }
  out.pid = pid;
  out.platform = statusOrContext(s.platform, record, &DevContext::platform);
  out.profile = statusOrContext(s.profile, record, &DevContext::profile);
  out.rebuild_count = s.rebuild_count;
  out.relay_id = statusOrContext(s.relay_id, record, &DevContext::relay_id);
  out.seeded_version = base::text::Trimmed(s.seeded_version);
  out.session_id = statusOrContext(s.session_id, record, &DevContext::session_id);
  // Only the record knows about ownership; without one the answer is true, like the member's
  // default.
  out.session_owned = record ? record->session_owned : true;
  // Status first, then record, then "running". Unlike statusOrContext, the chosen state is copied
  // untrimmed.
  if (!base::text::TrimSpace(s.state).empty()) {
    out.state = s.state;
  } else if (record && !base::text::TrimSpace(record->state).empty()) {
    out.state = record->state;
  } else {
    out.state = "running";
  }
  out.transport = statusOrContext(s.transport, record, &DevContext::transport);
  out.tunnel_url = statusOrContext(s.tunnel_url, record, &DevContext::tunnel_url);
  out.viewer_url = statusOrContext(s.viewer_url, record, &DevContext::viewer_url);
  return out;
}

std::optional<DevStatusOutput> collectDevStatusOutput(const std::string& root,
                                                      std::string_view contextName) {
  const std::string pidPath = devContextFilePath(contextName, "dev.pid");
  devPIDFile pidFile = readDevCtxPIDFile(root, pidPath);
  // A pid of 0 means that no loop is recorded, which ends the work before the record is loaded.
  if (pidFile.pid == 0) return std::nullopt;
  auto loaded = loadDevContext(root, contextName);
  const DevContext* record = loaded.ok() ? &*loaded : nullptr;
  // Operating systems reuse pids, so a start stamp goes to the liveness check with the number. The
  // record's stamp is preferred; the pid file's serves when the record does not load.
  const int64_t stamp = record ? record->started_at_nano : pidFile.stamp;
  if (!isDevCtxProcessAlive(pidFile.pid, stamp, root, pidPath)) return std::nullopt;
  std::optional<devStatus> status;
  // A status file that cannot be read or decoded is no error: status stays empty and the answer
  // comes from the pid and the record.
  if (auto data = readDevStatusFile(devStatusPath(root, contextName)); data.ok()) {
    if (auto decoded = base::json::Decode<devStatus>(*data); decoded.ok()) {
      status = std::move(decoded).value();
    }
  }
  return buildDevStatusOutput(contextName, pidFile.pid, record, status ? &*status : nullptr);
}

bool devStatusOutputReady(const std::optional<DevStatusOutput>& out) {
  // A live loop is not enough: while the session id is blank in both sources, this stays false.
  return out && !base::text::TrimSpace(out->session_id).empty();
}

}  // namespace tamso::devloop
