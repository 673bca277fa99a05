#include "devloop/status_output.h"

#include "base/json/codec.h"
#include "base/json/value.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "devloop/dev_context.h"
#include "devloop/status_file.h"

namespace tamso::devloop {

using base::json::OrderedValue;

namespace {

// S, else C: the status file's value when not blank, else the record's.
std::string statusOrContext(std::string_view fromStatus, const DevContext* record,
                            std::string DevContext::*field) {
  if (!base::text::TrimSpace(fromStatus).empty()) return base::text::Trimmed(fromStatus);
  return record ? base::text::Trimmed(record->*field) : std::string();
}

template <class T>
OrderedValue statusRecordValue(const T& value) {
  auto encoded = base::json::Encode(value);
  if (!encoded.ok()) return nullptr;
  auto parsed = base::json::ParseOrdered(*encoded);
  return parsed.ok() ? std::move(parsed).value() : OrderedValue(nullptr);
}

OrderedValue notRunning() {
  OrderedValue out = OrderedValue::object();
  out["running"] = false;
  return out;
}

}  // namespace

OrderedValue buildDevStatusOutput(std::string_view contextName, int64_t pid,
                                  const DevContext* record, const devStatus* status) {
  const devStatus empty;
  const devStatus& s = status ? *status : empty;
  OrderedValue out = OrderedValue::object();
  // Keys in ascending byte order.
  out["auth_bypass"] =
      status && !s.auth_bypass.empty() ? statusRecordValue(s.auth_bypass) : OrderedValue(nullptr);
  if (status && s.build) {
    devloop::BuildStatus build = *s.build;
    if (build.seeded_version.empty()) build.seeded_version = base::text::Trimmed(s.seeded_version);
    out["build"] = statusRecordValue(build);
  } else {
    out["build"] = nullptr;
  }
  out["build_definition_hash"] = base::text::Trimmed(s.build_definition_hash);
  out["build_mode"] = base::text::Trimmed(s.build_mode);
  out["context"] = std::string(contextName);
  out["deep_link_url"] = statusOrContext(s.deep_link_url, record, &DevContext::deep_link_url);
  out["delta_cache_warm"] = s.delta_cache_warm;
  out["installed_seed"] = s.installed_seed;
  out["last_rebuild"] = s.last_rebuild ? statusRecordValue(*s.last_rebuild) : OrderedValue(nullptr);
  out["last_rebuild_duration_ms"] = s.last_rebuild ? s.last_rebuild->duration_ms : 0;
  out["last_rebuild_error"] = s.last_rebuild ? base::text::Trimmed(s.last_rebuild->error) : "";
  out["last_rebuild_status"] = s.last_rebuild ? s.last_rebuild->status : "";
  out["pid"] = pid;
  out["platform"] = statusOrContext(s.platform, record, &DevContext::platform);
  out["profile"] = statusOrContext(s.profile, record, &DevContext::profile);
  out["rebuild_count"] = s.rebuild_count;
  out["relay_id"] = statusOrContext(s.relay_id, record, &DevContext::relay_id);
  out["remote_build_version_id"] =
      s.last_rebuild ? base::text::Trimmed(s.last_rebuild->remote_build_version_id) : "";
  out["remote_job_id"] = s.last_rebuild ? base::text::Trimmed(s.last_rebuild->remote_job_id) : "";
  out["running"] = true;
  out["seeded_version"] = base::text::Trimmed(s.seeded_version);
  out["session_id"] = statusOrContext(s.session_id, record, &DevContext::session_id);
  out["session_owned"] = record ? record->session_owned : true;
  if (!base::text::TrimSpace(s.state).empty()) {
    out["state"] = s.state;
  } else if (record && !base::text::TrimSpace(record->state).empty()) {
    out["state"] = record->state;
  } else {
    out["state"] = "running";
  }
  out["transport"] = statusOrContext(s.transport, record, &DevContext::transport);
  out["tunnel_url"] = statusOrContext(s.tunnel_url, record, &DevContext::tunnel_url);
  out["viewer_url"] = statusOrContext(s.viewer_url, record, &DevContext::viewer_url);
  return out;
}

OrderedValue collectDevStatusOutput(const std::string& root, std::string_view contextName) {
  const std::string pidPath = devContextFilePath(contextName, "dev.pid");
  devPIDFile pidFile = readDevCtxPIDFile(root, pidPath);
  if (pidFile.pid == 0) return notRunning();
  auto loaded = loadDevContext(root, contextName);
  const DevContext* record = loaded.ok() ? &*loaded : nullptr;
  const int64_t stamp = record ? record->started_at_nano : pidFile.stamp;
  if (!isDevCtxProcessAlive(pidFile.pid, stamp, root, pidPath)) return notRunning();
  std::optional<devStatus> status;
  if (auto data = readDevStatusFile(devStatusPath(root, contextName)); data.ok()) {
    if (auto decoded = base::json::Decode<devStatus>(*data); decoded.ok()) {
      status = std::move(decoded).value();
    }
  }
  return buildDevStatusOutput(contextName, pidFile.pid, record, status ? &*status : nullptr);
}

bool devStatusOutputReady(const OrderedValue& out) {
  auto running = out.find("running");
  auto session = out.find("session_id");
  return running != out.end() && running->is_boolean() && running->get<bool>() &&
         session != out.end() && session->is_string() &&
         !base::text::TrimSpace(session->get_ref<const std::string&>()).empty();
}

}  // namespace tamso::devloop
