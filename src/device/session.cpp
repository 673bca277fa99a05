/*
 * Decides whether two records mean the same session and fills gaps in a local record from a stored
 * one. Matching goes through identities, pairs of ids taken from a session, and the list search
 * builds on that comparison. The merge stands apart and changes only the local record.
 */
#include "device/session.h"

namespace tamso::device {

sessionCacheIdentity sessionCacheIdentityFor(const DeviceSession* session) {
  // The empty identity of a null session matches nothing, as empty ids are never equal here.
  if (!session) return {};
  return {session->SessionID, session->WorkflowRunID};
}

bool sessionCacheIdentitiesMatch(const sessionCacheIdentity& a, const sessionCacheIdentity& b) {
  // Differing session ids do not settle it: {s1, r1} and {s2, r1} still match by run id.
  if (!a.sessionID.empty() && a.sessionID == b.sessionID) return true;
  return !a.workflowRunID.empty() && a.workflowRunID == b.workflowRunID;
}

bool sessionCacheContainsIdentity(const std::vector<sessionCacheIdentity>& identities,
                                  const DeviceSession& session) {
  sessionCacheIdentity id = sessionCacheIdentityFor(&session);
  for (const sessionCacheIdentity& candidate : identities) {
    if (sessionCacheIdentitiesMatch(candidate, id)) return true;
  }
  return false;
}

void mergePersistedSession(const DeviceSession* existing, DeviceSession* local) {
  if (!existing || !local) return;
  // A session id equal to the run id counts as missing, so a stored one replaces it.
  if ((local->SessionID.empty() || local->SessionID == local->WorkflowRunID) &&
      !existing->SessionID.empty()) {
    local->SessionID = existing->SessionID;
  }
  auto fill = [](std::string& mine, const std::string& stored) {
    if (mine.empty()) mine = stored;
  };
  fill(local->WorkflowRunID, existing->WorkflowRunID);
  fill(local->TraceID, existing->TraceID);
  fill(local->WorkerBaseURL, existing->WorkerBaseURL);
  fill(local->ViewerURL, existing->ViewerURL);
  fill(local->Platform, existing->Platform);
  if (!local->WhepURL) local->WhepURL = existing->WhepURL;
  if (local->ScreenWidth == 0) local->ScreenWidth = existing->ScreenWidth;
  if (local->ScreenHeight == 0) local->ScreenHeight = existing->ScreenHeight;
  if (local->StartedAt.IsZero()) local->StartedAt = existing->StartedAt;
  if (existing->LastActivity > local->LastActivity) local->LastActivity = existing->LastActivity;
  if (local->IdleTimeout.count() == 0) local->IdleTimeout = existing->IdleTimeout;
  // A session this project started or attached stays its own.
  local->Adopted = local->Adopted && existing->Adopted;
}

}  // namespace tamso::device
