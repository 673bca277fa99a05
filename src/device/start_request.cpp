/*
 * Sends a device start so that its answer can still arrive after the caller has ended, and cancels
 * the device when that happens. RequestDeviceStart checks the context, counts itself in the
 * optional StartsUnderWay, lets awaitAnswer make the call, then checks the context again. The
 * count drops in a guard's destructor, after any cancel call has returned, so a thread blocked in
 * Wait outlasts that call too.
 */
#include "device/start_request.h"

#include <optional>

#include "api/devices.h"
#include "api/devices_service.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/past_end.h"
#include "base/uuid.h"
#include "progress/sink.h"

namespace tamso::device {

using base::Error;

void StartsUnderWay::Begin() {
  std::lock_guard lock(mu_);
  ++count_;
}

void StartsUnderWay::End() {
  {
    std::lock_guard lock(mu_);
    --count_;
  }
  done_.notify_all();
}

// The answer is a snapshot: another thread may begin or end a start as soon as the lock is
// released.
bool StartsUnderWay::Any() const {
  std::lock_guard lock(mu_);
  return count_ > 0;
}

void StartsUnderWay::Wait() const {
  std::unique_lock lock(mu_);
  // End notifies at each decrement, not just the last; going from 2 to 1 wakes the waiter, which
  // finds the predicate false and sleeps on.
  done_.wait(lock, [&] { return count_ == 0; });
}

namespace {

base::Result<api::StartDeviceResponse> awaitAnswer(const base::Context& ctx,
                                                   const api::DevicesService& devices,
                                                   const api::StartDeviceRequest& req,
                                                   const DeviceStartEnds& ends) {
  // The request keeps the caller's values (the trace hand-off) but not its
  // end: once the service has it, only its answer names the device.
  std::optional<base::Result<api::StartDeviceResponse>> got;
  base::CallPastEnd(
      ctx,
      {.grace = ends.grace,
       .ending = ends.ending,
       .endingGrace = ends.endingGrace,
       .graceOver =
           [&ends] {
             // Names the grace that applied: with grace 30s and endingGrace 5s, the warning says
             // 5s only once the event has fired.
             const bool byEnding = ends.ending && ends.ending->Fired() && ends.endingGrace;
             progress::Or(ends.out).Warning(
                 "The service did not answer the device start within {} of its cancellation; a "
                 "device it starts for it stops at its idle time-out (see 'tamso device list')",
                 base::FormatDuration(byEnding ? *ends.endingGrace : ends.grace));
           }},
      [&](const base::Context& requestCtx) { got = devices.StartDevice(requestCtx, &req); });
  if (!got) return Error("device start ended");
  return std::move(*got);
}

}  // namespace

base::Result<api::StartDeviceResponse> RequestDeviceStart(const base::Context& ctx,
                                                          const api::DevicesService& devices,
                                                          const api::StartDeviceRequest& req,
                                                          const DeviceStartEnds& ends) {
  if (std::optional<Error> ended = ctx.Err()) return *ended;  // nothing is asked for
  struct hold {
    StartsUnderWay* underWay;
    explicit hold(StartsUnderWay* u) : underWay(u) {
      if (underWay) underWay->Begin();
    }
    ~hold() {
      if (underWay) underWay->End();
    }
  } held(ends.underWay);
  base::Result<api::StartDeviceResponse> started = awaitAnswer(ctx, devices, req, ends);
  // The caller ended while the service answered: the device it started is
  // not wanted.
  if (std::optional<Error> ended = ctx.Err()) {
    // Without a run id there is nothing to cancel by. The cancel uses a background context because
    // ctx has already ended, and its result is dropped: the caller gets ctx's error either way.
    if (started.ok() && started->workflow_run_id && *started->workflow_run_id != base::UUID()) {
      (void)devices.CancelDevice(base::Background(), started->workflow_run_id->String());
    }
    return *ended;
  }
  return started;
}

}  // namespace tamso::device
