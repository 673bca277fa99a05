// Records of Tovra annotation threads, comments, anchors, attachments and the organisation's
// members who can be mentioned.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/unions.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::api {

// Answers.
struct TovraAnnotationAuthor {
  // An enum type of the API here, but a plain string in the tool mention and cloud agent records
  // below, so values of the three cannot be compared directly.
  std::optional<TovraAnnotationAgentKind> agent_kind;
  std::optional<std::string> avatar_url;
  std::optional<std::string> display_name;
  std::string user_id;
};
// Follows each struct and pairs with the field block of the same name in the .cpp. A member added
// to a struct also needs its line there, or the field list does not know it.
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationAuthor);

struct TovraAnnotationAgentToolMentionMetadata {
  std::string agent_kind;
  TovraAnnotationAgentToolMentionMetadataDispatchKind dispatch_kind;
  std::string display_name;
  int64_t end_utf16 = 0;
  int64_t start_utf16 = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationAgentToolMentionMetadata);

// Offsets count UTF-16 code units of the body.
struct TovraAnnotationMention {
  std::string display_name;
  int64_t end_utf16 = 0;
  // For the text "Hi 😀 @Ann" the mention starts at 6, because the emoji takes two UTF-16 units.
  // Counting characters would give 5 and counting UTF-8 bytes 8, so an offset must not be used
  // directly as an index into a UTF-8 std::string.
  int64_t start_utf16 = 0;
  std::string user_id;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationMention);

struct TovraAnnotationFeedbackItem {
  double anchor_x = 0;
  double anchor_y = 0;
  std::string app_id;
  std::optional<std::string> app_name;
  std::optional<std::string> tovra_url;
  // Unset is distinct from 0: the first means that no count was given, the second that there are
  // none.
  std::optional<int64_t> attachment_count;
  TovraAnnotationAuthor author;
  base::Time created_at;
  base::Time last_activity_at;
  std::optional<std::string> node_id;
  std::string observation_id;
  std::optional<base::Time> observed_at;
  TovraAnnotationOriginSurface origin_surface;
  std::optional<std::vector<TovraAnnotationAgentToolMentionMetadata>> preview_agent_tool_mentions;
  std::optional<std::vector<TovraAnnotationMention>> preview_mentions;
  std::optional<std::string> preview_text;
  std::optional<int64_t> reply_count;
  std::optional<std::string> screen_label;
  int64_t screenshot_height = 0;
  int64_t screenshot_width = 0;
  std::optional<TovraAnnotationSeverity> severity;
  std::optional<std::string> source_report_url;
  TovraAnnotationStatus status;
  std::string thread_id;
  std::optional<std::string> thumbnail_url;
  // Identifies the state of the thread that was read; a later change request repeats such a number
  // as its expected_version.
  int64_t version = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationFeedbackItem);

struct TovraAnnotationFeedbackResponse {
  int64_t closed_count = 0;
  std::vector<TovraAnnotationFeedbackItem> items;
  std::optional<std::string> next_cursor;
  int64_t open_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationFeedbackResponse);

// x and y are normalised to the screenshot.
struct TovraAnnotationAnchor {
  std::string observation_id;
  int64_t screenshot_height = 0;
  int64_t screenshot_width = 0;
  std::optional<int64_t> space_version;
  // With a screenshot_width of 1200, an x of 0.25 lies 300 pixels from the left edge. Keeping the
  // fraction rather than the pixel lets the same anchor be drawn on a scaled image.
  double x = 0;
  double y = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationAnchor);

struct TovraAnnotationCursorCloudAgentSummary {
  std::optional<std::string> agent_kind;
  CloudAgentConversationLaunchSubmissionStatus launch_submission_status;
  std::optional<std::string> provider_conversation_url;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorCloudAgentSummary);

struct TovraAttachment {
  int64_t byte_size = 0;
  std::string content_type;
  std::string filename;
  // Height and width are separate optionals, so a layout that needs the aspect ratio has to check
  // both, and must not divide by a zero.
  std::optional<int64_t> height;
  std::string id;
  TovraAttachmentTier render_tier;
  std::string url;
  // The url is bound to this time, so code that keeps an attachment for longer should keep its id
  // and not rely on the stored url.
  base::Time url_expires_at;
  std::optional<int64_t> width;
};
TAMSO_JSON_RECORD_DECLARE(TovraAttachment);

struct TovraAnnotationComment {
  std::optional<std::vector<TovraAnnotationComment_AgentToolMentions_Item>> agent_tool_mentions;
  std::optional<std::vector<TovraAttachment>> attachments;
  TovraAnnotationAuthor author;
  std::optional<std::string> body;
  base::Time created_at;
  std::optional<bool> deleted;
  std::optional<base::Time> edited_at;
  std::string id;
  std::optional<std::vector<TovraAnnotationMention>> mentions;
  std::string thread_id;
  std::optional<int64_t> version;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationComment);

