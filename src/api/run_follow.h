// What the run monitor (sse::Monitor) reads of a run, as the service answers
// it: the runs family's event stream and status reads hand these over
// undecoded, and the monitor decides what each answer means.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/credential.h"
#include "base/error.h"

namespace tamso::api {

// One read's answer as it came: its status, its body, and why the body did
// not arrive whole, if it did not.
struct RunFollowAnswer {
  int status = 0;
  std::string body;
  std::optional<base::Error> body_error;
  // Where the key the read carried came from (kStored without one).
  KeyOrigin keyOrigin = KeyOrigin::kStored;
};

// The event stream's answer as it arrives: its status once the head is in,
// then each chunk of its body. An error of either ends the stream.
struct RunEventsHandler {
  std::function<base::Status(int status)> on_head;
  std::function<base::Status(std::string_view chunk)> on_data;
};

// The payload of a read that could not be made (an address or a header that
// cannot be sent): it never left the program. Its text is the reason's.
struct RequestNotMade {
  std::string reason;
  std::string Text() const { return reason; }
};

}  // namespace tamso::api
