// The dev-server side of the hot reload records: runtime failures, output
// lines and the dev-server interface with its optional abilities.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::hotreload {

using base::Result;
using base::Status;

using RuntimeFailureKind = std::string;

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

}  // namespace tamso::hotreload
