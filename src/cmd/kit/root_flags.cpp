// The root's flags and a command's own, as a handler reads them.
#include "cli/command.h"
#include "cmd/kit/cmd.h"

namespace tamso::cmd {

RootFlags rootFlags(const cli::Command& cmd) {
  const cli::Command& root = cmd.Root();
  auto flag = [&root]<class T>(std::string_view name, T fallback) {
    const cli::Flag* f = root.PersistentFlags().Lookup(name);
    const T* value = f != nullptr ? f->ValueAs<T>() : nullptr;
    return value != nullptr ? *value : fallback;
  };
  return RootFlags{
      .debug = flag("debug", false),
      .dev = flag("dev", false),
      .json = flag("json", false),
      .quiet = flag("quiet", false),
      .chdir = flag("chdir", std::string()),
  };
}

bool jsonOutput(const cli::Command& cmd, bool own_json) {
  return own_json || rootFlags(cmd).json;
}

bool boolFlag(const cli::Command& cmd, std::string_view name) {
  auto value = cmd.GetBool(name);
  return value.ok() && *value;
}

std::string stringFlag(const cli::Command& cmd, std::string_view name) {
  auto value = cmd.GetString(name);
  return value.ok() ? *value : std::string();
}

bool projectConfigurationJSON(const cli::Command& cmd) {
  return rootFlags(cmd).json;
}

}  // namespace tamso::cmd
