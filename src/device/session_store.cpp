// The read–merge–write cycle of the session store, the replacement of the
// table by its result, and loading the store (with the one-time migration of
// the older single-session file).
#include "device/session_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "device/session_manager.h"
#include "progress/sink.h"

namespace tamso::device {

namespace fs = platform::fs;
using base::Error;
using base::Result;
using base::Status;

namespace {

// Returns the position in the vector, not the session's own Index, and -1 when no entry has that
// identity.
int persistedSessionIndex(const std::vector<DeviceSession>& sessions,
                          const sessionCacheIdentity& identity) {
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&sessions[i]), identity)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool persistedStateHasIndex(const std::vector<DeviceSession>& sessions, int64_t index) {
  return std::any_of(sessions.begin(), sessions.end(),
                     [&](const DeviceSession& s) { return s.Index == index; });
}

int64_t persistedStateLowestIndex(const std::vector<DeviceSession>& sessions) {
  int64_t lowest = -1;
  for (const DeviceSession& s : sessions) {
    if (lowest < 0 || s.Index < lowest) lowest = s.Index;
  }
  return lowest;
}

// Works on its own copy, so the mutation's lists keep their order. Entries with equal indexes stay
// in the order given.
std::vector<DeviceSession> byOwnIndex(std::vector<DeviceSession> sessions) {
  std::stable_sort(
      sessions.begin(), sessions.end(),
      [](const DeviceSession& a, const DeviceSession& b) { return a.Index < b.Index; });
  return sessions;
}

}  // namespace

// The base for a merge when there is no valid store to read, so that sessions the mutation does
// not name are written as well.
persistedState DeviceSessionManager::ownState() const {
  persistedState state;
  state.active = activeIndex_;
  state.next_index = nextIndex_;
  state.org_id = orgID_;
  state.user_email = userEmail_;
  for (const auto& [index, session] : sessions_)
    state.sessions.emplace_back(session);
  return state;
}

