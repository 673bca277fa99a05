// The table itself: construction, accessors, lookups and registration.
#include "device/session_manager.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "base/chan.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "config/base_urls.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;

std::shared_ptr<const SessionServices> sessionServicesOf(std::shared_ptr<const void> owner,
                                                         const api::Families& families) {
  // SessionServices holds only references, so the owner has to travel with it in one allocation.
  struct held {
    std::shared_ptr<const void> owner;
    SessionServices services;
  };
  auto h = std::make_shared<const held>(held{std::move(owner),
                                             {.account = families.account,
                                              .apps = families.apps,
                                              .devices = families.devices,
                                              .variables = families.variables}});
  // The returned pointer shares the count of h but points at its services member, so the last copy
  // to go releases the owner as well.
  return std::shared_ptr<const SessionServices>(h, &h->services);
}

DeviceSessionManager::DeviceSessionManager(std::shared_ptr<const SessionServices> services,
                                           std::string workDir, base::Clock& clock)
    : services_(std::move(services)),
      workDir_(std::move(workDir)),
      clock_(clock),
      sessionsEnding_(std::make_unique<base::Event>()) {}

DeviceSessionManager::~DeviceSessionManager() {
  {
    // This lock ends before the wait below, so a timer task that needs mu_ can still finish.
    std::unique_lock lock(mu_);
    for (auto& [index, timer] : idleTimers)
      timer.cancel();
    idleTimers.clear();
  }
  std::unique_lock lock(timerThreadsMu_);
  closing_ = true;
  // The tasks work on this object's members, which must therefore not be destroyed before the
  // count reaches zero.
  timerThreadsDone_.wait(lock, [&] { return timerThreads_ == 0; });
}

void DeviceSessionManager::DisablePersistence() {
  std::unique_lock lock(mu_);
  persistenceDisabled = true;
}

void DeviceSessionManager::SetOrgInfo(std::string orgID, std::string userEmail) {
  std::unique_lock lock(mu_);
  orgID_ = std::move(orgID);
  userEmail_ = std::move(userEmail);
}

std::pair<std::string, std::string> DeviceSessionManager::OrgInfo() const {
  // Both values are read under one lock, so they come from the same SetOrgInfo call.
  std::shared_lock lock(mu_);
  return {orgID_, userEmail_};
}

Result<BuildVersionURL> DeviceSessionManager::ResolveBuildVersionURL(
    const base::Context& ctx, std::string_view buildVersionID) const {
  // One load serves the whole call: SetServices may swap the families meanwhile, and this copy
  // keeps the old ones alive.
  const std::shared_ptr<const SessionServices> services = Services();
  if (!services) return Error("no API client configured");
  Result<api::BuildVersionDetail> detail =
      services->apps.GetBuildVersionDownloadURL(ctx, buildVersionID);
  if (!detail.ok()) {
    return Error::Wrap(fmt::format("failed to resolve build version {}", buildVersionID),
                       detail.error());
  }
  std::string url(base::text::TrimSpace(detail->download_url));
  // A download URL made only of spaces is empty after the trim and fails here as well.
  if (url.empty())
    return Error(fmt::format("build version {} has no download URL", buildVersionID));
  return BuildVersionURL{std::move(url), base::text::Trimmed(detail->package_name)};
}

