// The table of one project's cloud-device sessions as one process sees it,
// shared with the project's other processes through the locked session store
// in .tamso. Lookups hand out copies: the next store write rebuilds the table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
#include "device/start_request.h"
#include "device/worker_records.h"
#include "device/worker_request.h"

namespace tamso::base {
class Event;
}

namespace tamso::api {
class AccountService;
class AppsService;
class DevicesService;
struct Families;
class VariablesService;
struct ActiveDeviceSessionItem;
struct StartDeviceRequest;
struct StartDeviceResponse;
}  // namespace tamso::api

namespace tamso::progress {
class Sink;
}

namespace tamso::device {

struct persistedState;
struct workerHealthResponse;

// The families of service operations the manager calls.
struct SessionServices {
  const api::AccountService& account;  // the key's organisation and e-mail
  const api::AppsService& apps;        // a start's app and build versions
  const api::DevicesService& devices;
  const api::VariablesService& variables;  // a start's launch variables
};

// The manager's families out of the service's; owner keeps them alive while
// the value lives.
std::shared_ptr<const SessionServices> sessionServicesOf(std::shared_ptr<const void> owner,
                                                         const api::Families& families);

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

// The install status callback: each new, non-empty status text.
using InstallStatusCallback = std::function<void(std::string_view status)>;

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

// Which sessions of the table a stop of all takes.
enum class StopScope : uint8_t {
  // Every session of the table, those adopted from the service included.
  kEverySession,
  // The sessions this project's front ends started or attached; adopted
  // ones are left running.
  kProjectSessions,
};

// The outcome of stopping every session: the per-session results, the
// sessions the scope left running, and the joined failures (the store
// write's included).
struct StopAllOutcome {
  DeviceSessionStopBatchResult Batch;
  std::vector<DeviceSession> LeftRunning;
  base::Status Status;
};

// The payload of a failure to record a change of the sessions in the
// project's session store; what the service was asked has been done (a stop
// that fails so was accepted).
struct SessionStoreNotUpdated {
  std::string cause;
  std::string Text() const { return "update device session store: " + cause; }
};

// The saved screenshots kept per session folder, and the session folders
// kept (the newest by modification time; the current one always stays).
inline constexpr size_t kAnchorImagesKept = 50;
inline constexpr size_t kAnchorSessionFoldersKept = 20;

class DeviceSessionManager {
 public:
  // services may be null (no service calls); what it holds must stay alive
  // while the manager holds it. An empty workDir means no store. The clock
  // drives timestamps and idle timers.
  DeviceSessionManager(std::shared_ptr<const SessionServices> services, std::string workDir,
                       base::Clock& clock = base::RealClock());
  ~DeviceSessionManager();
  DeviceSessionManager(const DeviceSessionManager&) = delete;
  DeviceSessionManager& operator=(const DeviceSessionManager&) = delete;

  void SetDevMode(bool devMode) { devMode_ = devMode; }
  // The wait for a start's answer after its caller has ended (see
  // kDefaultStartAnswerGrace). Set before the manager is shared.
  void SetStartAnswerGrace(base::Duration grace) { startAnswerGrace_ = grace; }
  // The wait for a start's answer once sessions are no longer accepted
  // (StopAcceptingSessions), also for a start whose caller had ended before;
  // the start answer grace when unset. Set before the manager is shared.
  void SetStopAcceptingGrace(base::Duration grace) { stopAcceptingGrace_ = grace; }
  // Where the manager's warnings and debug lines go (it must outlive the
  // manager); nowhere unless set. Set before the manager is shared.
  void SetProgressSink(progress::Sink* out) { out_ = out; }
  // From now on this process's choice of active session holds for its own
  // lookups across store writes: a session it starts while it has no choice
  // of its own becomes active, as does one chosen with SetActive or attached
  // by id, until that session leaves the table. The store's shared choice
  // changes only by the writes that set it. Call before the manager is
  // shared.
  void KeepOwnActiveChoice() { keepOwnActive_ = true; }
  // How the hints in this manager's errors write a call of a tool, given its
  // name and arguments; "tool(args)" unless set. Set before any use.
  using ToolCallWriter = std::function<std::string(std::string_view tool, std::string_view args)>;
  void SetToolCallWriter(ToolCallWriter write) { writeToolCall_ = std::move(write); }
  std::string ToolCall(std::string_view tool, std::string_view args = {}) const;
  void DisablePersistence();
  const std::string& WorkDir() const { return workDir_; }
  // The families of the next service call; null when there are none. A call
  // holds what it loaded until it ends.
  std::shared_ptr<const SessionServices> Services() const { return services_.load(); }
  // Replaces the families of later service calls (a new key of the
  // server's); the calls still running keep the ones they loaded.
  void SetServices(std::shared_ptr<const SessionServices> services) {
    services_.store(std::move(services));
  }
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
  // How long the session has been idle, never below zero: from the steady
  // clock since this manager last saw it active, when its last activity is
  // that one; from the wall clock otherwise (the service's own record).
  base::Duration IdleFor(const DeviceSession& session) const;
  int64_t ActiveIndex() const;
  size_t SessionCount() const;
  int64_t NextIndex() const;
  bool IsOwned(int64_t index) const;
  bool HasIdleTimer(int64_t index) const;
  // index < 0: the active session, else the only one.
  base::Result<DeviceSession> ResolveSession(int64_t index) const;

