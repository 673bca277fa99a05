/*
 * Maps InstallResult to its JSON keys; success and latency_ms are not marked kOmitEmpty, so false
 * and 0 are still written.
 */
#include "base/json/record.h"
#include "devpush/devpush.h"

namespace tamso::devpush {

TAMSO_JSON_RECORD_FIELDS(InstallResult) {
  field("success", &Self::Success);
  field("bundle_id", &Self::BundleID, kOmitEmpty);
  field("data_preserved", &Self::DataPreserved, kOmitEmpty);
  field("install_method", &Self::InstallMethod, kOmitEmpty);
  field("latency_ms", &Self::LatencyMs);
  field("error", &Self::Error, kOmitEmpty);
}

}  // namespace tamso::devpush
