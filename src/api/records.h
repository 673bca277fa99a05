// Wire records of the service operations the client itself calls.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json/record.h"

namespace tamso::api {

struct ValidateAPIKeyResponse {
  std::string user_id;
  std::string org_id;
  std::string org_name;
  std::string email;
  int64_t concurrency_limit = 0;
};
TAMSO_JSON_RECORD(ValidateAPIKeyResponse) {
  field("user_id", &Self::user_id);
  field("org_id", &Self::org_id);
  field("org_name", &Self::org_name);
  field("email", &Self::email);
  field("concurrency_limit", &Self::concurrency_limit);
}

struct CLIOrgFile {
  std::string id;
  std::string org_id;
  std::string user_id;
  std::string filename;
  int64_t file_size = 0;
  std::string content_type;
  std::string description;
  std::string status;
  std::string created_at;
  std::string updated_at;
};
TAMSO_JSON_RECORD(CLIOrgFile) {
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

// Body of an upload-address or replace-address request.
struct CLIOrgFileUploadRequest {
  std::string filename;
  int64_t file_size = 0;
  std::string display_name;
  std::string description;
  std::string content_type;
};
TAMSO_JSON_RECORD(CLIOrgFileUploadRequest) {
  field("filename", &Self::filename);
  field("file_size", &Self::file_size);
  field("display_name", &Self::display_name, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("content_type", &Self::content_type, kOmitEmpty);
}

struct CLIOrgFileUploadResponse {
  CLIOrgFile file;
  std::string upload_url;  // signed PUT address
  std::string s3_key;
  int64_t expires_in = 0;    // seconds
  std::string content_type;  // the type the signature expects
};
TAMSO_JSON_RECORD(CLIOrgFileUploadResponse) {
  field("file", &Self::file);
  field("upload_url", &Self::upload_url);
  field("s3_key", &Self::s3_key, kOmitEmpty);
  field("expires_in", &Self::expires_in);
  field("content_type", &Self::content_type);
}

// Confirmation body; an empty record is the empty JSON object.
struct CLIOrgFileCompleteUploadRequest {
  std::string s3_key;
  std::string filename;
  int64_t file_size = 0;
  std::string content_type;
  std::string description;
};
TAMSO_JSON_RECORD(CLIOrgFileCompleteUploadRequest) {
  field("s3_key", &Self::s3_key, kOmitEmpty);
  field("filename", &Self::filename, kOmitEmpty);
  field("file_size", &Self::file_size, kOmitEmpty);
  field("content_type", &Self::content_type, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
}

struct DeleteBuildVersionResponse {
  std::string Message;
};
TAMSO_JSON_RECORD(DeleteBuildVersionResponse) {
  field("message", &Self::Message);
}

// A hot-reload relay of the service.
struct HotReloadRelaySession {
  std::string relay_id;
  std::string public_url;
  std::string connect_url;
  std::string connect_token;
  std::string transport;
  std::string expires_at;
};
TAMSO_JSON_RECORD(HotReloadRelaySession) {
  field("relay_id", &Self::relay_id);
  field("public_url", &Self::public_url);
  field("connect_url", &Self::connect_url);
  field("connect_token", &Self::connect_token);
  field("transport", &Self::transport);
  field("expires_at", &Self::expires_at);
}

// The relay's connect address, trimmed ("relay session is nil", "relay
// connect url is empty", "invalid relay connect url: %w").
base::Result<std::string> ConnectWebSocketURL(const HotReloadRelaySession* session);
// "Bearer " and the trimmed connect token; "" without a session or token.
std::string ConnectAuthHeader(const HotReloadRelaySession* session);

}  // namespace tamso::api
