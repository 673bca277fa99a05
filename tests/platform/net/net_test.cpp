/*
 * Checks TCP probing and address lookup using only the local machine. LoopbackPort supplies ports
 * the kernel picked, so the probe tests need no fixed number and can compare a listening port with
 * one that is merely bound. The lookup tests parse address literals and resolve localhost.
 */
#include "platform/net/net.h"

#include <chrono>

#include "gtest/gtest.h"
#include "platform/loopback_port.h"
#include "platform/net/lookup.h"

namespace tamso::platform::net {
namespace {

using namespace std::chrono_literals;
using tamso::testing::LoopbackPort;

// Generous limits: the suite runs on a loaded machine, and refused
// connections on loopback fail at once anyway.
constexpr auto kLimit = 2s;

TEST(ProbeTCP, OpenAndClosedPorts) {
  LoopbackPort listening(true);
  ASSERT_TRUE(listening.ok());
  EXPECT_TRUE(ProbeTCP("127.0.0.1", listening.port(), kLimit));
  EXPECT_TRUE(ProbeTCP("localhost", listening.port(), kLimit));

  LoopbackPort bound_only(false);  // holds the port, accepts nothing
  ASSERT_TRUE(bound_only.ok());
  // A bound socket that never listens refuses connections, yet keeps others from taking the port
  // during the test.
  EXPECT_FALSE(ProbeTCP("127.0.0.1", bound_only.port(), kLimit));
  EXPECT_FALSE(ProbeTCP("localhost", bound_only.port(), kLimit));

  EXPECT_FALSE(ProbeTCP("127.0.0.1", "no-such-service-name", kLimit));
  EXPECT_FALSE(ProbeTCP("127.0.0.1", "", kLimit));
}

TEST(ProbeTCP, ClosedListenerIsNoLongerOpen) {
  LoopbackPort s(true);
  ASSERT_TRUE(ProbeTCP("127.0.0.1", s.port(), kLimit));
  // Close drops the descriptor but leaves the port text, so the same number can be probed again.
  s.Close();
  EXPECT_FALSE(ProbeTCP("127.0.0.1", s.port(), kLimit));
}

TEST(ProbeTCP, NoTimeLeftMeansNotOpen) {
  LoopbackPort listening(true);
  EXPECT_FALSE(ProbeTCP("127.0.0.1", listening.port(), 0ms));
}

}  // namespace
}  // namespace tamso::platform::net

namespace tamso::platform::net {
namespace {

TEST(LookupTest, LiteralsParseAndPrint) {
  auto v4 = ParseIP("10.0.0.5");
  ASSERT_TRUE(v4);
  EXPECT_TRUE(v4->v4);
  EXPECT_EQ(v4->String(), "10.0.0.5");
  auto v6 = ParseIP("::ffff:127.0.0.1");
  ASSERT_TRUE(v6);
  // An IPv4-mapped address stays IPv6: bytes 10 and 11 are 0xff and the IPv4 part starts at byte
  // 12.
  EXPECT_FALSE(v6->v4);
  EXPECT_EQ(v6->bytes[10], 0xff);
  EXPECT_EQ(v6->bytes[12], 127);
  EXPECT_EQ(ParseIP("fe80::1")->String(), "fe80::1");
  EXPECT_FALSE(ParseIP("localhost"));
  EXPECT_FALSE(ParseIP("[::1]"));
  EXPECT_FALSE(ParseIP(""));
}

TEST(LookupTest, TheSystemResolverAnswersForLocalhost) {
  auto found = LookupIP("localhost");
  ASSERT_TRUE(found.ok()) << found.error().text();
  bool loopback = false;
  // Either family will do, since localhost may resolve to one or both.
  for (const IPAddress& a : *found)
    loopback = loopback || a.String() == "127.0.0.1" || a.String() == "::1";
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace tamso::platform::net
