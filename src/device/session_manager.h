// The table of one project's cloud-device sessions as one process sees it,
// shared with the project's other processes through the locked session store
// in .tamso. Lookups hand out copies: the next store write rebuilds the table.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "device/session.h"

namespace tamso::api {
class Client;
struct ActiveDeviceSessionItem;
}  // namespace tamso::api

namespace tamso::device {

struct persistedState;
struct workerHealthResponse;

// One change of the store: only the sessions named here are touched.
struct sessionCacheMutation {
  std::vector<sessionCacheIdentity> removedSessions;
  std::vector<DeviceSession> addedSessions;
  std::vector<DeviceSession> updatedSessions;
  bool updateActive = false;
  bool resetNextIndex = false;
};

// The latest screenshot kept for grounding.
struct screenAnchorState {
  std::string Token;
  std::string ImageBytes;
  std::string ImagePath;
};

struct BuildVersionURL {
  std::string URL;
  std::string PackageName;
};

struct StartSessionOptions;

struct StartedSession {
  int64_t Index = -1;
  DeviceSession Session;
};

struct AttachedSession {
  int64_t Index = -1;
  DeviceSession Session;
};

// The outcome of stopping every session: the per-session results, and the
// joined failures (the store write's included).
struct StopAllOutcome {
  DeviceSessionStopBatchResult Batch;
  base::Status Status;
};

class DeviceSessionManager {
 public:
  // apiClient may be null (no service calls) and must outlive the manager;
  // an empty workDir means no store. The clock drives timestamps and idle
  // timers.
  DeviceSessionManager(const api::Client* apiClient, std::string workDir,
                       base::Clock& clock = base::RealClock());
  ~DeviceSessionManager();
  DeviceSessionManager(const DeviceSessionManager&) = delete;
  DeviceSessionManager& operator=(const DeviceSessionManager&) = delete;

  void SetDevMode(bool devMode) { devMode_ = devMode; }
  void DisablePersistence();
  const std::string& WorkDir() const { return workDir_; }
  const api::Client* APIClient() const { return apiClient_; }
  void SetOrgInfo(std::string orgID, std::string userEmail);
  std::pair<std::string, std::string> OrgInfo() const;

  base::Result<BuildVersionURL> ResolveBuildVersionURL(const base::Context& ctx,
                                                       std::string_view buildVersionID) const;

  // --- Lookup and switching ---
  std::optional<DeviceSession> GetActive() const;
  std::optional<DeviceSession> GetSession(int64_t index) const;
  // Fails when the store could not be written; the choice is then undone.
  base::Status SetActive(int64_t index);
  std::vector<DeviceSession> ListSessions() const;
  int64_t ActiveIndex() const;
  size_t SessionCount() const;
  int64_t NextIndex() const;
  bool IsOwned(int64_t index) const;
  bool HasIdleTimer(int64_t index) const;
  // index < 0: the active session, else the only one.
  base::Result<DeviceSession> ResolveSession(int64_t index) const;

  // --- Provisioning ---
  // Starts a device, waits for its worker and registers it as an owned
  // session. Holds the manager's lock throughout.
  base::Result<StartedSession> StartSession(const base::Context& ctx,
                                            const StartSessionOptions& opts);
  // Registers a session this process started (owned, idle timer armed).
  base::Result<int64_t> registerStartedSession(DeviceSession session);

  // --- Stopping and idle expiry ---
  base::Status StopSession(const base::Context& ctx, int64_t index);
  base::Status StopResolvedSession(const base::Context& ctx, const DeviceSession* session);
  StopAllOutcome StopAllSessions(const base::Context& ctx);
  base::Status StopOwnedSessions(const base::Context& ctx);
  // Records a device action; the store write's failure is returned.
  base::Status ResetIdleTimer(int64_t index);
  void StopIdleTimer(int64_t index);

  // --- Store ---
  // The active session, loading the store when the table has none.
  base::Result<std::optional<DeviceSession>> LoadPersistedSession();

  // --- Reconciliation with the service ---
  base::Status SyncSessions(const base::Context& ctx);
  base::Result<AttachedSession> AttachBySessionID(const base::Context& ctx,
                                                  std::string_view sessionID);
  base::Result<DeviceSession> ResolveSessionByID(const base::Context& ctx,
                                                 std::string_view sessionID);

  // The worker's health through the device proxy (5 seconds of its own).
  base::Result<workerHealthResponse> healthCheckSession(const DeviceSession* session) const;

 private:
  struct idleTimer {
    uint64_t id = 0;
    sessionCacheIdentity identity;
    base::CancelFunc cancel;
  };

  // Called with mu_ held for writing.
  base::Result<int64_t> registerStartedSessionLocked(DeviceSession session);
  base::Result<std::string> waitForWorkerURL(const base::Context& ctx,
                                             const std::string& workflowRunID,
                                             base::Duration timeout);
  base::Status persistSessionsWithMutation(const sessionCacheMutation& mutation);
  void applyPersistedSessions(std::vector<DeviceSession> sessions, int64_t activeIndex,
                              int64_t nextIndex);
  base::Status loadLocalCache();
  base::Status persistAllSessionsForBootstrap();
  persistedState ownState() const;
  base::Status stopSessionAtIndexLocked(const base::Context& ctx, int64_t index,
                                        const DeviceSession* session);
  void resetIdleTimerForSessionLocked(int64_t index, const base::Context& ctx);
  void armIdleTimerLocked(int64_t index, base::Duration after);
  void stopIdleTimerLocked(int64_t index);
  void expireIdleSession(int64_t index, uint64_t timerID);
  void removeSessionLocked(int64_t index);
  base::Status ensureOrgInfoLocked(const base::Context& ctx);
  base::Result<DeviceSession> resolveSessionByIDLocked(const base::Context& ctx,
                                                       std::string_view sessionID);
  std::string viewerURL(std::string_view sessionID) const;
  std::string storeDir() const;

  const api::Client* apiClient_;
  const std::string workDir_;
  base::Clock& clock_;

  mutable std::shared_mutex mu_;
  std::map<int64_t, DeviceSession> sessions_;
  std::set<int64_t> ownedSessions;
  std::set<int64_t> idleTimerDisabled;
  int64_t activeIndex_ = -1;
  int64_t nextIndex_ = 0;
  std::map<int64_t, idleTimer> idleTimers;
  std::map<int64_t, screenAnchorState> screenAnchors;
  std::string orgID_;
  std::string userEmail_;
  bool devMode_ = false;
  bool persistenceDisabled = false;

  // Timer tasks still running; the destructor waits for them.
  uint64_t timerSeq_ = 0;
  std::mutex timerThreadsMu_;
  std::condition_variable timerThreadsDone_;
  int timerThreads_ = 0;
  bool closing_ = false;
};

// The trimmed proof-review run id of a session's source metadata, or "".
std::string proofReviewRunID(const api::ActiveDeviceSessionItem& item);
// The service's last activity, when it parses and is later than the session's.
void applyBackendLastActivity(DeviceSession& session, const api::ActiveDeviceSessionItem& bs);

}  // namespace tamso::device
