// Reconciling the table with the user's active sessions on the service, and
// attaching one session of the service by its id.
#include <fmt/format.h>

#include <algorithm>

#include "api/client.h"
#include "api/devices.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "beforesession/values_file.h"
#include "device/session_manager.h"
#include "device/session_records.h"
#include "device/start_session.h"
#include "ui/output.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;

namespace {

constexpr auto kAdoptedIdleTimeout = std::chrono::seconds(300);

std::string shortID(std::string_view id) {
  return std::string(id.substr(0, 8));
}

bool isNotFound(const Error& err) {
  const api::APIError* api = base::As<api::APIError>(err);
  return api && api->StatusCode == 404;
}

Error joinLines(const std::vector<Error>& errors) {
  std::string text;
  for (const Error& e : errors) {
    if (!text.empty()) text += '\n';
    text += e.text();
  }
  return errors.size() == 1 ? errors.front() : Error::WithCause(text, errors.front());
}

}  // namespace

std::string proofReviewRunID(const api::ActiveDeviceSessionItem& item) {
  if (!item.source_metadata) return "";
  auto it = item.source_metadata->find("scm_review_run_id");
  if (it == item.source_metadata->end() || !it->second.is_string()) return "";
  return std::string(base::text::TrimSpace(it->second.get<std::string>()));
}

void applyBackendLastActivity(DeviceSession& session, const api::ActiveDeviceSessionItem& bs) {
  if (!bs.last_activity_at) return;
  Result<base::Time> at = base::ParseRFC3339(*bs.last_activity_at);
  if (at.ok() && *at > session.LastActivity) session.LastActivity = *at;
}

Status DeviceSessionManager::ensureOrgInfoLocked(const base::Context& ctx) {
  Result<api::ValidateAPIKeyResponse> key = apiClient_->ValidateAPIKey(ctx);
  if (key.ok()) {
    orgID_ = key->org_id;
    userEmail_ = key->email;
    return base::Ok();
  }
  if (!orgID_.empty()) {
    ui::PrintDebug("failed to validate API key, using cached org info: {}", key.error().text());
    return base::Ok();
  }
  return Error::Wrap("failed to validate API key", key.error());
}

