// The Project Setup section of init: detection, the draft, schemes and
// overrides, the .tamso folder with its configuration and ignore file, and
// the menu that follows it on a terminal; with the build settings review.
#include <fmt/format.h>

#include "base/context.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/detect.h"
#include "build/xcode.h"
#include "cmd/init/init.h"
#include "cmd/kit/terminal_sink.h"
#include "config/config_write.h"
#include "firstbuild/eas_auth.h"
#include "firstbuild/expo_streams.h"
#include "platform/fs/fs.h"
#include "projectinit/config_writer.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/spinner.h"

namespace tamso::cmd {

using projectinit::initBuildRecipeDraft;
using projectinit::initConfigDraft;

namespace {

// Nothing is sorted here: the keys come out in the iteration order of Platforms, so the order
// rests on that container. An absent Platforms gives an empty list, which printDetectionReport
// takes as the sign to show the single top-level command instead.
std::vector<std::string> sortedDetectedKeys(const build::DetectedBuild& detected) {
  std::vector<std::string> keys;
  if (detected.Platforms) {
    for (const auto& entry : *detected.Platforms)
      keys.push_back(entry.first);
  }
  return keys;
}

// The detection as the user sees it. For a platform whose recipe the draft
// has already replaced (the EAS streams of an Expo project), the lines show
// that recipe, which is what the configuration gets.
void printDetectionReport(const build::DetectedBuild& detected,
                          const firstbuild::streamRecipes& written) {
  std::string name = build::String(detected.System);
  ui::PrintSuccess("Detected: {}", name);
  std::vector<std::string> keys = sortedDetectedKeys(detected);
  // A non-empty key list proves that Platforms has a value, so the dereference inside the loop
  // needs no check of its own.
  if (!keys.empty()) {
    ui::PrintInfo("  Platforms: {}", base::text::Join(keys, ", "));
    ui::Println();
    ui::PrintDim("  Inferred build settings from your project:");
    for (const std::string& key : keys) {
      const build::BuildPlatform& platform = detected.Platforms->at(key);
      // A platform with a reason for being incomplete shows that reason and no commands, since
      // there are no settings to confirm for it yet.
      if (!base::text::TrimSpace(platform.IncompleteReason).empty()) {
        ui::PrintDim("  {}: placeholder", key);
        ui::PrintDim("  {} note: {}", key, platform.IncompleteReason);
        continue;
      }
      std::string command = platform.Command;
      std::string output = platform.Output;
      // Both values are replaced together, so a command from the draft is never shown beside an
      // artifact path from detection. With an empty written map the detected values stand.
      if (auto recipe = written.find(key); recipe != written.end()) {
        command = recipe->second.primaryBuildCommand();
        output = recipe->second.OutputPath;
      }
      ui::PrintDim("  {} build command: {}", key, command);
      if (!output.empty()) ui::PrintDim("  {} artifact path: {}", key, output);
    }
  } else if (!detected.Command.empty()) {
    ui::PrintInfo("  Inferred build command: {}", detected.Command);
    if (!detected.Output.empty()) ui::PrintInfo("  Inferred artifact path: {}", detected.Output);
  }
  // Reached from both branches above, so the hints appear whether or not the detection split into
  // platforms.
  printBuildSystemHints(&detected);
  if (projectinit::initOmitsUnsupportedMixedNativeBuild(&detected)) {
    ui::PrintWarning(
        "{} build recipes span iOS and Android, but the project config requires one supported "
        "project framework",
        name);
    ui::PrintDim("Writing project and session configuration only; no build profiles were added.");
  }
}

// An Expo draft takes the default EAS streams when it has only the plain ios
// and android keys; custom streams and other build systems are kept. True
// when the streams were replaced.
bool configureExpoBuildStreams(initConfigDraft& draft, const std::string& dir) {
  // The qualified name selects the firstbuild function; this wrapper has the same name but works
  // on a whole draft. No result means the draft is left exactly as it was.
  std::optional<firstbuild::expoStreamDefaults> defaults = firstbuild::configureExpoBuildStreams(
      draft.Build.DetectedSystem, draft.Build.Recipes, dir, firstbuild::resolveEASTool(dir));
  if (!defaults) return false;
  // The recipes and the two defaults move together. Replacing only the recipes would leave the
  // default command and output describing a build that the draft no longer contains.
  draft.Build.Recipes = std::move(defaults->Recipes);
  draft.Build.DefaultCommand = std::move(defaults->DefaultCommand);
  draft.Build.DefaultOutput = std::move(defaults->DefaultOutput);
  return true;
}

// Each iOS stream's eas.json profile must build for the simulator; the
// questions are asked only where prompts are allowed. A stream that changed
// shows its new command.
void validateAndFixEASProfiles(initConfigDraft& draft, const std::string& dir, bool allow_prompts) {
  progress::Sink& out = TerminalSink();
  // Without permission to prompt, the default-constructed prompts are passed on, so no question
  // callbacks from initWizardPrompts reach the check.
  firstbuild::wizardPrompts prompts;
  if (allow_prompts) prompts = initWizardPrompts(base::Background());
  // The keys returned are the streams that changed. The command is read from the draft again after
  // the call, so the line shows the new one.
  for (const std::string& key : firstbuild::validateAndFixEASProfiles(
           draft.Build.DetectedSystem, draft.Build.Recipes, dir, out, prompts)) {
    ui::PrintDim("  {} build command: {}", key, draft.Build.Recipes[key].primaryBuildCommand());
  }
}

}  // namespace

// Runs detection, builds a draft from it, settles streams, schemes and overrides on that draft,
// and only then creates the .tamso folder and writes the configuration. Keep this order: a
// rejected override must return before the folder exists, and the configuration must be written
// from the finished draft. The caller gets the same draft back and can hand it to
// runProjectSetupMenu for further edits.
base::Result<initConfigDraft> wizardProjectSetup(
    const initRun& run, const std::optional<projectinit::initOverrideOptions>& options) {
  const std::string& dir = run.effectiveDirectory;
  ui::PrintInfo("Initializing Tamso project in {}", dir);
  ui::Println();
  ui::StartSpinner("Detecting build system...");
  base::Result<build::DetectedBuild> detection = build::Detect(dir);
  // Stopped before the result is looked at, so a warning about a failed detection is not printed
  // while the spinner still runs.
  ui::StopSpinner();
  build::DetectedBuild detected;
  if (detection.ok()) {
    detected = std::move(detection).value();
  } else {
    // A failed detection does not end the setup. The default-constructed value goes on through the
    // same steps, and the user still gets a configuration to fill in.
    ui::PrintWarning("Could not auto-detect build system: {}", detection.error().text());
  }
  projectinit::initDraftFromDetection made =
      projectinit::newInitDraftFromDetection(detected, run.projectID, dir);
  // Only the draft member is moved out; made.incomplete stays valid and is read further down.
  initConfigDraft draft = std::move(made.draft);
  // Settled before the report, so that it shows the streams that are written.
  const bool expo_streams = configureExpoBuildStreams(draft, dir);
  if (detected.System == build::BuildSystem::SystemUnknown) {
    ui::PrintWarning("Could not detect build system");
    ui::PrintInfo("You can configure this manually in .tamso/config.yaml");
    printNestedMobileAppHints(dir);
  } else {
    // When the Expo streams were not replaced, an empty map is passed, and the report then falls
    // back to the detected commands for each platform.
    printDetectionReport(detected,
                         expo_streams ? draft.Build.Recipes : firstbuild::streamRecipes{});
  }
  ui::Println();

  for (const projectinit::incompleteDetectedPlatform& platform : made.incomplete) {
    ui::PrintWarning("Detected {}, but its native build setup is incomplete", platform.key);
    ui::PrintDim("  {}", platform.reason);
    ui::PrintDim(
        "  Tamso added a {} build recipe placeholder and will skip build-specific onboarding "
        "until build commands and an artifact path are configured.",
        platform.key);
  }

  // Absent options count as permission to prompt; only options that say otherwise turn the
  // questions off.
  bool allow_prompts = !options || options->AllowInteractivePrompts;
  // The recipes are bound by reference, so assigning to recipe changes the draft itself. An empty
  // scheme means none was found or chosen, and the recipe then stays as it is.
  for (auto& [key, recipe] : draft.Build.Recipes) {
    if (!projectinit::shouldPromptForXcodeScheme(recipe)) continue;
    std::string scheme = promptXcodeScheme(dir, key, allow_prompts);
    if (!scheme.empty()) recipe = projectinit::setBuildPlatformScheme(scheme, recipe);
  }
  validateAndFixEASProfiles(draft, dir, allow_prompts);
  // Overrides come after the scheme questions and the profile check, so they act on recipes that
  // already hold those results. An error here returns while .tamso has not yet been created or
  // written by this function.
  if (options) {
    TAMSO_TRY(projectinit::applyXcodeSchemeOverrides(&draft, options->XcodeSchemeOverrides));
  }

  // A .tamso that is a link leads out of the project: refused before
  // anything is created through it.
  if (auto there = platform::fs::Lstat(run.tamsoDirectory); there.ok() && !there->IsDir()) {
    return base::Error(fmt::format(
        "{} is {}, not a folder of the project; nothing was created (make it a folder, then run "
        "init again)",
        run.tamsoDirectory, there->IsSymlink() ? "a symbolic link" : "not a folder"));
  }
  if (base::Status made_dir =
          platform::fs::MkdirAll(run.tamsoDirectory, config::kConfigDirectoryMode);
      !made_dir.ok()) {
    return base::Error::Wrap("failed to create .tamso directory", made_dir.error());
  }
  if (base::Status made_dir = platform::fs::MkdirAll(
          base::text::JoinPath(run.tamsoDirectory, "tests"), config::kConfigDirectoryMode);
      !made_dir.ok()) {
    return base::Error::Wrap("failed to create tests directory", made_dir.error());
  }
  // The folder must exist by now, and a failure here ends the setup, because the later steps
  // depend on a saved configuration.
  if (base::Status written =
          projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft);
      !written.ok()) {
    return base::Error::Wrap("failed to write config", written.error());
  }
  // Only a warning: the configuration is already on disk and usable, so a missing ignore file
  // should not undo a finished setup.
  if (base::Status ignored = projectinit::writeInitGitignore(run.tamsoDirectory); !ignored.ok()) {
    ui::PrintWarning("Failed to create .gitignore: {}", ignored.error().text());
  }
  ui::PrintSuccess("Project config created: .tamso/config.yaml");
  return draft;
}

