// The local build: the recipe's secrets checked against the environment, its
// setup and build commands run under one deadline, the artifact found and
// prepared, the app picked or created, the metadata attached and the upload.
#include "cmd/build_start/local_build.h"

#include <fmt/format.h>

#include <chrono>

#include "api/apps_service.h"
#include "api/families.h"
#include "api/upload_build.h"
#include "base/text.h"
#include "build/artifact.h"
#include "build/local_artifact_upload.h"
#include "build/local_recipe.h"
#include "build/local_secrets.h"
#include "cli/command.h"
#include "cmd/build_start/build_settings.h"
#include "cmd/build_start/profile_recipe_choice.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/run_interrupt.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

// The placeholders are numbered because profile and platform each appear twice, once in the
// sentence and once in the configuration key.
base::Error missingNonInteractiveBuildAppError(const projectBuildInvocation& inv) {
  return base::Error(fmt::format(
      "no app is configured for {0}/{1}; add 'build.profiles.{0}.{1}.app_id' to "
      ".tamso/config.yaml and run 'tamso config validate', or retry in an interactive terminal to "
      "select or create an app",
      inv.Profile, inv.Platform));
}

// Checks what can be known beforehand, runs the recipe, finds the artifact, settles the app and
// uploads. The stage is marked ahead of each step, so that when a step returns early, progress
// already names where it stopped.
base::Result<localBuildResult> performLocalBuild(cli::Command& cmd,
                                                 const projectBuildInvocation& inv_in,
                                                 const api::Families& families, bool quiet,
                                                 bool interactive, bool make_current,
                                                 buildProgress* progress,
                                                 const localBuildOverrides& overrides) {
  projectBuildInvocation inv = inv_in;
  // The work is done on a private copy, because the app ID may be filled in below and the whole
  // invocation is moved into the result at the end; the caller's stays as it was.
  inv.Recipe = cloneEffectiveBuildRecipe(inv_in.Recipe);
  // Without a terminal nobody could pick an app after the build, so this fails before the recipe
  // spends any time.
  if (inv.AppID.empty() && !interactive) {
    markFailureStage(progress, "app_resolution");
    return missingNonInteractiveBuildAppError(inv);
  }
  markFailureStage(progress, "secret_validation");
  // The recipe's secrets and those of the command line are checked as one list, first against the
  // plain variables and then against the environment.
  std::vector<std::string> secrets =
      TAMSO_TRY(mergeBuildSecretRefs(inv.Recipe.SecretRefs, overrides.secrets));
  TAMSO_TRY(validateBuildEnvSecretCollisions(inv.Recipe.Env, secrets));
  TAMSO_TRY(build::validateLocalSecretEnvironment(secrets));

  markFailureStage(progress, "configuration");
  // An empty ID is let through here, since the app is then chosen after the build.
  if (!inv.AppID.empty() && !workflowref::IsUUID(inv.AppID)) {
    return base::Error(
        fmt::format("configured app_id for {}/{} must be a UUID", inv.Profile, inv.Platform));
  }
  markFailureStage(progress, "artifact_resolution");
  // Checked before the recipe runs, so a missing output_path does not cost a whole build. A path
  // of blanks counts as missing.
  std::string output_path(base::text::TrimSpace(inv.Recipe.OutputPath.value_or("")));
  if (output_path.empty()) {
    return base::Error(fmt::format("output_path is required to upload the configured {}/{} build",
                                   inv.Profile, inv.Platform));
  }

  const RootFlags root = rootFlags(cmd);
  const api::AppsService& apps = families.apps;

  // A steady clock keeps the duration right when the system time changes. The measured span covers
  // the recipe alone, not the artifact search, the time spent choosing an app or the upload.
  const auto started = std::chrono::steady_clock::now();
  TAMSO_TRY(build::executeLocalRecipe(
      cmd.Context(),
      {.projectRoot = inv.ProjectRoot, .recipe = &inv.Recipe, .quiet = quiet, .debug = root.debug},
      TerminalSink(), progress));
  const base::Duration duration =
      std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - started);

  // The stage is named again because executeLocalRecipe was handed progress as well. Only now can
  // the path be resolved to what the build left behind.
  markFailureStage(progress, "artifact_resolution");
  auto artifact = build::ResolveArtifactPath(inv.ProjectRoot, output_path);
  if (!artifact.ok()) {
    return base::Error::Wrap("configured output_path was not produced", artifact.error());
  }

  // Reached with an empty ID only in interactive mode, as the first check returned otherwise.
  // Asking this late means a failed build never puts the question.
  if (inv.AppID.empty()) {
    markFailureStage(progress, "app_resolution");
    inv.AppID = TAMSO_TRY(services(cmd).selectOrCreateBuildAppForInvocation(cmd, apps, inv));
  }

  markFailureStage(progress, "upload");
  // The request points at inv.Recipe, so inv must stay in place until this call has returned.
  api::UploadBuildResponse upload =
      TAMSO_TRY(build::uploadLocalArtifact(cmd.Context(), apps,
                                           {.projectRoot = inv.ProjectRoot,
                                            .platform = inv.Platform,
                                            .appID = inv.AppID,
                                            .recipe = &inv.Recipe,
                                            .artifactPath = *artifact,
                                            .duration = duration,
                                            .makeCurrent = make_current,
                                            .producedByRecipe = true,
                                            .version = overrides.version},
                                           TerminalSink()));

  localBuildResult result;
  // Carries the app ID chosen above, so callers should read it from the result and not from the
  // invocation they passed in.
  result.Invocation = std::move(inv);
  result.ArtifactPath = *artifact;
  result.Duration = duration;
  result.Upload = std::make_shared<api::UploadBuildResponse>(std::move(upload));
  return result;
}

// Runs performLocalBuild under runInterruptible, which supplies the context that the build has to
// follow.
base::Result<localBuildResult> performInterruptibleLocalBuild(
    cli::Command& cmd, const projectBuildInvocation& inv, const api::Families& families, bool quiet,
    bool interactive, bool make_current, const localBuildOverrides& overrides,
    buildProgress* progress) {
  // Everything the build starts, its commands first, follows the context.
  auto build = [&](const base::Context& ctx) {
    // performLocalBuild reads its context from cmd, so the interruptible one is swapped in for the
    // call. The result is held in a variable rather than returned at once, so the old context is
    // put back after a failure too.
    base::Context saved = cmd.Context();
    cmd.SetContext(ctx);
    auto result = performLocalBuild(cmd, inv, families, quiet, interactive, make_current, progress,
                                    overrides);
    cmd.SetContext(std::move(saved));
    return result;
  };
  bool interrupted = false;
  auto built = runInterruptible(
      cmd.Context(),
      commandInterruptOptions(cmd.Context(), {.nounLower = "build", .nounTitle = "Build"}),
      &interrupted, build);
  // Only an interrupted build that also failed is reported as interrupted. If the interrupt
  // arrives but the build and upload still succeed, the result is returned as usual.
  if (interrupted && !built.ok()) {
    return interruptedCommandError("build interrupted", built.error());
  }
  return built;
}

}  // namespace tamso::cmd
