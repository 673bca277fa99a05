// The corrected command line offered after an unknown top-level word.
#include <utility>

#include "base/shown_command.h"
#include "cmd/kit/cmd.h"
#include "cmd/program.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Verbs typed at the top level and the groups that own them, tried in order.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& subcommandMap() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kMap = {
      {"open", {"test", "workflow"}},
      {"run", {"test", "workflow"}},
      {"create", {"test", "workflow", "app"}},
      {"delete", {"test", "workflow", "app"}},
      {"cancel", {"test", "workflow"}},
      {"list", {"test", "app"}},
      {"remote", {"test"}},
      {"push", {"test"}},
      {"pull", {"test"}},
      {"diff", {"test"}},
      {"validate", {"test"}},
  };
  return kMap;
}

// The pointer refers into the function-local static table, so it stays valid for the whole
// process; null means the verb has no entry.
const std::vector<std::string_view>* groupsFor(std::string_view word) {
  for (const auto& [verb, groups] : subcommandMap()) {
    if (verb == word) return &groups;
  }
  return nullptr;
}

}  // namespace

// Finds the word in args, then the first later argument that names one of its groups and exists
// under root, and moves that group in front. With args {"run", "test", "smoke"} and word "run", m
// is 0 and d is 1, giving "tamso test run smoke".
std::optional<std::string> suggestCorrectCommand(std::string_view word,
                                                 const std::vector<std::string>& args,
                                                 const cli::Command& root) {
  if (word == "hotreload") return "tamso dev";
  if (word == "setup") {
    for (const auto& a : args) {
      if (a == "hotreload") return "tamso init --detect";
    }
  }
  const std::vector<std::string_view>* groups = groupsFor(word);
  if (groups == nullptr) return std::nullopt;

  size_t m = 0;
  while (m < args.size() && args[m] != word)
    ++m;
  // The rewrite is built around the word's position, so without one there is nothing to suggest.
  if (m == args.size()) return std::nullopt;

  for (size_t d = m + 1; d < args.size(); ++d) {
    const std::string& arg = args[d];
    // A flag can't be the group, but it is still copied into the suggested line.
    if (!arg.empty() && arg[0] == '-') continue;
    for (std::string_view group : *groups) {
      // A group listed in the table but not registered under root is passed over, so the
      // suggestion doesn't name a command that root lacks.
      if (arg != group || root.FindChild(group) == nullptr) continue;
      base::ShownCommand line = base::ShownCommand::Of("tamso");
      // The words as they were typed, with the group put before the word.
      for (size_t i = 0; i < m; ++i)
        line.Word(args[i]);
      line.Word(group).Word(word);
      for (size_t i = m + 1; i < args.size(); ++i) {
        // The group was already written before the word, so its old position is left out.
        if (i != d) line.Word(args[i]);
      }
      return line.Shown();
    }
  }
  return std::nullopt;
}

void printCommandSuggestion(std::string_view suggestion) {
  ui::Println();
  ui::PrintInfo("Did you mean:");
  ui::PrintDim("  {}", suggestion);
  ui::Println();
}

}  // namespace tamso::cmd
