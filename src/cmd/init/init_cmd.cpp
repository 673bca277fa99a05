// `tamso init`: checks, the write state, the terminal decision, project
// setup, the menu, the sections and the closing choice.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/families.h"
#include "auth/active_key.h"
#include "base/context.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/github_setup/github_setup.h"
#include "cmd/init/init.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/project_config/project_configuration.h"
#include "cmd/skill_install/skill_install_steps.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "platform/fs/fs.h"
#include "platform/fs/working_dir.h"
#include "platform/proc/proc.h"
#include "projectinit/config_writer.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/prompt.h"

namespace tamso::cmd {

using projectinit::initConfigDraft;

// Defined in init_first_test.cpp and declared here so that defaultInitSteps can bind it as the
// replaceProcess step. It comes back only when the exec failed, so the Status it returns is an
// error.
base::Status replaceInitProcess(const std::string& program, const std::vector<std::string>& argv);

namespace {

// The pull-request automation of `github setup` on the project init has
// just written, bound to its repository.
base::Status runGithubSetupAfterInit(cli::Command& cmd, const githubSetupFamilies& families) {
  // No draft is passed in: the project is resolved through configSteps, so the wizard's draft has
  // to be on disk first. runInitWizard writes it just before this step.
  const ConfigSteps& steps = services(cmd).configSteps;
  config::ProjectContext local = TAMSO_TRY(resolveLocalProjectConfiguration(steps));
  // Needs the local configuration resolved above. If either of the two fails, TAMSO_TRY returns
  // its error before any GitHub setup begins.
  resolvedProjectConfiguration resolved =
      TAMSO_TRY(resolveConnectedProjectConfiguration(steps, local));
  return runGithubSetupForProject(cmd, families, local, resolved);
}

// What telemetry records for the GitHub step until the step reports its own.
void recordInitGithubSetupOutcome(cli::Command& cmd, const std::string& status) {
  analytics::SetCommandCompletion(cmd.Context(), {0, "github_setup", status, {}});
}

// Closes the two runs that stop before the wizard's sections: the one without prompts and the one
// where sign-in did not succeed. The flag shapes just the next steps; runInit passes what
// initSignedIn finds, the wizard passes false.
void printInitEarlyEnd(const initRun& run, const initConfigDraft& draft, bool signed_in) {
  printCreatedFiles();
  printHotReloadInfo(run.effectiveDirectory, &draft);
  printInitNextSteps(draft, signed_in);
}

// Some steps save the draft themselves and do not hand a failed write back; linkApp, for one,
// prints a warning and answers kAbort. The shared write state is therefore asked after such a
// step, and the wizard stops if an error is there.
std::optional<base::Error> initWriteFailure(const initRun& run) {
  return projectinit::currentInitConfigWriteError(run.writeState);
}

// The default value means skip: no device, no GitHub step and an empty test id. A menu question
// that fails gives the same value. Each branch that sets a field returns at once, so two choices
// are not combined.
struct whatsNextChoice {
  bool launchDevice = false;
  bool configureGithub = false;
  initCreatedTest test;
};

// Needs a runnable build in the draft and, once builds have been tried, at least one success. With
// no attempt the session is offered; with one failure and one success it is offered next to the
// retry; with failures alone it is hidden.
bool canStartLiveSession(const initConfigDraft& draft,
                         const firstbuild::firstBuildOutcome& outcome) {
  return projectinit::hasRunnableInitBuild(&draft) &&
         (!outcome.WasAttempted() || outcome.HasSucceeded());
}

// Asks until a choice leaves the menu; just the retry comes round again. The outcome is taken by
// reference because a retry updates it and the caller reads it afterwards for the next steps.
base::Result<whatsNextChoice> runWhatsNext(const initRun& run, initConfigDraft& draft,
                                           const initAuthResult& signed_in,
                                           firstbuild::firstBuildOutcome& outcome) {
  whatsNextChoice out;
  if (!draft.Project.Name.empty()) ui::PrintDim("Project: {}", draft.Project.Name);
  for (;;) {
    // Worked out afresh on each pass, because a retry can turn an outcome without successes into
    // one with a success, which brings the live session into the list.
    bool live = canStartLiveSession(draft, outcome);
    std::vector<ui::SelectOption> options;
    if (outcome.HasFailed()) {
      options.push_back({"Retry failed builds", "retry",
                         "Re-run the build for: " + base::text::Join(outcome.Failed, ", ")});
    }
    if (live) {
      options.push_back({"Start a live dev session", "dev",
                         "Opens a cloud device with your app installed and streams it to your "
                         "browser"});
    }
    options.push_back({"Create a test", "test",
                       "Write a test in natural language that Tamso runs automatically"});
    options.push_back({"Configure GitHub pull request automation", "github",
                       "Connect GitHub and configure pull request automation for this project"});
    options.push_back({"Skip for now", "skip",
                       live ? "Finish setup; run tamso dev or tamso test create later"
                            : "Finish setup; configure build settings or create a test later"});
    base::Result<ui::Selection> chosen =
        ui::Select("What would you like to do?", options, 0, kInitWithoutAsking);
    // A question that fails counts as skipping, not as an error: the project is already set up,
    // and the caller still prints its summary.
    if (!chosen.ok()) return out;
    const std::string& value = chosen->Value;
    if (value == "dev") {
      out.launchDevice = true;
      return out;
    }
    if (value == "test") {
      // The identity is lent as a pointer for this call, or null when sign-in gave none; the test
      // is then requested with an empty org id. A skipped or failed creation comes back with an
      // empty id and does not end init.
      out.test = wizardCreateTest(base::Background(), *signed_in.families, draft, run,
                                  signed_in.identity ? &*signed_in.identity : nullptr);
      return out;
    }
    if (value == "retry") {
      // Runs the whole First Build section again on the same outcome. An interrupted build leaves
      // through TAMSO_TRY and ends init, while a flow that merely failed has printed its warning
      // and the menu is shown again.
      TAMSO_TRY(
          wizardFirstBuild(base::Background(), signed_in.families->apps, draft, run, outcome));
      if (std::optional<base::Error> failed = initWriteFailure(run)) return *failed;
      continue;
    }
    if (value == "github") {
      out.configureGithub = true;
      return out;
    }
    // Reached for "skip", the one value not handled above. The dev command is listed under the
    // same condition as its menu entry.
    ui::PrintDim("You can always run these later:");
    if (live) ui::PrintDim("  tamso dev              — start a live device");
    ui::PrintDim("  tamso test create      — create a test");
    return out;
  }
}

// The order matters: sign-in supplies the service families that app creation, builds and tests
// use, the draft is written before the GitHub step resolves the project, and the device launch
// comes last because it replaces this process.
base::Status runInitWizard(cli::Command& cmd, const initRun& run, initConfigDraft& draft,
                           const initMenuOutcome& menu) {
  const initSteps& steps = *run.steps;
  ui::PrintSectionHeader("Authentication");
  initAuthResult signed_in = steps.initAuthenticationWizard(base::Background(), services(cmd),
                                                            run.devMode, draft.Project.OrgID);
  // Two different ends: a failure is returned as the error of init, while a sign-in that is just
  // not ok, or has no families, prints the early end and returns success, since the project
  // configuration has already been set up.
  if (signed_in.failure) return *signed_in.failure;
  if (!signed_in.ok || !signed_in.families) {
    ui::Println();
    ui::PrintWarning("Skipping remaining steps (require authentication)");
    ui::Println();
    printInitEarlyEnd(run, draft, false);
    return base::Ok();
  }
  if (signed_in.identity) {
    std::string org = base::text::Trimmed(signed_in.identity->org_id);
    // The organization of the signed-in identity wins over the one in the draft. With "org-a" in
    // the draft and " org-b " in the identity, "org-b" is stored and written; an equal or blank
    // value causes no write.
    if (!org.empty() && org != draft.Project.OrgID) {
      draft.Project.OrgID = org;
      TAMSO_TRY(projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft));
    }
  }

