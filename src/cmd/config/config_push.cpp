// `config push`: publish the complete local configuration as the service's
// copy for the project's repository locator.
#include <fmt/format.h>

#include "api/families.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "base/gotext.h"
#include "base/shell_quote.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/config/config_remote.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "projectpublication/candidate.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"

namespace tamso::cmd {

// Local resolution comes first and the token second, so a broken local configuration is reported
// even when nobody is signed in. A failure at either step returns before the client families are
// built, and nothing has been handed to the publishing step by then.
base::Status runConfigPush(cli::Command& cmd, const std::vector<std::string>&) {
  const ConfigSteps& steps = services(cmd).configSteps;
  auto resolved = resolveProjectConfiguration(steps);
  if (!resolved.ok()) return actionableLocalConfigError(cmd, resolved.error());
  api::Credential token = TAMSO_TRY(requireProjectConfigurationToken(cmd));
  // Held in a local because publishing takes the dereferenced object and needs it alive until the
  // call returns.
  auto families = projectConfigurationFamiliesForCommand(cmd, token);
  return publishResolvedProjectConfiguration(cmd, *families, *resolved, boolFlag(cmd, "force"));
}

}  // namespace tamso::cmd
