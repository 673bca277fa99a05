#include "api/devices.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(DevicePair) {
  field("model", &Self::model);
  field("runtime", &Self::runtime);
}

}  // namespace tamso::api
