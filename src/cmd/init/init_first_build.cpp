// The First Build section of init: the driver that picks the flow for the
// detected build system, the three flows bound to the output kit, the
// service and the configuration file, the Expo dev-client scheme check, and
// Ctrl-C during a build.
#include <fmt/format.h>

#include <filesystem>

#include "api/apps_service.h"
#include "auth/active_key.h"
#include "base/build_target.h"
#include "base/context.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/expo_dev_client.h"
#include "build/expo_scheme.h"
#include "cmd/init/init.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/run_interrupt.h"
#include "cmd/kit/terminal_sink.h"
#include "firstbuild/build_interrupt.h"
#include "firstbuild/eas_auth.h"
#include "firstbuild/expo_first_build.h"
#include "firstbuild/first_build.h"
#include "projectinit/config_writer.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/spinner.h"

namespace tamso::cmd {

using projectinit::initConfigDraft;

namespace {

// A preflight error as its summary and detail lines; another error as its
// text.
void printExpoSchemePreflightError(const base::Error& err) {
  // The typed error is looked for first because its parts are printed differently: the summary as
  // the error line, the details dimmed and indented.
  if (const auto* pre = base::As<build::expoSchemePreflightError>(err)) {
    ui::PrintError("{}", pre->summary);
    for (const std::string& d : pre->details) {
      // Empty details serve as paragraph breaks; ensureInitExpoDevClientScheme puts them between
      // its blocks of advice.
      if (base::text::TrimSpace(d).empty()) {
        ui::Println();
      } else {
        ui::PrintDim("  {}", d);
      }
    }
    return;
  }
  ui::PrintError("{}", err.text());
}

}  // namespace

// Gives the build flows their questions. Each one first looks at the context, so that after Ctrl-C
// the rest of a flow gets an "interrupted" error instead of another question. The context is
// captured by value, so the prompts do not depend on the caller's reference.
firstbuild::wizardPrompts initWizardPrompts(const base::Context& ctx) {
  auto interrupted = [ctx]() -> std::optional<base::Error> {
    if (ctx.Done()) return base::Error("interrupted");
    return std::nullopt;
  };
  firstbuild::wizardPrompts prompts;
  prompts.confirm = [interrupted](std::string_view question,
                                  bool default_yes) -> base::Result<bool> {
    // Tested before the question is put; this check does not end a question that is already
    // waiting for an answer.
    if (auto err = interrupted()) return *err;
    return ui::PromptConfirm(question, default_yes, kInitWithoutAsking);
  };
  prompts.select =
      [interrupted](
          std::string_view question,
          const std::vector<firstbuild::wizardChoice>& choices) -> base::Result<std::string> {
    if (auto err = interrupted()) return *err;
    std::vector<ui::SelectOption> options;
    options.reserve(choices.size());
    for (const firstbuild::wizardChoice& c : choices)
      options.push_back({c.Label, c.Value, c.Description});
    base::Result<ui::Selection> chosen = ui::Select(question, options, 0, kInitWithoutAsking);
    // The error is passed on unchanged, so a flow can tell a failed question from a chosen value.
    if (!chosen.ok()) return chosen.error();
    return chosen->Value;
  };
  prompts.prompt = [interrupted](std::string_view question) -> base::Result<std::string> {
    if (auto err = interrupted()) return *err;
    return ui::Prompt(question, kInitWithoutAsking);
  };
  return prompts;
}

// Brings the scheme in the draft into line with the one found in the app. A found scheme fills an
// empty draft or must match it; with none found, a configured one is accepted; with neither, the
// result is an error that explains what to add. Only the draft changes here, so saving it is left
// to the callers.
base::Status ensureInitExpoDevClientScheme(const std::string& work_dir, initConfigDraft& draft) {
  if (draft.Build.DetectedSystem != build::BuildSystem::SystemExpo) return base::Ok();
  build::expoNativeScheme app = TAMSO_TRY(build::detectExpoNativeScheme(work_dir));
  // May be null when the draft has no expo entry. The configured scheme is copied out now, before
  // an entry is created further down.
  const projectinit::initProviderDraft* provider = draft.HotReload.provider("expo");
  const std::string configured = provider ? base::text::Trimmed(provider->AppScheme) : "";
  if (!app.scheme.empty()) {
    // With "shop" in the app and "shop-dev" in the draft, the dev client would be opened under a
    // scheme it was not built with, so this is an error. A draft value of " shop " matches,
    // because it was trimmed.
    if (!configured.empty() && configured != app.scheme) {
      return base::Error::Of(build::newExpoSchemeMismatchError(app.scheme, configured));
    }
    // Creates the entry when it is missing. Coming after the mismatch test, it leaves the draft
    // untouched when that test fails.
    projectinit::initProviderDraft& expo = draft.HotReload.Providers["expo"];
    if (configured.empty()) {
      // The scheme is stored without "exp+" and the prefix is kept as a flag. A slug "shop" gives
      // AppScheme "shop" with UseExpPrefix true, and the user is shown "exp+shop".
      expo.AppScheme = app.scheme;
      expo.UseExpPrefix = app.useExpPrefix;
      // A default provider that is already set is kept; expo is filled in just when the field is
      // blank.
      if (base::text::TrimSpace(draft.HotReload.Default).empty()) draft.HotReload.Default = "expo";
      if (app.useExpPrefix) {
        ui::PrintDim(
            "Detected generated Expo dev-client scheme {} from app.json slug; using it for this "
            "init run.",
            base::Quote("exp+" + app.scheme));
      } else {
        ui::PrintDim("Detected Expo scheme {} from app.json; using it for this init run.",
                     base::Quote(app.scheme));
      }
    } else if (app.useExpPrefix && !expo.UseExpPrefix) {
      // The names already agree and just the prefix flag is missing. This branch turns it on; a
      // flag that is already on is not turned off when the app does not use the prefix.
      expo.UseExpPrefix = true;
      ui::PrintDim(
          "Detected generated Expo dev-client scheme {}; using its exp+ prefix for this init run.",
          base::Quote("exp+" + app.scheme));
    }
    return base::Ok();
  }
  // The app gave no scheme to compare with, so the configured one is taken as it is. With a
  // dynamic config the user is told to make sure that both agree.
  if (!configured.empty()) {
    if (app.hasDynamicConfig) {
      ui::PrintDim(
          "Using Expo scheme {} detected for this init run; make sure app.config.js/ts exports "
          "the same scheme before building.",
          base::Quote(configured));
    }
    return base::Ok();
  }
  // Nothing found and nothing configured. The advice is put together from a common explanation,
  // one block that depends on which config files exist, and a closing note on rebuilding.
  build::expoSchemePreflightError missing;
  missing.summary = "Expo app URL scheme is required before creating a dev build";
  missing.details = {
      "An Expo app URL scheme is the custom URL prefix baked into your dev client, like "
      "myapp-dev://.",
      "Tamso needs it to open the Expo dev client on a cloud device so hot reload can connect.",
      ""};
  // Kept in one place because all three blocks of advice end with it.
  const char* kRerun =
      "  configure a unique scheme in the Expo app config, then run tamso init "
      "--detect";
  // Tested before app.json, so a project that has both kinds of config gets the advice for the
  // dynamic one.
  if (app.hasDynamicConfig) {
    missing.details.insert(
        missing.details.end(),
        {"Tamso could not auto-detect it because this project uses app.config.js or app.config.ts.",
         "Set the same scheme in your Expo config and in Tamso before building:", kRerun});
  } else if (app.hasAppJSON) {
    missing.details.insert(
        missing.details.end(),
        {"Add a scheme to app.json before creating the dev build:",
         "  { \"expo\": { \"scheme\": \"myapp-dev\" } }", "Then re-run:", kRerun});
  } else {
    missing.details.insert(
        missing.details.end(),
        {"Tamso could not find app.json to auto-detect expo.scheme.",
         "Add a scheme to your Expo config and tell Tamso the same value:", kRerun});
  }
  // The leading empty string becomes a blank line when the error is printed.
  missing.details.insert(missing.details.end(),
                         {"",
                          "After changing Expo native config, rebuild the dev client once. "
                          "JS/TS changes can hot reload after that."});
  return base::Error::Of(std::move(missing));
}

namespace {

// The shared environment of the flows. The prompts live as long as the call
// that made them.
struct initFirstBuildBinding {
  // Borrows from the flow function's arguments through a pointer and a lambda, so it stays a local
  // of that function and must not be kept after it returns.
  firstbuild::firstBuildEnv env;
};

// Fills what the three flows have in common. The environment keeps a pointer to apps, and linkApp
// holds ctx, apps, draft and run by reference, so all of these must live until the flow has
// returned.
void bindFirstBuildEnv(initFirstBuildBinding& b, const base::Context& ctx,
                       const api::AppsService& apps, initConfigDraft& draft, const initRun& run,
                       const std::string& cwd) {
  b.env.ctx = ctx;
  b.env.apps = &apps;
  // Records where the key came from, not the key itself.
  b.env.keyFromEnvironment = activeKey().Source == auth::KeySource::kEnvironment;
  b.env.workDir = cwd;
  b.env.out = &TerminalSink();
  b.env.prompts = initWizardPrompts(ctx);
  b.env.hostOS = std::string(base::BuildOS());
  // The app link step: the app is created or linked by name, stored in the
  // recipe and written at once.
  b.env.linkApp = [&ctx, &apps, &draft, &run](const std::string& key,
                                              projectinit::initBuildRecipeDraft& recipe) {
    std::string app_id = createAppInteractive(ctx, apps, draft.Project.Name,
                                              projectinit::mobilePlatformForBuildKey(key));
    // An empty id means that no app was linked. The recipe is left as it was and nothing is
    // written.
    if (app_id.empty()) return firstbuild::appLinkResult::kSkipped;
    // Set before the write because the write takes the whole draft. This relies on the recipe
    // being an element of draft.Build.Recipes, which is the collection the flows are given.
    recipe.AppID = app_id;
    if (base::Status written =
            projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft);
        !written.ok()) {
      ui::PrintWarning("Could not persist app link: {}", written.error().text());
      // The flow is told to stop, since going on would build for a link that is not on disk. The
      // wizard later finds the same failure through initWriteFailure and ends init with it.
      return firstbuild::appLinkResult::kAbort;
    }
    return firstbuild::appLinkResult::kLinked;
  };
}

}  // namespace

