#include "cmd/kit/first_build_layout.h"

#include <string>

#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "progress/first_build.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

std::string buildCommandFor(std::string_view key) {
  return base::ShownCommand::Of("tamso", "build", "--platform", key).Shown();
}

}  // namespace

void printFirstBuildBegan(const progress::FirstBuildBegan& build) {
  ui::PrintInfo("Building with: " + std::string(build.command));
  ui::Println();
}

void printFirstBuildEnded(const progress::FirstBuildEnded& build) {
  ui::Println();
  if (build.ok) return ui::PrintSuccess("Build completed in " + std::string(build.took));
  std::string line = "Build failed for " + std::string(build.key);
  if (!build.error.empty()) line += ": " + std::string(build.error);
  ui::PrintWarning(line);
}

void printBuildFailureHelp(const progress::BuildFailureHelp& help) {
  using Kind = progress::BuildFailureHelp::Kind;
  ui::Println();
  switch (help.kind) {
    case Kind::kLikelyCause:
      ui::PrintInfo("Likely cause: " + std::string(help.cause));
      if (!help.fix.empty()) ui::PrintDim("  Fix: " + std::string(help.fix));
      return;
    case Kind::kToolGuidance: {
      ui::PrintInfo("How to fix:");
      ui::Println();
      std::string_view guidance = base::text::TrimSpace(help.guidance);
      while (!guidance.empty()) {
        const size_t nl = guidance.find('\n');
        ui::PrintDim("  " + std::string(guidance.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        guidance = guidance.substr(nl + 1);
      }
      return;
    }
    case Kind::kEASWithoutNpx:
      ui::PrintInfo("Tip: use npx to avoid requiring global EAS CLI:");
      ui::PrintDim("  npx --yes eas-cli build ...");
      ui::PrintDim("  " + buildCommandFor(help.key));
      return;
  }
}

void printFirstUpload(const progress::FirstUpload& upload) {
  ui::Println();
  if (!upload.done) {
    ui::PrintInfo("Uploading: " + std::string(upload.file));
    ui::PrintInfo("Build Version: " + std::string(upload.version));
    ui::Println();
    return;
  }
  ui::PrintSuccess("Upload complete!");
  ui::PrintKeyValue("App:", upload.app);
  ui::PrintKeyValue("Build Version:", upload.version);
  if (!upload.versionID.empty()) ui::PrintKeyValue("Build ID:", upload.versionID);
}

void printFirstBuildPlan(const progress::FirstBuildPlan& plan) {
  using Kind = progress::FirstBuildPlan::Kind;
  ui::Println();
  switch (plan.kind) {
    case Kind::kResults:
      ui::PrintInfo("Dev stream build results:");
      ui::Println();
      return;
    case Kind::kAppsToCreate: {
      ui::PrintInfo("Creating apps to store your builds:");
      ui::Println();
      size_t n = 0;
      for (const progress::PlannedApp& app : *plan.apps) {
        ui::PrintInfo("  " + std::to_string(++n) + ". " + std::string(app.name) + "  (" +
                      std::string(app.platform) + ")");
      }
      ui::Println();
      return;
    }
    case Kind::kMissingPrerequisites: {
      ui::PrintWarning("Missing prerequisites for " + std::string(plan.platform) + " build:");
      size_t n = 0;
      for (std::string_view problem : *plan.problems)
        ui::PrintDim("  " + std::to_string(++n) + ". " + std::string(problem));
      ui::Println();
      return;
    }
    case Kind::kNotSimulatorProfile:
      ui::PrintWarning("Profile " + base::Quote(plan.profile) + " is not a simulator build for " +
                       std::string(plan.key) + " (Tamso requires simulator builds for iOS).");
      if (plan.alternative) ui::Println();
      return;
    case Kind::kNextBuild:
      ui::PrintDim("Optional next: " + buildCommandFor(plan.key));
      return;
  }
}

}  // namespace tamso::cmd
