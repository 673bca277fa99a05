// Readiness diagnostics: checks that the device will be able to load the
// project through the tunnel (local status, tunnel HTTP and websocket, the
// Expo manifest's addresses, the first bundle, the device manifest path),
// the waits that repeat them until they pass or a deadline passes, and the
// one-shot report of debug mode.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::hotreload {

using namespace std::chrono_literals;

// Passed starts as false, so a check that returns early without setting it counts as a failure,
// and success has to be stated explicitly.
struct DiagnosticCheck {
  std::string Name;
  bool Passed = false;
  std::string Detail;  // "OK..." on success, the failure otherwise
};

// AllPassed is stored beside Checks and is not computed from it, so code that adds or changes an
// entry must update the flag too. A default result has no failed entry and yet reads as not
// passed.
struct DiagnosticResult {
  std::vector<DiagnosticCheck> Checks;
  bool AllPassed = false;
};

// A result and the error of a wait (none when it passed).
using DiagnosticOutcome = std::pair<DiagnosticResult, base::Status>;

using diagnosticCheckFunc = std::function<DiagnosticCheck(int port, const std::string& tunnel_url)>;

// The manifest is shared and const, so copying a fetch result hands on the same parsed document
// without copying the JSON, and no holder can alter it through this pointer. Test the pointer for
// null before dereferencing it.
struct expoManifestFetchResult {
  std::shared_ptr<const nlohmann::json> Manifest;  // a JSON object; absent when none
  std::string Platform;                            // "ios" or "android"
  base::Duration Duration{0};
};

struct expoManifestContractResult {
  bool Passed = false;
  std::string Stage;
  std::string Detail;
  std::string Variant;  // "legacy" or "current"
};

// Both strings are owned copies, so a field stays valid after the manifest it was taken from is
// released.
struct expoManifestURLField {
  std::string Path;
  std::string Value;
};

// Serves as the default both for DiagnosticLimits::HTTP and for the websocket upgrade probe, so
// changing it moves both.
inline constexpr base::Duration diagnosticHTTPTimeout = 5s;
inline constexpr base::Duration expoManifestHTTPTimeout = 30s;
// Three times the 30 s request limit above: a wait given 90 s has room for at most three requests
// that each run to their full limit, less any pause between them.
inline constexpr base::Duration expoManifestReadyTimeout = 90s;
inline constexpr base::Duration expoManifestDeviceHeadTimeout = 8s;
inline constexpr base::Duration expoBundlePrewarmHTTPTimeout = 300s;
// The most of a manifest body that is read.
inline constexpr size_t expoManifestBodyLimit = 8 << 20;

// Per-request limits of the checks; tests shorten them.
struct DiagnosticLimits {
  // Each limit has its own default, so overriding one leaves the other alone: setting only HTTP to
  // 50 ms still gives DeviceHead 8 s.
  base::Duration HTTP = diagnosticHTTPTimeout;
  base::Duration DeviceHead = expoManifestDeviceHeadTimeout;
};

// The checks, each run once.
DiagnosticCheck checkMetroHealth(int port, const DiagnosticLimits& limits = {});
// The checks take a trailing limits argument, and std::function ignores default arguments, so none
// of them converts directly to diagnosticCheckFunc. Wrap them in a lambda that takes the port and
// URL and passes on the limits.
DiagnosticCheck checkLocalWebSocket(int port, const DiagnosticLimits& limits = {});
// When limits is omitted, the reference binds to a temporary that dies at the end of the calling
// expression. Work that outlives the call must copy the limits.
DiagnosticCheck checkTunnelHTTP(const std::string& tunnel_url, const DiagnosticLimits& limits = {});
DiagnosticCheck checkTunnelWebSocket(const std::string& tunnel_url,
                                     const DiagnosticLimits& limits = {});
DiagnosticCheck checkExpoDevtoolsWebSocket(const std::string& tunnel_url,
                                           const DiagnosticLimits& limits = {});

// The websocket upgrade probe of a path on "host[:port]".
base::Status probeWebSocketUpgradePath(const std::string& host_port, bool tls, std::string path,
                                       base::Duration limit = diagnosticHTTPTimeout);
// The tunnel URL without its scheme and trailing slashes.
std::string tunnelHost(std::string_view tunnel_url);

// Takes no context and no time limit, so any bound on a request has to be built into the callables
// themselves.
DiagnosticResult runDiagnosticChecks(int port, const std::string& tunnel_url,
                                     const std::vector<diagnosticCheckFunc>& checks);
// Here limit bounds the wait as a whole, while limits holds the bounds of single requests. The
// arguments limit and interval share one type, so swapping them compiles without complaint.
DiagnosticOutcome waitForDiagnosticChecks(const base::Context& ctx, int port,
                                          const std::string& tunnel_url, base::Duration limit,
                                          base::Duration interval, std::string_view label,
                                          const std::vector<diagnosticCheckFunc>& checks,
                                          const DiagnosticLimits& limits = {});
