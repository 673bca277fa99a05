// The health commands doctor and ping: the diagnostic checks, their counting
// rules and rendering, and the timed health-check request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "base/shown_command.h"
#include "ui/output.h"

namespace tamso::api {
struct Families;
class TestsService;
}  // namespace tamso::api
namespace tamso::auth {
struct ActiveKey;
}
namespace tamso::config {
struct ProjectContext;
}

namespace tamso::cmd {

struct ConfigSteps;

// One check's outcome.
struct DoctorCheck {
  std::string Name;
  std::string Status;  // "ok", "warning" or "error"
  std::string Message;
  std::string Details;  // may hold line feeds
  // Suggested follow-ups; nextSteps, when not empty, win over the single one.
  std::string nextStepLabel;
  base::ShownCommand nextStepCommand;
  std::vector<ui::NextStep> nextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DoctorCheck);

struct DoctorResult {
  std::vector<DoctorCheck> Checks;
  int Issues = 0;
  bool Healthy = true;
};
TAMSO_JSON_RECORD_DECLARE(DoctorResult);

// The configured project of the working directory, resolved and compiled by
// config::ResolveProjectContext (its failures are ConfigErrors).
using localProject = config::ProjectContext;
base::Result<localProject> resolveLocalProject(const std::string& working_directory);

DoctorCheck checkVersion();
// The active key is checked with the service through its families (null
// when there is none): its standing after the answer decides the check,
// which names where the key came from.
DoctorCheck checkAuthentication(const base::Context& ctx, const auth::ActiveKey& active,
                                const api::Families* families);
DoctorCheck checkAPIConnectivity(const base::Context& ctx, bool dev_mode);
DoctorCheck checkBuildSystem();
// Its recovery lines run in change_directory (the root's --chdir); steps look
// for nested projects in the sentence of an unusable configuration.
std::pair<DoctorCheck, std::optional<localProject>> inspectProjectConfig(
    std::string_view change_directory, const ConfigSteps& steps);
// tests is null without credentials: the remote check is skipped.
DoctorCheck checkSyncStatus(const base::Context& ctx, const localProject* project,
                            const api::TestsService* tests);

// How many checks have the status.
int countDoctorChecks(const std::vector<DoctorCheck>& checks, std::string_view status);
// The check lines (on standard output), the verdict and the next steps.
void printDoctorResults(const std::vector<DoctorCheck>& checks, int issues, bool healthy);

// The outcome of one GET of the service's health-check address.
struct healthProbe {
  // Set when the request could not be built or sent; then built_ok tells which.
  std::optional<base::Error> error;
  bool built_ok = true;
  int status = 0;
  int64_t latency_ms = 0;  // until the answer's head arrived
};
healthProbe probeHealth(const base::Context& ctx, const std::string& base_url);

}  // namespace tamso::cmd