// Loops until the user continues or finishes; the edit, skip and skills choices do their work and
// show the menu again. Edits go into the caller's draft and are saved at once, so the draft and
// the file agree after each successful pass. A failed save returns the error and drops the outcome
// gathered so far, while the draft keeps its edits.
base::Result<initMenuOutcome> runProjectSetupMenu(const initRun& run, initConfigDraft& draft) {
  initMenuOutcome outcome;
  const std::vector<ui::SelectOption> choices = {
      {"Continue to authentication and setup", "continue", ""},
      {"Edit build settings", "edit", ""},
      {"Skip build setup for now", "skip", ""},
      {"Install AI agent skills", "skills", ""},
      {"Finish setup", "finish", ""},
  };
  for (;;) {
    base::Result<ui::Selection> chosen =
        ui::Select("What would you like to do?", choices, 0, kInitWithoutAsking);
    // A failed selection counts as finish. Asking again instead could loop forever on input that
    // keeps failing.
    std::string value = chosen.ok() ? chosen->Value : "finish";
    if (value == "continue") {
      outcome.continueSetup = true;
      return outcome;
    }
    if (value == "edit") {
      ui::Println();
      // Build settings come first and schemes second, both on the draft in memory, followed by one
      // save that covers the two rounds of questions.
      promptBuildSetupReviewWithPrompt(&draft, promptStringWithDefault);
      promptForXcodeSchemeEdits(&draft);
      TAMSO_TRY(projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft));
      ui::PrintSuccess("Saved to .tamso/config.yaml");
      ui::Println();
      continue;
    }
    if (value == "skip") {
      ui::Println();
      // The file is written even when skipped.changed is false; the flag only picks the message.
      // Skipping twice in a row is therefore harmless and says so.
      projectinit::skippedBuildSetup skipped = projectinit::skipBuildSetupForNow(&draft);
      TAMSO_TRY(projectinit::writeInitProjectConfig(run.writeState, run.configPath, &draft));
      ui::PrintSuccess(skipped.changed ? "Skipped build setup for now"
                                       : "Build setup is already skipped for now");
      if (!skipped.keys.empty()) {
        ui::PrintDim("Kept placeholder platforms: {}", base::text::Join(skipped.keys, ", "));
      }
      ui::PrintDim(
          "Tamso will skip build-specific onboarding until build command and artifact path are "
          "configured.");
      ui::PrintDim(
          "You can finish this later in .tamso/config.yaml or by re-running tamso init --detect.");
      ui::Println();
      continue;
    }
    if (value == "skills") {
      ui::Println();
      initSkillsOutcome skills = wizardAgentSkillsSetup(run);
      // Records that the step ran, whatever its result; skillsInstalled carries the result. If the
      // user picks this entry twice, the second run overwrites the tool and the result of the
      // first.
      outcome.skillsRan = true;
      outcome.skillsTool = skills.tool;
      outcome.skillsInstalled = skills.installed;
      ui::Println();
      continue;
    }
    // Reached by the finish choice and by a failed selection. The continue choice returns earlier
    // and prints none of this.
    printInitSummary(draft);
    printCreatedFiles();
    printHotReloadInfo(run.effectiveDirectory, &draft);
    printInitNextSteps(draft, initSignedIn(run));
    return outcome;
  }
}

