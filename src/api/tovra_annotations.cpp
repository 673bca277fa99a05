/*
 * Ties the members of the annotation records to their JSON keys, one block for each struct
 * declared in the header. The blocks hold no logic: a field call pairs a key with a member
 * pointer, and kOptional accompanies exactly those members whose type is std::optional. Larger
 * records are built from smaller ones, so a thread response leads to its thread, then to the
 * anchor, author and comments, and from a comment to its attachments and mentions. The key strings
 * are the contract with the service: a C++ member can be renamed freely, a key cannot.
 */
#include "api/tovra_annotations.h"

#include "base/json/record.h"

namespace tamso::api {

// The same author record serves feedback items, comments and the created_by of a thread. Only
// user_id is unconditional, so code that shows an author has to cope with a missing name, picture
// or agent kind.
TAMSO_JSON_RECORD_FIELDS(TovraAnnotationAuthor) {
  field("agent_kind", &Self::agent_kind, kOptional);
  field("avatar_url", &Self::avatar_url, kOptional);
  field("display_name", &Self::display_name, kOptional);
  field("user_id", &Self::user_id);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationAgentToolMentionMetadata) {
  field("agent_kind", &Self::agent_kind);
  field("dispatch_kind", &Self::dispatch_kind);
  field("display_name", &Self::display_name);
  field("end_utf16", &Self::end_utf16);
  field("start_utf16", &Self::start_utf16);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationMention) {
  field("display_name", &Self::display_name);
  field("end_utf16", &Self::end_utf16);
  field("start_utf16", &Self::start_utf16);
  field("user_id", &Self::user_id);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationFeedbackItem) {
  // A feedback item carries its position flat, as anchor_x and anchor_y, while a thread nests x
  // and y under anchor. Code written for one shape cannot be reused for the other without mapping
  // the names.
  field("anchor_x", &Self::anchor_x);
  field("anchor_y", &Self::anchor_y);
  field("app_id", &Self::app_id);
  field("app_name", &Self::app_name, kOptional);
  field("tovra_url", &Self::tovra_url, kOptional);
  field("attachment_count", &Self::attachment_count, kOptional);
  field("author", &Self::author);
  field("created_at", &Self::created_at);
  field("last_activity_at", &Self::last_activity_at);
  // The key is node_id here but node_entity_id in a thread.
  field("node_id", &Self::node_id, kOptional);
  field("observation_id", &Self::observation_id);
  field("observed_at", &Self::observed_at, kOptional);
  field("origin_surface", &Self::origin_surface);
  field("preview_agent_tool_mentions", &Self::preview_agent_tool_mentions, kOptional);
  field("preview_mentions", &Self::preview_mentions, kOptional);
  field("preview_text", &Self::preview_text, kOptional);
  field("reply_count", &Self::reply_count, kOptional);
  field("screen_label", &Self::screen_label, kOptional);
  field("screenshot_height", &Self::screenshot_height);
  field("screenshot_width", &Self::screenshot_width);
  field("severity", &Self::severity, kOptional);
  field("source_report_url", &Self::source_report_url, kOptional);
  field("status", &Self::status);
  // An item names its thread by thread_id, whereas the thread record itself uses id, so matching a
  // list item to a loaded thread compares two differently named members.
  field("thread_id", &Self::thread_id);
  field("thumbnail_url", &Self::thumbnail_url, kOptional);
  field("version", &Self::version);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationFeedbackResponse) {
  field("closed_count", &Self::closed_count);
  field("items", &Self::items);
  // May be absent, unlike items: a page without entries is still an items list, only an empty one.
  field("next_cursor", &Self::next_cursor, kOptional);
  field("open_count", &Self::open_count);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationAnchor) {
  field("observation_id", &Self::observation_id);
  field("screenshot_height", &Self::screenshot_height);
  field("screenshot_width", &Self::screenshot_width);
  field("space_version", &Self::space_version, kOptional);
  field("x", &Self::x);
  field("y", &Self::y);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorCloudAgentSummary) {
  field("agent_kind", &Self::agent_kind, kOptional);
  field("launch_submission_status", &Self::launch_submission_status);
  field("provider_conversation_url", &Self::provider_conversation_url, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TovraAttachment) {
  field("byte_size", &Self::byte_size);
  field("content_type", &Self::content_type);
  field("filename", &Self::filename);
  field("height", &Self::height, kOptional);
  field("id", &Self::id);
  field("render_tier", &Self::render_tier);
  field("url", &Self::url);
  field("url_expires_at", &Self::url_expires_at);
  field("width", &Self::width, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationComment) {
  field("agent_tool_mentions", &Self::agent_tool_mentions, kOptional);
  field("attachments", &Self::attachments, kOptional);
  field("author", &Self::author);
  // Optional when read, although the requests that create a thread or a reply require a body.
  // Check it before applying mention offsets to the text.
  field("body", &Self::body, kOptional);
  field("created_at", &Self::created_at);
  field("deleted", &Self::deleted, kOptional);
  field("edited_at", &Self::edited_at, kOptional);
  field("id", &Self::id);
  field("mentions", &Self::mentions, kOptional);
  field("thread_id", &Self::thread_id);
  field("version", &Self::version, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationThread) {
  field("anchor", &Self::anchor);
  field("app_id", &Self::app_id);
  field("tovra_url", &Self::tovra_url, kOptional);
  field("cloud_agent", &Self::cloud_agent, kOptional);
  field("comment_count", &Self::comment_count, kOptional);
  // An absent list and an empty list are different states, so test the optional before iterating;
  // comment_count and reply_count are separate values that may be absent as well.
  field("comments", &Self::comments, kOptional);
  field("created_at", &Self::created_at);
  field("created_by", &Self::created_by);
  field("id", &Self::id);
  field("last_activity_at", &Self::last_activity_at);
  field("node_entity_id", &Self::node_entity_id, kOptional);
  field("origin_surface", &Self::origin_surface);
  field("reply_count", &Self::reply_count, kOptional);
  field("report_id", &Self::report_id, kOptional);
  field("screenshot_url", &Self::screenshot_url, kOptional);
  field("severity", &Self::severity, kOptional);
  field("source_report_url", &Self::source_report_url, kOptional);
  field("status", &Self::status);
  field("status_changed_at", &Self::status_changed_at, kOptional);
  field("status_changed_by_user_id", &Self::status_changed_by_user_id, kOptional);
  field("version", &Self::version);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationThreadResponse) {
  field("thread", &Self::thread);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationObservationThreadsResponse) {
  // The two counts are fields of their own and are not computed from threads here.
  field("closed_count", &Self::closed_count);
  field("observation_id", &Self::observation_id);
  field("open_count", &Self::open_count);
  field("threads", &Self::threads);
}

TAMSO_JSON_RECORD_FIELDS(GroundingBoundingBox) {
  field("x_max", &Self::x_max);
  field("x_min", &Self::x_min);
  field("y_max", &Self::y_max);
  field("y_min", &Self::y_min);
}

TAMSO_JSON_RECORD_FIELDS(GroundingEvidence) {
  // Optional independently of found, so found being true does not by itself prove that there is a
  // box to draw.
  field("bounding_box", &Self::bounding_box, kOptional);
  field("confidence", &Self::confidence);
  field("found", &Self::found);
  field("matched_element_description", &Self::matched_element_description, kOptional);
  field("reason", &Self::reason, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationAnchorPreviewResponse) {
  field("evidence", &Self::evidence, kOptional);
  field("normalized_x", &Self::normalized_x);
  field("normalized_y", &Self::normalized_y);
  field("observation_id", &Self::observation_id);
  field("pixel_x", &Self::pixel_x);
  field("pixel_y", &Self::pixel_y);
  field("screenshot_height", &Self::screenshot_height);
  field("screenshot_width", &Self::screenshot_width);
}

TAMSO_JSON_RECORD_FIELDS(TovraSessionAnnotationAnchorPreviewResponse) {
  field("app_id", &Self::app_id);
  field("evidence", &Self::evidence, kOptional);
  field("normalized_x", &Self::normalized_x);
  field("normalized_y", &Self::normalized_y);
  field("observation_id", &Self::observation_id);
  field("pixel_x", &Self::pixel_x);
  field("pixel_y", &Self::pixel_y);
  // Required in the session preview only. Its counterpart is the optional preview_receipt of the
  // session creation request, which has the same string type and can take the value unchanged.
  field("preview_receipt", &Self::preview_receipt);
  field("screenshot_height", &Self::screenshot_height);
  field("screenshot_url", &Self::screenshot_url);
  field("screenshot_width", &Self::screenshot_width);
}

TAMSO_JSON_RECORD_FIELDS(OrganizationMemberSummary) {
  field("avatar_url", &Self::avatar_url, kOptional);
  field("display_name", &Self::display_name);
  field("email", &Self::email, kOptional);
  field("user_id", &Self::user_id);
}

TAMSO_JSON_RECORD_FIELDS(OrganizationMembersResponse) {
  field("members", &Self::members);
}

TAMSO_JSON_RECORD_FIELDS(TovraGroundedAnnotationThreadCreateResponse) {
  field("tovra_url", &Self::tovra_url, kOptional);
  // Holds the same record as the answer of a plain anchor preview, so code that displays a preview
  // can also display where the new thread was placed.
  field("grounding", &Self::grounding);
  field("idempotent_replay", &Self::idempotent_replay, kOptional);
  field("thread", &Self::thread);
}

TAMSO_JSON_RECORD_FIELDS(TovraAttachmentUploadResponse) {
  field("attachment", &Self::attachment, kOptional);
  // The id and the status are the unconditional part of this answer; the attachment and the upload
  // details each need a check before use.
  field("attachment_id", &Self::attachment_id);
  field("status", &Self::status);
  field("upload_expires_at", &Self::upload_expires_at, kOptional);
  field("upload_headers", &Self::upload_headers, kOptional);
  field("upload_url", &Self::upload_url, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCommentResponse) {
  field("comment", &Self::comment);
  field("idempotent_replay", &Self::idempotent_replay, kOptional);
  field("thread_last_activity_at", &Self::thread_last_activity_at);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationAnchorPreviewRequest) {
  field("target", &Self::target);
}

TAMSO_JSON_RECORD_FIELDS(TovraSessionAnnotationAnchorPreviewRequest) {
  field("action_id", &Self::action_id, kOptional);
  field("screenshot_role", &Self::screenshot_role, kOptional);
  field("target", &Self::target);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationMentionInput) {
  field("end_utf16", &Self::end_utf16);
  field("start_utf16", &Self::start_utf16);
  field("user_id", &Self::user_id);
}

TAMSO_JSON_RECORD_FIELDS(TovraGroundedAnnotationThreadCreateRequest) {
  // Only this creation request has attachment ids. The session variant below has none, but adds
  // action_id, screenshot_role and preview_receipt.
  field("attachment_ids", &Self::attachment_ids, kOptional);
  field("body", &Self::body);
  field("client_request_id", &Self::client_request_id);
  field("mentions", &Self::mentions, kOptional);
  field("severity", &Self::severity, kOptional);
  field("target", &Self::target);
}

TAMSO_JSON_RECORD_FIELDS(TovraSessionGroundedAnnotationThreadCreateRequest) {
  field("action_id", &Self::action_id, kOptional);
  field("body", &Self::body);
  field("client_request_id", &Self::client_request_id);
  field("mentions", &Self::mentions, kOptional);
  field("preview_receipt", &Self::preview_receipt, kOptional);
  field("screenshot_role", &Self::screenshot_role, kOptional);
  field("severity", &Self::severity, kOptional);
  field("target", &Self::target);
}

TAMSO_JSON_RECORD_FIELDS(TovraAttachmentUploadRequest) {
  field("byte_size", &Self::byte_size);
  field("client_upload_id", &Self::client_upload_id);
  field("content_type", &Self::content_type);
  field("filename", &Self::filename);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationReplyRequest) {
  // Replies can carry agent tool mentions beside user mentions; neither of the thread creation
  // requests has a key for them.
  field("agent_tool_mentions", &Self::agent_tool_mentions, kOptional);
  field("attachment_ids", &Self::attachment_ids, kOptional);
  field("body", &Self::body);
  // Optional for a reply but required for creating a thread. Without it a repeated reply carries
  // no id of its own by which it could be recognised.
  field("client_request_id", &Self::client_request_id, kOptional);
  field("mentions", &Self::mentions, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationStatusChangeRequest) {
  // The only key of this request. It does not say which status is wanted, so that choice has to be
  // conveyed outside this body.
  field("expected_version", &Self::expected_version);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationSeverityChangeRequest) {
  field("expected_version", &Self::expected_version);
  field("severity", &Self::severity, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationAnchorMoveRequest) {
  field("expected_version", &Self::expected_version);
  // The move sends a position only, without observation or screenshot size, so x and y have to be
  // normalised before the request is filled.
  field("x", &Self::x);
  field("y", &Self::y);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCommentEditRequest) {
  field("add_attachment_ids", &Self::add_attachment_ids, kOptional);
  field("body", &Self::body, kOptional);
  field("clear_attachments", &Self::clear_attachments, kOptional);
  // Optional here, while the thread changes above require it. This mirrors the records read: a
  // comment's version may be absent, a thread's may not.
  field("expected_version", &Self::expected_version, kOptional);
  // kOptional concerns the outer optional. Three states result: outer unset leaves the key out,
  // outer set with inner unset gives null, and a set inner vector gives a list, which may be
  // empty.
  field("mentions", &Self::mentions, kOptional);
  field("remove_attachment_ids", &Self::remove_attachment_ids, kOptional);
}
}  // namespace tamso::api
