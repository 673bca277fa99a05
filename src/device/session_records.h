// The JSON records of the session store and of the worker's health answer.
// Private to the device package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "device/session.h"

namespace tamso::device {

// The store file's content, keys in file order.
struct persistedState {
  int64_t active = -1;
  int64_t next_index = 0;
  std::string org_id;
  std::string user_email;
  std::vector<std::optional<DeviceSession>> sessions;
};

// The store as the file is written: two-space indentation, no final line feed.
base::Result<std::string> encodePersistedState(const persistedState& state);
base::Result<persistedState> decodePersistedState(std::string_view text);
base::Result<DeviceSession> decodeDeviceSession(std::string_view text);

struct workerHealthResponse {
  std::string status;
  bool device_connected = false;
  int64_t screen_width = 0;
  int64_t screen_height = 0;
};

// A body that is not JSON is healthy; device_connected false is not.
base::Result<workerHealthResponse> parseWorkerHealth(std::string_view body);

}  // namespace tamso::device
