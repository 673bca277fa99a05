// The transport of a telemetry batch: the parent hands the encoded batch to a
// detached copy of the program (the telemetry sender) and carries on; the
// sender posts it to the service with the active token and exits.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/recorder.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::analytics {

// The largest batch that is ever sent, in bytes.
inline constexpr size_t kMaxTelemetryPayloadBytes = 65536;
inline constexpr std::string_view kTelemetryPath = "/api/v1/telemetry/cli-analytics";

// Starts the sender with the batch on its standard input and returns without
// waiting for it. Nothing happens for no events, a batch that cannot be
// encoded or is larger than the limit, or a sender that cannot start.
void SpawnTelemetry(const std::vector<TelemetryEvent>& events, std::string_view backend_url);
// The same with the program to start as the sender.
void SpawnTelemetry(const std::vector<TelemetryEvent>& events, std::string_view backend_url,
                    const std::string& executable);

// The sender role: reads one batch from in and posts it; every failure is
// silent and nothing is printed.
void RunTelemetryHelper(std::istream& in);

// The post's base address: TAMSO_TELEMETRY_BACKEND_URL when set, else the
// service address; without trailing "/"; the production address when empty.
std::string helperBackendURL();

// Posts the batch bytes with the token under ctx; the answer is discarded.
base::Status postTelemetryPayload(const base::Context& ctx, std::string_view base_url,
                                  std::string_view token, std::string body);

}  // namespace tamso::analytics
