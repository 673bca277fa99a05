// The rule for the names of a test's variables (the values a step names as
// "{{name}}"), shared by the run flags, the test-variable commands and the
// MCP variable tools.
#pragma once

#include <string_view>

namespace tamso::execution {

// One or more ASCII letters, digits, hyphens and underscores; a hyphen or
// underscore is never first, last or next to another one.
bool isValidVariableName(std::string_view name);

}  // namespace tamso::execution
