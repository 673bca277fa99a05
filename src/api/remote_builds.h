// Records of remote builds, build caches, StoreKit configuration references and session artifact
// uploads.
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

// Remote builds.
struct RemoteBuildSourceUploadRequest {
  base::UUID app_id;
  std::optional<int64_t> file_size;
  std::optional<std::string> filename;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildSourceUploadRequest);

struct RemoteBuildSourceUploadResponse {
  int64_t expires_in = 0;
  int64_t max_size_bytes = 0;
  std::string source_key;
  std::optional<std::map<std::string, std::string>> upload_fields;
  std::string upload_url;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildSourceUploadResponse);

struct BuildArtifact {
  std::string name;
  std::string path;
  std::string type;
};
TAMSO_JSON_RECORD_DECLARE(BuildArtifact);

struct BuildCache {
  std::string key;
  std::optional<std::vector<std::string>> paths;  // null while unset
};
TAMSO_JSON_RECORD_DECLARE(BuildCache);

struct BuildStep {
  std::optional<std::string> command;
  std::optional<BuildStep_Inputs> inputs;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> secret_env;
  BuildStepType type;
};
TAMSO_JSON_RECORD_DECLARE(BuildStep);

struct BuildConfig {
  base::UUID app_id;
  std::optional<std::vector<BuildArtifact>> artifacts;
  std::optional<std::vector<BuildCache>> caches;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> framework;
  std::optional<base::UUID> id;
  std::optional<std::string> image;
  std::optional<bool> is_default;
  std::optional<std::string> name;
  std::optional<BuildConfigPlatform> platform;
  std::optional<std::vector<std::string>> secret_refs;
  std::optional<std::string> source_subdir;
  std::optional<std::vector<BuildStep>> steps;
};
TAMSO_JSON_RECORD_DECLARE(BuildConfig);

struct RemoteBuildRequest {
  std::optional<std::string> build_definition_hash;
  std::optional<bool> clean_build;
  BuildConfig config;
  std::optional<std::string> image;
  std::optional<std::string> runtime;
  std::optional<bool> set_as_current;
  RemoteBuildRequest_Source source;
  std::optional<int64_t> timeout_seconds;
  std::optional<std::string> version;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildRequest);

struct RemoteBuildTriggerResponse {
  std::string build_job_id;
  std::optional<std::string> status;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildTriggerResponse);

struct CursorCloudAgentConversationAttributionLaunch {
  CloudAgentConversationOrigin conversation_origin;
  CursorConnectionType launch_connection_type;
  CloudAgentConversationLaunchSubmissionStatus launch_submission_status;
};
TAMSO_JSON_RECORD_DECLARE(CursorCloudAgentConversationAttributionLaunch);

struct CloudAgentConversationRecordedUser {
  base::UUID user_id;
};
TAMSO_JSON_RECORD_DECLARE(CloudAgentConversationRecordedUser);

struct CloudAgentConversationAttributionSummary {
  CloudAgentProviderKey cloud_agent_provider_key;
  base::UUID conversation_id;
  std::optional<CursorCloudAgentConversationAttributionLaunch> launch;
  std::optional<std::string> provider_conversation_id;
  std::optional<std::string> provider_conversation_url;
  CloudAgentConversationRecordedUser recorded_user;
};
TAMSO_JSON_RECORD_DECLARE(CloudAgentConversationAttributionSummary);

struct RemoteBuildPhaseTiming {
  std::optional<base::Time> completed_at;
  std::optional<int64_t> duration_ms;
  std::optional<base::json::Object> metadata;
  std::string phase;
  base::Time started_at;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildPhaseTiming);

struct RemoteBuildStatusResponse {
  std::optional<std::string> app_id;
  std::optional<std::string> artifact_type;
  std::optional<std::vector<std::string>> candidate_artifacts;
  std::optional<CloudAgentConversationAttributionSummary> cloud_agent_conversation;
  std::optional<base::Time> completed_at;
  std::optional<base::Time> created_at;
  std::optional<int64_t> duration_ms;
  std::optional<std::string> error;
  std::optional<std::string> package_id;
  std::optional<std::string> phase;
  std::optional<std::vector<RemoteBuildPhaseTiming>> phase_timings;
  std::optional<std::string> platform;
  std::optional<base::Time> started_at;
  std::string status;
  std::optional<std::string> suggested_fix;
  std::optional<int64_t> timeout_seconds;
  std::optional<std::string> version;
  std::optional<std::string> version_id;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildStatusResponse);

struct RemoteBuildLogEvent {
  std::string id;
  std::optional<std::string> level;
  std::string message;
  std::optional<int64_t> step_index;
  std::optional<base::Time> ts;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildLogEvent);

struct RemoteBuildLogsResponse {
  std::optional<std::vector<RemoteBuildLogEvent>> events;
  std::optional<bool> has_more_before;
  std::optional<std::string> next_cursor;
  std::optional<std::string> previous_cursor;
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildLogsResponse);

struct BuildRunnerStatus {
  bool available = false;
  int64_t runner_count = 0;
  std::optional<std::string> unavailable_reason;
};
TAMSO_JSON_RECORD_DECLARE(BuildRunnerStatus);

// Build caches.
struct BuildCacheSummary {
  std::string key;
  base::Time last_modified;
  std::string platform;
  int64_t size_bytes = 0;
};
TAMSO_JSON_RECORD_DECLARE(BuildCacheSummary);

struct BuildCacheListResponse {
  std::vector<BuildCacheSummary> caches;
};
TAMSO_JSON_RECORD_DECLARE(BuildCacheListResponse);

struct BuildCacheDeleteResponse {
  int64_t deleted_objects = 0;
  std::string key;
};
TAMSO_JSON_RECORD_DECLARE(BuildCacheDeleteResponse);

// StoreKit configuration references (hand-written: declaration order). scope_type "test" or "app";
// mode "file" (file_id names an organisation file) or "disabled" (file_id null).
struct StoreKitConfigRefUpsertRequest {
  std::string scope_type;
  std::string scope_id;
  std::string mode;
  std::optional<std::string> file_id;
};
TAMSO_JSON_RECORD_DECLARE(StoreKitConfigRefUpsertRequest);

struct StoreKitConfigRef {
  std::string id;
  std::string scope_type;
  std::string scope_id;
  std::string mode;
  std::optional<std::string> file_id;
  std::optional<std::string> filename;
  std::optional<int64_t> file_size;
};
TAMSO_JSON_RECORD_DECLARE(StoreKitConfigRef);

struct StoreKitConfigRefResponse {
  std::string message;
  std::optional<StoreKitConfigRef> result;
};
TAMSO_JSON_RECORD_DECLARE(StoreKitConfigRefResponse);

// Session artifacts.
struct SessionArtifactUploadRequest {
  std::optional<std::string> content_type;
  int64_t file_size = 0;
};
TAMSO_JSON_RECORD_DECLARE(SessionArtifactUploadRequest);

struct SessionArtifactUploadResponse {
  std::string download_url;
  int64_t expires_in = 0;
  std::string s3_key;
  std::string upload_url;
};
TAMSO_JSON_RECORD_DECLARE(SessionArtifactUploadResponse);
}  // namespace tamso::api
