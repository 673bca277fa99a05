// Releasing devices: one session, a resolved record, all or the owned ones;
// and the idle timers of the sessions this process started.
#include <fmt/format.h>

#include <thread>

#include "api/devices.h"
#include "api/devices_service.h"
#include "base/chan.h"
#include "beforesession/values_file.h"
#include "device/session_manager.h"
#include "device/session_store.h"
#include "progress/sink.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;

namespace {

// Marks the error with the SessionStoreNotUpdated type, so a caller can tell "the action took
// effect but the store was not written" from a stop that the service refused.
Status storeUpdateFailed(const Error& err) {
  return Error::Of(SessionStoreNotUpdated{err.text()}, err);
}

// Needs at least one error, since front() of an empty list is undefined; StopAllSessions checks
// this before the call. A single error is returned untouched with its own causes. Several are
// joined one per line, and only the first is kept as the cause.
Error joinErrors(const std::vector<Error>& errors) {
  std::string text;
  for (const Error& e : errors) {
    if (!text.empty()) text += '\n';
    text += e.text();
  }
  return errors.size() == 1 ? errors.front() : Error::WithCause(text, errors.front());
}

// The cancel of a run, or the stop of a service session by id.
Status cancelOnService(progress::Sink& out, const api::DevicesService& devices,
                       const base::Context& ctx, const std::string& runID,
                       const std::string& sessionID, bool byRun) {
  // `byRun` picks both the call and the id that the log lines name; the other id is ignored, which
  // is why callers may pass it empty.
  Result<api::CancelDeviceResponse> resp =
      byRun ? devices.CancelDevice(ctx, runID) : devices.StopDeviceSession(ctx, sessionID);
  const std::string& name = byRun ? runID : sessionID;
  if (!resp.ok()) {
    out.Debug("CancelDevice failed for {}: {}", name, resp.error().text());
    // Wrapped rather than replaced: StopAllSessions looks inside this error for a
    // DeviceSessionStopPendingError.
    return Error::Wrap("backend cancel failed", resp.error());
  }
  out.Debug("CancelDevice succeeded for {}: {}", name, resp->message);
  return base::Ok();
}

}  // namespace

// Needs the exclusive lock. It clears all that is kept under the index except the idle timer,
// which the stop paths have ended beforehand. The comparison with ownActive_ has to come before
// the erase, as it reads the entry.
void DeviceSessionManager::removeSessionLocked(int64_t index) {
  if (auto it = sessions_.find(index);
      it != sessions_.end() && ownActive_ &&
      sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&it->second), *ownActive_)) {
    ownActive_.reset();
  }
  sessions_.erase(index);
  screenAnchors.erase(index);
  ownedSessions.erase(index);
  idleTimerDisabled.erase(index);
  // When the active session goes, the lowest remaining index takes over, as the map is ordered:
  // with 0, 2 and 5 in the table and 2 active, removing 2 makes 0 active. An empty table gives -1.
  if (activeIndex_ == index) activeIndex_ = sessions_.empty() ? -1 : sessions_.begin()->first;
}

// The lock must be held on entry and is held again on return, but not in between. So `session`
// must be the caller's own copy and not a reference into the table, and iterators taken before the
// call must not be used after it. Without services no cancel is sent and the record is simply
// removed.
Status DeviceSessionManager::stopSessionReleasingLock(std::unique_lock<std::shared_mutex>& lock,
                                                      const SessionServices* services,
                                                      const base::Context& ctx, int64_t index,
                                                      const DeviceSession& session) {
  // Ended before the lock is released, so the idle timer cannot send a second cancel for this
  // session while the first one waits for its answer.
  stopIdleTimerLocked(index);
  Status cancelled = base::Ok();
  if (services) {
    // The service's answer may take long: other session calls go on meanwhile.
    lock.unlock();
    cancelled = cancelOnService(progress::Or(out_), services->devices, ctx, session.WorkflowRunID,
                                "", true);
    lock.lock();
  }
  return finishStopLocked(index, session, std::move(cancelled));
}

