// How a dev loop takes its rebuild requests: a request that follows a
// rebuild's start too closely is dropped (or deferred), the keys that waited while a
// rebuild ran are read for a stop, and a delta rebuild leaves at most one
// background upload running, started when the pass succeeds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/chan.h"
#include "base/context.h"
#include "base/time.h"

namespace tamso::build {
struct AppManifest;
}

namespace tamso::devloop {

inline constexpr base::Duration kDevRebuildDebounce = std::chrono::seconds(1);

// Whether a rebuild request at now is dropped: one began less than a second
// before (lastStart is none before the first rebuild). A request of another
// process (the rebuild signal, the cockpit), which cannot see the drop, is
// deferred to the end of that second instead.
bool devRebuildRequestDropped(const std::optional<base::SteadyTime>& lastStart,
                              base::SteadyTime now);
// What is left of the second after the rebuild that began at lastStart.
base::Duration devRebuildDebounceLeft(base::SteadyTime lastStart, base::SteadyTime now);

// The keys that stop the remote and hot-reload loops after a pass: q and Ctrl+C.
inline constexpr std::string_view kDevStopKeys{"q\x03", 2};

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

struct devRebuildResult;

// What a loop takes of a successful local pass, once it has reported it:
// its manifest becomes the cached one and its new bundle id the loop's;
// after a delta, a new background upload (uploadWork) takes the running
// one's place.
void takeSuccessfulPass(const devRebuildResult& result,
                        std::shared_ptr<const build::AppManifest>& cachedManifest,
                        std::string& bundleID, devBackgroundUpload& upload,
                        std::function<void(const base::Context& ctx)> uploadWork);

// Whether the loop's end (loopCtx done) cut the pass short: it failed by that
// cancellation. Such a pass is left running, for the end to record as cancelled.
bool passCutShort(const base::Context& loopCtx, const devRebuildResult& result);

}  // namespace tamso::devloop
