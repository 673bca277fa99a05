// The remedy an agent is given when the project or the credentials cannot be
// used: one action, and the exact command lines that carry it out. Command
// lines read the same in sh, bash, zsh and fish (base::ShownCommand).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/declare.h"
#include "base/shown_command.h"

namespace tamso::mcp {

// What a remedy asks for; one of the values below.
using RemediationActionKind = std::string;

// Values of Remediation::ActionKind.
inline constexpr char kActionCommand[] = "command";
inline constexpr char kActionRestartSession[] = "restart_session";
inline constexpr char kActionSelectProjectDir[] = "select_project_dir";
inline constexpr char kActionRepairProjectConfig[] = "repair_project_config";

// action_kind and restart_required are always written, the rest when set.
struct Remediation {
  RemediationActionKind ActionKind;
  std::string Command;
  std::string AlternativeCommand;
  std::string CheckCommand;
  std::string ApplyCommand;
  std::string EnvName;
  std::string WorkingDirectory;
  std::vector<std::string> CandidateRoots;
  std::string ConfigPath;
  bool RestartRequired = false;

  bool operator==(const Remediation&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(Remediation);

// One argument as a shell word (base::ShellQuote). Nothing for an argument
// that cannot be shown (a control character other than a line feed, an
// invisible character), which no command line given to an agent may carry.
std::optional<std::string> quoteRemediationArgument(std::string_view arg);

// The command of the program with the arguments. The program is
// TAMSO_MCP_EXECUTABLE (trimmed) when set, else "tamso"; any other name than
// "tamso" is always quoted. Its Line() is empty when a word cannot be shown.
base::ShownCommand tamsoRemediationCommand(const std::vector<std::string>& args);

}  // namespace tamso::mcp
