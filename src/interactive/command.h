// The authoring shell's command language: one input line becomes either a
// reserved command (with its arguments checked) or a natural-language
// instruction for the device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::interactive {

// One of the eight step types or nine shell commands below.
using CommandType = std::string;

namespace cmdtype {
// Step types: run on the device.
inline constexpr std::string_view Instruction = "instruction", Validation = "validation",
                                  Wait = "wait", Back = "back", Navigate = "navigate",
                                  GoHome = "go_home", OpenApp = "open_app", KillApp = "kill_app";
// Shell commands.
inline constexpr std::string_view Undo = "undo", Save = "save", Help = "help", Replay = "replay",
                                  Run = "run", Quit = "quit", Status = "status", List = "list",
                                  Clear = "clear";
}  // namespace cmdtype

struct ParsedCommand {
  CommandType Type;
  std::string Instruction;        // the step's description; empty when none
  std::vector<std::string> Args;  // words after the command word; empty for an instruction
  std::string Raw;                // the trimmed line
};

// Whether the type is one of the eight step types.
bool IsStepType(std::string_view type);

// The type of a reserved command word (case-insensitive), or empty.
std::string_view reservedCommandType(std::string_view word);

base::Result<ParsedCommand> ParseCommandWithDefaults(std::string_view input,
                                                     std::string_view hot_reload_url);

base::Result<ParsedCommand> parseReservedCommandWithDefaults(const CommandType& type,
                                                             std::vector<std::string> args,
                                                             std::string raw,
                                                             std::string_view hot_reload_url);

}  // namespace tamso::interactive