  ui::PrintSectionHeader("Create Apps");
  wizardCreateApps(base::Background(), signed_in.families->apps, draft, run);
  // wizardCreateApps gives no status that is looked at here, so a failed save inside it shows up
  // through the write state alone.
  if (std::optional<base::Error> failed = initWriteFailure(run)) return *failed;

  ui::PrintSectionHeader("Dev Loop");
  devLoopDescription dev_loop = describeDevLoop(run.effectiveDirectory, &draft);
  ui::PrintInfo(dev_loop.text);
  ui::PrintDim(
      "Dev-loop provider and profile selection are resolved when tamso dev starts; no active "
      "provider is stored in config.");

  ui::PrintSectionHeader("AI Agent Skills");
  // Starts from what the setup menu already settled, so the user is not asked twice. skillsRan
  // tells "asked and declined" from "not asked yet"; the wizard step runs just for the second.
  initSkillsOutcome skills{menu.skillsTool, menu.skillsInstalled};
  if (menu.skillsRan) {
    if (menu.skillsInstalled) {
      ui::PrintDim("Agent skills already installed for {}", menu.skillsTool);
    } else {
      ui::PrintDim("Agent skill setup already skipped");
    }
  } else {
    skills = wizardAgentSkillsSetup(run);
  }

  bool apps_linked = false;
  // One linked recipe is enough: with an app id on the first of two recipes and none on the
  // second, the result is true. No recipes at all gives false.
  for (const auto& entry : draft.Build.Recipes) {
    apps_linked = apps_linked || !entry.second.AppID.empty();
  }

