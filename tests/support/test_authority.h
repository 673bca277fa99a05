// A certificate authority that a test makes with the openssl tool, the
// server certificate it signs for 127.0.0.1 and localhost, and the two ways
// the system's TLS library is told to trust it: a file of certificates
// (SSL_CERT_FILE) and a directory hashed by `openssl rehash` (SSL_CERT_DIR).
// TLSWebServer is `openssl s_server -www` on 127.0.0.1 with that certificate:
// it answers every HTTP request with its status page (200).
//
// Header-only apart from WaitFor: a test program that does not link the
// harness adds tests/support/wait_for.cpp to its sources.
//
//   harness::TestAuthority ca;
//   harness::TLSWebServer server(ca);
//   ... SSL_CERT_FILE=ca.ca_file(), GET server.url("/") ...
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/free_port.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

extern char** environ;

namespace tamso::harness {

class TestAuthority {
 public:
  TestAuthority() {
    const std::string d = dir_.path() + "/";
    std::ofstream(d + "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                       "basicConstraints=CA:FALSE\n"
                                       "keyUsage=digitalSignature,keyEncipherment\n"
                                       "extendedKeyUsage=serverAuth\n";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string make =
        "(cd " + d + " && mkdir hashed && openssl req -x509" + key +
        " -days 2 -subj /CN=tamso-test-authority"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout ca.key -out ca.pem && openssl req" +
        key +
        " -subj /CN=127.0.0.1 -keyout key.pem -out server.csr"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile server.ext -out cert.pem && cp ca.pem hashed/ && openssl rehash hashed)"
        " >/dev/null 2>&1";
    ok_ = std::system(make.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  // The authority's certificate (PEM).
  std::string ca_file() const { return dir_.Path("ca.pem"); }
  // A directory that holds the authority's certificate under its hash name.
  std::string ca_dir() const { return dir_.Path("hashed"); }
  // The server's certificate and key (PEM), for 127.0.0.1 and localhost.
  std::string cert_file() const { return dir_.Path("cert.pem"); }
  std::string key_file() const { return dir_.Path("key.pem"); }

 private:
  TempDir dir_{"tamso-authority-"};
  bool ok_ = false;
};

class TLSWebServer {
 public:
  explicit TLSWebServer(const TestAuthority& ca) {
    if (!ca.ok()) return;
    port_ = FreeLoopbackPort();
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    const std::string cert = ca.cert_file();
    const std::string key = ca.key_file();
    const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",      "-accept", accept.c_str(),
                          "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "openssl", &quiet, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = 0;
    posix_spawn_file_actions_destroy(&quiet);
    if (pid_ != 0)
      ready_ = static_cast<bool>(WaitFor([&] { return Accepts(); }, "openssl s_server to accept"));
  }
  ~TLSWebServer() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  TLSWebServer(const TLSWebServer&) = delete;
  TLSWebServer& operator=(const TLSWebServer&) = delete;

  bool ok() const { return ready_; }
  // scheme://127.0.0.1:port + path ("https", "wss").
  std::string url(const std::string& scheme, const std::string& path = "/") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  pid_t pid_ = 0;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace tamso::harness