// The second half of a stop, run with the lock held again. It compares identities and not just the
// index, because another call may have removed the session or put a different one in its place
// during the wait.
Status DeviceSessionManager::finishStopLocked(int64_t index, const DeviceSession& session,
                                              Status cancelled) {
  // The table may have changed meanwhile: only the same session is touched.
  auto it = sessions_.find(index);
  const bool same =
      it != sessions_.end() && sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&it->second),
                                                           sessionCacheIdentityFor(&session));
  if (!cancelled.ok()) {
    // The timer was ended before the cancel. As the device may still be running, a failed stop
    // starts it again with the full idle timeout, so the session does not stay without one.
    if (same) resetIdleTimerForSessionLocked(index, base::Background());
    return cancelled;
  }
  (void)beforesession::ClearSessionValues(workDir_, session.SessionID);
  if (same) removeSessionLocked(index);
  return base::Ok();
}

// Stops several sessions at once, so that the wait is about as long as the slowest answer and not
// the sum of them. The lock is held on entry and on return, as for a single stop. The results come
// back in the order of `stopping`, which callers rely on to match them by position.
std::vector<Status> DeviceSessionManager::stopSessionsReleasingLock(
    std::unique_lock<std::shared_mutex>& lock, const SessionServices* services,
    const base::Context& ctx, const std::vector<std::pair<int64_t, DeviceSession>>& stopping) {
  // A single session needs no extra thread and takes the plain path.
  if (stopping.size() == 1) {
    return {stopSessionReleasingLock(lock, services, ctx, stopping[0].first, stopping[0].second)};
  }
  for (const auto& [index, session] : stopping)
    stopIdleTimerLocked(index);
  // Sized in full before the threads start: each thread writes just its own element and the vector
  // never grows, so the writes need no lock of their own.
  std::vector<Status> cancelled(stopping.size(), base::Ok());
  if (services && !stopping.empty()) {
    lock.unlock();
    std::vector<std::thread> senders;
    senders.reserve(stopping.size());
    for (size_t i = 0; i < stopping.size(); ++i) {
      // `i` is captured by value because the loop moves on while the thread runs; the rest is
      // captured by reference and outlives the threads, which are joined below.
      senders.emplace_back([&, i] {
        cancelled[i] = cancelOnService(progress::Or(out_), services->devices, ctx,
                                       stopping[i].second.WorkflowRunID, "", true);
      });
    }
    // All answers must be in before `cancelled` is read. Joining before the lock is taken again
    // also keeps the table free for other calls during the wait.
    for (std::thread& t : senders)
      t.join();
    lock.lock();
  }
  std::vector<Status> out;
  out.reserve(stopping.size());
  for (size_t i = 0; i < stopping.size(); ++i)
    out.push_back(finishStopLocked(stopping[i].first, stopping[i].second, cancelled[i]));
  return out;
}

Status DeviceSessionManager::StopSession(const base::Context& ctx, int64_t index) {
  const std::shared_ptr<const SessionServices> services = Services();
  std::unique_lock lock(mu_);
  auto it = sessions_.find(index);
  if (it == sessions_.end()) return Error(fmt::format("no session at index {}", index));
  // A copy, because the entry may be changed or erased once the lock is released.
  const DeviceSession session = it->second;
  Status stopped = stopSessionReleasingLock(lock, services.get(), ctx, index, session);
  sessionCacheMutation mutation;
  if (stopped.ok()) {
    mutation.removedSessions.push_back(sessionCacheIdentityFor(&session));
    mutation.updateActive = true;
  }
  // Saved even after a failed stop, then with an empty mutation: the merge still brings the table
  // in line with the store. If both go wrong, the stop's error is the one returned.
  Status saved = persistSessionsWithMutation(mutation);
  if (!stopped.ok()) return stopped;
  if (!saved.ok()) return storeUpdateFailed(saved.error());
  return base::Ok();
}

