#include "api/records.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(ValidateAPIKeyResponse) {
  field("user_id", &Self::user_id);
  field("org_id", &Self::org_id);
  field("org_name", &Self::org_name);
  field("email", &Self::email);
  field("concurrency_limit", &Self::concurrency_limit);
}

TAMSO_JSON_RECORD_FIELDS(CLIOrgFile) {
  field("id", &Self::id);
  field("org_id", &Self::org_id);
  field("user_id", &Self::user_id);
  field("filename", &Self::filename);
  field("file_size", &Self::file_size);
  field("content_type", &Self::content_type, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("status", &Self::status, kOmitEmpty);
  field("created_at", &Self::created_at);
  field("updated_at", &Self::updated_at);
}

TAMSO_JSON_RECORD_FIELDS(CLIOrgFileUploadRequest) {
  field("filename", &Self::filename);
  field("file_size", &Self::file_size);
  field("display_name", &Self::display_name, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("content_type", &Self::content_type, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLIOrgFileUploadResponse) {
  field("file", &Self::file);
  field("upload_url", &Self::upload_url);
  field("s3_key", &Self::s3_key, kOmitEmpty);
  field("expires_in", &Self::expires_in);
  field("content_type", &Self::content_type);
}

TAMSO_JSON_RECORD_FIELDS(CLIOrgFileCompleteUploadRequest) {
  field("s3_key", &Self::s3_key, kOmitEmpty);
  field("filename", &Self::filename, kOmitEmpty);
  field("file_size", &Self::file_size, kOmitEmpty);
  field("content_type", &Self::content_type, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteBuildVersionResponse) {
  field("message", &Self::Message);
}

TAMSO_JSON_RECORD_FIELDS(HotReloadRelaySession) {
  field("relay_id", &Self::relay_id);
  field("public_url", &Self::public_url);
  field("connect_url", &Self::connect_url);
  field("connect_token", &Self::connect_token);
  field("transport", &Self::transport);
  field("expires_at", &Self::expires_at);
}

}  // namespace tamso::api