Status DeviceSessionManager::SyncSessions(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  if (sessions_.empty()) TAMSO_TRY(loadLocalCache());
  if (!apiClient_) return Error("no API client configured");
  TAMSO_TRY(ensureOrgInfoLocked(ctx));
  Result<api::ActiveDeviceSessionsResponse> active =
      apiClient_->GetActiveDeviceSessions(ctx, orgID_);
  if (!active.ok()) return Error::Wrap("failed to fetch active sessions", active.error());

  std::set<std::string> allActive;
  std::vector<api::ActiveDeviceSessionItem> mine;
  for (const api::ActiveDeviceSessionItem& item : active->sessions) {
    allActive.insert(item.id);
    if (userEmail_.empty() || !item.user_email || *item.user_email == userEmail_) {
      mine.push_back(item);
    }
  }
  std::stable_sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) {
    base::Time ta = a.created_at.value_or(base::Time{});
    base::Time tb = b.created_at.value_or(base::Time{});
    if (ta != tb) return ta < tb;
    return a.id < b.id;
  });

  for (auto& [index, session] : sessions_) {
    for (const auto& item : mine) {
      if (item.workflow_run_id && !session.WorkflowRunID.empty() &&
          *item.workflow_run_id == session.WorkflowRunID) {
        session.SessionID = item.id;
        break;
      }
    }
  }
  for (auto& [index, session] : sessions_) {
    const api::ActiveDeviceSessionItem* found = nullptr;
    for (const auto& item : mine) {
      if (item.id == session.SessionID) {
        found = &item;
        break;
      }
    }
    if (!found) {
      for (const auto& item : mine) {
        if (item.workflow_run_id && *item.workflow_run_id == session.WorkflowRunID) {
          found = &item;
          session.SessionID = item.id;
          break;
        }
      }
    }
    if (!found) continue;
    session.WhepURL = found->whep_url;
    if (found->trace_id) session.TraceID = base::text::Trimmed(found->trace_id.value_or(""));
    if (found->screen_width && *found->screen_width > 0) session.ScreenWidth = *found->screen_width;
    if (found->screen_height && *found->screen_height > 0) {
      session.ScreenHeight = *found->screen_height;
    }
    applyBackendLastActivity(session, *found);
  }

  std::vector<Error> unconfirmed;
  std::vector<sessionCacheIdentity> removed;
  std::vector<int64_t> drop;
  for (const auto& [index, session] : sessions_) {
    if (allActive.count(session.SessionID)) continue;
    Result<api::DeviceSessionDetail> detail =
        apiClient_->GetDeviceSessionByID(ctx, session.SessionID);
    bool confirmed = false;
    if (!detail.ok()) {
      if (isNotFound(detail.error())) {
        confirmed = true;
      } else {
        unconfirmed.push_back(
            Error::Wrap(fmt::format("could not confirm session {} cleanup", session.SessionID),
                        detail.error()));
      }
    } else {
      confirmed = api::StopConfirmed(*detail);
    }
    if (confirmed) drop.push_back(index);
  }
  for (int64_t index : drop) {
    const DeviceSession& session = sessions_.at(index);
    stopIdleTimerLocked(index);
    (void)beforesession::ClearSessionValues(workDir_, session.SessionID);
    removed.push_back(sessionCacheIdentityFor(&session));
    sessions_.erase(index);
    ownedSessions.erase(index);
    idleTimerDisabled.erase(index);
    screenAnchors.erase(index);
  }

  std::vector<DeviceSession> added;
  for (const auto& item : mine) {
    bool known = std::any_of(sessions_.begin(), sessions_.end(),
                             [&](const auto& kv) { return kv.second.SessionID == item.id; });
    if (known || !proofReviewRunID(item).empty()) continue;
    std::string runID = item.workflow_run_id.value_or("");
    std::string worker;
    if (!runID.empty()) {
      Result<api::WorkerConnectionResponse> conn = apiClient_->GetWorkerWSURL(ctx, runID);
      if (conn.ok() && conn->worker_ws_url && !conn->worker_ws_url->empty()) {
        worker = wsURLToHTTP(*conn->worker_ws_url);
      }
    }
    if (worker.empty()) continue;
    DeviceSession probe;
    probe.WorkerBaseURL = worker;
    probe.WorkflowRunID = runID;
    probe.TraceID = base::text::Trimmed(item.trace_id.value_or(""));
    if (Result<workerHealthResponse> health = healthCheckSession(&probe); !health.ok()) {
      ui::PrintDebug("skipping session {}: worker unreachable ({})", shortID(item.id),
                     health.error().text());
      continue;
    }
    DeviceSession session = probe;
    session.Index = nextIndex_++;
    session.SessionID = item.id;
    session.ViewerURL = viewerURL(item.id);
    session.WhepURL = item.whep_url;
    session.Platform = item.platform;
    session.StartedAt = item.started_at.value_or(clock_.Now());
    session.LastActivity = clock_.Now();
    session.IdleTimeout = kAdoptedIdleTimeout;
    if (item.screen_width && *item.screen_width > 0) session.ScreenWidth = *item.screen_width;
    if (item.screen_height && *item.screen_height > 0) session.ScreenHeight = *item.screen_height;
    applyBackendLastActivity(session, item);
    sessions_[session.Index] = session;
    resetIdleTimerForSessionLocked(session.Index, ctx);
    added.push_back(std::move(session));
  }

  if (activeIndex_ >= 0 && !sessions_.count(activeIndex_)) activeIndex_ = -1;
  if (activeIndex_ < 0 && !sessions_.empty()) activeIndex_ = sessions_.begin()->first;

  sessionCacheMutation mutation;
  mutation.removedSessions = removed;
  mutation.addedSessions = added;
  for (const auto& [index, session] : sessions_)
    mutation.updatedSessions.push_back(session);
  mutation.updateActive = true;
  mutation.resetNextIndex = sessions_.empty();
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    unconfirmed.push_back(Error::Wrap("update device session store", saved.error()));
  }
  if (!unconfirmed.empty()) return joinLines(unconfirmed);
  return base::Ok();
}

