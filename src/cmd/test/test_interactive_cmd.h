// `test open` and the interactive authoring session that `test create
// --interactive` and `test open --interactive` start.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api
namespace tamso::interactive {
class Session;
struct SessionConfig;
}  // namespace tamso::interactive

namespace tamso::cmd {

std::unique_ptr<cli::Command> newTestOpenCmd();

// Keeps a started session alive until a signal or the end of the context.
base::Status runHeadlessSession(const base::Context& ctx, interactive::Session& session);
base::Status runOpenHeadlessSession(const base::Context& ctx, interactive::Session& session);

// Builds the session over the command's families and runs the shell over it
// (or the headless wait), under a child of ctx that ends when this returns.
base::Status runInteractiveSession(const base::Context& ctx,
                                   const interactive::SessionConfig& config,
                                   std::shared_ptr<const api::Families> families, bool no_open);

}  // namespace tamso::cmd
