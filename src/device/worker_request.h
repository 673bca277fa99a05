// Worker actions through the service's device proxy: the worker's error
// kind, request bodies, the path-to-action rule, the check of a worker's
// action-result envelope and the short names of system apps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::device {

// A worker answer of HTTP 400 or more; found by kind anywhere in a chain.
struct WorkerHTTPError {
  int StatusCode = 0;
  std::string Path;  // the worker path as the caller gave it
  std::string Body;  // the answer body as received

  std::string Text() const;  // "worker returned 404 on /tap"
};

// The JSON body of a worker action, or none (a GET carries none).
struct WorkerBody {
  std::optional<std::string> json;  // one JSON document

  static WorkerBody None() { return WorkerBody{}; }
  static WorkerBody JSON(std::string text) { return WorkerBody{std::move(text)}; }
};

// Whether a session's worker still runs, and why not.
struct SessionAliveness {
  bool alive = true;
  std::string reason;  // empty when alive
};

// The proxy action of a worker path: "/tap" is "tap"; only "step_status",
// "step_cancel", "install_status" and "device_state" may carry further
// segments; a query string stays part of the action.
base::Result<std::string> workerProxyActionFromPath(std::string_view path);

// Paths that are never retried nor explained with the session's status.
bool isNonIdempotentWorkerPath(std::string_view path);

// Checks a worker's {"success"|"Success", "action", "error"} answer.
base::Status EnsureWorkerActionSucceeded(std::string_view body, std::string_view expectedAction);

// The bundle id (ios) or package name (android) of a short system-app name;
// the name as given when the table has none (the lookup ignores case).
std::string ResolveSystemApp(std::string_view platform, std::string_view name);

// "device-input-<20 hex digits>.lock" for a session's durable identity.
std::string inputLockFileName(std::string_view durableIdentity);

// Takes the exclusive lock of the file (created 0600 when missing), trying
// again every 25 ms until it is free or the context ends (its error). The
// lock is released when the returned FileLock is unlocked or destroyed.
base::Result<platform::fs::FileLock> lockDeviceFile(const base::Context& ctx,
                                                    const std::string& path);

}  // namespace tamso::device
