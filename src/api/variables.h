// Records of the organisation's global and launch variables.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::api {

// One organisation launch configuration: an environment variable (kind "key_value": key and value)
// or an iOS launch-argument set (kind "ios_arguments": arguments named by key). Decoding starts
// from kind "key_value" and is_secret true, which missing or null keys keep.
struct OrgLaunchVariable {
  std::string id;
  std::string org_id;
  std::string key;
  std::string kind = "key_value";
  std::string value;
  std::vector<std::string> arguments;
  bool is_secret = true;
  std::optional<bool> has_value;
  std::string description;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  int64_t attached_test_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(OrgLaunchVariable);

struct OrgLaunchVariablesResponse {
  std::string message;
  std::vector<OrgLaunchVariable> result;
};
TAMSO_JSON_RECORD_DECLARE(OrgLaunchVariablesResponse);

struct GlobalVariableRow {
  base::Time created_at;
  std::optional<base::UUID> created_by;
  std::optional<std::string> description;
  std::optional<bool> has_secret_value;
  base::UUID id;
  std::optional<bool> is_secret;
  base::UUID org_id;
  base::Time updated_at;
  std::string variable_name;
  std::optional<std::string> variable_value;
};
TAMSO_JSON_RECORD_DECLARE(GlobalVariableRow);

struct GlobalVariablesResponse {
  std::string message;
  std::vector<GlobalVariableRow> result;
};
TAMSO_JSON_RECORD_DECLARE(GlobalVariablesResponse);

struct GlobalVariableResponse {
  std::string message;
  GlobalVariableRow result;
};
TAMSO_JSON_RECORD_DECLARE(GlobalVariableResponse);

struct OrgLaunchVariableResponse {
  std::string message;
  OrgLaunchVariable result;
};
TAMSO_JSON_RECORD_DECLARE(OrgLaunchVariableResponse);

struct OrgLaunchVariableDeleteResponse {
  std::string message;
  OrgLaunchVariable result;
  int64_t detached_test_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(OrgLaunchVariableDeleteResponse);

}  // namespace tamso::api