// --- Schemes and the build settings review ---

namespace {

// Looks in the project folder first and in its ios subfolder second, for projects that keep the
// native part there. An error and an empty list are treated alike in the first search, and an
// error in the second gives an empty list, so callers see only whether schemes were found.
std::vector<std::string> listInitXcodeSchemes(const std::string& project_dir) {
  base::Result<std::vector<std::string>> schemes = build::ListXcodeSchemes(project_dir);
  if (schemes.ok() && !schemes->empty()) return std::move(schemes).value();
  std::string ios = base::text::JoinPath(project_dir, "ios");
  if (!build::DirExists(ios)) return {};
  base::Result<std::vector<std::string>> nested = build::ListXcodeSchemes(ios);
  return nested.ok() ? std::move(nested).value() : std::vector<std::string>{};
}

}  // namespace

// Returns the scheme to use, or an empty string to leave the recipe alone. One scheme is taken
// without a question, several lead to a choice, and none leads to free text. Without prompts the
// last two cases give the first scheme and an empty string.
std::string promptXcodeScheme(const std::string& project_dir, const std::string& key,
                              bool allow_prompts) {
  std::vector<std::string> schemes = listInitXcodeSchemes(project_dir);
  if (schemes.size() == 1) {
    ui::PrintSuccess("Auto-selected Xcode scheme: {}", schemes[0]);
    return schemes[0];
  }
  if (schemes.size() > 1) {
    if (!allow_prompts) {
      ui::PrintDim("Multiple Xcode schemes found for {}; defaulting to {} in non-interactive mode",
                   key, schemes[0]);
      return schemes[0];
    }
    ui::PrintInfo("Multiple Xcode schemes found for {}:", key);
    base::Result<int> chosen = ui::PromptSelect("Select scheme:", schemes, kInitWithoutAsking);
    // The index is checked before use. A failed or out-of-range choice returns nothing instead of
    // falling back to the first scheme, unlike the path without prompts.
    if (!chosen.ok() || *chosen < 0 || *chosen >= static_cast<int>(schemes.size())) return "";
    return schemes[*chosen];
  }
  if (!allow_prompts) return "";
  ui::PrintWarning("Could not auto-detect Xcode schemes for {}", key);
  base::Result<std::string> answer =
      ui::Prompt("Enter scheme name (or press Enter to skip):", kInitWithoutAsking);
  if (!answer.ok()) return "";
  // A line of blanks trims to an empty string and so counts as skipping, like plain Enter.
  return base::text::Trimmed(*answer);
}

