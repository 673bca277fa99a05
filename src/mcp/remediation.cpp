#include "mcp/remediation.h"

#include <cstdlib>

#include "base/json/record.h"
#include "base/shell_quote.h"
#include "base/text.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(Remediation) {
  field("action_kind", &Self::ActionKind,
        "What to do: command, restart_session, "
        "select_project_dir or repair_project_config");
  field("command", &Self::Command, kOmitEmpty, "The command line to run");
  field("alternative_command", &Self::AlternativeCommand, kOmitEmpty,
        "A second command line, the other way out");
  field("check_command", &Self::CheckCommand, kOmitEmpty,
        "The command that inspects without changing anything");
  field("apply_command", &Self::ApplyCommand, kOmitEmpty, "The command that applies the repair");
  field("env_name", &Self::EnvName, kOmitEmpty, "The environment variable the remedy concerns");
  field("working_directory", &Self::WorkingDirectory, kOmitEmpty,
        "The directory the remedy applies to");
  field("candidate_roots", &Self::CandidateRoots, kOmitEmpty, "Project roots to choose from");
  field("config_path", &Self::ConfigPath, kOmitEmpty, "The configuration file concerned");
  field("restart_required", &Self::RestartRequired,
        "The agent must restart its session; no command can help");
}

std::optional<std::string> quoteRemediationArgument(std::string_view arg) {
  if (base::HasControlCharacters(arg)) return std::nullopt;
  return base::ShellQuote(arg);
}

std::optional<std::string> tamsoRemediationCommand(const std::vector<std::string>& args) {
  std::string program = "tamso";
  if (const char* env = std::getenv("TAMSO_MCP_EXECUTABLE")) {
    std::string_view trimmed = base::text::TrimSpace(env);
    if (!trimmed.empty()) program = std::string(trimmed);
  }
  std::string line;
  if (program == "tamso") {
    line = program;
  } else {
    if (base::HasControlCharacters(program)) return std::nullopt;
    line = base::ShellSingleQuote(program);
  }
  for (const std::string& arg : args) {
    std::optional<std::string> quoted = quoteRemediationArgument(arg);
    if (!quoted) return std::nullopt;
    line += ' ';
    line += *quoted;
  }
  return line;
}

}  // namespace tamso::mcp
