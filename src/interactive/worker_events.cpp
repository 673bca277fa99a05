/*
 * Reduces a worker message to a kind and a line of text by comparing its event type, with an empty
 * None event as the fallback.
 */
#include "interactive/worker_events.h"

#include <fmt/format.h>

#include "api/worker_ws_client.h"
#include "base/json/value.h"

namespace tamso::interactive {

WorkerEvent readWorkerEvent(const api::WorkerMessage& msg) {
  if (msg.event_type == "CONNECTION") {
    return {WorkerEvent::Kind::Log, fmt::format("Connection: {}", msg.status)};
  }
  if (msg.event_type == "LOG") return {WorkerEvent::Kind::Log, msg.data.text};
  if (msg.event_type == "DEVICE_INIT_STATUS") {
    auto doc = base::json::Parse(msg.Raw);
    if (!doc.ok() || !doc->is_object()) return {};
    auto it = doc->find("status");
    // The status comes from the raw JSON, not from msg.status; is_string must precede get_ref,
    // which needs a string.
    if (it != doc->end() && it->is_string() && it->get_ref<const std::string&>() == "initialized") {
      return {WorkerEvent::Kind::DeviceInitialized, "Device initialized and ready"};
    }
  }
  return {};
}

}  // namespace tamso::interactive
