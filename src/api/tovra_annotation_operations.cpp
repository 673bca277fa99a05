// Tovra annotation threads, comments, anchors, attachments and members.
#include <fmt/format.h>

#include "api/endpoint.h"
#include "api/tovra_annotations.h"
#include "base/gotext.h"
#include "base/text.h"

namespace tamso::api {

using base::Context;

namespace {

// The thread answer read only for its screenshot address.
struct ThreadScreenshot {
  std::string screenshot_url;
};
// Declares the record and lists its fields in one step, since the type is used only in this source
// file; the records in api/tests.h split the two.
TAMSO_JSON_RECORD(ThreadScreenshot) {
  field("screenshot_url", &Self::screenshot_url);
}
// Mirrors the nesting of the answer, where the url sits under a thread key.
struct ThreadScreenshotResponse {
  ThreadScreenshot thread;
};
TAMSO_JSON_RECORD(ThreadScreenshotResponse) {
  field("thread", &Self::thread);
}

// Scopes a request to a device session: "?session_id=" with the id as given,
// unless the id is blank.
Endpoint annotationSessionScopedPath(Endpoint ep, std::string_view session_id) {
  // The trimmed text only decides whether there is a session at all. An id of two spaces returns
  // the endpoint unchanged, which is how the variants without a session reuse the ForSession ones
  // by passing "".
  if (base::text::TrimSpace(session_id).empty()) return ep;
  base::url::Values query;
  // Sends the untrimmed id, so " s1 " keeps its spaces; callers that want them gone must trim
  // first.
  query.Set("session_id", std::string(session_id));
  return std::move(ep).Query(query);
}

}  // namespace

// Builds the filter query step by step. app_id is set even when empty, while the other filters are
// left out when empty, so an unused filter adds no key.
Result<TovraAnnotationFeedbackResponse> Client::ListTovraAnnotationFeedback(
    const Context& ctx, std::string_view app_id, std::string_view session_id,
    std::string_view observation_id, std::string_view status, std::string_view severity,
    std::string_view cursor, int limit) const {
  base::url::Values query;
  query.Set("app_id", std::string(app_id));
  // Tests for an empty value without trimming, so a filter made of spaces is still sent. The value
  // is copied into a string, and the lambda writes straight into query through its reference
  // capture.
  auto set_if = [&](const char* key, std::string_view value) {
    if (!value.empty()) query.Set(key, std::string(value));
  };
  set_if("session_id", session_id);
  set_if("observation_id", observation_id);
  set_if("status", status);
  set_if("severity", severity);
  set_if("cursor", cursor);
  // A limit of 0 or below sends no key and leaves the page size to the service; 25 sends limit=25.
  if (limit > 0) query.Set("limit", std::to_string(limit));
  return Call<TovraAnnotationFeedbackResponse>(
      *this, ctx, Get("/api/v1/tovra/v2/annotations/feedback").Query(query));
}

// Passes an empty session id, which adds no session_id to the request.
Result<TovraAnnotationThreadResponse> Client::GetTovraAnnotationThread(
    const Context& ctx, std::string_view app_id, std::string_view thread_id) const {
  return GetTovraAnnotationThreadForSession(ctx, app_id, thread_id, "");
}

// The ids fill the path first and the session is added afterwards as a query, so the path is the
// same with or without a session.
Result<TovraAnnotationThreadResponse> Client::GetTovraAnnotationThreadForSession(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id) const {
  return Call<TovraAnnotationThreadResponse>(
      *this, ctx,
      annotationSessionScopedPath(
          Get("/api/v1/tovra/v2/apps/%s/annotation-threads/%s", app_id, thread_id), session_id));
}

// Goes through the ForSession variant with an empty session id, so both share one request and one
// way of decoding.
Result<std::string> Client::GetTovraAnnotationThreadScreenshotURL(
    const Context& ctx, std::string_view app_id, std::string_view thread_id) const {
  return GetTovraAnnotationThreadScreenshotURLForSession(ctx, app_id, thread_id, "");
}

// Makes the same request as GetTovraAnnotationThreadForSession but decodes it into the small local
// record. A change to that path has to be made in both places. The url is returned as decoded, so
// an empty one reaches the caller as a success.
Result<std::string> Client::GetTovraAnnotationThreadScreenshotURLForSession(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id) const {
  // Only the thread's screenshot_url is decoded.
  ThreadScreenshotResponse out = TAMSO_TRY(Call<ThreadScreenshotResponse>(
      *this, ctx,
      annotationSessionScopedPath(
          Get("/api/v1/tovra/v2/apps/%s/annotation-threads/%s", app_id, thread_id), session_id)));
  // The string is a member of a local, not the local itself, so without std::move it would be
  // copied.
  return std::move(out.thread.screenshot_url);
}

// Addresses the comment by app and comment id alone; the thread id isn't needed.
Result<TovraAnnotationComment> Client::GetTovraAnnotationComment(
    const Context& ctx, std::string_view app_id, std::string_view comment_id) const {
  return Call<TovraAnnotationComment>(
      *this, ctx, Get("/api/v1/tovra/v2/apps/%s/annotation-comments/%s", app_id, comment_id));
}

Result<TovraAnnotationObservationThreadsResponse> Client::ListTovraObservationAnnotationThreads(
    const Context& ctx, std::string_view app_id, std::string_view observation_id) const {
  return Call<TovraAnnotationObservationThreadsResponse>(
      *this, ctx,
      Get("/api/v1/tovra/v2/apps/%s/observations/%s/annotation-threads", app_id, observation_id));
}

// Anchors by observation within an app. PreviewSessionTovraAnnotationAnchor is the counterpart for
// a live session and takes a different request type.
Result<TovraAnnotationAnchorPreviewResponse> Client::PreviewTovraAnnotationAnchor(
    const Context& ctx, std::string_view app_id, std::string_view observation_id,
    const TovraAnnotationAnchorPreviewRequest& req) const {
  return Call<TovraAnnotationAnchorPreviewResponse>(
      *this, ctx,
      Post("/api/v1/tovra/v2/apps/%s/observations/%s/annotation-anchor-preview", app_id,
           observation_id),
      req);
}

// The session id is part of the path here, not a query, so it isn't optional as it is in the
// ForSession calls, and no app id is passed.
Result<TovraSessionAnnotationAnchorPreviewResponse> Client::PreviewSessionTovraAnnotationAnchor(
    const Context& ctx, std::string_view session_id,
    const TovraSessionAnnotationAnchorPreviewRequest& req) const {
  return Call<TovraSessionAnnotationAnchorPreviewResponse>(
      *this, ctx, Post("/api/v1/tovra/v2/sessions/%s/annotation-anchor-preview", session_id), req);
}

// Searches the organisation's members, outside the tovra paths. The two parameters are treated
// differently: a blank search text is dropped, the limit never is.
Result<OrganizationMembersResponse> Client::ListTovraAnnotationMembers(const Context& ctx,
                                                                       std::string_view query,
                                                                       int limit) const {
  base::url::Values values;
  std::string q(base::text::TrimSpace(query));
  // Here the trimmed text is what gets sent: " ann " becomes q=ann, and spaces alone send no q.
  if (!q.empty()) values.Set("q", std::move(q));
  // Sent as given, 0 and negative numbers included, unlike in ListTovraAnnotationFeedback; the
  // caller has to choose a sensible limit.
  values.Set("limit", std::to_string(limit));
  return Call<OrganizationMembersResponse>(*this, ctx,
                                           Get("/api/v1/entity/orgs/members").Query(values));
}

// app_id and observation_id are both string views and fill the path in that order; swapping them
// compiles but addresses something else.
Result<TovraGroundedAnnotationThreadCreateResponse> Client::CreateGroundedTovraAnnotationThread(
    const Context& ctx, std::string_view app_id, std::string_view observation_id,
    const TovraGroundedAnnotationThreadCreateRequest& req) const {
  return Call<TovraGroundedAnnotationThreadCreateResponse>(
      *this, ctx,
      Post("/api/v1/tovra/v2/apps/%s/observations/%s/grounded-annotation-threads", app_id,
           observation_id),
      req);
}

// Returns the same response type as the observation variant, so callers can handle both results
// with the same code.
Result<TovraGroundedAnnotationThreadCreateResponse>
Client::CreateSessionGroundedTovraAnnotationThread(
    const Context& ctx, std::string_view session_id,
    const TovraSessionGroundedAnnotationThreadCreateRequest& req) const {
  return Call<TovraGroundedAnnotationThreadCreateResponse>(
      *this, ctx, Post("/api/v1/tovra/v2/sessions/%s/grounded-annotation-threads", session_id),
      req);
}

// The first call of an upload; CompleteTovraAnnotationAttachmentUpload is the separate call that
// closes it.
Result<TovraAttachmentUploadResponse> Client::DeclareTovraAnnotationAttachmentUpload(
    const Context& ctx, std::string_view app_id, const TovraAttachmentUploadRequest& req) const {
  return Call<TovraAttachmentUploadResponse>(
      *this, ctx, Post("/api/v1/tovra/v2/apps/%s/annotation-attachments/uploads", app_id), req);
}

// Posts without a request body, as the path alone names the attachment to complete. The answer is
// the attachment itself, not a wrapping response.
Result<TovraAttachment> Client::CompleteTovraAnnotationAttachmentUpload(
    const Context& ctx, std::string_view app_id, std::string_view attachment_id) const {
  return Call<TovraAttachment>(
      *this, ctx,
      Post("/api/v1/tovra/v2/apps/%s/annotation-attachments/%s/complete", app_id, attachment_id));
}

// Replies without a session, by handing "" to the ForSession variant.
Result<TovraAnnotationCommentResponse> Client::AddTovraAnnotationReply(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    const TovraAnnotationReplyRequest& req) const {
  return AddTovraAnnotationReplyForSession(ctx, app_id, thread_id, "", req);
}

// The session goes into the query, so req holds the reply alone and can be reused for another
// session.
Result<TovraAnnotationCommentResponse> Client::AddTovraAnnotationReplyForSession(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id, const TovraAnnotationReplyRequest& req) const {
  return Call<TovraAnnotationCommentResponse>(
      *this, ctx,
      annotationSessionScopedPath(
          Post("/api/v1/tovra/v2/apps/%s/annotation-threads/%s/replies", app_id, thread_id),
          session_id),
      req);
}

// Inserts the empty session id before action. The checks on action happen in the ForSession
// variant, so both entry points share them.
Result<TovraAnnotationThreadResponse> Client::ChangeTovraAnnotationStatus(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    std::string_view action, const TovraAnnotationStatusChangeRequest& req) const {
  return ChangeTovraAnnotationStatusForSession(ctx, app_id, thread_id, "", action, req);
}

// session_id comes before action and both are string views, so a swapped call compiles; the check
// on action then rejects it unless the session id happens to be one of the three words.
Result<TovraAnnotationThreadResponse> Client::ChangeTovraAnnotationStatusForSession(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id, std::string_view action,
    const TovraAnnotationStatusChangeRequest& req) const {
  // The action names the path's last segment and is checked before sending.
  if (action != "resolve" && action != "dismiss" && action != "reopen") {
    // The match is exact and case-sensitive, so "Resolve" or "close" ends here with no request
    // made. The rejected word is quoted in the message, which makes an empty action visible.
    return base::Error(fmt::format("unsupported annotation status action {}", base::Quote(action)));
  }
  // With thread t1, action dismiss and session s1 the path ends in annotation-threads/t1/dismiss
  // and the query is session_id=s1. A new action needs both the check above and a matching path on
  // the service.
  return Call<TovraAnnotationThreadResponse>(
      *this, ctx,
      annotationSessionScopedPath(
          Post("/api/v1/tovra/v2/apps/%s/annotation-threads/%s/%s", app_id, thread_id, action),
          session_id),
      req);
}

// Forwards with no session, like the status and reply calls.
Result<TovraAnnotationThreadResponse> Client::SetTovraAnnotationSeverity(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    const TovraAnnotationSeverityChangeRequest& req) const {
  return SetTovraAnnotationSeverityForSession(ctx, app_id, thread_id, "", req);
}

// Severity has a fixed path segment and its new value travels in req, so no value is checked here,
// unlike the action of a status change.
Result<TovraAnnotationThreadResponse> Client::SetTovraAnnotationSeverityForSession(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id, const TovraAnnotationSeverityChangeRequest& req) const {
  return Call<TovraAnnotationThreadResponse>(
      *this, ctx,
      annotationSessionScopedPath(
          Patch("/api/v1/tovra/v2/apps/%s/annotation-threads/%s/severity", app_id, thread_id),
          session_id),
      req);
}

// Has no session variant: the anchor is changed by app and thread id only, and the answer is the
// thread rather than the anchor.
Result<TovraAnnotationThreadResponse> Client::MoveTovraAnnotationThread(
    const Context& ctx, std::string_view app_id, std::string_view thread_id,
    const TovraAnnotationAnchorMoveRequest& req) const {
  return Call<TovraAnnotationThreadResponse>(
      *this, ctx, Patch("/api/v1/tovra/v2/apps/%s/annotation-threads/%s/anchor", app_id, thread_id),
      req);
}

// Uses the same path as reading and deleting a comment; only the HTTP method differs, so a path
// change affects all three.
Result<TovraAnnotationComment> Client::EditTovraAnnotationComment(
    const Context& ctx, std::string_view app_id, std::string_view comment_id,
    const TovraAnnotationCommentEditRequest& req) const {
  return Call<TovraAnnotationComment>(
      *this, ctx, Patch("/api/v1/tovra/v2/apps/%s/annotation-comments/%s", app_id, comment_id),
      req);
}

// Answers with a comment record rather than a bare status, so a caller can update its view from
// the result.
Result<TovraAnnotationComment> Client::DeleteTovraAnnotationComment(
    const Context& ctx, std::string_view app_id, std::string_view comment_id) const {
  return Call<TovraAnnotationComment>(
      *this, ctx, Delete("/api/v1/tovra/v2/apps/%s/annotation-comments/%s", app_id, comment_id));
}

}  // namespace tamso::api
