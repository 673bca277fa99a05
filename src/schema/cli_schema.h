// A machine-readable description of the command tree, for language models
// and tools, and its Markdown and single-file reference renderings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json/declare.h"

namespace tamso::cli {
class Command;
class FlagSet;
}  // namespace tamso::cli

namespace tamso::schema {

struct FlagInfo {
  std::string Name;
  std::string Shorthand;
  std::string Type;
  std::string Default;
  std::string Description;
};
TAMSO_JSON_RECORD_DECLARE(FlagInfo);

struct CommandInfo {
  std::string Path;
  std::string Short;
  std::string Long;
  std::string Usage;
  std::vector<std::string> Examples;
  std::vector<FlagInfo> Flags;
  std::vector<CommandInfo> Subcommands;
};
TAMSO_JSON_RECORD_DECLARE(CommandInfo);

struct Workflow {
  std::string Name;
  std::string Description;
  std::vector<std::string> Steps;
};
TAMSO_JSON_RECORD_DECLARE(Workflow);

struct CLISchema {
  std::string Name;
  std::string Version;
  std::string Description;
  std::vector<CommandInfo> Commands;
  std::vector<FlagInfo> GlobalFlags;
  std::vector<Workflow> Workflows;
};
TAMSO_JSON_RECORD_DECLARE(CLISchema);

// The schema of root's tree ("help" and "completion" children left out at
// every level, hidden flags left out) with version.
CLISchema GetCLISchema(const cli::Command& root, std::string_view version);

// The lines of an example text: trimmed, without blank and "#" lines.
std::vector<std::string> extractExamples(std::string_view example);

// The common workflows, a new list on each call.
std::vector<Workflow> getCommonWorkflows();

// The Markdown reference.
std::string ToMarkdown(const CLISchema& schema);
// The single-file reference for a language model's context, with appended
// at its end unchanged.
std::string ToLLMFormat(const CLISchema& schema, std::string_view appended);

}  // namespace tamso::schema
