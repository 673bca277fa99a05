// `sync` and `test sync`: one handler over the test sync planner, its flags,
// the grouped text report and the offline bootstrap listing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "sync/planner.h"

namespace tamso::cmd {

struct syncFlagValues {
  bool tests = false;
  bool apps = false;
  bool nonInteractive = false;
  bool interactive = false;
  bool prune = false;
  bool dryRun = false;
  bool skipImport = false;
  bool skipHotReloadChk = false;
  bool bootstrap = false;
  std::string workflow;
};

// What the JSON document and the text report render.
struct syncOutput {
  std::string Mode;  // "interactive", "non_interactive" or "bootstrap"
  bool DryRun = false;
  std::vector<sync::syncItem> Tests;
  std::vector<sync::syncItem> Workflows;
  std::vector<sync::syncItem> AppLinks;
  std::vector<sync::syncItem> HotReloadChecks;
  std::map<std::string, int64_t> Summary;
};

// The sync flags on cmd, bound to storage that the command's handler holds.
void registerSyncFlags(cli::Command& cmd, syncFlagValues& storage);

// List lengths ("tests", "workflows", "app_links", "hotreload_checks"), then
// per item "status_<status>", "action_<action>" and "errors".
std::map<std::string, int64_t> computeSyncSummary(const syncOutput& out);
// The text report on standard error.
void printSyncOutput(const syncOutput& out);
// The document: two-space indentation and a line feed.
base::Result<std::string> syncOutputJSON(const syncOutput& out);

// The local tests' remote links, without credentials or the service.
base::Status runBootstrapSync(const std::string& tests_dir, bool json);

base::Status runSync(cli::Command& cmd, const syncFlagValues& flags);

}  // namespace tamso::cmd
