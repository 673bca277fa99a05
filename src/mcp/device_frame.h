// The frame every flat device tool shares: session resolution with one
// reconciliation against the service, the next step an error suggests, the
// input checks of required texts, URLs and start artifacts, and latency.
// Private to mcp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "device/session.h"
#include "mcp/device_records.h"
#include "platform/net/lookup.h"

namespace tamso::mcp {

class Server;

// The index a tool input names: -1 when absent or negative.
int64_t requestedSessionIndex(const std::optional<int64_t>& index);

// Reconciles the manager's table with the service; on failure reloads the
// project's session store. Reports nothing.
// Reconciles the session table with the service; when that fails for any
// reason but a refused key, the project's stored table is loaded instead.
// The failure is returned either way.
base::Status syncSessionsBestEffort(Server& server, const base::Context& ctx);
// Whether a reconciliation may cure the resolution error.
bool shouldRetryResolveAfterSync(const base::Error* err);
// The session a tool acts on; one reconciliation and a second try when the
// table looks empty or stale.
base::Result<device::DeviceSession> resolveSessionWithHydration(Server& server,
                                                                const base::Context& ctx,
                                                                int64_t index);

// Exactly one next step, chosen from the error's text.
std::vector<NextStep> errorNextSteps(std::string_view error_text);
NextStep screenshotStep(std::string reason);

// The trimmed value, or "<field> is required".
base::Result<std::string> normalizeRequiredToolInput(std::string_view value,
                                                     std::string_view field_name);

// Every address of a host name.
using HostResolver =
    std::function<base::Result<std::vector<platform::net::IPAddress>>(const std::string& host)>;
// The URL unchanged when a cloud device may fetch it: http or https, a host,
// and no loopback, private or link-local address among the addresses of the
// host (IPv4-mapped IPv6 addresses count as their IPv4 address). A host that
// does not resolve is refused.
base::Result<std::string> validateExternalURL(
    std::string_view raw, const HostResolver& resolve = platform::net::LookupIP);
// Whether a device must not be sent to the address.
bool isInternalAddress(const platform::net::IPAddress& addr);

struct StartArtifactInputs {
  std::string AppID;
  std::string BuildVersionID;
  std::string AppURL;
};
// The three values trimmed; more than one given is an error.
base::Result<StartArtifactInputs> normalizeStartArtifactInputs(std::string_view app_id,
                                                               std::string_view build_version_id,
                                                               std::string_view app_url);

// Whole milliseconds since start, as the outputs write them.
double elapsedMilliseconds(std::chrono::steady_clock::time_point start);

}  // namespace tamso::mcp
