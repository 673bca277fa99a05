// The websocket upgrade probe: one raw upgrade request over TCP (or TLS with
// normal certificate checks) whose status line must say 101.
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "base/trimmed.h"
#include "hotreload/diagnostics.h"

namespace tamso::hotreload {
namespace {

using Clock = std::chrono::steady_clock;

// The sample key of the opening handshake in RFC 6455.
constexpr const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

// Clamped at 0 because poll takes a negative timeout as "wait forever"; a passed deadline thus
// becomes a plain check without waiting.
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

base::Error Errno(std::string_view what, int err) {
  return base::Error(std::string(what) + ": " + std::strerror(err));
}

// Tries the resolved addresses in turn and returns the first connected socket, which the caller
// then owns. It stays non-blocking, as Conn needs. The addresses share one deadline: time spent on
// the first is gone for the second.
base::Result<int> Dial(const std::string& host, const std::string& port,
                       Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) return base::Error("dial tcp: lookup " + host + ": " + ::gai_strerror(rc));
  // Taken over only after the check above, since getaddrinfo sets the list only when it succeeds.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, ::freeaddrinfo);
  // Stands if no address is tried; otherwise each failure replaces it, so the caller sees the
  // latest one.
  base::Error last("dial tcp " + host + ":" + port + ": no address");
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      last = Errno("dial tcp: socket", errno);
      continue;
    }
    // On a non-blocking socket EINPROGRESS means that the attempt is under way, to be awaited by
    // the poll below.
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
      last = Errno("dial tcp " + host + ":" + port + ": connect", errno);
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, MillisLeft(deadline));
    int err = 0;
    socklen_t len = sizeof err;
    // POLLOUT tells that the attempt has ended, not how; SO_ERROR holds the outcome, 0 for a
    // connection.
    if (n == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (n == 1 && err == 0) return fd;
    // Three cases: n of 0 is a timeout, n of 1 carries the socket's error in err, and a negative n
    // leaves err at 0, so poll's errno is used.
    last = n == 0 ? base::Error("dial tcp " + host + ":" + port + ": i/o timeout")
                  : Errno("dial tcp " + host + ":" + port + ": connect", err ? err : errno);
    ::close(fd);
  }
  return last;
}

// A connection with an optional TLS layer, every operation bound by one deadline.
class Conn {
 public:
  // Takes over fd, which the destructor closes: SSL_set_fd leaves that to its caller. The socket
  // must be non-blocking, or a read or write could outlast the deadline without reaching Poll.
  Conn(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  ~Conn() {
    if (ssl_) {
      SSL_free(ssl_);
      SSL_CTX_free(ctx_);
    }
    ::close(fd_);
  }

  base::Status Handshake(const std::string& host) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return base::Error("tls: cannot create context");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx_);
    // With this mode a chain that does not lead to a root from the default paths makes SSL_connect
    // fail.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    // Sends the name in the handshake, so that a server with several certificates can choose the
    // right one.
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    // Has the certificate's name checked too; chain verification alone would accept a valid
    // certificate issued for another host. Like the settings above, it must be in place before
    // SSL_connect.
    SSL_set1_host(ssl_, host.c_str());
    for (;;) {
      int rc = SSL_connect(ssl_);
      if (rc == 1) return {};
      // SSL_connect needs several rounds on a non-blocking socket: WaitFor waits for the direction
      // asked for, and the call is then repeated.
      if (auto st = WaitFor(SSL_get_error(ssl_, rc)); !st.ok()) return st;
    }
  }

  base::Status WriteAll(std::string_view data) {
    while (!data.empty()) {
      ssize_t n;
      if (ssl_) {
        // OpenSSL expects a write that has to wait to be repeated with the same arguments, so data
        // is not advanced until some bytes are accepted.
        n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        if (n <= 0) {
          if (auto st = WaitFor(SSL_get_error(ssl_, static_cast<int>(n))); !st.ok()) return st;
          continue;
        }
      } else {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno != EAGAIN && errno != EINTR) return Errno("write", errno);
          if (auto st = Poll(POLLOUT); !st.ok()) return st;
          continue;
        }
      }
      // A send may take only part of the data; the loop goes on with the rest.
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  // Returns whatever arrives first, at most cap bytes, without waiting for more. The end of the
  // stream is the error "EOF", so a successful result is not empty.
  base::Result<std::string> ReadOnce(size_t cap) {
    std::string buf(cap, '\0');
    for (;;) {
      ssize_t n;
      if (ssl_) {
        n = SSL_read(ssl_, buf.data(), static_cast<int>(cap));
        if (n <= 0) {
          int code = SSL_get_error(ssl_, static_cast<int>(n));
          // The peer's orderly TLS close is caught here, because WaitFor would report it as a TLS
          // failure.
          if (code == SSL_ERROR_ZERO_RETURN) return base::Error("EOF");
          if (auto st = WaitFor(code); !st.ok()) return st.error();
          continue;
        }
      } else {
        n = ::recv(fd_, buf.data(), cap, 0);
        if (n == 0) return base::Error("EOF");
        if (n < 0) {
          if (errno != EAGAIN && errno != EINTR) return Errno("read", errno);
          if (auto st = Poll(POLLIN); !st.ok()) return st.error();
          continue;
        }
      }
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
  }

 private:
  base::Status Poll(short events) {
    pollfd p{fd_, events, 0};
    int n = ::poll(&p, 1, MillisLeft(deadline_));
    if (n == 0) return base::Error("i/o timeout");
    // EINTR counts as success: the caller repeats its operation and, if that still cannot proceed,
    // returns here with the time left computed anew. An error on the socket likewise shows in the
    // repeated call, so revents is not examined.
    if (n < 0 && errno != EINTR) return Errno("poll", errno);
    return {};
  }
  base::Status WaitFor(int ssl_error) {
    // The direction comes from OpenSSL and not from the caller, since a TLS write may first have
    // to read, and the reverse.
    if (ssl_error == SSL_ERROR_WANT_READ) return Poll(POLLIN);
    if (ssl_error == SSL_ERROR_WANT_WRITE) return Poll(POLLOUT);
    unsigned long code = ERR_get_error();
    char text[256] = "tls failure";
    if (code) ERR_error_string_n(code, text, sizeof text);
    // A certificate failure takes precedence over the queued error text, as its message names the
    // reason.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      return base::Error(std::string("tls: failed to verify certificate: ") +
                         X509_verify_cert_error_string(verify));
    }
    return base::Error(std::string("tls: ") + text);
  }

  int fd_;
  Clock::time_point deadline_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace

