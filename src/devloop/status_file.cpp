#include "devloop/status_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "base/encoding.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "device/session.h"
#include "hotreload/hotreload.h"
#include "platform/proc/proc.h"

namespace tamso::devloop {

namespace fs = platform::fs;
using privatefs::openOrCreateManagedRuntimeFile;
using privatefs::writeAndClosePrivateFile;

TAMSO_JSON_RECORD_FIELDS(devStatus) {
  field("state", &Self::state);
  field("pid", &Self::pid);
  field("profile", &Self::profile, kOmitEmpty);
  field("platform", &Self::platform);
  field("build_definition_hash", &Self::build_definition_hash, kOmitEmpty);
  field("build_mode", &Self::build_mode, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("viewer_url", &Self::viewer_url, kOmitEmpty);
  field("tunnel_url", &Self::tunnel_url, kOmitEmpty);
  field("deep_link_url", &Self::deep_link_url, kOmitEmpty);
  field("transport", &Self::transport, kOmitEmpty);
  field("relay_id", &Self::relay_id, kOmitEmpty);
  field("delta_cache_warm", &Self::delta_cache_warm);
  field("rebuild_count", &Self::rebuild_count);
  field("last_rebuild", &Self::last_rebuild, kOptional);
  field("recent_rebuilds", &Self::recent_rebuilds, kOmitEmpty);
  field("build", &Self::build, kOptional);
  field("auth_bypass", &Self::auth_bypass, kOmitEmpty);
  field("before_session", &Self::before_session, kOmitEmpty);
  field("seeded_version", &Self::seeded_version, kOmitEmpty);
  field("installed_seed", &Self::installed_seed, kOmitEmpty);
}

namespace {

constexpr size_t kMaxRebuildLogs = 16;
constexpr size_t kMaxRecentRebuilds = 16;
constexpr base::json::WriteOptions kStatusFileFormat{.indent = true};

// Serialises every write of a status file in this process.
std::mutex devStatusWriteMu;

bool blank(std::string_view text) {
  return base::text::TrimSpace(text).empty();
}

void warn(const StatusFileSources& sources, std::string text) {
  if (sources.warn) sources.warn(text);
}

base::json::RawJSON stateOf(const std::function<base::json::RawJSON()>& source) {
  return source ? source() : base::json::RawJSON{};
}

std::string nowStamp() {
  return base::FormatRFC3339Nano(base::Time::NowLocal());
}

std::string statusWord(std::string_view s) {
  return base::text::ToLower(base::text::TrimSpace(s));
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

int64_t millis(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::string sessionIDOf(const device::DeviceSession* session) {
  return session ? session->SessionID : std::string();
}

// 26 characters of the base-32 alphabet from the system's secure source.
std::string randomBase32() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string bytes = base::RandomBytes(26);
  std::string out;
  for (unsigned char b : bytes)
    out += kAlphabet[b % 32];
  return out;
}

base::Result<devStatus> decodeStatus(std::string_view data) {
  return base::json::Decode<devStatus>(data);
}

std::optional<devStatus> readDecoded(const privateRuntimePath& path) {
  auto data = readDevStatusFile(path);
  if (!data.ok()) return std::nullopt;
  auto decoded = decodeStatus(*data);
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded).value();
}

void preserveRecentDevRebuilds(const devStatus& current, devStatus& next) {
  std::map<int64_t, devRebuildInfo> bySeq;
  auto add = [&](const devRebuildInfo& info) {
    if (devRebuildTerminal(info)) bySeq[info.seq] = info;
  };
  for (const devRebuildInfo& info : current.recent_rebuilds)
    add(info);
  if (current.last_rebuild) add(*current.last_rebuild);
  for (const devRebuildInfo& info : next.recent_rebuilds)
    add(info);
  if (next.last_rebuild) add(*next.last_rebuild);
  std::vector<devRebuildInfo> kept;
  for (auto& entry : bySeq)
    kept.push_back(std::move(entry.second));
  if (kept.size() > kMaxRecentRebuilds) {
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxRecentRebuilds));
  }
  next.recent_rebuilds = std::move(kept);
}

void preserveDevStatusMetadata(const privateRuntimePath& path, devStatus& next) {
  std::optional<devStatus> current = readDecoded(path);
  if (!current) return;
  if (current->pid == 0 || current->pid != next.pid || blank(current->session_id) ||
      current->session_id != next.session_id) {
    return;
  }
  if (!next.installed_seed && blank(next.seeded_version) && current->installed_seed) {
    next.installed_seed = true;
    next.seeded_version = base::text::Trimmed(current->seeded_version);
  }
  if (blank(next.build_mode)) next.build_mode = base::text::Trimmed(current->build_mode);
  if (blank(next.profile)) next.profile = base::text::Trimmed(current->profile);
  if (blank(next.build_definition_hash)) {
    next.build_definition_hash = base::text::Trimmed(current->build_definition_hash);
  }
  preserveRecentDevRebuilds(*current, next);
  if (next.last_rebuild && current->last_rebuild &&
      next.last_rebuild->seq == current->last_rebuild->seq &&
      devCockpitRebuildRunningStatus(next.last_rebuild->status) &&
      devCockpitRebuildRunningStatus(current->last_rebuild->status) &&
      blank(next.last_rebuild->remote_job_id) && !blank(current->last_rebuild->remote_job_id)) {
    next.last_rebuild->remote_job_id = base::text::Trimmed(current->last_rebuild->remote_job_id);
  }
}

// The whole-record write once devStatusWriteMu is held.
void writeDevStatusSnapshotLocked(const StatusFileSources& sources, const privateRuntimePath& path,
                                  devStatus status) {
  preserveDevStatusMetadata(path, status);
  if (status.auth_bypass.empty()) status.auth_bypass = stateOf(sources.authBypassState);
  if (status.before_session.empty()) status.before_session = stateOf(sources.beforeSessionState);
  auto encoded = base::json::Encode(status, kStatusFileFormat);
  if (!encoded.ok()) {
    warn(sources, fmt::format("  Failed to marshal dev status: {}", encoded.error().text()));
    return;
  }
  base::Status written = writeDevStatusFile(path, *encoded);
  if (!written.ok()) {
    warn(sources, fmt::format("  Failed to write dev status: {}", written.error().text()));
  }
}

devStatus baseRecord(const devStatusContext& c, std::string platform) {
  devStatus s;
  s.pid = ::getpid();
  s.platform = std::move(platform);
  s.viewer_url = base::text::Trimmed(c.viewerURL);
  s.tunnel_url = base::text::Trimmed(c.tunnelURL);
  s.deep_link_url = base::text::Trimmed(c.deepLinkURL);
  s.transport = base::text::Trimmed(c.transport);
  s.delta_cache_warm = c.deltaCacheWarm;
  s.session_id = sessionIDOf(c.session);
  return s;
}

// Appends an info entry unless the newest one has the same message, keeping
// the newest entries.
void appendProgressLog(devRebuildInfo& info, std::string_view message) {
  devRebuildLogEntry entry = newDevRebuildLog("info", message);
  if (!info.logs.empty() && info.logs.back().message == entry.message) return;
  info.logs.push_back(std::move(entry));
  if (info.logs.size() > kMaxRebuildLogs) {
    info.logs.erase(info.logs.begin(),
                    info.logs.end() - static_cast<std::ptrdiff_t>(kMaxRebuildLogs));
  }
}

bool runningRebuild(const devStatus& s) {
  return s.last_rebuild && devCockpitRebuildRunningStatus(s.last_rebuild->status);
}

}  // namespace

