// A websocket endpoint on 127.0.0.1 that a test drives step by step: accept the
// client, expect its frames, send frames and protocol pings, drop or close.
//
//   harness::FakeWebSocket ws;
//   ... hand ws.url("/worker") to the program (e.g. in a service answer) ...
//   auto peer = ws.Accept();                     // nullptr on time-out
//   ASSERT_TRUE(peer);
//   auto msg = peer->ReceiveJson();              // the client's next frame as JSON
//   peer->SendJson({{"event_type", "STEP_EXECUTION"}, {"status", "completed"}});
//   peer->Ping("p1"); EXPECT_TRUE(peer->WaitForPong());
//   peer->Drop();                                // TCP closed, no close frame
//   ws.RefuseNextHandshake(403);                 // the next upgrade is answered 403
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

struct WsFrame {
  bool text = true;
  std::string payload;
  nlohmann::json Json() const;  // discarded when not JSON
};

class FakeWebSocket;

// The storage of a frame a hook took with WsPeer::TakeFrame: its bytes stay
// where the endpoint read them, for any thread to use; handed back with
// WsPeer::ReturnFrame, the storage holds a later frame.
class WsFrameStorage {
 public:
  WsFrameStorage();
  ~WsFrameStorage();
  std::string_view bytes() const;

 private:
  friend class WsPeer;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One accepted connection. Its calls block until the operation is done (or the
// connection is gone) and may be made from any thread.
class WsPeer {
 public:
  ~WsPeer();
  const std::string& target() const { return target_; }  // request target of the handshake
  const Headers& headers() const { return headers_; }    // handshake request headers
  std::string Header(std::string_view name) const;

  bool SendText(std::string payload);
  bool SendJson(const nlohmann::json& value);  // compact JSON in one text frame
  // Queues a text frame behind the frames already queued and returns at once
  // (false once the endpoint stops); its outcome is not reported.
  bool PostText(std::string payload);
  bool SendBinary(std::string payload);
  bool Ping(std::string payload = {});  // a protocol ping frame
  // A close frame with the code and reason; waits for the client's close.
  bool Close(uint16_t code = 1000, std::string reason = {});
  void Drop();  // closes the TCP connection without a close frame

  // Hands every data frame, from those waiting now on, to fn on the
  // endpoint's thread, in order; a frame fn returns false for is kept for
  // Receive. fn must not block.
  void OnFrame(std::function<bool(WsFrame& frame)> fn);
  // The same with each payload where it lies in the endpoint's buffer, valid
  // during the call only: a reader of many large frames copies none of what
  // it does not keep. A frame fn returns false for is kept for Receive.
  void OnFrameView(std::function<bool(bool text, std::string_view payload)> fn);

  // From a frame hook only, on the endpoint's thread: a text frame to the
  // client that goes out with the others a hook queues, in one write, once
  // the socket has no more bytes waiting (or 16 wait), after what is
  // already queued. They are written as bytes of whole frames beside Beast,
  // so a client that sends pings or closes meanwhile may find its answer
  // among them; a relay's credits, which the client never answers, are
  // what they are for.
  void QueueReply(std::string_view payload);
  // From a view hook only (OnFrameView), on the endpoint's thread: the frame
  // the hook is given, moved into storage without a copy (a frame that waited
  // for the hook is copied); the view stays valid in the storage. A hook that
  // takes the frame must return true: the frame is no longer the endpoint's.
  std::unique_ptr<WsFrameStorage> TakeFrame();
  // Storage of a frame taken before, for later frames; from any thread.
  void ReturnFrame(std::unique_ptr<WsFrameStorage> storage);

  // The client's next data frame (text or binary), waiting for it.
  std::optional<WsFrame> Receive(std::chrono::milliseconds timeout = WaitDeadline());
  // The next frame parsed as JSON; nullopt on time-out, a discarded value when not JSON.
  std::optional<nlohmann::json> ReceiveJson(std::chrono::milliseconds timeout = WaitDeadline());
  // Skips frames until one whose JSON satisfies pred arrives.
  std::optional<nlohmann::json> ReceiveJsonWhere(
      const std::function<bool(const nlohmann::json&)>& pred,
      std::chrono::milliseconds timeout = WaitDeadline());

  // Protocol-level pings and pongs received from the client (their payloads).
  std::vector<std::string> pongs() const;
  std::vector<std::string> pings() const;
  bool WaitForPong(std::chrono::milliseconds timeout = WaitDeadline()) const;

  bool closed() const;  // the connection has ended
  bool WaitClosed(std::chrono::milliseconds timeout = WaitDeadline()) const;
  // The close code and reason the client sent, when it sent a close frame.
  std::optional<std::pair<uint16_t, std::string>> close_frame() const;

 private:
  friend class FakeWebSocket;
  struct Impl;
  explicit WsPeer(std::shared_ptr<Impl> impl, std::string target, Headers headers);
  bool Run(int kind, std::string payload, uint16_t code = 0);

  std::shared_ptr<Impl> impl_;
  std::string target_;
  Headers headers_;
};

class FakeWebSocket {
 public:
  // How the endpoint reads what clients send. kLibrary: Beast's reader, a
  // frame at a time. kChunks: its own reader of large chunks of the socket,
  // whose frames are unmasked and handed on where they lie (for a client
  // that sends much data in many frames); both answer pings, echo closes
  // and fail a client that breaks the protocol alike.
  enum class Reader { kLibrary, kChunks };

  // Listening once constructed; its io thread is named thread_name.
  explicit FakeWebSocket(std::string thread_name = "fake-ws", Reader reader = Reader::kLibrary);
  ~FakeWebSocket();  // drops every connection and joins its thread
  FakeWebSocket(const FakeWebSocket&) = delete;
  FakeWebSocket& operator=(const FakeWebSocket&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;  // "ws://127.0.0.1:PORT" + path

  // The next handshake is answered with this status and body instead of an upgrade.
  void RefuseNextHandshake(int status = 403, std::string body = "forbidden");
  // Decides every later handshake (on a thread of its own, so it may wait):
  // nothing upgrades, a status and body refuses.
  using HandshakeGate = std::function<std::optional<std::pair<int, std::string>>(
      const std::string& target, const Headers& headers)>;
  void GateHandshakes(HandshakeGate gate);
  // The next accepted connection (also one accepted before the call).
  std::shared_ptr<WsPeer> Accept(std::chrono::milliseconds timeout = WaitDeadline());

  size_t accepted() const;  // upgrades completed so far
  size_t refused() const;   // handshakes refused so far

 private:
  struct State;
  std::shared_ptr<State> state_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tamso::harness
