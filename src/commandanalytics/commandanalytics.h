// Telemetry around command handlers: every handler of the tree is wrapped so
// that each call records one run (started, then completed or failed) and
// hands its batch to the sender without waiting.
//
//   commandanalytics::Install(root, {.Version = v, .Commit = c, .Date = d});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analytics/recorder.h"
#include "base/error.h"
#include "cli/command.h"

namespace tamso::commandanalytics {

using analytics::Config;

// Wraps the handler of every command of the tree (wrapCommandAnalytics).
void Install(cli::Command& root, const Config& cfg);

// Wraps cmd's handler and, recursively, those of its subcommands in their
// order; commands without a handler are left alone. Each wrapped call sends
// its batch to the service address for the command's dev mode.
void wrapCommandAnalytics(cli::Command& cmd, const Config& cfg);

// Runs handler under telemetry and returns its result unchanged. A C++
// exception escaping the handler is recorded as "command panicked", sent,
// and then propagates.
base::Status Run(cli::Command& cmd, const std::vector<std::string>& args,
                 const std::function<base::Status()>& handler, const Config& cfg);

// Records the run's completion ("command panicked" when the handler faulted)
// and flushes.
void completeCommandAnalytics(analytics::CommandRun& run, const base::Status& err, bool faulted);

// A flag named "dev" is visible on cmd and reads "true".
bool DevMode(const cli::Command& cmd);

}  // namespace tamso::commandanalytics