base::Status renameInDevStatusDir(const fs::Dir& dir, std::string_view from, std::string_view to) {
  std::string a(from), b(to);
  if (::renameat(dir.fd(), a.c_str(), dir.fd(), b.c_str()) != 0) {
    return fs::LinkError("rename", dir.Join(a), dir.Join(b), errno);
  }
  return base::Ok();
}

base::Status removeInDevStatusDir(const fs::Dir& dir, std::string_view name) {
  std::string n(name);
  if (::unlinkat(dir.fd(), n.c_str(), 0) != 0) return fs::PathError("remove", dir.Join(n), errno);
  return base::Ok();
}

namespace {

base::Result<std::string> reserveDevStatusBackupPath(const fs::Dir& dir, std::string_view name,
                                                     const devStatusFileSteps& steps) {
  std::string backup = std::string(name) + "." + randomBase32() + ".bak";
  fs::Fd file = TAMSO_TRY(fs::CreateExclusiveAt(dir, backup, fs::kPrivateFileMode));
  if (base::Status closed = file.Close(); !closed.ok()) {
    (void)steps.remove(dir, backup);
    return closed.error();
  }
  TAMSO_TRY(steps.remove(dir, backup));
  return backup;
}

}  // namespace

bool devCockpitRebuildRunningStatus(std::string_view status) {
  return oneOf(statusWord(status),
               {"queued", "pending", "pushing", "running", "building", "preparing", "requested",
                "uploading", "installing", "rebuilding"});
}

