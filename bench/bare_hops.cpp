/*
 * Sends a given number of bytes from one thread to another over loopback sockets and times the
 * trip, with two forwarding threads in between when there are three links. All links are connected
 * before a thread starts, and the writer waits on a flag so that starting threads is not timed.
 * The end of the data travels down the chain as a half-close: a stage shuts its writing end, and
 * the next one's read returns 0. A time comes back only if no stage failed and the last link
 * delivered exactly the bytes asked for.
 */
#include "bare_hops.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"

namespace tamso::bench {

namespace {

constexpr size_t kReadBytes = 64 * 1024;

struct Hop {
  int send = -1;  // the writing end
  int recv = -1;  // the reading end
};

// Closes whichever ends are open and resets both to -1, so a link that failed halfway, or was not
// tried, can be passed too.
void CloseHop(Hop& hop) {
  if (hop.send >= 0) ::close(hop.send);
  if (hop.recv >= 0) ::close(hop.recv);
  hop = {};
}

// A connected pair of loopback TCP sockets, without delay on small writes as
// the relay's are.
bool Connect(Hop& hop) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  // The port stays 0, so the system picks a free one; getsockname writes it back into addr for the
  // connect below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (ok) {
    // One thread can connect and then accept, because the kernel completes the handshake in the
    // listen queue. On failure hop.send may stay open for the caller's CloseHop.
    hop.send = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = hop.send >= 0 && ::connect(hop.send, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (ok) {
    hop.recv = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = hop.recv >= 0;
  }
  ::close(listener);
  if (ok) {
    int one = 1;
    ::setsockopt(hop.send, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(hop.recv, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return ok;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Reads `from` to its end and writes what `shape` makes of each read (given
// the bytes read so far before and after it) to `to`, then ends `to`.
template <class Shape>
bool Forward(int from, int to, Shape shape) {
  // The output buffer is twice the read size since a shape may return more than it was given:
  // growing a first read of 65,536 bytes yields 87,382.
  std::vector<char> in(kReadBytes), out(kReadBytes * 2);
  size_t total = 0;
  bool ok = true;
  for (;;) {
    ssize_t k = ::read(from, in.data(), in.size());
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      ok = k == 0;
      break;
    }
    const size_t before = total;
    total += static_cast<size_t>(k);
    const size_t n = shape(in.data(), static_cast<size_t>(k), before, total, out.data());
    if (!WriteAll(to, out.data(), n)) {
      ok = false;
      break;
    }
  }
  ::shutdown(to, SHUT_WR);
  return ok;
}

}  // namespace

std::optional<double> CopyThroughHops(int hops, size_t bytes) {
  if (hops != 1 && hops != 3) return std::nullopt;
  std::vector<Hop> links(static_cast<size_t>(hops));
  bool connected = true;
  for (Hop& hop : links)
    connected = connected && Connect(hop);
  if (!connected) {
    for (Hop& hop : links)
      CloseHop(hop);
    return std::nullopt;
  }
  std::atomic<bool> go{false};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    base::NameThisThread("bare-server");
    while (!go.load())
      std::this_thread::yield();
    const std::string block(1 << 20, 'x');
    for (size_t left = bytes; left > 0;) {
      const size_t n = std::min(left, block.size());
      if (!WriteAll(links.front().send, block.data(), n)) {
        failed = true;
        break;
      }
      left -= n;
    }
    ::shutdown(links.front().send, SHUT_WR);
  });
  if (hops == 3) {
    // Each read goes on with a third more bytes: the read, then a copy of
    // its first third.
    threads.emplace_back([&] {
      base::NameThisThread("bare-program");
      auto grow = [](const char* in, size_t k, size_t before, size_t after, char* out) {
        // The difference of two running totals, each 4/3 rounded up, keeps the sum independent of
        // how the stream splits into reads. Reads of 1 and then 2 bytes give 2 and 2, four in all,
        // as one read of 3 does.
        const size_t n = (after * 4 + 2) / 3 - (before * 4 + 2) / 3;
        std::memcpy(out, in, k);
        std::memcpy(out + k, in, n - k);
        return n;
      };
      if (!Forward(links[0].recv, links[1].send, grow)) failed = true;
    });
    // Each read goes on with three quarters of its bytes, the total ending
    // at what the server sent.
    threads.emplace_back([&] {
      base::NameThisThread("bare-service");
      const size_t sent = (bytes * 4 + 2) / 3;
      auto shrink = [&](const char* in, size_t, size_t before, size_t after, char* out) {
        // For 10 bytes, sent is 14 and part(14) is 10. A read can yield nothing: part(1) is 0, and
        // WriteAll then returns at once.
        auto part = [&](size_t at) { return at >= sent ? bytes : at * 3 / 4; };
        const size_t n = part(after) - part(before);
        std::memcpy(out, in, n);
        return n;
      };
      if (!Forward(links[1].recv, links[2].send, shrink)) failed = true;
    });
  }
  size_t received = 0;
  std::chrono::steady_clock::time_point started, ended;
  threads.emplace_back([&] {
    base::NameThisThread("bare-client");
    std::vector<char> buf(kReadBytes);
    for (;;) {
      ssize_t k = ::read(links.back().recv, buf.data(), buf.size());
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      received += static_cast<size_t>(k);
    }
    // Plain variables do for received and ended: the client thread alone changes them while it
    // runs, and they are read after the join.
    ended = std::chrono::steady_clock::now();
  });
  started = std::chrono::steady_clock::now();
  go = true;
  for (std::thread& t : threads)
    t.join();
  for (Hop& hop : links)
    CloseHop(hop);
  if (failed || received != bytes) return std::nullopt;
  return std::chrono::duration<double>(ended - started).count();
}

}  // namespace tamso::bench
