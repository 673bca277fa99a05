// A stand-in of the service's hot-reload relay, on 127.0.0.1 only, written
// from the envelope protocol alone:
//  - the relay routes of the stand-in service (create, heartbeat, revoke),
//    with leases that can expire and connections the service sees or not;
//  - the relay websocket that the program dials (`socket()`), which can refuse
//    handshakes and drop connections;
//  - a public front door: plain HTTP requests (from curl) become envelopes on
//    the program's current connection and the envelopes that come back become
//    the answer (stream.error before the answer is a 502); websocket upgrades
//    become "ws.start", answered 101 on "ws.opened" and 502 on "stream.error".
//
//   harness::FakeService svc;
//   harness::FakeRelay relay(svc);              // bridges every connection
//   ... the program creates a relay and connects ...
//   ASSERT_TRUE(relay.WaitForConnection());
//   auto r = harness::Curl({relay.front_url() + "/index.bundle?platform=ios"});
//
// With `bridge` off the test drives the relay connection itself
// (socket().Accept(), then SendJson / ReceiveJson on the peer).
//
// Its threads are named for per-thread figures: "stand-in-sock" reads and
// writes the relay socket (and routes the envelopes it reads), "stand-in-door"
// serves the front door, "stand-in-dev-ws" the front door's websockets,
// "stand-in-route" the envelopes for those and "stand-in-bridge" their frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"
#include "support/fake_websocket.h"

namespace tamso::harness {

class FakeRelay {
 public:
  struct Options {
    bool bridge = true;
    // response_window of relayed requests (0: no flow control).
    int response_window = 0;
    // Credits: one per body piece received (true), or only by GrantCredits.
    bool auto_credit = true;
    std::string request_class;
    // Connect token of created relays; "" sends a blank one.
    std::string token_prefix = "tok-";
    // Keep every envelope received for received(); off, they are only
    // counted (a benchmark relaying much data keeps nothing).
    bool keep_envelopes = true;
  };

  explicit FakeRelay(FakeService& svc) : FakeRelay(svc, Options{}) {}
  FakeRelay(FakeService& svc, Options opts);
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  // --- the service's view ---
  size_t created() const;
  std::vector<std::string> revoked() const;
  bool WaitForRevoke(const std::string& relay_id,
                     std::chrono::milliseconds timeout = WaitDeadline()) const;
  size_t heartbeats() const;
  // Heartbeats of this relay are answered 404 from now on.
  void ExpireLease(const std::string& relay_id);
  // The "active" of heartbeat answers.
  void SetActive(bool active);
  // While set, relay websocket handshakes are refused with 503.
  void RefuseConnections(bool refuse);

  // --- the relay socket ---
  FakeWebSocket& socket() { return socket_; }
  // The next bridged connection of the program (bridge mode).
  std::shared_ptr<WsPeer> WaitForConnection(std::chrono::milliseconds timeout = WaitDeadline());
  // Drops the current bridged connection without a close frame.
  void DropConnection();
  // Sends on the current bridged connection.
  bool Send(const nlohmann::json& envelope);
  bool SendRaw(std::string text);
  // Envelopes received on bridged connections, in order (empty unless
  // keep_envelopes), and how many there were.
  std::vector<nlohmann::json> received() const;
  size_t received_count() const;
  size_t pongs() const;
  bool WaitForPongs(size_t n, std::chrono::milliseconds timeout = WaitDeadline()) const;
  // Adds credits to a relayed HTTP stream (by its stream id).
  void GrantCredits(const std::string& stream_id, int n);
  // Body pieces received so far for a stream.
  size_t BodyPieces(const std::string& stream_id) const;
  bool WaitForBodyPieces(const std::string& stream_id, size_t n,
                         std::chrono::milliseconds timeout = WaitDeadline()) const;
  // Ids of relayed streams in order of creation.
  std::vector<std::string> streams() const;

  // --- the front door ---
  std::string front_url() const;  // "http://127.0.0.1:PORT"
  // The public_url of relays created from now on ("" for front_url()).
  void SetPublicURL(std::string url);
  std::string front_ws_url(std::string_view path) const;  // "ws://127.0.0.1:PORT" + path

 private:
  struct State;
  std::shared_ptr<State> state_;
  FakeWebSocket socket_;
  FakeWebSocket front_ws_;
  std::thread acceptor_;
};

}  // namespace tamso::harness
