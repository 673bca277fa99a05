// The dev command's own texts: the pre-flight box of a hot-reload build,
// the build branch row, the telemetry status and the CI test.
#include "cmd/dev/dev_output.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "analytics/errors.h"
#include "api/apps.h"
#include "base/trimmed.h"
#include "buildselection/preflight.h"
#include "buildselection/resolve.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/io/helpers.h"
#include "ui/output.h"

namespace tamso::cmd {

// --- Texts ---

std::optional<ui::PreflightRow> buildBranchRow(std::string_view build_branch,
                                               std::string_view current_branch,
                                               std::string_view selection_source) {
  constexpr std::string_view kBranchPrefix = "branch:";
  // The source decides before the current branch is looked at. With "branch:main" and an empty
  // build branch, the name after the prefix is used and the row reads "main (matches current)".
  if (selection_source.substr(0, kBranchPrefix.size()) == kBranchPrefix) {
    std::string value(build_branch);
    if (value.empty()) value = std::string(selection_source.substr(kBranchPrefix.size()));
    return ui::PreflightRow{"Branch:", value + " (matches current)", "✓"};
  }
  // With no branch known the row is left out of the box altogether.
  if (build_branch.empty()) return std::nullopt;
  if (!current_branch.empty()) {
    return ui::PreflightRow{
        "Branch:", fmt::format("{} (no match for {})", build_branch, current_branch), "⚠"};
  }
  // Without a current branch there is nothing to match against, so the row carries neither a tick
  // nor a warning.
  return ui::PreflightRow{"Branch:", std::string(build_branch), ""};
}

// --- Printers ---

ui::PreflightBoxInput devPreflightBox(const devPreflightRequest& r) {
  ui::PreflightBoxInput box;
  box.Rows.push_back({"Provider:", r.providerDisplayName, ""});
  box.Rows.push_back({"Platform:",
                      r.platformKey.empty()
                          ? r.devicePlatform
                          : fmt::format("{} ({})", r.devicePlatform, r.platformKey),
                      ""});
  // The version id stands in when there is no build record or its version is empty.
  box.Rows.push_back(
      {"Build:", (r.build && !r.build->version.empty()) ? r.build->version : r.buildVersionID, ""});
  // Metadata is searched for a branch only when a build record is present; without one the row can
  // still come from the selection source.
  const std::string build_branch = r.build ? buildselection::ExtractBranch(r.metadata) : "";
  if (auto row = buildBranchRow(build_branch, buildselection::CurrentBranch(r.workDir),
                                r.selectionSource)) {
    box.Rows.push_back(*row);
  }
  const buildselection::PreflightResult pf =
      buildselection::ClassifyBuild(r.metadata, r.providerName, r.platformKey);
  // The warning sign is the starting value, so any result other than a clear yes or no shows as
  // unverified, in step with the default case of the switch below.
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
  // Only these four values are passed on. A completion carrying another status falls through to
  // the tests below and ends as "failed" unless its error is a deadline or a cancellation.
  if (const auto* done = base::As<analytics::CompletedError>(*err)) {
    const std::string& s = done->completion.DomainStatus;
    if (s == "failed" || s == "cancelled" || s == "timed_out" || s == "interrupted") return s;
  }
  // The deadline is tested first, so an error that matches both reports "timed_out".
  if (base::Is(*err, base::DeadlineExceeded())) return "timed_out";
  if (base::Is(*err, base::Canceled())) return "cancelled";
  return "failed";
}

bool isCIEnvironment() {
  for (const char* name : {"CI", "GITHUB_ACTIONS"}) {
    const char* v = std::getenv(name);
    // The value itself is not interpreted: CI=false counts as CI, while an empty or blank value
    // does not.
    if (v && !blank(v)) return true;
  }
  return false;
}

}  // namespace tamso::cmd
