/*
 * Accepts connections on one loopback port and joins each to one of two upstream ports, chosen by
 * the head of its request. The acceptor thread starts a Serve thread per connection and records
 * the descriptor and the thread under mu_. Serve passes the head on, then copies bytes both ways
 * until one side ends. Client descriptors are closed by the destructor alone, after the threads
 * that use them are joined.
 */
#include "support/relay_public_door.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "support/fake_relay.h"

namespace tamso::harness {
namespace {

int PortOf(const std::string& url) {
  size_t colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1));
}

int Dial(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into an error here instead of a SIGPIPE.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

RelayPublicDoor::RelayPublicDoor(FakeRelay& relay)
    : http_port_(PortOf(relay.front_url())), ws_port_(PortOf(relay.front_ws_url(""))) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // sin_port stays 0, so the system picks a free port; getsockname below tells which.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("relay door: cannot listen on 127.0.0.1");
  }
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stopping_ when nobody connects.
      if (::poll(&p, 1, 50) < 0 || stopping_) return;
      if (!(p.revents & POLLIN)) continue;
      int client = ::accept(listen_fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard lock(mu_);
      fds_.push_back(client);
      conns_.emplace_back([this, client] { Serve(client); });
    }
  });
  relay.SetPublicURL(url());
}

RelayPublicDoor::~RelayPublicDoor() {
  stopping_ = true;
  // After this join no connection can be added, so the lists below are complete.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> conns;
  {
    std::lock_guard lock(mu_);
    for (int fd : fds_)
      ::shutdown(fd, SHUT_RDWR);
    conns.swap(conns_);
  }
  // The shutdowns above wake threads blocked on a client. Closing waits until all are joined, so
  // that no thread uses a number the system has given out again.
  for (auto& t : conns)
    t.join();
  for (int fd : fds_)
    ::close(fd);
}

std::string RelayPublicDoor::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RelayPublicDoor::Serve(int client) {
  // Read the request head to choose the door.
  std::string head;
  char buf[16384];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;  // the destructor closes client
    head.append(buf, static_cast<size_t>(n));
  }
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Searched in a lowered copy, as header names ignore case; the head itself is forwarded
  // unchanged.
  bool upgrade = lower.find("\r\nupgrade: websocket") != std::string::npos;
  int upstream = Dial(upgrade ? ws_port_ : http_port_);
  if (upstream < 0 || !WriteAll(upstream, head.data(), head.size())) {
    if (upstream >= 0) ::close(upstream);
    ::shutdown(client, SHUT_RDWR);
    return;
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(fds, 2, 50) < 0) break;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      // A hang-up or an error counts as readable, so that recv reports it and the loop ends.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !WriteAll(fds[1 - i].fd, buf, static_cast<size_t>(n))) done = true;
    }
    if (done) break;
  }
  ::close(upstream);
  ::shutdown(client, SHUT_RDWR);
}

}  // namespace tamso::harness