  ui::PrintSectionHeader("First Build");
  // Shared by the rest of the wizard: the first build fills it, the menu reads it to offer retry
  // and live session, a retry updates it, and the closing next steps list its successes.
  firstbuild::firstBuildOutcome outcome;
  TAMSO_TRY(wizardFirstBuild(base::Background(), signed_in.families->apps, draft, run, outcome));
  if (std::optional<base::Error> failed = initWriteFailure(run)) return *failed;

  ui::PrintSectionHeader("What's Next");
  whatsNextChoice next = TAMSO_TRY(runWhatsNext(run, draft, signed_in, outcome));
  // The menu's steps take the draft by reference and may have changed it, and the GitHub step
  // below resolves the project without being handed the draft. A failed write ends init before
  // GitHub setup or a device launch can start.
  TAMSO_TRY(projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft));

  if (next.configureGithub) {
    ui::Println();
    ui::PrintSectionHeader("GitHub Pull Request Automation");
    // Set to "failed" beforehand, so that a step which ends before recording its own outcome is
    // not counted as a success.
    recordInitGithubSetupOutcome(cmd, "failed");
    const api::Families& families = *signed_in.families;
    base::Status github = steps.continueInitWithGithub(
        cmd, {families.integrations, families.projects, families.apps});
    // A failed GitHub step ends init here with its error, before the summary. The configuration
    // written above stays on disk.
    if (!github.ok()) {
      return analytics::CompletedWithExitCode(github.error(), {1, "github_setup", "", {}});
    }
  }

  ui::Println();
  // The first two rows are plain true because this point is reached only after project setup and a
  // successful sign-in. The other rows come from what their sections reported, and a test counts
  // as created when it has an id.
  ui::PrintWizardSummary({
      {"Project Setup", true, ".tamso/config.yaml"},
      {"Authentication", true, signed_in.identity ? signed_in.identity->email : ""},
      {"Create Apps", apps_linked, ""},
      {"Dev Loop", dev_loop.ok, dev_loop.text},
      {"Agent Skills", skills.installed, skills.tool},
      {"Create Test", !next.test.id.empty(), next.test.name},
  });
  ui::Println();
  printHotReloadInfo(run.effectiveDirectory, &draft);
  printDynamicNextSteps(draft, next.test.id, run.effectiveDirectory, outcome.Succeeded);

  // Last on purpose: when the launch works the process is replaced and nothing below it runs, so
  // the summary must already be printed. When it does not, wizardLaunchDevice warns and init still
  // returns success.
  if (next.launchDevice) {
    ui::Println();
    ui::PrintInfo("Starting live device session...");
    ui::Println();
    wizardLaunchDevice(draft, run);
  }
  return base::Ok();
}

}  // namespace

