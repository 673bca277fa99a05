// The device start request that outlives its caller: every road that asks
// the service for a device sends it through RequestDeviceStart, so that a
// device started for a caller that has ended is cancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "api/forward.h"
#include "base/context.h"
#include "base/error.h"
#include "base/past_end.h"

namespace tamso::base {
class Event;
}  // namespace tamso::base

namespace tamso::api {
class DevicesService;
}  // namespace tamso::api

namespace tamso::progress {
class Sink;
}  // namespace tamso::progress

namespace tamso::device {

// How long a device start still waits for the service's answer once its
// caller has ended (or its ending event fired), so that the device the
// service starts for it can be cancelled by its run.
inline constexpr std::chrono::seconds kDefaultStartAnswerGrace = base::kStartAnswerGrace;

// The device starts of one front end that are still under way, so that it
// can wait for them (and the cancels they send) before its process ends.
class StartsUnderWay {
 public:
  void Begin();
  void End();
  // Whether a start is under way now.
  bool Any() const;
  // Returns once no start is under way.
  void Wait() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable done_;
  int count_ = 0;
};

struct DeviceStartEnds {
  // The wait for the answer once the caller has ended.
  base::Duration grace = kDefaultStartAnswerGrace;
  // When it fires, the grace begins although the caller goes on; null:
  // only the caller's end counts.
  const base::Event* ending = nullptr;
  // The grace once ending has fired (a front end that ends itself within a
  // host's grace); none: grace.
  std::optional<base::Duration> endingGrace;
  // Receives the warning of an answer that did not come within the grace;
  // null drops it.
  progress::Sink* out = nullptr;
  // Counts this start while it runs; may be null.
  StartsUnderWay* underWay = nullptr;
};

// Sends the start request on a context that keeps ctx's values but not its
// end. Once ctx ends (or ends.ending fires) the answer is awaited for the
// grace; without it the request is dropped with a warning. When ctx has
// ended by the time the call returns, the device the answer names is
// cancelled and ctx's error is returned; a ctx that ended before the call
// asks for nothing.
base::Result<api::StartDeviceResponse> RequestDeviceStart(const base::Context& ctx,
                                                          const api::DevicesService& devices,
                                                          const api::StartDeviceRequest& req,
                                                          const DeviceStartEnds& ends = {});

}  // namespace tamso::device
