/*
 * Describes the remedy record to the JSON layer and builds the command text that goes into it.
 * Both helpers rest on base::ShownCommand: one quotes a single word, the other assembles a whole
 * line starting with the program's name, so words and lines follow the same display rules.
 */
#include "mcp/remediation.h"

#include <cstdlib>

#include "base/json/record.h"
#include "base/shown_command.h"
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

// Pasteable() is asked before Line(), so an argument that cannot be shown gives nullopt and not
// text a caller might splice into a command.
std::optional<std::string> quoteRemediationArgument(std::string_view arg) {
  base::ShownCommand word = base::ShownCommand::Of(arg);
  if (!word.Pasteable()) return std::nullopt;
  return word.Line();
}

base::ShownCommand tamsoRemediationCommand(const std::vector<std::string>& args) {
  std::string program = "tamso";
  if (const char* env = std::getenv("TAMSO_MCP_EXECUTABLE")) {
    // A variable holding only spaces trims to nothing and leaves the default name in place.
    std::string_view trimmed = base::text::TrimSpace(env);
    if (!trimmed.empty()) program = std::string(trimmed);
  }
  base::ShownCommand line;
  // Compared after trimming, so " tamso " still gives the bare word.
  if (program == "tamso") {
    line.Arg(program);
  } else {
    line.QuotedArg(program);
  }
  return line.Args(args);
}

}  // namespace tamso::mcp
