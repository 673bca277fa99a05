// `tamso init`: the command, its wizard sections and their printers. The
// draft, its conversion, the write path, the merge and the scheme rules are
// in projectinit; this folder asks, prints and calls the service.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "build/detect.h"
#include "firstbuild/first_build.h"
#include "firstbuild/wizard_io.h"
#include "projectinit/draft.h"
#include "projectinit/xcode_schemes.h"
#include "skillcatalog/skillcatalog.h"

namespace tamso::api {
class AppsService;
struct Families;
}  // namespace tamso::api
namespace tamso::base {
class Context;
}
namespace tamso::cli {
class Command;
}
namespace tamso::projectinit {
class initConfigWriteState;
}

namespace tamso::cmd {

struct githubSetupFamilies;
struct Services;

// How init's questions are answered without asking.
inline constexpr std::string_view kInitWithoutAsking =
    "use --non-interactive (-y) to run init without questions";

struct initOptions {
  std::string projectID;
  bool detect = false;
  bool force = false;
  bool nonInteractive = false;
  std::vector<std::string> xcodeSchemes;
  bool devMode = false;
};

// The outcome of the sign-in section.
struct initAuthResult {
  // The service families of the signed-in credential.
  std::shared_ptr<const api::Families> families;
  std::optional<api::ValidateAPIKeyResponse> identity;
  bool ok = false;
  // Set when the sign-in failed outright (the service refused the
  // credential of a completed login); init ends with it.
  std::optional<base::Error> failure;
};

// The outside world of the command, replaceable as a whole by tests.
struct initRun;
struct initSteps {
  std::function<bool()> initStdinIsTTY;
  // The sign-in of the wizard; the credential's families come from the
  // services' serviceFamiliesFor.
  std::function<initAuthResult(const base::Context& ctx, const Services& services, bool dev_mode,
                               const std::string& org_id)>
      initAuthenticationWizard;
  std::function<base::Status(cli::Command& cmd, const githubSetupFamilies& families)>
      continueInitWithGithub;
  // Replaces the running process by `program` with `argv` (argv[0] first);
  // returns only on failure.
  std::function<base::Status(const std::string& program, const std::vector<std::string>& argv)>
      replaceProcess;
  std::function<base::Result<std::string>()> executablePath;
  // Whether credentials are at hand (stored or in the environment), without
  // asking the service.
  std::function<bool()> initSignedIn;
  // The first-build flows: the Expo dev streams, React Native, and the
  // sequential per-platform batch, each on the keys the driver chose.
  using firstBuildFlow = std::function<base::Status(
      const base::Context& ctx, const api::AppsService& apps, projectinit::initConfigDraft& draft,
      const initRun& run, const std::vector<std::string>& keys, const std::string& cwd,
      firstbuild::firstBuildOutcome& outcome)>;
  // The agent-skill step: the tool selection and the skill picker.
  std::function<base::Result<std::string>(std::string_view question,
                                          const std::vector<firstbuild::wizardChoice>& options)>
      selectInitAgentTool;
  std::function<base::Result<std::vector<skillcatalog::Skill>>()> promptSkillSelection;
  firstBuildFlow expoFirstBuild;
  firstBuildFlow reactNativeFirstBuild;
  firstBuildFlow sequentialFirstBuild;
};
initSteps defaultInitSteps();

// What one run keeps between its sections.
struct initRun {
  std::string effectiveDirectory;
  std::string tamsoDirectory;
  std::string configPath;
  std::string projectID;
  bool devMode = false;
  projectinit::initConfigWriteState* writeState = nullptr;
  const initSteps* steps = nullptr;
};

base::Status runInit(cli::Command& cmd, const initOptions& opts, const initSteps& steps);

// The run's steps' answer; false without one.
bool initSignedIn(const initRun& run);

// --- Project setup (the first section) ---

base::Result<projectinit::initConfigDraft> wizardProjectSetup(
    const initRun& run, const std::optional<projectinit::initOverrideOptions>& options);
// The Project Setup menu; true when the user continues to authentication.
struct initMenuOutcome {
  bool continueSetup = false;
  bool skillsRan = false;
  std::string skillsTool;
  bool skillsInstalled = false;
};
base::Result<initMenuOutcome> runProjectSetupMenu(const initRun& run,
                                                  projectinit::initConfigDraft& draft);

// --- Build settings review and schemes ---

std::string promptXcodeScheme(const std::string& project_dir, const std::string& key,
                              bool allow_prompts);
void promptForXcodeSchemeEdits(projectinit::initConfigDraft* draft);
using initStringPrompt =
    std::function<std::string(const std::string& label, const std::string& current)>;
std::string promptStringWithDefault(const std::string& label, const std::string& current);
void promptBuildSetupReviewWithPrompt(projectinit::initConfigDraft* draft,
                                      const initStringPrompt& prompt);

// --- Summaries, hints and next steps ---

void printBuildSystemHints(const build::DetectedBuild* detected);
struct nestedMobileAppHint {
  std::string RelativePath;
  build::BuildSystem System = build::BuildSystem::SystemUnknown;
};
bool looksLikeWorkspaceRoot(const std::string& dir);
std::vector<nestedMobileAppHint> findNestedMobileAppHints(const std::string& dir);
void printNestedMobileAppHints(const std::string& dir);
struct devLoopDescription {
  bool ok = false;
  std::string text;
};
bool isRebuildOnlyBuildSystem(build::BuildSystem system);
devLoopDescription describeDevLoop(const std::string& dir,
                                   const projectinit::initConfigDraft* draft);
void printHotReloadInfo(const std::string& dir, const projectinit::initConfigDraft* draft);
void printInitSummary(const projectinit::initConfigDraft& draft);
void printBuildSystemExplanation(const std::string& display_name);
void printHotReloadDeferredUntilBuildSetup();
void printCreatedFiles();
// The static next steps; "tamso auth login" leads them unless signed_in.
void printInitNextSteps(const projectinit::initConfigDraft& draft, bool signed_in);
// The next steps after a completed wizard; `built` holds the platform keys
// whose builds this run uploaded, which are not suggested again.
void printDynamicNextSteps(const projectinit::initConfigDraft& draft, const std::string& test_id,
                           const std::string& working_directory,
                           const std::vector<std::string>& built);

// --- Sign-in, apps, skills and the first build ---

initAuthResult wizardAuth(const base::Context& ctx, const Services& services, bool dev_mode,
                          const std::string& org_id);
void wizardCreateApps(const base::Context& ctx, const api::AppsService& apps,
                      projectinit::initConfigDraft& draft, const initRun& run);
struct initSkillsOutcome {
  std::string tool;
  bool installed = false;
};
initSkillsOutcome wizardAgentSkillsSetup(const initRun& run);
// The prompts of the output kit; once ctx has ended (Ctrl-C during a build)
// every question fails, which skips its work.
firstbuild::wizardPrompts initWizardPrompts(const base::Context& ctx);
// Asks for the app's name, then creates or links it; the id, empty when none.
std::string createAppInteractive(const base::Context& ctx, const api::AppsService& apps,
                                 const std::string& default_name, const std::string& platform);
// Checks the dev-client URL scheme of an Expo draft against the app's own
// configuration, filling the draft's Expo scheme where it has none.
base::Status ensureInitExpoDevClientScheme(const std::string& work_dir,
                                           projectinit::initConfigDraft& draft);
// The section; an interrupt (Ctrl-C) during a build ends it with the error
// that exits 130, after the build's process group was killed.
base::Status wizardFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                              projectinit::initConfigDraft& draft, const initRun& run,
                              firstbuild::firstBuildOutcome& outcome);