// The real implementations behind the steps that runInit takes as a parameter.
// promptSkillSelection is not set here because it needs the command object; runInitCommand adds
// it. wizardFirstBuild falls back to these steps when a run carries none.
initSteps defaultInitSteps() {
  initSteps steps;
  steps.initStdinIsTTY = [] { return ui::CanAsk(); };
  steps.initAuthenticationWizard = wizardAuth;
  steps.continueInitWithGithub = runGithubSetupAfterInit;
  steps.replaceProcess = replaceInitProcess;
  steps.executablePath = [] { return platform::proc::ExecutablePath(); };
  // Looks just at whether an active key is present; the key is not tried against the service here.
  steps.initSignedIn = [] { return !activeKey().Key.empty(); };
  steps.selectInitAgentTool =
      [](std::string_view question,
         const std::vector<firstbuild::wizardChoice>& choices) -> base::Result<std::string> {
    std::vector<ui::SelectOption> options;
    for (const firstbuild::wizardChoice& c : choices)
      options.push_back({c.Label, c.Value, c.Description});
    base::Result<ui::Selection> chosen = ui::Select(question, options, 0, kInitWithoutAsking);
    // A failed question is passed on as an error, so the caller can tell it from a chosen value.
    // What is returned on success is the choice's Value, not its label.
    if (!chosen.ok()) return chosen.error();
    return chosen->Value;
  };
  steps.expoFirstBuild = initExpoFirstBuild;
  steps.reactNativeFirstBuild = initReactNativeFirstBuild;
  steps.sequentialFirstBuild = initSequentialFirstBuild;
  return steps;
}

// Gives false when the run has no steps or the step is unset. The tests run from left to right, so
// an unset step is not called.
bool initSignedIn(const initRun& run) {
  return run.steps != nullptr && run.steps->initSignedIn && run.steps->initSignedIn();
}