struct TovraAnnotationThread {
  TovraAnnotationAnchor anchor;
  std::string app_id;
  std::optional<std::string> tovra_url;
  std::optional<TovraAnnotationCursorCloudAgentSummary> cloud_agent;
  std::optional<int64_t> comment_count;
  // Held by value, together with the attachments and mentions inside each comment. Copying a
  // thread copies all of it, so pass threads by reference where no copy is wanted.
  std::optional<std::vector<TovraAnnotationComment>> comments;
  base::Time created_at;
  TovraAnnotationAuthor created_by;
  std::string id;
  base::Time last_activity_at;
  std::optional<std::string> node_entity_id;
  TovraAnnotationOriginSurface origin_surface;
  std::optional<int64_t> reply_count;
  std::optional<std::string> report_id;
  std::optional<std::string> screenshot_url;
  std::optional<TovraAnnotationSeverity> severity;
  std::optional<std::string> source_report_url;
  TovraAnnotationStatus status;
  std::optional<base::Time> status_changed_at;
  std::optional<std::string> status_changed_by_user_id;
  int64_t version = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationThread);

struct TovraAnnotationThreadResponse {
  TovraAnnotationThread thread;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationThreadResponse);

struct TovraAnnotationObservationThreadsResponse {
  int64_t closed_count = 0;
  std::string observation_id;
  int64_t open_count = 0;
  std::vector<TovraAnnotationThread> threads;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationObservationThreadsResponse);

// The maxima are declared before the minima. Positional braces such as {0.6, 0.2, 0.9, 0.5}
// therefore mean x from 0.2 to 0.6 and y from 0.5 to 0.9; naming the members avoids swapping them.
struct GroundingBoundingBox {
  double x_max = 0;
  double x_min = 0;
  double y_max = 0;
  double y_min = 0;
};
TAMSO_JSON_RECORD_DECLARE(GroundingBoundingBox);

struct GroundingEvidence {
  std::optional<GroundingBoundingBox> bounding_box;
  double confidence = 0;
  bool found = false;
  std::optional<std::string> matched_element_description;
  std::optional<std::string> reason;
};
TAMSO_JSON_RECORD_DECLARE(GroundingEvidence);

struct TovraAnnotationAnchorPreviewResponse {
  std::optional<GroundingEvidence> evidence;
  // The position comes in two forms: normalised, as an anchor stores it, and in pixels of the
  // screenshot whose size is given below. Use the normalised pair when filling an anchor move.
  double normalized_x = 0;
  double normalized_y = 0;
  std::string observation_id;
  int64_t pixel_x = 0;
  int64_t pixel_y = 0;
  int64_t screenshot_height = 0;
  int64_t screenshot_width = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationAnchorPreviewResponse);

// Shares most members with the plain preview but is a separate struct without a common base, so
// one cannot be passed for the other. A member added to one does not appear in the other.
struct TovraSessionAnnotationAnchorPreviewResponse {
  std::string app_id;
  std::optional<GroundingEvidence> evidence;
  double normalized_x = 0;
  double normalized_y = 0;
  std::string observation_id;
  int64_t pixel_x = 0;
  int64_t pixel_y = 0;
  std::string preview_receipt;
  int64_t screenshot_height = 0;
  std::string screenshot_url;
  int64_t screenshot_width = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraSessionAnnotationAnchorPreviewResponse);

struct OrganizationMemberSummary {
  std::optional<std::string> avatar_url;
  std::string display_name;
  std::optional<std::string> email;
  std::string user_id;
};
TAMSO_JSON_RECORD_DECLARE(OrganizationMemberSummary);

struct OrganizationMembersResponse {
  std::vector<OrganizationMemberSummary> members;
};
TAMSO_JSON_RECORD_DECLARE(OrganizationMembersResponse);

struct TovraGroundedAnnotationThreadCreateResponse {
  std::optional<std::string> tovra_url;
  TovraAnnotationAnchorPreviewResponse grounding;
  std::optional<bool> idempotent_replay;
  TovraAnnotationThread thread;
};
TAMSO_JSON_RECORD_DECLARE(TovraGroundedAnnotationThreadCreateResponse);

struct TovraAttachmentUploadResponse {
  std::optional<TovraAttachment> attachment;
  std::string attachment_id;
  TovraAttachmentStatus status;
  std::optional<base::Time> upload_expires_at;
  // A map holds one value per header name, sorted by name, and treats names that differ in case as
  // different keys.
  std::optional<std::map<std::string, std::string>> upload_headers;
  std::optional<std::string> upload_url;
};
TAMSO_JSON_RECORD_DECLARE(TovraAttachmentUploadResponse);

