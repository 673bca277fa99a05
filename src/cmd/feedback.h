// The `feedback` command.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/error.h"
#include "cli/command.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newFeedbackCommand();

// "bug", "feature" or "other" after trimming (letter case counts); else
// "invalid --type %q: use bug, feature, or other" with the value as given.
base::Result<std::string> resolveFeedbackType(std::string_view value);

base::Status runFeedback(cli::Command& cmd, std::string_view type, std::string_view body,
                         std::string_view body_file);

// How the handler gets its client: by default the active API key (or the
// not-authenticated hint and error) and the command's --dev. Replaceable.
using FeedbackSetupClient = std::function<base::Result<api::Client>(cli::Command& cmd)>;
FeedbackSetupClient& feedbackSetupClient();

}  // namespace tamso::cmd
