// Reconciling the table with the user's active sessions on the service, and
// attaching one session of the service by its id.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "api/account.h"
#include "api/account_service.h"
#include "api/devices.h"
#include "api/devices_service.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "beforesession/values_file.h"
#include "device/session_manager.h"
#include "device/session_records.h"
#include "device/start_session.h"
#include "progress/sink.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;

namespace {

constexpr auto kAdoptedIdleTimeout = std::chrono::seconds(300);

// An id shorter than eight characters comes back whole, since substr clamps the length.
std::string shortID(std::string_view id) {
  return std::string(id.substr(0, 8));
}

// An error that is not an APIError, such as a failed connection, is not a "not found".
// SyncSessions relies on this, as it takes a 404 as proof that a session is gone.
bool isNotFound(const Error& err) {
  const api::APIError* api = base::As<api::APIError>(err);
  return api && api->StatusCode == 404;
}

// The list must not be empty, because front() is read. A single error is returned unchanged;
// several become one text with a line for each, and the first stays on as the cause.
Error joinLines(const std::vector<Error>& errors) {
  std::string text;
  for (const Error& e : errors) {
    if (!text.empty()) text += '\n';
    text += e.text();
  }
  return errors.size() == 1 ? errors.front() : Error::WithCause(text, errors.front());
}

}  // namespace

// Missing metadata, a missing key and a value that is not a string all give the empty string.
// SyncSessions does not adopt a listed session for which this returns anything else.
std::string proofReviewRunID(const api::ActiveDeviceSessionItem& item) {
  if (!item.source_metadata) return "";
  auto it = item.source_metadata->find("scm_review_run_id");
  if (it == item.source_metadata->end() || !it->second.is_string()) return "";
  return base::text::Trimmed(it->second.get<std::string>());
}

// Moves LastActivity forward only. With 12:05 in the table, a service time of 12:03 changes
// nothing and 12:07 replaces it. A time that is absent or does not parse is ignored.
void applyBackendLastActivity(DeviceSession& session, const api::ActiveDeviceSessionItem& bs) {
  if (!bs.last_activity_at) return;
  Result<base::Time> at = base::ParseRFC3339(*bs.last_activity_at);
  if (at.ok() && *at > session.LastActivity) session.LastActivity = *at;
}

// Takes the cached values as arguments instead of reading the members, so SyncSessions can call it
// with mu_ released. Any validation failure falls back to the cache as long as an organization id
// is cached; the cached email may be empty even then.
Result<std::pair<std::string, std::string>> DeviceSessionManager::fetchOrgInfo(
    const base::Context& ctx, const SessionServices& services, const std::string& cachedOrgID,
    const std::string& cachedEmail) const {
  Result<api::ValidateAPIKeyResponse> key = services.account.ValidateAPIKey(ctx);
  if (key.ok()) return std::make_pair(key->org_id, key->email);
  if (!cachedOrgID.empty()) {
    progress::Or(out_).Debug("failed to validate API key, using cached org info: {}",
                             key.error().text());
    return std::make_pair(cachedOrgID, cachedEmail);
  }
  return Error::Wrap("failed to validate API key", key.error());
}

namespace {

// What the service said of one session of the table, found without the lock.
struct syncedSession {
  DeviceSession before;                  // the session as it was read
  std::optional<std::string> sessionID;  // its id on the service, when matched by run
  std::optional<api::ActiveDeviceSessionItem> listed;
  bool stopConfirmed = false;
};

// Both ids must be unchanged for an answer to be applied. Differences in other fields, such as
// LastActivity, do not matter.
bool sameSyncedSession(const DeviceSession& now, const DeviceSession& before) {
  return now.SessionID == before.SessionID && now.WorkflowRunID == before.WorkflowRunID;
}

}  // namespace

