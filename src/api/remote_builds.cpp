#include "api/remote_builds.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(RemoteBuildSourceUploadRequest) {
  field("app_id", &Self::app_id);
  field("file_size", &Self::file_size, kOptional);
  field("filename", &Self::filename, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildSourceUploadResponse) {
  field("expires_in", &Self::expires_in);
  field("max_size_bytes", &Self::max_size_bytes);
  field("source_key", &Self::source_key);
  field("upload_fields", &Self::upload_fields, kOptional);
  field("upload_url", &Self::upload_url);
}

TAMSO_JSON_RECORD_FIELDS(BuildArtifact) {
  field("name", &Self::name);
  field("path", &Self::path);
  field("type", &Self::type);
}

TAMSO_JSON_RECORD_FIELDS(BuildCache) {
  field("key", &Self::key);
  field("paths", &Self::paths, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(BuildStep) {
  field("command", &Self::command, kOptional);
  field("inputs", &Self::inputs, kOptional);
  field("name", &Self::name, kOptional);
  field("secret_env", &Self::secret_env, kOptional);
  field("type", &Self::type);
}

TAMSO_JSON_RECORD_FIELDS(BuildConfig) {
  field("app_id", &Self::app_id);
  field("artifacts", &Self::artifacts, kOptional);
  field("caches", &Self::caches, kOptional);
  field("env", &Self::env, kOptional);
  field("framework", &Self::framework, kOptional);
  field("id", &Self::id, kOptional);
  field("image", &Self::image, kOptional);
  field("is_default", &Self::is_default, kOptional);
  field("name", &Self::name, kOptional);
  field("platform", &Self::platform, kOptional);
  field("secret_refs", &Self::secret_refs, kOptional);
  field("source_subdir", &Self::source_subdir, kOptional);
  field("steps", &Self::steps, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildRequest) {
  field("build_definition_hash", &Self::build_definition_hash, kOptional);
  field("clean_build", &Self::clean_build, kOptional);
  field("config", &Self::config);
  field("image", &Self::image, kOptional);
  field("runtime", &Self::runtime, kOptional);
  field("set_as_current", &Self::set_as_current, kOptional);
  field("source", &Self::source);
  field("timeout_seconds", &Self::timeout_seconds, kOptional);
  field("version", &Self::version, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildTriggerResponse) {
  field("build_job_id", &Self::build_job_id);
  field("status", &Self::status, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CursorCloudAgentConversationAttributionLaunch) {
  field("conversation_origin", &Self::conversation_origin);
  field("launch_connection_type", &Self::launch_connection_type);
  field("launch_submission_status", &Self::launch_submission_status);
}

TAMSO_JSON_RECORD_FIELDS(CloudAgentConversationRecordedUser) {
  field("user_id", &Self::user_id);
}

TAMSO_JSON_RECORD_FIELDS(CloudAgentConversationAttributionSummary) {
  field("cloud_agent_provider_key", &Self::cloud_agent_provider_key);
  field("conversation_id", &Self::conversation_id);
  field("launch", &Self::launch, kOptional);
  field("provider_conversation_id", &Self::provider_conversation_id, kOptional);
  field("provider_conversation_url", &Self::provider_conversation_url, kOptional);
  field("recorded_user", &Self::recorded_user);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildPhaseTiming) {
  field("completed_at", &Self::completed_at, kOptional);
  field("duration_ms", &Self::duration_ms, kOptional);
  field("metadata", &Self::metadata, kOptional);
  field("phase", &Self::phase);
  field("started_at", &Self::started_at);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildStatusResponse) {
  field("app_id", &Self::app_id, kOptional);
  field("artifact_type", &Self::artifact_type, kOptional);
  field("candidate_artifacts", &Self::candidate_artifacts, kOptional);
  field("cloud_agent_conversation", &Self::cloud_agent_conversation, kOptional);
  field("completed_at", &Self::completed_at, kOptional);
  field("created_at", &Self::created_at, kOptional);
  field("duration_ms", &Self::duration_ms, kOptional);
  field("error", &Self::error, kOptional);
  field("package_id", &Self::package_id, kOptional);
  field("phase", &Self::phase, kOptional);
  field("phase_timings", &Self::phase_timings, kOptional);
  field("platform", &Self::platform, kOptional);
  field("started_at", &Self::started_at, kOptional);
  field("status", &Self::status);
  field("suggested_fix", &Self::suggested_fix, kOptional);
  field("timeout_seconds", &Self::timeout_seconds, kOptional);
  field("version", &Self::version, kOptional);
  field("version_id", &Self::version_id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildLogEvent) {
  field("id", &Self::id);
  field("level", &Self::level, kOptional);
  field("message", &Self::message);
  field("step_index", &Self::step_index, kOptional);
  field("ts", &Self::ts, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildLogsResponse) {
  field("events", &Self::events, kOptional);
  field("has_more_before", &Self::has_more_before, kOptional);
  field("next_cursor", &Self::next_cursor, kOptional);
  field("previous_cursor", &Self::previous_cursor, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(BuildRunnerStatus) {
  field("available", &Self::available);
  field("runner_count", &Self::runner_count);
  field("unavailable_reason", &Self::unavailable_reason, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(BuildCacheSummary) {
  field("key", &Self::key);
  field("last_modified", &Self::last_modified);
  field("platform", &Self::platform);
  field("size_bytes", &Self::size_bytes);
}

TAMSO_JSON_RECORD_FIELDS(BuildCacheListResponse) {
  field("caches", &Self::caches);
}

TAMSO_JSON_RECORD_FIELDS(BuildCacheDeleteResponse) {
  field("deleted_objects", &Self::deleted_objects);
  field("key", &Self::key);
}

TAMSO_JSON_RECORD_FIELDS(StoreKitConfigRefUpsertRequest) {
  field("scope_type", &Self::scope_type);
  field("scope_id", &Self::scope_id);
  field("mode", &Self::mode);
  field("file_id", &Self::file_id, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(StoreKitConfigRef) {
  field("id", &Self::id);
  field("scope_type", &Self::scope_type);
  field("scope_id", &Self::scope_id);
  field("mode", &Self::mode);
  field("file_id", &Self::file_id, kNullable);
  field("filename", &Self::filename, kNullable);
  field("file_size", &Self::file_size, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(StoreKitConfigRefResponse) {
  field("message", &Self::message);
  field("result", &Self::result, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(SessionArtifactUploadRequest) {
  field("content_type", &Self::content_type, kOptional);
  field("file_size", &Self::file_size);
}

TAMSO_JSON_RECORD_FIELDS(SessionArtifactUploadResponse) {
  field("download_url", &Self::download_url);
  field("expires_in", &Self::expires_in);
  field("s3_key", &Self::s3_key);
  field("upload_url", &Self::upload_url);
}
}  // namespace tamso::api