// Adds to the shared environment what just the Expo flow needs: saving the draft, settling the
// scheme and signing in to EAS. It returns success whatever the builds did; their results are in
// the outcome.
base::Status initExpoFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                                initConfigDraft& draft, const initRun& run,
                                const std::vector<std::string>& keys, const std::string& cwd,
                                firstbuild::firstBuildOutcome& outcome) {
  initFirstBuildBinding b;
  bindFirstBuildEnv(b, ctx, apps, draft, run, cwd);
  firstbuild::expoFirstBuildSteps steps;
  steps.buildSystem = build::String(draft.Build.DetectedSystem);
  // Resolved once and kept in steps, so the sign-in check works with the same tool as the rest of
  // the flow.
  steps.tool = firstbuild::resolveEASTool(cwd);
  steps.persist = [&run, &draft] {
    return projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft);
  };
  // The settled scheme is what every upload of the flow records, so that
  // the dev loop can open the dev client those builds contain.
  steps.ensureScheme = [&cwd, &draft]() -> std::optional<build::expoDevClientBuildMetadata> {
    // May change the draft's expo entry. On failure the reason is printed here, and the empty
    // result tells the flow that there is no scheme to build with.
    base::Status checked = ensureInitExpoDevClientScheme(cwd, draft);
    if (!checked.ok()) {
      printExpoSchemePreflightError(checked.error());
      return std::nullopt;
    }
    // Looked up only now, because the check above may have just created or filled the entry.
    const projectinit::initProviderDraft* expo = draft.HotReload.provider("expo");
    base::Result<build::expoDevClientBuildMetadata> made = build::newExpoDevClientBuildMetadata(
        expo ? expo->AppScheme : "", expo != nullptr && expo->UseExpPrefix);
    if (!made.ok()) {
      printExpoSchemePreflightError(made.error());
      return std::nullopt;
    }
    return *made;
  };
  const firstbuild::easAuthSteps auth = firstbuild::realEASAuthSteps(ctx);
  // Refers to auth, steps.tool and the environment, which are all locals here. It may be called
  // while the flow runs, but not once this function has returned.
  steps.ensureEASAuth = [&] {
    return firstbuild::ensureExpoEASAuth(cwd, steps.tool, auth, *b.env.out, b.env.prompts);
  };
  firstbuild::wizardFirstBuildExpo(b.env, draft.Build.Recipes, keys, outcome, steps);
  return base::Ok();
}

