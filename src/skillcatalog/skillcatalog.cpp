#include "skillcatalog/skillcatalog.h"

namespace tamso::skillcatalog {

namespace {

constexpr const char* kNames[] = {
    "tamso-cli",          "tamso-cli-create", "tamso-cli-analyze",      "tamso-cli-optimize-tests",
    "tamso-cli-dev-loop", "tamso-cli-tovra",  "tamso-cli-tovra-review", "tamso-cli-auth-bypass",
    "tamso-mcp",          "tamso-mcp-create", "tamso-mcp-analyze",      "tamso-mcp-dev-loop",
};

}  // namespace

std::vector<std::string> Names() {
  return {std::begin(kNames), std::end(kNames)};
}

}  // namespace tamso::skillcatalog