// The service is asked with the lock released, so other calls of the
// manager go on meanwhile; the answers are applied under the lock to the
// sessions that are still the ones read. Every request of the call goes to
// the families loaded at its start.
Status DeviceSessionManager::SyncSessions(const base::Context& ctx) {
  std::vector<DeviceSession> known;
  std::string cachedOrgID, cachedEmail;
  std::shared_ptr<const SessionServices> services;
  {
    std::unique_lock lock(mu_);
    // The local cache is read only into an empty table, so sessions already held in memory are not
    // loaded over.
    if (sessions_.empty()) TAMSO_TRY(loadLocalCache());
    // The shared pointer held here keeps these services alive through the unlocked part of the
    // call, even if the manager is given others meanwhile.
    services = Services();
    if (!services) return Error("no API client configured");
    for (const auto& [index, session] : sessions_)
      known.push_back(session);
    cachedOrgID = orgID_;
    cachedEmail = userEmail_;
  }

  auto [orgID, userEmail] = TAMSO_TRY(fetchOrgInfo(ctx, *services, cachedOrgID, cachedEmail));
  {
    std::unique_lock lock(mu_);
    orgID_ = orgID;
    userEmail_ = userEmail;
  }
  Result<api::ActiveDeviceSessionsResponse> active =
      services->devices.GetActiveDeviceSessions(ctx, orgID);
  if (!active.ok()) return Error::Wrap("failed to fetch active sessions", active.error());

  // allActive takes every listed id, while mine is narrowed to the user. A known session listed
  // under another user is therefore still seen as active and is not looked up as possibly stopped.
  std::set<std::string> allActive;
  std::vector<api::ActiveDeviceSessionItem> mine;
  for (const api::ActiveDeviceSessionItem& item : active->sessions) {
    allActive.insert(item.id);
    // An item is left out only when both addresses are known and differ. Without a user email
    // every item of the organization counts as the user's.
    if (userEmail.empty() || !item.user_email || *item.user_email == userEmail) {
      mine.push_back(item);
    }
  }
  // The order decides which item wins when several carry the same run, and in what order adopted
  // sessions get their indexes. Ids break ties, so the result does not depend on the order of the
  // response. An absent created_at compares as a default Time.
  std::stable_sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) {
    base::Time ta = a.created_at.value_or(base::Time{});
    base::Time tb = b.created_at.value_or(base::Time{});
    if (ta != tb) return ta < tb;
    return a.id < b.id;
  });

  std::vector<syncedSession> synced;
  for (const DeviceSession& session : known) {
    syncedSession s{.before = session};
    std::string id = session.SessionID;
    // A match by run goes before the stored id. If the table has id "a" with run "r1" and the
    // service lists "b" with run "r1", sessionID becomes "b" and the lookup below finds the item
    // of "b". The first match in creation order is taken.
    for (const auto& item : mine) {
      if (item.workflow_run_id && !session.WorkflowRunID.empty() &&
          *item.workflow_run_id == session.WorkflowRunID) {
        id = item.id;
        s.sessionID = id;
        break;
      }
    }
    for (const auto& item : mine) {
      if (item.id == id) {
        s.listed = item;
        break;
      }
    }
    if (!s.listed) {
      for (const auto& item : mine) {
        if (item.workflow_run_id && *item.workflow_run_id == session.WorkflowRunID) {
          s.listed = item;
          id = item.id;
          s.sessionID = id;
          break;
        }
      }
    }
    synced.push_back(std::move(s));
  }

  std::vector<Error> unconfirmed;
  // Absence from the list is not enough to drop a session. Each one not listed is asked for by id,
  // and only a 404 or a detail that passes StopConfirmed marks it as stopped.
  for (syncedSession& s : synced) {
    std::string id = s.sessionID.value_or(s.before.SessionID);
    if (allActive.count(id)) continue;
    Result<api::DeviceSessionDetail> detail = services->devices.GetDeviceSessionByID(ctx, id);
    if (!detail.ok()) {
      if (isNotFound(detail.error())) {
        s.stopConfirmed = true;
      } else {
        // The failure is kept for the end instead of returned, so one session that cannot be
        // checked does not hold up the others. stopConfirmed stays false and the session remains
        // in the table.
        unconfirmed.push_back(
            Error::Wrap(fmt::format("could not confirm session {} cleanup", id), detail.error()));
      }
    } else {
      s.stopConfirmed = api::StopConfirmed(*detail);
    }
  }

  // Listed sessions the table does not know, with a worker that answers.
  std::vector<std::pair<api::ActiveDeviceSessionItem, DeviceSession>> found;
  for (const auto& item : mine) {
    // Compares with the id found by run where there is one, so a known session whose id changed on
    // the service is not adopted a second time.
    bool isKnown = std::any_of(synced.begin(), synced.end(), [&](const syncedSession& s) {
      return s.sessionID.value_or(s.before.SessionID) == item.id;
    });
    if (isKnown || !proofReviewRunID(item).empty()) continue;
    std::string runID = item.workflow_run_id.value_or("");
    std::string worker;
    // The worker's address is looked up by run, so an item without a run id, or one whose lookup
    // fails or gives no address, is passed over without an error.
    if (!runID.empty()) {
      Result<api::WorkerConnectionResponse> conn = services->devices.GetWorkerWSURL(ctx, runID);
      if (conn.ok() && conn->worker_ws_url && !conn->worker_ws_url->empty()) {
        worker = wsURLToHTTP(*conn->worker_ws_url);
      }
    }
    if (worker.empty()) continue;
    // The probe carries only what is set here into the health check. If the worker answers, the
    // same object is kept in found and becomes the start of the new table entry, so its address,
    // run and trace are not set again below.
    DeviceSession probe;
    probe.WorkerBaseURL = worker;
    probe.WorkflowRunID = runID;
    probe.TraceID = base::text::Trimmed(item.trace_id.value_or(""));
    if (Result<workerHealthResponse> health = healthCheckSession(services.get(), &probe);
        !health.ok()) {
      progress::Or(out_).Debug("skipping session {}: worker unreachable ({})", shortID(item.id),
                               health.error().text());
      continue;
    }
    found.emplace_back(item, std::move(probe));
  }

  // Held from here to the return, so the table changes, the choice of the active session and the
  // save are one step for other callers that take mu_.
  std::unique_lock lock(mu_);
  std::vector<sessionCacheIdentity> removed;
  for (const syncedSession& s : synced) {
    auto it = sessions_.find(s.before.Index);
    // A session stopped, replaced or changed meanwhile keeps what it has now.
    if (it == sessions_.end() || !sameSyncedSession(it->second, s.before)) continue;
    DeviceSession& session = it->second;
    if (s.stopConfirmed) {
      // Copied out because the index is still needed after the entry is erased: the timer and the
      // three per-index collections are cleared with it, so nothing of the old session is left
      // under that index.
      int64_t index = it->first;
      stopIdleTimerLocked(index);
      (void)beforesession::ClearSessionValues(workDir_, session.SessionID);
      // Taken before the erase, since session refers into the table.
      removed.push_back(sessionCacheIdentityFor(&session));
      sessions_.erase(it);
      ownedSessions.erase(index);
      idleTimerDisabled.erase(index);
      screenAnchors.erase(index);
      continue;
    }
    if (s.sessionID) session.SessionID = *s.sessionID;
    // A session that is neither listed for the user nor confirmed as stopped stays as it was.
    if (!s.listed) continue;
    const api::ActiveDeviceSessionItem& item = *s.listed;
    // WhepURL is overwritten with whatever the item has, whereas the trace and the screen size
    // keep their old values when the item gives none or a size that is not positive.
    session.WhepURL = item.whep_url;
    if (item.trace_id) session.TraceID = base::text::Trimmed(item.trace_id.value_or(""));
    if (item.screen_width && *item.screen_width > 0) session.ScreenWidth = *item.screen_width;
    if (item.screen_height && *item.screen_height > 0) session.ScreenHeight = *item.screen_height;
    applyBackendLastActivity(session, item);
  }

  std::vector<DeviceSession> added;
  for (auto& entry : found) {
    const api::ActiveDeviceSessionItem& item = entry.first;
    // Checked again against the live table, because another call may have added the same session
    // while the lock was released.
    bool isKnown = std::any_of(sessions_.begin(), sessions_.end(),
                               [&](const auto& kv) { return kv.second.SessionID == item.id; });
    if (isKnown) continue;
    DeviceSession session = std::move(entry.second);
    session.Index = nextIndex_++;
    session.SessionID = item.id;
    session.ViewerURL = viewerURL(item.id);
    session.WhepURL = item.whep_url;
    session.Platform = item.platform;
    // The zero time is no start time: the session counts from now, as one
    // listed without one.
    session.StartedAt =
        item.started_at && !item.started_at->IsZero() ? *item.started_at : clock_.Now();
    noteActivity(session);
    session.IdleTimeout = kAdoptedIdleTimeout;
    session.Adopted = true;
    if (item.screen_width && *item.screen_width > 0) session.ScreenWidth = *item.screen_width;
    if (item.screen_height && *item.screen_height > 0) session.ScreenHeight = *item.screen_height;
    applyBackendLastActivity(session, item);
    // Stored as a copy, before the timer is set for its index; the local object is still needed
    // and is moved into added last.
    sessions_[session.Index] = session;
    resetIdleTimerForSessionLocked(session.Index, ctx);
    added.push_back(std::move(session));
  }

  // An index of -1 means that no session is active. If 2 was active and has been removed, and the
  // table now begins with 3, the index goes to -1 here and to 3 on the next line. An active
  // session that survived is left alone.
  if (activeIndex_ >= 0 && !sessions_.count(activeIndex_)) activeIndex_ = -1;
  if (activeIndex_ < 0 && !sessions_.empty()) activeIndex_ = sessions_.begin()->first;

  sessionCacheMutation mutation;
  mutation.removedSessions = removed;
  mutation.addedSessions = added;
  // Runs after all changes, so the adopted sessions are among the updated ones as well as in
  // addedSessions.
  for (const auto& [index, session] : sessions_)
    mutation.updatedSessions.push_back(session);
  mutation.updateActive = true;
  mutation.resetNextIndex = sessions_.empty();
  // A failed save does not undo the reconciled table; it is reported along with the sessions that
  // could not be confirmed. AttachBySessionID, in contrast, takes its change back.
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    unconfirmed.push_back(Error::Wrap("update device session store", saved.error()));
  }
  if (!unconfirmed.empty()) return joinLines(unconfirmed);
  return base::Ok();
}

