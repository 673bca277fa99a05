// The handlers of the `tovra` commands that inspect screens, transitions,
// evidence and product areas, list apps and open the web view.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/forward.h"
#include "cmd/tovra/tovra_scope.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

using tovraArgs = std::vector<std::string>;

base::Status runTovraApps(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);
base::Status runTovraOpen(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);
base::Status runTovraArea(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);
base::Status runTovraScreen(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);
base::Status runTovraNeighbors(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);
base::Status runTovraSearch(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);
base::Status runTovraObservations(cli::Command& cmd, const tovraArgs& args,
                                  const tovraOptions& opts);
base::Status runTovraObservation(cli::Command& cmd, const tovraArgs& args,
                                 const tovraOptions& opts);
base::Status runTovraReport(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);
base::Status runTovraEdge(cli::Command& cmd, const tovraArgs& args, const tovraOptions& opts);

// A raw evidence document: screenshots downloaded when asked, then the
// document as JSON, or its summary (else the title) and lists as text.
base::Status printTovraResponse(const cli::Command& cmd, const tovraOptions& opts,
                                std::string_view title, base::json::Value& answer);

// The user-facing object of a raw report answer (internal keys removed).
base::Result<base::json::Value> tovraUserFacingReport(std::string_view raw);

}  // namespace tamso::cmd
