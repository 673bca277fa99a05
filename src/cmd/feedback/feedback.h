// The `feedback` command.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/command.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newFeedbackCommand();

// "bug", "feature" or "other" after trimming (letter case counts); else
// "invalid --type %q: use bug, feature, or other" with the value as given.
base::Result<std::string> resolveFeedbackType(std::string_view value);

base::Status runFeedback(cli::Command& cmd, std::string_view type, std::string_view body,
                         std::string_view body_file);

}  // namespace tamso::cmd
