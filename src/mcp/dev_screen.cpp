#include "mcp/dev_screen.h"

namespace tamso::mcp {

devScreen captureDevScreen(Server&, const base::Context&, const protocol::CallRequest&,
                           const std::optional<int64_t>&) {
  return devScreen{.Error = "screenshot is not available in this version"};
}

}  // namespace tamso::mcp
