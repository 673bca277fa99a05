// The preparation shared by the repository-bound `config` subcommands.
#include "cmd/config/config_remote.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/shell_quote.h"
#include "cli/command.h"
#include "cmd/cmd.h"
#include "cmd/config_steps.h"
#include "cmd/recovery.h"
#include "cmd/services.h"
#include "config/authored_config.h"
#include "config/contracts.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"

namespace tamso::cmd {

// The resolver's own error goes back unwrapped, so a caller can hand it to
// actionableLocalConfigError, which looks for a ConfigError in it. Just the working-directory
// failure gets a prefix here.
base::Result<config::ProjectContext> resolveLocalProjectConfiguration(const ConfigSteps& steps) {
  auto wd = steps.workingDirectory();
  if (!wd.ok()) return base::Error::Wrap("get working directory", wd.error());
  return steps.resolveProjectContext(*wd, "");
}

std::shared_ptr<const projectConfigurationClient> projectConfigurationClientForCommand(
    const cli::Command& cmd, const std::string& token) {
  return services(cmd).configSteps.newProjectConfigClient(token, rootFlags(cmd).dev);
}

base::Status writeProjectConfigurationJSONLine(cli::Command& cmd, const std::string& line) {
  std::ostream& out = cmd.DocumentOut();
  // Cleared first, so that a leftover value from an earlier call is not reported as the reason for
  // this write. If it is still 0 after a failure, the text falls back to "write failed".
  errno = 0;
  out << line << std::flush;
  if (out.good()) return base::Ok();
  // Copied at once, since the calls that follow may change errno.
  int err = errno;
  // Resets the failure bits; otherwise later output to the same stream would be dropped without an
  // attempt.
  out.clear();
  return base::Error(std::string("write standard output: ") +
                     (err != 0 ? std::strerror(err) : "write failed"));
}

std::string githubRemotePlaceholderURL() {
  return fmt::format("https://{}/<owner>/<repository>.git", gitremote::kGithubWebHost);
}

// Offers both `remote add` and `remote set-url`, because the error does not tell whether origin is
// missing or points somewhere unsupported. The URL is a template that the user has to fill in.
base::Error actionableGithubOriginError(const std::string& worktree_root) {
  const std::string U = githubRemotePlaceholderURL();
  return base::Error(fmt::format(
      "the Git worktree has no supported GitHub origin; run {} or {}, then retry the Tamso "
      "command",
      base::ShellCommandInText(gitRecoveryCommand(worktree_root, {"remote", "add", "origin", U}),
                               '"'),
      base::ShellCommandInText(
          gitRecoveryCommand(worktree_root, {"remote", "set-url", "origin", U}), '"')));
}

// Converts between the two record types by way of JSON text, so a field survives if both types
// register it under the same JSON name. Both halves report the same prefix, as the caller sees one
// conversion.
base::Result<api::AuthoredTamsoConfig> authoredConfigForAPI(
    const config::AuthoredConfig& authored) {
  auto text = base::json::Encode(authored);
  if (!text.ok()) return base::Error::Wrap("encode project configuration", text.error());
  auto converted = base::json::Decode<api::AuthoredTamsoConfig>(*text);
  if (!converted.ok()) return base::Error::Wrap("encode project configuration", converted.error());
  return std::move(converted).value();
}

// The way back from authoredConfigForAPI, with one more step: content that decodes must also pass
// the local contract check before a caller gets it.
base::Result<config::AuthoredConfig> authoredConfigFromAPI(const api::AuthoredTamsoConfig& remote) {
  auto text = base::json::Encode(remote);
  if (!text.ok()) return base::Error::Wrap("decode project configuration", text.error());
  auto authored = base::json::Decode<config::AuthoredConfig>(*text);
  if (!authored.ok()) return base::Error::Wrap("decode project configuration", authored.error());
  TAMSO_TRY(config::ValidateContract(*authored));
  return std::move(authored).value();
}

// Pairs the project with its repository locator. The context is copied into shared ownership, so
// the result does not depend on the caller's object staying alive. The provider part of the
// locator is fixed to "github"; the last part is the project's root relative to the repository.
base::Result<resolvedProjectConfiguration> connectProjectConfiguration(
    const config::ProjectContext& local, const std::string& namespace_,
    const std::string& repository_name) {
  resolvedProjectConfiguration resolved;
  resolved.authored = TAMSO_TRY(authoredConfigForAPI(local.Authored));
  resolved.local = std::make_shared<const config::ProjectContext>(local);
  resolved.locator = {namespace_, "github", repository_name, local.RepositoryRelativeProjectRoot};
  return resolved;
}

}  // namespace tamso::cmd