  // --- Provisioning ---
  // Starts a device, waits for its worker and registers it as an owned
  // session. The manager's lock is held only to register it, never across
  // the waits for the device. A start whose caller ends (or that the end of
  // accepting sessions meets) before the service answered waits for the
  // answer up to the start grace and then cancels the device it names.
  base::Result<StartedSession> StartSession(const base::Context& ctx,
                                            const StartSessionOptions& opts);
  // Registers a session this process started (owned, idle timer armed).
  base::Result<int64_t> registerStartedSession(DeviceSession session);

  // --- Stopping and idle expiry ---
  base::Status StopSession(const base::Context& ctx, int64_t index);
  base::Status StopResolvedSession(const base::Context& ctx, const DeviceSession* session);
  StopAllOutcome StopAllSessions(const base::Context& ctx, StopScope scope);
  // The cancels of the owned sessions go out together.
  base::Status StopOwnedSessions(const base::Context& ctx);
  // Sessions whose start completes from now on are cancelled instead of
  // registered.
  void StopAcceptingSessions();
  // Ends the best-effort step cancels still polling a step: called once this
  // process's sessions have been stopped at its end, when no step of theirs
  // can still run.
  void EndStepCancels();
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

  // The worker's health through the device proxy, else directly (5 seconds
  // of its own).
  base::Result<workerHealthResponse> healthCheckSession(const DeviceSession* session) const;
  // The same through the given families (null: directly), for a call that
  // holds the ones it loaded.
  base::Result<workerHealthResponse> healthCheckSession(const SessionServices* services,
                                                        const DeviceSession* session) const;
  // Whether the service still runs the session's worker; a failed lookup
  // counts as alive.
  SessionAliveness CheckSessionAlive(const base::Context& ctx, const DeviceSession* session) const;

  // --- Worker actions through the device proxy (worker_request.cpp) ---
  // The answer's bytes. Records the session's activity first; "/input" is
  // serialised per device across processes; a busy worker (503) is tried
  // once more after 2 seconds; failures are explained with the session's
  // status on the service. A WorkerHTTPError stays reachable in every error.
  base::Result<std::string> WorkerRequest(const base::Context& ctx, std::string_view path,
                                          const WorkerBody& body = {});
  // index < 0: the active session, else the only one.
  base::Result<std::string> WorkerRequestForSession(const base::Context& ctx, int64_t index,
                                                    std::string_view path,
                                                    const WorkerBody& body = {});
  base::Result<std::string> WorkerRequestOnSession(const base::Context& ctx,
                                                   const DeviceSession* session,
                                                   std::string_view path,
                                                   const WorkerBody& body = {});
  // One proxy exchange: no retry, no activity.
  base::Result<std::string> proxyWorkerRequestForSession(const base::Context& ctx,
                                                         const DeviceSession* session,
                                                         std::string_view path,
                                                         const WorkerBody& body = {}) const;
  // The same through the given families; null ones fail as having none.
  base::Result<std::string> proxyWorkerRequestForSession(const SessionServices* services,
                                                         const base::Context& ctx,
                                                         const DeviceSession* session,
                                                         std::string_view path,
                                                         const WorkerBody& body = {}) const;
  // Why the session's worker may not answer, from the service; "" when
  // nothing is known.
  std::string checkSessionStatusOnFailure(const DeviceSession* session) const;
  // Drops a session whose device the service reports ended from the table
  // and the store; it is no longer the active one.
  void forgetEndedSession(const DeviceSession& session);
  // The per-device input lock (nothing is locked without a project folder).
  base::Result<platform::fs::FileLock> lockInputAction(const base::Context& ctx,
                                                       const DeviceSession* session) const;

