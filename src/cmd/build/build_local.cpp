// The local road of `tamso build`: the app picked or created for a recipe
// without one, the result and the next steps (the build itself is
// build_start/local_build.cpp).

#include <chrono>
#include <filesystem>

#include "api/apps_service.h"
#include "api/families.h"
#include "api/upload_build.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "cmd/build/build_app_choice.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/build_upload.h"
#include "cmd/build/local_build.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/family_services.h"
#include "cmd/kit/services.h"
#include "config/local_tests.h"
#include "ui/output.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Carries a local build from the resolved invocation to the printed outcome. runLocalBuild hands
// the work to performInterruptibleLocalBuild and, if that succeeds, passes its result to
// renderLocalBuildResult, which prints either one JSON record or text with next steps.
// selectOrCreateBuildApp is not called here; setBuildServices stores it in Services, where other
// code can reach it. A failed build returns before anything is rendered.
std::string baseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

base::Result<std::string> selectOrCreateBuildApp(cli::Command& cmd, const api::AppsService& apps,
                                                 const projectBuildInvocation& inv) {
  std::string app_id =
      TAMSO_TRY(selectOrCreateAppChoice(cmd, apps, baseName(inv.ProjectRoot), inv.Platform, {}));
  // Runs after the app is settled and has no say in the result: the id is returned whatever comes
  // of the offer.
  offerBuildAppBinding(inv, app_id, {});
  return app_id;
}

void printLocalBuildNextSteps(const std::string& project_root) {
  std::vector<std::string> aliases = config::ListLocalTestAliases(
      (std::filesystem::path(project_root) / ".tamso" / "tests").string());
  // The check also guards front(), which must not be called on an empty vector.
  if (!aliases.empty()) {
    ui::PrintNextSteps(
        {{"Run a test:", base::ShownCommand::Of("tamso", "test", "run", aliases.front())}});
  } else {
    ui::PrintNextSteps({{"Create a test:", "tamso test create <name>"}});
  }
}

void renderLocalBuildResult(const localBuildResult& result, bool json, bool show_next_steps) {
  // Stands in when the result holds no upload, so the fields below read as empty instead of
  // dereferencing an absent value. It must stay in scope as long as the reference up.
  const api::UploadBuildResponse empty;
  const api::UploadBuildResponse& up = result.Upload ? *result.Upload : empty;
  const double seconds = std::chrono::duration<double>(result.Duration).count();
  if (json) {
    BuildUploadJSONBuild b;
    b.profile = result.Invocation.Profile;
    b.platform_key = result.Invocation.Platform;
    b.platform = result.Invocation.Platform;
    b.app_id = result.Invocation.AppID;
    b.build_version = up.Version;
    b.build_id = up.VersionID;
    b.artifact_path = result.ArtifactPath;
    // A zero or negative duration is reported as 0. JSON keeps the fraction of a second that the
    // text output rounds away.
    b.build_duration_seconds = seconds > 0 ? seconds : 0;
    b.package_id = up.PackageID;
    b.warnings = up.Warnings;
    (void)outputBuildUploadJSON({b});
    // Keeps the text lines and next steps out of JSON output, whatever show_next_steps says.
    return;
  }
  // Rounds to the nearest whole second, so 83.6 becomes 84 and 83.4 becomes 83.
  const auto whole = std::chrono::seconds(std::llround(seconds));
  ui::PrintSuccess("Build and upload completed in {}",
                   base::FormatDuration(std::chrono::duration_cast<base::Duration>(whole)));
  ui::PrintInfo("App:             {}", result.Invocation.AppID);
  ui::PrintInfo("Build Version:   {}", up.Version);
  ui::PrintInfo("Build ID:        {}", up.VersionID);
  if (!up.PackageID.empty()) ui::PrintInfo("Package ID:      {}", up.PackageID);
  for (const std::string& w : up.Warnings)
    ui::PrintWarning("{}", w);
  ui::Println();
  ui::PrintDim(
      "To list builds: {}",
      base::ShownCommand::Of("tamso", "build", "list", "--app", result.Invocation.AppID).Shown());
  if (show_next_steps) printLocalBuildNextSteps(result.Invocation.ProjectRoot);
}

base::Status runLocalBuild(cli::Command& cmd, const projectBuildInvocation& inv,
                           const api::Families& families, bool json, bool interactive,
                           bool make_current, const localBuildOverrides& overrides,
                           buildProgress* progress) {
  // The banner would break the JSON on standard output, so JSON mode starts silently.
  if (!json) {
    ui::PrintBanner(resolvedVersion());
    ui::PrintInfo("Building {}/{}", inv.Profile, inv.Platform);
    ui::Println();
  }
  localBuildResult result = TAMSO_TRY(performInterruptibleLocalBuild(
      cmd, inv, families, json, interactive, make_current, overrides, progress));
  renderLocalBuildResult(result, json, true);
  return base::Ok();
}

void setBuildServices(Services& s) {
  s.selectOrCreateBuildAppForInvocation = selectOrCreateBuildApp;
}

}  // namespace tamso::cmd
