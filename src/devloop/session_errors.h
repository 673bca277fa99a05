// What the dev loops read of an error from a device session or a worker:
// a cancellation, a route the worker does not serve, a session already gone.
#pragma once

#include <cstdint>
#include <string_view>

namespace tamso::base {
class Error;
}

namespace tamso::devloop {

bool isContextCanceledError(const base::Error* err);
bool isUnsupportedWorkerRoute(const base::Error* err, std::string_view path);
bool isNoSessionAtIndexError(const base::Error* err, int64_t index);

}  // namespace tamso::devloop
