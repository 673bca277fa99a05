/*
 * Turns durations, file lists, runtime failures and loop events into the short texts the dev loops
 * print. A local pass takes two steps: localRebuildReport reduces its result to one outcome, and
 * rebuildOutcomeLine puts that outcome into words. The functions keep no state between calls; only
 * staleSimulatorBuildWarning depends on the present time and the local zone.
 */
#include "devloop/loop_output.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/xcode.h"
#include "devloop/progress_durations.h"
#include "devloop/status_file.h"
#include "hotreload/hotreload.h"
#include "progress/dev_loop.h"

namespace tamso::devloop {

// Up to three paths are listed in full. With four or more only the first is named and the rest are
// counted, so a, b, c, d gives "a + 3 more".
std::string formatChangedFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return "unknown";
  if (paths.size() <= 3) return base::text::Join(paths, ", ");
  return fmt::format("{} + {} more", paths.front(), paths.size() - 1);
}

std::string formatBuildAge(base::Duration d) {
  using std::chrono::hours;
  using std::chrono::minutes;
  if (d < hours(1)) return base::FormatDuration(roundDuration(d, minutes(1)));
  const int64_t h = std::chrono::duration_cast<hours>(d).count();
  // From 24 hours on the minutes are dropped: 26h50m has h = 26 and rest = 2 and gives "1d2h",
  // while 48h leaves no rest and gives "2d".
  if (h > 23) {
    const int64_t rest = h % 24;
    if (rest == 0) return fmt::format("{}d", h / 24);
    return fmt::format("{}d{}h", h / 24, rest);
  }
  // Cut down, not rounded, so 4h30m59s gives "4h30m".
  const int64_t m = std::chrono::duration_cast<minutes>(d - hours(h)).count();
  if (m == 0) return fmt::format("{}h", h);
  return fmt::format("{}h{}m", h, m);
}

std::optional<std::string> staleSimulatorBuildWarning(const build::SimulatorBuildResult& sim) {
  if (!sim.IsStale(std::chrono::hours(4))) return std::nullopt;
  std::time_t secs = static_cast<std::time_t>(sim.ModTime.unix_seconds);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char head[16], clock[8];
  // The day of the month is left out here and formatted from tm_mday below, which gives "Mar 4"
  // without the padding of strftime's %d or %e.
  std::strftime(head, sizeof head, "%a %b", &tm);
  std::strftime(clock, sizeof clock, "%H:%M", &tm);
  return fmt::format("Local simulator build is {} old (built {} {} {})", formatBuildAge(sim.Age()),
                     head, tm.tm_mday, clock);
}

std::string formatRebuildTimingSummary(base::Duration build, base::Duration deviceUpdate) {
  std::string out = "build: " + formatProgressDuration(build);
  if (deviceUpdate > base::Duration::zero()) {
    out += ", device update: " + formatProgressDuration(deviceUpdate);
  }
  return out;
}

// The message comes first and the hint last, both in every text; blank fields and a port of zero
// or less are left out between them. A failure with only provider and port set gives "<message> |
// provider=expo | port=8081 | hint: <hint>".
std::string formatHotReloadRuntimeFailure(const hotreload::RuntimeFailure& failure) {
  std::vector<std::string> parts{failure.Message()};
  if (!base::text::TrimSpace(failure.Detail).empty()) parts.push_back(failure.Detail);
  if (!base::text::TrimSpace(failure.Provider).empty())
    parts.push_back("provider=" + failure.Provider);
  if (failure.Port > 0) parts.push_back(fmt::format("port={}", failure.Port));
  if (!base::text::TrimSpace(failure.RelayID).empty()) parts.push_back("relay=" + failure.RelayID);
  parts.push_back("hint: " + failure.Hint());
  std::string out = parts.front();
  for (size_t i = 1; i < parts.size(); ++i)
    out += " | " + parts[i];
  return out;
}

