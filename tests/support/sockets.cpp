/*
 * Walks the process's own descriptors in /proc/self/fd to find the connected IPv4 loopback sockets
 * of a server port, and shuts down or probes such a descriptor. It closes none of the sockets it
 * finds; they stay with their owner.
 */
#include "support/sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tamso::harness {

std::vector<int> ServerSideSockets(int port, int peer_port) {
  std::vector<int> found;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  // The directory stream's own descriptor is listed too, so the loop skips it.
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
        local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
      continue;
    }
    sockaddr_in peer{};
    len = sizeof(peer);
    // A listening socket has the same local port but no peer, so this call fails and leaves it
    // out.
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (peer_port >= 0 && ntohs(peer.sin_port) != peer_port) continue;
    found.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  return found;
}

void ShutdownSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
}

bool PeerClosed(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  // Peeking leaves the data for the owner; a result of 0 means the stream has ended.
  if (p.revents & POLLIN) {
    char c;
    return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  return false;
}

}  // namespace tamso::harness
