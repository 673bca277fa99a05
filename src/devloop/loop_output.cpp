#include "devloop/loop_output.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/xcode.h"
#include "devloop/progress_durations.h"
#include "devloop/status_file.h"
#include "hotreload/hotreload.h"
#include "progress/sink.h"

namespace tamso::devloop {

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
  if (h > 23) {
    const int64_t rest = h % 24;
    if (rest == 0) return fmt::format("{}d", h / 24);
    return fmt::format("{}d{}h", h / 24, rest);
  }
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
  std::strftime(head, sizeof head, "%a %b", &tm);
  std::strftime(clock, sizeof clock, "%H:%M", &tm);
  return fmt::format("Local simulator build is {} old (built {} {} {})", formatBuildAge(sim.Age()),
                     head, tm.tm_mday, clock);
}

std::string formatRebuildTimingSummary(const devRebuildResult& result) {
  std::string out = "build: " + formatProgressDuration(result.buildDuration);
  if (result.pushDuration > base::Duration::zero()) {
    out += ", device update: " + formatProgressDuration(result.pushDuration);
  }
  return out;
}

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

std::string appendRuntimeFailureDetail(std::string_view existing_in, std::string_view detail_in) {
  const std::string existing = base::text::Trimmed(existing_in);
  const std::string detail = base::text::Trimmed(detail_in);
  if (existing.empty()) return detail;
  if (!detail.empty() && existing.find(detail) == std::string::npos) {
    return existing + "; " + detail;
  }
  return existing;
}

void printDevBrowserLinks(progress::Sink& out, std::string_view cockpit_url,
                          std::string_view viewer_url) {
  if (!base::text::TrimSpace(cockpit_url).empty()) out.Link("Local cockpit", cockpit_url);
  out.Link("Hosted viewer", viewer_url);
}

void printDevReadyFooter(progress::Sink& out, std::string_view cockpit_url,
                         std::string_view viewer_url, std::string_view deep_link_url,
                         bool manual_deep_link_required, bool bare_react_native, bool no_build,
                         std::string_view context_name, int64_t session_index) {
  out.Break();
  out.Success("Dev loop ready");
  printDevBrowserLinks(out, cockpit_url, viewer_url);
  if (bare_react_native) {
    out.Info(fmt::format("Tunnel URL: {}", deep_link_url));
  } else {
    out.Info(fmt::format("Deep Link: {}", deep_link_url));
    if (manual_deep_link_required) {
      out.Warning(
          "Deep link was not opened automatically on this worker. Use the Deep Link above in "
          "the device browser/dev client.");
    }
  }
  out.Break();
  if (no_build) {
    out.Detail("  [q]/Ctrl+C quit");
  } else {
    out.Detail("  [r] rebuild native + reinstall    [q]/Ctrl+C quit");
  }
  out.Break();
  out.Info(fmt::format("Context: {}", context_name));
  out.Detail(
      "  Starting another loop here? Run tamso dev again; Tamso will pick a safe context name.");
  out.Break();
  printNewTerminalHints(out, context_name, session_index);
}

void printHotReloadReady(progress::Sink& out, std::string_view provider_display_name,
                         const hotreload::StartResult* result) {
  out.Success(
      fmt::format("Hot reload ready: {} server and tunnel are running", provider_display_name));
  if (!result) return;
  if (!result->RelayID.empty()) out.Debug(fmt::format("  relay: {}", result->RelayID));
  if (!result->TunnelURL.empty()) out.Debug(fmt::format("  tunnel: {}", result->TunnelURL));
}

void printNewTerminalHints(progress::Sink& out, std::string_view, int64_t i) {
  out.Info("In a new terminal:");
  out.Break();
  out.Detail("  Manage the session:");
  out.Detail("    tamso dev status                # session state + rebuild history");
  out.Detail("    tamso dev rebuild               # trigger native rebuild + reinstall");
  out.Detail("    tamso dev list                  # show named contexts");
  out.Break();
  out.Detail("  Interact with the device:");
  const std::string index = fmt::format("{}", i);
  auto device = [&](std::string_view verb) {
    return base::ShownCommand::Of("tamso", "device", verb);
  };
  out.Detail(
      "    " +
      device("tap").Arg("--target").GoQuotedArg("Login button").Arg("-s").Arg(index).Shown() +
      "    # AI-grounded tap");
  out.Detail("    " +
             device("instruction").GoQuotedArg("log in and verify").Arg("-s").Arg(index).Shown() +
             "  # multi-step AI instruction");
  out.Detail("    " + device("screenshot").Arg("-s").Arg(index).Shown() +
             "                       # save a screenshot locally");
  out.Detail("    " +
             device("validation").Arg("-s").Arg(index).GoQuotedArg("expected outcome").Shown() +
             "    # verify a user-visible outcome");
  out.Break();
  out.Detail("  Promote a verified flow:");
  out.Detail("    tamso test create <name> --from-session <id>");
  out.Detail("    tamso test run <name>");
}

void printRebuildLoopControls(progress::Sink& out, bool keys_enabled, bool retry) {
  if (!keys_enabled) {
    out.Detail("  Trigger rebuild: tamso dev rebuild");
    out.Detail("  Stop session:    Ctrl+C");
  } else if (retry) {
    out.Detail("  [r] retry rebuild    [q]/Ctrl+C quit");
  } else {
    out.Detail("  [r] rebuild + reinstall    [q]/Ctrl+C quit");
  }
}

void printRebuildSuccess(progress::Sink& out, const devRebuildResult& result,
                         std::string_view device_platform) {
  const std::string took = formatProgressDuration(result.elapsed);
  const std::string timing = formatRebuildTimingSummary(result);
  if (result.dataPreserved) {
    out.Success(fmt::format("Rebuilt ({}) - {}", took, timing));
    out.Detail("  App data preserved");
  } else {
    out.Success(fmt::format("Rebuilt + reinstalled ({}) - {}", took, timing));
    if (device_platform == "ios") out.Detail("  Note: iOS reinstalls clear app data");
  }
}

}  // namespace tamso::devloop