// Builds a session from the service's detail without putting it in the table. Both callers hold
// mu_ and load the services beforehand.
Result<DeviceSession> DeviceSessionManager::resolveSessionByIDLocked(
    const base::Context& ctx, const SessionServices& services, std::string_view sessionID) {
  Result<api::DeviceSessionDetail> detail = services.devices.GetDeviceSessionByID(ctx, sessionID);
  if (!detail.ok()) return Error::Wrap("session not found or not accessible", detail.error());
  // Lowered only for the comparison, so "Completed" is terminal too, while the message shows the
  // status as the service wrote it.
  std::string status = base::text::ToLower(detail->status);
  if (status == "completed" || status == "failed" || status == "cancelled" || status == "timeout") {
    return Error(
        fmt::format("session {} is in terminal state: {}", shortID(sessionID), detail->status));
  }
  if (!detail->workflow_run_id || detail->workflow_run_id->empty()) {
    return Error(
        fmt::format("session {} has no workflow run ID (may still be queued)", shortID(sessionID)));
  }
  DeviceSession session;
  // Marks a session that has no place in the table yet; AttachBySessionID replaces it with a real
  // index.
  session.Index = -1;
  session.SessionID = std::string(sessionID);
  session.WorkflowRunID = *detail->workflow_run_id;
  session.TraceID = base::text::Trimmed(detail->trace_id.value_or(""));
  session.ViewerURL = viewerURL(sessionID);
  session.WhepURL = detail->whep_url;
  session.Platform = detail->platform && !detail->platform->empty() ? *detail->platform : "unknown";
  session.StartedAt = clock_.Now();
  // The start time is text here and may not parse. In that case, or when it is the zero time, the
  // current time set above stands.
  if (detail->started_at) {
    if (Result<base::Time> at = base::ParseRFC3339(*detail->started_at); at.ok() && !at->IsZero()) {
      session.StartedAt = *at;
    }
  }
  noteActivity(session);
  session.IdleTimeout = kAdoptedIdleTimeout;
  if (detail->screen_width && *detail->screen_width > 0)
    session.ScreenWidth = *detail->screen_width;
  if (detail->screen_height && *detail->screen_height > 0) {
    session.ScreenHeight = *detail->screen_height;
  }
  return session;
}