struct TovraAnnotationCommentResponse {
  TovraAnnotationComment comment;
  std::optional<bool> idempotent_replay;
  base::Time thread_last_activity_at;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCommentResponse);

// Requests. target describes the screen element to pin to; client_request_id
// (and client_upload_id) lets the service recognise a repeated creation.
struct TovraAnnotationAnchorPreviewRequest {
  std::string target;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationAnchorPreviewRequest);

struct TovraSessionAnnotationAnchorPreviewRequest {
  std::optional<base::UUID> action_id;
  // This type and the screenshot_role type of the session creation request are two distinct names,
  // so carrying the choice from preview to creation may need a conversion.
  std::optional<TovraSessionAnnotationAnchorPreviewRequestScreenshotRole> screenshot_role;
  std::string target;
};
TAMSO_JSON_RECORD_DECLARE(TovraSessionAnnotationAnchorPreviewRequest);

struct TovraAnnotationMentionInput {
  // The end is declared before the start, so {10, 6, id} covers offsets 6 to 10. Unlike the
  // mention that is read back, the input has no display_name.
  int64_t end_utf16 = 0;
  int64_t start_utf16 = 0;
  std::string user_id;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationMentionInput);

struct TovraGroundedAnnotationThreadCreateRequest {
  // UUIDs here, although the attachment answers give their ids as strings; an id has to be parsed
  // before it can be listed.
  std::optional<std::vector<base::UUID>> attachment_ids;
  std::string body;
  std::string client_request_id;
  std::optional<std::vector<TovraAnnotationMentionInput>> mentions;
  std::optional<TovraAnnotationSeverity> severity;
  std::string target;
};
TAMSO_JSON_RECORD_DECLARE(TovraGroundedAnnotationThreadCreateRequest);

struct TovraSessionGroundedAnnotationThreadCreateRequest {
  std::optional<base::UUID> action_id;
  std::string body;
  // A UUID in the session request, a free string in the plain one. To be recognised as a repeat, a
  // retry has to reuse the value of the first attempt rather than generate a new one.
  base::UUID client_request_id;
  std::optional<std::vector<TovraAnnotationMentionInput>> mentions;
  std::optional<std::string> preview_receipt;
  std::optional<TovraSessionGroundedAnnotationThreadCreateRequestScreenshotRole> screenshot_role;
  std::optional<TovraAnnotationSeverity> severity;
  std::string target;
};
TAMSO_JSON_RECORD_DECLARE(TovraSessionGroundedAnnotationThreadCreateRequest);

struct TovraAttachmentUploadRequest {
  int64_t byte_size = 0;
  base::UUID client_upload_id;
  std::string content_type;
  std::string filename;
};
TAMSO_JSON_RECORD_DECLARE(TovraAttachmentUploadRequest);

struct TovraAnnotationReplyRequest {
  std::optional<std::vector<TovraAnnotationReplyRequest_AgentToolMentions_Item>>
      agent_tool_mentions;
  std::optional<std::vector<base::UUID>> attachment_ids;
  std::string body;
  std::optional<std::string> client_request_id;
  std::optional<std::vector<TovraAnnotationMentionInput>> mentions;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationReplyRequest);

// expected_version is the version of the thread or comment being changed.
struct TovraAnnotationStatusChangeRequest {
  int64_t expected_version = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationStatusChangeRequest);

// An unset severity clears it.
struct TovraAnnotationSeverityChangeRequest {
  // Starts at 0, as in the other change requests, so it has to be filled from the record that was
  // last read; a default-built request claims version 0.
  int64_t expected_version = 0;
  std::optional<TovraAnnotationSeverity> severity;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationSeverityChangeRequest);

struct TovraAnnotationAnchorMoveRequest {
  int64_t expected_version = 0;
  // Not optional: a request with x and y left alone asks for position 0, 0 rather than for no
  // move.
  double x = 0;
  double y = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationAnchorMoveRequest);

// Each member is optional, so an edit can name just what changes. Take care with mentions:
// assigning std::nullopt or {} resets the outer optional and leaves the key out. To send null,
// call mentions.emplace(std::nullopt), which sets the outer optional and leaves the inner one
// unset.
struct TovraAnnotationCommentEditRequest {
  std::optional<std::vector<base::UUID>> add_attachment_ids;
  std::optional<std::string> body;
  std::optional<bool> clear_attachments;
  std::optional<int64_t> expected_version;
  // Set: sent; an unset inner list is sent as null (a body without mentions).
  std::optional<std::optional<std::vector<TovraAnnotationMentionInput>>> mentions;
  std::optional<std::vector<base::UUID>> remove_attachment_ids;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCommentEditRequest);
}  // namespace tamso::api
