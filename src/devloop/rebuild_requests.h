// How a dev loop takes its rebuild requests: the pass it hands its steps, a
// request that follows a rebuild's start too closely is dropped, the keys
// that waited while a rebuild ran are read for a stop, and a delta rebuild
// leaves at most one background upload running.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/chan.h"
#include "base/context.h"
#include "base/time.h"
#include "privatefs/runtime_files.h"

namespace tamso::build {
struct AppManifest;
}
namespace tamso::device {
struct DeviceSession;
}

namespace tamso::devloop {

// One build-and-push pass as a loop hands it to its steps.
struct RebuildPass {
  base::Context ctx;  // the loop's
  base::CancelFunc cancelParent;
  std::string bundleID;
  const device::DeviceSession* session = nullptr;
  const build::AppManifest* cachedManifest = nullptr;  // none before the first pass
  privatefs::privateRuntimePath manifestPath;
  privatefs::privateRuntimePath statusPath;
  std::string packagerHost;  // bare React Native on iOS only
  std::string packagerScheme;
};

inline constexpr base::Duration kDevRebuildDebounce = std::chrono::seconds(1);

// Whether a rebuild request at now is dropped: one began less than a second
// before (lastStart is none before the first rebuild).
bool devRebuildRequestDropped(const std::optional<base::SteadyTime>& lastStart,
                              base::SteadyTime now);

// Takes out every key waiting in keys (none when keys is null); true when
// one of them is among stopKeys.
bool drainKeysForStop(base::Chan<char>* keys, std::string_view stopKeys);

// At most one background upload at a time, each on a task of its own under
// a cancellable background context.
class devBackgroundUpload {
 public:
  devBackgroundUpload() = default;
  ~devBackgroundUpload() { Cancel(); }
  devBackgroundUpload(const devBackgroundUpload&) = delete;
  devBackgroundUpload& operator=(const devBackgroundUpload&) = delete;

  // Cancels the running upload (if any), then runs work on a new task.
  void Start(std::function<void(const base::Context& ctx)> work);
  // Cancels the running upload and waits for its task to end.
  void Cancel();

 private:
  base::CancelFunc cancel_;
  std::thread task_;
};

}  // namespace tamso::devloop
