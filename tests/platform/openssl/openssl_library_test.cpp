// The program's OpenSSL through platform/openssl: digests and a TLS
// handshake against `openssl s_server`, in a program that links no OpenSSL
// itself (libssl.so.3 is loaded by the first call).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/encoding.h"
#include "platform/ws/ws.h"
#include "support/free_port.h"
#include "support/temp_dirs.h"

extern char** environ;

namespace tamso::platform::ws {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

bool LibsslLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libssl.so.3") != std::string::npos) return true;
  }
  return false;
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// `openssl s_server` on 127.0.0.1 with a fresh self-signed certificate,
// answering HTTP requests with its status page.
class TLSServer {
 public:
  TLSServer() {
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=tls-test "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        dir_.Path("key.pem") + " -out " + dir_.Path("cert.pem") + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    port_ = harness::FreeLoopbackPort();
    const std::string port = std::to_string(port_);
    const std::string cert = dir_.Path("cert.pem");
    const std::string key = dir_.Path("key.pem");
    const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",      "-accept", port.c_str(),
                          "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
    if (::posix_spawnp(&pid_, "openssl", nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      pid_ = 0;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts(port_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TLSServer() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool ok() const { return pid_ != 0 && Accepts(port_); }
  std::string url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/socket"; }
  std::string ca_file() const { return dir_.Path("cert.pem"); }

 private:
  harness::TempDir dir_{"tamso-tls-"};
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST(SystemOpenSSLTest, DigestsAndTLSGoThroughTheLibraryLoadedOnFirstUse) {
  EXPECT_FALSE(LibsslLoaded()) << "libssl was loaded before its first use";
  EXPECT_EQ(base::Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base::HexEncode(base::Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  base::Sha256Hasher hasher;
  hasher.Update("a");
  hasher.Update("bc");
  EXPECT_EQ(base::HexEncode(hasher.Finish()), base::Sha256Hex("abc"));
  EXPECT_TRUE(LibsslLoaded());

  TLSServer server;
  if (!server.ok()) GTEST_SKIP() << "openssl s_server could not start";
  const base::Context ctx = base::Background();
  // Trusted: the handshake (certificate and address checked) succeeds, and
  // the status page that answers is a declined upgrade.
  DialOptions trusted;
  trusted.ca_file = server.ca_file();
  auto declined = Conn::Dial(ctx, server.url(), trusted);
  ASSERT_FALSE(declined.ok());
  EXPECT_THAT(declined.error().text(), Not(HasSubstr("tls handshake")));
  EXPECT_NE(declined.error().payload<HandshakeError>(), nullptr) << declined.error().text();
  // Untrusted: the system store does not know the test's authority.
  auto untrusted = Conn::Dial(ctx, server.url());
  ASSERT_FALSE(untrusted.ok());
  EXPECT_THAT(untrusted.error().text(), HasSubstr("tls handshake: certificate verify failed"));
}

}  // namespace
}  // namespace tamso::platform::ws