// Handles a record that may or may not be in this process's table. A known index takes the same
// path as StopSession, with table and store updated; otherwise only the service is asked and the
// session's values are cleared.
Status DeviceSessionManager::StopResolvedSession(const base::Context& ctx,
                                                 const DeviceSession* session) {
  if (!session) return Error("no session resolved to stop");
  const std::shared_ptr<const SessionServices> services = Services();
  std::unique_lock lock(mu_);
  if (sessions_.count(session->Index)) {
    // Copied because the caller's pointer may lead into the table, which the save below rebuilds.
    const DeviceSession record = *session;
    Status stopped = stopSessionReleasingLock(lock, services.get(), ctx, record.Index, record);
    sessionCacheMutation mutation;
    if (stopped.ok()) {
      mutation.removedSessions.push_back(sessionCacheIdentityFor(&record));
      mutation.updateActive = true;
    }
    Status saved = persistSessionsWithMutation(mutation);
    if (!stopped.ok()) return stopped;
    if (!saved.ok()) return storeUpdateFailed(saved.error());
    return base::Ok();
  }
  lock.unlock();
  if (!services) return Error("no API client configured");
  // The run id is preferred. The session id is used only when it is the one id present: an empty
  // run id with a session id gives false, while both ids set, or both empty, give true.
  bool byRun = !session->WorkflowRunID.empty() || session->SessionID.empty();
  TAMSO_TRY(cancelOnService(progress::Or(out_), services->devices, ctx, session->WorkflowRunID,
                            session->SessionID, byRun));
  (void)beforesession::ClearSessionValues(workDir_, session->SessionID);
  return base::Ok();
}

// Stops the sessions one after another and goes on after a failure, so one refused stop does not
// keep the rest running. The indexes are gathered first because each stop releases the lock, and
// the table may change under a running iteration. With kProjectSessions, adopted sessions are left
// alone and reported in LeftRunning.
StopAllOutcome DeviceSessionManager::StopAllSessions(const base::Context& ctx, StopScope scope) {
  const std::shared_ptr<const SessionServices> services = Services();
  std::unique_lock lock(mu_);
  StopAllOutcome out;
  std::vector<int64_t> indexes;
  for (const auto& [index, session] : sessions_) {
    if (scope == StopScope::kProjectSessions && session.Adopted) {
      out.LeftRunning.push_back(session);
      continue;
    }
    indexes.push_back(index);  // ascending
  }
  std::vector<sessionCacheIdentity> removed;
  std::vector<Error> failures;
  for (int64_t index : indexes) {
    auto found = sessions_.find(index);
    if (found == sessions_.end()) continue;  // stopped by another call meanwhile
    const DeviceSession session = found->second;
    // The three flags start out true, which is the result of a plain success; the branches below
    // lower them.
    DeviceSessionStopResult result{index, session.SessionID, session.WorkflowRunID, true, true,
                                   true};
    Status stopped = stopSessionReleasingLock(lock, services.get(), ctx, index, session);
    if (stopped.ok()) {
      removed.push_back(sessionCacheIdentityFor(&session));
    } else if (const auto* pending =
                   base::As<api::DeviceSessionStopPendingError>(stopped.error())) {
      // A pending stop was accepted but is not finished. A flag missing from the answer counts as
      // not done. It is not added to `failures`, and the record stays in the table, since
      // finishStopLocked removes it only on success.
      result.SessionSettled = pending->Response.session_settled.value_or(false);
      result.DeviceReleased = pending->Response.device_released.value_or(false);
    } else {
      result.RequestAccepted = result.SessionSettled = result.DeviceReleased = false;
      result.Error = stopped.error().text();
      failures.push_back(stopped.error());
    }
    // The batch flags are joined with "and": if one of three sessions is not released,
    // DeviceReleased is false for the whole batch and later successes do not raise it again.
    out.Batch.RequestAccepted = out.Batch.RequestAccepted && result.RequestAccepted;
    out.Batch.SessionSettled = out.Batch.SessionSettled && result.SessionSettled;
    out.Batch.DeviceReleased = out.Batch.DeviceReleased && result.DeviceReleased;
    out.Batch.Results.push_back(std::move(result));
  }
  // Numbering starts over only once the table is empty. The save needs this too, because it takes
  // the larger of nextIndex_ and the stored value unless resetNextIndex is set and the merged list
  // is empty.
  if (sessions_.empty()) nextIndex_ = 0;
  sessionCacheMutation mutation;
  mutation.removedSessions = removed;
  mutation.updateActive = !removed.empty();
  mutation.resetNextIndex = sessions_.empty();
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    failures.push_back(storeUpdateFailed(saved.error()).error());
  }
  if (!failures.empty()) out.Status = joinErrors(failures);
  return out;
}