std::optional<DeviceSession> DeviceSessionManager::GetActive() const {
  std::shared_lock lock(mu_);
  if (activeIndex_ < 0) return std::nullopt;
  auto it = sessions_.find(activeIndex_);
  // The active index may name a session that has left the table, which counts as having no active
  // session.
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

std::optional<DeviceSession> DeviceSessionManager::GetSession(int64_t index) const {
  std::shared_lock lock(mu_);
  auto it = sessions_.find(index);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

Status DeviceSessionManager::SetActive(int64_t index) {
  std::unique_lock lock(mu_);
  if (!sessions_.count(index)) return Error(fmt::format("no session at index {}", index));
  // The mutation carries only a flag and no index, so the choice is made in the table before the
  // write and undone if the write fails.
  activeChoice previous = chooseActiveLocked(index);
  sessionCacheMutation mutation;
  mutation.updateActive = true;
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    restoreActiveLocked(previous);
    return saved;
  }
  return base::Ok();
}

DeviceSessionManager::activeChoice DeviceSessionManager::chooseActiveLocked(int64_t index) {
  activeChoice previous{activeIndex_, ownActive_};
  activeIndex_ = index;
  // The process's own choice is kept as an identity, not as an index, because a store write can
  // rebuild the table and move the session to another index.
  if (auto it = sessions_.find(index); keepOwnActive_ && it != sessions_.end()) {
    ownActive_ = sessionCacheIdentityFor(&it->second);
  }
  return previous;
}

void DeviceSessionManager::restoreActiveLocked(const activeChoice& previous) {
  activeIndex_ = previous.index;
  ownActive_ = previous.own;
}

void DeviceSessionManager::applyOwnActiveChoiceLocked() {
  if (!ownActive_) return;
  for (const auto& [index, session] : sessions_) {
    if (sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&session), *ownActive_)) {
      activeIndex_ = index;
      return;
    }
  }
  // The chosen session has left the table: the choice is dropped, the active index stays as it is,
  // and the next session registered can become this process's choice.
  ownActive_.reset();
}

void DeviceSessionManager::noteActivity(DeviceSession& session) {
  session.LastActivity = clock_.Now();
  // activityMu_ guards only this map, which lets IdleFor read it without taking mu_.
  std::lock_guard lock(activityMu_);
  seenActivity_[session.SessionID] = {session.LastActivity, clock_.Steady()};
}

base::Duration DeviceSessionManager::IdleFor(const DeviceSession& session) const {
  {
    std::lock_guard lock(activityMu_);
    auto seen = seenActivity_.find(session.SessionID);
    // The steady time counts only while the last activity is the one noted here. Noted at steady
    // second 500 and asked at 560, the session is 60 seconds idle even if the wall clock was set
    // back an hour. A last activity from elsewhere differs and falls through to the wall clock.
    if (seen != seenActivity_.end() && seen->second.first == session.LastActivity) {
      return std::max<base::Duration>(clock_.Steady() - seen->second.second, base::Duration{0});
    }
  }
  // A last activity five seconds ahead of this clock gives zero, not minus five.
  return std::max<base::Duration>(clock_.Now().Sub(session.LastActivity), base::Duration{0});
}

std::vector<DeviceSession> DeviceSessionManager::ListSessions() const {
  std::shared_lock lock(mu_);
  std::vector<DeviceSession> out;
  out.reserve(sessions_.size());
  for (const auto& [index, session] : sessions_)
    out.push_back(session);  // ascending keys
  return out;
}

int64_t DeviceSessionManager::ActiveIndex() const {
  std::shared_lock lock(mu_);
  return activeIndex_;
}

size_t DeviceSessionManager::SessionCount() const {
  std::shared_lock lock(mu_);
  return sessions_.size();
}

int64_t DeviceSessionManager::NextIndex() const {
  std::shared_lock lock(mu_);
  return nextIndex_;
}

std::string DeviceSessionManager::ToolCall(std::string_view tool, std::string_view args) const {
  if (writeToolCall_) return writeToolCall_(tool, args);
  return fmt::format("{}({})", tool, args);
}

bool DeviceSessionManager::IsOwned(int64_t index) const {
  std::shared_lock lock(mu_);
  return ownedSessions.count(index) > 0;
}

bool DeviceSessionManager::HasIdleTimer(int64_t index) const {
  std::shared_lock lock(mu_);
  return idleTimers.count(index) > 0;
}

