// The builds other families start: the build-before-run of the run commands
// and the dev loops' dev-client build.
#include "cmd/build_start/build_continuation.h"

#include "api/upload_build.h"
#include "cli/command.h"
#include "cmd/build_start/local_build.h"
#include "cmd/build_start/profile_recipe_choice.h"
#include "cmd/config_sentences/config_sentences.h"
#include "ui/ui.h"

namespace tamso::cmd {

// Questions are allowed only when the terminal can ask and the caller is not quiet; otherwise the
// choice has to follow from the arguments and the configuration. Errors are reworded for the
// command before they are returned.
base::Result<projectBuildInvocation> resolveBuildContinuation(const cli::Command& cmd,
                                                              const std::string& working_directory,
                                                              const std::string& profile,
                                                              const std::string& platform,
                                                              bool quiet) {
  const bool interactive = ui::CanAsk() && !quiet;
  auto inv = resolveBuildInvocation(working_directory, "", profile, platform, interactive,
                                    uiBuildSelect());
  if (!inv.ok()) return actionableLocalConfigError(cmd, inv.error());
  return inv;
}

// Runs the interruptible local build without overrides and without making the upload current. The
// progress record lives only for this call, so a caller gets the error but not the stage at which
// it arose.
base::Result<localBuildResult> runBuildContinuation(cli::Command& cmd,
                                                    const projectBuildInvocation& inv,
                                                    const api::Families& families, bool quiet) {
  const bool interactive = ui::CanAsk() && !quiet;
  buildProgress progress;
  localBuildResult result = TAMSO_TRY(
      performInterruptibleLocalBuild(cmd, inv, families, quiet, interactive, false, {}, &progress));
  if (!quiet) {
    // Upload is a shared pointer and may be null in a localBuildResult, hence the empty version as
    // a fallback.
    ui::PrintSuccess("Uploaded: {}", result.Upload ? result.Upload->Version : "");
    ui::Println();
  }
  return result;
}

// Calls performLocalBuild directly, without the interrupt handling that runBuildContinuation gets,
// so the build follows the context cmd already carries. The two literals are quiet = false and
// make_current = true.
base::Result<localBuildResult> runDevClientBuild(cli::Command& cmd,
                                                 const projectBuildInvocation& inv,
                                                 const api::Families& families, bool interactive,
                                                 buildProgress* progress) {
  return performLocalBuild(cmd, inv, families, false, interactive, true, progress);
}

}  // namespace tamso::cmd
