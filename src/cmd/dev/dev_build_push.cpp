/*
 * Adapts a resolved projectBuildInvocation to the build-and-push code in devloop. The invocation
 * is turned into a plain project description and two callbacks, one that runs the recipe and one
 * that collects metadata, and devloop decides when to call them. The callbacks refer to the
 * invocation instead of copying it, so its lifetime matters in both the foreground pass and the
 * background upload. Recipe output and upload messages go to the shared TerminalSink.
 */
#include "cmd/dev/dev_build_push.h"

#include <chrono>

#include "base/json/value.h"
#include "build/expo_build_metadata.h"
#include "build/local_secrets.h"
#include "build/metadata.h"
#include "cmd/kit/terminal_sink.h"
#include "config/build_steps.h"

namespace tamso::cmd {

// Checks the recipe's secret references first, so that a failed check ends the build before any
// recipe command starts.
devloop::BuildProgressResult runDevRecipeWithHooks(const base::Context& ctx,
                                                   const projectBuildInvocation& invocation,
                                                   const devloop::BuildProgressHooks* hooks,
                                                   bool debug) {
  const auto started = std::chrono::steady_clock::now();
  if (base::Status secrets = build::validateLocalSecretEnvironment(invocation.Recipe.SecretRefs);
      !secrets.ok()) {
    devloop::BuildProgressResult result;
    result.Err = secrets.error();
    // The early result is filled in like that of a run, with the time spent so far, because
    // callers learn of a failure only from Err.
    result.Duration = std::chrono::steady_clock::now() - started;
    return result;
  }
  // The run holds a pointer to the invocation's recipe, not a copy, so the invocation has to stay
  // alive for the whole run.
  devloop::RecipeRun run{.ProjectRoot = invocation.ProjectRoot,
                         .Profile = invocation.Profile,
                         .Platform = invocation.Platform,
                         .Recipe = &invocation.Recipe,
                         .Unfiltered = debug,
                         .QuietPeriodInterval = kDevRecipeQuietPeriodInterval,
                         .Out = &TerminalSink()};
  return devloop::RunRecipeWithHooks(ctx, run, hooks);
}

namespace {

// The metadata of an uploaded dev build: the collected record plus the Expo
// dev-client scheme when the project has one.
base::Result<base::json::Object> devBuildMetadata(const base::Context& ctx,
                                                  const projectBuildInvocation& inv,
                                                  base::Duration buildDuration) {
  base::json::Object metadata = build::CollectMetadataWithContext(
      ctx, inv.ProjectRoot, config::CommandSummary(inv.Recipe.BuildCommands), inv.Platform,
      buildDuration);
  // The recipe's own environment is passed along, so the Expo config is resolved with the
  // variables given for the build.
  auto expo = build::deriveExpoBuildMetadataWithResolver(ctx, inv.ProjectRoot, inv.Recipe.Framework,
                                                         inv.Recipe.Env,
                                                         build::resolveExpoConfigWithTooling);
  if (!expo.ok()) return base::Error::Wrap("resolve build artifact metadata", expo.error());
  // An ok result can still be empty. The collected record is then returned without Expo fields,
  // while a failed resolve or attach fails the metadata as a whole.
  if (*expo) {
    if (base::Status attached = (*expo)->attachTo(&metadata); !attached.ok()) {
      return base::Error::Wrap("attach build artifact metadata", attached.error());
    }
  }
  return metadata;
}

devloop::BuildPushProject pushProject(const projectBuildInvocation& inv) {
  return {.root = inv.ProjectRoot,
          .profile = inv.Profile,
          .platform = inv.Platform,
          .appID = inv.AppID,
          .outputPath = inv.Recipe.OutputPath.value_or("")};
}

// The invocation's recipe and metadata; the invocation must outlive them.
devloop::BuildPushSteps pushSteps(const projectBuildInvocation& inv, bool debug) {
  // The invocation is captured by reference, but debug by value, since it is a parameter that is
  // gone once this function returns.
  return {
      .runRecipe =
          [&inv, debug](const base::Context& ctx, const devloop::BuildProgressHooks* hooks) {
            return runDevRecipeWithHooks(ctx, inv, hooks, debug);
          },
      .buildMetadata = [&inv](const base::Context& ctx,
                              base::Duration took) { return devBuildMetadata(ctx, inv, took); }};
}

}  // namespace

devRebuildLogPublisher devStatusLogPublisher(const Services& s,
                                             const privateRuntimePath& statusPath) {
  return devloop::devStatusLogPublisher(devStatusSources(s), statusPath);
}

// Copies only the base part of the inputs, then overwrites project, steps and out. Values a caller
// put in those three fields are therefore ignored; the invocation and debug decide them. The steps
// refer to in.invocation and not to the copy, so in must live until the pass returns.
devRebuildResult devBuildAndDeltaPush(const devBuildPushInputs& in) {
  devloop::BuildPushInputs pass = in;
  pass.project = pushProject(in.invocation);
  pass.steps = pushSteps(in.invocation, in.debug);
  pass.out = &TerminalSink();
  return devloop::runBuildPushPass(pass);
}

// Passes false for debug, so the recipe's output stays filtered here whatever mode the loop runs
// in. The steps refer to inv, which must stay alive as long as the upload uses them.
void backgroundUploadBuild(const Services& s, const base::Context& ctx,
                           const api::AppsService& apps, const projectBuildInvocation& inv,
                           const privateRuntimePath& statusPath) {
  devloop::backgroundUploadBuild(ctx, TerminalSink(), apps, pushProject(inv), pushSteps(inv, false),
                                 devStatusSources(s), statusPath);
}

}  // namespace tamso::cmd
