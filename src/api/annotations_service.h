// Annotations of the app knowledge graph: threads, comments, anchors and
// attachments.
//
// The ...ForSession forms add "?session_id=" when the session id is not
// blank; their siblings without the ending pass an empty session id.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class AnnotationsService {
 public:
  virtual ~AnnotationsService() = default;

  // Query: app_id always; session_id, observation_id, status, severity and
  // cursor when not empty; limit when above 0.
  virtual base::Result<TovraAnnotationFeedbackResponse> ListTovraAnnotationFeedback(
      const base::Context& ctx, std::string_view app_id, std::string_view session_id,
      std::string_view observation_id, std::string_view status, std::string_view severity,
      std::string_view cursor, int limit) const = 0;
  virtual base::Result<TovraAnnotationThreadResponse> GetTovraAnnotationThread(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id) const = 0;
  virtual base::Result<TovraAnnotationThreadResponse> GetTovraAnnotationThreadForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id) const = 0;

  // The thread's screenshot_url, empty when it has none.
  virtual base::Result<std::string> GetTovraAnnotationThreadScreenshotURL(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id) const = 0;
  virtual base::Result<std::string> GetTovraAnnotationThreadScreenshotURLForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id) const = 0;
  virtual base::Result<TovraAnnotationComment> GetTovraAnnotationComment(
      const base::Context& ctx, std::string_view app_id, std::string_view comment_id) const = 0;
  virtual base::Result<TovraAnnotationObservationThreadsResponse>
  ListTovraObservationAnnotationThreads(const base::Context& ctx, std::string_view app_id,
                                        std::string_view observation_id) const = 0;
  virtual base::Result<TovraAnnotationAnchorPreviewResponse> PreviewTovraAnnotationAnchor(
      const base::Context& ctx, std::string_view app_id, std::string_view observation_id,
      const TovraAnnotationAnchorPreviewRequest& req) const = 0;
  virtual base::Result<TovraSessionAnnotationAnchorPreviewResponse>
  PreviewSessionTovraAnnotationAnchor(
      const base::Context& ctx, std::string_view session_id,
      const TovraSessionAnnotationAnchorPreviewRequest& req) const = 0;

  // q is the query trimmed, sent only when not blank; limit always.
  virtual base::Result<OrganizationMembersResponse> ListTovraAnnotationMembers(
      const base::Context& ctx, std::string_view query, int limit) const = 0;
  virtual base::Result<TovraGroundedAnnotationThreadCreateResponse>
  CreateGroundedTovraAnnotationThread(
      const base::Context& ctx, std::string_view app_id, std::string_view observation_id,
      const TovraGroundedAnnotationThreadCreateRequest& req) const = 0;
  virtual base::Result<TovraGroundedAnnotationThreadCreateResponse>
  CreateSessionGroundedTovraAnnotationThread(
      const base::Context& ctx, std::string_view session_id,
      const TovraSessionGroundedAnnotationThreadCreateRequest& req) const = 0;
  virtual base::Result<TovraAttachmentUploadResponse> DeclareTovraAnnotationAttachmentUpload(
      const base::Context& ctx, std::string_view app_id,
      const TovraAttachmentUploadRequest& req) const = 0;
  virtual base::Result<TovraAttachment> CompleteTovraAnnotationAttachmentUpload(
      const base::Context& ctx, std::string_view app_id, std::string_view attachment_id) const = 0;
  virtual base::Result<TovraAnnotationCommentResponse> AddTovraAnnotationReply(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      const TovraAnnotationReplyRequest& req) const = 0;
  virtual base::Result<TovraAnnotationCommentResponse> AddTovraAnnotationReplyForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id, const TovraAnnotationReplyRequest& req) const = 0;

  // action is exactly "resolve", "dismiss" or "reopen"; any other fails
  // before sending.
  virtual base::Result<TovraAnnotationThreadResponse> ChangeTovraAnnotationStatus(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view action, const TovraAnnotationStatusChangeRequest& req) const = 0;
  virtual base::Result<TovraAnnotationThreadResponse> ChangeTovraAnnotationStatusForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id, std::string_view action,
      const TovraAnnotationStatusChangeRequest& req) const = 0;
  virtual base::Result<TovraAnnotationThreadResponse> SetTovraAnnotationSeverity(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      const TovraAnnotationSeverityChangeRequest& req) const = 0;
  virtual base::Result<TovraAnnotationThreadResponse> SetTovraAnnotationSeverityForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id, const TovraAnnotationSeverityChangeRequest& req) const = 0;

  // Never session-scoped.
  virtual base::Result<TovraAnnotationThreadResponse> MoveTovraAnnotationThread(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      const TovraAnnotationAnchorMoveRequest& req) const = 0;
  virtual base::Result<TovraAnnotationComment> EditTovraAnnotationComment(
      const base::Context& ctx, std::string_view app_id, std::string_view comment_id,
      const TovraAnnotationCommentEditRequest& req) const = 0;

  // Answers the deleted comment.
  virtual base::Result<TovraAnnotationComment> DeleteTovraAnnotationComment(
      const base::Context& ctx, std::string_view app_id, std::string_view comment_id) const = 0;
};

}  // namespace tamso::api
