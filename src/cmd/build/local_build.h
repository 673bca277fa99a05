// What `tamso build --local` and the upload of its artifact share: the app
// choice and the rendering of the result.
#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "cmd/build/build_cmd.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// The local road of `tamso build`: the banner, the interruptible build and
// upload through the command's families, and the result.
base::Status runLocalBuild(cli::Command& cmd, const projectBuildInvocation& inv,
                           const api::Families& families, bool json, bool interactive,
                           bool make_current, const localBuildOverrides& overrides,
                           buildProgress* progress);
void renderLocalBuildResult(const localBuildResult& result, bool json, bool show_next_steps);
void printLocalBuildNextSteps(const std::string& project_root);

}  // namespace tamso::cmd
