// One cloud-device session as the project's session table and its store file
// hold it, the identity that names a session across processes, and the
// outcomes of stopping sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"

namespace tamso::device {

struct DeviceSession {
  int64_t Index = 0;
  std::string SessionID;
  std::string WorkflowRunID;
  std::string TraceID;
  std::string WorkerBaseURL;
  std::string ViewerURL;
  std::optional<std::string> WhepURL;
  std::string Platform;
  int64_t ScreenWidth = 0;
  int64_t ScreenHeight = 0;
  base::Time StartedAt;
  base::Time LastActivity;
  base::Duration IdleTimeout{0};
  // Found among the user's sessions on the service, not started or attached
  // by this project's front ends.
  bool Adopted = false;

  bool operator==(const DeviceSession&) const = default;
};

// A session's name in the store: its service session id, else its run id.
struct sessionCacheIdentity {
  std::string sessionID;
  std::string workflowRunID;
};

sessionCacheIdentity sessionCacheIdentityFor(const DeviceSession* session);
// Equal non-empty session ids, or else equal non-empty run ids.
bool sessionCacheIdentitiesMatch(const sessionCacheIdentity& a, const sessionCacheIdentity& b);
bool sessionCacheContainsIdentity(const std::vector<sessionCacheIdentity>& identities,
                                  const DeviceSession& session);

// Fills the empty fields of local from the stored record; the later of the
// two last activities is kept. The index is left alone.
void mergePersistedSession(const DeviceSession* existing, DeviceSession* local);

struct DeviceSessionStopResult {
  int64_t SessionIndex = 0;
  std::string SessionID;
  std::string WorkflowRunID;
  bool RequestAccepted = false;
  bool SessionSettled = false;
  bool DeviceReleased = false;
  std::string Error;
};

struct DeviceSessionStopBatchResult {
  bool RequestAccepted = true;
  bool SessionSettled = true;
  bool DeviceReleased = true;
  std::vector<DeviceSessionStopResult> Results;
};

// The JSON texts of the records (indented when asked, no final line feed).
std::string EncodeDeviceSession(const DeviceSession& session, bool indent = false);
std::string EncodeStopResult(const DeviceSessionStopResult& result, bool indent = false);
std::string EncodeStopBatchResult(const DeviceSessionStopBatchResult& result, bool indent = false);

}  // namespace tamso::device
