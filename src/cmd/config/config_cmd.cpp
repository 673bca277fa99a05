// The `config` group and its read-only subcommands.

#include "analytics/errors.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "cli/standard_streams.h"
#include "cmd/config/config_migrate.h"
#include "cmd/config/config_pull.h"
#include "cmd/config/config_remote.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "config/authored_config.h"
#include "config/project_context.h"

namespace tamso::cmd {

namespace {

// Assembles the config command group and implements its path and show subcommands. Both find the
// local configuration through the command's configSteps and print either plain text or one compact
// JSON line, with failures to find or load it reworded by actionableLocalConfigError. The
// remaining handlers come from other sources and are only registered here, several of them wrapped
// so that a failure carries a fixed diagnostic. The two record types set the field names of the
// JSON output.
struct configPathOutput {
  std::string path;
};
TAMSO_JSON_RECORD(configPathOutput) {
  field("path", &Self::path);
}

base::Status runConfigPath(cli::Command& cmd, const std::vector<std::string>&) {
  const ConfigSteps& steps = services(cmd).configSteps;
  auto wd = steps.workingDirectory();
  // Wrapped directly and not passed to actionableLocalConfigError, because at this point no
  // configuration file has been looked for.
  if (!wd.ok()) return base::Error::Wrap("get working directory", wd.error());
  auto file = steps.resolveLocalConfigFileContext(*wd, "");
  if (!file.ok()) return actionableLocalConfigError(cmd, file.error());
  if (projectConfigurationJSON(cmd)) {
    // The encoded line goes to DocumentOut, while the plain path below goes to Out.
    std::string line =
        TAMSO_TRY(base::json::Encode(configPathOutput{file->ConfigPath}, base::json::kCompactLine));
    cmd.DocumentOut() << line << std::flush;
    return base::Ok();
  }
  cmd.Out() << file->ConfigPath << "\n" << std::flush;
  return base::Ok();
}

struct configShowOutput {
  std::string path;
  std::string repository_relative_project_root;
  config::AuthoredConfig configuration;
};
TAMSO_JSON_RECORD(configShowOutput) {
  field("path", &Self::path);
  field("repository_relative_project_root", &Self::repository_relative_project_root);
  field("configuration", &Self::configuration);
}

// The handler, its failure carrying a fixed diagnostic for telemetry.
cli::Handler withConfigDiagnostic(cli::Handler handler, std::string diagnostic) {
  // Both values are moved into the returned lambda, which therefore owns them; it runs long after
  // this function's parameters are gone.
  return [handler = std::move(handler), diagnostic = std::move(diagnostic)](
             cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
    base::Status status = handler(cmd, args);
    // Success passes through untouched. On failure the original error is handed on together with
    // the diagnostic, which is the same text whatever went wrong.
    if (status.ok()) return status;
    return analytics::WithSafeDiagnostic(status.error(), diagnostic);
  };
}

base::Status runConfigShow(cli::Command& cmd, const std::vector<std::string>&) {
  auto project = resolveLocalProjectConfiguration(services(cmd).configSteps);
  if (!project.ok()) return actionableLocalConfigError(cmd, project.error());
  if (projectConfigurationJSON(cmd)) {
    std::string line = TAMSO_TRY(base::json::Encode(
        configShowOutput{project->ConfigPath, project->RepositoryRelativeProjectRoot,
                         project->Authored},
        base::json::kCompactLine));
    return writeProjectConfigurationJSONLine(cmd, line);
  }
  // The file's own bytes are shown, not a re-encoding of the parsed configuration, so comments and
  // layout appear as written.
  const std::string& bytes = project->OriginalBytes;
  std::ostream& out = cmd.Out();
  out << bytes;
  // Ends the output with a newline without doubling one: "a: 1" gains a newline, "a: 1\n" stays as
  // it is, and an empty file prints a single newline. The empty test must come first, since back()
  // on an empty string is undefined.
  if (bytes.empty() || bytes.back() != '\n') out << '\n';
  out.flush();
  // Read after the flush, because a failed write of buffered text may show up in the stream state
  // only then.
  return cli::WrittenStatus(out).Wrap("show project configuration");
}

}  // namespace

std::unique_ptr<cli::Command> newConfigCmd() {
  // Running the group without a subcommand prints its help.
  auto config = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "config",
      .short_help = "Inspect and synchronize project configuration",
      .long_help = "Inspect, validate, migrate, pull, and publish .tamso/config.yaml.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso config path\n"
                   "  tamso config show\n"
                   "  tamso config validate\n"
                   "  tamso config migrate --check\n"
                   "  tamso config push\n"
                   "  tamso config pull\n"
                   "  tamso config authorize-cursor-proof",
      .run = printOwnHelp,
  });
  config->AddCommand({
      .use = "path",
      .short_help = "Show the selected project config path",
      .args = cli::NoArgs(),
      .run = runConfigPath,
  });
  config->AddCommand({
      .use = "show",
      .short_help = "Show the selected project configuration",
      .args = cli::NoArgs(),
      .run = runConfigShow,
  });
  // Takes the group itself and not a spec, unlike the neighbouring registrations.
  newConfigMigrateCommand(*config);
  // The wrapper adds telemetry text only; the handler still does all the work and decides the
  // result.
  config->AddCommand({
      .use = "validate",
      .short_help = "Validate the complete project configuration",
      .args = cli::NoArgs(),
      .run = withConfigDiagnostic(runConfigValidate, "project configuration validation failed"),
  });
  // AddCommand returns the new subcommand, so the chained flag belongs to push and not to the
  // whole group. The pull registration below relies on the same thing for --project.
  config
      ->AddCommand({
          .use = "push",
          .short_help = "Publish the complete project configuration",
          .args = cli::NoArgs(),
          .run = withConfigDiagnostic(runConfigPush, "project configuration publication failed"),
      })
      .Flags()
      .Bool("force", false, "Publish once even when the default branch manages configuration");
  config
      ->AddCommand({
          .use = "pull",
          .short_help = "Pull the project configuration",
          .args = cli::NoArgs(),
          .run = withConfigDiagnostic(runConfigPull, "project configuration pull failed"),
      })
      .Flags()
      .String("project", "", "Assert the expected project ID");
  // The long help states the limits users should know: authorization leaves the configuration file
  // alone and depends on the current policy and the caller's Cursor catalog.
  config->AddCommand({
      .use = "authorize-cursor-proof",
      .short_help = "Authorize Cursor proof runs for the current project",
      .long_help =
          "Authorize unattended Cursor proof runs for the current project.\n"
          "\n"
          "This records server-owned launch authority only. It does not edit or publish\n"
          ".tamso/config.yaml, and succeeds only when the current project policy selects\n"
          "enabled Cursor proof and the caller's live Cursor catalog includes the repository.",
      .args = cli::NoArgs(),
      .run = withConfigDiagnostic(runConfigAuthorizeCursorProof,
                                  "project Cursor proof authorization failed"),
  });
  return config;
}

}  // namespace tamso::cmd