// The three flows as the real init runs them.
base::Status initExpoFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                                projectinit::initConfigDraft& draft, const initRun& run,
                                const std::vector<std::string>& keys, const std::string& cwd,
                                firstbuild::firstBuildOutcome& outcome);
base::Status initReactNativeFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                                       projectinit::initConfigDraft& draft, const initRun& run,
                                       const std::vector<std::string>& keys, const std::string& cwd,
                                       firstbuild::firstBuildOutcome& outcome);
base::Status initSequentialFirstBuild(const base::Context& ctx, const api::AppsService& apps,
                                      projectinit::initConfigDraft& draft, const initRun& run,
                                      const std::vector<std::string>& keys, const std::string& cwd,
                                      firstbuild::firstBuildOutcome& outcome);

// --- First test and live session ---

struct initCreatedTest {
  std::string id;
  std::string name;
};
initCreatedTest wizardCreateTest(const base::Context& ctx, const api::Families& families,
                                 projectinit::initConfigDraft& draft, const initRun& run,
                                 const api::ValidateAPIKeyResponse* identity);
void syncInitTestYAML(const base::Context& ctx, const api::Families& families,
                      projectinit::initConfigDraft& draft, const initRun& run,
                      const std::string& name);
void wizardLaunchDevice(projectinit::initConfigDraft& draft, const initRun& run);

}  // namespace tamso::cmd