bool devCockpitFailureStatus(std::string_view status) {
  const std::string s = statusWord(status);
  if (s.empty()) return false;
  return !oneOf(s, {"idle", "ready", "queued", "pending", "pushing", "running", "skipped",
                    "success", "building", "requested", "uploading", "installing", "rebuilding"});
}

bool devRebuildTerminal(const devRebuildInfo& info) {
  return !devCockpitRebuildRunningStatus(info.status) && !blank(info.completed_at);
}

std::string sanitizeDevRebuildLogMessage(std::string_view message) {
  std::string_view in = base::text::TrimSpace(message);
  std::string cleaned;
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1b) {
      cleaned += ' ';
      if (i + 1 < in.size() && in[i + 1] == '[') {
        i += 2;
        while (i < in.size() && !(in[i] >= 64 && in[i] <= 126))
          ++i;
      } else if (i + 1 < in.size() && in[i + 1] == ']') {
        i += 2;
        while (i < in.size() && in[i] != '\a' &&
               !(in[i] == 0x1b && i + 1 < in.size() && in[i + 1] == '\\')) {
          ++i;
        }
        if (i < in.size() && in[i] == 0x1b) ++i;
      }
      continue;
    }
    if (c == '\n' || c == '\r' || c == '\t') {
      cleaned += ' ';
    } else if (c < 0x20 || c == 0x7f) {
      continue;
    } else {
      cleaned += static_cast<char>(c);
    }
  }
  // Runs of white space become one blank; the ends are trimmed.
  std::string out;
  bool pendingSpace = false;
  std::string_view rest = cleaned;
  while (!rest.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(rest);
    size_t width = r.size == 0 ? 1 : r.size;
    if (base::text::IsSpace(r.rune)) {
      pendingSpace = true;
    } else {
      if (pendingSpace && !out.empty()) out += ' ';
      pendingSpace = false;
      out.append(rest.substr(0, width));
    }
    rest.remove_prefix(width);
  }
  return out;
}

devRebuildLogEntry newDevRebuildLog(std::string_view kind, std::string_view message) {
  // Log times are UTC ("Z"); the rebuild's own start and end stay local.
  return {base::FormatRFC3339Nano(base::Time::Now()), sanitizeDevRebuildLogMessage(message),
          base::text::Trimmed(kind)};
}

std::string firstNonEmptyDevValue(const std::vector<std::string_view>& values) {
  for (std::string_view v : values) {
    if (!blank(v)) return base::text::Trimmed(v);
  }
  return "";
}

base::Status replaceDevStatusFile(const fs::Dir& dir, std::string_view name, std::string_view data,
                                  const devStatusFileSteps& steps) {
  const std::string temp = std::string(name) + "." + randomBase32() + ".tmp";
  struct tempRemover {
    const fs::Dir& dir;
    const std::string& temp;
    const devStatusFileSteps& steps;
    ~tempRemover() { (void)steps.remove(dir, temp); }
  };
  fs::Fd file = TAMSO_TRY(fs::CreateExclusiveAt(dir, temp, fs::kPrivateFileMode));
  tempRemover cleanup{dir, temp, steps};
  TAMSO_TRY(writeAndClosePrivateFile(std::move(file), data));
  if (steps.rename(dir, temp, name).ok()) return base::Ok();

  std::string backup = TAMSO_TRY(reserveDevStatusBackupPath(dir, name, steps));
  base::Status moved = steps.rename(dir, name, backup);
  if (!moved.ok() && !fs::IsNotExist(moved.error())) {
    (void)steps.remove(dir, backup);
    return moved;
  }
  base::Status placed = steps.rename(dir, temp, name);
  if (!placed.ok()) {
    if (moved.ok()) (void)steps.rename(dir, backup, name);
    (void)steps.remove(dir, backup);
    return placed;
  }
  (void)steps.remove(dir, backup);
  return base::Ok();
}

base::Status writeDevStatusFile(const privateRuntimePath& path, std::string_view data,
                                const devStatusFileSteps& steps) {
  fs::Dir dir = TAMSO_TRY(path.openOrCreateDirectory(true));
  base::Status st = replaceDevStatusFile(dir, path.fileName(), data, steps);
  (void)dir.Close();
  return st;
}

