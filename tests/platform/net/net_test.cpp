#include "platform/net/net.h"

#include <chrono>

#include "gtest/gtest.h"
#include "platform/loopback_port.h"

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
  EXPECT_FALSE(ProbeTCP("127.0.0.1", bound_only.port(), kLimit));
  EXPECT_FALSE(ProbeTCP("localhost", bound_only.port(), kLimit));

  EXPECT_FALSE(ProbeTCP("127.0.0.1", "no-such-service-name", kLimit));
  EXPECT_FALSE(ProbeTCP("127.0.0.1", "", kLimit));
}

TEST(ProbeTCP, ClosedListenerIsNoLongerOpen) {
  LoopbackPort s(true);
  ASSERT_TRUE(ProbeTCP("127.0.0.1", s.port(), kLimit));
  s.Close();
  EXPECT_FALSE(ProbeTCP("127.0.0.1", s.port(), kLimit));
}

TEST(ProbeTCP, NoTimeLeftMeansNotOpen) {
  LoopbackPort listening(true);
  EXPECT_FALSE(ProbeTCP("127.0.0.1", listening.port(), 0ms));
}

}  // namespace
}  // namespace tamso::platform::net