// Stops just the sessions listed in ownedSessions, all at the same time. A failure does not hold
// back the others: the ones that did stop are still removed from the store, and the first error in
// index order is returned ahead of a failed save.
Status DeviceSessionManager::StopOwnedSessions(const base::Context& ctx) {
  const std::shared_ptr<const SessionServices> services = Services();
  std::unique_lock lock(mu_);
  std::optional<Error> first;
  std::vector<sessionCacheIdentity> removed;
  std::vector<std::pair<int64_t, DeviceSession>> owned;
  for (int64_t index : ownedSessions) {
    if (auto it = sessions_.find(index); it != sessions_.end())
      owned.emplace_back(index, it->second);
  }
  std::vector<Status> stopped = stopSessionsReleasingLock(lock, services.get(), ctx, owned);
  // `owned` and `stopped` match by position. Identities are taken from the copies, as the table
  // entries of stopped sessions are gone by now.
  for (size_t i = 0; i < owned.size(); ++i) {
    if (stopped[i].ok()) {
      removed.push_back(sessionCacheIdentityFor(&owned[i].second));
    } else if (!first) {
      first = stopped[i].error();
    }
  }
  sessionCacheMutation mutation;
  mutation.removedSessions = removed;
  mutation.updateActive = !removed.empty();
  Status saved = persistSessionsWithMutation(mutation);
  if (first) return *first;
  if (!saved.ok()) return storeUpdateFailed(saved.error());
  return base::Ok();
}

void DeviceSessionManager::StopAcceptingSessions() {
  {
    std::unique_lock lock(mu_);
    // Lowered under the lock and before the signal below, so that whoever is woken by the signal
    // and then takes the lock finds the flag already false. StartSession hands the same signal to
    // RequestDeviceStart.
    acceptingSessions_ = false;
  }
  sessionsEnding_->Fire();
}

void DeviceSessionManager::EndStepCancels() {
  stepCancels_.second();
}

// An unknown index counts as success, so a caller need not care whether the session was stopped
// meanwhile. The new activity time is also saved, because expireIdleSession in another process
// reads it from the store before it stops a device.
Status DeviceSessionManager::ResetIdleTimer(int64_t index) {
  std::unique_lock lock(mu_);
  auto it = sessions_.find(index);
  if (it == sessions_.end()) return base::Ok();
  noteActivity(it->second);
  resetIdleTimerForSessionLocked(index, base::Background());
  sessionCacheMutation mutation;
  mutation.updatedSessions.push_back(it->second);
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    return storeUpdateFailed(saved.error());
  }
  return base::Ok();
}

void DeviceSessionManager::StopIdleTimer(int64_t index) {
  std::unique_lock lock(mu_);
  if (!sessions_.count(index)) return;
  // More than a one-time stop: while the index is in this set, resetIdleTimerForSessionLocked arms
  // nothing, so later activity does not bring the timer back.
  idleTimerDisabled.insert(index);
  stopIdleTimerLocked(index);
}

void DeviceSessionManager::stopIdleTimerLocked(int64_t index) {
  auto it = idleTimers.find(index);
  if (it == idleTimers.end()) return;
  // The cancel ends the sleep of the timer's thread, which then leaves without expiring the
  // session. A thread that had already woken and waits for the lock is caught by the erase, as it
  // no longer finds its id.
  it->second.cancel();
  idleTimers.erase(it);
}

// Starts the idle time over in full. The old timer is ended first, so a session that no longer
// qualifies is left with none. A timer is armed only for a session that this process owns, whose
// timer is not disabled and whose timeout is above zero.
void DeviceSessionManager::resetIdleTimerForSessionLocked(int64_t index, const base::Context&) {
  stopIdleTimerLocked(index);
  auto it = sessions_.find(index);
  if (it == sessions_.end() || !ownedSessions.count(index) || idleTimerDisabled.count(index) ||
      it->second.IdleTimeout.count() <= 0) {
    return;
  }
  armIdleTimerLocked(index, it->second.IdleTimeout);
}

