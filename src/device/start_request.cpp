#include "device/start_request.h"

#include <optional>
#include <thread>

#include "api/devices.h"
#include "api/devices_service.h"
#include "base/chan.h"
#include "base/gotext.h"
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

void StartsUnderWay::Wait() const {
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return count_ == 0; });
}

namespace {

base::Result<api::StartDeviceResponse> awaitAnswer(const base::Context& ctx,
                                                   const api::DevicesService& devices,
                                                   const api::StartDeviceRequest& req,
                                                   const DeviceStartEnds& ends) {
  // The request keeps the caller's values (the trace hand-off) but not its
  // end: once the service has it, only its answer names the device.
  auto [requestCtx, cancelRequest] = base::WithCancel(base::WithoutCancel(ctx));
  using answer = base::Result<api::StartDeviceResponse>;
  base::Chan<answer> answered(1);
  std::thread request([&devices, &req, &answered, requestCtx = requestCtx] {
    answered.TrySend(devices.StartDevice(requestCtx, &req));
  });
  std::optional<answer> got;
  auto take = [&got](std::optional<answer> a) {
    if (a) got = std::move(*a);
  };
  {
    base::Selector sel;
    sel.OnRecv<answer>(answered, take);
    if (ends.ending) sel.OnEvent(*ends.ending, [] {});
    (void)sel.Wait(ctx);
  }
  if (!got) {
    base::Selector sel;
    sel.OnRecv<answer>(answered, take);
    sel.OnTimeout(ends.grace, [] {});
    (void)sel.Wait(base::Background());
  }
  if (!got) {
    cancelRequest();
    progress::Or(ends.out).Warning(
        "The service did not answer the device start within {} of its cancellation; a "
        "device it starts for it stops at its idle time-out (see 'tamso device list')",
        base::FormatDuration(ends.grace));
    base::Result<std::optional<answer>> last = answered.Recv(base::Background());
    got = last.ok() && *last ? std::move(**last) : answer(Error("device start ended"));
  }
  request.join();
  cancelRequest();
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
    if (started.ok() && started->workflow_run_id && *started->workflow_run_id != base::UUID()) {
      (void)devices.CancelDevice(base::Background(), started->workflow_run_id->String());
    }
    return *ended;
  }
  return started;
}

}  // namespace tamso::device
