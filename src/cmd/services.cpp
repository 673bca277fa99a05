#include "cmd/services.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/context.h"
#include "cli/command.h"
#include "cmd/api_key.h"
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/device/before_session.h"
#include "cmd/run/run_cmd.h"
#include "cmd/run/run_options.h"
#include "cmd/service_client.h"
#include "cmd/test/test_settings.h"
#include "cmd/upgrade/upgrade.h"
#include "cmd/workflow/workflow_cmd.h"
#include "execution/execution.h"
#include "execution/run_result.h"
#include "tui/tui.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

const char servicesContextKey = 0;

base::Result<api::Client> buildSecretSetupClientDefault(const cli::Command& cmd) {
  std::string key = TAMSO_TRY(getAPIKey());
  return api::NewClientWithDevMode(key, boolFlag(cmd, "dev"));
}

// A runtime slot of its own for each services value (its copies share it).
template <class Runtime>
std::function<std::unique_ptr<Runtime>&()> newRuntimeSlot() {
  auto slot = std::make_shared<std::unique_ptr<Runtime>>();
  return [slot]() -> std::unique_ptr<Runtime>& { return *slot; };
}

}  // namespace

Services defaultServices() {
  // Once per services value: the analytics wrapper (on the first tree it
  // executes) and the version check, started before the command and read
  // after it.
  std::shared_ptr<VersionCheckState> version_check = newVersionCheckState();
  auto analytics_installed = std::make_shared<std::once_flag>();
  return Services{
      .hooks = {
          .installAnalytics =
              [analytics_installed](cli::Command& root) {
                std::call_once(*analytics_installed, [&root] { installAnalytics(root); });
              },
          .shouldSkipVersionCheck =
              [](const cli::Command& cmd) { return shouldSkipVersionCheck(&cmd); },
          .startVersionCheck =
              [version_check](const std::string& version) {
                startVersionCheck(version_check, version);
              },
          .printVersionWarning =
              [version_check](cli::Command* reached) {
                printVersionWarning(*version_check, reached);
              },
          .runHub = tui::RunHub,
          .exitProcess = [](int status) { std::exit(status); },
      },
      .loadConfigAndClient = loadActiveConfigAndClient,
      .runTestExecution = execution::RunTest,
      .runWorkflowExecution = execution::RunWorkflow,
      .queueWorkflowExecution = execution::queueWorkflowStart,
      .runInterruptExit = [](int status) { std::_Exit(status); },
      .runReportBrowserSupported = runReportBrowserSupported,
      .openBrowser = ui::OpenBrowser,
      .buildSecretSetupClient = buildSecretSetupClientDefault,
      .selectOrCreateBuildAppForInvocation = selectOrCreateBuildApp,
      .wfSettingsSetupClient = wfSettingsSetupClientDefault,
      .resolveTestClient = resolveTestClientDefault,
      .upgrade = defaultUpgradeSteps(),
      .configSteps = defaultConfigSteps(),
      .feedbackSetupClient = newCommandClient,
      .globalVarSetupClient = newCommandClient,
      .launchVarSetupClient = newCommandClient,
      .exploreNewClient = newExploreClient,
      .exploreSignals = subscribeExploreSignals,
      .devBeforeSession = newRuntimeSlot<beforeSessionRuntime>(),
      .devAuthBypass = newRuntimeSlot<authBypassRuntime>(),
      .skillInputIsTTY = ui::IsInteractive,
      .selectAgentSkills = ui::MultiSelect,
      .confirmSkillPlan = ui::PromptConfirm,
  };
}

const Services& services(const base::Context& ctx) {
  using Ptr = std::shared_ptr<const Services>;
  if (const Ptr* carried = ctx.ValueAs<Ptr>(&servicesContextKey); carried && *carried) {
    return **carried;
  }
  static const Services program = defaultServices();
  return program;
}

const Services& services(const cli::Command& cmd) {
  return services(cmd.Context());
}

base::Context withServices(const base::Context& ctx, std::shared_ptr<const Services> s) {
  return base::WithValue(ctx, &servicesContextKey, std::move(s));
}

}  // namespace tamso::cmd
