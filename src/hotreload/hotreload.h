// The records and interfaces through which the pieces of hot reload meet:
// runtime failures with their kinds and texts, the result of a start, the
// dev-server and tunnel-backend interfaces with their optional abilities, the
// output lines of a dev server and the dev-server factory slots.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::hotreload {

using base::Result;
using base::Status;

// A string kind, compared by its text.
using RuntimeFailureKind = std::string;

inline constexpr std::string_view kFailureMetro500 = "metro_500";
inline constexpr std::string_view kFailureBundleSlow = "bundle_slow";
inline constexpr std::string_view kFailureRelayUnreachable = "relay_unreachable";
inline constexpr std::string_view kFailureManifestUnhealthy = "manifest_unhealthy";
inline constexpr std::string_view kFailureRelayLeaseExpired = "relay_lease_expired";
inline constexpr std::string_view kFailureDeviceSessionEnded = "device_session_ended";
inline constexpr std::string_view kFailureLocalDevServerDown = "local_dev_server_down";

// Something that went wrong while hot reload was running.
struct RuntimeFailure {
  RuntimeFailureKind Kind;
  std::string Provider;  // provider or dev-server name
  int Port = 0;          // local dev-server port; 0 when unknown
  std::string RelayID;
  std::string Detail;  // one line of what was observed
  bool Fatal = false;
  std::optional<base::Error> Err;

  // Detail, else the text of Err, else the kind.
  std::string Error() const;
  // The failure as an error value (its text is Error(); Err stays reachable).
  base::Error AsError() const;
  std::string Message() const;
  std::string Hint() const;
  // A copy whose blank provider, zero port and blank relay id take the given ones.
  RuntimeFailure WithDefaults(std::string_view provider, int port, std::string_view relay_id) const;
};

// True when err is, or wraps, a refused connection.
bool isLocalConnectionRefused(const std::optional<base::Error>& err);
// True when the text, lower-cased, says "connection refused" or "actively refused".
bool isConnectionRefusedMessage(std::string_view text);

// The outcome of starting hot reload.
struct StartResult {
  std::string TunnelURL;
  std::string DeepLinkURL;
  std::string Transport;  // "relay" or "external"
  std::string RelayID;
  int DevServerPort = 0;
};

struct TunnelBackendInfo {
  std::string Transport;
  std::string RelayID;
};

struct RelayReacquireResult {
  std::string TunnelURL;
  std::string RelayID;
  std::string Transport;
};

// "stdout", "stderr" or "hmr".
using DevServerOutputStream = std::string;

struct DevServerOutput {
  DevServerOutputStream Stream;
  std::string Line;
};
using DevServerOutputCallback = std::function<void(const DevServerOutput&)>;

// The default local port of a dev server.
inline constexpr int kDefaultDevServerPort = 8081;

class DevServer {
 public:
  virtual ~DevServer() = default;
  virtual std::string GetDeepLinkURL(std::string_view tunnel_url) = 0;
  virtual int GetPort() = 0;
  virtual std::string Name() = 0;
  virtual void SetProxyURL(std::string_view public_url) = 0;
  // Returns once the server is ready.
  virtual Status Start(const base::Context& ctx) = 0;
  // Ends the server's process tree.
  virtual Status Stop() = 0;
};

class TunnelBackend {
 public:
  virtual ~TunnelBackend() = default;
  virtual std::string PublicURL() = 0;
  virtual Result<std::string> Start(const base::Context& ctx, int local_port) = 0;
  // Starts background supervision and returns at once.
  virtual void StartHealthMonitor(const base::Context& ctx) = 0;
  virtual Status Stop() = 0;
};

// Optional abilities, tested on the concrete object with dynamic_cast.
class DevServerDebugConfigurable {
 public:
  virtual ~DevServerDebugConfigurable() = default;
  virtual void SetDebugMode(bool on) = 0;
};
class DevServerFailureReporter {
 public:
  virtual ~DevServerFailureReporter() = default;
  virtual base::Chan<RuntimeFailure>& Failures() = 0;
};
class DevServerOutputEmitter {
 public:
  virtual ~DevServerOutputEmitter() = default;
  virtual void SetOutputCallback(DevServerOutputCallback cb) = 0;
};
// Told the process id of each dev-server child right after it started.
using DevServerProcessCallback = std::function<void(int64_t pid)>;
class DevServerProcessReporter {
 public:
  virtual ~DevServerProcessReporter() = default;
  virtual void SetProcessCallback(DevServerProcessCallback cb) = 0;
};
class TunnelBackendInfoProvider {
 public:
  virtual ~TunnelBackendInfoProvider() = default;
  virtual TunnelBackendInfo Metadata() = 0;
};
class TunnelBackendReacquirer {
 public:
  virtual ~TunnelBackendReacquirer() = default;
  virtual Result<RelayReacquireResult> Reacquire(const base::Context& ctx) = 0;
};
class TunnelFailureReporter {
 public:
  virtual ~TunnelFailureReporter() = default;
  virtual base::Chan<RuntimeFailure>& Failures() = 0;
};
class LogCallbackSetter {
 public:
  virtual ~LogCallbackSetter() = default;
  virtual void SetLogCallback(std::function<void(std::string_view line)> cb) = 0;
};

// Dev-server factory slots, filled at start-up by the providers.
using ExpoDevServerFactory = std::function<std::unique_ptr<DevServer>(
    std::string work_dir, std::string app_scheme, int port, bool use_exp_prefix)>;
using BareRNDevServerFactory =
    std::function<std::unique_ptr<DevServer>(std::string work_dir, int port)>;
void RegisterExpoDevServerFactory(ExpoDevServerFactory factory);
void RegisterBareRNDevServerFactory(BareRNDevServerFactory factory);
const ExpoDevServerFactory& expoDevServerFactory();
const BareRNDevServerFactory& bareRNDevServerFactory();

}  // namespace tamso::hotreload
