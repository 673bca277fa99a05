// Small loopback servers for the HTTP client's tests: a cpp-httplib server and
// a raw TCP server that answers with scripted bytes.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamso::testing {

// A cpp-httplib server on 127.0.0.1 and a free port, running until destroyed.
class LoopbackServer {
 public:
  LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}
  // A TLS server with the given certificate and key files (PEM).
  LoopbackServer(const std::string& cert, const std::string& key)
      : LoopbackServer(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()), "https") {}
  ~LoopbackServer() {
    server_->stop();
    thread_.join();
  }
  httplib::Server& server() { return *server_; }
  int port() const { return port_; }
  std::string URL(const std::string& path, const std::string& host = "127.0.0.1") const {
    return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Idle keep-alive connections hold the server's stop for this long.
    server_->set_keep_alive_timeout(1);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

// A TCP listener on 127.0.0.1 whose connections each get `script` (called with
// the connected socket, which is closed afterwards).
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd)> script) : script_(std::move(script)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0 || stop_) {
          if (c >= 0) close(c);
          return;
        }
        std::lock_guard lock(mu_);
        workers_.emplace_back([this, c] {
          script_(c);
          close(c);
        });
      }
    });
  }
  ~RawServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    // Wake accept() in case shutdown does not.
    int poke = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    connect(poke, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    close(poke);
    thread_.join();
    close(fd_);
    std::lock_guard lock(mu_);
    for (auto& w : workers_)
      w.join();
  }
  int port() const { return port_; }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Reads up to the end of a request head.
  static std::string ReadHead(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1)
      head.push_back(c);
    return head;
  }
  // Reads one request: its head and a body of Content-Length bytes.
  static std::string ReadRequest(int fd) {
    std::string head = ReadHead(fd);
    std::string lower;
    for (char c : head)
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return head;
    size_t length = std::stoul(head.substr(at + 17));
    std::string body(length, '\0');
    size_t got = 0;
    while (got < length) {
      ssize_t n = read(fd, body.data() + got, length - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return head + body.substr(0, got);
  }
  // A client that hangs up early ends the send, never the test program.
  static void Send(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

 private:
  std::function<void(int)> script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

}  // namespace tamso::testing
