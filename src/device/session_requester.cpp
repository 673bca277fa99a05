#include "device/session_requester.h"

#include "device/session_manager.h"

namespace tamso::device {

base::Result<std::string> managerRequester::WorkerRequestOnSession(const base::Context& ctx,
                                                                   const DeviceSession* session,
                                                                   std::string_view path,
                                                                   const WorkerBody& body) {
  return mgr_.WorkerRequestOnSession(ctx, session, path, body);
}

}  // namespace tamso::device
