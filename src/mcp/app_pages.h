// The HTML of the two MCP-app pages, served as the resources
// ui://tamso/screenshot.html and ui://tamso/authorize.html.
#pragma once

#include <string_view>

namespace tamso::mcp {

std::string_view screenshotAppPage();
std::string_view authorizeAppPage();

}  // namespace tamso::mcp
