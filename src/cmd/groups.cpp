// Top-level commands whose families are still to come: each has its texts,
// subcommands and flags so that help lists the whole program and every
// spelling it teaches parses. A command fails as not available; a group run
// without a word prints its help, and fails on a word that names none.
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "base/gotext.h"
#include "cmd/commands.h"
#include "cmd/device/device_cmd.h"

namespace tamso::cmd {

namespace {

std::unique_ptr<cli::Command> pending(cli::CommandSpec spec) {
  spec.run = notAvailableYet;
  return std::make_unique<cli::Command>(std::move(spec));
}

std::unique_ptr<cli::Command> pendingGroup(cli::CommandSpec spec) {
  spec.run = printOwnHelp;
  return std::make_unique<cli::Command>(std::move(spec));
}

// One flag of a placeholder command, declared from a table.
struct FlagDecl {
  enum Kind { kBool, kText, kInt, kDuration, kTextArray, kTextSlice };
  Kind kind;
  std::string_view name;
  std::string_view usage;
  std::string_view def = {};  // as text: "true", "840", "30m"
  char shorthand = 0;
};

void addFlags(cli::FlagSet& flags, std::initializer_list<FlagDecl> decls) {
  for (const FlagDecl& d : decls) {
    std::string name(d.name);
    std::string usage(d.usage);
    cli::Flag* flag = nullptr;
    switch (d.kind) {
      case FlagDecl::kBool:
        flag = &flags.Bool(name, d.def == "true", usage);
        break;
      case FlagDecl::kText:
        flag = &flags.String(name, std::string(d.def), usage);
        break;
      case FlagDecl::kInt:
        flag = &flags.Int(name, std::strtoll(std::string(d.def).c_str(), nullptr, 10), usage);
        break;
      case FlagDecl::kDuration: {
        auto def = base::ParseDuration(d.def);
        flag = &flags.Duration(name, def.ok() ? *def : base::Duration{}, usage);
        break;
      }
      case FlagDecl::kTextArray:
        flag = &flags.StringArray(name, {}, usage);
        break;
      case FlagDecl::kTextSlice:
        flag = &flags.StringSlice(name, {}, usage);
        break;
    }
    if (d.shorthand != 0) flag->Short(d.shorthand);
  }
}

void addFlags(cli::Command& cmd, std::initializer_list<FlagDecl> decls) {
  addFlags(cmd.Flags(), decls);
}

using K = FlagDecl;

}  // namespace

base::Status printOwnHelp(cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return cli::ErrHelp();
  return base::Error("unknown command " + base::Quote(args[0]) + " for " +
                     base::Quote(cmd.CommandPath()) + cmd.FindSuggestions(args[0]));
}

base::Status notAvailableYet(cli::Command& cmd, const std::vector<std::string>&) {
  return base::Error(cmd.CommandPath() + " is not available in this version");
}

cli::Command& addPendingCommand(cli::Command& parent, cli::CommandSpec spec) {
  return parent.AddCommand(pending(std::move(spec)));
}

std::unique_ptr<cli::Command> newBuildCmd() {
  return newProjectBuildCmd();
}

std::unique_ptr<cli::Command> newCacheCmd() {
  return newBuildCacheCmd();
}

std::unique_ptr<cli::Command> newDeviceCmd() {
  return newDeviceTree();
}

}  // namespace tamso::cmd