Result<DeviceSession> DeviceSessionManager::ResolveSession(int64_t index) const {
  std::shared_lock lock(mu_);
  // An explicit index never falls back to another session, so a wrong one cannot send an action to
  // the wrong device.
  if (index >= 0) {
    auto it = sessions_.find(index);
    // The hint is built while mu_ is held, so a ToolCallWriter must not call methods of this
    // manager that lock it.
    if (it == sessions_.end()) {
      return Error(fmt::format("no session at index {}. Call {} to see active sessions", index,
                               ToolCall("list_device_sessions")));
    }
    return it->second;
  }
  // An active index missing from the table is passed over, and a single remaining session is then
  // taken without being named.
  if (activeIndex_ >= 0) {
    if (auto it = sessions_.find(activeIndex_); it != sessions_.end()) return it->second;
  }
  if (sessions_.size() == 1) return sessions_.begin()->second;
  if (sessions_.size() > 1) {
    return Error(
        fmt::format("multiple sessions active. Specify session_index or call {} to see them",
                    ToolCall("list_device_sessions")));
  }
  return Error(fmt::format("no active device sessions. Start one with {} or {}",
                           ToolCall("start_device_session", "platform='ios'"),
                           ToolCall("start_device_session", "platform='android'")));
}

Result<int64_t> DeviceSessionManager::registerStartedSession(DeviceSession session) {
  std::unique_lock lock(mu_);
  return registerStartedSessionLocked(std::move(session));
}

// The session goes into the table first and then into the store; a failed write takes back the
// table entry, the active choice and the next index. With nextIndex_ at 4, the session gets 4 and
// the counter moves to 5, then back to 4 on failure.
Result<int64_t> DeviceSessionManager::registerStartedSessionLocked(DeviceSession session) {
  if (!acceptingSessions_) return Error("no new sessions are kept while shutting down");
  activeChoice previousActive{activeIndex_, ownActive_};
  int64_t previousNext = nextIndex_;
  int64_t reserved = nextIndex_++;
  session.Index = reserved;
  sessions_[reserved] = session;
  ownedSessions.insert(reserved);
  idleTimerDisabled.erase(reserved);
  // The only session in the table becomes active even if the active index still names one that is
  // gone.
  if (activeIndex_ < 0 || sessions_.size() == 1) chooseActiveLocked(reserved);

  sessionCacheMutation mutation;
  mutation.addedSessions.push_back(session);
  if (Status saved = persistSessionsWithMutation(mutation); !saved.ok()) {
    // The table is as it was, whichever index the session held.
    sessionCacheIdentity identity = sessionCacheIdentityFor(&session);
    // The write may have rebuilt the table before it failed, so the session is looked for by
    // identity as well as by the reserved index.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->first == reserved ||
          sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&it->second), identity)) {
        // The two sets are cleared first, because the key is read through the iterator that the
        // erase below invalidates.
        ownedSessions.erase(it->first);
        idleTimerDisabled.erase(it->first);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    restoreActiveLocked(previousActive);
    nextIndex_ = previousNext;
    return saved.error();
  }
  // The write can also give the session another index, so the one returned is found by identity;
  // the reserved one stands if nothing matches.
  int64_t index = reserved;
  sessionCacheIdentity identity = sessionCacheIdentityFor(&session);
  for (const auto& [i, s] : sessions_) {
    if (sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&s), identity)) {
      index = i;
      break;
    }
  }
  // A process keeping its own choice takes the session as active when it has
  // none left, even while another process's choice is active.
  if (keepOwnActive_ && !ownActive_) chooseActiveLocked(index);
  // The timer is armed last, once the final index is known.
  resetIdleTimerForSessionLocked(index, base::Background());
  return index;
}

std::string DeviceSessionManager::viewerURL(std::string_view sessionID) const {
  if (sessionID.empty()) return "";
  // Escaping keeps an id with special characters within one segment of the path.
  return fmt::format("{}/sessions/{}", config::GetAppURL(devMode_),
                     base::url::PathEscape(sessionID));
}

std::string DeviceSessionManager::storeDir() const {
  return workDir_ + "/.tamso";
}

}  // namespace tamso::device