// Expects the index to be in sessions_ and its old timer to be gone already, since the assignment
// below would replace an entry without cancelling it.
void DeviceSessionManager::armIdleTimerLocked(int64_t index, base::Duration after) {
  {
    // The check of closing_ and the count go under one lock, so a thread is either counted before
    // closing begins or not started at all. The thread is detached, so this count is what tells
    // whether one still runs.
    std::lock_guard threads(timerThreadsMu_);
    if (closing_) return;
    ++timerThreads_;
  }
  auto [timerCtx, cancel] = base::WithCancel(base::Background());
  // A fresh number for each arming. It lets expireIdleSession tell this timer from an earlier or
  // later one under the same index.
  uint64_t id = ++timerSeq_;
  idleTimers[index] = idleTimer{id, sessionCacheIdentityFor(&sessions_.at(index)), cancel};
  std::thread([this, index, id, timerCtx = timerCtx, after] {
    if (clock_.Sleep(timerCtx, after).ok()) expireIdleSession(index, id);
    // The count drops as the thread's last use of the manager. The notification is sent with the
    // mutex held, so a waiter that checks the count under it cannot go on before notify_all has
    // returned.
    std::lock_guard threads(timerThreadsMu_);
    --timerThreads_;
    timerThreadsDone_.notify_all();
  }).detach();
}

// Runs on the timer's own thread and takes the lock itself. It ends in one of three ways: nothing
// is done because the session is gone, changed or exempt, the timer is armed again for the time
// left, or the device is stopped.
void DeviceSessionManager::expireIdleSession(int64_t index, uint64_t timerID) {
  std::unique_lock lock(mu_);
  // Only the timer still armed under this index may act: a stopped or
  // re-keyed one finds another id, or none.
  auto timer = idleTimers.find(index);
  if (timer == idleTimers.end() || timer->second.id != timerID) return;
  // Copied before the erase, which makes `timer` invalid. The entry goes first because this timer
  // has fired; a new one can then be armed under the same index.
  sessionCacheIdentity identity = timer->second.identity;
  idleTimers.erase(timer);
  auto it = sessions_.find(index);
  if (it == sessions_.end() || !ownedSessions.count(index) || idleTimerDisabled.count(index)) {
    return;
  }
  if (!sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&it->second), identity)) return;

  // Another process may have used the device meanwhile: its last activity
  // is in the store.
  if (!workDir_.empty()) {
    // A store that cannot be read or is not valid is passed over, and the time in the table
    // decides. A stored time is taken only when it is later, so the last activity never moves back
    // here.
    Result<storeRead> read = readSessionStore(storeDir() + "/" + kSessionStoreFile);
    if (read.ok() && read->kind == storeRead::kValid) {
      for (const std::optional<DeviceSession>& stored : read->state.sessions) {
        if (stored && sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&*stored), identity) &&
            stored->LastActivity > it->second.LastActivity) {
          it->second.LastActivity = stored->LastActivity;
        }
      }
    }
  }
  base::Time due = it->second.LastActivity.Add(it->second.IdleTimeout);
  base::Time now = clock_.Now();
  // With a timeout of 900 seconds and a last activity at 12:10:00, a timer that fires at 12:15:00
  // finds the session due at 12:25:00 and sleeps another 600 seconds. A session due exactly now is
  // stopped.
  if (due > now) {
    armIdleTimerLocked(index, due.Sub(now));
    return;
  }
  const DeviceSession session = it->second;
  const std::shared_ptr<const SessionServices> services = Services();
  // If the service refuses, finishStopLocked has already armed a new timer, so the stop is tried
  // again after another idle period. The store is left as it was in that case.
  if (stopSessionReleasingLock(lock, services.get(), base::Background(), index, session).ok()) {
    sessionCacheMutation mutation;
    mutation.removedSessions.push_back(sessionCacheIdentityFor(&session));
    mutation.updateActive = true;
    (void)persistSessionsWithMutation(mutation);
  }
}

}  // namespace tamso::device