// Asks for each platform that can have a scheme and changes the draft in place; the caller has to
// save it. An empty answer keeps the current scheme, so this prompt can replace a scheme but not
// remove one.
void promptForXcodeSchemeEdits(initConfigDraft* draft) {
  std::vector<std::string> keys = projectinit::xcodeSchemePlatformKeys(draft);
  if (keys.empty()) return;
  ui::PrintDim("The Xcode scheme determines which target and build settings to use.");
  for (const std::string& key : keys) {
    initBuildRecipeDraft& recipe = draft->Build.Recipes[key];
    std::string current = base::text::Trimmed(recipe.Scheme);
    std::string question = current.empty()
                               ? fmt::format("scheme for {} (press Enter to keep):", key)
                               : fmt::format("scheme for {} [{}]:", key, current);
    base::Result<std::string> answer = ui::Prompt(question, kInitWithoutAsking);
    // A failed prompt leaves this platform as it was and moves on to the next one, so earlier
    // answers are kept.
    if (!answer.ok()) continue;
    std::string scheme = base::text::Trimmed(*answer);
    if (scheme.empty()) continue;
    recipe = projectinit::setBuildPlatformScheme(scheme, recipe);
  }
}

// The current value is trimmed only for display. With " make " the question shows [make], and
// Enter returns " make " unchanged, while a typed answer is returned trimmed. An empty answer
// keeps the value, so it cannot be used to clear one.
std::string promptStringWithDefault(const std::string& label, const std::string& current) {
  std::string trimmed = base::text::Trimmed(current);
  std::string question = trimmed.empty()
                             ? fmt::format("{} (optional, press Enter to keep current):", label)
                             : fmt::format("{} [{}]:", label, trimmed);
  base::Result<std::string> answer = ui::Prompt(question, kInitWithoutAsking);
  if (!answer.ok()) return current;
  std::string value = base::text::Trimmed(*answer);
  return value.empty() ? current : value;
}