// Must run with the manager's exclusive lock held, as it ends by replacing the whole table with
// the merged result. Pointers and iterators into sessions_ are not valid after a successful save,
// and sessions may have moved to other indexes.
Status DeviceSessionManager::persistSessionsWithMutation(const sessionCacheMutation& mutation) {
  if (workDir_.empty() || persistenceDisabled) return base::Ok();
  const std::string dir = storeDir();
  // Nothing to keep and no store yet: no folder, lock or file is made.
  if (mutation.addedSessions.empty()) {
    Result<bool> present = fs::Exists(dir + "/" + kSessionStoreFile);
    if (present.ok() && !*present) return base::Ok();
  }
  TAMSO_TRY(fs::MkdirAll(dir, 0700));
  // Held until the method returns, so the read, the merge and the write form one step towards
  // other processes that take the same lock. Without it, two of them could read the same state and
  // the later write would lose the earlier change.
  Result<fs::FileLock> lock = lockSessionStore(dir + "/" + kSessionStoreLockFile);
  if (!lock.ok()) return Error::Wrap("lock device session store", lock.error());

  const std::string path = dir + "/" + kSessionStoreFile;
  storeRead read = TAMSO_TRY(readSessionStore(path));
  if (read.kind == storeRead::kCorrupt) {
    // Kept aside rather than overwritten: it may hold another process's sessions.
    std::string aside = TAMSO_TRY(moveCorruptStoreAside(path, clock_.Now()));
    progress::Or(out_).Warning("The device session store {} was not valid JSON; it was moved to {}",
                               path, aside);
  }
  persistedState stored = read.kind == storeRead::kValid ? std::move(read.state) : ownState();

  // Remembered by identity, because the session may have a different index in the merged list.
  std::optional<sessionCacheIdentity> desiredActive;
  if (auto it = sessions_.find(activeIndex_); activeIndex_ >= 0 && it != sessions_.end()) {
    desiredActive = sessionCacheIdentityFor(&it->second);
  }

  std::vector<DeviceSession> list;
  for (const std::optional<DeviceSession>& s : stored.sessions) {
    if (s && !sessionCacheContainsIdentity(mutation.removedSessions, *s)) list.push_back(*s);
  }
  // Raised past the indexes in use, so a new session does not take a number still held. With 3
  // here, 5 in the store and a highest listed index of 6, the result is 7.
  int64_t next = std::max(nextIndex_, stored.next_index);
  for (const DeviceSession& s : list)
    next = std::max(next, s.Index + 1);

  // An update never adds a session: if another process has removed it from the store, it stays
  // removed. The store's index wins over the one this process used.
  for (DeviceSession updated : byOwnIndex(mutation.updatedSessions)) {
    if (sessionCacheContainsIdentity(mutation.removedSessions, updated)) continue;
    int at = persistedSessionIndex(list, sessionCacheIdentityFor(&updated));
    if (at < 0) continue;  // the store no longer has it
    mergePersistedSession(&list[at], &updated);
    updated.Index = list[at].Index;
    list[at] = std::move(updated);
  }
  // An added session whose identity is already listed is merged into that entry. A new one keeps
  // its index if that is free and otherwise gets the next number: with 0 and 1 in the store and
  // next at 2, a session added as 1 becomes 2, and next moves to 3.
  for (DeviceSession added : byOwnIndex(mutation.addedSessions)) {
    if (sessionCacheContainsIdentity(mutation.removedSessions, added)) continue;
    int at = persistedSessionIndex(list, sessionCacheIdentityFor(&added));
    if (at >= 0) {
      mergePersistedSession(&list[at], &added);
      added.Index = list[at].Index;
      list[at] = std::move(added);
      continue;
    }
    if (added.Index < 0 || persistedStateHasIndex(list, added.Index)) {
      int64_t candidate = next;
      while (persistedStateHasIndex(list, candidate))
        ++candidate;
      added.Index = candidate;
    }
    next = std::max(next, added.Index + 1);
    list.push_back(std::move(added));
  }
  list = byOwnIndex(std::move(list));

  // The numbering goes back to 0 only if the merged list is empty too; sessions of another process
  // in the store keep it going.
  if (mutation.resetNextIndex && list.empty()) {
    next = 0;
  } else {
    for (const DeviceSession& s : list)
      next = std::max(next, s.Index + 1);
  }

  int64_t active = -1;
  // The store's choice stands unless the mutation asks to change it or the session it points to is
  // gone. After that comes this process's own active session, then the lowest index, and -1 for an
  // empty list.
  if (!mutation.updateActive && stored.active >= 0 && persistedStateHasIndex(list, stored.active)) {
    active = stored.active;
  } else if (desiredActive) {
    if (int at = persistedSessionIndex(list, *desiredActive); at >= 0) active = list[at].Index;
  }
  if (active < 0) active = persistedStateLowestIndex(list);

  persistedState out;
  out.active = active;
  out.next_index = next;
  // An empty value here does not wipe what the store knows.
  out.org_id = orgID_.empty() ? stored.org_id : orgID_;
  out.user_email = userEmail_.empty() ? stored.user_email : userEmail_;
  for (const DeviceSession& s : list)
    out.sessions.emplace_back(s);
  std::string text = TAMSO_TRY(encodePersistedState(out));
  // The file is written before the table is replaced. If encoding or writing fails, the method
  // returns here and the table stays as it was.
  TAMSO_TRY(writeFileAtomic(path, text));
  applyPersistedSessions(std::move(list), active, next);
  return base::Ok();
}

