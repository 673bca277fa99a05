// Shared pieces of the relay tests: a local dev server on 127.0.0.1, the
// stand-in service with its relay, and a backend connected to it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <thread>

#include "api/client.h"
#include "base/context.h"
#include "hotreload/relay_backend.h"
#include "support/fake_relay.h"
#include "support/fake_service.h"
#include "support/free_port.h"

namespace httplib {
class Server;
}

namespace tamso::hotreload::testing {

// What a relay reaches the stand-in through: a real client's families and
// its base URL.
inline RelayServices ServicesOf(const api::Client& client) {
  return {.hotReload = client, .trace = client, .baseURL = client.BaseURL()};
}

inline std::string Gzip(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A body of n bytes that shows where a piece went missing.
inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

// A dev server of our own on 127.0.0.1.
class LocalDevServer {
 public:
  LocalDevServer();
  ~LocalDevServer();
  int port() const { return port_; }
  httplib::Server& server();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Settings whose waits suit tests.
inline RelaySettings FastSettings(base::Clock* clock = nullptr) {
  RelaySettings s;
  s.clock = clock;
  s.relayHandshakeTimeout = std::chrono::seconds(5);
  s.runtime.local_ws_handshake = std::chrono::seconds(5);
  return s;
}

}  // namespace tamso::hotreload::testing