  // The PNG bytes of "/screenshot".
  base::Result<std::string> Screenshot(const base::Context& ctx);
  base::Result<std::string> ScreenshotForSession(const base::Context& ctx, int64_t index);
  base::Result<std::string> ScreenshotOnSession(const base::Context& ctx,
                                                const DeviceSession* session);

  // --- Live polls (live_polls.cpp) ---
  base::Result<DeviceLogsPollResponse> PollDeviceLogsForSession(const base::Context& ctx,
                                                                int64_t index,
                                                                std::string_view cursor, int limit);
  base::Result<DeviceLogsPollResponse> PollDeviceLogsOnSession(const base::Context& ctx,
                                                               const DeviceSession* session,
                                                               std::string_view cursor, int limit);
  base::Result<PerfPollResponse> PollPerformanceMetricsForSession(const base::Context& ctx,
                                                                  int64_t index,
                                                                  std::string_view cursor,
                                                                  int limit);
  base::Result<PerfPollResponse> PollPerformanceMetricsOnSession(const base::Context& ctx,
                                                                 const DeviceSession* session,
                                                                 std::string_view cursor,
                                                                 int limit);
  base::Result<NetworkPollResponse> PollNetworkRequestsForSession(const base::Context& ctx,
                                                                  int64_t index,
                                                                  std::string_view cursor,
                                                                  int limit, int64_t maxBytes);
  base::Result<NetworkPollResponse> PollNetworkRequestsOnSession(const base::Context& ctx,
                                                                 const DeviceSession* session,
                                                                 std::string_view cursor, int limit,
                                                                 int64_t maxBytes);

  // --- Installs, file downloads and live steps (device_actions.cpp) ---
  // A failed or cancelled install is a result whose success is false.
  base::Result<WorkerActionResponse> InstallAppForSessionWithProgress(
      const base::Context& ctx, int64_t index, const InstallStatusCallback& onStatus,
      const DeviceInstallRequest& req);
  base::Result<WorkerActionResponse> InstallAppForSession(const base::Context& ctx, int64_t index,
                                                          const DeviceInstallRequest& req);
  base::Result<WorkerActionResponse> InstallAppOnSessionWithProgress(
      const base::Context& ctx, const DeviceSession* session, const InstallStatusCallback& onStatus,
      const DeviceInstallRequest& req);
  base::Result<WorkerActionResponse> InstallAppOnSession(const base::Context& ctx,
                                                         const DeviceSession* session,
                                                         const DeviceInstallRequest& req);
  // Asks the worker to fetch a file onto the device.
  base::Result<WorkerActionResponse> DownloadFileForSession(const base::Context& ctx, int64_t index,
                                                            std::string_view url,
                                                            std::string_view filename);
  base::Result<WorkerActionResponse> DownloadFileOnSession(const base::Context& ctx,
                                                           const DeviceSession* session,
                                                           std::string_view url,
                                                           std::string_view filename);
  // Ending the context while the step runs asks the worker to cancel it.
  base::Result<LiveStepResponse> ExecuteLiveStepForSession(const base::Context& ctx, int64_t index,
                                                           const LiveStepRequest& req);
  base::Result<LiveStepResponse> ExecuteLiveStepOnSession(const base::Context& ctx,
                                                          const DeviceSession* session,
                                                          const LiveStepRequest& req);