// Replaces the table and carries over what the store does not hold: ownership, disabled timers,
// screen anchors and running timers. Old and new entries are matched by identity, so this state
// follows a session to a new index. Sessions that are new from the store arrive without any of it,
// so this process does not stop them for idleness.
void DeviceSessionManager::applyPersistedSessions(std::vector<DeviceSession> sessions,
                                                  int64_t activeIndex, int64_t nextIndex) {
  std::map<int64_t, DeviceSession> oldSessions = std::move(sessions_);
  std::set<int64_t> oldOwned = std::move(ownedSessions);
  std::set<int64_t> oldDisabled = std::move(idleTimerDisabled);
  std::map<int64_t, screenAnchorState> oldAnchors = std::move(screenAnchors);
  std::map<int64_t, idleTimer> oldTimers = std::move(idleTimers);
  // Cleared explicitly, because a container that was moved from is only promised to be in some
  // valid state, not to be empty.
  sessions_.clear();
  ownedSessions.clear();
  idleTimerDisabled.clear();
  screenAnchors.clear();
  idleTimers.clear();

  std::vector<int64_t> rearm;
  std::set<int64_t> carried;
  for (DeviceSession& session : sessions) {
    int64_t index = session.Index;
    sessionCacheIdentity identity = sessionCacheIdentityFor(&session);
    sessions_[index] = std::move(session);
    for (const auto& [p, old] : oldSessions) {
      if (!sessionCacheIdentitiesMatch(sessionCacheIdentityFor(&old), identity)) continue;
      if (oldOwned.count(p)) ownedSessions.insert(index);
      if (oldDisabled.count(p)) idleTimerDisabled.insert(index);
      if (auto a = oldAnchors.find(p); a != oldAnchors.end()) screenAnchors[index] = a->second;
      if (auto t = oldTimers.find(p); t != oldTimers.end()) {
        // A timer's thread holds the index it was started with. If the session moves from 1 to 2,
        // that thread would look under 1 and miss it, so it is cancelled and a new one is armed.
        // At an unchanged index the timer runs on with its remaining time.
        if (p == index) {
          idleTimers[index] = t->second;
        } else {
          t->second.cancel();
          rearm.push_back(index);
        }
        carried.insert(p);
      }
      break;
    }
  }
  for (auto& [p, timer] : oldTimers) {
    // These belong to sessions that are no longer in the table; cancelling lets their threads end
    // now instead of sleeping out the timeout.
    if (!carried.count(p)) timer.cancel();
  }
  activeIndex_ = activeIndex;
  nextIndex_ = nextIndex;
  applyOwnActiveChoiceLocked();
  // Done last, because arming reads the new sessions_, ownedSessions and idleTimerDisabled, which
  // must be complete by then.
  for (int64_t index : rearm)
    resetIdleTimerForSessionLocked(index, base::Background());
}

// Fills the table from a valid store. With no valid one it tries the older file, and a missing or
// unreadable older file means an empty start rather than an error. Only a failure of the store
// read itself is reported.
Status DeviceSessionManager::loadLocalCache() {
  if (workDir_.empty()) return base::Ok();
  const std::string dir = storeDir();
  storeRead read = TAMSO_TRY(readSessionStore(dir + "/" + kSessionStoreFile));
  if (read.kind == storeRead::kValid) {
    activeIndex_ = read.state.active;
    nextIndex_ = read.state.next_index;
    if (!read.state.org_id.empty()) orgID_ = read.state.org_id;
    if (!read.state.user_email.empty()) userEmail_ = read.state.user_email;
    for (std::optional<DeviceSession>& s : read.state.sessions) {
      if (s) sessions_[s->Index] = std::move(*s);
    }
    applyOwnActiveChoiceLocked();
    return base::Ok();
  }
  const std::string legacy = dir + "/" + kLegacySessionFile;
  Result<std::string> data = fs::ReadFileNoFollow(legacy);
  if (!data.ok()) return base::Ok();
  Result<DeviceSession> session = decodeDeviceSession(*data);
  if (!session.ok()) return base::Ok();
  // The older file held one session, so it becomes index 0, is made active, and the next one gets
  // 1.
  session->Index = 0;
  sessions_[0] = std::move(*session);
  activeIndex_ = 0;
  nextIndex_ = 1;
  // The older file goes whether or not the store could be written.
  (void)persistAllSessionsForBootstrap();
  (void)fs::Remove(legacy);
  return base::Ok();
}

Status DeviceSessionManager::persistAllSessionsForBootstrap() {
  sessionCacheMutation mutation;
  // Passed as added rather than updated: updates are skipped for sessions the store lacks, and
  // with nothing added and no store file the save would return without writing.
  for (const auto& [index, session] : sessions_)
    mutation.addedSessions.push_back(session);
  mutation.updateActive = true;
  return persistSessionsWithMutation(mutation);
}

// Answers from the table when it has an active session and reads the disk only otherwise. No
// session is an empty optional, not an error. The lock is exclusive because loading fills the
// table.
Result<std::optional<DeviceSession>> DeviceSessionManager::LoadPersistedSession() {
  std::unique_lock lock(mu_);
  if (activeIndex_ >= 0) {
    if (auto it = sessions_.find(activeIndex_); it != sessions_.end()) {
      return std::optional<DeviceSession>(it->second);
    }
  }
  TAMSO_TRY(loadLocalCache());
  if (activeIndex_ < 0) return std::optional<DeviceSession>{};
  auto it = sessions_.find(activeIndex_);
  if (it == sessions_.end()) return std::optional<DeviceSession>{};
  return std::optional<DeviceSession>(it->second);
}

}  // namespace tamso::device
