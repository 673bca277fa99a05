// A tool output's next steps as a profile answers them: written as the
// output's "next_steps" list, resolved by the profile's hints, read back.
#pragma once

#include <vector>

#include "mcp/next_step.h"
#include "mcp/tool_hints.h"

namespace tamso::mcp::testing {

std::vector<NextStep> resolvedNextSteps(const ToolHints& hints, const std::vector<NextStep>& steps);

}  // namespace tamso::mcp::testing
