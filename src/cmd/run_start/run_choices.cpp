// The run commands' device choice and the opening of a finished run's report.
#include <fmt/format.h>

#include <cstdlib>

#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/run_start/run_options.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/session/device_target_catalog.h"
#include "ui/ui.h"

namespace tamso::cmd {

base::Result<DeviceSelection> resolveDeviceSelection(const cli::Command& cmd,
                                                     const std::string& test_id,
                                                     const api::TestsService& tests,
                                                     const api::DevicesService& devices,
                                                     bool interactive, const std::string& model,
                                                     const std::string& os_version) {
  if (!interactive) {
    if (model.empty() && os_version.empty()) return DeviceSelection{};
    if (model.empty() || os_version.empty()) {
      return base::Error("--device-model and --os-version must both be provided");
    }
  }
  const base::Context& ctx = cmd.Context();
  auto test = tests.GetTest(ctx, test_id);
  if (!test.ok()) {
    return base::Error::Wrap(interactive ? "failed to fetch test for device selection"
                                         : "failed to fetch test for device validation",
                             test.error());
  }
  const std::string& platform = test->platform;
  devicetargets::Catalog catalog = loadRuntimeDeviceTargetCatalog(ctx, devices);
  if (!interactive) {
    TAMSO_TRY(catalog.ValidateDevicePair(platform, model, os_version));
    return DeviceSelection{model, os_version};
  }

  std::vector<devicetargets::DevicePair> pairs =
      TAMSO_TRY(catalog.GetAvailableTargetPairs(platform));
  devicetargets::DevicePair default_pair;
  if (auto targets = catalog.GetPlatformTargets(platform); targets.ok() && targets->has_value()) {
    default_pair = (*targets)->DefaultPair;
  }
  std::vector<ui::SelectOption> options;
  options.push_back({fmt::format("Auto ({} · {})", default_pair.Model, default_pair.Runtime),
                     "auto", "Use platform default"});
  for (const auto& pair : pairs) {
    options.push_back({fmt::format("{} · {}", pair.Model, pair.Runtime),
                       fmt::format("{}|{}", pair.Model, pair.Runtime), ""});
  }
  auto chosen =
      ui::Select("Select device:", options, 0,
                 "name the device with --device-model and --os-version instead of --device");
  if (!chosen.ok()) return base::Error::Wrap("device selection failed", chosen.error());
  if (chosen->Value == "auto") return DeviceSelection{};
  size_t bar = chosen->Value.find('|');
  if (bar == std::string::npos) {
    return base::Error(
        fmt::format("unexpected device selection value: {}", base::Quote(chosen->Value)));
  }
  return DeviceSelection{chosen->Value.substr(0, bar), chosen->Value.substr(bar + 1)};
}

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool runReportBrowserSupported() {
  if (!ui::IsInputTTY()) return false;
  if (env("TAMSO_HEADLESS_CLOUD") == "1") return false;
  if (!env("CI").empty() || !env("SSH_CONNECTION").empty()) return false;
  return true;
}

bool resolveRunOpen(const cli::Command& cmd, const runFlags& flags) {
  if (flags.no_wait || runMachineOutput(cmd, flags)) return false;
  if (!services(cmd).runReportBrowserSupported() || flags.no_open) return false;
  if (cmd.Changed("open")) return flags.open;
  return true;
}

void openCompletedRunReport(const Services& services, std::string_view report_url) {
  std::string_view url = base::text::TrimSpace(report_url);
  if (url.empty()) return;
  ui::PrintInfo("Opening report in browser...");
  if (base::Status st = services.openBrowser(url); !st.ok()) {
    ui::PrintWarning("Could not open browser: {}", st.error().text());
  }
}

}  // namespace tamso::cmd
