/*
 * Ties the JSON names of variable rows, and of the answers that wrap them, to struct members, one
 * table per type. The client's variable calls name these answer types as what Call returns, and
 * the list calls then filter the rows held in `result`. A name changed here changes what is read
 * from the service, without a compile error.
 */
#include "api/variables.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(OrgLaunchVariable) {
  field("id", &Self::id);
  field("org_id", &Self::org_id);
  field("key", &Self::key);
  field("kind", &Self::kind);
  field("value", &Self::value);
  field("arguments", &Self::arguments, kOmitEmpty);
  field("is_secret", &Self::is_secret);
  field("has_value", &Self::has_value, kOptional);
  field("description", &Self::description, kOmitEmpty);
  field("created_by", &Self::created_by, kOmitEmpty);
  field("created_at", &Self::created_at, kOmitEmpty);
  field("updated_at", &Self::updated_at, kOmitEmpty);
  field("attached_test_count", &Self::attached_test_count, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(OrgLaunchVariablesResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

// Global variables use variable_name and variable_value where launch variables use key and value;
// the request bodies follow the same split, so the two tables cannot be shared.
TAMSO_JSON_RECORD_FIELDS(GlobalVariableRow) {
  field("created_at", &Self::created_at);
  field("created_by", &Self::created_by, kOptional);
  field("description", &Self::description, kOptional);
  field("has_secret_value", &Self::has_secret_value, kOptional);
  field("id", &Self::id);
  field("is_secret", &Self::is_secret, kOptional);
  field("org_id", &Self::org_id);
  field("updated_at", &Self::updated_at);
  field("variable_name", &Self::variable_name);
  field("variable_value", &Self::variable_value, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(GlobalVariablesResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

TAMSO_JSON_RECORD_FIELDS(GlobalVariableResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

TAMSO_JSON_RECORD_FIELDS(OrgLaunchVariableResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

TAMSO_JSON_RECORD_FIELDS(OrgLaunchVariableDeleteResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
  // The count stands at the top level of the answer, next to `result`, not inside it.
  field("detached_test_count", &Self::detached_test_count);
}
}  // namespace tamso::api