Result<DeviceSession> DeviceSessionManager::resolveSessionByIDLocked(const base::Context& ctx,
                                                                     std::string_view sessionID) {
  Result<api::DeviceSessionDetail> detail = apiClient_->GetDeviceSessionByID(ctx, sessionID);
  if (!detail.ok()) return Error::Wrap("session not found or not accessible", detail.error());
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
  session.Index = -1;
  session.SessionID = std::string(sessionID);
  session.WorkflowRunID = *detail->workflow_run_id;
  session.TraceID = base::text::Trimmed(detail->trace_id.value_or(""));
  session.ViewerURL = viewerURL(sessionID);
  session.WhepURL = detail->whep_url;
  session.Platform = detail->platform && !detail->platform->empty() ? *detail->platform : "unknown";
  session.StartedAt = clock_.Now();
  if (detail->started_at) {
    if (Result<base::Time> at = base::ParseRFC3339(*detail->started_at); at.ok()) {
      session.StartedAt = *at;
    }
  }
  session.LastActivity = clock_.Now();
  session.IdleTimeout = kAdoptedIdleTimeout;
  if (detail->screen_width && *detail->screen_width > 0)
    session.ScreenWidth = *detail->screen_width;
  if (detail->screen_height && *detail->screen_height > 0) {
    session.ScreenHeight = *detail->screen_height;
  }
  return session;
}

Result<DeviceSession> DeviceSessionManager::ResolveSessionByID(const base::Context& ctx,
                                                               std::string_view sessionID) {
  std::unique_lock lock(mu_);
  if (!apiClient_) return Error("no API client configured");
  return resolveSessionByIDLocked(ctx, sessionID);
}

Result<AttachedSession> DeviceSessionManager::AttachBySessionID(const base::Context& ctx,
                                                                std::string_view sessionID) {
  std::unique_lock lock(mu_);
  if (!apiClient_) return Error("no API client configured");
  for (const auto& [index, session] : sessions_) {
    if (session.SessionID != sessionID) continue;
    int64_t previous = activeIndex_;
    activeIndex_ = index;
    sessionCacheMutation mutation;
    mutation.updateActive = true;
    if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
      activeIndex_ = previous;
      return saved.error();
    }
    auto it = sessions_.find(activeIndex_);
    if (it == sessions_.end()) return Error(fmt::format("no session at index {}", index));
    return AttachedSession{it->first, it->second};
  }
  DeviceSession session = TAMSO_TRY(resolveSessionByIDLocked(ctx, sessionID));
  int64_t previousActive = activeIndex_;
  int64_t previousNext = nextIndex_;
  session.Index = nextIndex_++;
  sessions_[session.Index] = session;
  activeIndex_ = session.Index;
  resetIdleTimerForSessionLocked(session.Index, ctx);
  sessionCacheMutation mutation;
  mutation.addedSessions.push_back(session);
  mutation.updateActive = true;
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    // Nothing was saved: the table is as it was.
    sessions_.erase(session.Index);
    activeIndex_ = previousActive;
    nextIndex_ = previousNext;
    return saved.error();
  }
  for (const auto& [index, s] : sessions_) {
    if (sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&s),
                                    sessionCacheIdentityFor(&session))) {
      return AttachedSession{index, s};
    }
  }
  return AttachedSession{session.Index, session};
}

}  // namespace tamso::device
