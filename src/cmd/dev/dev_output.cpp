// The dev loops' shared texts and formats.
#include "cmd/dev/dev_output.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "analytics/errors.h"
#include "api/apps.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "buildselection/preflight.h"
#include "buildselection/resolve.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/helpers.h"
#include "hotreload/hotreload.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

using devloop::roundDuration;

}  // namespace

// --- Formats ---

std::string formatChangedFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return "unknown";
  if (paths.size() <= 3) return base::text::Join(paths, ", ");
  return fmt::format("{} + {} more", paths.front(), paths.size() - 1);
}

std::string formatBuildAge(base::Duration d) {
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

std::string formatRebuildTimingSummary(const devRebuildResult& result) {
  std::string out = "build: " + formatProgressDuration(result.buildDuration);
  if (result.pushDuration > base::Duration::zero()) {
    out += ", device update: " + formatProgressDuration(result.pushDuration);
  }
  return out;
}

// --- Texts ---

std::string formatHotReloadRuntimeFailure(const hotreload::RuntimeFailure& failure) {
  std::vector<std::string> parts{failure.Message()};
  if (!blank(failure.Detail)) parts.push_back(failure.Detail);
  if (!blank(failure.Provider)) parts.push_back("provider=" + failure.Provider);
  if (failure.Port > 0) parts.push_back(fmt::format("port={}", failure.Port));
  if (!blank(failure.RelayID)) parts.push_back("relay=" + failure.RelayID);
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

std::optional<ui::PreflightRow> buildBranchRow(std::string_view build_branch,
                                               std::string_view current_branch,
                                               std::string_view selection_source) {
  constexpr std::string_view kBranchPrefix = "branch:";
  if (selection_source.substr(0, kBranchPrefix.size()) == kBranchPrefix) {
    std::string value(build_branch);
    if (value.empty()) value = std::string(selection_source.substr(kBranchPrefix.size()));
    return ui::PreflightRow{"Branch:", value + " (matches current)", "✓"};
  }
  if (build_branch.empty()) return std::nullopt;
  if (!current_branch.empty()) {
    return ui::PreflightRow{
        "Branch:", fmt::format("{} (no match for {})", build_branch, current_branch), "⚠"};
  }
  return ui::PreflightRow{"Branch:", std::string(build_branch), ""};
}

// --- Printers ---

void printDevBrowserLinks(std::string_view cockpit_url, std::string_view viewer_url) {
  if (!blank(cockpit_url)) ui::PrintLink("Local cockpit", cockpit_url);
  ui::PrintLink("Hosted viewer", viewer_url);
}

void printDevReadyFooter(std::string_view cockpit_url, std::string_view viewer_url,
                         std::string_view deep_link_url, bool manual_deep_link_required,
                         bool bare_react_native, bool no_build, std::string_view context_name,
                         int64_t session_index) {
  ui::Println();
  ui::PrintSuccess("Dev loop ready");
  printDevBrowserLinks(cockpit_url, viewer_url);
  if (bare_react_native) {
    ui::PrintInfo(fmt::format("Tunnel URL: {}", deep_link_url));
  } else {
    ui::PrintInfo(fmt::format("Deep Link: {}", deep_link_url));
    if (manual_deep_link_required) {
      ui::PrintWarning(
          "Deep link was not opened automatically on this worker. Use the Deep Link above in "
          "the device browser/dev client.");
    }
  }
  ui::Println();
  if (no_build) {
    ui::PrintDim("  [q]/Ctrl+C quit");
  } else {
    ui::PrintDim("  [r] rebuild native + reinstall    [q]/Ctrl+C quit");
  }
  ui::Println();
  ui::PrintInfo(fmt::format("Context: {}", context_name));
  ui::PrintDim(
      "  Starting another loop here? Run tamso dev again; Tamso will pick a safe context name.");
  ui::Println();
  printNewTerminalHints(context_name, session_index);
}

void printHotReloadReady(std::string_view provider_display_name,
                         const hotreload::StartResult* result) {
  ui::PrintSuccess(
      fmt::format("Hot reload ready: {} server and tunnel are running", provider_display_name));
  if (!result) return;
  if (!result->RelayID.empty()) ui::PrintDebug(fmt::format("  relay: {}", result->RelayID));
  if (!result->TunnelURL.empty()) ui::PrintDebug(fmt::format("  tunnel: {}", result->TunnelURL));
}

void printNewTerminalHints(std::string_view, int64_t i) {
  ui::PrintInfo("In a new terminal:");
  ui::Println();
  ui::PrintDim("  Manage the session:");
  ui::PrintDim("    tamso dev status                # session state + rebuild history");
  ui::PrintDim("    tamso dev rebuild               # trigger native rebuild + reinstall");
  ui::PrintDim("    tamso dev list                  # show named contexts");
  ui::Println();
  ui::PrintDim("  Interact with the device:");
  ui::PrintDim(
      fmt::format("    tamso device tap --target \"Login button\" -s {}    # AI-grounded tap", i));
  ui::PrintDim(fmt::format(
      "    tamso device instruction \"log in and verify\" -s {}  # multi-step AI instruction", i));
  ui::PrintDim(fmt::format(
      "    tamso device screenshot -s {}                       # save a screenshot locally", i));
  ui::PrintDim(fmt::format(
      "    tamso device validation -s {} \"expected outcome\"    # verify a user-visible outcome",
      i));
  ui::Println();
  ui::PrintDim("  Promote a verified flow:");
  ui::PrintDim("    tamso test create <name> --from-session <id>");
  ui::PrintDim("    tamso test run <name>");
}

void printRebuildLoopControls(bool keys_enabled, bool retry) {
  if (!keys_enabled) {
    ui::PrintDim("  Trigger rebuild: tamso dev rebuild");
    ui::PrintDim("  Stop session:    Ctrl+C");
  } else if (retry) {
    ui::PrintDim("  [r] retry rebuild    [q]/Ctrl+C quit");
  } else {
    ui::PrintDim("  [r] rebuild + reinstall    [q]/Ctrl+C quit");
  }
}

void printRebuildSuccess(const devRebuildResult& result, std::string_view device_platform) {
  const std::string took = formatProgressDuration(result.elapsed);
  const std::string timing = formatRebuildTimingSummary(result);
  if (result.dataPreserved) {
    ui::PrintSuccess(fmt::format("Rebuilt ({}) - {}", took, timing));
    ui::PrintDim("  App data preserved");
  } else {
    ui::PrintSuccess(fmt::format("Rebuilt + reinstalled ({}) - {}", took, timing));
    if (device_platform == "ios") ui::PrintDim("  Note: iOS reinstalls clear app data");
  }
}

ui::PreflightBoxInput devPreflightBox(const devPreflightRequest& r) {
  ui::PreflightBoxInput box;
  box.Rows.push_back({"Provider:", r.providerDisplayName, ""});
  box.Rows.push_back({"Platform:",
                      r.platformKey.empty()
                          ? r.devicePlatform
                          : fmt::format("{} ({})", r.devicePlatform, r.platformKey),
                      ""});
  box.Rows.push_back(
      {"Build:", (r.build && !r.build->version.empty()) ? r.build->version : r.buildVersionID, ""});
  const std::string build_branch = r.build ? buildselection::ExtractBranch(r.metadata) : "";
  if (auto row = buildBranchRow(build_branch, buildselection::CurrentBranch(r.workDir),
                                r.selectionSource)) {
    box.Rows.push_back(*row);
  }
  const buildselection::PreflightResult pf =
      buildselection::ClassifyBuild(r.metadata, r.providerName, r.platformKey);
  const char* icon = "⚠";
  if (pf.Compatible == buildselection::Compatibility::CompatibleYes) icon = "✓";
  if (pf.Compatible == buildselection::Compatibility::CompatibleNo) icon = "✗";
  box.Rows.push_back({"Build type:", pf.Class, icon});
  if (r.build && !r.build->uploaded_at.empty()) {
    box.Rows.push_back({"Uploaded:", r.build->uploaded_at, ""});
  }
  switch (pf.Compatible) {
    case buildselection::Compatibility::CompatibleYes:
      box.Verdict = ui::PreflightPass;
      box.VerdictText = "Build is compatible with hot reload";
      break;
    case buildselection::Compatibility::CompatibleNo:
      box.Verdict = ui::PreflightFail;
      box.VerdictText = "This build will NOT work with hot reload";
      box.FixHeader = "To fix, upload a dev client build:";
      break;
    default:
      box.Verdict = ui::PreflightWarn;
      box.VerdictText = "Could not verify hot-reload compatibility";
      break;
  }
  box.Explanation = pf.Reason;
  box.FixCommands = pf.FixCommands;
  box.Warnings = pf.Warnings;
  return box;
}

void printDevPreflight(const devPreflightRequest& request) {
  ui::PrintPreflightBox(devPreflightBox(request));
}

// --- Telemetry and environment ---

std::string devDomainStatus(const std::optional<base::Error>& err) {
  if (!err) return "completed";
  if (const auto* done = base::As<analytics::CompletedError>(*err)) {
    const std::string& s = done->completion.DomainStatus;
    if (s == "failed" || s == "cancelled" || s == "timed_out" || s == "interrupted") return s;
  }
  if (base::Is(*err, base::DeadlineExceeded())) return "timed_out";
  if (base::Is(*err, base::Canceled())) return "cancelled";
  return "failed";
}

bool isCIEnvironment() {
  for (const char* name : {"CI", "GITHUB_ACTIONS"}) {
    const char* v = std::getenv(name);
    if (v && !blank(v)) return true;
  }
  return false;
}

}  // namespace tamso::cmd
