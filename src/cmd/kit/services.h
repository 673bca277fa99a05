// The replaceable steps that commands call, gathered in one value. The root
// builds it once per process and hands it down through the context of the
// command being executed; a test or a server that runs many commands in one
// process builds its own.
//
//   const Services& s = services(cmd);
//   auto families = s.serviceFamiliesFor(credential, dev_mode);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cmd/kit/config_steps.h"
#include "cmd/kit/explore_steps.h"
#include "cmd/kit/upgrade_steps.h"
#include "ui/prompt.h"

namespace tamso::base {
class Context;
}
namespace tamso::api {
class AccountService;
class AppsService;
struct Credential;
struct Families;
class VariablesService;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}
namespace tamso::execution {
struct RunTestParams;
struct RunTestResult;
struct RunWorkflowParams;
struct RunWorkflowResult;
}  // namespace tamso::execution

namespace tamso::cmd {

class authBypassRuntime;
class beforeSessionRuntime;
struct projectBuildInvocation;
struct workflowTarget;
struct testClient;
enum class testAccess;

// Steps that other parts of the program provide. Each defaults to that
// part's behaviour, or to that of a program without it (no hub) while the
// part is still to come.
struct Hooks {
  // Wraps every handler of the tree; the program's own does it once per
  // services value (the first tree it executes).
  std::function<void(cli::Command& root)> installAnalytics;
  // Whether the command skips the background version check.
  std::function<bool(const cli::Command& cmd)> shouldSkipVersionCheck;
  std::function<void(const std::string& version)> startVersionCheck;
  // After dispatch, with the command reached.
  std::function<void(cli::Command* reached)> printVersionWarning;
  // The terminal hub; unset while the program has none.
  std::function<base::Status(const std::string& version, bool dev)> runHub;
  // Ends the process (the --chdir failure, a failed hub).
  std::function<void(int status)> exitProcess;
};

struct Services {
  Hooks hooks;
  // Starting and following an execution over the command's families, which
  // also cancel it.
  std::function<base::Result<execution::RunTestResult>(const base::Context& ctx,
                                                       const api::Families& families,
                                                       const execution::RunTestParams& params)>
      runTestExecution;
  std::function<base::Result<execution::RunWorkflowResult>(
      const base::Context& ctx, const api::Families& families,
      const execution::RunWorkflowParams& params)>
      runWorkflowExecution;
  // The service's families for a credential (the key and where it came
  // from) and the dev-mode flag.
  std::function<std::shared_ptr<const api::Families>(const api::Credential& credential,
                                                     bool dev_mode)>
      serviceFamiliesFor;
  // The start half of a workflow run, for --no-wait.
  std::function<base::Result<execution::RunWorkflowResult>(
      const base::Context& ctx, const api::Families& families,
      const execution::RunWorkflowParams& params, const std::string& display_name)>
      queueWorkflowExecution;
  // Ends the process at once after an interrupt (default: std::_Exit).
  std::function<void(int status)> runInterruptExit;
  // Whether a run may open its report in a browser, and the opener.
  std::function<bool()> runReportBrowserSupported;
  std::function<base::Status(std::string_view url)> openBrowser;
  // The variables family of the build secret commands.
  std::function<base::Result<std::shared_ptr<const api::VariablesService>>(const cli::Command& cmd)>
      buildSecretSetupClient;
  // The build commands.
  // The app of a local build whose recipe names none.
  std::function<base::Result<std::string>(cli::Command& cmd, const api::AppsService& apps,
                                          const projectBuildInvocation& inv)>
      selectOrCreateBuildAppForInvocation;
  // Workflow: the id and client of the workflow settings commands.
  std::function<base::Result<workflowTarget>(cli::Command& cmd, std::string_view ref)>
      wfSettingsSetupClient;
  // Test: the test and client of the per-test settings commands.
  std::function<base::Result<testClient>(const cli::Command& cmd, const std::string& reference,
                                         testAccess access)>
      resolveTestClient;
  // upgrade, report, device, library, account, config and the root-level commands
  UpgradeSteps upgrade;
  ConfigSteps configSteps;
  // The account family of `feedback`, and the variables families of
  // `global var` and `global launch-var`.
  std::function<base::Result<std::shared_ptr<const api::AccountService>>(const cli::Command& cmd)>
      feedbackSetupClient;
  std::function<base::Result<std::shared_ptr<const api::VariablesService>>(const cli::Command& cmd)>
      globalVarSetupClient;
  std::function<base::Result<std::shared_ptr<const api::VariablesService>>(const cli::Command& cmd)>
      launchVarSetupClient;
  // explore: the ends of the front end while an exploration is followed.
  std::function<exploreSignalQueue()> exploreSignals;
  // dev
  std::function<std::unique_ptr<beforeSessionRuntime>&()> devBeforeSession;
  std::function<std::unique_ptr<authBypassRuntime>&()> devAuthBypass;
  // skill install: whether pickers and the plan's question may be shown, the
  // multi-select of skills and agents, and the plan's yes/no question.
  std::function<bool()> skillInputIsTTY;
  std::function<base::Result<std::vector<std::string>>(std::string_view message,
                                                       const std::vector<ui::SelectOption>& options,
                                                       const std::vector<std::string>& initial)>
      selectAgentSkills;
  std::function<base::Result<bool>(std::string_view message, bool default_yes)> confirmSkillPlan;
};

// The program's own steps.
Services defaultServices();

// The services of the command being executed: those its context carries
// (withServices), else the program's own.
const Services& services(const cli::Command& cmd);
const Services& services(const base::Context& ctx);
// ctx carrying services for the commands executed under it.
base::Context withServices(const base::Context& ctx, std::shared_ptr<const Services> services);

}  // namespace tamso::cmd