// A lookup only: the table, the active session and the store are not changed.
Result<DeviceSession> DeviceSessionManager::ResolveSessionByID(const base::Context& ctx,
                                                               std::string_view sessionID) {
  const std::shared_ptr<const SessionServices> services = Services();
  if (!services) return Error("no API client configured");
  std::unique_lock lock(mu_);
  return resolveSessionByIDLocked(ctx, *services, sessionID);
}

// Makes the session active and saves that choice, adding the session first if the table lacks it.
// If the save fails, the earlier active choice is restored.
Result<AttachedSession> DeviceSessionManager::AttachBySessionID(const base::Context& ctx,
                                                                std::string_view sessionID) {
  const std::shared_ptr<const SessionServices> services = Services();
  if (!services) return Error("no API client configured");
  std::unique_lock lock(mu_);
  // A session already in the table is attached without asking the service about it, so its state
  // there is not checked on this path.
  for (const auto& [index, session] : sessions_) {
    if (session.SessionID != sessionID) continue;
    activeChoice previous = chooseActiveLocked(index);
    sessionCacheMutation mutation;
    mutation.updateActive = true;
    if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
      restoreActiveLocked(previous);
      return saved.error();
    }
    auto it = sessions_.find(activeIndex_);
    if (it == sessions_.end()) return Error(fmt::format("no session at index {}", index));
    return AttachedSession{it->first, it->second};
  }
  DeviceSession session = TAMSO_TRY(resolveSessionByIDLocked(ctx, *services, sessionID));
  // Remembered so a failed save can give the number back. With nextIndex_ at 4 the session gets 4
  // and the counter goes to 5; after a failure it is 4 again.
  int64_t previousNext = nextIndex_;
  session.Index = nextIndex_++;
  sessions_[session.Index] = session;
  activeChoice previousActive = chooseActiveLocked(session.Index);
  resetIdleTimerForSessionLocked(session.Index, ctx);
  sessionCacheMutation mutation;
  mutation.addedSessions.push_back(session);
  mutation.updateActive = true;
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    // Nothing was saved: the table is as it was.
    sessions_.erase(session.Index);
    restoreActiveLocked(previousActive);
    nextIndex_ = previousNext;
    return saved.error();
  }
  // The saved session is searched for by identity instead of by the index given above, so the
  // index returned is the one the table has after the save. If nothing matches, the local copy is
  // returned.
  for (const auto& [index, s] : sessions_) {
    if (sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&s),
                                    sessionCacheIdentityFor(&session))) {
      return AttachedSession{index, s};
    }
  }
  return AttachedSession{session.Index, session};
}

}  // namespace tamso::device
