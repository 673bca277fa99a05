// Shared pieces of the relay tests: a local dev server on 127.0.0.1, the
// stand-in service with its relay, and a backend connected to it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "api/client.h"
#include "base/context.h"
#include "hotreload/relay_backend.h"
#include "support/fake_relay.h"
#include "support/fake_service.h"

namespace tamso::hotreload::testing {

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
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

// A dev server of our own on 127.0.0.1.
class LocalDevServer {
 public:
  LocalDevServer() {
    srv_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello from metro", "text/plain");
    });
    srv_.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json seen = nlohmann::json::object();
      for (const auto& [k, v] : req.headers) seen[k].push_back(v);
      seen["@target"] = req.target;
      res.set_content(seen.dump(), "application/json");
    });
    srv_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Body-Bytes", std::to_string(req.body.size()));
      res.set_content(req.body, "application/octet-stream");
    });
    srv_.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
      size_t n = std::stoull(req.get_param_value("n"));
      res.set_content(Pattern(n), "application/octet-stream");
    });
    srv_.Get("/stream", [](const httplib::Request& req, httplib::Response& res) {
      size_t n = std::stoull(req.get_param_value("n"));
      res.set_chunked_content_provider("text/plain", [n](size_t offset, httplib::DataSink& sink) {
        if (offset >= n) {
          sink.done();
          return true;
        }
        std::string piece = Pattern(n).substr(offset, 1000);
        return sink.write(piece.data(), piece.size());
      });
    });
    srv_.Get("/gzip", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
        res.set_content("plain body", "text/plain");
        return;
      }
      res.set_header("Content-Encoding", "gzip");
      res.set_content(Gzip("decoded body"), "application/octet-stream");
    });
    srv_.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("bundling failed", "text/plain");
    });
    srv_.Get("/to-hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello", 302);
    });
    srv_.Get("/to-hello-307", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello", 307);
    });
    srv_.Get("/to-elsewhere", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://192.0.2.1/outside", 302);
    });
    srv_.Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(port_) + "/hello", 301);
    });
    srv_.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/loop", 302);
    });
    srv_.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Length", "100000");
      res.set_content_provider(100000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // closes the connection mid-body
        std::string piece(1000, 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
    srv_.Get("/upgrade-headers", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Keep-Alive", "timeout=5");
      res.set_header("Upgrade", "h2c");
      res.set_header("X-Dev", "1");
      res.set_content("ok", "text/plain");
    });
    srv_.set_keep_alive_timeout(1);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    // A stop before the server runs would be lost and the join would hang.
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalDevServer() {
    srv_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  httplib::Server& server() { return srv_; }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Settings whose waits suit tests.
inline RelaySettings FastSettings(base::Clock* clock = nullptr) {
  RelaySettings s;
  s.clock = clock;
  s.relayHandshakeTimeout = std::chrono::seconds(5);
  s.runtime.local_ws_handshake = std::chrono::seconds(5);
  return s;
}

}  // namespace tamso::hotreload::testing
