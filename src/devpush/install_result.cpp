#include "base/json/record.h"
#include "devpush/devpush.h"

namespace tamso::devpush {

TAMSO_JSON_RECORD_FIELDS(InstallResult) {
  field("success", &Self::success);
  field("bundle_id", &Self::bundle_id, kOmitEmpty);
  field("data_preserved", &Self::data_preserved, kOmitEmpty);
  field("install_method", &Self::install_method, kOmitEmpty);
  field("latency_ms", &Self::latency_ms);
  field("error", &Self::error, kOmitEmpty);
}

}  // namespace tamso::devpush
