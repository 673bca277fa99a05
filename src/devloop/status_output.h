// The answer of `dev status` for one context: whether its loop runs and, when
// it does, what its record and status file say, as one JSON document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/forward.h"

namespace tamso::devloop {

struct DevContext;
struct devStatus;

// The 27-key answer for a live loop.
base::json::OrderedValue buildDevStatusOutput(std::string_view contextName, int64_t pid,
                                              const DevContext* record, const devStatus* status);
// {"running": false}, or the answer above.
base::json::OrderedValue collectDevStatusOutput(const std::string& root,
                                                std::string_view contextName);
bool devStatusOutputReady(const base::json::OrderedValue& out);

}  // namespace tamso::devloop
