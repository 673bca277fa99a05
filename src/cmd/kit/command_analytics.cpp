// The telemetry of the commands: every handler of a tree wrapped, or one
// handler run as a recorded command.
#include "cmd/kit/cmd.h"
#include "commandanalytics/commandanalytics.h"
#include "config/base_urls.h"

namespace tamso::cmd {

namespace {
analytics::Config analyticsConfig() {
  BuildStamp stamp = builtInStamp();
  return {.Version = resolvedVersion(), .Commit = stamp.commit, .Date = stamp.date};
}
}  // namespace

void installAnalytics(cli::Command& root) {
  commandanalytics::Install(root, analyticsConfig());
}

base::Status runWithAnalytics(cli::Command& cmd, const std::vector<std::string>& args,
                              const std::function<base::Status()>& handler) {
  analytics::Config cfg = analyticsConfig();
  cfg.BackendURL = config::GetBackendURL(commandanalytics::DevMode(cmd));
  return commandanalytics::Run(cmd, args, handler, cfg);
}

}  // namespace tamso::cmd
