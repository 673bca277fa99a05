// What a general message from the worker means to the session.
#pragma once

#include <string>

namespace tamso::api {
struct WorkerMessage;
}

namespace tamso::interactive {

struct WorkerEvent {
  enum class Kind { None, Log, DeviceInitialized };
  Kind kind = Kind::None;
  std::string text;  // the log line
};

// "CONNECTION" and "LOG" give a log line, a "DEVICE_INIT_STATUS" whose raw
// text has the status "initialized" gives DeviceInitialized; anything else,
// or a message that does not decode, gives None.
WorkerEvent readWorkerEvent(const api::WorkerMessage& msg);

}  // namespace tamso::interactive
