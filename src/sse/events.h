// The wire side of the event stream: the line parser that turns a body into
// dispatched events, and the handlers that turn one event into a status of
// the task being followed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sse/monitor.h"

namespace tamso::sse {

struct SSEEvent {
  std::string Event;
  std::string Data;

  bool operator==(const SSEEvent&) const = default;
};

// Splits a server-sent event body into lines and dispatches an event at each
// empty line that completes a name or data. A last line without a line feed
// stays pending until more bytes arrive; it is dropped at the end.
class EventParser {
 public:
  using Dispatch = std::function<base::Status(SSEEvent)>;

  // Feeds bytes; stops at the first error of dispatch and returns it.
  base::Status Feed(std::string_view bytes, const Dispatch& dispatch);

 private:
  base::Status Line(std::string_view line, const Dispatch& dispatch);

  std::string partial_;
  std::string event_;
  std::string data_;
};

// The status an event yields for the task, if any. Payloads that do not
// decode yield nothing and a debug record.
std::optional<TestStatus> handleTestEvent(const SSEEvent& event, std::string_view task_id);
std::optional<WorkflowStatus> handleWorkflowEvent(const SSEEvent& event, std::string_view task_id);

// "%.1fs" of a duration in seconds.
std::string formatSeconds(double seconds);
// The integer part of a percentage (saturating).
int64_t integerPart(double value);

}  // namespace tamso::sse
