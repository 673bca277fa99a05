// The recipe of a local build run on this machine: its setup and build
// commands under the recipe's timeout, each failure explained by the tool's
// guidance and the last lines of its output.
#pragma once

#include <string>

#include "base/error.h"
#include "build/build_progress.h"

namespace tamso::base {
class Context;
}
namespace tamso::config {
struct EffectiveBuildRecipe;
}
namespace tamso::progress {
class Sink;
}

namespace tamso::build {

struct localRecipeRun {
  std::string projectRoot;
  const config::EffectiveBuildRecipe* recipe = nullptr;  // must outlive the run
  bool quiet = false;                                    // no command banners nor output lines
  bool debug = false;  // every output line as it comes, unfiltered
};

// Runs the setup commands, then the build commands, marking each stage.
base::Status executeLocalRecipe(const base::Context& ctx, const localRecipeRun& run,
                                progress::Sink& out, buildProgress* progress);
// The "How to fix" guidance of a build tool's error, when it has one.
void printBuildToolErrorGuidance(const base::Error& err, progress::Sink& out);

}  // namespace tamso::build
