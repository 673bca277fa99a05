// The program's OpenSSL through platform/openssl: digests and a TLS
// handshake against `openssl s_server`, in a program that links no OpenSSL
// itself (libssl.so.3 is loaded by the first call).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/encoding.h"
#include "platform/scoped_env.h"
#include "platform/ws/ws.h"
#include "support/test_authority.h"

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

  harness::TestAuthority ca;
  if (!ca.ok()) GTEST_SKIP() << "openssl could not make an authority";
  harness::TLSWebServer server(ca);
  if (!server.ok()) GTEST_SKIP() << "openssl s_server could not start";
  const base::Context ctx = base::Background();
  // Trusted: the handshake (certificate and address checked) succeeds, and
  // the status page that answers is a declined upgrade.
  DialOptions trusted;
  trusted.ca_file = ca.ca_file();
  auto declined = Conn::Dial(ctx, server.url("wss", "/socket"), trusted);
  ASSERT_FALSE(declined.ok());
  EXPECT_THAT(declined.error().text(), Not(HasSubstr("tls handshake")));
  EXPECT_NE(declined.error().payload<HandshakeError>(), nullptr) << declined.error().text();
  // Untrusted: the system store does not know the test's authority.
  testing::ScopedEnvVars system_store(
      {{"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", std::nullopt}});
  auto untrusted = Conn::Dial(ctx, server.url("wss", "/socket"));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_THAT(untrusted.error().text(), HasSubstr("tls handshake: certificate verify failed"));
}

// SSL_CERT_FILE and SSL_CERT_DIR replace the system store, as they do for
// OpenSSL's own default paths: a websocket to a service whose certificate
// the user's own authority signed is trusted once either names it.
TEST(SystemOpenSSLTest, TheSystemStoreIsWhereSSLCertFileOrSSLCertDirPutIt) {
  harness::TestAuthority ca, other;
  if (!ca.ok() || !other.ok()) GTEST_SKIP() << "openssl could not make the authorities";
  harness::TLSWebServer server(ca);
  if (!server.ok()) GTEST_SKIP() << "openssl s_server could not start";
  struct Case {
    std::string name;
    std::optional<std::string> file, dir;
    bool trusted;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, false},
      {"SSL_CERT_FILE", ca.ca_file(), std::nullopt, true},
      {"SSL_CERT_DIR", std::nullopt, ca.ca_dir(), true},
      {"SSL_CERT_FILE of another authority", other.ca_file(), std::nullopt, false},
      {"SSL_CERT_DIR of another authority", std::nullopt, other.ca_dir(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnvVars env({{"SSL_CERT_FILE", c.file}, {"SSL_CERT_DIR", c.dir}});
    auto dialed = Conn::Dial(base::Background(), server.url("wss", "/socket"));
    ASSERT_FALSE(dialed.ok());
    if (c.trusted) {
      EXPECT_THAT(dialed.error().text(), Not(HasSubstr("tls handshake")));
      EXPECT_NE(dialed.error().payload<HandshakeError>(), nullptr) << dialed.error().text();
    } else {
      EXPECT_THAT(dialed.error().text(), HasSubstr("tls handshake: certificate verify failed"));
    }
  }
}

}  // namespace
}  // namespace tamso::platform::ws
