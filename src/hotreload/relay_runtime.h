// The local end of one relay websocket: reads envelopes, replays relayed HTTP
// requests against the dev server on 127.0.0.1, bridges relayed websockets to
// local ones, applies the relay's credits to response bodies and reports local
// failures. One runtime per connected socket; it never reconnects by itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "hotreload/hotreload.h"
#include "hotreload/relay_envelope.h"

namespace tamso::api {
class TraceService;
}
namespace tamso::platform::ws {
class Conn;
}
namespace tamso::platform::http {
class Client;
}

namespace tamso::hotreload {

class bodyPipe;
struct creditTap;

// Settings of a runtime; the defaults are the program's.
struct RelayRuntimeOptions {
  // Handshake limit of a local websocket.
  base::Duration local_ws_handshake = std::chrono::seconds(30);
  // Connection set-up limit of local HTTP requests.
  base::Duration local_connect_timeout = std::chrono::seconds(10);
  // Longest wait for the runtime's tasks when it stops.
  base::Duration stop_wait = std::chrono::seconds(10);
};

inline constexpr size_t kRelayResponsePieceBytes = 32768;
inline constexpr int64_t kRelayMaxResponseWindow = 64;

struct relayHTTPStream {
  std::shared_ptr<bodyPipe> bodyWriter;
  base::CancelFunc cancel;
  std::shared_ptr<base::Chan<char>> responseCredits;  // none without flow control
};

struct relayWSStream {
  std::shared_ptr<platform::ws::Conn> conn;
  std::mutex mu;
};

class relayRuntime : public std::enable_shared_from_this<relayRuntime> {
 public:
  using LogFn = std::function<void(std::string_view line)>;
  using DisconnectFn = std::function<void(const base::Error&)>;
  using FailureFn = std::function<void(const RuntimeFailure&)>;

  static std::shared_ptr<relayRuntime> newRelayRuntime(const base::Context& parent, int local_port,
                                                       std::unique_ptr<platform::ws::Conn> conn,
                                                       const api::TraceService* trace_client,
                                                       LogFn on_log, DisconnectFn on_disconnect,
                                                       FailureFn on_failure,
                                                       RelayRuntimeOptions opts = {});
  ~relayRuntime();

  // Starts reading on a task of its own.
  void start();
  // Stops for good: no disconnect signal, every stream and local connection
  // closed. Waits for the runtime's tasks.
  void stop();

  Status sendEnvelope(const relayEnvelope& env);

  // Streams open now (for tests and diagnostics).
  size_t httpStreamCount() const;
  size_t wsStreamCount() const;

 private:
  relayRuntime() = default;

  void readLoop();
  void handleEnvelope(relayEnvelope env);
  void handleHTTPRequestStart(relayEnvelope env);
  void handleHTTPRequestBody(const relayEnvelope& env);
  void handleHTTPRequestEnd(const relayEnvelope& env);
  void handleHTTPResponseCredit(const relayEnvelope& env);
  // A credit envelope taken on the socket's own thread; false for any other
  // message, which the read loop handles.
  bool takeCredit(std::string_view message);
  // One more response piece allowed for the stream, when it is known and
  // has a window.
  void creditStream(std::string_view stream_id);
  void handleWSStart(const relayEnvelope& env);
  void handleWSMessage(const relayEnvelope& env);
  void handleWSClose(const relayEnvelope& env);
  void handleStreamError(const relayEnvelope& env);

  void runHTTPStream(relayEnvelope env, base::Context stream_ctx,
                     std::shared_ptr<relayHTTPStream> stream, base::SteadyTime started,
                     base::Time started_wall);
  void runWSReader(std::string stream_id, std::shared_ptr<relayWSStream> stream);
  // One span of a local request, when the relay sent a trace parent.
  void exportLocalMetroTrace(const relayEnvelope& env, int status, const RelayHeaders& snapshot,
                             base::Time started, base::Time ended, base::Duration ttfb,
                             base::Duration first_body, const std::string& error);
  void removeHTTPStream(const std::string& id, const std::shared_ptr<relayHTTPStream>& stream);
  void removeWSStream(const std::string& id, const std::shared_ptr<relayWSStream>& stream);

  template <class... Args>
  void log(std::string_view format, Args&&... args);
  void logLine(std::string line);
  void signalFailure(RuntimeFailure failure);
  void signalDisconnect(const base::Error& err);

  // Runs fn on a thread of its own named `name` (a literal), counted so that
  // stop can wait for it.
  void spawn(const char* name, std::function<void()> fn);

  base::Context ctx;
  base::CancelFunc cancel;
  int localPort = 0;
  std::shared_ptr<platform::ws::Conn> conn;
  std::unique_ptr<platform::http::Client> httpClient;
  const api::TraceService* traceClient = nullptr;
  LogFn onLog;
  std::mutex writeMu;
  mutable std::mutex streamMu;
  std::map<std::string, std::shared_ptr<relayHTTPStream>, std::less<>> httpStreams;
  std::map<std::string, std::shared_ptr<relayWSStream>> wsStreams;
  std::once_flag disconnectOnce;
  std::atomic<bool> intentionalStop{false};
  DisconnectFn onDisconnect;
  FailureFn onFailure;
  RelayRuntimeOptions opts_;

  std::shared_ptr<creditTap> creditTap_;

  std::mutex tasksMu_;
  std::condition_variable tasksCv_;
  int tasks_ = 0;
  std::atomic<bool> started_{false};
};

}  // namespace tamso::hotreload