std::string formatFailedChecks(const DiagnosticResult& result);
// Gives a single check the same result-and-error shape that the list-based waits return, so
// callers handle both alike. The check is taken by value, so a caller that is done with it can
// move it in.
DiagnosticOutcome diagnosticResultForSingleCheck(std::string_view prefix, DiagnosticCheck check);
bool isTimeoutError(const base::Error& err);

DiagnosticOutcome WaitForMetroTunnel(const base::Context& ctx, int port,
                                     const std::string& tunnel_url, base::Duration limit,
                                     base::Duration interval, const DiagnosticLimits& limits = {});
DiagnosticOutcome WaitForExpoMetroTransport(const base::Context& ctx, int port,
                                            const std::string& tunnel_url, base::Duration limit,
                                            base::Duration interval,
                                            const DiagnosticLimits& limits = {});

// Manifest request and contract.
std::string normalizeExpoPlatform(std::string_view platform);
// Both arguments are string views, so the compiler won't notice them swapped. The result can hold
// an error, which must be tested before the URL is used.
base::Result<std::string> expoManifestURL(std::string_view tunnel_url, std::string_view platform);
std::vector<expoManifestURLField> collectExpoManifestURLFields(const nlohmann::json& manifest);
std::string expectedRelayHost(std::string_view tunnel_url);
// Both halves are strings, while the validators below take the local port as an int, so comparing
// the two needs a conversion.
std::pair<std::string, std::string> manifestURLHostPort(std::string_view value);
bool isLocalManifestHost(std::string_view host);
std::string validateExpoManifestURLCandidate(std::string_view value, std::string_view expected_host,
                                             int local_port);
// Takes the whole tunnel URL, unlike validateExpoManifestURLCandidate, which wants the expected
// host already extracted.
expoManifestContractResult validateExpoManifestContract(const nlohmann::json& manifest,
                                                        std::string_view tunnel_url,
                                                        int local_port);
// Returns the fetch along with the check, so the manifest that was judged can be passed on to the
// bundle prewarm.
std::pair<expoManifestFetchResult, DiagnosticCheck> checkExpoManifestContractForPlatformWithTimeout(
    const base::Context& ctx, int port, const std::string& tunnel_url, std::string_view platform,
    base::Duration limit);
// Carries the same result and error as DiagnosticOutcome, plus the fetch. Look at Err and at
// Fetch.Manifest before passing Fetch on.
struct ManifestFetchOutcome {
  expoManifestFetchResult Fetch;
  DiagnosticResult Result;
  base::Status Err;
};
ManifestFetchOutcome waitForExpoManifestFetch(const base::Context& ctx, int port,
                                              const std::string& tunnel_url, base::Duration limit,
                                              base::Duration interval, std::string_view platform);
DiagnosticCheck checkManifestURLsForPlatform(const std::string& tunnel_url,
                                             std::string_view platform);

// Bundle prewarm.
std::optional<expoManifestURLField> selectExpoBundleURLField(const nlohmann::json& manifest);
std::string validateExpoBundleURLCandidate(std::string_view value, std::string_view expected_host,
                                           int local_port, std::string_view platform);
std::string bundleRequestPath(std::string_view url);
// There is no platform parameter: the platform travels inside fetch, which keeps it paired with
// the manifest it was requested for.
DiagnosticCheck checkExpoBundlePrewarmFromManifestWithTimeout(const base::Context& ctx, int port,
                                                              const std::string& tunnel_url,
                                                              const expoManifestFetchResult& fetch,
                                                              base::Duration limit);
// Has no interval, unlike the other waits declared here. Note that limit comes before fetch, the
// reverse of the single check above.
DiagnosticOutcome WaitForExpoBundlePrewarmFromManifest(const base::Context& ctx, int port,
                                                       const std::string& tunnel_url,
                                                       base::Duration limit,
                                                       const expoManifestFetchResult& fetch);

// The device manifest path.
DiagnosticCheck checkExpoManifestHeadForPlatformWithTimeout(const base::Context& ctx,
                                                            const std::string& tunnel_url,
                                                            std::string_view platform,
                                                            base::Duration limit);
// on_slow has no default, so every caller must pass something for it, and invoking an empty
// std::function throws std::bad_function_call. No port is taken, so the tunnel URL is the only
// address supplied.
DiagnosticOutcome WaitForExpoManifestHeadReady(
    const base::Context& ctx, const std::string& tunnel_url, base::Duration limit,
    base::Duration interval, std::string_view platform,
    const std::function<void(const DiagnosticCheck&)>& on_slow,
    const DiagnosticLimits& limits = {});

// The post-start report of debug mode.
DiagnosticResult RunPostStartupDiagnosticsForPlatform(int port, const std::string& tunnel_url,
                                                      std::string_view provider,
                                                      std::string_view platform);

}  // namespace tamso::hotreload
