// Device records of the service.
#pragma once

#include <string>

#include "base/json/record.h"

namespace tamso::api {

// A device model and its OS version label.
struct DevicePair {
  std::string model;
  std::string runtime;
};
TAMSO_JSON_RECORD_DECLARE(DevicePair);

}  // namespace tamso::api
