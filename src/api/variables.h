// Records of the organisation's launch variables.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "base/json/value.h"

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

}  // namespace tamso::api
