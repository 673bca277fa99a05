// The run commands' free-text flags turned into checked values: runtime
// variables (--var), inline launch environment values (--launch-env) and an
// initial location (--location). Each parser returns the first problem.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "execution/variable_names.h"

namespace tamso::cmd {

using StringMap = std::map<std::string, std::string>;

// The test-variable name rule.
using execution::isValidVariableName;

// KEY=VALUE pairs; no values give no map at all. Keys are trimmed, values
// kept exactly; a repeated key keeps its last value.
base::Result<std::optional<StringMap>> parseRuntimeVars(const std::vector<std::string>& values);
base::Result<std::optional<StringMap>> parseLaunchEnvVars(const std::vector<std::string>& values);

// [A-Za-z_][A-Za-z0-9_.-]*
bool isValidLaunchEnvKey(std::string_view key);
// DYLD_, SIMCTL_CHILD_ or DRAVIMEL_ in any letter case.
bool isReservedLaunchEnvKey(std::string_view key);

struct Location {
  double latitude = 0;
  double longitude = 0;
};
// "lat,lng" in decimal or exponent notation, within the globe's bounds.
base::Result<Location> parseLocation(std::string_view value);

}  // namespace tamso::cmd

// --- Device choice and report opening ---

namespace tamso::api {
class DevicesService;
class TestsService;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct Services;
struct runFlags;

struct DeviceSelection {
  std::string Model;
  std::string OsVersion;  // both empty: the platform's default
};

// Checks --device-model/--os-version against the test's platform and the
// service's device targets, or asks for a device (--device) with the
// platform's default first.
base::Result<DeviceSelection> resolveDeviceSelection(const cli::Command& cmd,
                                                     const std::string& test_id,
                                                     const api::TestsService& tests,
                                                     const api::DevicesService& devices,
                                                     bool interactive, const std::string& model,
                                                     const std::string& os_version);

// Whether a finished run's report opens: never with --no-wait, JSON output,
// --github-actions, --no-open or without browser support; else the --open
// value when given, else yes.
bool resolveRunOpen(const cli::Command& cmd, const runFlags& flags);
// No without a terminal on standard input, with TAMSO_HEADLESS_CLOUD=1, CI or
// SSH_CONNECTION set.
bool runReportBrowserSupported();
// Prints "Opening report in browser..." and opens it with the services'
// opener; a failure is a warning.
void openCompletedRunReport(const Services& services, std::string_view report_url);

}  // namespace tamso::cmd