  // --- Grounding and screen anchors (grounding.cpp, screen_anchors.cpp) ---
  // The worker's grounding first, else the service's on a fresh screenshot.
  base::Result<ResolvedTarget> ResolveTarget(const base::Context& ctx, std::string_view target);
  base::Result<ResolvedTarget> ResolveTargetForSession(const base::Context& ctx, int64_t index,
                                                       std::string_view target);
  base::Result<ResolvedTarget> ResolveTargetOnSession(const base::Context& ctx,
                                                      const DeviceSession* session,
                                                      std::string_view target);
  // Grounds on the image of the session's anchor through the service.
  base::Result<ResolvedTarget> ResolveTargetFromAnchor(const base::Context& ctx, int64_t index,
                                                       std::string_view screenToken,
                                                       std::string_view target);
  // The new anchor's token; "" when no session has the index.
  std::string MarkScreenshotAnchorWithImage(int64_t index, std::string_view image);
  std::string MarkScreenshotAnchor(int64_t index);
  void ClearScreenshotAnchor(int64_t index);
  // The full path of the PNG written for the anchor. The session's folder
  // then keeps only the newest kAnchorImagesKept images.
  base::Result<std::string> PersistAnchorImage(int64_t index, std::string_view screenToken,
                                               std::string_view image);
  struct AnchorImage {
    std::string Bytes;
    std::string Path;
  };
  base::Result<AnchorImage> LoadAnchorImage(int64_t index, std::string_view screenToken) const;
  // The project folder, else the system's temporary folder.
  std::string artifactRootDirectory() const;
  // Writes bytes to .tamso/mcp/<dir>/<fileName> below the artifact root
  // through a temporary file; the full path.
  base::Result<std::string> writePNGArtifact(std::string_view dir, std::string_view fileName,
                                             std::string_view bytes) const;

 private:
  struct idleTimer {
    uint64_t id = 0;
    sessionCacheIdentity identity;
    base::CancelFunc cancel;
  };

  // Called with mu_ held for writing.
  base::Result<int64_t> registerStartedSessionLocked(DeviceSession session);
  base::Result<std::string> waitForWorkerURL(const base::Context& ctx,
                                             const SessionServices& services,
                                             const std::string& workflowRunID,
                                             base::Duration timeout);
  base::Status persistSessionsWithMutation(const sessionCacheMutation& mutation);
  void applyPersistedSessions(std::vector<DeviceSession> sessions, int64_t activeIndex,
                              int64_t nextIndex);
  base::Status loadLocalCache();
  base::Status persistAllSessionsForBootstrap();
  persistedState ownState() const;
  // Cancels the session's run with `lock` released across the service's
  // answer, so other session calls go on meanwhile; then, with the lock held
  // again, removes the session only when the table still holds the same one
  // at that index. `lock` holds mu_ on entry and on return. Null services
  // send no cancel: the session is only removed.
  base::Status stopSessionReleasingLock(std::unique_lock<std::shared_mutex>& lock,
                                        const SessionServices* services, const base::Context& ctx,
                                        int64_t index, const DeviceSession& session);
  // The same for several sessions, whose cancels are sent side by side; one
  // result per session, in order.
  std::vector<base::Status> stopSessionsReleasingLock(
      std::unique_lock<std::shared_mutex>& lock, const SessionServices* services,
      const base::Context& ctx, const std::vector<std::pair<int64_t, DeviceSession>>& stopping);
  // After the service's answer to the cancel of one session, with mu_ held.
  base::Status finishStopLocked(int64_t index, const DeviceSession& session,
                                base::Status cancelled);
  // Makes the session at index the active one (and this process's own
  // choice when it keeps one); the previous choice is returned for undoing.
  struct activeChoice {
    int64_t index = -1;
    std::optional<sessionCacheIdentity> own;
  };
  activeChoice chooseActiveLocked(int64_t index);
  void restoreActiveLocked(const activeChoice& previous);
  // Points the active index at this process's own choice, when it keeps one
  // and the table still holds that session.
  void applyOwnActiveChoiceLocked();
  void resetIdleTimerForSessionLocked(int64_t index, const base::Context& ctx);
  void armIdleTimerLocked(int64_t index, base::Duration after);
  void stopIdleTimerLocked(int64_t index);
  void expireIdleSession(int64_t index, uint64_t timerID);
  void removeSessionLocked(int64_t index);
  // The organisation and e-mail of the API key; the cached ones when the
  // check fails and an organisation is known. Takes no lock.
  base::Result<std::pair<std::string, std::string>> fetchOrgInfo(
      const base::Context& ctx, const SessionServices& services, const std::string& cachedOrgID,
      const std::string& cachedEmail) const;
  // After a start whose answer was lost: the sessions the service lists for
  // this user on the platform, begun since `since`, that the table does not
  // hold (none when they cannot be listed). Takes the lock only to read.
  std::vector<api::ActiveDeviceSessionItem> lookForUnknownStart(const base::Context& ctx,
                                                                const SessionServices& services,
                                                                const std::string& platform,
                                                                base::Time since);
  base::Result<DeviceSession> resolveSessionByIDLocked(const base::Context& ctx,
                                                       const SessionServices& services,
                                                       std::string_view sessionID);
  std::string viewerURL(std::string_view sessionID) const;
  base::Result<std::string> workerRequestForSession(const base::Context& ctx,
                                                    const DeviceSession* session,
                                                    std::string_view path, const WorkerBody& body);
  base::Result<WorkerActionResponse> pollInstallUntilDone(const base::Context& ctx,
                                                          const DeviceSession* session,
                                                          const std::string& installID,
                                                          const InstallStatusCallback& onStatus);
  base::Result<LiveStepResponse> pollStepUntilDone(const base::Context& ctx,
                                                   const DeviceSession* session,
                                                   const std::string& stepID);
  void cancelStepBestEffort(const DeviceSession* session, const std::string& stepID);
  base::Result<ResolvedTarget> resolveTargetForSession(const base::Context& ctx,
                                                       const DeviceSession* session,
                                                       std::string_view target);
  base::Result<ResolvedTarget> resolveTargetViaWorkerForSession(const base::Context& ctx,
                                                                const DeviceSession* session,
                                                                std::string_view target);
  base::Result<ResolvedTarget> resolveTargetViaBackendForSession(const base::Context& ctx,
                                                                 const DeviceSession* session,
                                                                 std::string_view target);
  base::Result<ResolvedTarget> resolveTargetFromImageForSession(const base::Context& ctx,
                                                                const DeviceSession* session,
                                                                std::string_view target,
                                                                std::string_view image);
  std::string storeDir() const;
  // Removes the session's saved anchor images beyond the newest
  // kAnchorImagesKept, by capture time; `keep` (just written) always stays.
  void pruneAnchorImages(int64_t index, std::string_view keep) const;
  // Removes the anchor images of the session folders beyond the newest
  // kAnchorSessionFoldersKept, and each such folder left empty.
  void pruneAnchorSessionFolders(int64_t current) const;