// The checks come first, so that a bad flag, a missing worktree, an invalid configuration or a
// nested project ends init before project setup starts. The run keeps a pointer to steps, so the
// caller must keep them alive until this returns.
base::Status runInit(cli::Command& cmd, const initOptions& opts, const initSteps& steps) {
  ui::PrintBanner(resolvedVersion());
  base::Result<std::string> cwd = platform::fs::Getwd();
  if (!cwd.ok()) return base::Error::Wrap("failed to get current directory", cwd.error());

  std::string project_id;
  // A blank --project counts as not given. The id that is kept is the parsed UUID written out
  // again, not the text as typed.
  if (std::string trimmed = base::text::Trimmed(opts.projectID); !trimmed.empty()) {
    std::optional<base::UUID> parsed = base::UUID::Parse(trimmed);
    if (!parsed) return base::Error("--project must be a UUID");
    project_id = parsed->String();
  }

  base::Result<config::EffectiveDirectoryAndWorktree> where =
      config::ResolveGitWorktreeRoot(*cwd, "");
  if (!where.ok()) {
    // The sentence the other commands give, with the way forward ("run 'git
    // init', then ..."); the configuration error stays reachable.
    return base::Error::WithCause(
        "tamso init requires an active Git worktree before it can write project files: " +
            actionableLocalConfigMessage(cmd, where.error()).text(),
        where.error());
  }
  // Prompts need both a terminal and no --non-interactive; with the flag set the terminal is not
  // even asked about. The answer is needed now because the scheme overrides are built with it.
  bool interactive = !opts.nonInteractive && steps.initStdinIsTTY();
  projectinit::initOverrideOptions overrides =
      TAMSO_TRY(projectinit::newInitOverrideOptions(opts.xcodeSchemes, interactive));

  initRun run;
  // The paths of the run hang on the effective directory that the worktree lookup gave, not on the
  // raw current directory.
  run.effectiveDirectory = where->EffectiveDirectory;
  run.tamsoDirectory = base::text::JoinPath(run.effectiveDirectory, ".tamso");
  run.configPath = base::text::JoinPath(run.tamsoDirectory, "config.yaml");
  run.devMode = opts.devMode;
  run.steps = &steps;

  std::optional<std::string> existing_bytes;
  std::optional<config::AuthoredConfig> existing;
  // A configuration that is present must parse, even with --force: one that cannot be read or
  // parsed ends init instead of being overwritten.
  if (platform::fs::Stat(run.configPath).ok()) {
    base::Result<std::string> bytes = config::ReadConfigFile(run.configPath);
    if (!bytes.ok()) return base::Error::Wrap("read existing config", bytes.error());
    base::Result<config::AuthoredConfig> parsed = config::ParseAuthoredConfig(*bytes);
    if (!parsed.ok()) {
      const config::ConfigError* config_err = config::AsConfigError(parsed.error());
      // The old format is picked out by its code so that the message can name the command that
      // migrates it. Other parse errors are wrapped and keep their own text.
      if (config_err != nullptr && config_err->Code == "legacy_config_requires_migration") {
        return base::Error(
            "existing .tamso/config.yaml uses the legacy format; run tamso config migrate before "
            "tamso init");
      }
      return base::Error::Wrap("existing .tamso/config.yaml is invalid", parsed.error());
    }
    // Without --force or --detect a second init succeeds and leaves the configuration alone. The
    // one thing it may write is a missing .gitignore, and failing to do so is just a warning.
    if (!opts.force && !opts.detect) {
      ui::PrintWarning("Project already initialized");
      // A run stopped before it wrote the ignore rules leaves the runtime
      // state of .tamso open to git.
      base::Result<bool> restored = projectinit::restoreMissingInitGitignore(run.tamsoDirectory);
      if (!restored.ok()) {
        ui::PrintWarning("Failed to create .gitignore: {}", restored.error().text());
      } else if (*restored) {
        ui::PrintSuccess("Restored .tamso/.gitignore");
      }
      ui::PrintInfo("Use --force to overwrite or --detect to re-run detection");
      return base::Ok();
    }
    // Moved out here, after the last use of both results. The raw bytes go to the write state; the
    // parsed form supplies the project id and, with --detect, the settings to preserve.
    existing_bytes = std::move(bytes).value();
    existing = std::move(parsed).value();
  }

  // The explicit id wins, then the one in the existing file, then a new random one. So --force on
  // a project with id A keeps A, --project B on it gives B, and a first init without the flag gets
  // a fresh UUID.
  if (!project_id.empty()) {
    run.projectID = project_id;
  } else if (existing) {
    run.projectID = existing->Project.ID;
  } else {
    run.projectID = base::UUID::NewRandom().String();
  }

  std::shared_ptr<const config::AuthoredConfig> preserve;
  // Just --detect hands the old settings to the write state. With --force alone this stays null.
  // The object is a copy, because existing is still tested further down.
  if (opts.detect && existing) preserve = std::make_shared<const config::AuthoredConfig>(*existing);
  // Lives in this stack frame and is lent to the run as a pointer, which holds because the run
  // does not outlive runInit. The writes of the later steps share it, which is how a failure in
  // one of them can be found afterwards.
  projectinit::initConfigWriteState write_state(existing_bytes, std::move(preserve));
  run.writeState = &write_state;

  // Told only to a user who did not ask for it: with -y the lack of prompts is expected.
  if (!opts.nonInteractive && !interactive) {
    ui::PrintDim("Non-interactive shell detected; running init without prompts.");
  }

  // Applies to a first init without --force. A directory that already has its own configuration
  // was settled earlier, so projects below it do not stop a new run.
  if (!existing && !opts.force) {
    base::Result<std::vector<std::string>> nested =
        config::FindNestedProjectRoots(run.effectiveDirectory);
    if (!nested.ok()) return base::Error::Wrap("find nested Tamso projects", nested.error());
    if (!nested->empty()) {
      ui::PrintError("Tamso projects already exist below this directory:");
      for (const std::string& root : *nested) {
        // Each project found is shown as a command to run in its directory, so the user can go and
        // look at it.
        ui::PrintInfo("  {}", cliRecoveryCommandInDirectory(root, {"config", "path"}).Shown());
      }
      ui::PrintDim("Use --force to initialize a separate project here anyway.");
      // The error names just the first project, because the list printed above already has them
      // all.
      return base::Error(fmt::format("nested Tamso project found in {}; not initializing at {}",
                                     nested->front(), run.effectiveDirectory));
    }
  }

  ui::PrintSectionHeader("Project Setup");
  initConfigDraft draft = TAMSO_TRY(wizardProjectSetup(run, overrides));

  // A run without prompts ends here, after the configuration and before the menu, sign-in, apps
  // and builds.
  if (!interactive) {
    ui::PrintDim("You can edit settings anytime in .tamso/config.yaml");
    printInitEarlyEnd(run, draft, initSignedIn(run));
    return base::Ok();
  }

  initMenuOutcome menu = TAMSO_TRY(runProjectSetupMenu(run, draft));
  // Leaving at the menu is a normal end, so it returns success and the wizard is not started.
  if (!menu.continueSetup) return base::Ok();
  return runInitWizard(cmd, run, draft, menu);
}