// Needs nothing beyond the shared environment. wizardFirstBuild passes it just the keys with a
// buildable recipe.
base::Status initReactNativeFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                                       initConfigDraft& draft, const initRun& run,
                                       const std::vector<std::string>& keys, const std::string& cwd,
                                       firstbuild::firstBuildOutcome& outcome) {
  initFirstBuildBinding b;
  bindFirstBuildEnv(b, ctx, apps, draft, run, cwd);
  firstbuild::wizardFirstBuildReactNative(b.env, draft.Build.Recipes, keys, outcome);
  return base::Ok();
}

// The general flow. It serves build systems other than Expo and React Native, and also a React
// Native project in which no recipe is buildable yet.
base::Status initSequentialFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                                      initConfigDraft& draft, const initRun& run,
                                      const std::vector<std::string>& keys, const std::string& cwd,
                                      firstbuild::firstBuildOutcome& outcome) {
  initFirstBuildBinding b;
  bindFirstBuildEnv(b, ctx, apps, draft, run, cwd);
  firstbuild::wizardFirstBuildSequential(b.env, draft.Build.Recipes, keys, outcome);
  return base::Ok();
}

// Picks a flow and the keys to give it, then runs it so that Ctrl-C can reach it. Missing
// platforms, an unknown working directory and a flow that fails are reported and return success,
// so init can carry on; an interruption is the one error returned.
base::Status wizardFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                              initConfigDraft& draft, const initRun& run,
                              firstbuild::firstBuildOutcome& outcome) {
  std::vector<std::string> keys = projectinit::platformKeys(&draft);
  if (keys.empty()) {
    ui::PrintDim("No platforms configured — skipping build step");
    return base::Ok();
  }
  // The error_code form reports a failed lookup through cwd_error instead of throwing.
  std::error_code cwd_error;
  std::string cwd = std::filesystem::current_path(cwd_error).string();
  if (cwd_error) {
    ui::PrintWarning("Could not determine working directory: {}", cwd_error.message());
    return base::Ok();
  }
  // A named local because steps may refer to it and flow points into steps; both are used until
  // the end of the function.
  const initSteps defaults = defaultInitSteps();
  const initSteps& steps = run.steps != nullptr ? *run.steps : defaults;
  // The starting point is the sequential flow with all keys; the branches below replace both
  // together when another flow fits.
  const initSteps::firstBuildFlow* flow = &steps.sequentialFirstBuild;
  std::vector<std::string> flow_keys = keys;
  if (draft.Build.DetectedSystem == build::BuildSystem::SystemExpo) {
    std::vector<std::string> dev;
    for (const std::string& key : keys) {
      if (projectinit::isDevBuildPlatformKey(key)) dev.push_back(key);
    }
    // Must be worked out before the fallback on the next line fills an empty list. With three keys
    // of which two are dev keys, those two are built and others is true; with no dev key, all
    // three are built and others is false.
    const bool others = !dev.empty() && dev.size() < keys.size();
    if (dev.empty()) dev = keys;
    ui::PrintDim("Expo detected: focusing first build on dev streams ({})",
                 base::text::Join(dev, ", "));
    if (others) {
      ui::PrintDim(
          "Other platforms can be built and uploaded later with: tamso build --platform "
          "<platform>");
    }
    flow = &steps.expoFirstBuild;
    flow_keys = std::move(dev);
  } else if (draft.Build.DetectedSystem == build::BuildSystem::SystemReactNative) {
    // With no runnable recipe the sequential flow and the full key list stay in place.
    std::vector<std::string> runnable = projectinit::buildableInitRecipeKeys(draft.Build);
    if (!runnable.empty()) {
      ui::PrintDim("React Native detected: focusing first build on one platform");
      flow = &steps.reactNativeFirstBuild;
      flow_keys = std::move(runnable);
    }
  }
  // A set of steps may leave a flow unset, and calling it then would fail, so the user is pointed
  // to tamso build instead.
  if (!*flow) {
    ui::PrintWarning("The first build from init is not available in this version");
    ui::PrintDim("Build and upload later: tamso build");
    return base::Ok();
  }
  // Ctrl-C while the flow runs ends the running build's process group (its
  // context ends), fails the questions after it and ends init with 130.
  firstbuild::buildInterrupt interrupt(ctx);
  // The flow gets the interrupt's context, not ctx; otherwise Ctrl-C would end neither the running
  // build nor the questions that follow.
  base::Status ran = (*flow)(interrupt.context(), apps, draft, run, flow_keys, cwd, outcome);
  // Tested before the flow's own status, because a flow that was cut short may report either
  // success or an error. The spinner is stopped first, as the flow may not have got round to it.
  if (interrupt.interrupted()) {
    ui::StopSpinner();
    return interruptedCommandError("first build interrupted");
  }
  if (!ran.ok()) {
    ui::PrintWarning("First build did not run: {}", ran.error().text());
    ui::PrintDim("Build and upload later: tamso build");
  }
  return base::Ok();
}

}  // namespace tamso::cmd