  std::atomic<std::shared_ptr<const SessionServices>> services_;
  const std::string workDir_;
  base::Clock& clock_;

  // Records the session's activity as now: its LastActivity and, for
  // IdleFor, the steady time beside it.
  void noteActivity(DeviceSession& session);

  mutable std::shared_mutex mu_;
  std::map<int64_t, DeviceSession> sessions_;
  // Per session id: the wall time this manager set as the last activity and
  // the steady time it was set at.
  mutable std::mutex activityMu_;
  std::map<std::string, std::pair<base::Time, base::SteadyTime>> seenActivity_;
  std::set<int64_t> ownedSessions;
  std::set<int64_t> idleTimerDisabled;
  int64_t activeIndex_ = -1;
  int64_t nextIndex_ = 0;
  std::map<int64_t, idleTimer> idleTimers;
  std::map<int64_t, screenAnchorState> screenAnchors;
  std::string orgID_;
  std::string userEmail_;
  bool devMode_ = false;
  progress::Sink* out_ = nullptr;
  ToolCallWriter writeToolCall_;
  bool persistenceDisabled = false;
  bool acceptingSessions_ = true;
  // Fired when sessions are no longer accepted: the starts waiting for the
  // service's answer begin their grace.
  const std::unique_ptr<base::Event> sessionsEnding_;
  base::Duration startAnswerGrace_ = kDefaultStartAnswerGrace;
  std::optional<base::Duration> stopAcceptingGrace_;
  // The parent of every best-effort step cancel; EndStepCancels ends it.
  const std::pair<base::Context, base::CancelFunc> stepCancels_ =
      base::WithCancel(base::Background());
  bool keepOwnActive_ = false;
  std::optional<sessionCacheIdentity> ownActive_;

  // Timer tasks still running; the destructor waits for them.
  uint64_t timerSeq_ = 0;
  std::mutex timerThreadsMu_;
  std::condition_variable timerThreadsDone_;
  int timerThreads_ = 0;
  bool closing_ = false;
};

// The trimmed proof-review run id of a session's source metadata, or "".
std::string proofReviewRunID(const api::ActiveDeviceSessionItem& item);
// Whether a failed worker grounding may be retried through the service.
bool shouldFallbackToBackendGrounding(const base::Error* err);
// The width and height of a PNG image from its header; 1080 by 1920 for
// anything else.
std::pair<int64_t, int64_t> groundingImageSize(std::string_view image);

// The service's last activity, when it parses and is later than the session's.
void applyBackendLastActivity(DeviceSession& session, const api::ActiveDeviceSessionItem& bs);

}  // namespace tamso::device