base::Result<std::string> readDevStatusFile(const privateRuntimePath& path) {
  fs::Fd file = TAMSO_TRY(openOrCreateManagedRuntimeFile(path, O_RDONLY));
  auto data = fs::ReadAll(file.get(), SIZE_MAX, path.String());
  (void)file.Close();
  return data;
}

std::optional<devStatus> readDevStatusSnapshot(const privateRuntimePath& path) {
  std::optional<devStatus> s = readDecoded(path);
  if (!s || !s->last_rebuild) return std::nullopt;
  return s;
}

int64_t readLastRebuildSeq(const privateRuntimePath& path) {
  std::optional<devStatus> s = readDevStatusSnapshot(path);
  return s ? s->last_rebuild->seq : 0;
}

void writeDevStatusSnapshot(const StatusFileSources& sources, const privateRuntimePath& path,
                            devStatus status) {
  std::lock_guard<std::mutex> lock(devStatusWriteMu);
  writeDevStatusSnapshotLocked(sources, path, std::move(status));
}

void writeDevStatusIdle(const StatusFileSources& sources, const privateRuntimePath& path,
                        const devStatusContext& c) {
  devStatus s = baseRecord(c, base::text::Trimmed(c.platform));
  s.state = "idle";
  writeDevStatusSnapshot(sources, path, std::move(s));
}

void writeDevStatusRebuildStarted(const StatusFileSources& sources, const privateRuntimePath& path,
                                  const devStatusContext& c, int64_t rebuildCount,
                                  std::string_view platformKey) {
  std::vector<devRebuildLogEntry> logs{newDevRebuildLog("info", "Rebuild requested")};
  std::string target =
      blank(platformKey) ? base::text::Trimmed(c.platform) : base::text::Trimmed(platformKey);
  if (!target.empty()) {
    logs.push_back(newDevRebuildLog("info", fmt::format("Build command starting for {}", target)));
  }
  devStatus s = baseRecord(c, base::text::Trimmed(c.platform));
  s.state = "building";
  s.rebuild_count = rebuildCount;
  s.build = BuildStatus{.state = "building"};
  devRebuildInfo info;
  info.started_at = nowStamp();
  info.seq = rebuildCount;
  info.status = "running";
  info.push_mode = "pending";
  info.data_preserved = c.deltaCacheWarm;
  info.logs = std::move(logs);
  s.last_rebuild = std::move(info);
  writeDevStatusSnapshot(sources, path, std::move(s));
}

void appendDevStatusRebuildLog(const StatusFileSources& sources, const privateRuntimePath& path,
                               int maxEntries, const devRebuildLogEntry& entry) {
  if (blank(path.relativePath) || blank(entry.message)) return;
  std::lock_guard<std::mutex> lock(devStatusWriteMu);
  std::optional<devStatus> s = readDecoded(path);
  if (!s || !runningRebuild(*s)) return;
  std::vector<devRebuildLogEntry>& logs = s->last_rebuild->logs;
  if (!logs.empty() &&
      base::text::Trimmed(logs.back().message) == base::text::Trimmed(entry.message) &&
      base::text::Trimmed(logs.back().kind) == base::text::Trimmed(entry.kind)) {
    return;
  }
  logs.push_back(entry);
  const size_t limit = maxEntries <= 0 ? kMaxRebuildLogs : static_cast<size_t>(maxEntries);
  if (logs.size() > limit) {
    logs.erase(logs.begin(), logs.end() - static_cast<std::ptrdiff_t>(limit));
  }
  writeDevStatusSnapshotLocked(sources, path, std::move(*s));
}

