// The organisation a project is bound to, checked against the login.
#pragma once

#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "orgguard/orgguard.h"

namespace tamso::cmd {

// The mismatch of the working directory's project with the login of the
// service that dev_mode selects, if any. Nothing when there is no command or
// the working directory cannot be read.
std::optional<orgguard::MismatchError> detectOrgMismatchForCurrentProject(
    const base::Context& ctx, std::string_view command_name, bool dev_mode);

// The mismatch as an error, except for `sync`, which repairs it.
base::Status enforceOrgBindingMatch(const base::Context& ctx, std::string_view command_name,
                                    bool dev_mode);

// A blank line, the warning and each line of the mismatch's message dimmed.
void printOrgMismatchWarning(const std::optional<orgguard::MismatchError>& mismatch);

void warnIfOrgMismatchAfterLogin(const base::Context& ctx, std::string_view command_name,
                                 bool dev_mode);

}  // namespace tamso::cmd
