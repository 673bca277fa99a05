// A worker request on a given session, as the actions that talk to a
// session's worker take it: through a session manager in the program, a
// scripted stand-in in tests.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tamso::device {

class DeviceSessionManager;
struct DeviceSession;
struct WorkerBody;

class workerSessionRequester {
 public:
  virtual ~workerSessionRequester() = default;
  virtual base::Result<std::string> WorkerRequestOnSession(const base::Context& ctx,
                                                           const DeviceSession* session,
                                                           std::string_view path,
                                                           const WorkerBody& body) = 0;
};

// The requester view of a session manager (which must outlive it).
class managerRequester final : public workerSessionRequester {
 public:
  explicit managerRequester(DeviceSessionManager& mgr) : mgr_(mgr) {}
  base::Result<std::string> WorkerRequestOnSession(const base::Context& ctx,
                                                   const DeviceSession* session,
                                                   std::string_view path,
                                                   const WorkerBody& body) override;

 private:
  DeviceSessionManager& mgr_;
};

}  // namespace tamso::device