void writeDevStatus(const StatusFileSources& sources, const privateRuntimePath& path,
                    const devStatusContext& c, int64_t rebuildCount,
                    const devRebuildResult& result) {
  std::string status = result.buildErr  ? "build_failed"
                       : result.pushErr ? "push_failed"
                       : result.skipped ? "skipped"
                                        : "success";
  std::string errText = result.buildErr  ? result.buildErr->text()
                        : result.pushErr ? result.pushErr->text()
                                         : "";
  const bool capacity = base::text::ToLower(errText).find("capacity") != std::string::npos;
  std::string buildState = capacity ? "capacity_blocked" : !errText.empty() ? "failed" : "success";

  std::vector<devRebuildLogEntry> logs = result.logs;
  if (logs.empty()) {
    if (buildState == "capacity_blocked") {
      logs.push_back(
          newDevRebuildLog("warning", blank(errText) ? "Build capacity unavailable" : errText));
    } else if (status == "skipped") {
      logs.push_back(
          newDevRebuildLog("info", "No native file changes detected; skipping device push"));
    } else if (status == "build_failed" || status == "push_failed") {
      logs.push_back(newDevRebuildLog("error", blank(errText) ? "Rebuild failed" : errText));
    } else {
      logs.push_back(newDevRebuildLog("success", "Rebuild completed"));
    }
  }
  const std::string pushMode = result.skipped ? "none" : result.usedDelta ? "delta" : "full";

  devStatus s = baseRecord(c, c.platform);
  s.state = "idle";
  s.build_mode = base::text::Trimmed(result.buildMode);
  s.delta_cache_warm = c.deltaCacheWarm || result.hasManifest;
  s.rebuild_count = rebuildCount;

  BuildStatus build;
  build.state = buildState;
  build.remote_job_id = base::text::Trimmed(result.remoteJobID);
  build.fresh_build_applied = buildState == "success" && !blank(result.remoteVersionID);
  build.built_version = firstNonEmptyDevValue({result.remoteVersion, result.remoteVersionID});
  build.retryable = capacity;
  build.reason = errText;
  s.build = std::move(build);

  devRebuildInfo info;
  info.completed_at = nowStamp();
  info.seq = rebuildCount;
  info.status = status;
  info.duration_ms = millis(result.elapsed);
  info.build_duration_ms = millis(result.buildDuration);
  info.push_duration_ms = millis(result.pushDuration);
  info.push_mode = pushMode;
  info.files_changed = result.filesChanged;
  info.data_preserved = result.dataPreserved;
  if (result.usedDelta) info.background_upload_status = "in_progress";
  info.remote_job_id = base::text::Trimmed(result.remoteJobID);
  info.remote_build_version_id = base::text::Trimmed(result.remoteVersionID);
  info.remote_build_version = base::text::Trimmed(result.remoteVersion);
  info.error = errText;
  info.build_errors = result.buildErrors;
  info.logs = std::move(logs);
  s.last_rebuild = std::move(info);
  writeDevStatusSnapshot(sources, path, std::move(s));
}

void updateDevStatusSnapshot(const StatusFileSources& sources, const privateRuntimePath& path,
                             const std::function<bool(devStatus&)>& update) {
  if (blank(path.relativePath) || !update) return;
  std::lock_guard<std::mutex> lock(devStatusWriteMu);
  std::optional<devStatus> s = readDecoded(path);
  if (!s) return;
  if (update(*s)) writeDevStatusSnapshotLocked(sources, path, std::move(*s));
}

namespace {

// The running rebuild of s, finished as cut short.
void cutShortRebuild(devStatus& s) {
  devRebuildInfo& info = *s.last_rebuild;
  const base::Time now = base::Time::NowLocal();
  if (base::Result<base::Time> started = base::ParseRFC3339(info.started_at); started.ok()) {
    info.duration_ms = millis(now.Sub(*started));
  }
  info.started_at.clear();
  info.completed_at = base::FormatRFC3339Nano(now);
  info.status = std::string(kDevRebuildCancelledStatus);
  info.push_mode = "none";
  info.error = std::string(kDevRebuildCutShortText);
  info.logs.push_back(newDevRebuildLog("warning", kDevRebuildCutShortText));
  if (info.logs.size() > kMaxRebuildLogs) {
    info.logs.erase(info.logs.begin(),
                    info.logs.end() - static_cast<std::ptrdiff_t>(kMaxRebuildLogs));
  }
  s.state = "idle";
  BuildStatus build;
  build.state = classifyBuildState(info.status, info.remote_job_id, info.error);
  build.remote_job_id = base::text::Trimmed(info.remote_job_id);
  build.reason = info.error;
  s.build = std::move(build);
}

}  // namespace

void finishCutShortDevRebuild(const StatusFileSources& sources, const privateRuntimePath& path) {
  updateDevStatusSnapshot(sources, path, [](devStatus& s) {
    if (!runningRebuild(s) || s.pid != ::getpid()) return false;
    cutShortRebuild(s);
    return true;
  });
}

