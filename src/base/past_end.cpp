#include "base/past_end.h"

#include <thread>

#include "base/chan.h"

namespace tamso::base {

void CallPastEnd(const Context& ctx, const PastEnd& past,
                 const std::function<void(const Context&)>& call) {
  auto [callCtx, cancelCall] = WithCancel(WithoutCancel(ctx));
  Event done;
  std::thread caller([&call, &done, callCtx = callCtx] {
    call(callCtx);
    done.Fire();
  });
  {
    Selector sel;
    sel.OnEvent(done, [] {});
    if (past.ending) sel.OnEvent(*past.ending, [] {});
    (void)sel.Wait(ctx);
  }
  if (!done.Fired()) (void)done.Wait(Background(), past.grace);
  if (!done.Fired()) {
    if (past.graceOver) past.graceOver();
    cancelCall();
  }
  caller.join();
  cancelCall();
}

}  // namespace tamso::base