namespace {

base::Status runInitCommand(cli::Command& cmd, const std::vector<std::string>&) {
  initOptions opts;
  opts.projectID = stringFlag(cmd, "project");
  opts.detect = boolFlag(cmd, "detect");
  opts.force = boolFlag(cmd, "force");
  opts.nonInteractive = boolFlag(cmd, "non-interactive");
  // When the list cannot be read, the schemes stay empty and init goes on without overrides.
  if (base::Result<std::vector<std::string>> schemes = cmd.GetStringSlice("xcode-scheme");
      schemes.ok()) {
    opts.xcodeSchemes = std::move(schemes).value();
  }
  opts.devMode = boolFlag(cmd, "dev");
  initSteps steps = defaultInitSteps();
  // Holds the command by reference. That is sound because steps is a local that ends with this
  // call, while the command belongs to the caller.
  steps.promptSkillSelection = [&cmd] { return promptSkillSelection(cmd); };
  base::Status status = runInit(cmd, opts, steps);
  if (status.ok()) return status;
  // The error keeps going to the caller and gets a fixed sentence as its diagnostic, since its own
  // text may contain directories, as the nested project error does.
  return analytics::WithSafeDiagnostic(status.error(), "project initialization failed");
}

}  // namespace

// Only describes the command; no work happens until runInitCommand is called.
std::unique_ptr<cli::Command> newInitCmd() {
  auto init = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "init",
      .short_help = "Initialize Tamso project configuration",
      .long_help =
          "Initialize a Tamso project in the current directory.\n"
          "\n"
          "Detects your build system, writes .tamso/config.yaml, then optionally\n"
          "walks you through authentication, app creation, agent skills, and first build.\n"
          "You can exit at any point — the config is saved after each step.\n"
          "\n"
          "Use -y to skip all prompts and just create the config file.\n"
          "\n"
          "Examples:\n"
          "  tamso init                    # Detect, create config, continue setup\n"
          "  tamso init -y                 # Non-interactive: detect + create config only\n"
          "  tamso init --project ID       # Link to existing Tamso project\n"
          "  tamso init --detect           # Re-run build system detection\n"
          "  tamso init --force            # Overwrite existing configuration",
      .example = "  tamso init\n"
                 "  tamso init -y\n"
                 "  tamso init --project ID\n"
                 "  tamso init --force",
      .run = runInitCommand,
  });
  // runInitCommand fetches these flags by the same strings, so a name changed here has to change
  // there too.
  cli::FlagSet& flags = init->Flags();
  flags.String("project", "", "Link to existing Tamso project ID");
  flags.Bool("detect", false, "Re-run build system detection");
  flags.Bool("force", false, "Overwrite existing configuration");
  flags.Bool("non-interactive", false, "Skip wizard prompts, just create config").Short('y');
  flags.StringSlice("xcode-scheme", {},
                    "Override Xcode scheme by build platform key (format: key=Scheme, repeatable)");
  return init;
}

}  // namespace tamso::cmd
