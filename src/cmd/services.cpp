// The program's own services: the default of every step, each family setting its own.
#include "cmd/kit/services.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "api/families.h"
#include "base/context.h"
#include "cli/command.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/family_services.h"
#include "cmd/run_start/run_options.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/service_families.h"
#include "execution/execution.h"
#include "execution/run_result.h"
#include "tui/tui.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The variables family of the command's services.
base::Result<std::shared_ptr<const api::VariablesService>> commandVariables(
    const cli::Command& cmd) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  return familyOf(families, families->variables);
}

}  // namespace

Services defaultServices() {
  // Once per services value: the analytics wrapper, on the first tree it
  // executes.
  auto analytics_installed = std::make_shared<std::once_flag>();
  Services s{
      .hooks =
          {
              .installAnalytics =
                  [analytics_installed](cli::Command& root) {
                    std::call_once(*analytics_installed, [&root] { installAnalytics(root); });
                  },
              .runHub = tui::RunHub,
              .exitProcess =
                  [](int status) {
                    ui::SayHeldHints();
                    std::exit(status);
                  },
          },
      .runTestExecution =
          [](const base::Context& ctx, const api::Families& families,
             const execution::RunTestParams& params) {
            return execution::RunTest(ctx, execution::runServicesOf(families), params);
          },
      .runWorkflowExecution =
          [](const base::Context& ctx, const api::Families& families,
             const execution::RunWorkflowParams& params) {
            return execution::RunWorkflow(ctx, execution::runServicesOf(families), params);
          },
      .serviceFamiliesFor = newClientFamilies,
      .queueWorkflowExecution =
          [](const base::Context& ctx, const api::Families& families,
             const execution::RunWorkflowParams& params, const std::string& display_name) {
            return execution::queueWorkflowStart(ctx, execution::runServicesOf(families), params,
                                                 display_name);
          },
      .runInterruptExit =
          [](int status) {
            ui::SayHeldHints();
            std::_Exit(status);
          },
      .runReportBrowserSupported = runReportBrowserSupported,
      .openBrowser = ui::OpenBrowser,
      .buildSecretSetupClient = commandVariables,
      .configSteps = defaultConfigSteps(),
      .feedbackSetupClient =
          [](const cli::Command& cmd) -> base::Result<std::shared_ptr<const api::AccountService>> {
        std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
        return familyOf(families, families->account);
      },
      .globalVarSetupClient = commandVariables,
      .launchVarSetupClient = commandVariables,
      .exploreSignals = subscribeExploreSignals,
      .skillInputIsTTY = ui::CanAsk,
      .selectAgentSkills =
          [](std::string_view message, const std::vector<ui::SelectOption>& options,
             const std::vector<std::string>& initial) {
            return ui::MultiSelect(message, options, initial,
                                   "name the skills with --agent, and --yes to install them "
                                   "without asking");
          },
      .confirmSkillPlan =
          [](std::string_view message, bool default_yes) {
            return ui::PromptConfirm(message, default_yes, "use --yes to install without asking");
          },
  };
  setBuildServices(s);
  setDeviceServices(s);
  setTestServices(s);
  setUpgradeServices(s);
  setWorkflowServices(s);
  return s;
}

}  // namespace tamso::cmd