bool finishRebuildOfGoneDevLoop(const StatusFileSources& sources, const privateRuntimePath& path) {
  bool finished = false;
  updateDevStatusSnapshot(sources, path, [&finished](devStatus& s) {
    if (!runningRebuild(s) || s.pid <= 0 || s.pid == ::getpid() ||
        platform::proc::IsAlive(static_cast<pid_t>(s.pid))) {
      return false;
    }
    cutShortRebuild(s);
    finished = true;
    return true;
  });
  return finished;
}

void setDevStatusRemoteJobID(const StatusFileSources& sources, const privateRuntimePath& path,
                             std::string_view jobID) {
  const std::string id = base::text::Trimmed(jobID);
  if (id.empty()) return;
  updateDevStatusSnapshot(sources, path, [&](devStatus& s) {
    if (!runningRebuild(s)) return false;
    s.last_rebuild->remote_job_id = id;
    s.last_rebuild->status = "running";
    if (!s.build) s.build.emplace();
    s.build->state = "queued";
    s.build->phase = "remote_queue";
    s.build->remote_job_id = id;
    appendProgressLog(*s.last_rebuild, fmt::format("Remote build job {} queued", id));
    return true;
  });
}

void setDevStatusBuildProgress(const StatusFileSources& sources, const privateRuntimePath& path,
                               std::string_view state, std::string_view phase,
                               std::string_view message) {
  updateDevStatusSnapshot(sources, path, [&](devStatus& s) {
    if (!runningRebuild(s)) return false;
    if (!s.build) s.build.emplace();
    s.build->state = std::string(state);
    s.build->phase = base::text::Trimmed(phase);
    std::string cleaned = sanitizeDevRebuildLogMessage(message);
    if (!cleaned.empty()) appendProgressLog(*s.last_rebuild, cleaned);
    return true;
  });
}

void setDevStatusSeedInstalled(const StatusFileSources& sources, const privateRuntimePath& path,
                               std::string_view version) {
  const std::string v = base::text::Trimmed(version);
  updateDevStatusSnapshot(sources, path, [&](devStatus& s) {
    s.installed_seed = true;
    s.seeded_version = v;
    if (!s.build) s.build.emplace();
    s.build->seeded_version = v;
    if (runningRebuild(s)) {
      appendProgressLog(
          *s.last_rebuild,
          v.empty() ? std::string("Seeded existing build on device; hot-swap pending")
                    : fmt::format("Seeded existing build {} on device; hot-swap pending", v));
    }
    return true;
  });
}

void updateDevStatusHotReloadURLs(const StatusFileSources& sources, const privateRuntimePath& path,
                                  const hotreload::StartResult* result) {
  if (blank(path.relativePath) || !result) return;
  std::lock_guard<std::mutex> lock(devStatusWriteMu);
  auto data = readDevStatusFile(path);
  if (!data.ok()) return;
  auto decoded = decodeStatus(*data);
  if (!decoded.ok()) {
    warn(sources, fmt::format("  Failed to update dev status after relay recovery: {}",
                              decoded.error().text()));
    return;
  }
  devStatus s = std::move(decoded).value();
  s.tunnel_url = base::text::Trimmed(result->TunnelURL);
  s.deep_link_url = base::text::Trimmed(result->DeepLinkURL);
  s.transport = base::text::Trimmed(result->Transport);
  s.relay_id = base::text::Trimmed(result->RelayID);
  auto encoded = base::json::Encode(s, kStatusFileFormat);
  if (!encoded.ok()) {
    warn(sources, fmt::format("  Failed to marshal dev status after relay recovery: {}",
                              encoded.error().text()));
    return;
  }
  if (base::Status written = writeDevStatusFile(path, *encoded); !written.ok()) {
    warn(sources, fmt::format("  Failed to write dev status after relay recovery: {}",
                              written.error().text()));
  }
}

void updateBgUploadStatus(const StatusFileSources& sources, const privateRuntimePath& path,
                          std::string_view status) {
  std::lock_guard<std::mutex> lock(devStatusWriteMu);
  std::optional<devStatus> s = readDecoded(path);
  if (!s || !s->last_rebuild) return;
  s->last_rebuild->background_upload_status = std::string(status);
  auto encoded = base::json::Encode(*s, kStatusFileFormat);
  if (!encoded.ok()) return;
  base::Status written = writeDevStatusFile(path, *encoded);
  if (!written.ok()) {
    warn(sources,
         fmt::format("  Failed to update background upload status: {}", written.error().text()));
  }
}

}  // namespace tamso::devloop
