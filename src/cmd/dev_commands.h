// The dev-context and status commands under `dev`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct DevContext;
struct devStatus;

base::Status runDevStatus(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDevAttach(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDevList(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDevContextUse(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDevStop(cli::Command& cmd, const std::vector<std::string>& args);

// The 27-key answer of `dev status` for a live loop.
base::json::OrderedValue buildDevStatusOutput(std::string_view contextName, int64_t pid,
                                              const DevContext* record, const devStatus* status);
// {"running": false}, or the answer above.
base::json::OrderedValue collectDevStatusOutput(const std::string& root,
                                                std::string_view contextName);
bool devStatusOutputReady(const base::json::OrderedValue& out);

base::Status stopOneDevContext(cli::Command& cmd, const std::string& root, std::string_view name);
base::Status stopAllDevContexts(cli::Command& cmd, const std::string& root);
// Prints the notice and gives true when the context's loop already runs.
bool printIfDevStartContextAlreadyRunning(const std::string& root, std::string_view name);
void printDevContextAlreadyRunning(const DevContext& record);

}  // namespace tamso::cmd
