// `config validate`: local normalisation, then the connected check against
// the repository the project is bound to.
#include <optional>

#include "analytics/errors.h"
#include "api/errors.h"
#include "api/families.h"
#include "api/projects_service.h"
#include "auth/active_key.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/config/config_remote.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"

namespace tamso::cmd {

// What the connected check found. status is "succeeded", "skipped" or "failed", and next_action is
// the literal "none" on success, which the text output tests for.
struct connectedConfigurationValidationOutput {
  std::string status;
  std::optional<std::string> current_state;
  std::optional<std::string> authority;
  std::string next_action;
  std::string explanation;
};
TAMSO_JSON_RECORD(connectedConfigurationValidationOutput) {
  field("status", &Self::status);
  field("current_state", &Self::current_state, kOptional);
  field("authority", &Self::authority, kOptional);
  field("next_action", &Self::next_action);
  field("explanation", &Self::explanation);
}

// The JSON document of the command. status and scope keep their defaults because the document is
// built after local normalisation has passed; a failed connected check shows up in
// connected.status and in the returned error, while the outer status still reads "valid".
struct projectConfigurationValidationOutput {
  std::string status = "valid";
  std::string scope = "local";
  std::string project_id;
  std::string candidate_project_configuration_hash;
  std::optional<std::string> current_state;
  std::optional<std::string> authority;
  connectedConfigurationValidationOutput connected;
};
TAMSO_JSON_RECORD(projectConfigurationValidationOutput) {
  field("status", &Self::status);
  field("scope", &Self::scope);
  field("project_id", &Self::project_id);
  field("candidate_project_configuration_hash", &Self::candidate_project_configuration_hash);
  field("current_state", &Self::current_state, kNullable);
  field("authority", &Self::authority, kNullable);
  field("connected", &Self::connected);
}

namespace {

// Keeps the reportable result apart from the error that decides how the command ends. A skipped
// check has a result and no error, so the command still succeeds; a failed one has both.
struct connectedStage {
  connectedConfigurationValidationOutput result;
  std::optional<base::Error> error;
};

// Leaves current_state and authority unset. The success path of connectedValidation fills them in
// afterwards, so a skipped or failed stage reports neither.
connectedStage stage(std::string status, std::string next_action, std::string explanation,
                     std::optional<base::Error> error = std::nullopt) {
  connectedStage s;
  s.result.status = std::move(status);
  s.result.next_action = std::move(next_action);
  s.result.explanation = std::move(explanation);
  s.error = std::move(error);
  return s;
}

// Runs a chain of gates and returns at the first that does not pass: credentials, repository
// remote, locator, service answer, hash, state. Missing credentials or a missing remote mean
// "skipped"; the other exits before the end mean "failed" and carry an error. local_hash is the
// hash from local normalisation that the service has to reproduce.
connectedStage connectedValidation(cli::Command& cmd, const config::ProjectContext& local,
                                   const std::string& local_hash) {
  const ConfigSteps& steps = services(cmd).configSteps;
  const RootFlags root = rootFlags(cmd);
  auto R = [&](std::vector<std::string> args) { return cliRecoveryCommand(root, args); };
  const base::ShownCommand V = R({"config", "validate"});

  auto token = steps.readActiveConfigToken();
  // Being unable to read the credentials is a failure, unlike having none, which is handled below
  // as a skip.
  if (!token.ok()) {
    return stage(
        "failed",
        fmt::format("run {}, then {} and retry",
                    base::ShellCommandInText(R({"auth", "status"}), '"'),
                    base::ShellCommandInText(R({"auth", "login"}), '"')),
        "authentication could not be read",
        base::Error::WithCause(
            fmt::format("Tamso authentication could not be read; run {}, then {} and retry {}: {}",
                        base::ShellCommandInText(R({"auth", "status"}), '"'),
                        base::ShellCommandInText(R({"auth", "login"}), '"'),
                        base::ShellCommandInText(V, '"'), token.error().text()),
            token.error()));
  }
  // A key of blanks counts as no key: "  " trims to "" and the check is skipped without an error,
  // so local validation stays usable when signed out.
  if (base::text::TrimSpace(token->Key).empty()) {
    return stage("skipped",
                 fmt::format("run {} to enable connected validation",
                             base::ShellCommandInText(R({"auth", "login"}), '"')),
                 "Tamso is not authenticated");
  }
  // Whatever made the lookup fail, the result is a skip that offers both ways to set origin, since
  // the configuration itself has already passed locally.
  auto slug = steps.resolveProjectRepoSlug(local.WorktreeRoot, "");
  if (!slug.ok()) {
    const std::string U = githubRemotePlaceholderURL();
    return stage(
        "skipped",
        fmt::format(
            "run {} if origin is missing or {} to update the existing origin, then retry",
            base::ShellCommandInText(
                gitRecoveryCommand(local.WorktreeRoot, {"remote", "add", "origin"}).Placeholder(U),
                '"'),
            base::ShellCommandInText(
                gitRecoveryCommand(local.WorktreeRoot, {"remote", "set-url", "origin"})
                    .Placeholder(U),
                '"')),
        "the worktree has no supported GitHub repository remote");
  }
  auto resolved = connectProjectConfiguration(local, slug->Owner, slug->Repo);
  if (!resolved.ok()) {
    return stage("failed", "review the local configuration and retry",
                 "the local configuration could not be prepared for connected validation",
                 resolved.error());
  }

  auto families = projectConfigurationFamiliesForCommand(cmd, token->credential());
  const std::string& project_id = local.Authored.Project.ID;
  auto answer = families->projects.ValidateProjectConfiguration(
      cmd.Context(), project_id,
      api::ProjectConfigurationValidateRequest{resolved->authored, resolved->locator});
  // The full actionable text becomes next_action and the error, while explanation stays short: a
  // general sentence, replaced by the service's own detail when the error is an APIError and that
  // detail yields text.
  if (!answer.ok()) {
    base::Error actionable = actionableProjectConfigurationAPIError(
        cmd.Context(), root, *families, resolved->locator, project_id, answer.error(), V, {local});
    std::string explanation = "Tamso could not validate the repository-bound configuration";
    if (const api::APIError* e = api::AsAPIError(answer.error())) {
      std::string detail = projectConfigurationValidationDetail(e->Detail);
      if (!detail.empty()) explanation = detail;
    }
    return stage("failed", actionable.text(), explanation, actionable);
  }
  // Both sides hash the candidate configuration. A different hash means the answer does not
  // describe what was normalised here, so its verdict is not used even though the request
  // succeeded.
  if (answer->candidate_project_configuration_hash != local_hash) {
    return stage("failed", "retry connected validation",
                 "Tamso returned an inconsistent candidate hash",
                 base::Error("server returned an invalid project configuration validation result"));
  }
  const api::ProjectConfigurationReadResponse& current = answer->current;
  // State and resource have to agree: "present" with a resource or "absent" without one. "present"
  // without a resource, "absent" with one, or another state word makes both flags false and fails
  // the check.
  bool present = current.state == "present" && current.resource.has_value();
  bool absent = current.state == "absent" && !current.resource.has_value();
  if (!present && !absent) {
    return stage("failed", "retry connected validation",
                 "Tamso returned an invalid project configuration state",
                 base::Error("server returned an invalid project configuration state"));
  }
  connectedStage ok = stage("succeeded", "none",
                            "Tamso validated repository identity, authority, and referenced "
                            "resources");
  ok.result.current_state = current.state.value;
  // A project the service does not hold yet also succeeds, with current_state "absent" and no
  // authority.
  if (current.resource) ok.result.authority = current.resource->authority.value;
  return ok;
}

}  // namespace

// Local problems end the command before the service is contacted. After that the connected check
// runs to its end before anything is printed, so both output forms describe one finished result.
base::Status runConfigValidate(cli::Command& cmd, const std::vector<std::string>&) {
  const ConfigSteps& steps = services(cmd).configSteps;
  auto local = resolveLocalProjectConfiguration(steps);
  if (!local.ok()) return actionableLocalConfigError(cmd, local.error());
  const std::string& root = local->RepositoryRelativeProjectRoot;
  auto aggregate = config::NormalizeAuthoredConfig(local->Authored, {root, root});
  if (!aggregate.ok()) return actionableLocalConfigError(cmd, aggregate.error());

  projectConfigurationValidationOutput out;
  out.project_id = local->Authored.Project.ID;
  out.candidate_project_configuration_hash = aggregate->ProjectConfigurationHash;
  connectedStage connected = connectedValidation(cmd, *local, aggregate->ProjectConfigurationHash);
  out.connected = connected.result;
  // Repeated at the top level of the document; the same values are also inside connected.
  out.current_state = connected.result.current_state;
  out.authority = connected.result.authority;

  if (projectConfigurationJSON(cmd)) {
    // The document is written before the connected error is returned, so a script can read the
    // details of a failed check as well. If both the check and the write fail, the check's error
    // is the one returned.
    base::Status written = printProjectConfigurationJSON(cmd, out);
    if (connected.error) return *connected.error;
    return written;
  }
  ui::PrintSuccess("Configuration is valid locally");
  const auto& c = connected.result;
  if (c.status == "skipped") {
    ui::PrintDim("Connected validation skipped: {}", c.explanation);
  } else if (c.status == "succeeded") {
    ui::PrintSuccess("Connected validation succeeded");
  } else {
    ui::PrintWarning("Connected validation failed: {}", c.explanation);
  }
  if (c.authority) ui::PrintKeyValue("Authority:", *c.authority);
  // In effect this line appears for skipped checks: success sets "none", and each failed stage
  // carries an error, which is returned just below.
  if (c.next_action != "none" && !connected.error) ui::PrintDim("Next: {}", c.next_action);
  if (connected.error) return *connected.error;
  return base::Ok();
}

}  // namespace tamso::cmd