// Joins with "; " unless existing already contains detail anywhere, so the same detail told twice
// is kept once: "relay lost" plus "lost" stays "relay lost". Both sides are trimmed first, and an
// empty side adds no separator.
std::string appendRuntimeFailureDetail(std::string_view existing_in, std::string_view detail_in) {
  const std::string existing = base::text::Trimmed(existing_in);
  const std::string detail = base::text::Trimmed(detail_in);
  if (existing.empty()) return detail;
  if (!detail.empty() && existing.find(detail) == std::string::npos) {
    return existing + "; " + detail;
  }
  return existing;
}

progress::LoopRebuild localRebuildReport(const devRebuildResult& result, progress::Loop loop,
                                         std::string_view devicePlatform, bool keys) {
  using Outcome = progress::LoopRebuild::Outcome;
  progress::LoopRebuild report{.loop = loop, .platform = devicePlatform, .keys = keys};
  // The order ranks the outcomes: a build error hides a push error, and either hides skipped. When
  // none is set, the report keeps its default outcome.
  if (result.buildErr) {
    report.outcome = Outcome::kBuildFailed;
    report.error = result.buildErr->text();
  } else if (result.pushErr) {
    report.outcome = Outcome::kPushFailed;
    report.error = result.pushErr->text();
  } else if (result.skipped) {
    report.outcome = Outcome::kUnchanged;
  }
  report.elapsed = result.elapsed;
  report.build = result.buildDuration;
  report.deviceUpdate = result.pushDuration;
  report.dataPreserved = result.dataPreserved;
  // Depends on the outcome settled above, so a delta whose push failed is not reported as
  // uploading in the background.
  report.backgroundUpload = report.outcome == Outcome::kRebuilt && result.usedDelta;
  return report;
}

std::string rebuildOutcomeLine(const progress::LoopRebuild& rebuild) {
  using Outcome = progress::LoopRebuild::Outcome;
  const bool remote = rebuild.loop == progress::Loop::kRemote;
  switch (rebuild.outcome) {
    case Outcome::kRebuilt:
      // The remote line shows the device update even when it is zero; the local one leaves it out
      // through formatRebuildTimingSummary.
      if (remote) {
        return fmt::format("Remote rebuilt + reinstalled ({}) - build: {}, device update: {}",
                           formatProgressDuration(rebuild.elapsed),
                           formatProgressDuration(rebuild.build),
                           formatProgressDuration(rebuild.deviceUpdate));
      }
      return fmt::format("{} ({}) - {}",
                         rebuild.dataPreserved ? "Rebuilt" : "Rebuilt + reinstalled",
                         formatProgressDuration(rebuild.elapsed),
                         formatRebuildTimingSummary(rebuild.build, rebuild.deviceUpdate));
    case Outcome::kUnchanged:
      return "No changes detected — skipping push";
    case Outcome::kBuildFailed:
      return fmt::format("{}: {}", remote ? "Remote rebuild failed" : "Rebuild failed",
                         rebuild.error);
    case Outcome::kPushFailed:
      return fmt::format("Push failed: {}", rebuild.error);
    case Outcome::kInstallFailed:
      return fmt::format("Install failed: {}", rebuild.error);
  }
  // Reached only when no case matches. The switch has no default label, so a compiler can warn
  // about an enumerator without a case.
  return "";
}

std::string stopLine(const progress::LoopStop& stop) {
  using Reason = progress::LoopStop::Reason;
  switch (stop.reason) {
    case Reason::kRequested:
      return "Stopping dev session...";
    case Reason::kForced:
      return "Force exiting — device session may not be released immediately";
    case Reason::kSessionEnded:
      // The detail is the reason given by the liveness check that found the session ended.
      return fmt::format("Device session ended ({}).", stop.detail);
    case Reason::kSessionEndedDuringRebuild:
      return fmt::format("Device session ended during rebuild ({})", stop.detail);
  }
  return "";
}

}  // namespace tamso::devloop
