// One public address for the stand-in relay's two front doors, as the real
// relay has: a TCP forwarder on 127.0.0.1 that sends each connection whose
// request asks for a websocket upgrade to the websocket door and every other
// one to the HTTP door.
//
//   harness::FakeRelay relay(svc);
//   harness::RelayPublicDoor door(relay);   // relay.SetPublicURL(door.url())
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamso::harness {

class FakeRelay;

class RelayPublicDoor {
 public:
  // Points the relays that `relay` creates from now on at this door.
  explicit RelayPublicDoor(FakeRelay& relay);
  ~RelayPublicDoor();
  RelayPublicDoor(const RelayPublicDoor&) = delete;
  RelayPublicDoor& operator=(const RelayPublicDoor&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"

 private:
  void Serve(int client);

  int http_port_ = 0;
  int ws_port_ = 0;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> conns_;
  std::vector<int> fds_;
};

}  // namespace tamso::harness
