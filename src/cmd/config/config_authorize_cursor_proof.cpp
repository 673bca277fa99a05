// `config authorize-cursor-proof`: records on the service that unattended
// Cursor proof runs are authorised for the current project.
#include <fmt/format.h>

#include "api/errors.h"
#include "api/families.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "cli/command.h"
#include "cmd/config/config_pull.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "config/project_context.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"

namespace tamso::cmd {

// Asks the service to authorize Cursor proof runs for the local project and reports the repository
// it recorded. The handler resolves the local configuration, then the credential, then calls the
// service with the project ID from that configuration. A failed call goes through the error
// mapper, which picks advice by the service's error code first and by HTTP status after that.
// Suggested commands are rebuilt from the root flags of the current run, and an answer counts as
// success only when it is complete.
base::Error actionableCursorProofAuthorizationError(const RootFlags& root, const base::Error& err,
                                                    const config::ProjectContext& local) {
  const auto* api_err = base::As<api::APIError>(err);
  // Errors that did not come from the API carry no code to choose advice by and pass through
  // unchanged.
  if (api_err == nullptr) return err;
  auto R = [&root](std::vector<std::string> args) {
    return base::ShellCommandInText(cliRecoveryCommand(root, args), '"');
  };
  // The command to retry, which nearly every message below ends up naming.
  const std::string A = R({"config", "authorize-cursor-proof"});
  const std::string& code = api_err->Code;
  // The code tests come before the status tests because they say more. A 403 with
  // cursor_repository_not_accessible gets the advice on repository access, not the general one
  // about organization membership.
  if (code == "project_removed") return removedProjectConfigurationError(&local);
  if (code == "project_not_found") {
    return base::Error(fmt::format(
        "Tamso cannot find the configured project; run {}, then run {} to restore its project "
        "identity before retrying {}",
        R({"github", "status"}), R({"config", "pull"}), A));
  }
  if (code == "cursor_proof_not_configured" || code == "cursor_proof_policy_changed") {
    return base::Error(fmt::format(
        "project does not currently select enabled Cursor proof; update .tamso/config.yaml, run "
        "{}, then run {} or commit the Git-managed file before retrying {}",
        R({"config", "validate"}), R({"config", "push"}), A));
  }
  if (code == "cursor_connection_unavailable")
    return base::Error(fmt::format("connect a usable Cursor API key, then retry {}", A));
  if (code == "cursor_repository_not_accessible") {
    return base::Error(
        fmt::format("the active Cursor connection cannot access this repository; update Cursor "
                    "repository access, then retry {}",
                    A));
  }
  if (code == "cursor_repository_catalog_unavailable")
    return base::Error(fmt::format("Cursor repository access could not be verified; retry {}", A));
  // Tested ahead of the 401 branch, so an error that matches both gets the wording for a rejected
  // key and not the advice to log in.
  if (api::IsVariableKeyRejected(err)) return base::Error(api::RejectedVariableKeyRetry(A));
  if (api_err->StatusCode == 401) {
    return base::Error(fmt::format("Tamso authentication is no longer valid; run {}, then retry {}",
                                   R({"auth", "login"}), A));
  }
  if (api_err->StatusCode == 403) {
    return base::Error(fmt::format(
        "the active Tamso account cannot authorize this project; run {}, ask an organization "
        "admin for member access if needed, then retry {}",
        R({"auth", "status"}), A));
  }
  // Reached by what is left, for instance a 500 with a code not listed above.
  return base::Error(
      fmt::format("Tamso could not authorize Cursor proof; retry {}, then run {} if it still fails",
                  A, R({"doctor"})));
}

base::Status runConfigAuthorizeCursorProof(cli::Command& cmd, const std::vector<std::string>&) {
  const RootFlags root = rootFlags(cmd);
  // Resolved before the credential is requested, so a broken local configuration is reported even
  // when no credential is available.
  auto local = resolveLocalProjectConfiguration(services(cmd).configSteps);
  if (!local.ok()) return actionableLocalConfigError(cmd, local.error());
  api::Credential token = TAMSO_TRY(requireProjectConfigurationToken(cmd));
  auto families = projectConfigurationFamiliesForCommand(cmd, token);
  auto answer =
      families->projects.AuthorizeProjectCursorProof(cmd.Context(), local->Authored.Project.ID);
  if (!answer.ok()) return actionableCursorProofAuthorizationError(root, answer.error(), *local);
  // A successful response is not enough: it must say required and authorized and carry a time. If
  // one of the three is missing the command fails before printing anything, in JSON mode too.
  if (!answer->required || !answer->authorized || !answer->authorized_at) {
    return base::Error(fmt::format(
        "Tamso returned an invalid Cursor proof authorization state; retry {}, then run {} if it "
        "still fails",
        base::ShellCommandInText(cliRecoveryCommand(root, {"config", "authorize-cursor-proof"}),
                                 '"'),
        base::ShellCommandInText(cliRecoveryCommand(root, {"doctor"}), '"')));
  }
  // JSON mode returns here, which keeps the readable lines below out of the document.
  if (projectConfigurationJSON(cmd)) return printProjectConfigurationJSON(cmd, *answer);
  ui::PrintSuccess("Authorized Cursor proof runs for this project");
  ui::PrintKeyValue("Repository:",
                    answer->repository.namespace_ + "/" + answer->repository.repository_name);
  ui::PrintKeyValue("Project root:", answer->repository.repository_relative_project_root);
  return base::Ok();
}

}  // namespace tamso::cmd