void promptBuildSetupReviewWithPrompt(initConfigDraft* draft, const initStringPrompt& prompt_in) {
  if (draft == nullptr) return;
  // An empty callback falls back to the terminal prompt. The conditional yields a temporary, and
  // binding it to this const reference keeps it alive until the function ends.
  const initStringPrompt& prompt =
      prompt_in ? prompt_in : initStringPrompt(promptStringWithDefault);
  ui::PrintInfo("Build Commands");
  ui::PrintDim("These defaults were inferred from your project. Press Enter to keep them.");
  ui::PrintDim(
      "Artifact path is where Tamso looks for the built .app/.apk after the build finishes.");
  std::vector<std::string> keys = projectinit::orderedBuildPlatformKeysForReview(draft);
  // With no platforms to review, the two defaults are the only build settings, so they are edited
  // directly.
  if (keys.empty()) {
    draft->Build.DefaultCommand = prompt("build command", draft->Build.DefaultCommand);
    draft->Build.DefaultOutput = prompt("artifact path", draft->Build.DefaultOutput);
    return;
  }
  bool first = true;
  for (const std::string& key : keys) {
    if (!first) ui::Println();
    first = false;
    ui::PrintInfo("  {}  ·  {}", key, projectinit::describeBuildPlatformStream(key));
    initBuildRecipeDraft& recipe = draft->Build.Recipes[key];
    // The prompt returns the current value when the user keeps it, so the result can be stored
    // without checking for a change.
    recipe.setPrimaryBuildCommand(prompt("build command", recipe.primaryBuildCommand()));
    recipe.OutputPath = prompt("artifact path", recipe.OutputPath);
  }
  // Runs after the loop so that the defaults take the edited values of the first platform in
  // review order. If ios is first and its command was just changed, DefaultCommand gets the new
  // command too. The early return above guarantees that keys.front() exists.
  const initBuildRecipeDraft& lead = draft->Build.Recipes[keys.front()];
  draft->Build.DefaultCommand = lead.primaryBuildCommand();
  draft->Build.DefaultOutput = lead.OutputPath;
}

}  // namespace tamso::cmd
