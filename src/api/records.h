// Wire records of the service operations the client itself calls.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::api {

struct ValidateAPIKeyResponse {
  std::string user_id;
  std::string org_id;
  std::string org_name;
  std::string email;
  int64_t concurrency_limit = 0;
};
TAMSO_JSON_RECORD_DECLARE(ValidateAPIKeyResponse);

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
TAMSO_JSON_RECORD_DECLARE(CLIOrgFile);

// Body of an upload-address or replace-address request.
struct CLIOrgFileUploadRequest {
  std::string filename;
  int64_t file_size = 0;
  std::string display_name;
  std::string description;
  std::string content_type;
};
TAMSO_JSON_RECORD_DECLARE(CLIOrgFileUploadRequest);

struct CLIOrgFileUploadResponse {
  CLIOrgFile file;
  std::string upload_url;  // signed PUT address
  std::string s3_key;
  int64_t expires_in = 0;    // seconds
  std::string content_type;  // the type the signature expects
};
TAMSO_JSON_RECORD_DECLARE(CLIOrgFileUploadResponse);

// Confirmation body; an empty record is the empty JSON object.
struct CLIOrgFileCompleteUploadRequest {
  std::string s3_key;
  std::string filename;
  int64_t file_size = 0;
  std::string content_type;
  std::string description;
};
TAMSO_JSON_RECORD_DECLARE(CLIOrgFileCompleteUploadRequest);

struct DeleteBuildVersionResponse {
  std::string Message;
};
TAMSO_JSON_RECORD_DECLARE(DeleteBuildVersionResponse);

// A hot-reload relay of the service.
struct HotReloadRelaySession {
  std::string relay_id;
  std::string public_url;
  std::string connect_url;
  std::string connect_token;
  std::string transport;
  std::string expires_at;
};
TAMSO_JSON_RECORD_DECLARE(HotReloadRelaySession);

// The relay's connect address, trimmed ("relay session is nil", "relay
// connect url is empty", "invalid relay connect url: %w").
base::Result<std::string> ConnectWebSocketURL(const HotReloadRelaySession* session);
// "Bearer " and the trimmed connect token; "" without a session or token.
std::string ConnectAuthHeader(const HotReloadRelaySession* session);

}  // namespace tamso::api
