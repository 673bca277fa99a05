// A real forward and CONNECT proxy (tinyproxy) on 127.0.0.1 for tests.
//
// The proxy runs in a mount namespace of its own whose /etc/hosts maps the
// test host names (service.test by default) to 127.0.0.1. A client therefore
// sends requests for http://service.test:PORT/ (a name that is not loopback,
// so our rule proxies it) to the proxy, and only the proxy resolves the name,
// to the loopback stand-in. Nothing leaves the machine. Setting up the
// namespace needs root; Start() says why when it cannot.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/free_port.h"
#include "support/temp_dirs.h"

namespace tamso::testing {

class TinyProxy {
 public:
  explicit TinyProxy(std::vector<std::string> names = {"service.test"})
      : names_(std::move(names)) {}
  ~TinyProxy() { Stop(); }

  // Starts the proxy; returns "" or the reason it could not start.
  std::string Start() {
    if (access("/usr/bin/tinyproxy", X_OK) != 0)
      return "tinyproxy is not installed (scripts/setup --tests)";
    if (access("/usr/bin/unshare", X_OK) != 0) return "unshare is not installed";
    port_ = harness::FreeLoopbackPort();
    {
      std::ofstream hosts(dir_.Path("hosts"));
      hosts << "127.0.0.1 localhost\n";
      for (const auto& n : names_)
        hosts << "127.0.0.1 " << n << "\n";
    }
    {
      std::ofstream conf(dir_.Path("tinyproxy.conf"));
      conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
           << "LogFile \"" << dir_.Path("log") << "\"\nMaxClients 20\nAllow 127.0.0.1\n";
    }
    std::string script = "mount --bind '" + dir_.Path("hosts") +
                         "' /etc/hosts && exec /usr/bin/tinyproxy -d -c '" +
                         dir_.Path("tinyproxy.conf") + "'";
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl("/usr/bin/unshare", "unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
            script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the proxy could not start (a mount namespace needs root)";
      }
      if (CanConnect(port_)) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return "the proxy did not start listening";
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  int port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The proxy's log so far.
  std::string Log() const {
    std::ifstream in(dir_.Path("log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  std::vector<std::string> names_;
  harness::TempDir dir_{"tinyproxy-test-"};  // its hosts file, configuration and log
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tamso::testing