std::string tunnelHost(std::string_view url) {
  if (url.starts_with("https://")) {
    url.remove_prefix(8);
  }
  if (url.starts_with("http://")) url.remove_prefix(7);
  // Only slashes at the end go; a path stays, so "host/a/" becomes "host/a".
  while (!url.empty() && url.back() == '/')
    url.remove_suffix(1);
  return std::string(url);
}

base::Status probeWebSocketUpgradePath(const std::string& host_port, bool tls, std::string path,
                                       base::Duration limit) {
  path = base::text::Trimmed(path);
  // An empty path becomes "/hot", which also makes the front() below valid; "live" becomes
  // "/live".
  if (path.empty()) path = "/hot";
  if (path.front() != '/') path = "/" + path;

  std::string default_port = tls ? "443" : "80";
  std::string host, port, dial;
  size_t colon = host_port.rfind(':');
  bool bracketed = !host_port.empty() && host_port.front() == '[';
  // Without brackets a port needs exactly one colon: "a:81" has one, "a:b:c" is taken as a bare
  // host. With brackets the last colon must follow the "]", as in "[a:b]:81".
  bool has_port = colon != std::string::npos &&
                  (bracketed ? host_port.find(']') < colon : host_port.find(':') == colon);
  if (!has_port) {
    host = host_port;
    port = default_port;
    dial = host_port + ":" + default_port;
  } else {
    host = host_port.substr(0, colon);
    // Resolving needs the bare address, so "[a:b]" becomes "a:b"; dial keeps the brackets for the
    // Host header.
    if (bracketed && host.size() >= 2) host = host.substr(1, host.size() - 2);
    port = host_port.substr(colon + 1);
    dial = host_port;
  }

  auto deadline = Clock::now() + limit;
  auto fd = Dial(host, port, deadline);
  if (!fd.ok()) return base::Error::Wrap("connect", fd.error());
  // The rest of the exchange gets a deadline of its own.
  Conn conn(*fd, Clock::now() + limit);
  if (tls) {
    if (auto st = conn.Handshake(host); !st.ok()) return base::Error::Wrap("connect", st.error());
  }
  // The port is named only when it is not the scheme's default: 443 with TLS gives the host alone,
  // 8443 gives host and port.
  std::string host_header = port == default_port ? host : dial;
  std::string request = "GET " + path + " HTTP/1.1\r\n" + "Host: " + host_header + "\r\n" +
                        "Upgrade: websocket\r\n" + "Connection: Upgrade\r\n" +
                        "Sec-WebSocket-Key: " + kSampleKey + "\r\n" +
                        "Sec-WebSocket-Version: 13\r\n\r\n";
  if (auto st = conn.WriteAll(request); !st.ok()) return base::Error::Wrap("write", st.error());
  auto got = conn.ReadOnce(4096);
  if (!got.ok()) return base::Error::Wrap("read", got.error());
  std::string status_line = *got;
  size_t end = status_line.find("\r\n");
  // Cuts the reply to its first line. Without a line end, or with one at the very start, the whole
  // text is kept for the message below.
  if (end != std::string::npos && end > 0) status_line.resize(end);
  if (status_line.find("101") != std::string::npos) return {};
  return base::Error("unexpected response: " + status_line);
}

}  // namespace tamso::hotreload
