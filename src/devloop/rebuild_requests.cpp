/*
 * Decides when a rebuild request comes too soon, empties the key queue after a pass, and carries a
 * pass's results into the loop's state. The upload class owns one thread and its cancel function;
 * starting an upload first ends the one before it, so the two never overlap.
 */
#include "devloop/rebuild_requests.h"

#include "devloop/session_errors.h"
#include "devloop/status_file.h"

namespace tamso::devloop {

bool devRebuildRequestDropped(const std::optional<base::SteadyTime>& lastStart,
                              base::SteadyTime now) {
  // The comparison is strict: 999 ms after the start is dropped, exactly 1 s is not.
  return lastStart && now - *lastStart < kDevRebuildDebounce;
}

base::Duration devRebuildDebounceLeft(base::SteadyTime lastStart, base::SteadyTime now) {
  // A rebuild begun 300 ms ago leaves 700 ms; one begun 2 s ago would give -1 s, which becomes 0.
  const base::Duration left = kDevRebuildDebounce - (now - lastStart);
  return left.count() > 0 ? left : base::Duration(0);
}

bool drainKeysForStop(base::Chan<char>* keys, std::string_view stopKeys) {
  if (keys == nullptr) return false;
  bool stop = false;
  while (std::optional<char> key = keys->TryRecv()) {
    // No early return on a match: the keys behind it must leave the queue too.
    if (stopKeys.find(*key) != std::string_view::npos) stop = true;
  }
  return stop;
}

void devBackgroundUpload::Start(std::function<void(const base::Context& ctx)> work) {
  // Assigning to a thread that is still joinable would terminate the process, so the old task is
  // joined first.
  Cancel();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel_ = cancel;
  task_ = std::thread([ctx = ctx, work = std::move(work)] { work(ctx); });
}

void devBackgroundUpload::Cancel() {
  // Cancelling comes before the join, which otherwise would wait for the whole upload.
  if (cancel_) cancel_();
  cancel_ = nullptr;
  if (task_.joinable()) task_.join();
}

void takeSuccessfulPass(const devRebuildResult& result,
                        std::shared_ptr<const build::AppManifest>& cachedManifest,
                        std::string& bundleID, devBackgroundUpload& upload,
                        std::function<void(const base::Context& ctx)> uploadWork) {
  if (result.manifest) cachedManifest = result.manifest;
  if (!result.newBundleID.empty()) bundleID = result.newBundleID;
  if (result.usedDelta) upload.Start(std::move(uploadWork));
}

bool passCutShort(const base::Context& loopCtx, const devRebuildResult& result) {
  const auto cancelled = [](const std::optional<base::Error>& err) {
    return err && isContextCanceledError(&*err);
  };
  return loopCtx.Done() && (cancelled(result.buildErr) || cancelled(result.pushErr));
}

}  // namespace tamso::devloop
